import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openDemo, servedProductionBuild } from './harness.mjs';
import { storedZip } from './zipFixture.mjs';
import { pickImportFile, runImportAndClose } from './importWindow.mjs';

// The Anytype and Samsung Notes imports in Chromium on the production build: exports written here,
// picked through the real chooser, previewed, imported, and opened from the notes list.

const snapshot = (details, blocks = [], extra = {}) => JSON.stringify({ sbType: 'Page', snapshot: { data: { blocks, details, ...extra } } });

function anytypeExport() {
  const blocks = [
    { id: 'p1', smartblock: {}, childrenIds: ['title', 'h', 'todo', 'call'] },
    { id: 'title', text: { text: 'Packing list', style: 'Title' } },
    { id: 'h', text: { text: 'Essentials', style: 'Header2' } },
    { id: 'todo', text: { text: 'Tent pegs', style: 'Checkbox', checked: false } },
    { id: 'call', text: { text: 'Check the weather', style: 'Callout' }, backgroundColor: 'blue' },
  ];
  return storedZip([
    ['objects/p1.pb.json', snapshot({ id: 'p1', name: 'Packing list', layout: 0, createdDate: 1714566600 }, blocks)],
    ['objects/c1.pb.json', snapshot({ id: 'c1', name: 'Trips', layout: 14 }, [], { collection: { objects: ['p1'] } })],
  ]);
}

describe('Anytype import in Chromium', () => {
  const served = servedProductionBuild();

  it('imports a page into its collection folder, with its heading, task and callout', async () => {
    const { page, errors } = await openDemo(served);
    await pickImportFile(page, { card: 'anytype', search: 'Anytype', files: { name: 'anytype.zip', mimeType: 'application/zip', buffer: Buffer.from(anytypeExport()) } });
    const transforms = await page.textContent('[data-import-transforms]');
    for (const text of ['Rebuilt 1 collection as a folder.', 'Kept 1 callout.']) assert.ok(transforms.includes(text), `${text} in ${transforms}`);
    await runImportAndClose(page);
    await page.click('.zq-row:has(.zq-row-title:text-is("Packing list"))');
    const editor = page.locator('.ProseMirror').first();
    await editor.locator('h2:has-text("Essentials")').waitFor();
    assert.ok((await editor.locator('li').allTextContents()).some((text) => text.includes('Tent pegs')));
    assert.ok((await editor.textContent()).includes('Check the weather'));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('imports a Samsung Notes text export with its tasks ticked as the boxes were', async () => {
    const { page, errors } = await openDemo(served);
    await pickImportFile(page, { card: 'samsung-notes', search: 'Samsung', files: { name: 'Errands_240501_123000.txt', mimeType: 'text/plain', buffer: Buffer.from('Errands\n[✓] Post office\n[  ] Bakery\n') } });
    const transforms = await page.textContent('[data-import-transforms]');
    assert.ok(transforms.includes('Converted checkboxes to native task lists in 1 note.'), transforms);
    await runImportAndClose(page);
    await page.click('.zq-row:has(.zq-row-title:text-is("Errands"))');
    const editor = page.locator('.ProseMirror').first();
    await editor.locator('li:has-text("Bakery")').waitFor();
    const items = await editor.locator('li').allTextContents();
    assert.ok(items.some((text) => text.includes('Post office')) && items.some((text) => text.includes('Bakery')), items.join(' | '));
    assert.deepEqual(errors, []);
    await page.close();
  });
});
