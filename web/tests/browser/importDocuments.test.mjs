import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import { openDemo, servedProductionBuild } from './harness.mjs';
import { pickImportFile, runImportAndClose } from './importWindow.mjs';

// The document import in Chromium on the production build: a Word file and an OpenDocument file
// (both made by tools/office-fixtures from one hand-written source) picked through the real chooser,
// previewed, imported, and opened from the notes list.

const fixture = (name) => readFileSync(new URL(`../fixtures/office/${name}`, import.meta.url));

async function importDocument(page, name, mimeType) {
  await pickImportFile(page, { card: 'documents', search: 'Document', files: { name, mimeType, buffer: fixture(name) } });
  const transforms = await page.textContent('[data-import-transforms]');
  for (const text of ['Preserved 1 table.', 'Found 1 image to import.']) assert.ok(transforms.includes(text), `${text} in ${transforms}`);
  await runImportAndClose(page);
}

describe('document import in Chromium', () => {
  const served = servedProductionBuild();

  for (const [name, mimeType] of [
    ['field-notes.docx', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document'],
    ['field-notes.odt', 'application/vnd.oasis.opendocument.text'],
  ]) {
    it(`imports ${name} as a note that opens with its headings, list, table and picture`, async () => {
      const { page, errors } = await openDemo(served);
      await importDocument(page, name, mimeType);
      await page.click('.zq-row:has(.zq-row-title:text-is("field-notes"))');
      const editor = page.locator('.ProseMirror').first();
      await editor.locator('h1:has-text("Field notes")').waitFor();
      assert.equal(await editor.locator('h2').first().textContent(), 'Packing');
      assert.equal(await editor.locator('strong').first().textContent(), 'bold');
      assert.ok((await editor.locator('li').allTextContents()).some((text) => text.includes('Pegs')));
      assert.equal(await editor.locator('table').count(), 1);
      await editor.locator('img').first().waitFor();
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});
