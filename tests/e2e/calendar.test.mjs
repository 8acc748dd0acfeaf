// The calendar in the desktop program: an event made with a click in the week view's time grid and
// set to repeat every week is stored as a weekly series and is drawn on the following weeks after
// the program restarts.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { windowInLocalVault } from './app-window.mjs';

const plusDays = (day, n) => new Date(Date.parse(`${day}T00:00:00Z`) + n * 86_400_000).toISOString().slice(0, 10);
const minutes = (time) => Number(time.slice(0, 2)) * 60 + Number(time.slice(3, 5));

describe('the calendar in the desktop program', { timeout: 300000 }, () => {
  const { win } = windowInLocalVault();
  const driver = () => win.driver();
  const press = (selector) => win.press(selector);
  const valueOf = (selector) => driver().execute('return document.querySelector(arguments[0])?.value ?? null', selector);
  const weekDays = () => driver().execute('return [...document.querySelectorAll(".zq-cal-column")].map((column) => column.dataset.day)');
  // The entries drawn in the view, with the day of the column or cell each sits in.
  const drawn = async (title) =>
    (
      await driver().execute(
        'return [...document.querySelectorAll(".zq-cal-chip[data-entry]")].map((chip) => ({ id: chip.dataset.entry, day: chip.closest("[data-day]")?.dataset.day, text: chip.textContent }))',
      )
    ).filter((chip) => chip.text.includes(title));

  async function openWeek() {
    await press('[data-section-button="calendar"]');
    await win.waitFor('.zq-calendar');
    await win.click('[data-view-button="week"]');
    await win.waitFor('.zq-calendar[data-view="week"] .zq-cal-column');
  }

  async function nextWeek() {
    const before = (await weekDays())[0];
    await win.click('.zq-cal-toolbar button[aria-label="Next"]');
    await driver().waitFor(async () => (await weekDays())[0] === plusDays(before, 7), { message: 'the next week' });
  }

  test('an event made with a click in the week view and set to repeat weekly shows on the next weeks after a restart', async () => {
    await openWeek();
    const days = await weekDays();
    assert.equal(days.length, 7);
    // A day other than today, so the current-time line is not what the click lands on.
    const today = await driver().execute('const now = new Date(); return [now.getFullYear(), now.getMonth() + 1, now.getDate()].map((part) => String(part).padStart(2, "0")).join("-")');
    const day = days.find((shown) => shown !== today);

    // WebDriver's element click is a real pointer press and release on the column.
    await win.click(`.zq-cal-column[data-day="${day}"]`);
    await win.waitFor('.zq-cal-event-form');
    const start = await valueOf('.zq-cal-event-form [data-time="start"]');
    const end = await valueOf('.zq-cal-event-form [data-time="end"]');
    assert.match(start, /^\d\d:\d\d$/);
    assert.equal(minutes(start) % 15, 0, `${start} is on the 15-minute grid`);
    assert.equal(minutes(end), Math.min(minutes(start) + 60, 23 * 60 + 59), `${start}–${end} lasts an hour`);
    assert.equal(await valueOf('.zq-cal-event-form input[type="date"]'), day);

    await win.type('.zq-cal-event-title', 'Choir practice');
    await win.click('.zq-cal-event-form select[data-field="repeat"] option[value="weekly"]');
    await driver().waitFor(async () => (await valueOf('.zq-cal-event-form select[data-field="repeat"]')) === 'weekly', { message: 'the weekly preset chosen' });
    await win.click('.zq-cal-event-form button[type="submit"]');
    await driver().waitFor(async () => !(await win.present('.zq-cal-event-form')), { message: 'the event window closes' });
    await driver().waitFor(async () => (await drawn('Choir practice')).some((chip) => chip.day === day), { message: 'the event on its day' });

    await win.quit();
    await win.start();
    await win.waitFor('[data-screen="notes"]', 60000);
    await openWeek();
    const first = await driver().waitFor(async () => (await drawn('Choir practice')).find((chip) => chip.day === day), { message: 'the event on its own day after the restart' });
    assert.ok(first.text.startsWith(start), `drawn at ${start}: ${first.text}`);
    for (const weeks of [1, 2]) {
      await nextWeek();
      const wanted = plusDays(day, 7 * weeks);
      await driver().waitFor(async () => (await drawn('Choir practice')).some((chip) => chip.day === wanted), { message: `the occurrence ${weeks} week(s) on` });
      const chips = await drawn('Choir practice');
      assert.deepEqual(chips.map((chip) => [chip.id, chip.day, chip.text]), [[first.id, wanted, first.text]], 'one occurrence of the same item, on its weekday only');
    }
  });
});
