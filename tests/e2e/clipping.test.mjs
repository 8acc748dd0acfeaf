// Web clipping in the desktop program: the clip window downloads a page and its picture through the
// host's guarded fetch (the test reach maps a name to a loopback https server and trusts its test
// certificate), saves the note with the picture stored, and keeps a bookmark when the site refuses.
import assert from 'node:assert/strict';
import { deflateSync } from 'node:zlib';
import { describe, test } from 'node:test';

import { windowWithFetchSite } from './app-window.mjs';

/** A 40 × 30 one-colour PNG. */
function png() {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    let c = 0xffffffff;
    for (const byte of body) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    const frame = Buffer.alloc(8 + data.length + 4);
    frame.writeUInt32BE(data.length, 0);
    body.copy(frame, 4);
    frame.writeUInt32BE((c ^ 0xffffffff) >>> 0, 8 + data.length);
    return frame;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(400, 0);
  header.writeUInt32BE(300, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.concat(Array.from({ length: 300 }, () => Buffer.concat([Buffer.from([0]), Buffer.alloc(1200, 90)])));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

const PROSE = Array.from({ length: 5 }, (_, index) => `<p>Paragraph ${index + 1} tells how the survey team measured the river crossing over three long weeks of field work.</p>`).join('');
const ARTICLE = `<!doctype html><html><head><meta charset="utf-8"><title>Crossing | Survey</title>
<meta property="og:title" content="Crossing the river"></head><body><nav><a href="/">Home</a></nav>
<article><h1>Crossing the river</h1>${PROSE}<figure><img src="/bridge.png" alt="The bridge"><figcaption>At dawn</figcaption></figure></article></body></html>`;

describe('web clipping in the desktop program', { timeout: 300000 }, () => {
  const { win, requests, port: sitePort } = windowWithFetchSite((request, response) => {
    if (request.url === '/article') {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(ARTICLE);
    } else if (request.url === '/bridge.png') {
      response.writeHead(200, { 'content-type': 'image/png' });
      response.end(png());
    } else {
      response.writeHead(403, { 'content-type': 'text/plain' });
      response.end('no');
    }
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

  test('the clip window saves an article and its picture from a loopback https site', async () => {
    const port = sitePort();
    await win.click('[data-section-button="bookmarks"]');
    await clip(`https://fetch.test:${port}/article`);
    assert.equal(await win.textOf('[data-clip-title]'), 'Crossing the river');
    await win.click('[data-clip-save]');
    await driver().waitFor(async () => !(await win.present('[data-clip-address]')), { message: 'the clip window closes' });
    assert.deepEqual(requests, ['/article', '/bridge.png']);
    assert.equal(await storedPictures(), 1);
    // The saved note opens with its source line and picture.
    await win.waitFor('.zq-note-editor img[alt="The bridge"]');
    assert.match(await driver().execute('return document.querySelector(".zq-note-editor").innerText'), new RegExp(`Source · fetch\\.test[\\s\\S]*Paragraph 5 tells how`));
  });

  test('a refusing site shows its message and keeps the address as a bookmark', async () => {
    const port = sitePort();
    await win.click('[data-section-button="bookmarks"]');
    await clip(`https://fetch.test:${port}/members`);
    assert.equal(await win.textOf('[data-clip-message]'), 'This site blocks clipping. The bookmark is saved.');
    await win.click('.zq-modal-header .zq-icon-button');
    await win.waitFor('.zq-row');
    assert.equal(await driver().execute('return document.querySelectorAll("[data-section=\\"bookmarks\\"] .zq-row").length'), 1);
  });
});
