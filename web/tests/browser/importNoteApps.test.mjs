import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { describe, it } from 'node:test';
import { openDemo, servedProductionBuild } from './harness.mjs';
import { storedZip } from './zipFixture.mjs';
import { pickImportFile, runImportAndClose } from './importWindow.mjs';

// The Joplin, Standard Notes and Notesnook imports in Chromium on the production build: each export
// (a .jex made by GNU tar, a decrypted backup, an HTML export zip) picked through the real chooser,
// previewed with its texts, imported, and its note opened from the notes list.

const hex = (n) => n.toString(16).padStart(32, '0');
const item = (title, body, meta) => `${title}\n\n${body ? `${body}\n\n` : ''}${Object.entries(meta).map(([key, value]) => `${key}: ${value}`).join('\n')}`;

function jex(files) {
  const dir = mkdtempSync(join(tmpdir(), 'jex-'));
  try {
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(dir, path)), { recursive: true });
      writeFileSync(join(dir, path), text);
    }
    execFileSync('tar', ['--format=pax', '-cf', join(dir, 'out.jex'), '-C', dir, ...Object.keys(files)]);
    return readFileSync(join(dir, 'out.jex'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const JOPLIN = {
  [`${hex(1)}.md`]: item('Trips', '', { id: hex(1), parent_id: '', type_: 2 }),
  [`${hex(2)}.md`]: item('Packing list', `Bring the [map](:/${hex(3)}).`, { id: hex(2), parent_id: hex(1), created_time: '2024-02-03T04:05:06.000Z', is_todo: 0, markup_language: 1, type_: 1 }),
  [`${hex(3)}.md`]: item('Map notes', 'North trail.', { id: hex(3), parent_id: hex(1), is_todo: 1, todo_completed: 0, markup_language: 1, type_: 1 }),
  [`${hex(4)}.md`]: item('hiking', '', { id: hex(4), type_: 5 }),
  [`${hex(5)}.md`]: item('', '', { id: hex(5), note_id: hex(2), tag_id: hex(4), type_: 6 }),
};

const STANDARD_NOTES = JSON.stringify({
  version: '004',
  items: [
    {
      uuid: 'n1',
      content_type: 'Note',
      created_at: '2023-01-01T00:00:00.000Z',
      updated_at: '2023-01-02T00:00:00.000Z',
      content: {
        title: 'Garden plan',
        noteType: 'super',
        references: [],
        text: JSON.stringify({ root: { type: 'root', children: [{ type: 'heading', tag: 'h2', children: [{ type: 'text', text: 'Beds', format: 0 }] }, { type: 'paragraph', children: [{ type: 'text', text: 'Tomatoes', format: 1 }] }] } }),
      },
    },
    { uuid: 't1', content_type: 'Tag', content: { title: 'garden', references: [{ uuid: 'n1', content_type: 'Note' }] } },
  ],
});

const NOTESNOOK = storedZip([
  ['notesnook-export/Recipes/Bread.html', '<html><head><title>Bread</title><meta name="tags" content="baking"><meta name="pinned" content="true"></head><body><h1>Bread</h1><div class="callout" data-callout-type="tip"><h3>Hint</h3><p>Rest the dough.</p></div><p><u>Flour</u> and water.</p></body></html>'],
]);

async function pick(page, search, card, file) {
  await pickImportFile(page, { card, search, files: file, preview: false });
}

async function importAndOpen(page, search, card, file, expected, title) {
  await pick(page, search, card, file);
  await page.waitForSelector('[data-import-preview]');
  const transforms = await page.textContent('[data-import-transforms]');
  for (const text of expected) assert.ok(transforms.includes(text), `${text} in ${transforms}`);
  await runImportAndClose(page);
  await page.click(`.zq-row:has(.zq-row-title:text-is("${title}"))`);
  return page.locator('.ProseMirror').first();
}

describe('note app imports in Chromium', () => {
  const served = servedProductionBuild();

  it('imports a Joplin .jex with its notebook, tag, to-do and note-link', async () => {
    const { page, errors } = await openDemo(served);
    const editor = await importAndOpen(
      page,
      'Joplin',
      'joplin',
      { name: 'export.jex', mimeType: 'application/x-tar', buffer: jex(JOPLIN) },
      ['Rebuilt 1 notebook as a folder.', 'Turned 1 to-do into a task you can tick off.', 'Converted 1 internal link into a note-link.', 'Kept the tags on 1 note.'],
      'Packing list',
    );
    await editor.locator(':text("Map notes")').first().waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('refuses a .jex whose notes are all still encrypted, with Joplin\'s own words', async () => {
    const { page } = await openDemo(served);
    const encrypted = jex({ [`${hex(9)}.md`]: item('', '', { id: hex(9), encryption_applied: 1, type_: 1 }) });
    await pick(page, 'Joplin', 'joplin', { name: 'export.jex', mimeType: 'application/x-tar', buffer: encrypted });
    await page.waitForSelector('[data-import-error]');
    assert.equal(
      await page.textContent('[data-import-error-message]'),
      'Every note in this export is still encrypted. Let Joplin finish decrypting, then export again.',
    );
    await page.close();
  });

  it('imports a Standard Notes backup with a Super note', async () => {
    const { page, errors } = await openDemo(served);
    const editor = await importAndOpen(
      page,
      'Standard Notes',
      'standard-notes',
      { name: 'Standard Notes Backup and Import File.txt', mimeType: 'text/plain', buffer: Buffer.from(STANDARD_NOTES) },
      ['Converted 1 Super note, with headings, lists, tables and formatting kept.', 'Kept the tags on 1 note.'],
      'Garden plan',
    );
    assert.equal(await editor.locator('h2').first().textContent(), 'Beds');
    assert.equal(await editor.locator('strong').first().textContent(), 'Tomatoes');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('imports a Notesnook HTML export with its notebook, callout and underline', async () => {
    const { page, errors } = await openDemo(served);
    const editor = await importAndOpen(
      page,
      'Notesnook',
      'notesnook',
      { name: 'notesnook-export.zip', mimeType: 'application/zip', buffer: NOTESNOOK },
      ['Rebuilt 1 folder from your notebooks (1 note filed).', 'Marked 1 pinned or favorited note as Pinned.', 'Converted 1 callout, keeping its type, title and fold state.'],
      'Bread',
    );
    await editor.locator(':text("Rest the dough.")').first().waitFor();
    assert.equal(await editor.locator('u').first().textContent(), 'Flour');
    assert.deepEqual(errors, []);
    await page.close();
  });
});
