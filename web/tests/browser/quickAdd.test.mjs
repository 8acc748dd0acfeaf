import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { enterWorkspace, seedNotes } from './notesPage.mjs';
import { servedTestBuild } from './testBuild.mjs';

// Templates and task chips through the editor's slash menu, and quick add through the quick switcher, in Chromium.

describe('quick add, templates and task chips in the notes view', () => {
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

  const notes = (page) => page.evaluate(async () => (await window.__zqTest.notesRepo.listNotes()).filter((note) => note.deleted !== 1).map(({ id, title, type, body, trackers }) => ({ id, title, type, body, trackers })));

  it('"+Dentist fri 3pm 1h before" typed in the quick switcher adds Dentist on Friday at 15:00 with one alert', async () => {
    const { page, errors } = await openPage(served.context);
    // Tuesday 15 December 2026, 10:00 in the page's own zone.
    await page.clock.setFixedTime(new Date(2026, 11, 15, 10, 0));
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.click('.zq-quick-switcher-open');
    await page.fill('.zq-quick-switcher-input', '+Dentist fri 3pm 1h before');
    await page.waitForSelector('.zq-quick-switcher [data-row="create"]:has-text("Dentist")');
    await page.keyboard.press('Enter');
    const [made] = await waitForValue(() => notes(page), (list) => list.length === 1, 'the new item');
    assert.equal(made.title, 'Dentist');
    assert.equal(made.type, 'event');
    assert.deepEqual({ day: made.trackers.journalDate, time: made.trackers.time, alerts: made.trackers.alerts }, { day: '2026-12-18', time: '15:00', alerts: [{ before: 60 }] });
    await page.waitForSelector('.zq-quick-switcher', { state: 'detached' });
    await page.waitForSelector(`.zq-note-edit[data-note-id="${made.id}"]`);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('keeps a line it cannot add in the field with the reason, and appends lines to a list by name', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const [list] = await seedNotes(page, [{ title: 'Groceries', body: '- [ ] bread' }]);
    await page.keyboard.press('Control+k');
    await page.fill('.zq-quick-switcher-input', '+tomorrow 3pm');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.zq-quick-switcher-refusal:has-text("Type a title")');
    assert.equal(await page.inputValue('.zq-quick-switcher-input'), '+tomorrow 3pm');
    await page.fill('.zq-quick-switcher-input', 'milk, "salt, pepper" >> nowhere');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.zq-quick-switcher-refusal:has-text("nowhere")');
    assert.equal((await notes(page)).length, 1);
    await page.fill('.zq-quick-switcher-input', 'milk, "salt, pepper" >> groceries');
    await page.keyboard.press('Enter');
    const body = await waitForValue(() => page.evaluate(async (id) => (await window.__zqTest.notesRepo.getNote(id))?.body, list), (text) => text?.includes('milk'), 'the appended lines');
    assert.equal(body, '- [ ] bread\n- [ ] milk\n- [ ] salt, pepper\n');
    assert.deepEqual(errors, []);
    await page.close();
  });
});

