import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { deflateSync } from 'node:zlib';
import { before, describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { enterWorkspace } from './notesPage.mjs';
import { fetchSite } from './fetchSite.mjs';
import { servedTestBuild } from './testBuild.mjs';

// Web clipping in Chromium, through the clip window, quick add and a bookmark's "Save as note".
// The page's `clip_fetch` is the host's double of fetchSite.mjs, against a loopback site named clip.test.

const HOST = 'clip.test';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}
/** A real PNG of `width` × `height`: one colour, or noise that does not compress. */
function png(width, height, { shade = 0, noise = false } = {}) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y += 1) rows.push(Buffer.from([0]), noise ? randomBytes(width * 3) : Buffer.alloc(width * 3, shade));
  const pixels = deflateSync(Buffer.concat(rows), { level: noise ? 0 : 6 });
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header), chunk('IDAT', pixels), chunk('IEND', Buffer.alloc(0))]);
}

const PROSE = Array.from({ length: 6 }, (_, index) => `<p>Paragraph ${index + 1} of the field report tells how the river crossing was surveyed, measured and mapped over three long weeks by the survey team.</p>`).join('\n');

const page = (head, body) => `<!doctype html><html><head><meta charset="utf-8">${head}</head><body>${body}</body></html>`;

const ARTICLE = page(
  `<title>Site title | Survey</title>
   <script type="application/ld+json">${JSON.stringify({ '@context': 'https://schema.org', '@graph': [{ '@type': 'WebSite', name: 'Survey site' }, { '@type': 'NewsArticle', headline: 'Crossing the river', author: [{ name: 'Ada Field' }, { name: 'Bo Stream' }], datePublished: '2026-03-04', publisher: { name: 'Survey Weekly' } }] })}</script>`,
  `<nav><a href="/">Home</a> <a href="/about">About</a></nav>
   <article>
     <h1>Crossing the river</h1>
     ${PROSE}
     <figure><img src="/pic/figure.png" alt="The bridge"><figcaption>The old bridge at dawn</figcaption></figure>
     <p>Lazy: <img src="/spacer.gif" data-src="/pic/lazy.png" alt="Lazy one"> and set: <img srcset="/pic/small.png 400w, /pic/wide.png 1600w, /pic/huge.png 3000w" alt="From a set"></p>
     <p>Tiny mark <img src="/pic/icon.png" width="40" height="40" alt="icon"> inline.</p>
     <table><tr><td><p>Layout cell one says hello.</p></td><td><p>Layout cell two says goodbye.</p></td></tr></table>
     <table><tr><td>Size</td><td>Weight</td></tr><tr><td>10</td><td>20</td></tr></table>
     <pre><code class="language-python">print("ok")</code></pre>
     <p>Read <a href="https://example.org/more">more here</a> and note<a href="#fn1">[1]</a>.</p>
   </article>`,
);

const INLINE_HTML = page(
  '<title>Tables</title>',
  `<article><h1>Table with an empty head</h1>${PROSE}<p><img src="/pic/figure.png" alt="dropped"></p>
   <table><thead></thead><tbody><tr><td>a &amp; b</td><td>c</td></tr><tr><td>d</td><td>e</td></tr></tbody></table></article>`,
);

const manyPictures = (count, prefix) =>
  page('<title>Gallery</title>', `<article><h1>Gallery</h1>${PROSE}${Array.from({ length: count }, (_, index) => `<p><img src="/${prefix}/${index}.png" alt="Shot ${index}"></p>`).join('')}</article>`);

