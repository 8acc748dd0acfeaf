import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import Papa from 'papaparse';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace, openSettingsAt } from './notesPage.mjs';

// Journal trackers in Chromium: a medication made in the tracker settings, a week of journal
// entries logged through each entry's day view, and the statistics' Trackers tab reading them back.

const localDay = (offset) => {
  const date = new Date();
  date.setDate(date.getDate() + offset);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
};

describe('journal trackers in Chromium', () => {
  const served = servedTestBuild();

  it('logs a week of mood, a habit and doses in the day view, and the Trackers tab shows adherence and a comparison', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const firstDay = localDay(-6);

    // The medication is made in the tracker settings, its name holding markup that must stay text.
    await openSettingsAt(page, 'trackers');
    await page.fill('[data-setting="trackers.medications"] [aria-label="Name"]', '<i>Iron</i>');
    await page.fill('[data-setting="trackers.medications"] [aria-label="Dosage"]', '50 mg');
    await page.click('[data-setting="trackers.medications"] button[type="submit"]:has-text("Add medication")');
    await page.waitForSelector('[data-medication]');
    await page.fill('[data-medication] input[type="date"]', firstDay);
    await page.waitForFunction((day) => window.__zqTest.loadLocalSettings().medications.some((med) => med.startedAt === day), firstDay);
    const medicationId = await page.getAttribute('[data-medication]', 'data-medication');
    await page.click('[data-action="settings-close"]');
    await page.waitForSelector('[data-settings-window]', { state: 'detached' });

    // Seven empty journal entries, one per day of the last week.
    const days = Array.from({ length: 7 }, (_, n) => localDay(n - 6));
    await page.evaluate(async (list) => {
      const { notesRepo } = window.__zqTest;
      for (const [n, day] of list.entries()) await notesRepo.createNote(`Day ${n + 1}`, '', [], false, 'journal', null, { trackers: { journalDate: day } });
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
    }, days);
    await page.click('[data-section-button="journal"]');

    // Read on four days with a good mood, not on three with a low one; the dose is taken on five days.
    const plan = days.map((day, n) => ({ day, title: `Day ${n + 1}`, read: n % 2 === 0, mood: n % 2 === 0 ? 8 : 4, dose: n < 5 ? 'Taken' : 'Skipped' }));
    for (const { day, title, read, mood, dose } of plan) {
      await page.click(`.zq-row:has-text("${title}")`);
      const view = `.zq-tracker-day[data-journal-day="${day}"]`;
      await page.waitForSelector(view);
      await page.click(`${view} [data-mood="${mood}"]`);
      await page.waitForSelector(`${view} [data-mood="${mood}"][aria-pressed="true"]`);
      await page.click(`${view} [data-habit="read"] button:has-text("${read ? 'Yes' : 'No'}")`);
      await page.waitForSelector(`${view} [data-habit="read"] button[aria-pressed="true"]`);
      const doseRow = `${view} [data-dose="${medicationId}"]`;
      // The name is shown as it was typed, not as markup.
      assert.match(await page.textContent(`${doseRow} .zq-tracker-dose-name`), /^<i>Iron<\/i>/);
      assert.equal(await page.locator(`${doseRow} i`).count(), 0);
      await page.click(`${doseRow} button:has-text("${dose}")`);
      await page.waitForSelector(`${doseRow}[data-status="${dose.toLowerCase()}"]`);
    }
    // The last day's mood of 8 stands well above the other days' mean of 6.
    await page.waitForSelector(`.zq-tracker-day[data-journal-day="${days[6]}"] [data-tracker="mood"][data-tone="good"]`);
    const stored = await page.evaluate(async () => {
      const notes = await window.__zqTest.notesRepo.listNotes();
      return notes.filter((note) => note.type === 'journal').map((note) => note.trackers).sort((a, b) => (a.journalDate < b.journalDate ? -1 : 1));
    });
    assert.deepEqual(stored.map((values) => [values.journalDate, values.mood, values.habits.read, values.medications[0].status]), plan.map((entry) => [entry.day, entry.mood, entry.read, entry.dose.toLowerCase()]));
    // A dose taken today carries the time it was marked; earlier days do not.
    assert.equal(stored.at(-1).medications[0].status, 'skipped');
    assert.match(stored[4].medications[0].at ?? 'none', /^none$/);

    // The statistics: five of seven doses taken, and the habit compared with mood (four yes days, three no).
    await openSettingsAt(page, 'stats');
    await page.click('[data-setting="stats.medication"][role="tab"]');
    await page.waitForSelector('[data-adherence]');
    assert.equal(await page.getAttribute('[data-adherence]', 'data-adherence'), '71');
    assert.match(await page.textContent(`[data-med-summary="${medicationId}"]`), /Days taken: 5, skipped: 2, missed: 0/);
    // Mood around the dosage's start: nothing logged before it, the week's mean from it.
    assert.equal(await page.textContent(`[data-dosage-window="${medicationId} ${firstDay}"]`), `<i>Iron</i>, 50 mg from ${firstDay}: mood – before (0 days), 6.3 after (7 days)`);
    await page.click('[data-setting="stats.wellness"][role="tab"]');
    await page.waitForSelector('[data-compare="habit-read"]');
    assert.match(await page.textContent('[data-compare="habit-read"]'), /Read more days needed to compare: 4/);
    assert.equal(await page.getAttribute('[data-tracked-days]', 'data-tracked-days'), '7');

    // The JSON and CSV downloads hold the same days as the tables.
    const downloaded = async (kind) => {
      const [download] = await Promise.all([page.waitForEvent('download'), page.click(`[data-export="${kind}"]`)]);
      const text = Buffer.concat(await (await download.createReadStream()).toArray()).toString('utf8');
      return { name: download.suggestedFilename(), text };
    };
    const json = await downloaded('json');
    assert.equal(json.name, `tessellarium-wellness-${localDay(0)}.json`);
    const parsed = JSON.parse(json.text);
    assert.equal(parsed.version, 2);
    assert.deepEqual(parsed.range, { from: days[0], to: days[6] });
    assert.deepEqual(parsed.entries.map((entry) => [entry.date, entry.mood, entry.habits.read]), plan.map((entry) => [entry.day, entry.mood, entry.read]));
    assert.equal(parsed.definitions.medications[0].name, '<i>Iron</i>');
    const csv = await downloaded('csv');
    assert.equal(csv.name, `tessellarium-wellness-${localDay(0)}.csv`);
    assert.equal(csv.text.charCodeAt(0), 0xfeff);
    const rows = Papa.parse(csv.text.slice(1), { skipEmptyLines: true }).data;
    const header = rows[0];
    assert.deepEqual([header[0], header.includes('Mood'), header.includes('Read'), header.includes('<i>Iron</i>')], ['Date', true, true, true]);
    const column = (name) => rows.slice(1).map((row) => row[header.indexOf(name)]);
    assert.deepEqual(column('Date'), days);
    assert.deepEqual(column('Mood'), plan.map((entry) => String(entry.mood)));
    assert.deepEqual(column('Read'), plan.map((entry) => (entry.read ? '1' : '0')));
    assert.deepEqual(column('<i>Iron</i>'), plan.map((entry) => entry.dose.toLowerCase()));

    // The doctor's report opens in a new window and asks to print; the medication's name is text there.
    await page.context().addInitScript(() => {
      window.print = () => {
        window.__printed = true;
      };
    });
    // Nothing the report's window asks for may go over the network.
    const fetched = [];
    const fromReport = (request) => {
      let asker = null;
      try {
        asker = request.frame().page();
      } catch {
        // A new window's first navigation comes before its frame.
      }
      if (asker !== page && /^https?:/.test(request.url())) fetched.push(request.url());
    };
    page.context().on('request', fromReport);
    const [report] = await Promise.all([page.waitForEvent('popup'), page.click('[data-export="report"]')]);
    await report.waitForFunction(() => window.__printed === true);
    await report.waitForLoadState('load');
    page.context().off('request', fromReport);
    assert.deepEqual(fetched, []);
    const cells = await report.$$eval('td', (list) => list.map((cell) => cell.textContent));
    assert.ok(cells.includes('<i>Iron</i>'), cells.join(' | '));
    assert.equal(await report.locator('td i').count(), 0);
    // The medication's week is drawn as a strip under its name: five days taken, two skipped.
    assert.equal(await report.textContent('h4'), '<i>Iron</i>');
    assert.deepEqual(await report.$$eval('[data-medication-strip] rect', (list) => list.map((rect) => rect.getAttribute('fill'))), [...Array(5).fill('#2f9e44'), '#f08c00', '#f08c00']);
    assert.match(await report.textContent('h1'), /Mood & wellness report/);
    await report.close();
    assert.deepEqual(errors, []);
    // Another page of this context would share the stored settings and write its own over them.
    await page.close();
  });
  it('reads a finding as a sentence once both sides have a week of days, with its signed change and how sure it is', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    // Sixteen days: reading and feeling happy on every other day with a mood of 8, the days between tired at 5.
    const plan = Array.from({ length: 16 }, (_, n) => ({ day: localDay(n - 15), read: n % 2 === 0, mood: n % 2 === 0 ? 8 : 5, emotions: [n % 2 === 0 ? 'happy' : 'tired'] }));
    await page.evaluate(async (list) => {
      const { notesRepo } = window.__zqTest;
      for (const { day, read, mood, emotions } of list) await notesRepo.createNote(day, '', [], false, 'journal', null, { trackers: { journalDate: day, mood, emotions, habits: { read } } });
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
    }, plan);
    await openSettingsAt(page, 'stats');
    await page.click('[data-setting="stats.wellness"][role="tab"]');
    const row = '[data-compare="habit-read"]';
    await page.waitForSelector(`${row} [data-insight]`);
    assert.equal(await page.textContent(`${row} [data-insight]`), 'Your mood averages 8.0 on the days you log Read, and 5.0 on the days you do not.');
    assert.equal(await page.textContent(`${row} [data-delta]`), '+3');
    assert.equal(await page.getAttribute(row, 'data-tone'), 'good');
    // An emotion is named by its word and read in lower case inside the sentence.
    const happy = '[data-compare="emotions"]:has-text("Emotions: Happy")';
    assert.equal(await page.textContent(`${happy} [data-insight]`), 'Your mood averages 8.0 on the days you feel happy, and 5.0 on the days you do not.');
    assert.equal(await page.getAttribute(`${row} [data-sure]`, 'data-sure'), '1');
    assert.match(await page.textContent(`${row} [data-sure]`), /Early: 8 days with, 8 without\. Keep logging\./);
    // The sides' means under their headings, and the bar named by the habit.
    assert.equal(await page.textContent(`${row} [data-sides] .zq-hint`), 'Days with Read: 8 · Days without: 5');
    assert.equal(await page.getAttribute(`${row} [data-sides] [role="img"]`, 'aria-label'), 'Read');
    // This week's mean (44 / 7) against the week before's (47 / 7), rounded as the card shows it.
    assert.equal(await page.textContent('[data-week-delta]'), 'Against the week before: -0.4');
    assert.equal(await page.getAttribute('[data-week-delta]', 'data-tone'), 'bad');

    // The calendar marks the days mood was logged once mood is picked among the tracker marks.
    await page.click('[data-action="settings-close"]');
    await page.waitForSelector('[data-settings-window]', { state: 'detached' });
    await page.click('[data-section-button="calendar"]');
    await page.click('.zq-cal-toolbar button:has-text("Calendars")');
    await page.click('[data-menu-id="focus:mood"]');
    const today = `.zq-cal-cell[data-day="${plan[15].day}"] [data-mark="mood"]`;
    await page.waitForSelector(today);
    // Today's 5 sits 1.5 below the mean of 6.5 on a scale of 9: low enough to warn, not to alarm.
    assert.equal(await page.textContent(today), '5/10');
    assert.equal(await page.getAttribute(today, 'data-tone'), 'warn');
    assert.equal(await page.getAttribute(`.zq-cal-cell[data-day="${plan[14].day}"] [data-mark="mood"]`, 'data-tone'), 'good');
    assert.equal(await page.evaluate(() => localStorage.getItem('tessellarium.calendarTrackers')), '["mood"]');
    // A mark leads to its day's entry, where the day view shows the logged mood.
    await page.click(today);
    await page.waitForSelector(`.zq-tracker-day[data-journal-day="${plan[15].day}"] [data-mood="5"][aria-pressed="true"]`);
    assert.deepEqual(errors, []);
    // Closed, so that no page of this workspace stays open into the next check (which then timed out at its first settings write).
    await page.close();
  });
  it('makes custom trackers, habits and factors in the settings and logs them with the built-in fields, refusing bad values at the field', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const today = localDay(0);
    const settingsNow = () => page.evaluate(() => window.__zqTest.loadLocalSettings());

    // Weight in pounds and blood pressure switched on beside the defaults.
    await openSettingsAt(page, 'trackers');
    // A box turns on once the settings write lands, so each click waits for it.
    for (const id of ['weight', 'bloodPressure', 'factors']) {
      await page.click(`[data-builtin="${id}"]`);
      await page.waitForSelector(`[data-builtin="${id}"]:checked`);
    }
    await page.selectOption('[data-unit="weightUnit"]', 'lb');
    await page.waitForFunction(() => {
      const trackers = window.__zqTest.loadLocalSettings().trackerSettings;
      return trackers.weightUnit === 'lb' && trackers.activeBuiltins.includes('bloodPressure');
    });

    // Custom trackers: a number with markup in its name, a counter whose limit is first typed wrong, and one made to be deleted.
    const custom = '[data-setting="trackers.custom"]';
    const addTracker = async (name, type, limit) => {
      await page.fill(`${custom} [aria-label="Tracker name"]`, name);
      await page.selectOption(`${custom} [aria-label="Type"]`, type);
      if (limit !== undefined) await page.fill(`${custom} [aria-label="Limit"]`, limit);
    };
    await addTracker('<b>Focus</b>', 'number');
    await page.click(`${custom} button:has-text("Add tracker")`);
    await addTracker('Glasses', 'counter', 'ten');
    await page.waitForSelector(`${custom} [role="alert"]:has-text("whole number from 1 to 9999")`);
    assert.equal(await page.isDisabled(`${custom} button:has-text("Add tracker")`), true);
    await page.fill(`${custom} [aria-label="Limit"]`, '8');
    await page.click(`${custom} button:has-text("Add tracker")`);
    await addTracker('Spare', 'yesno');
    await page.click(`${custom} button:has-text("Add tracker")`);
    await page.waitForFunction(() => window.__zqTest.loadLocalSettings().trackerSettings.customTrackers.length === 3);
    const made = (await settingsNow()).trackerSettings.customTrackers;
    const [focus, glasses, spare] = ['<b>Focus</b>', 'Glasses', 'Spare'].map((name) => made.find((tracker) => tracker.name === name));
    assert.deepEqual([focus.type, glasses.type, glasses.limit, spare.type], ['number', 'counter', 8, 'yesno']);
    assert.equal(await page.locator(`${custom} b`).count(), 0);
    // The spare is deleted and leaves the list, kept with its deletion time for sync; the number tracker is renamed.
    await page.click(`[data-custom-setting="${spare.id}"] button:has-text("Delete")`);
    await page.waitForSelector(`[data-custom-setting="${spare.id}"]`, { state: 'detached' });
    await page.click(`[data-custom-setting="${focus.id}"] button:has-text("Edit")`);
    await page.fill(`[data-custom-setting="${focus.id}"] [aria-label="Tracker name"]`, '<b>Deep work</b>');
    await page.click(`[data-custom-setting="${focus.id}"] button:has-text("Save")`);
    await page.waitForFunction((id) => window.__zqTest.loadLocalSettings().trackerSettings.customTrackers.find((tracker) => tracker.id === id).name === '<b>Deep work</b>', focus.id);
    assert.equal(typeof (await settingsNow()).trackerSettings.customTrackers.find((tracker) => tracker.id === spare.id).deletedAt, 'string');

    // A habit of the person's own, and the same name again refused; two factors from one line, the repeat folded away.
    const habits = '[data-setting="trackers.ownHabits"]';
    await page.fill(`${habits} [aria-label="Habit"]`, 'Walk the dog');
    await page.click(`${habits} button:has-text("Add habit")`);
    await page.waitForFunction(() => window.__zqTest.loadLocalSettings().customHabits.length === 1);
    await page.fill(`${habits} [aria-label="Habit"]`, '  walk THE dog ');
    await page.click(`${habits} button:has-text("Add habit")`);
    await page.waitForSelector(`${habits} [role="alert"]`);
    const factors = '[data-setting="trackers.factors"]';
    await page.fill(`${factors} [aria-label="New factors, separated by commas"]`, 'Coffee, late night, COFFEE');
    await page.click(`${factors} button:has-text("Add")`);
    await page.waitForFunction(() => window.__zqTest.loadLocalSettings().factors.length === 2);
    const afterSetup = await settingsNow();
    assert.equal(afterSetup.customHabits.length, 1);
    const habitId = afterSetup.customHabits[0].id;
    assert.ok(afterSetup.trackerSettings.habits.includes(habitId));
    const coffee = afterSetup.factors.find((factor) => factor.name === 'Coffee');
    await page.click('[data-action="settings-close"]');
    await page.waitForSelector('[data-settings-window]', { state: 'detached' });

    await page.evaluate(async (day) => {
      await window.__zqTest.notesRepo.createNote('Today', '', [], false, 'journal', null, { trackers: { journalDate: day } });
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
    }, today);
    await page.click('[data-section-button="journal"]');
    await page.click('.zq-row:has-text("Today")');
    const view = `.zq-tracker-day[data-journal-day="${today}"]`;
    await page.waitForSelector(view);
    const stored = () =>
      page.evaluate(async () => (await window.__zqTest.notesRepo.listNotes()).find((note) => note.type === 'journal').trackers);
    const typeInto = async (field, text) => {
      await page.fill(`${view} [data-field="${field}"] input`, text);
      await page.press(`${view} [data-field="${field}"] input`, 'Enter');
    };

    // Hostile values are refused at their field, say why, and write nothing.
    const before = await stored();
    for (const [field, text] of [['weight', 'abc'], ['weight', '700'], ['weight', '1e2'], ['systolic', '300'], ['sleepHours', '25'], [focus.id, '<script>'], [focus.id, 'Infinity']]) {
      await typeInto(field, text);
      await page.waitForSelector(`${view} [data-field="${field}"] [role="alert"]`);
      assert.equal(await page.getAttribute(`${view} [data-field="${field}"] input`, 'aria-invalid'), 'true', `${field} ${text}`);
    }
    assert.match(await page.textContent(`${view} [data-field="weight"] [role="alert"]`), /44–662 lb/);
    assert.deepEqual(await stored(), before);

    // Good values in the shown units are stored in the stored units.
    await typeInto('weight', '154.3');
    await typeInto('systolic', '120');
    await typeInto('diastolic', '80');
    await page.selectOption(`${view} [aria-label="Sleep quality"]`, 'good');
    await typeInto('sleepHours', '7,5');
    await typeInto(focus.id, '42,5');
    await page.click(`${view} [data-tracker="energy"] [data-level="6"]`);
    await page.click(`${view} [data-tracker="activity"] button:has-text("Moderate")`);
    await page.click(`${view} [data-habit="${habitId}"] button:has-text("Yes")`);
    await page.click(`${view} [data-factor="${coffee.id}"]`);
    await page.fill(`${view} [aria-label="New factors, separated by commas"]`, 'Tea');
    await page.click(`${view} [data-tracker="factors"] button:has-text("Add")`);
    // The counter runs to two, starts again and adds one.
    const counter = `${view} [data-custom-tracker="${glasses.id}"]`;
    await page.click(`${counter} [aria-label="Glasses: +1"]`);
    await page.waitForSelector(`${counter} [data-counter-total="1"]`);
    await page.click(`${counter} [aria-label="Glasses: +1"]`);
    await page.waitForSelector(`${counter} [data-counter-total="2"]`);
    assert.equal(await page.textContent(`${counter} [data-counter-total]`), '2/8');
    await page.click(`${counter} button:has-text("Start again")`);
    await page.waitForSelector(`${counter} [data-counter-total="0"]`);
    await page.click(`${counter} [aria-label="Glasses: +1"]`);
    await page.waitForSelector(`${counter} [data-counter-total="1"]`);
    await page.waitForFunction(async () => {
      const trackers = (await window.__zqTest.notesRepo.listNotes()).find((note) => note.type === 'journal').trackers;
      return Array.isArray(trackers.factors) && trackers.factors.length === 2;
    });
    const values = await stored();
    const tea = (await settingsNow()).factors.find((factor) => factor.name === 'Tea');
    assert.equal(values.weight, 69.989);
    assert.deepEqual(values.bloodPressure, { systolic: 120, diastolic: 80 });
    assert.deepEqual(values.sleep, { quality: 'good', hours: 7.5 });
    assert.deepEqual([values.energy, values.activity, values.habits[habitId]], [6, 'moderate', true]);
    assert.deepEqual(values.factors, [coffee.id, tea.id]);
    const entries = Object.fromEntries(values.customTrackers.map((entry) => [entry.trackerId, entry]));
    assert.equal(entries[focus.id].value, 42.5);
    assert.deepEqual([entries[glasses.id].value, entries[glasses.id].reset], [3, 1]);
    // The shown weight reads back in pounds, and the renamed tracker's name is text.
    assert.equal(await page.inputValue(`${view} [data-field="weight"] input`), '154.3');
    assert.match(await page.textContent(`${view} [data-custom-tracker="${focus.id}"]`), /<b>Deep work<\/b>/);
    assert.equal(await page.locator(`${view} [data-custom-tracker] b`).count(), 0);
    assert.equal(await page.locator(`${view} [data-custom-tracker="${spare.id}"]`).count(), 0);

    // Yesterday's empty entry starts from the last logged number: leaving the field stores nothing, Enter keeps it.
    const yesterday = localDay(-1);
    await page.evaluate(async (day) => {
      await window.__zqTest.notesRepo.createNote('Yesterday', '', [], false, 'journal', null, { trackers: { journalDate: day } });
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
    }, yesterday);
    await page.click('.zq-row:has-text("Yesterday")');
    const earlier = `.zq-tracker-day[data-journal-day="${yesterday}"] [data-field="${focus.id}"] input`;
    await page.waitForSelector(`${earlier}[data-from-last]`);
    assert.equal(await page.inputValue(earlier), '42.5');
    const yesterdayValues = () =>
      page.evaluate(async (day) => (await window.__zqTest.notesRepo.listNotes()).find((note) => note.trackers?.journalDate === day).trackers, yesterday);
    await page.focus(earlier);
    await page.click(`.zq-tracker-day[data-journal-day="${yesterday}"] .zq-tracker-label >> nth=0`);
    assert.equal((await yesterdayValues()).customTrackers, undefined);
    await page.press(earlier, 'Enter');
    await page.waitForFunction(async (day) => {
      const trackers = (await window.__zqTest.notesRepo.listNotes()).find((note) => note.trackers?.journalDate === day).trackers;
      return Array.isArray(trackers.customTrackers) && trackers.customTrackers.length > 0;
    }, yesterday);
    assert.deepEqual((await yesterdayValues()).customTrackers.map((entry) => [entry.trackerId, entry.value]), [[focus.id, 42.5]]);
    await page.waitForSelector(`${earlier}:not([data-from-last])`);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
