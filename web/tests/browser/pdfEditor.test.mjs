import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { degrees, PDFDocument, StandardFonts } from 'pdf-lib';
import { openDemo, openPage, servedProductionBuild } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace } from './notesPage.mjs';

// The PDF editor in Chromium: each PDF it writes is checked by qpdf, its text by pdftotext and its page
// turns by pdf-lib; an owner-password file is refused by the page copier; twelve pages exported as PNG
// arrive in one zip; pictures bundle onto A4 with their margins. Editing runs on the production build
// in the demo workspace, from the chip of a file attached through the editor, and every written PDF is
// read back through the editor's own download. The Files list's merge and bundle need file items,
// which only the test build can put there, so that check seeds them on the test build.

const folder = await mkdtemp(join(tmpdir(), 'zq-pdf-editor-'));
after(() => rm(folder, { recursive: true, force: true }));

const bytesOf = async (download) => Buffer.concat(await (await download.createReadStream()).toArray());
const run = (program, args) => execFileSync(program, args, { encoding: 'utf8' });

/** A PDF of `count` pages reading "Page 1"..., the first turned by `firstTurn`. */
async function textPdf(count, firstTurn = 0) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let index = 0; index < count; index += 1) {
    const page = doc.addPage([300, 400]);
    page.drawText(`Page ${index + 1}`, { x: 40, y: 200, font, size: 24 });
    if (index === 0) page.setRotation(degrees(firstTurn));
  }
  return Buffer.from(await doc.save());
}

/** Writes the bytes to a file, checks them with qpdf and answers the path. */
async function checked(name, bytes) {
  const path = join(folder, name);
  await writeFile(path, bytes);
  assert.match(run('qpdf', ['--check', path]), /No syntax or stream encoding errors found/);
  return path;
}

const FILES = {
  five: { id: 'a0000000-0000-4000-8000-000000000005', name: 'five.pdf', mime: 'application/pdf' },
  twelve: { id: 'a0000000-0000-4000-8000-000000000012', name: 'twelve.pdf', mime: 'application/pdf' },
  locked: { id: 'a0000000-0000-4000-8000-00000000000e', name: 'locked.pdf', mime: 'application/pdf' },
  photo: { id: 'a0000000-0000-4000-8000-0000000000b1', name: 'photo.pdf', mime: 'application/pdf' },
  guarded: { id: 'a0000000-0000-4000-8000-0000000000b2', name: 'guarded.pdf', mime: 'application/pdf' },
  square: { id: 'a0000000-0000-4000-8000-0000000000a1', name: 'square.png', mime: 'image/png' },
  wide: { id: 'a0000000-0000-4000-8000-0000000000a2', name: 'wide.png', mime: 'image/png' },
};
const contents = {};

before(async () => {
  contents.five = await textPdf(5, 270);
  contents.twelve = await textPdf(12);
  const plain = join(folder, 'plain.pdf');
  await writeFile(plain, await textPdf(2));
  const locked = join(folder, 'locked-source.pdf');
  run('qpdf', ['--encrypt', '', 'owner', '256', '--', plain, locked]);
  contents.locked = await readFile(locked);
  const guarded = join(folder, 'guarded.pdf');
  run('qpdf', ['--encrypt', 'user', 'owner', '256', '--', plain, guarded]);
  contents.guarded = await readFile(guarded);
  // A page that is one large noisy picture: its JPEG copy is far smaller than the lossless original.
  const noise = join(folder, 'noise.png');
  run('convert', ['-size', '1600x1600', 'xc:gray', '+noise', 'Random', noise]);
  const photoDoc = await PDFDocument.create();
  const picture = await photoDoc.embedPng(await readFile(noise));
  photoDoc.addPage([400, 400]).drawImage(picture, { x: 0, y: 0, width: 400, height: 400 });
  contents.photo = Buffer.from(await photoDoc.save());
  for (const [key, size] of [['square', '1000x1000'], ['wide', '400x200']]) {
    const path = join(folder, `${key}.png`);
    run('convert', ['-size', size, 'xc:#3a6ee8', path]);
    contents[key] = await readFile(path);
  }
});