describe('web clipping in Chromium', () => {
  const served = servedTestBuild();
  // What each path answers: [status, headers, body].
  const answers = new Map();
  const { requests, clipFetch, address: site } = fetchSite(HOST, (path) => answers.get(path));
  const bigPictures = Array.from({ length: 4 }, () => png(1200, 1200, { noise: true }));

  before(() => {
    const html = (body) => [200, { 'content-type': 'text/html; charset=utf-8' }, body];
    const picture = (bytes) => [200, { 'content-type': 'image/png' }, bytes];
    answers.set('/article', html(ARTICLE));
    for (const [name, shade] of [['figure', 10], ['lazy', 40], ['small', 70], ['wide', 100], ['huge', 130], ['icon', 160]]) answers.set(`/pic/${name}.png`, picture(png(120, 80, { shade })));
    answers.set('/inline', html(INLINE_HTML));
    answers.set('/quick', html(page('<meta http-equiv="refresh" content="3; url=/article">', '<p>Moving…</p>')));
    answers.set('/slow', html(page('<title>Slow</title><meta http-equiv="refresh" content="10; url=/article">', `<article><h1>Staying here</h1>${PROSE}</article>`)));
    answers.set('/moved', [301, { location: `https://${HOST}:PORT/article` }, '']);
    answers.set('/forbidden', [403, { 'content-type': 'text/html' }, 'no']);
    answers.set('/notapicture', html(page('<title>Odd</title>', `<article><h1>Odd picture</h1>${PROSE}<p><img src="/pic/page.png" alt="Not one"></p></article>`)));
    answers.set('/pic/page.png', html('<p>I am a page</p>'));
    answers.set('/many', html(manyPictures(21, 'many')));
    for (let index = 0; index < 21; index += 1) answers.set(`/many/${index}.png`, picture(png(60, 60, { shade: index * 10 })));
    answers.set('/big', html(manyPictures(4, 'big')));
    bigPictures.forEach((bytes, index) => answers.set(`/big/${index}.png`, picture(bytes)));
    answers.set('/empty', html(page('<title>Nothing</title>', '<div><img src="/pic/figure.png"></div>')));
    // The lead picture: put first when the article does not show it, under another size of the same file it does.
    const lead = (image, shown) => html(page(`<title>Lead</title><meta property="og:type" content="article"><meta property="og:image" content="${image}">`, `<article><h1>Lead</h1>${PROSE}<p><img src="${shown}" alt="Shown"></p></article>`));
    answers.set('/lead-new', lead('/media/harbour-at-night.png', '/pic/figure.png'));
    answers.set('/lead-same', lead('/media/river-crossing-photo.png', '/thumbs/640px-river-crossing-photo_1200x800.png'));
    answers.set('/media/harbour-at-night.png', picture(png(90, 60, { shade: 200 })));
    answers.set('/thumbs/640px-river-crossing-photo_1200x800.png', picture(png(90, 60, { shade: 220 })));
    answers.set('/short', html(page('<title>Sign in</title>', '<article><h1>Sign in</h1><p>Please sign in to read this story today.</p></article>')));
  });

  async function ready(context) {
    const { page: tab, errors } = await openPage(context);
    await tab.exposeFunction('zqClipFetch', clipFetch);
    await enterWorkspace(tab, served.origin, { fresh: true });
    await tab.evaluate(() => window.__zqTest.routeClipFetch('zqClipFetch'));
    await tab.click('[data-section-button="bookmarks"]');
    return { tab, errors };
  }

  async function openClipWindow(tab) {
    await tab.click('[data-new-item]');
    await tab.click('[data-new-group="web"] [data-new-clip]');
    await tab.waitForSelector('[data-clip-address]');
  }

  /** Types an address and presses Enter; answers once the window has a preview, a message or an existing note. */
  async function clipAddress(tab, address) {
    await tab.fill('[data-clip-address]', address);
    await tab.press('[data-clip-address]', 'Enter');
    await tab.waitForSelector('[data-clip-preview], [data-clip-message], [data-clip-existing]');
  }

  async function saveAndRead(tab, address) {
    await tab.click('[data-clip-save]');
    await tab.waitForSelector('[data-clip-address]', { state: 'detached' });
    return waitForValue(() => storedClip(tab, address), Boolean, `the clipped note of ${address}`);
  }

  /** The clipped note of an address with its stored pictures' sizes, or null. */
  const storedClip = (tab, address) =>
    tab.evaluate(async (source) => {
      const { db } = window.__zqTest;
      const note = (await db.notes.toArray()).find((item) => item.trackers?.clipSource === source && item.type === 'note');
      if (!note) return null;
      const ids = [...note.body.matchAll(/zq:img\/([0-9a-f-]{36})/g)].map((match) => match[1]);
      const pictures = await Promise.all(ids.map(async (id) => (await db.imageCache.get(id))?.data.byteLength ?? null));
      return { title: note.title, body: note.body, folderId: note.folderId, pictures };
    }, address);

  const bookmarks = (tab) =>
    tab.evaluate(async () => (await window.__zqTest.db.notes.toArray()).filter((item) => item.type === 'link' && item.trashed !== 1).map((item) => JSON.parse(item.body).url));

  it('clips an article with its metadata, own rules and pictures, and keeps a fragment in the source line', async () => {
    const { tab, errors } = await ready(served.context);
    await openClipWindow(tab);
    const address = site('/article#part');
    // A pasted address starts at once.
    await tab.focus('[data-clip-address]');
    await tab.evaluate((text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      document.querySelector('[data-clip-address]').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, address);
    await tab.waitForSelector('[data-clip-preview]');
    assert.equal(await tab.textContent('[data-clip-title]'), 'Crossing the river');
    assert.equal(await tab.textContent('[data-clip-save]'), 'Save');
    assert.match(await tab.textContent('[data-setting="clip.pictures"]'), /^Save pictures3 pictures · [\d.]+ K?B, saved with the note$/);
    const note = await saveAndRead(tab, address);
    assert.equal(note.title, 'Crossing the river');
    const [sourceLine, ...rest] = note.body.split('\n\n');
    assert.equal(sourceLine, `[Source](${address}) · clip.test · Ada Field, Bo Stream · March 4, 2026`);
    const body = rest.join('\n\n');
    const pictures = [...body.matchAll(/!\[([^\]]*)\]\(zq:img\/[0-9a-f-]{36}( "[^"]*")?\)/g)].map((match) => [match[1], match[2] ?? '']);
    assert.deepEqual(pictures, [['The bridge', ' "The old bridge at dawn"'], ['Lazy one', ''], ['From a set', '']]);
    assert.equal(note.pictures.length, 3);
    assert.ok(note.pictures.every((size) => size > 0));
    // The set's widest candidate up to 2,048 was fetched; the tiny picture is its alt text only.
    assert.ok(requests.includes('/pic/wide.png') && !requests.includes('/pic/huge.png') && !requests.includes('/pic/icon.png'));
    assert.match(body, /Tiny mark icon inline\./);
    assert.match(body, /Layout cell one says hello\.\n\nLayout cell two says goodbye\./);
    assert.match(body, /\| Size \| Weight \|\n\| --- \| --- \|\n\| 10 \| 20 \|/);
    assert.match(body, /```python\nprint\("ok"\)\n```/);
    assert.match(body, /Read \[more here\]\(https:\/\/example\.org\/more\) and note\./);
    assert.doesNotMatch(body, /Home|About/);

    // The same address again offers the note instead of a second copy.
    await openClipWindow(tab);
    await clipAddress(tab, address);
    assert.match(await tab.textContent('[data-clip-existing]'), /^This page is already saved as a note \(/);
    await tab.click('[data-clip-open]');
    await tab.waitForSelector('[data-clip-address]', { state: 'detached' });
    assert.deepEqual(await bookmarks(tab), []);
    assert.deepEqual(errors, []);
    await tab.close();
  });

  it('follows a quick meta refresh and a redirect, not a slow refresh; inline HTML falls back to plain text', async () => {
    const { tab, errors } = await ready(served.context);
    for (const [path, title, source] of [['/quick', 'Crossing the river', '/article'], ['/moved', 'Crossing the river', '/article'], ['/slow', 'Slow', '/slow']]) {
      await openClipWindow(tab);
      await clipAddress(tab, site(path));
      assert.equal(await tab.textContent('[data-clip-title]'), title, path);
      const note = await saveAndRead(tab, site(source));
      assert.ok(note.body.startsWith(`[Source](${site(source)})`), path);
      await tab.evaluate(async () => {
        const { db } = window.__zqTest;
        await db.notes.clear();
      });
    }
    await openClipWindow(tab);
    await clipAddress(tab, site('/inline'));
    const note = await saveAndRead(tab, site('/inline'));
    assert.match(note.body, /^a \\& bc$/m);
    assert.doesNotMatch(note.body, /<|zq:img|!\[/);
    assert.match(note.body, /Paragraph 1 of the field report/);
    assert.deepEqual(note.pictures, []);
    assert.deepEqual(errors, []);
    await tab.close();
  });

  it('a failed download shows its message and keeps a bookmark; quick add and "Save as note" reach the same clipping', async () => {
    const { tab, errors } = await ready(served.context);
    await openClipWindow(tab);
    await clipAddress(tab, site('/forbidden'));
    assert.equal(await tab.textContent('[data-clip-message]'), 'This site blocks clipping. The bookmark is saved.');
    await waitForValue(() => bookmarks(tab), (list) => list.length === 1, 'the kept bookmark');
    await clipAddress(tab, site('/empty'));
    assert.equal(await tab.textContent('[data-clip-message]'), 'No main text found on this page. The bookmark is saved.');
    await waitForValue(() => bookmarks(tab), (list) => list.length === 2, 'the second kept bookmark');
    // A refused address keeps nothing.
    await clipAddress(tab, 'https://elsewhere.example/page');
    assert.equal(await tab.textContent('[data-clip-message]'), 'This address cannot be clipped.');
    await clipAddress(tab, site('/short'));
    assert.match(await tab.textContent('[data-clip-short]'), /^This page has very little text\./);
    assert.equal(await tab.textContent('[data-clip-save]'), 'Save anyway');
    await tab.click('[data-clip-keep]');
    await tab.waitForSelector('[data-clip-address]', { state: 'detached' });
    assert.deepEqual((await bookmarks(tab)).sort(), [site('/empty'), site('/forbidden'), site('/short')]);

    // The kept bookmark's "Save as note" clips in the background once the site answers.
    const row = await tab.evaluate(async (url) => (await window.__zqTest.db.notes.toArray()).find((item) => item.type === 'link' && JSON.parse(item.body).url === url).id, site('/forbidden'));
    await tab.locator(`.zq-row[data-item-id="${row}"]`).click({ button: 'right' });
    await tab.getByRole('menuitem', { name: 'Save as note' }).click();
    await tab.waitForSelector(`[data-clip-job="${row}"]:has-text("This site blocks clipping.")`);
    answers.set('/forbidden', answers.get('/article'));
    await tab.locator(`.zq-row[data-item-id="${row}"]`).click({ button: 'right' });
    await tab.getByRole('menuitem', { name: 'Save as note' }).click();
    const clipped = await waitForValue(() => storedClip(tab, site('/forbidden')), Boolean, 'the note from the bookmark');
    assert.equal(clipped.title, 'Crossing the river');
    assert.equal(clipped.pictures.length, 3);

    // Without an account the extension tip shows; it leads to the extension's setup, and once dismissed stays away.
    await openClipWindow(tab);
    assert.match(await tab.textContent('[data-clip-tip]'), /^Want far better clips\?The browser extension saves any page cleanly in one click, even behind a sign-in\./);
    await tab.click('[data-clip-tip] button:has-text("Set up the extension")');
    await tab.waitForSelector('[role="tab"][data-tab="extension"][aria-selected="true"]');
    await tab.keyboard.press('Escape');
    await tab.waitForSelector('[role="tab"][data-tab="extension"]', { state: 'detached' });
    if ((await tab.locator('[data-settings-window]').count()) > 0) await tab.keyboard.press('Escape');
    await openClipWindow(tab);
    await tab.click('[data-clip-tip] button:has-text("Not now")');
    await tab.click('button:has-text("Cancel")');
    await openClipWindow(tab);
    assert.equal(await tab.locator('[data-clip-tip]').count(), 0);
    assert.equal(await tab.evaluate(() => window.__zqTest.loadLocalSettings().clipperHintDismissed), true);
    await tab.click('button:has-text("Cancel")');

    // Quick add with an address opens the clip window on it.
    await tab.click('.zq-quick-switcher-open');
    await tab.fill('.zq-quick-switcher-input', site('/slow'));
    await tab.click('.zq-quick-switcher [data-row="clip"]');
    await tab.waitForSelector('[data-clip-preview]');
    assert.equal(await tab.inputValue('[data-clip-address]'), site('/slow'));
    assert.equal(await tab.textContent('[data-clip-title]'), 'Slow');
    assert.deepEqual(errors, []);
    await tab.close();
  });

  it('stores at most 20 pictures and 10,000,000 bytes; the rest, and what is not a picture, stay as links', async () => {
    const { tab, errors } = await ready(served.context);
    for (const [path, stored, links] of [['/many', 20, ['Shot 20']], ['/big', 2, ['Shot 2', 'Shot 3']], ['/notapicture', 0, ['Not one']]]) {
      await openClipWindow(tab);
      await clipAddress(tab, site(path));
      const note = await saveAndRead(tab, site(path));
      assert.equal(note.pictures.length, stored, path);
      const left = [...note.body.matchAll(/\[Image: ([^\]]+)\]\(https:\/\/clip\.test:\d+\/[^)]+\)/g)].map((match) => match[1]);
      assert.deepEqual(left, links, path);
    }
    // Once the total is past the limit, the next picture is not even fetched.
    assert.ok(requests.includes('/big/2.png') && !requests.includes('/big/3.png'));
    // An article's lead picture goes first unless it shows already, in whatever size.
    for (const [path, alts] of [['/lead-new', ['', 'Shown']], ['/lead-same', ['Shown']]]) {
      await openClipWindow(tab);
      await clipAddress(tab, site(path));
      const note = await saveAndRead(tab, site(path));
      assert.deepEqual([...note.body.matchAll(/!\[([^\]]*)\]\(zq:img\//g)].map((match) => match[1]), alts, path);
    }
    assert.ok(requests.includes('/media/harbour-at-night.png') && !requests.includes('/media/river-crossing-photo.png'));

    // With pictures off nothing is fetched and the references go.
    requests.length = 0;
    answers.set('/many?again', answers.get('/many'));
    await openClipWindow(tab);
    await tab.click('[data-setting="clip.pictures"] [role="switch"]');
    await clipAddress(tab, site('/many?again'));
    const note = await saveAndRead(tab, site('/many?again'));
    assert.deepEqual(requests, ['/many?again']);
    assert.doesNotMatch(note.body, /Image|zq:img|!\[/);
    assert.equal(await tab.evaluate(() => localStorage.getItem('tessellarium.clip.pictures')), '0');
    assert.deepEqual(errors, []);
    await tab.close();
  });
});
