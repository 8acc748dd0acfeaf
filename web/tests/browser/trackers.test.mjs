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
    const [report] = await Promise.all([page.waitForEvent('popup'), page.click('[data-export="report"]')]);
    await report.waitForFunction(() => window.__printed === true);
    const cells = await report.$$eval('td', (list) => list.map((cell) => cell.textContent));
    assert.ok(cells.includes('<i>Iron</i>'), cells.join(' | '));
    assert.equal(await report.locator('td i').count(), 0);
    assert.match(await report.textContent('h1'), /Mood & wellness report/);
    await report.close();
    assert.deepEqual(errors, []);
  });
});
