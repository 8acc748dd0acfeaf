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
