import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { enterWorkspace } from './notesPage.mjs';
import { clipSiteAnswers } from '../clipSite.mjs';
import { fetchSite } from './fetchSite.mjs';
import { servedTestBuild } from './testBuild.mjs';

// Web clipping in Chromium, through the clip window, quick add and a bookmark's "Save as note".
// The page's `clip_fetch` is the host's double of fetchSite.mjs, against a loopback site named clip.test.

const HOST = 'clip.test';

describe('web clipping in Chromium', () => {
  const served = servedTestBuild();
  // What each path answers: [status, headers, body].
  const answers = clipSiteAnswers(HOST);
  const { requests, clipFetch, address: site } = fetchSite(HOST, (path) => answers.get(path));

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

  /**
   * Types an address and presses Enter; answers once the window has a preview, a message or an existing
   * note. `timeout` is longer where megabytes of pictures pass through the test's fetch double.
   */
  async function clipAddress(tab, address, timeout = 30_000) {
    await tab.fill('[data-clip-address]', address);
    await tab.press('[data-clip-address]', 'Enter');
    await tab.waitForSelector('[data-clip-preview], [data-clip-message], [data-clip-existing]', { timeout });
  }

  async function saveAndRead(tab, address, timeout = 30_000) {
    await tab.click('[data-clip-save]');
    await tab.waitForSelector('[data-clip-address]', { state: 'detached', timeout });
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
      // Past the byte limit, 13 MB go through the double as base64.
      await clipAddress(tab, site(path), 120_000);
      const note = await saveAndRead(tab, site(path), 120_000);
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
