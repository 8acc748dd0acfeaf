import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openDemo, servedProductionBuild } from './harness.mjs';
import { storedZip } from './zipFixture.mjs';
import { pickImportFile, runImportAndClose } from './importWindow.mjs';

// The Capacities import in Chromium on the production build: a full export written here, picked
// through the real chooser, previewed with its counts and texts, imported and listed.

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

const object = (front, body) => `---\n${front.join('\n')}\n---\n\n${body}\n`;

function capacitiesExport() {
  return storedZip([
    ['Garden/Pages/Seed plan.md', object(['type: Page', 'title: Seed plan', 'createdAt: 2024-03-01T09:00:00Z', 'Season: Spring'], '# Seed plan\n\nSow after [Frost dates](Frost%20dates.md).\n\n![Beds](../Images/Beds.md)')],
    ['Garden/Pages/Frost dates.md', object(['type: Page', 'title: Frost dates'], 'Last frost in mid April.')],
    ['Garden/Images/Beds.md', object(['type: Image', 'title: Beds'], '![](files/beds.png)')],
    ['Garden/Images/files/beds.png', PNG],
    ['Garden/Queries/Open tasks.md', object(['type: Query', 'title: Open tasks'], '')],
  ]);
}

describe('Capacities import in Chromium', () => {
  const served = servedProductionBuild();

  it('previews a full export with its counts and texts, imports it and lists the notes', async () => {
    const { page, errors } = await openDemo(served);
    await pickImportFile(page, { card: 'capacities', search: 'Capacities', files: { name: 'capacities.zip', mimeType: 'application/zip', buffer: Buffer.from(capacitiesExport()) } });

    const tiles = Object.fromEntries(
      await page.$$eval('[data-import-tile]', (items) => items.map((item) => [item.getAttribute('data-import-tile'), Number(item.querySelector('strong').textContent)])),
    );
    assert.equal(tiles.Notes, 2, JSON.stringify(tiles));
    assert.equal(tiles.Folders, 1, JSON.stringify(tiles));
    assert.equal(tiles.Files, 1, JSON.stringify(tiles));
    const transforms = await page.textContent('[data-import-transforms]');
    for (const text of [
      'Rebuilt 1 object type as a folder.',
      'Kept the properties of 1 object as a list at the top of its note.',
      'Kept 1 image or file inside the notes that show it, with no note of its own.',
      'Converted 1 internal link into a note-link.',
    ]) assert.ok(transforms.includes(text), `${text} in ${transforms}`);
    assert.ok((await page.textContent('[data-import-warnings]')).includes('Left out 1 query. A query is a saved search in Capacities, with no text of its own.'));

    await runImportAndClose(page);
    const titles = ['Seed plan', 'Frost dates'];
    await page.waitForFunction(
      (wanted) => wanted.every((title) => [...document.querySelectorAll('.zq-row-title')].some((row) => row.textContent.includes(title))),
      titles,
    );
    await page.click('.zq-row:has(.zq-row-title:text-is("Seed plan"))');
    const editor = page.locator('.ProseMirror').first();
    await editor.locator('li:has-text("Season: Spring")').waitFor();
    await editor.locator('img').first().waitFor();
    assert.ok((await editor.textContent()).includes('Frost dates'));
    assert.deepEqual(errors, []);
    await page.close();
  });
});
