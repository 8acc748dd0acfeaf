// Web clipping in the desktop program: the clip window downloads the pages of the clipping site and
// their pictures through the host's guarded fetch (the test reach maps a name to a loopback https
// server and trusts its test certificate), saves notes with their pictures stored, and keeps a
// bookmark when the site refuses.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { clipSiteAnswers } from '../../web/tests/clipSite.mjs';
import { windowWithFetchSite } from './app-window.mjs';

const HOST = 'fetch.test';

describe('web clipping in the desktop program', { timeout: 600000 }, () => {
  const answers = clipSiteAnswers(HOST);
  // Second ways to the article, so each lands on an address not saved before.
  answers.set('/quick', answers.get('/quick').map((part) => (typeof part === 'string' ? part.replace('url=/article', 'url=/article?via=refresh') : part)));
  answers.set('/moved', [301, { location: `https://${HOST}:PORT/article?via=redirect` }, '']);
  answers.set('/article?via=refresh', answers.get('/article'));
  answers.set('/article?via=redirect', answers.get('/article'));
  const { win, requests, port: sitePort } = windowWithFetchSite((request, response) => {
    const [status, headers, body] = answers.get(request.url) ?? [404, { 'content-type': 'text/plain' }, 'missing'];
    response.writeHead(status, headers.location ? { ...headers, location: headers.location.replace('PORT', String(sitePort())) } : headers);
    response.end(body);
  });
  const driver = () => win.driver();

  const storedPictures = () =>
    driver().evaluate(`
      const opened = await new Promise((resolve, reject) => {
        const request = indexedDB.open('tessellarium');
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      return await new Promise((resolve) => {
        const request = opened.transaction('imageCache').objectStore('imageCache').count();
        request.onsuccess = () => resolve(request.result);
      });`);

  async function clip(address) {
    await win.click('[data-new-item]');
    await win.click('[data-new-group="web"] [data-new-clip]');
    await win.type('[data-clip-address]', address);
    // Save starts the download when it has not started.
    await win.click('[data-clip-save]');
    await win.waitFor('[data-clip-preview], [data-clip-message]');
  }

  const site = (path) => `https://${HOST}:${sitePort()}${path}`;
  const editorText = () => driver().execute('return document.querySelector(".zq-note-editor")?.innerText ?? ""');
  const editorPictures = () => driver().execute('return [...document.querySelectorAll(".zq-note-editor img")].map((image) => image.alt)');
  const editorLinks = () => driver().execute('return [...document.querySelectorAll(".zq-note-editor a")].map((link) => link.textContent)');
  const bookmarkRows = () => driver().execute('return document.querySelectorAll("[data-section=\\"bookmarks\\"] .zq-row").length');

  // Saves the previewed clip and waits for its note to open with its source line.
  async function saveAndOpen(source) {
    await win.click('[data-clip-save]');
    // Twenty pictures and more are fetched and stored before the window closes.
    await driver().waitFor(async () => !(await win.present('[data-clip-address]')), { timeoutMs: 90000, message: 'the clip window closes' });
    await win.waitFor(`.zq-note-editor a[href="${source}"]`);
  }

  test('an article keeps its metadata, own rules, pictures and fragment', async () => {
    await win.click('[data-section-button="bookmarks"]');
    const address = site('/article#part');
    await clip(address);
    assert.equal(await win.textOf('[data-clip-title]'), 'Crossing the river');
    await saveAndOpen(address);
    assert.deepEqual(await editorPictures(), ['The bridge', 'Lazy one', 'From a set']);
    assert.equal(await storedPictures(), 3);
    // The set's widest candidate up to 2,048 was fetched; the tiny picture is its alt text only.
    assert.ok(requests.includes('/pic/wide.png') && !requests.includes('/pic/huge.png') && !requests.includes('/pic/icon.png'));
    const text = await editorText();
    assert.match(text, /Source · fetch\.test · Ada Field, Bo Stream · March 4, 2026/);
    assert.match(text, /Tiny mark icon inline\./);
    assert.match(text, /Layout cell one says hello\.\s+Layout cell two says goodbye\./);
    assert.match(text, /Size\s+Weight\s+10\s+20/);
    assert.match(text, /print\("ok"\)/);
    assert.doesNotMatch(text, /Home|About/);
  });

  test('a quick refresh and a redirect are followed, a slow refresh is not; inline HTML falls back to plain text', async () => {
    for (const [path, title, source] of [['/quick', 'Crossing the river', '/article?via=refresh'], ['/moved', 'Crossing the river', '/article?via=redirect'], ['/slow', 'Slow', '/slow']]) {
      await clip(site(path));
      assert.equal(await win.textOf('[data-clip-title]'), title, path);
      await saveAndOpen(site(source));
    }
    await clip(site('/inline'));
    await saveAndOpen(site('/inline'));
    assert.match(await editorText(), /a & bc/);
    assert.deepEqual(await editorPictures(), []);
  });

  test('at most 20 pictures and 10,000,000 bytes are stored; the rest, and a page served as a picture, stay as links', async () => {
    for (const [path, stored, links] of [['/many', 20, ['Image: Shot 20']], ['/big', 2, ['Image: Shot 2', 'Image: Shot 3']], ['/notapicture', 0, ['Image: Not one']]]) {
      const before = await storedPictures();
      await clip(site(path));
      await saveAndOpen(site(path));
      assert.equal((await editorPictures()).length, stored, path);
      assert.equal((await storedPictures()) - before, stored, path);
      assert.deepEqual((await editorLinks()).filter((text) => text.startsWith('Image: ')), links, path);
    }
    assert.ok(requests.includes('/big/2.png') && !requests.includes('/big/3.png'));
  });

  test('a refusing site keeps the address as a bookmark; a private address is refused and keeps nothing', async () => {
    await win.click('[data-section-button="bookmarks"]');
    const rows = await bookmarkRows();
    await clip(site('/forbidden'));
    assert.equal(await win.textOf('[data-clip-message]'), 'This site blocks clipping. The bookmark is saved.');
    await win.click('.zq-modal-header .zq-icon-button');
    await driver().waitFor(async () => (await bookmarkRows()) === rows + 1, { message: 'the kept bookmark' });
    // A private address is refused by the host before anything is sent.
    await clip('https://10.0.0.1/page');
    assert.equal(await win.textOf('[data-clip-message]'), 'This address cannot be clipped.');
    await win.click('.zq-modal-header .zq-icon-button');
    assert.equal(await bookmarkRows(), rows + 1);
  });
});
