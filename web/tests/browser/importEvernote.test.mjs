import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { describe, it } from 'node:test';
import { openDemo, servedProductionBuild } from './harness.mjs';
import { storedZip } from './zipFixture.mjs';
import { pickImportFile, runImportAndClose } from './importWindow.mjs';

// The Evernote import in Chromium on the production build: a zip of two hand-written .enex
// notebooks picked through the real chooser, previewed with its counts and texts, imported, and
// its notes found in the list.

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
const md5 = (bytes) => createHash('md5').update(bytes).digest('hex');

const note = (title, body, extra = '') =>
  `<note><title>${title}</title><content><![CDATA[<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE en-note SYSTEM "http://xml.evernote.com/pub/enml2.dtd"><en-note>${body}</en-note>]]></content>` +
  `<created>20240501T120000Z</created><updated>20240502T120000Z</updated>${extra}</note>`;
const enex = (...notes) =>
  `<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE en-export SYSTEM "http://xml.evernote.com/pub/evernote-export4.dtd">\n<en-export>${notes.join('\n')}</en-export>`;

function exportZip() {
  const picture = `<resource><data encoding="base64">${PNG.toString('base64')}</data><mime>image/png</mime></resource>`;
  return storedZip([
    ['Evernote/Harbour trip.enex', enex(
      note('Harbour packing list', '<div><en-todo checked="true"/>Rope</div><div><en-todo/>Lantern</div>', '<tag>sailing</tag>'),
      note('Harbour sketch', `<div>Dock at dawn</div><div><en-media hash="${md5(PNG)}" type="image/png"/></div>`, picture),
    )],
    ['Evernote/Kitchen.enex', enex(
      note('Kitchen bread recipe', '<h2>Dough</h2><table><tr><td>Flour</td><td>500 g</td></tr><tr><td>Water</td><td>350 g</td></tr></table>'),
      '<note><!ENTITY x "y"><title>Broken</title></note>',
    )],
  ]);
}

describe('Evernote import in Chromium', () => {
  const served = servedProductionBuild();

  it('previews an Evernote zip with its counts and texts, imports it and lists the notes', async () => {
    const { page, errors } = await openDemo(served);
    await pickImportFile(page, { card: 'evernote', search: 'Evernote', files: { name: 'evernote-export.zip', mimeType: 'application/zip', buffer: exportZip() } });

    const tiles = Object.fromEntries(
      await page.$$eval('[data-import-tile]', (items) => items.map((item) => [item.getAttribute('data-import-tile'), Number(item.querySelector('strong').textContent)])),
    );
    assert.equal(tiles.Notes, 3, JSON.stringify(tiles));
    assert.equal(tiles.Folders, 2, JSON.stringify(tiles));
    const transforms = await page.textContent('[data-import-transforms]');
    for (const text of [
      'Rebuilt 2 folders from your notebooks (3 notes filed).',
      'Kept the tags on 1 note.',
      'Converted 2 checklists into native task lists.',
      'Preserved 1 table, using the first row as the header.',
      'Found 1 image to import.',
    ]) assert.ok(transforms.includes(text), `${text} in ${transforms}`);
    assert.match(await page.textContent('[data-import-warnings]'), /1 note could not be read and was skipped\. The file may be truncated\./);

    await runImportAndClose(page);
    const titles = ['Harbour packing list', 'Harbour sketch', 'Kitchen bread recipe'];
    await page.waitForFunction(
      (wanted) => wanted.every((title) => [...document.querySelectorAll('.zq-row-title')].some((row) => row.textContent.includes(title))),
      titles,
    );
    await page.click('.zq-row:has(.zq-row-title:text-is("Harbour packing list"))');
    const editor = page.locator('.ProseMirror').first();
    await editor.locator('li:has-text("Lantern")').waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });
});