/** Stores each file as an attachment with a file item holding it, then shows the Files list. */
async function seedFiles(page) {
  const files = Object.entries(FILES).map(([key, file]) => ({ ...file, data: [...contents[key]] }));
  await page.evaluate(async (list) => {
    const { db, notesRepo } = window.__zqTest;
    for (const file of list) {
      await db.attachmentCache.put({ id: file.id, meta: { name: file.name, size: file.data.length, mime: file.mime }, data: new Uint8Array(file.data), cachedAt: new Date().toISOString() });
      await notesRepo.createNote(file.name, `[${file.name}|1 KB|${file.mime}](zq:file/${file.id})`, [], false, 'file', null);
    }
    // The browser's save picker would ask the user; without it the file is downloaded.
    delete window.showSaveFilePicker;
    window.dispatchEvent(new Event('tessellarium:sync-complete'));
  }, files);
  await page.click('[data-section-button="files"]');
  await page.locator('.zq-row', { hasText: 'five.pdf' }).waitFor();
}

async function rowMenu(page, title, entry) {
  await page.locator('.zq-row', { hasText: title }).click({ button: 'right' });
  await page.click(`[role="menu"] >> text=${entry}`);
}

const editorWindow = (page) => page.locator('.zq-pdf-editor');

/** The bytes of an unchanged PDF, as the editor opened on `open` downloads them; the window is closed again. */
async function downloadedThrough(page, open) {
  await open();
  const editor = editorWindow(page);
  await editor.locator('.zq-pdf-card').first().waitFor();
  const [saved] = await Promise.all([page.waitForEvent('download'), editor.locator('[data-pdf-download]').click()]);
  await editor.getByRole('button', { name: 'Cancel' }).last().click();
  await editor.waitFor({ state: 'detached' });
  return bytesOf(saved);
}

/** The file item saved under `name` in the Files list, read through its "Edit PDF". */
const savedFile = (page, name) => downloadedThrough(page, () => rowMenu(page, name, 'Edit PDF'));

const chipOf = (page, name) => page.locator('.zq-note-editor .zq-attachment', { has: page.locator('.zq-attachment-name', { hasText: new RegExp(`^${name.replace(/[.()]/g, '\\$&')}$`) }) });

/** A new note holding the fixture `key` as an attachment, opened in the PDF editor from its chip. */
async function editAttached(page, key) {
  const { name, mime } = FILES[key];
  await page.click('[data-new-item]');
  await page.click('.zq-note-editor .ProseMirror');
  await page.keyboard.type('/attach');
  const chooser = page.waitForEvent('filechooser');
  await page.locator('.zq-slash-menu [role="option"]', { hasText: 'Attach a file' }).first().click();
  await (await chooser).setFiles({ name, mimeType: mime, buffer: contents[key] });
  await chipOf(page, name).locator('.zq-attachment-edit-pdf').click();
  return editorWindow(page);
}

/** The bytes of the attachment `name` in the open note, through its chip's "Edit PDF". */
const attachedFile = (page, name) => downloadedThrough(page, () => chipOf(page, name).locator('.zq-attachment-edit-pdf').click());

