import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { enterWorkspace, seedNotes } from './notesPage.mjs';
import { servedTestBuild } from './testBuild.mjs';

// Templates and task chips through the editor's slash menu, in Chromium.

describe('templates and task chips in the editor', () => {
  const served = servedTestBuild();
  const editorOf = (id) => `.zq-note-editor[data-note-id="${id}"] .ProseMirror`;
  const bodyOf = (page, id) => page.evaluate(async (noteId) => (await window.__zqTest.notesRepo.getNote(noteId))?.body, id);

  async function openNote(page, id) {
    await page.click(`.zq-row[data-item-id="${id}"]`);
    await page.click(editorOf(id));
    await page.keyboard.press('Control+End');
  }

  it('"/template" inserts the chosen template with its date token filled', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const [note] = await seedNotes(page, [{ title: 'Standup', body: 'Agenda' }]);
    await page.evaluate(async () => {
      await window.__zqTest.notesRepo.createNote('Meeting notes', 'Held on {{date:YYYY-MM-DD}} for {{title}} `{{date}}`', [], false, 'template');
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
    });
    await openNote(page, note);
    await page.keyboard.press('Enter');
    await page.keyboard.type('/template');
    await page.click('.zq-slash-menu [role="option"]:has-text("Template")');
    await page.click('.zq-template-picker button:has-text("Meeting notes")');
    const today = await page.evaluate(() => {
      const now = new Date();
      return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
    });
    const body = await waitForValue(() => bodyOf(page, note), (text) => text?.includes('Held on'), 'the inserted template');
    assert.match(body, new RegExp(`Held on ${today} for Standup \`\\{\\{date\\}\\}\``));
    assert.doesNotMatch(body, /\{\{date:/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('clicking a priority chip sets "p2" on the task line', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const [note] = await seedNotes(page, [{ title: 'Errands', body: '- [ ] Buy milk' }]);
    await openNote(page, note);
    await page.keyboard.type(' /priority');
    await page.click('.zq-slash-menu [role="option"]:has-text("Set priority")');
    await page.click('.zq-task-priority-popover button:has-text("p2")');
    const body = await waitForValue(() => bodyOf(page, note), (text) => text?.includes(':p['), 'the priority token');
    assert.match(body, /^- \[ \] Buy milk\s*:p\[2\]\s*$/);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
