import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';
import { openDemo, servedProductionBuild } from './harness.mjs';
import { pickImportFile, runImportAndClose } from './importWindow.mjs';

// The OneNote import in Chromium on the production build: a notebook package, its sections written
// here by the readers' own test writer and packed by gcab, picked through the real chooser,
// previewed, imported, and its pages found in the notes list.

const fixtures = fileURLToPath(new URL('../../src/import/sources/onenote/sectionFixture.ts', import.meta.url));
const cabTesting = fileURLToPath(new URL('../../src/import/cabTesting.ts', import.meta.url));

async function travelPackage() {
  const { module } = await runnerImport(fixtures);
  const { module: cabinets } = await runnerImport(cabTesting);
  return Buffer.from(
    cabinets.gcabCabinet({
      'Travel.onetoc2': module.tableOfContents(['Trip.one', 'Later.one']),
      'Trip.one': module.sectionFixture(),
      'Later.one': module.plainSection([{ title: 'Someday', body: 'Iceland' }], 0x10),
    }),
  );
}

describe('OneNote import in Chromium', () => {
  const served = servedProductionBuild();

  it('imports a notebook package whose pages are listed as notes', async () => {
    const buffer = await travelPackage();
    const { page, errors } = await openDemo(served);
    await pickImportFile(page, { card: 'onenote', search: 'OneNote', files: { name: 'Travel.onepkg', mimeType: 'application/octet-stream', buffer } });
    const transforms = await page.textContent('[data-import-transforms]');
    for (const text of ['Kept 1 subpage as a note next to its page.', 'Converted 1 internal link into a note-link.', 'Kept the note tags of 1 page as tags.']) {
      assert.ok(transforms.includes(text), `${text} in ${transforms}`);
    }
    const warnings = await page.textContent('[data-import-warnings]');
    assert.ok(warnings.includes('1 picture or file was not in the package and is left out.'), warnings);
    await runImportAndClose(page);
    for (const title of ['Trip plans', 'Packing list', 'Someday']) await page.locator(`.zq-row-title:text-is("${title}")`).first().waitFor();
    await page.click('.zq-row:has(.zq-row-title:text-is("Trip plans"))');
    const editor = page.locator('.ProseMirror').first();
    await editor.locator('strong:has-text("bold")').waitFor();
    assert.equal(await editor.locator('table').count(), 1);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
