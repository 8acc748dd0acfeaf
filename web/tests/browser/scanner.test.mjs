import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { promisify } from 'node:util';
import { openDemo, servedProductionBuild } from './harness.mjs';

// The document scanner in Chromium on the production build, in the demo workspace, through the editor's
// scan entry: photos are drawn by the test on a canvas (a light page in perspective on a noisy dark
// table, or a plain wall), or read from the HEIC fixture. What lands in the note is read through the
// app: the note's own view, and a PDF's bytes through the PDF editor's download.

const heicPhoto = new URL('../../src/scanner/fixtures/table.heic', import.meta.url);
const bytesOf = async (download) => Buffer.concat(await (await download.createReadStream()).toArray());

/** Draws a PNG photo in the page: `quad` (or nothing) as a light page over a dark noisy table, or a plain wall. */
async function drawPhoto(page, { width, height, quad = null, wall = null }) {
  const base64 = await page.evaluate(
    async ({ width, height, quad, wall }) => {
      const canvas = new OffscreenCanvas(width, height);
      const context = canvas.getContext('2d');
      if (wall) {
        context.fillStyle = wall;
        context.fillRect(0, 0, width, height);
      } else {
        const table = context.createImageData(width, height);
        let seed = 12345;
        const random = () => ((seed = (seed * 1664525 + 1013904223) >>> 0) / 4294967296);
        for (let i = 0; i < table.data.length; i += 4) {
          const v = 40 + (random() - 0.5) * 36;
          table.data.set([v + 6, v, v - 6, 255], i);
        }
        context.putImageData(table, 0, 0);
        context.fillStyle = 'rgb(236, 234, 228)';
        context.beginPath();
        quad.forEach(([x, y], index) => (index === 0 ? context.moveTo(x, y) : context.lineTo(x, y)));
        context.closePath();
        context.fill();
      }
      const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
      let binary = '';
      for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(binary);
    },
    { width, height, quad, wall },
  );
  return Buffer.from(base64, 'base64');
}

