// A workbook and a Word file imported in the desktop program: each is handed to the Transfer window's
// file input, previewed, written, and opened from the notes list with its table or headings. The
// files are the ones tools/office-fixtures made with LibreOffice from hand-written sources.
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, test } from 'node:test';

import { windowInLocalVault } from './app-window.mjs';
import { repositoryRoot } from './harness.mjs';

const fixture = (name) => path.join(repositoryRoot, 'web/tests/fixtures/office', name);
const EDITOR = '[data-screen="notes"] .zq-note-editor .ProseMirror';

describe('office file import in the desktop program', { timeout: 300000 }, () => {
  const { win } = windowInLocalVault();

  // The row is found in the notes section and opened by the page's own click.
  async function openFromNotes(title) {
    await win.press('[data-section-button="all"]');
    const listed = () =>
      win.driver().execute('return [...document.querySelectorAll(".zq-rows .zq-row-title")].some((row) => row.textContent.trim() === arguments[0])', title);
    await win.driver().waitFor(listed, { timeoutMs: 15000, message: `${title} listed` });
    await win.driver().execute('[...document.querySelectorAll(".zq-rows .zq-row-title")].find((row) => row.textContent.trim() === arguments[0]).click()', title);
  }

  const tableRows = () =>
    win.driver().execute(
      'const table = [...document.querySelectorAll(arguments[0] + " table")].find((node) => node.textContent.includes("Apples"));' +
        ' return table ? [...table.querySelectorAll("tr")].map((row) => [...row.children].map((cell) => cell.textContent.trim())) : null',
      EDITOR,
    );

  test('an .xlsx becomes a note named after the file holding its sheet as a table', async () => {
    const preview = await win.importThrough({ search: 'Spreadsheets', card: 'spreadsheets', file: fixture('Groceries.xlsx') });
    assert.match(preview.items, /Groceries/);
    assert.match(preview.transforms, /Kept 1 live table formula\./);
    await openFromNotes('Groceries');
    let rows = null;
    await win.driver().waitFor(async () => (rows = await tableRows()) !== null, { timeoutMs: 30000, message: 'the sheet table in the editor' });
    assert.deepEqual(rows.slice(0, 3), [['Item', 'Qty'], ['Apples', '4'], ['Pears', '2']]);
    assert.equal(rows[3][0], 'Total');
  });

  test('a .docx becomes a note with its headings, list, table and picture', async () => {
    const preview = await win.importThrough({ search: 'Document', card: 'documents', file: fixture('field-notes.docx') });
    for (const text of ['Preserved 1 table.', 'Found 1 image to import.']) assert.ok(preview.transforms.includes(text), `${text} in ${preview.transforms}`);
    await openFromNotes('field-notes');
    await win.waitFor(`${EDITOR} h1`);
    const shown = await win.driver().execute(
      'const editor = document.querySelector(arguments[0]);' +
        ' return { h1: editor.querySelector("h1")?.textContent, h2: editor.querySelector("h2")?.textContent, bold: editor.querySelector("strong")?.textContent,' +
        ' items: [...editor.querySelectorAll("li")].map((item) => item.textContent), tables: editor.querySelectorAll("table").length }',
      EDITOR,
    );
    assert.deepEqual([shown.h1, shown.h2, shown.bold, shown.tables], ['Field notes', 'Packing', 'bold', 1]);
    assert.ok(shown.items.some((text) => text.includes('Pegs')), shown.items.join(' | '));
    await win.waitFor(`${EDITOR} img`);
  });
});
