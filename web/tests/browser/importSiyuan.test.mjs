import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openDemo, servedProductionBuild } from './harness.mjs';
import { storedZip } from './zipFixture.mjs';
import { pickImportFile, runImportAndClose } from './importWindow.mjs';

// The SiYuan import in Chromium on the production build: a workspace's Data.zip written here, with
// one readable and one encrypted notebook, picked through the real chooser, previewed, imported,
// and its documents opened from the notes list.

const GARDEN = '20240101090000-garden1';
const DIARY = '20240101090000-diary01';
const PLANS = '20240501123000-plans01';
const TOMATOES = '20240502080000-tomato1';

const text = (data) => ({ Type: 'NodeText', Data: data });
const paragraph = (...inline) => ({ Type: 'NodeParagraph', Children: inline });
const doc = (id, title, children) => JSON.stringify({ ID: id, Type: 'NodeDocument', Properties: { id, title }, Children: children });

function workspace() {
  const tasks = {
    Type: 'NodeList', ListData: { Typ: 3 },
    Children: [
      { Type: 'NodeListItem', ListData: {}, Children: [{ Type: 'NodeTaskListItemMarker', TaskListItemChecked: true }, paragraph(text('Stake the vines'))] },
      { Type: 'NodeListItem', ListData: {}, Children: [{ Type: 'NodeTaskListItemMarker' }, paragraph(text('Pinch the suckers'))] },
    ],
  };
  const ref = { Type: 'NodeTextMark', TextMarkType: 'block-ref', TextMarkBlockRefID: PLANS, TextMarkTextContent: 'Plans' };
  return storedZip([
    [`data/${GARDEN}/.siyuan/conf.json`, JSON.stringify({ name: 'Garden' })],
    [`data/${GARDEN}/${PLANS}.sy`, doc(PLANS, 'Plans', [{ Type: 'NodeHeading', HeadingLevel: 2, Children: [text('This season')] }])],
    [`data/${GARDEN}/${PLANS}/${TOMATOES}.sy`, doc(TOMATOES, 'Tomatoes', [tasks, paragraph(text('Back to '), ref)])],
    [`data/${DIARY}/.siyuan/conf.json`, JSON.stringify({ name: 'Diary' })],
    [`data/${DIARY}/20240103090000-entry01.sy`, 'SENC sealed bytes'],
  ]);
}

describe('SiYuan import in Chromium', () => {
  const served = servedProductionBuild();

  it('imports a workspace into its notebook and parent folders, skipping the encrypted notebook by name', async () => {
    const { page, errors } = await openDemo(served);
    await pickImportFile(page, { card: 'siyuan', search: 'SiYuan', files: { name: 'Data.zip', mimeType: 'application/zip', buffer: Buffer.from(workspace()) } });
    assert.equal((await page.textContent('[data-import-tile="Notes"] strong')).trim(), '2');
    const transforms = await page.textContent('[data-import-transforms]');
    for (const line of ['Rebuilt 2 notebooks and parent documents as folders.', 'Converted 1 internal link into a note-link.']) assert.ok(transforms.includes(line), `${line} in ${transforms}`);
    const warnings = await page.textContent('[data-import-warnings]');
    assert.ok(warnings.includes('Skipped the encrypted notebook "Diary".'), warnings);
    const items = await page.textContent('[data-import-items]');
    assert.ok(items.includes('Garden / Plans'), items);
    await runImportAndClose(page);
    await page.click('.zq-row:has(.zq-row-title:text-is("Tomatoes"))');
    const editor = page.locator('.ProseMirror').first();
    await editor.locator('li:has-text("Stake the vines")').waitFor();
    assert.ok((await editor.locator('li').allTextContents()).some((line) => line.includes('Pinch the suckers')));
    assert.ok((await editor.textContent()).includes('Back to Plans'));
    assert.deepEqual(errors, []);
    await page.close();
  });
});
