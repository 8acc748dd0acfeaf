import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openDemo, servedProductionBuild } from './harness.mjs';
import { storedZip } from './zipFixture.mjs';
import { pickImportFile, runImportAndClose } from './importWindow.mjs';

// The Obsidian import in Chromium on the production build: a vault zip made here (a note with a wiki
// link, a tag and an embedded picture in a folder, the note it links to, a canvas, and Obsidian's own
// settings folder) picked through the real chooser, previewed, imported and found in the notes list.

const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

const vault = storedZip([
  ['My Vault/.obsidian/app.json', '{}'],
  ['My Vault/Projects/Trip plan.md', '---\ntags: [travel]\n---\nRead [[Projects/Packing list#Shoes|the list]] first. %%private%%\n\n![[Attachments/pixel.png]]\n'],
  ['My Vault/Projects/Packing list.md', '## Shoes\n\nBoots #gear\n'],
  ['My Vault/Boards/Ideas.canvas', JSON.stringify({ nodes: [{ id: 'a', type: 'text', text: 'Plan', x: 0, y: 0, width: 200, height: 60 }], edges: [] })],
  ['My Vault/Attachments/pixel.png', PIXEL],
]);

describe('Obsidian import in Chromium', () => {
  const served = servedProductionBuild();

  it('previews a vault zip, imports it and lists its notes with their link and picture', async () => {
    const { page, errors } = await openDemo(served);
    await pickImportFile(page, { card: 'obsidian', search: 'Obsidian', files: { name: 'My Vault.zip', mimeType: 'application/zip', buffer: vault } });
    const transforms = await page.textContent('[data-import-transforms]');
    for (const text of [
      'Made 1 drawing from your canvases and Excalidraw drawings.',
      'Brought 1 image across from your vault.',
      'Extracted tags from 2 notes (frontmatter and inline #tags).',
      'Preserved [[note links]] in 1 note.',
    ]) assert.ok(transforms.includes(text), `${text} in ${transforms}`);
    const items = await page.textContent('[data-import-items]');
    for (const title of ['Trip plan', 'Packing list', 'Ideas']) assert.ok(items.includes(title), `${title} in ${items}`);
    await runImportAndClose(page);

    await page.click('.zq-row:has(.zq-row-title:text-is("Trip plan"))');
    const editor = page.locator('.ProseMirror').first();
    await editor.locator('img').first().waitFor();
    const text = await editor.textContent();
    assert.ok(text.includes('the list'), text);
    assert.ok(!text.includes('private'), text);
    assert.equal(await page.locator('.zq-row:has(.zq-row-title:text-is("Packing list"))').count(), 1);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