describe('document scanner from the editor', () => {
  const served = servedProductionBuild();
  const editor = '.zq-note-editor .ProseMirror';
  // One page of its own draws every photo, made when the first photo is needed.
  let drawing = null;
  async function photo(spec) {
    if (!drawing) {
      drawing = await served.context.newPage();
      await drawing.goto(`${served.origin}/`);
    }
    return drawPhoto(drawing, spec);
  }
  /** Opens a new note in the demo workspace, chooses the scan entry and hands it the photo. */
  async function scanPhoto(name, photo, mimeType = 'image/png') {
    const { page, errors } = await openDemo(served, { downloads: true });
    await page.click('[data-new-item]');
    await page.click(editor);
    await page.keyboard.type('Receipt');
    await page.keyboard.press('Enter');
    await page.keyboard.type('/scan');
    const chooser = page.waitForEvent('filechooser');
    await page.locator('.zq-slash-menu [role="option"]', { hasText: 'Scan / OCR' }).first().click();
    await (await chooser).setFiles({ name, mimeType, buffer: photo });
    await page.waitForSelector('.zq-scan-body[data-step="corners"], .zq-scan-body[data-step="failed"]', { timeout: 30_000 });
    return { page, errors };
  }

  const handles = (page) =>
    page.$$eval('.zq-scan-handle', (buttons) => buttons.slice(0, 4).map((button) => ({ x: Number(button.dataset.x), y: Number(button.dataset.y) })));

  async function usePage(page) {
    await page.getByRole('button', { name: 'Use page', exact: true }).click();
    await page.waitForSelector('.zq-scan-body[data-step="result"]:not([data-working])', { timeout: 30_000 });
    return page.$eval('.zq-scan-page', (canvas) => [canvas.width, canvas.height]);
  }

  /** Inserts the page as a PDF and reads it back: its chip's name, and its bytes through the PDF editor's download. */
  async function insertedPdf(page) {
    await page.getByRole('button', { name: /Insert as PDF/ }).click();
    await page.waitForSelector('.zq-scan-editor', { state: 'detached' });
    const chip = page.locator(`${editor} .zq-attachment[data-src^="zq:file/"]`);
    await chip.locator('.zq-attachment-edit-pdf:not([hidden])').click();
    const download = page.locator('.zq-pdf-editor [data-pdf-download]');
    await page.waitForSelector('.zq-pdf-editor .zq-pdf-card');
    await page.waitForSelector('.zq-pdf-editor [data-pdf-download]:not([disabled])');
    const [saved] = await Promise.all([page.waitForEvent('download'), download.click()]);
    return { name: await chip.locator('.zq-attachment-name').textContent(), pages: await chip.locator('.zq-attachment-pages').textContent(), savedAs: saved.suggestedFilename(), bytes: await bytesOf(saved) };
  }

  async function qpdfCheck(bytes) {
    const folder = await mkdtemp(join(tmpdir(), 'zq-scan-'));
    try {
      const file = join(folder, 'page.pdf');
      await writeFile(file, bytes);
      const { stdout } = await promisify(execFile)('qpdf', ['--check', file]);
      return stdout;
    } finally {
      await rm(folder, { recursive: true, force: true });
    }
  }

  it('finds a page on a dark table within 1% and puts the straightened page into the note as a picture', async () => {
    const truth = [
      [262, 131],
      [921, 188],
      [1012, 790],
      [171, 735],
    ];
    const { page, errors } = await scanPhoto('table.png', await photo({ width: 1200, height: 900, quad: truth }));
    assert.equal(await page.getAttribute('.zq-scan-body', 'data-found'), 'true');
    const corners = await handles(page);
    corners.forEach((corner, index) => {
      const off = Math.hypot(corner.x - truth[index][0], corner.y - truth[index][1]);
      assert.ok(off <= 12, `corner ${index} is ${off.toFixed(1)} px from the page's corner`);
    });
    await usePage(page);
    await page.getByRole('button', { name: /Insert as picture/ }).click();
    await page.waitForSelector('.zq-scan-editor', { state: 'detached' });
    // The picture stands where the scan was asked for: right after the paragraph typed before it.
    await page.waitForSelector(`${editor} img`);
    assert.deepEqual(await page.$eval(editor, (root) => [...root.children].slice(0, 2).map((child) => child.querySelector('img') !== null || child.textContent)), ['Receipt', true]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('starts from a 4% inset on a wall, and a bow-tie disables "Use page" and Enter', async () => {
    const { page, errors } = await scanPhoto('wall.png', await photo({ width: 800, height: 600, wall: 'rgb(182, 176, 170)' }));
    assert.equal(await page.getAttribute('.zq-scan-body', 'data-found'), 'false');
    assert.deepEqual(await handles(page), [
      { x: 32, y: 24 },
      { x: 768, y: 24 },
      { x: 768, y: 576 },
      { x: 32, y: 576 },
    ]);
    // Bottom-right dragged past bottom-left by keys: 75 steps of 10 photo pixels.
    await page.focus('.zq-scan-handle[data-handle="2"]');
    for (let step = 0; step < 75; step += 1) await page.keyboard.press('Shift+ArrowLeft');
    await page.keyboard.press('ArrowUp');
    assert.deepEqual((await handles(page))[2], { x: 18, y: 575 });
    assert.equal(await page.getAttribute('.zq-scan-outline', 'data-valid'), 'false');
    assert.equal(await page.getByRole('button', { name: 'Use page', exact: true }).isDisabled(), true);
    await page.keyboard.press('Enter');
    assert.equal(await page.getAttribute('.zq-scan-body', 'data-step'), 'corners');
    // Back inside the page, the quad is valid again and Enter straightens it.
    for (let step = 0; step < 75; step += 1) await page.keyboard.press('Shift+ArrowRight');
    assert.equal(await page.getAttribute('.zq-scan-outline', 'data-valid'), 'true');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.zq-scan-body[data-step="result"]', { timeout: 30_000 });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('snaps a 0.72 portrait page to A4 at 1,448 × 2,048 px and writes a 595.24 × 841.89 pt PDF that qpdf accepts', async () => {
    // The 4% inset of a 2,160 × 3,000 wall measures 1,987.2 × 2,760: a ratio of 0.72.
    const { page, errors } = await scanPhoto('a4 page.png', await photo({ width: 2160, height: 3000, wall: 'rgb(200, 200, 200)' }));
    assert.deepEqual(await usePage(page), [1448, 2048]);
    const pdf = await insertedPdf(page);
    assert.deepEqual([pdf.name, pdf.pages, pdf.savedAs], ['a4 page.pdf', '1 page', 'a4 page.pdf']);
    assert.match(pdf.bytes.toString('latin1'), /\/MediaBox \[0 0 595\.24 841\.89\]/);
    assert.match(pdf.bytes.toString('latin1'), /\/Width 1448 \/Height 2048 \/ColorSpace \/DeviceRGB/);
    assert.match(await qpdfCheck(pdf.bytes), /No syntax or stream encoding errors found/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('gives a 2,048 × 1,024 page without paper a landscape page of 841.89 × 420.94 pt', async () => {
    // The 4% inset of a 2,500 × 1,250 wall measures 2,300 × 1,150: exactly 2 to 1, no paper.
    const { page, errors } = await scanPhoto('wide.png', await photo({ width: 2500, height: 1250, wall: 'rgb(210, 205, 200)' }));
    assert.deepEqual(await usePage(page), [2048, 1024]);
    const pdf = await insertedPdf(page);
    assert.match(pdf.bytes.toString('latin1'), /\/MediaBox \[0 0 841\.89 420\.94\]/);
    assert.match(await qpdfCheck(pdf.bytes), /No syntax or stream encoding errors found/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('converts a HEIC photo and finds its page', async () => {
    const truth = [
      [130, 65],
      [460, 95],
      [505, 395],
      [85, 368],
    ];
    const { page, errors } = await scanPhoto('IMG_0001.HEIC', await readFile(heicPhoto), 'image/heic');
    assert.equal(await page.getAttribute('.zq-scan-body', 'data-step'), 'corners');
    assert.equal(await page.getAttribute('.zq-scan-body', 'data-found'), 'true');
    (await handles(page)).forEach((corner, index) => {
      const off = Math.hypot(corner.x - truth[index][0], corner.y - truth[index][1]);
      assert.ok(off <= 8, `corner ${index} is ${off.toFixed(1)} px from the page's corner`);
    });
    assert.deepEqual(errors, []);
    await page.close();
  });
});
