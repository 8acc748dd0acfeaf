import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { enterWorkspace, openSettingsAt } from './notesPage.mjs';
import { servedTestBuild } from './testBuild.mjs';

// The calendar section through its own screens: moving an occurrence of a repeating event by drag
// asks the series question before anything is written, and a subscribed calendar's event opens
// read-only and cannot be dragged.

const HOUR_PX = 48;

describe('the calendar section in Chromium', () => {
  const served = servedTestBuild();

  /** The stored schedule fields of every live event, by title and day. */
  const storedEvents = (page) =>
    page.evaluate(async () => {
      const notes = await window.__zqTest.notesRepo.listNotes();
      return notes
        .filter((note) => note.type === 'event' && note.trashed !== 1 && note.deleted !== 1)
        .map((note) => ({ id: note.id, title: note.title, ...note.trackers }))
        .sort((a, b) => a.journalDate.localeCompare(b.journalDate));
    });

  async function openWeek(page) {
    await page.click('[data-section-button="calendar"]');
    await page.waitForSelector('.zq-calendar');
    await page.click('[data-view-button="week"]');
    await page.waitForSelector('.zq-cal-column');
    return page.$$eval('.zq-cal-column', (columns) => columns.map((column) => column.dataset.day));
  }

  /** A synthetic drop of `payload` text on a day column at `hour`, as a forged drag would send it. */
  const forgedDrop = (page, day, hour, payload) =>
    page.evaluate(
      ({ day, hour, payload, px }) => {
        const column = document.querySelector(`.zq-cal-column[data-day="${day}"]`);
        const box = column.getBoundingClientRect();
        const data = new DataTransfer();
        data.setData('application/x-tessellarium-calendar', payload);
        column.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true, clientX: box.left + 10, clientY: box.top + hour * px + 2 }));
      },
      { day, hour, payload, px: HOUR_PX },
    );

  it('asks "Change this item?" before a dragged occurrence of a series moves, and "This occurrence" moves that one only', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.click('[data-section-button="calendar"]');
    await page.waitForSelector('.zq-calendar');
    await page.click('[data-view-button="week"]');
    const days = await page.$$eval('.zq-cal-column', (columns) => columns.map((column) => column.dataset.day));
    const [from, to] = [days[1], days[3]];
    // The series began three weeks earlier on the same weekday, so this week's occurrence is on `from`.
    const seriesId = await page.evaluate(async (day) => {
      const start = new Date(`${day}T00:00:00Z`);
      start.setUTCDate(start.getUTCDate() - 21);
      const made = await window.__zqTest.notesRepo.createNote('Standup', '', [], false, 'event', null, {
        trackers: { journalDate: start.toISOString().slice(0, 10), time: '09:00', timeEnd: '09:30', repeat: { every: 'week', interval: 1 } },
      });
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
      return made.id;
    }, from);
    assert.deepEqual(await openWeek(page), days);
    const chip = page.locator(`.zq-cal-column[data-day="${from}"] [data-entry="${seriesId}"]`);
    await chip.waitFor();
    const before = await storedEvents(page);

    // Hostile drops first: a day that is no occurrence, an unreadable payload and a bad day change nothing.
    await forgedDrop(page, to, 11, JSON.stringify({ id: seriesId, occurrence: days[2], grab: days[2] }));
    await forgedDrop(page, to, 11, '{"id":');
    await forgedDrop(page, to, 11, JSON.stringify({ id: seriesId, occurrence: '2026-02-30', grab: from }));
    await page.waitForTimeout(200);
    assert.equal(await page.locator('[role="dialog"]').count(), 0);
    assert.deepEqual(await storedEvents(page), before);

    await chip.dragTo(page.locator(`.zq-cal-column[data-day="${to}"]`), { targetPosition: { x: 20, y: 11 * HOUR_PX + 2 } });
    const dialog = page.locator('[role="dialog"]');
    await dialog.waitFor();
    assert.equal(await dialog.locator('h2').textContent(), 'Change this item?');
    assert.match(await dialog.textContent(), /Standup/);
    assert.deepEqual(await storedEvents(page), before, 'nothing moved before the answer');

    await dialog.locator('[data-answer="this"]').click();
    const after = await waitForValue(() => storedEvents(page), (events) => events.length === 2, 'the detached occurrence');
    const series = after.find((event) => event.id === seriesId);
    const moved = after.find((event) => event.id !== seriesId);
    assert.deepEqual(series.repeat.skip, [from]);
    assert.equal(series.time, '09:00');
    assert.deepEqual([moved.title, moved.journalDate, moved.time, moved.timeEnd, moved.repeat], ['Standup', to, '11:00', '11:30', undefined]);
    await page.locator(`.zq-cal-column[data-day="${to}"] [data-entry="${moved.id}"]`).waitFor();
    assert.equal(await page.locator(`.zq-cal-column[data-day="${from}"] [data-entry="${seriesId}"]`).count(), 0);

    // A row dragged from the list lands on the day and time under the pointer; the series' row is left alone.
    await page.locator(`.zq-row[data-item-id="${moved.id}"]`).dragTo(page.locator(`.zq-cal-column[data-day="${days[5]}"]`), { targetPosition: { x: 20, y: 14 * HOUR_PX + 2 } });
    await waitForValue(() => storedEvents(page), (events) => events.some((event) => event.id === moved.id && event.journalDate === days[5] && event.time === '14:00'), 'the dropped row');
    await page.locator(`.zq-row[data-item-id="${seriesId}"]`).dragTo(page.locator(`.zq-cal-column[data-day="${days[5]}"]`), { targetPosition: { x: 20, y: 16 * HOUR_PX + 2 } });
    await page.waitForTimeout(200);
    assert.deepEqual((await storedEvents(page)).find((event) => event.id === seriesId), series);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('opens a subscribed calendar event read-only, without drag or context menu, and ignores a forged drop of it', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const today = await page.evaluate(() => {
      const now = new Date();
      return `${now.getFullYear()}${String(now.getMonth() + 1).padStart(2, '0')}${String(now.getDate()).padStart(2, '0')}`;
    });
    const calendar = [
      'BEGIN:VCALENDAR', 'VERSION:2.0', 'X-WR-CALNAME:Team',
      'BEGIN:VEVENT', 'UID:1@team', `DTSTART;VALUE=DATE:${today}`, 'SUMMARY:Offsite', 'DESCRIPTION:Agenda at [the wiki](https://wiki.example.org)', 'END:VEVENT',
      'END:VCALENDAR', '',
    ].join('\r\n');
    await page.exposeFunction('zqClipFetch', ({ url }) => {
      const header = Buffer.from(JSON.stringify({ contentType: 'text/calendar', url }));
      const length = Buffer.alloc(4);
      length.writeUInt32BE(header.length);
      return { framed: Buffer.concat([length, header, Buffer.from(calendar)]).toString('base64') };
    });
    await page.evaluate(() => window.__zqTest.routeClipFetch('zqClipFetch'));
    const feedId = await page.evaluate(() => {
      const id = 'teamfeed0001';
      window.__zqTest.updateSettings((current) => ({ ...current, calendarFeeds: { ...current.calendarFeeds, [id]: { v: 'https://calendar.test/team.ics', at: new Date().toISOString() } } }));
      return id;
    });
    await waitForValue(() => page.evaluate((id) => window.__zqTest.feedEvents(id), feedId), (titles) => Array.isArray(titles) && titles.includes('Offsite'), 'feed events');

    await page.click('[data-section-button="calendar"]');
    await page.click('[data-view-button="month"]');
    const chip = page.locator('.zq-cal-chip[data-feed="true"]');
    await chip.waitFor();
    assert.equal(await chip.getAttribute('draggable'), 'false');
    await chip.click({ button: 'right' });
    assert.equal(await page.locator('[role="menu"]').count(), 0);

    await chip.click();
    const dialog = page.locator('[data-feed-event]');
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /From Team\. You can change this event only in that calendar\./);
    assert.equal(await dialog.locator('a').count(), 0, 'links in a feed event become text');
    assert.match(await dialog.textContent(), /the wiki/);
    assert.equal(await page.locator('.zq-cal-event input').count(), 0, 'no editing fields');
    await page.keyboard.press('Escape');

    const entryId = await chip.getAttribute('data-entry');
    const day = await page.evaluate(() => document.querySelector('.zq-cal-cell[data-today]').dataset.day);
    await page.evaluate(
      ({ entryId, day }) => {
        const cell = document.querySelector(`.zq-cal-cell[data-day="${day}"]`);
        const data = new DataTransfer();
        data.setData('application/x-tessellarium-calendar', JSON.stringify({ id: entryId, occurrence: day, grab: day }));
        cell.nextElementSibling?.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
      },
      { entryId, day },
    );
    await page.waitForTimeout(200);
    assert.equal(await page.locator('[role="dialog"]').count(), 0);
    assert.deepEqual(await storedEvents(page), [], 'feed events are never written');
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('the calendar sheets in Chromium', () => {
  const served = servedTestBuild();
  const weekdayOf = (day) => new Date(`${day}T00:00:00Z`).getUTCDay();
  const stored = (page, id) => page.evaluate(async (id) => (await window.__zqTest.notesRepo.getNote(id))?.trackers ?? null, id);

  /** A one-off timed event on the fourth day of the week view, opened in the event window. */
  async function openEventWindow(page, trackers) {
    await page.click('[data-section-button="calendar"]');
    await page.waitForSelector('.zq-calendar');
    await page.click('[data-view-button="week"]');
    const day = (await page.$$eval('.zq-cal-column', (columns) => columns.map((column) => column.dataset.day)))[3];
    const id = await page.evaluate(
      async ({ day, trackers }) => {
        const made = await window.__zqTest.notesRepo.createNote('Review', '', [], false, 'event', null, { trackers: { journalDate: day, time: '10:00', timeEnd: '11:00', ...trackers } });
        window.dispatchEvent(new Event('tessellarium:sync-complete'));
        return made.id;
      },
      { day, trackers },
    );
    await page.locator(`.zq-cal-column[data-day="${day}"] [data-entry="${id}"]`).click();
    await page.locator('.zq-cal-event-form').first().waitFor();
    return { id, day };
  }

  it('writes a custom repeat chosen in its sheet, and refuses counts and dates that do not read', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const { id, day } = await openEventWindow(page, {});
    const before = await stored(page, id);
    const own = weekdayOf(day);
    const other = (own + 2) % 7;

    await page.locator('.zq-cal-event-form select').first().selectOption('customize');
    const sheet = page.locator('[data-sheet="repeat"]');
    await sheet.waitFor();
    assert.equal(await sheet.locator(`[data-weekday="${own}"]`).isDisabled(), true, 'the last weekday cannot be removed');

    // Hostile values: an interval outside 1 to 999 counts as 1, a count of 0 or text and a cleared date refuse Apply.
    await sheet.locator('[data-field="interval"]').fill('0');
    await sheet.locator('[data-field="interval"]').blur();
    assert.equal(await sheet.locator('[data-field="interval"]').inputValue(), '1');
    await sheet.locator('input[name="ends"][value="count"]').check();
    const apply = sheet.locator('button[type="submit"]');
    for (const text of ['0', '1000', '3x']) {
      await sheet.locator('[data-field="count"]').fill(text);
      assert.equal(await apply.isDisabled(), true, `count ${text}`);
      assert.equal(await sheet.locator('[data-field="count"]').getAttribute('aria-invalid'), 'true');
    }
    await sheet.locator('[data-field="count"]').press('Enter');
    assert.equal(await sheet.count(), 1, 'Enter with a bad count keeps the sheet open');
    await sheet.locator('input[name="ends"][value="until"]').check();
    await sheet.locator('[data-field="until"]').fill('');
    assert.equal(await apply.isDisabled(), true, 'no end date');
    assert.deepEqual(await stored(page, id), before, 'nothing written while the sheet is open');

    // Escape leaves the sheet only; the event window stays and the sheet opens again from the choice.
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
    assert.equal(await page.locator('.zq-cal-event-form').count(), 1);
    await page.locator('.zq-cal-event-form select').first().selectOption('customize');
    await sheet.waitFor();

    await sheet.locator('input[name="ends"][value="count"]').check();
    await sheet.locator('[data-field="interval"]').fill('2');
    await sheet.locator(`[data-weekday="${other}"]`).click();
    await sheet.locator('[data-field="count"]').fill('3');
    assert.match(await sheet.locator('[data-summary]').textContent(), /^Every 2 weeks on \w+ and \w+, 3 times$/);
    await apply.click();
    await sheet.waitFor({ state: 'detached' });
    assert.deepEqual(await stored(page, id), before, 'the sheet hands its rule to the window, which has not saved yet');
    assert.match(await page.locator('.zq-cal-event-form select').first().evaluate((select) => select.selectedOptions[0].textContent), /^Every 2 weeks on .*, 3 times$/);

    await page.locator('.zq-cal-event-form button[type="submit"]').click();
    const after = await waitForValue(() => stored(page, id), (trackers) => trackers?.repeat !== undefined, 'the custom rule');
    assert.deepEqual(after.repeat, { every: 'week', interval: 2, weekdays: [own, other].sort((a, b) => a - b), count: 3 });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('adds custom and dated alerts in the alerts sheet up to five, and refuses numbers and times that do not read', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const { id, day } = await openEventWindow(page, { alerts: [{ before: 10 }] });
    const row = page.locator('[data-open-sheet="alerts"]');
    assert.equal(await row.textContent(), '10 minutes before');
    await row.click();
    const sheet = page.locator('[data-sheet="alerts"]');
    await sheet.waitFor();

    const addCustom = sheet.locator('[data-add="custom"]');
    for (const text of ['1000', '-1', 'two', '']) {
      await sheet.locator('[data-field="amount"]').fill(text);
      assert.equal(await addCustom.isDisabled(), true, `amount ${JSON.stringify(text)}`);
    }
    assert.equal(await sheet.locator('[role="alert"]').first().textContent(), 'Enter a number from 0 to 999.');
    await sheet.locator('[data-field="amount"]').fill('3');
    await sheet.locator('[data-field="unit"]').selectOption('hours');
    await addCustom.click();
    assert.equal(await addCustom.isDisabled(), true, 'an equal alert exists');
    await sheet.locator('[data-field="onAt"]').fill('25:00');
    assert.equal(await sheet.locator('[data-add="specific"]').isDisabled(), true, 'an hour of 25');
    await sheet.locator('[data-field="onAt"]').fill('2:30pm');
    await sheet.locator('[data-add="specific"]').click();
    await sheet.getByRole('button', { name: 'At the time' }).click();
    assert.equal(await sheet.locator('[data-limit]').count(), 0);
    await sheet.getByRole('button', { name: '5 minutes before', exact: true }).click();

    assert.equal(await sheet.locator('[data-limit]').textContent(), 'Up to five alerts.');
    assert.equal(await sheet.getByRole('button', { name: '1 hour before' }).isDisabled(), true, 'unchosen presets are off at five');
    assert.equal(await sheet.getByRole('button', { name: 'At the time' }).isDisabled(), false, 'chosen ones can still be switched off');
    assert.equal(await sheet.locator('[data-field="amount"]').isDisabled(), true);
    await sheet.getByRole('button', { name: '5 minutes before', exact: true }).click();
    assert.equal(await sheet.getByRole('button', { name: '1 hour before' }).isDisabled(), false, 'removing one enables them again');
    await sheet.getByRole('button', { name: '5 minutes before', exact: true }).click();
    await sheet.locator('button[type="submit"]').click();
    await sheet.waitFor({ state: 'detached' });
    assert.equal(await row.textContent(), 'At the time +4');

    await page.locator('.zq-cal-event-form button[type="submit"]').click();
    const after = await waitForValue(() => stored(page, id), (trackers) => trackers?.alerts?.length === 5, 'five alerts');
    assert.deepEqual(after.alerts, [{ before: 0 }, { before: 5 }, { before: 10 }, { before: 180 }, { on: day, at: '14:30' }]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('counts days from a day\'s menu, moves the end by a typed count, and refuses counts that do not read', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.click('[data-section-button="calendar"]');
    await page.click('[data-view-button="month"]');
    await page.waitForSelector('.zq-cal-cell');
    const today = await page.evaluate(() => document.querySelector('.zq-cal-cell[data-today]')?.dataset.day);
    const days = await page.$$eval('.zq-cal-cell', (cells) => cells.map((cell) => cell.dataset.day));
    const plus = (day, n) => new Date(Date.parse(`${day}T00:00:00Z`) + n * 86_400_000).toISOString().slice(0, 10);
    // A Monday whose week ahead and fortnight behind stay clear of today, so no relative part shows.
    const monday = days.find((day) => weekdayOf(day) === 1 && ![0, 7, -14].some((n) => plus(day, n) === today));

    await page.locator(`.zq-cal-cell[data-day="${monday}"]`).click({ button: 'right', position: { x: 5, y: 40 } });
    await page.getByRole('menuitem', { name: 'Count days from here' }).click();
    const counter = page.locator('[data-counter]');
    await counter.waitFor();
    const field = (name) => counter.locator(`[data-field="${name}"]`);

    await field('days').fill('7');
    assert.equal(await field('to').inputValue(), plus(monday, 7));
    assert.equal(await counter.locator('[data-summary]').textContent(), '5 workdays');
    await field('includeEnd').check();
    assert.equal(await counter.locator('[data-summary]').textContent(), '6 workdays');

    for (const text of ['abc', '100000', '-3', '1.5']) {
      await field('days').fill(text);
      assert.equal(await field('days').getAttribute('aria-invalid'), 'true', text);
      assert.equal(await field('to').inputValue(), plus(monday, 7), `${text} moves nothing`);
    }
    await field('days').blur();
    assert.equal(await field('days').inputValue(), '8', 'the field shows the count again');

    await counter.getByRole('button', { name: 'Swap the days' }).click();
    assert.deepEqual([await field('from').inputValue(), await field('to').inputValue()], [plus(monday, 7), monday]);
    // The edited end now lies before the other, so a typed count moves it backwards.
    await field('days').fill('22');
    assert.equal(await field('to').inputValue(), plus(monday, -14));
    assert.equal(await counter.locator('[data-summary]').textContent(), '3 weeks and 1 day · 16 workdays');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('moves a task\'s due date by the month pick in "Date & reminders", refuses a bad time, and removes the task from the calendar', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.click('[data-section-button="calendar"]');
    await page.waitForSelector('.zq-calendar');
    await page.click('[data-view-button="week"]');
    const days = await page.$$eval('.zq-cal-column', (columns) => columns.map((column) => column.dataset.day));
    const id = await page.evaluate(async (trackers) => {
      const made = await window.__zqTest.notesRepo.createNote('Pay rent', '', [], false, 'task', null, { trackers });
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
      return made.id;
    }, { journalDate: days[1], dateEnd: days[2] });
    const before = await stored(page, id);
    const openSheet = async () => {
      await page.locator(`[data-entry="${id}"]`).first().click({ button: 'right' });
      await page.getByRole('menuitem', { name: 'Date & reminders' }).click();
      const sheet = page.locator('[data-sheet="schedule"]');
      await sheet.waitFor();
      return sheet;
    };

    let sheet = await openSheet();
    await sheet.locator('[data-field="addTime"]').click();
    const done = sheet.locator('button[type="submit"]');
    for (const text of ['25:00', '9:75', 'soon']) {
      await sheet.locator('[data-time="start"]').fill(text);
      assert.equal(await done.isDisabled(), true, text);
      assert.equal(await sheet.getByRole('alert').textContent(), 'Enter a time such as 09:00.');
    }
    await sheet.locator('[data-time="start"]').press('Enter');
    assert.equal(await sheet.count(), 1, 'Enter with a bad time keeps the sheet open');
    await sheet.locator('[data-time="start"]').fill('2:30 pm');

    await sheet.locator(`[data-day="${days[5]}"]`).click();
    assert.equal(await sheet.locator('[data-field="start"]').inputValue(), days[1], 'a later day keeps the start');
    assert.equal(await sheet.locator('[data-field="due"]').inputValue(), days[5], 'and becomes the due date');
    assert.equal(await sheet.locator('[data-time="start"]').inputValue(), '2:30 pm', 'picking a day keeps the typed time');
    assert.deepEqual(await stored(page, id), before, 'nothing is written before Done');
    await done.click();
    const after = await waitForValue(() => stored(page, id), (trackers) => trackers?.dateEnd === days[5], 'the new due date');
    assert.deepEqual(after, { journalDate: days[1], dateEnd: days[5], time: '14:30' });

    sheet = await openSheet();
    await sheet.getByRole('button', { name: 'Remove from calendar' }).click();
    await waitForValue(() => stored(page, id), (trackers) => trackers?.journalDate === undefined, 'the date removed');
    await page.locator(`[data-entry="${id}"]`).first().waitFor({ state: 'detached' });
    assert.equal((await page.evaluate(async (id) => window.__zqTest.notesRepo.getNote(id), id)).title, 'Pay rent', 'the task itself stays');
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('the calendar\'s keys and day menu in Chromium', () => {
  const served = servedTestBuild();
  const viewOf = (page) => page.getAttribute('.zq-calendar', 'data-view');

  async function openCalendar(page) {
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.click('[data-section-button="calendar"]');
    await page.click('[data-view-button="month"]');
    await page.waitForSelector('.zq-cal-cell');
    // Keys go to the window, not to a button the click left focused.
    await page.evaluate(() => document.activeElement?.blur());
  }

  it('switches views with d, w and m, comes back to today with t and starts an event with n; never while typing or with single keys off', async () => {
    const { page, errors } = await openPage(served.context);
    await openCalendar(page);
    for (const [key, view] of [['w', 'week'], ['d', 'day'], ['m', 'month']]) {
      await page.keyboard.press(key);
      await waitForValue(() => viewOf(page), (shown) => shown === view, `${key} shows the ${view} view`);
    }

    await page.getByRole('button', { name: 'Next' }).click();
    await page.getByRole('button', { name: 'Next' }).click();
    await page.evaluate(() => document.activeElement?.blur());
    assert.equal(await page.locator('.zq-cal-cell[data-today]').count(), 0, 'two months on, today is not drawn');
    await page.keyboard.press('t');
    await page.locator('.zq-cal-cell[data-today]').waitFor();

    await page.keyboard.press('n');
    const form = page.locator('.zq-cal-event-form');
    await form.waitFor();
    assert.equal(await form.locator('.zq-cal-event-title').inputValue(), '', 'the key is not typed into the new title');
    const today = await page.evaluate(() => document.querySelector('.zq-cal-cell[data-today]')?.dataset.day);
    assert.equal(await form.locator('input[type="date"]').first().inputValue(), today);
    // With the window open the keys are its own: w is typed, the view stays.
    await page.keyboard.type('w');
    assert.equal(await form.locator('.zq-cal-event-title').inputValue(), 'w');
    assert.equal(await viewOf(page), 'month');
    await page.keyboard.press('Escape');
    await form.waitFor({ state: 'detached' });

    await page.click('[data-view-button="agenda"]');
    const search = page.locator('.zq-cal-agenda input[type="search"]');
    await search.click();
    await page.keyboard.type('dwm');
    assert.equal(await search.inputValue(), 'dwm');
    assert.equal(await viewOf(page), 'agenda');

    await search.fill('');
    await page.evaluate(() => {
      document.activeElement?.blur();
      localStorage.setItem('tessellarium.singleKeys', '0');
    });
    await page.keyboard.press('w');
    await page.waitForTimeout(200);
    assert.equal(await viewOf(page), 'agenda', 'single keys off');
    await page.evaluate(() => localStorage.setItem('tessellarium.singleKeys', '1'));
    await page.keyboard.press('w');
    await waitForValue(() => viewOf(page), (shown) => shown === 'week', 'w again once single keys are on');

    // Outside the calendar the same keys switch nothing; q opens quick add there as everywhere.
    await page.click('[data-section-button="all"]');
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('n');
    await page.waitForTimeout(200);
    assert.equal(await page.locator('.zq-cal-event-form').count(), 0);
    await page.keyboard.press('q');
    assert.equal(await page.locator('.zq-quick-switcher-input').inputValue(), '+');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('"Quick add with Vedud" in a day\'s menu opens quick add on that day, and what is typed is added there', async () => {
    const { page, errors } = await openPage(served.context);
    await openCalendar(page);
    const quickAddOn = async (target) => {
      await target.click({ button: 'right', position: { x: 5, y: 40 } });
      await page.getByRole('menuitem', { name: 'Quick add with Vedud' }).click();
      const field = page.locator('.zq-quick-switcher-input');
      await field.waitFor();
      return field;
    };
    const monthDay = (await page.$$eval('.zq-cal-cell', (cells) => cells.map((cell) => cell.dataset.day)))[10];
    const fromCell = await quickAddOn(page.locator(`.zq-cal-cell[data-day="${monthDay}"]`));
    assert.equal(await fromCell.inputValue(), `+${monthDay} `);
    await page.keyboard.press('Escape');
    await fromCell.waitFor({ state: 'detached' });

    // The time grid's columns offer the same menu.
    await page.click('[data-view-button="week"]');
    const day = (await page.$$eval('.zq-cal-column', (columns) => columns.map((column) => column.dataset.day)))[4];
    const field = await quickAddOn(page.locator(`.zq-cal-column[data-day="${day}"]`));
    assert.equal(await field.inputValue(), `+${day} `);
    assert.equal(await field.evaluate((input) => input.selectionStart), `+${day} `.length, 'the caret after the day');
    await page.keyboard.type('Dentist 3pm');
    await page.keyboard.press('Enter');
    const made = await waitForValue(
      () => page.evaluate(async () => (await window.__zqTest.notesRepo.listNotes()).filter((note) => note.type === 'event').map((note) => ({ title: note.title, ...note.trackers }))),
      (events) => events.length === 1,
      'the quick-added event',
    );
    assert.deepEqual(
      made.map(({ title, journalDate, time }) => ({ title, journalDate, time })),
      [{ title: 'Dentist', journalDate: day, time: '15:00' }],
    );
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('the calendar pane of the settings window in Chromium', () => {
  const served = servedTestBuild();
  const prefs = (page) => page.evaluate(() => window.__zqTest.loadLocalSettings().calendar);

  it('stores typed first hours that read as times, nothing for an hour of 25, and turns titles off with the last kind', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await openSettingsAt(page, 'date');
    const field = page.locator('[data-setting="calendar.hours"] input');
    await field.waitFor();

    const typed = async (text) => {
      await field.fill('');
      await field.pressSequentially(text);
      return (await prefs(page)).hourStart;
    };
    assert.equal(await typed('9:'), '09:00');
    assert.equal(await typed('7pm'), '19:00');
    await field.fill('25');
    await field.blur();
    assert.equal((await prefs(page)).hourStart, '19:00', 'an hour of 25 stores nothing');
    assert.equal(await field.inputValue(), '19:00', 'the field shows the stored hour again');

    await page.evaluate(() =>
      window.__zqTest.updateSettings((current) => ({
        ...current,
        calendar: { ...current.calendar, reminderTitles: true, reminderTitleKinds: { notes: true, tasks: false, birthdays: false, vault: false, medications: false } },
      })),
    );
    await page.locator('[data-title-kind="notes"]').click();
    await waitForValue(() => prefs(page), (calendar) => calendar.reminderTitles === false, 'titles off');
    assert.equal(await page.locator('[data-title-kinds]').count(), 0);
    await page.click('[data-setting="calendar.reminderTitles"] [role="switch"]');
    const on = await waitForValue(() => prefs(page), (calendar) => calendar.reminderTitles === true, 'titles on');
    assert.deepEqual(on.reminderTitleKinds, { notes: true, tasks: true, birthdays: true, vault: false, medications: false });

    await page.selectOption('[data-setting="calendar.alertAllDay"] select', '2');
    assert.deepEqual((await prefs(page)).alertAllDay.days, 2);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