describe('PDF editor in Chromium', () => {
  const served = servedProductionBuild();

  it('turns, reorders and extracts pages, keeping their text, and saves what qpdf accepts', async () => {
    const { page, errors } = await openDemo(served, { downloads: true });
    const editor = await editAttached(page, 'five');
    await editor.locator('.zq-pdf-card').nth(4).waitFor();
    // An unchanged file can be downloaded but not saved as a copy.
    assert.equal(await editor.locator('[data-pdf-save-copy]').isDisabled(), true);

    // The first page already carries 270 degrees: one more quarter turn gives 0.
    await editor.locator('.zq-pdf-card').nth(0).locator('[data-pdf-rotate]').click();
    const [turned] = await Promise.all([page.waitForEvent('download'), editor.locator('[data-pdf-download]').click()]);
    assert.equal(turned.suggestedFilename(), 'five (edited).pdf');
    const turnedPath = await checked('turned.pdf', await bytesOf(turned));
    const turnedDoc = await PDFDocument.load(await readFile(turnedPath));
    assert.deepEqual(turnedDoc.getPages().map((entry) => entry.getRotation().angle), [0, 0, 0, 0, 0]);
    assert.deepEqual(run('pdftotext', [turnedPath, '-']).split('\f').slice(0, 5).map((text) => text.trim()), ['Page 1', 'Page 2', 'Page 3', 'Page 4', 'Page 5']);

    // Pages chosen out of order keep the display order; the copy is named by their ranges.
    for (const position of [5, 1, 2, 3]) await editor.locator('.zq-pdf-card').nth(position - 1).locator('input[type="checkbox"]').check();
    await editor.locator('[data-pdf-extract]').click();
    await chipOf(page, 'five (pages 1-3, 5).pdf').waitFor();
    // The window stays open with the selection cleared.
    assert.equal(await editor.locator('[data-pdf-extract]').count(), 0);

    // Removing every page leaves nothing to save or download.
    for (let left = 5; left > 0; left -= 1) await editor.locator('[data-pdf-remove]').first().click();
    await editor.getByText('Keep at least one page to save.').waitFor();
    assert.equal(await editor.locator('[data-pdf-download]').isDisabled(), true);
    assert.equal(await editor.locator('[data-pdf-save-copy]').isDisabled(), true);
    await editor.getByRole('button', { name: 'Cancel' }).last().click();
    await editor.waitFor({ state: 'detached' });

    const extracted = await checked('extracted.pdf', await attachedFile(page, 'five (pages 1-3, 5).pdf'));
    assert.deepEqual(run('pdftotext', [extracted, '-']).split('\f').slice(0, 4).map((text) => text.trim()), ['Page 1', 'Page 2', 'Page 3', 'Page 5']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('refuses to copy the pages of an owner-password PDF and writes nothing, while downloading and exporting still work', async () => {
    const { page, errors } = await openDemo(served, { downloads: true });
    const editor = await editAttached(page, 'locked');
    await editor.locator('.zq-pdf-card').nth(1).waitFor();

    const [unchanged] = await Promise.all([page.waitForEvent('download'), editor.locator('[data-pdf-download]').click()]);
    assert.deepEqual(await bytesOf(unchanged), contents.locked);

    await editor.locator('.zq-pdf-card').nth(0).locator('[data-pdf-rotate]').click();
    await editor.locator('[data-pdf-save-copy]').click();
    await editor.getByText('locked.pdf is encrypted, so its pages cannot be copied into a new PDF.').waitFor();
    assert.equal(await page.locator('.zq-note-editor .zq-attachment').count(), 1);

    // pdf.js reads the file, so its pages still become pictures.
    await editor.locator('[data-pdf-tab="images"]').click();
    const [pictures] = await Promise.all([page.waitForEvent('download'), editor.locator('[data-pdf-download-images]').click()]);
    assert.equal(pictures.suggestedFilename(), 'locked-pages.zip');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('compresses a picture-heavy PDF, calls a text PDF already compact, and asks nothing of a password file it cannot open', async () => {
    const { page, errors } = await openDemo(served, { downloads: true });
    const editor = await editAttached(page, 'photo');
    await editor.locator('.zq-pdf-card').first().waitFor();
    await editor.locator('[data-pdf-tab="compress"]').click();
    await editor.locator('[data-pdf-result="smaller"]').waitFor({ timeout: 60_000 });
    assert.match(await editor.locator('[data-pdf-result]').innerText(), /to .* \(\d+% smaller\)/);
    await editor.locator('[data-pdf-save-copy]').click();
    await editor.waitFor({ state: 'detached' });
    const compressed = await checked('compressed.pdf', await attachedFile(page, 'photo (compressed).pdf'));
    assert.ok((await readFile(compressed)).length < contents.photo.length / 2, 'the copy is less than half the original');
    const [size] = (await PDFDocument.load(await readFile(compressed))).getPages().map((entry) => [entry.getWidth(), entry.getHeight()]);
    assert.deepEqual(size, [400, 400]);

    await editAttached(page, 'five');
    await editor.locator('.zq-pdf-card').nth(4).waitFor();
    await editor.locator('[data-pdf-tab="compress"]').click();
    await editor.locator('[data-pdf-result="compact"]').waitFor({ timeout: 60_000 });
    assert.equal(await editor.locator('[data-pdf-save-copy]').isDisabled(), true);
    assert.equal(await editor.locator('[data-pdf-download]').isDisabled(), false);
    await editor.getByRole('button', { name: 'Cancel' }).last().click();
    await editor.waitFor({ state: 'detached' });

    await editAttached(page, 'guarded');
    await editor.getByText('This PDF has a password. Download it to open it in another app.').waitFor();
    assert.equal(await editor.locator('.zq-pdf-card').count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('exports twelve pages as PNG pictures numbered 01 to 12 in one zip', async () => {
    const { page, errors } = await openDemo(served, { downloads: true });
    const editor = await editAttached(page, 'twelve');
    await editor.locator('.zq-pdf-card').nth(11).waitFor();
    await editor.locator('[data-pdf-tab="images"]').click();
    await editor.locator('[data-pdf-format]').selectOption('image/png');
    const [zip] = await Promise.all([page.waitForEvent('download', { timeout: 120_000 }), editor.locator('[data-pdf-download-images]').click()]);
    assert.equal(zip.suggestedFilename(), 'twelve-pages.zip');
    const zipPath = join(folder, 'twelve.zip');
    await writeFile(zipPath, await bytesOf(zip));
    const listed = run('/usr/bin/python3', ['-c', 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); print("\\n".join(i.filename + " " + z.read(i)[:8].hex() for i in z.infolist()))', zipPath]).trim().split('\n');
    assert.deepEqual(listed, Array.from({ length: 12 }, (_, index) => `twelve-page-${String(index + 1).padStart(2, '0')}.png 89504e470d0a1a0a`));
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('PDF merge and bundle from the Files list in Chromium', () => {
  const served = servedTestBuild();

  it('merges two selected PDFs and bundles two pictures onto A4 pages', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await seedFiles(page);
    await rowMenu(page, 'five.pdf', 'Select');
    await rowMenu(page, 'twelve.pdf', 'Select');
    assert.equal(await page.locator('[data-bulk-pdf="make"]').count(), 0);
    await page.click('[data-bulk-pdf="merge"]');
    const editor = page.locator('.zq-pdf-editor');
    await editor.locator('.zq-pdf-card').nth(16).waitFor();
    // A merge saves at once, without any change.
    await editor.locator('[data-pdf-save-copy]').click();
    await editor.waitFor({ state: 'detached' });
    await page.locator('.zq-row', { hasText: 'Merged.pdf' }).waitFor();
    const merged = await checked('merged.pdf', await savedFile(page, 'Merged.pdf'));
    assert.equal((await PDFDocument.load(await readFile(merged))).getPageCount(), 17);

    await rowMenu(page, 'square.png', 'Select');
    await rowMenu(page, 'wide.png', 'Select');
    await page.click('[data-bulk-pdf="make"]');
    await editor.locator('[data-pdf-page-size]').selectOption('a4');
    const [bundle] = await Promise.all([page.waitForEvent('download'), editor.locator('[data-pdf-download]').click()]);
    assert.equal(bundle.suggestedFilename(), 'Images.pdf');
    const bundlePath = await checked('images.pdf', await bytesOf(bundle));
    const flat = join(folder, 'images-flat.pdf');
    run('qpdf', ['--qdf', '--object-streams=disable', bundlePath, flat]);
    // pdf-lib places a picture by a move then a scale ("1 0 0 1 x y cm", "w 0 0 h 0 0 cm"): the square
    // picture is drawn 547.28 points wide, 24 points in from each side and centred up and down.
    const matrices = [...(await readFile(flat, 'latin1')).matchAll(/([\d.]+) 0 0 ([\d.]+) ([\d.]+) ([\d.]+) cm/g)].map((match) => match.slice(1).map(Number));
    const moves = matrices.filter(([a, d, e, f]) => a === 1 && d === 1 && (e !== 0 || f !== 0));
    const scales = matrices.filter(([a, d]) => a !== 1 || d !== 1);
    assert.equal(scales.length, 2);
    // The list shows the newer picture first, and the pages follow the list.
    const square = scales.findIndex(([a, d]) => Math.abs(a - d) < 0.01);
    const [width, height] = scales[square];
    const [, , x, y] = moves[square];
    assert.ok(Math.abs(scales[1 - square][0] - 547.28) < 0.01, 'the wide picture is drawn as wide as the margins allow');
    assert.ok(Math.abs(width - 547.28) < 0.01 && Math.abs(height - 547.28) < 0.01, `square drawn ${width} x ${height}`);
    assert.ok(Math.abs(x - 24) < 0.01 && Math.abs(y - (841.89 - 547.28) / 2) < 0.01, `square placed at ${x}, ${y}`);
    assert.match(run('pdfinfo', [bundlePath]), /Page size:\s+595.28 x 841.89 pts \(A4\)/);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
