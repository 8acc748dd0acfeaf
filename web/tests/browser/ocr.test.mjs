import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { openPage, waitForValue } from './harness.mjs';
import { enterWorkspace, openSettingsAt, seedNotes } from './notesPage.mjs';
import { servedWithPluginHost } from './pluginHost.mjs';

// Text recognition in Chromium, through the editor's "Read text" on pictures and PDFs. The "base"
// script runs ppu-paddle-ocr on the real PP-OCRv4 models and the real runtime binary; the other
// scripts run the test build's scripted recognizer, which answers the text a picture carries in its
// "ocr-text" PNG chunk, through the same pins, store, worker and queue.

describe('text recognition in Chromium', () => {
  const { served, host: pluginHost } = servedWithPluginHost();

  async function openApp({ language } = {}) {
    const { page, errors } = await openPage(served.context);
    const workers = [];
    page.on('worker', (worker) => {
      if (!/\/pluginWorker-[\w-]+\.js$/.test(worker.url())) return;
      workers.push(worker);
      worker.on('close', () => (worker.closed = true));
    });
    const key = await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(() => Promise.all(['zq-plugins', 'zq-on-device-ai'].map((name) => caches.delete(name))));
    if (language) {
      await page.evaluate((code) => localStorage.setItem('tessellarium.language', code), language);
      await enterWorkspace(page, served.origin, { keyHex: key });
      await page.waitForFunction((code) => document.documentElement.lang === code, language);
    }
    return { page, errors, workers };
  }

  async function installOcr(page) {
    await openSettingsAt(page, 'downloads');
    await page.click('[data-plugin-download="ocr"]');
    await page.waitForSelector('[data-plugin-switch="ocr"][aria-checked="true"]', { timeout: 120_000 });
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-settings-window]', { state: 'detached' });
  }

  /** A PNG of `lines` drawn in the page; with `carried`, the scripted recognizer's "ocr-text" chunk. */
  const drawPicture = (page, lines, carried = null) =>
    page.evaluate(
      async ([drawn, text]) => {
        const canvas = new OffscreenCanvas(900, 80 + 70 * drawn.length);
        const context = canvas.getContext('2d');
        context.fillStyle = '#fff';
        context.fillRect(0, 0, canvas.width, canvas.height);
        context.fillStyle = '#000';
        context.font = '40px sans-serif';
        drawn.forEach((line, index) => context.fillText(line, 24, 70 + 70 * index));
        let png = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
        if (text !== null) {
          const crcTable = Array.from({ length: 256 }, (_, n) => {
            let c = n;
            for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
            return c >>> 0;
          });
          const crc = (bytes) => {
            let c = 0xffffffff;
            for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
            return (c ^ 0xffffffff) >>> 0;
          };
          const data = new Uint8Array([...new TextEncoder().encode('ocr-text'), 0, ...new TextEncoder().encode(text)]);
          const chunk = new Uint8Array(12 + data.length);
          const view = new DataView(chunk.buffer);
          view.setUint32(0, data.length);
          chunk.set(new TextEncoder().encode('tEXt'), 4);
          chunk.set(data, 8);
          view.setUint32(8 + data.length, crc(chunk.subarray(4, 8 + data.length)));
          // After the header chunk (8 signature bytes and 25 of IHDR).
          png = new Uint8Array([...png.subarray(0, 33), ...chunk, ...png.subarray(33)]);
        }
        return [...png];
      },
      [lines, carried],
    );

  /** A note holding the picture, opened in the editor; answers the note's id. */
  async function openPictureNote(page, title, png) {
    const id = await page.evaluate(async (bytes) => window.__zqTest.editorMedia().storePicture(new File([new Uint8Array(bytes)], 'picture.png', { type: 'image/png' })), png);
    const [note] = await seedNotes(page, [{ title, body: `Before\n\n![picture](zq:img/${id})\n\nAfter` }]);
    await page.click(`.zq-rows [data-item-id="${note}"]`);
    await page.waitForSelector('.zq-note-editor .zq-picture img:not([hidden])');
    return note;
  }

  async function readPicture(page) {
    await page.hover('.zq-note-editor .zq-picture');
    await page.click('.zq-note-editor .zq-picture-read-text');
  }

  const noteText = (page) => page.$eval('.zq-note-editor .ProseMirror', (editor) => [...editor.children].map((block) => (block.matches('figure') ? '[picture]' : block.textContent)));
  const fetched = (logical) => pluginHost().requestsFor(pluginHost().table[logical].path).length;

  it('reads a drawn invoice with the real models and adds the text after the picture', async () => {
    const { page, errors } = await openApp();
    await installOcr(page);
    await openPictureNote(page, 'Invoice', await drawPicture(page, ['Invoice 2026-12-14 total 42.50']));
    await readPicture(page);
    const area = await page.waitForSelector('.zq-ocr-sheet textarea', { timeout: 240_000 });
    const read = await area.inputValue();
    // The models drop spaces and may read the first letter or an "l" as another stroke.
    assert.match(read.replace(/\s/g, ''), /^.?nvoice2026-12-14tota[l1I]42\.50$/, read);
    assert.equal(await page.getAttribute('[data-ocr-add]', 'class'), 'zq-primary');
    await page.click('[data-ocr-add]');
    await page.waitForSelector('.zq-ocr-sheet', { state: 'detached' });
    assert.deepEqual(await noteText(page), ['Before', '[picture]', read, 'After']);
    assert.deepEqual(errors, []);
  });

  it('cancelling a running recognition ends the worker; the next run loads the models in a new one', async () => {
    const { page, workers } = await openApp();
    await installOcr(page);
    await openPictureNote(page, 'Invoice', await drawPicture(page, ['Invoice 2026-12-14 total 42.50']));
    await readPicture(page);
    await page.waitForFunction(() => document.querySelector('[data-ocr-status="running"]'));
    await waitForValue(async () => workers.length, (count) => count === 1, 'the worker to start');
    await page.click('[data-ocr-cancel]');
    await page.waitForSelector('.zq-ocr-sheet', { state: 'detached' });
    await waitForValue(async () => workers[0].closed === true, (closed) => closed, 'the cancelled run\'s worker to end');
    assert.deepEqual(await page.evaluate(() => window.__zqTest.pluginJobs()), []);
    await readPicture(page);
    const area = await page.waitForSelector('.zq-ocr-sheet textarea', { timeout: 240_000 });
    assert.match((await area.inputValue()).replace(/\s/g, ''), /42\.50$/);
    assert.equal(workers.length, 2);
    assert.equal(workers[1].closed, undefined);
  });

  it('opens the plugin card instead of reading while the plugin is kept but switched off', async () => {
    const { page } = await openApp({ language: 'uk' });
    await installOcr(page);
    await openSettingsAt(page, 'downloads');
    await page.click('[data-plugin-switch="ocr"]');
    await page.waitForSelector('[data-plugin-switch="ocr"][aria-checked="false"]');
    await page.waitForSelector('[data-plugin-card="ocr"] .zq-hint');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-settings-window]', { state: 'detached' });
    await openPictureNote(page, 'Рахунок', await drawPicture(page, ['x'], 'Рахунок 42.50'));
    await readPicture(page);
    await page.waitForSelector('[data-settings-pane="downloads"] [data-plugin-card="ocr"]');
    assert.equal(await page.locator('.zq-ocr-sheet').count(), 0);
    assert.deepEqual(await page.evaluate(() => window.__zqTest.pluginJobs()), []);
  });

  it('in Ukrainian reads with the "eslav" models, and after the picture left the note offers Copy only', async () => {
    const { page } = await openApp({ language: 'uk' });
    await installOcr(page);
    await openPictureNote(page, 'Рахунок', await drawPicture(page, ['x'], 'Рахунок 42.50'));
    const before = { eslav: fetched('ocr/ppocrv5-eslav-rec.onnx'), base: fetched('ocr/ppocrv6-small-rec.onnx') };
    await readPicture(page);
    const area = await page.waitForSelector('.zq-ocr-sheet textarea');
    assert.equal(await area.inputValue(), 'Рахунок 42.50');
    assert.equal(await page.evaluate(() => window.__zqTest.pluginWorkerLoaded('ocr:eslav')), true);
    assert.equal(await page.evaluate(() => window.__zqTest.pluginWorkerLoaded('ocr:base')), false);
    // The files came from the store the download filled, not from the host again.
    assert.deepEqual({ eslav: fetched('ocr/ppocrv5-eslav-rec.onnx'), base: fetched('ocr/ppocrv6-small-rec.onnx') }, before);
    // The picture leaves the note while the sheet shows its text (as a change synced from another device would).
    await page.evaluate(() => {
      const { editor } = document.querySelector('.zq-note-editor .ProseMirror');
      let at = -1;
      editor.state.doc.descendants((node, position) => {
        if (node.type.name === 'image') at = position;
      });
      editor.view.dispatch(editor.state.tr.delete(at, at + 1));
    });
    await page.waitForFunction(() => !document.querySelector('.zq-note-editor .zq-picture'));
    await page.click('[data-ocr-add]');
    await page.waitForSelector('[data-ocr-gone]');
    assert.equal(await page.locator('[data-ocr-add]').count(), 0);
    assert.equal(await page.getAttribute('[data-ocr-copy]', 'class'), 'zq-primary');
    assert.equal(await page.inputValue('.zq-ocr-sheet textarea'), 'Рахунок 42.50');
    assert.deepEqual(await noteText(page), ['Before', 'After']);
  });

  it('in Arabic keeps the digits of a price in order', async () => {
    const { page } = await openApp({ language: 'ar' });
    await installOcr(page);
    await openPictureNote(page, 'فاتورة', await drawPicture(page, ['x'], '42.50 رعسلا'));
    await readPicture(page);
    const area = await page.waitForSelector('.zq-ocr-sheet textarea');
    assert.equal(await area.inputValue(), 'السعر 42.50');
    assert.equal(await page.evaluate(() => window.__zqTest.pluginWorkerLoaded('ocr:arabic')), true);
  });

  it('reads a PDF of 120 pages to page 50 and says so; 49 characters are read from the picture, 50 from the text layer', async () => {
    const pdf = await PDFDocument.create();
    const font = await pdf.embedFont(StandardFonts.Helvetica);
    const letters = (count, mark) => `${mark}${'abcdefghij'.repeat(10)}`.slice(0, count);
    for (let index = 0; index < 120; index += 1) {
      const page = pdf.addPage([595, 842]);
      page.drawText(letters(index === 0 ? 49 : 50, String.fromCharCode(65 + (index % 26))), { x: 20, y: 800, size: 10, font });
    }
    const bytes = [...(await pdf.save())];
    // Ukrainian: the scripted recognizer finds no text in a rendered page, so page 1's words can only come from its picture.
    const { page } = await openApp({ language: 'uk' });
    await installOcr(page);
    const uuid = await page.evaluate(async (data) => (await window.__zqTest.editorMedia().storeAttachment(new File([new Uint8Array(data)], 'long.pdf', { type: 'application/pdf' }), 'long.pdf')).uuid, bytes);
    const [note] = await seedNotes(page, [{ title: 'PDF', body: `Before\n\n[long.pdf|1 MB|application/pdf](zq:file/${uuid})\n\nAfter` }]);
    await page.click(`.zq-rows [data-item-id="${note}"]`);
    await page.click('.zq-note-editor .zq-attachment-read-text');
    const area = await page.waitForSelector('.zq-ocr-sheet textarea', { timeout: 120_000 });
    const pages = (await area.inputValue()).split('\n\n');
    assert.equal(pages.length, 49);
    assert.equal(pages[0], letters(50, 'B'));
    assert.equal(pages.at(-1), letters(50, String.fromCharCode(65 + (49 % 26))));
    assert.equal(await page.textContent('[data-ocr-partial]'), JSON.parse(await (await import('node:fs/promises')).readFile(new URL('../../src/i18n/deferred/ocr/uk.json', import.meta.url), 'utf8')).partial.replace('{{read}}', '50').replace('{{total}}', '120'));
  });
});
