import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { enterWorkspace, openSettingsAt, seedNotes } from './notesPage.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { LINE_NOW, LINE_TODAY, LOCALE_LINES, lineBundles, lineRunnerScript, pickExpected } from '../quickAddLines.mjs';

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

  it('a template with questions asks them before "/template" inserts it; cancelling inserts nothing', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const [note] = await seedNotes(page, [{ title: 'Standup', body: 'Agenda' }]);
    await page.evaluate(async () => {
      await window.__zqTest.notesRepo.createNote('Meeting notes', 'Topic: {{ask:Topic=Budget}}\n\nPriority {{pick:Priority|Low, Medium, High}}, due {{ask-date:Due date:YYYY-MM-DD}}, again {{ask: topic }}', [], false, 'template');
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
    });
    await openNote(page, note);
    await page.keyboard.press('Enter');
    const dialog = page.locator('.zq-template-prompts');
    // Cancelled from the picker and from the filtered entry: the note keeps its text.
    await page.keyboard.type('/template');
    await page.click('.zq-slash-menu [role="option"]:has-text("Template")');
    await page.click('.zq-template-picker button:has-text("Meeting notes")');
    await dialog.waitFor();
    assert.deepEqual(await dialog.locator('label > span').allInnerTexts(), ['Topic', 'Priority', 'Due date']);
    assert.equal(await dialog.getByLabel('Topic').inputValue(), 'Budget');
    await dialog.locator('button:has-text("Cancel")').click();
    await dialog.waitFor({ state: 'detached' });
    await page.keyboard.type('/meeting');
    await page.click('.zq-slash-menu [role="option"]:has-text("Meeting notes")');
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await page.waitForTimeout(300);
    assert.doesNotMatch((await bodyOf(page, note)) ?? '', /Topic|null/);
    assert.equal(await page.locator(`${editorOf(note)} :text("Topic")`).count(), 0);
    // Answered: every answer lands where its question stood, the repeated one too.
    await page.keyboard.type('/template');
    await page.click('.zq-slash-menu [role="option"]:has-text("Template")');
    await page.click('.zq-template-picker button:has-text("Meeting notes")');
    await dialog.getByLabel('Topic').fill('Hiring');
    await dialog.getByLabel('Priority').selectOption('High');
    await dialog.getByLabel('Due date').fill('2026-12-24');
    await dialog.locator('button:has-text("Insert")').click();
    const body = await waitForValue(() => bodyOf(page, note), (text) => text?.includes('Topic:'), 'the inserted template');
    assert.match(body, /Topic: Hiring\s+Priority High, due 2026-12-24, again Hiring/);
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

  it('a day typed in the quick switcher opens the calendar on that day, a span over its days, and junk offers no jump', async () => {
    const { page, errors } = await openPage(served.context);
    // Tuesday 15 December 2026: "oct 31" is the October just gone, a Saturday.
    await page.clock.setFixedTime(new Date(2026, 11, 15, 10, 0));
    await enterWorkspace(page, served.origin, { fresh: true });
    const [open] = await seedNotes(page, [{ title: 'Packing list' }]);
    const party = await page.evaluate(async () => {
      const made = await window.__zqTest.notesRepo.createNote('Halloween party', '', [], false, 'event', null, { trackers: { journalDate: '2026-10-31', time: '19:00' } });
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
      return made.id;
    });
    await page.click(`.zq-row[data-item-id="${open}"]`);
    await page.waitForSelector(`.zq-note-edit[data-note-id="${open}"]`);
    const jump = async (text, row) => {
      await page.keyboard.press('Control+k');
      await page.fill('.zq-quick-switcher-input', text);
      await page.waitForSelector(`.zq-quick-switcher [data-row="${row}"]`);
      await page.keyboard.press('Enter');
      await page.waitForSelector('.zq-quick-switcher', { state: 'detached' });
    };
    const marked = () => page.$$eval('.zq-cal-cell[data-marked]', (cells) => cells.map((cell) => cell.dataset.day));

    // The open item gives the dock to the calendar, which shows the day with its event.
    await jump('oct 31', 'day');
    await page.waitForSelector('.zq-calendar[data-view="day"]');
    assert.equal(await page.locator('.zq-cal-heading').innerText(), 'Saturday, October 31, 2026');
    await page.waitForSelector(`.zq-cal-column[data-day="2026-10-31"] [data-entry="${party}"]`);
    assert.equal(await page.locator('.zq-note-edit').count(), 0);

    // A span longer than a week shows its month with the span's days marked; one inside a week, that week.
    // Unlike a single day, a span without a year is the next one to come.
    await page.keyboard.press('Control+k');
    await page.fill('.zq-quick-switcher-input', 'oct 1 to oct 25');
    assert.match(await page.locator('.zq-quick-switcher [data-row="span"]').innerText(), /Count days: 25/);
    await page.keyboard.press('Enter');
    await page.waitForSelector('.zq-calendar[data-view="month"]');
    assert.equal(await page.locator('.zq-cal-heading').innerText(), 'October 2027');
    const october = await marked();
    assert.deepEqual([october.length, october[0], october.at(-1)], [25, '2027-10-01', '2027-10-25']);
    await jump('dec 21 to dec 24', 'span');
    await page.waitForSelector('.zq-calendar[data-view="week"]');
    assert.deepEqual(await marked(), ['2026-12-21', '2026-12-22', '2026-12-23', '2026-12-24']);
    // Moving on clears the marks.
    await page.click('[data-view-button="month"]');
    assert.deepEqual(await marked(), []);

    // No day 32 nor month 13: no jump is offered and Enter leaves the calendar as it was.
    await page.keyboard.press('Control+k');
    await page.fill('.zq-quick-switcher-input', '32/13');
    await page.waitForSelector('.zq-quick-switcher-empty');
    assert.equal(await page.locator('.zq-quick-switcher [data-row="day"], .zq-quick-switcher [data-row="span"]').count(), 0);
    await page.keyboard.press('Enter');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.zq-quick-switcher', { state: 'detached' });
    assert.equal(await page.locator('.zq-calendar').getAttribute('data-view'), 'month');
    assert.equal(await page.locator('.zq-cal-heading').innerText(), 'December 2026');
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
  it('the switcher opens its guide: presets and typed lines read live, other apps filter, the actions tab lists keys and modes', async () => {
    const { page, errors } = await openPage(served.context);
    await page.clock.setFixedTime(new Date(2026, 11, 15, 10, 0));
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.keyboard.press('Control+k');
    await page.click('.zq-vedud-guide-open');
    const tasks = page.locator('.zq-vedud-tab[data-tab="tasks"]');
    await tasks.waitFor();
    // The mascot of the try card is the large, real-toned one, glints only from size 24.
    const mascot = tasks.locator('.zq-vedud-try header svg');
    assert.equal(await mascot.getAttribute('class'), 'zq-vedud zq-vedud-real');
    assert.equal(await mascot.locator('.nj-glint').count(), 0);
    const preview = () => tasks.locator('.zq-vedud-preview').innerText();
    await tasks.locator('[data-preset="plain"]').click();
    assert.equal(await tasks.locator('[data-preset="plain"]').getAttribute('aria-pressed'), 'true');
    assert.equal(await tasks.locator('.zq-vedud-preview [data-preview-title]').innerText(), 'Dentist');
    assert.match(await preview(), /\b1 alert\b/);
    const field = tasks.getByLabel('Try it');
    await field.fill('milk, eggs >> groc');
    assert.match(await preview(), /→ groc/);
    assert.equal(await tasks.locator('[data-preset="plain"]').getAttribute('aria-pressed'), 'false');
    await field.fill('oct 31');
    assert.match(await preview(), /Open in Calendar/);
    // Line breaks put into the field become spaces, and Enter adds none.
    await field.fill('water\nplants');
    await page.keyboard.press('Enter');
    assert.equal(await field.inputValue(), 'water plants');
    assert.match(await preview(), /water plants\s+Find in vault/);
    // A chip puts a whole example line in the field.
    await tasks.locator('.zq-vedud-chip:has-text("every other friday")').click();
    assert.equal(await field.inputValue(), '+Call mum every other friday');
    await tasks.locator('[data-app="ticktick"]').click();
    assert.deepEqual(await tasks.locator('.zq-vedud-apps tbody th').allInnerTexts(), ['TickTick']);
    await tasks.locator('[data-app="more"]').click();
    assert.equal(await tasks.locator('.zq-vedud-apps tbody tr').count(), 2);

    await page.click('[data-guide-tab="events"]');
    const events = page.locator('.zq-vedud-tab[data-tab="events"]');
    await events.locator('[data-preset="span"]').click();
    assert.match(await events.locator('.zq-vedud-preview').innerText(), /Count days/);
    await events.locator('[data-preset="multiday"]').click();
    assert.match(await events.locator('.zq-vedud-preview').innerText(), /\/Travel/);

    await events.locator('.zq-vedud-links button:has-text("All Vedud actions")').click();
    const actions = page.locator('.zq-vedud-tab[data-tab="actions"]');
    await actions.waitFor();
    assert.equal(await actions.locator('tr[data-mode]').count(), 11);
    assert.match(await actions.locator('tr[data-key="open"]').innerText(), /Open Vedud\s+Ctrl K/);
    // Keys of the desktop app alone are not offered in the browser.
    assert.equal(await actions.locator('tr[data-key="openGlobal"]').count(), 0);
    // Esc leaves the guide for the switcher, whose field has the focus again.
    await page.keyboard.press('Escape');
    await page.waitForSelector('.zq-vedud-guide', { state: 'detached' });
    await page.waitForSelector('.zq-quick-switcher-input:focus');
    assert.match(await page.locator('.zq-quick-switcher-head').innerText(), /Ctrl\+K\s*for Katana/);
    assert.deepEqual(errors, []);
    await page.close();
  });
  it('the settings window reaches each guide tab from the others: actions, quick events under Calendar, quick tasks', async () => {
    const { page, errors } = await openPage(served.context);
    await page.clock.setFixedTime(new Date(2026, 11, 15, 10, 0));
    await enterWorkspace(page, served.origin, { fresh: true });
    await openSettingsAt(page, 'hotkeys');
    await page.click('[data-hotkeys-tab="vedud"]');
    await page.locator('.zq-vedud-tab[data-tab="actions"] .zq-vedud-links button:has-text("Quick events")').click();
    await page.waitForSelector('[data-settings-pane="date"]');
    assert.equal(await page.locator('[data-setting="date.vedud"]').getAttribute('aria-selected'), 'true');
    const events = page.locator('.zq-vedud-tab[data-tab="events"]');
    await events.locator('[data-preset="span"]').click();
    assert.match(await events.locator('.zq-vedud-preview').innerText(), /Count days/);
    // The pane's other tabs stay where they were.
    await page.click('[data-setting="date.calendar"]');
    await page.waitForSelector('[data-setting="calendar.hours"]');
    await page.click('[data-setting="date.vedud"]');
    await events.locator('.zq-vedud-links button:has-text("Quick tasks")').click();
    await page.waitForSelector('[data-settings-pane="tasks"] .zq-vedud-tab[data-tab="tasks"]');
    assert.equal(await page.locator('[data-setting="tasks.vedud"]').getAttribute('aria-selected'), 'true');
    // Every tab ends with the full guide on the help centre.
    const opened = page.context().waitForEvent('page');
    await page.click('.zq-vedud-tab[data-tab="tasks"] .zq-vedud-links button:has-text("Full help guide")');
    const helpPage = await opened;
    assert.match(helpPage.url(), /\/help\/vedud-short-syntax$/);
    await helpPage.close();
    assert.deepEqual(errors, []);
    await page.close();
  });
  it('reads one line per language with Chromium\'s own Intl as the shared table expects', async () => {
    const { page, errors } = await openPage(served.context);
    await page.goto(served.origin);
    await page.evaluate(await lineRunnerScript());
    const answers = await page.evaluate(([cases, bundles, today, now]) => globalThis.__zqQuickAddLines(cases, bundles, today, now), [LOCALE_LINES, lineBundles(), LINE_TODAY, LINE_NOW]);
    assert.deepEqual(
      pickExpected(answers).map((answer, index) => ({ line: LOCALE_LINES[index].line, ...answer })),
      LOCALE_LINES.map(({ line, expected }) => ({ line, ...expected })),
    );
    assert.deepEqual(errors, []);
    await page.close();
  });
});

