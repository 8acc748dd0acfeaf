// The Markdown folder view in Chromium, over a folder of the origin-private file system handed out by
// the directory picker: the scan, an edit written back, the stale state after an outside edit,
// creating, the trash's names, and the remembered handle after a reload.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { enterWorkspace } from './notesPage.mjs';
import { servedTestBuild } from './testBuild.mjs';

// The picker answers the folder "Notes" of the origin-private file system, as a person picking it would.
const pickerStandIn = () => {
  window.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle('Notes', { create: true });
};

// Writes or reads the files of "Notes" from outside the view (path "/"-separated).
const writeFiles = (page, files) =>
  page.evaluate(async (list) => {
    let root = await (await navigator.storage.getDirectory()).getDirectoryHandle('Notes', { create: true });
    for (const [path, text] of Object.entries(list)) {
      const parts = path.split('/');
      let folder = root;
      for (const part of parts.slice(0, -1)) folder = await folder.getDirectoryHandle(part, { create: true });
      const writable = await (await folder.getFileHandle(parts.at(-1), { create: true })).createWritable();
      await writable.write(text);
      await writable.close();
    }
  }, files);

const readFile = (page, path) =>
  page.evaluate(async (path) => {
    let folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('Notes');
    const parts = path.split('/');
    try {
      for (const part of parts.slice(0, -1)) folder = await folder.getDirectoryHandle(part);
      return await (await (await folder.getFileHandle(parts.at(-1))).getFile()).text();
    } catch {
      return null;
    }
  }, path);

const rowNames = (page) => page.evaluate(() => [...document.querySelectorAll('[data-md-file]')].map((row) => row.dataset.mdFile));

// Replaces the open file's text; answers the save state it ends in. The shown state is marked
// first, so a state left from the save before is not taken for this one's.
async function typeText(page, text) {
  await page.evaluate(() => (document.querySelector('[data-md-state]').dataset.mdState = 'typing'));
  await page.locator('[data-md-editor="source"]').fill(text);
  await page.waitForFunction(() => ['saved', 'error', 'stale'].includes(document.querySelector('[data-md-state]')?.dataset.mdState));
  return page.evaluate(() => {
    const node = document.querySelector('[data-md-state]');
    return { state: node.dataset.mdState, text: node.textContent };
  });
}

async function openAsText(page, relPath) {
  await page.click(`[data-md-file="${relPath}"] .zq-row-text`);
  await page.waitForSelector(`[data-md-path$="${relPath}"]`);
  await page.locator('.zq-md-modes button').last().click();
  await page.waitForSelector('[data-md-editor="source"]');
}

describe('Markdown folders in Chromium', () => {
  const served = servedTestBuild();

  it('scans, edits, refuses a stale save, creates and trashes files in a picked folder, and opens it again after a reload', async () => {
    const { page, errors } = await openPage(served.context);
    await page.addInitScript(pickerStandIn);
    await page.goto(`${served.origin}/`);
    await writeFiles(page, {
      'a.md': '---\ntags: [x]\n---\n# Alpha\nfirst\n',
      'sub/b.txt': 'bee\n',
      'other/b.txt': 'other bee\n',
      '.hidden.md': 'hidden\n',
      'node_modules/c.md': 'module\n',
      'picture.png': 'not text',
    });
    const key = await enterWorkspace(page, served.origin, { fresh: true });
    await page.click('[data-section-button="markdown"]');
    await page.click('[data-md-open-folder]');
    await page.waitForSelector('[data-md-file]');
    assert.deepEqual(await rowNames(page), ['a.md', 'other/b.txt', 'sub/b.txt']);

    await openAsText(page, 'a.md');
    assert.equal((await typeText(page, '# Alpha\nsecond\n')).state, 'saved');
    assert.equal(await readFile(page, 'a.md'), '---\ntags: [x]\n---\n# Alpha\nsecond\n');

    await writeFiles(page, { 'a.md': 'changed elsewhere\n' });
    const stale = await typeText(page, '# Alpha\nthird\n');
    assert.equal(stale.state, 'stale');
    assert.match(stale.text, /^This file changed on disk since you opened it\./);
    assert.equal(await readFile(page, 'a.md'), 'changed elsewhere\n');

    await page.click('.zq-md-head button[aria-label="New file"]');
    await page.fill('.zq-md-new input', 'notes/new.md');
    await page.click('.zq-md-new button[type="submit"]');
    await page.waitForSelector('[data-md-file="notes/new.md"]');
    assert.equal(await readFile(page, 'notes/new.md'), '');
    await page.click('.zq-md-head button[aria-label="New file"]');
    await page.fill('.zq-md-new input', 'a.md');
    await page.click('.zq-md-new button[type="submit"]');
    await page.waitForSelector('.zq-md-new .zq-md-error');
    assert.equal(await page.textContent('.zq-md-new .zq-md-error'), "Couldn't create the file. a.md already exists.");
    assert.equal(await readFile(page, 'a.md'), 'changed elsewhere\n');

    // Two files of one name land in the trash as the name itself and "STEM 2.EXT".
    for (const relPath of ['sub/b.txt', 'other/b.txt']) {
      await page.click(`[data-md-file="${relPath}"] .zq-md-row-trash`);
      await page.waitForSelector(`[data-md-file="${relPath}"]`, { state: 'detached' });
    }
    assert.deepEqual(await rowNames(page), ['a.md', 'notes/new.md']);
    assert.equal(await readFile(page, '.trash/b.txt'), 'bee\n');
    assert.equal(await readFile(page, '.trash/b 2.txt'), 'other bee\n');
    assert.equal(await readFile(page, 'sub/b.txt'), null);

    await enterWorkspace(page, served.origin, { keyHex: key });
    await page.click('[data-section-button="markdown"]');
    await page.waitForSelector('[data-md-file]');
    assert.deepEqual(await rowNames(page), ['a.md', 'notes/new.md']);
    assert.equal(await page.isVisible('[data-md-reopen]'), false);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
