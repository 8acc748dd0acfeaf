import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { enterWorkspace, openSettingsAt } from './notesPage.mjs';
import { fetchSite } from './fetchSite.mjs';
import { servedTestBuild } from './testBuild.mjs';

// Subscribed calendars in Chromium, from the import picker's Webcal card. The page's `clip_fetch`
// is the host's double of fetchSite.mjs, against a loopback site named calendar.test.

const HOST = 'calendar.test';
const CALENDAR = [
  'BEGIN:VCALENDAR', 'VERSION:2.0', 'X-WR-CALNAME:Team',
  'BEGIN:VEVENT', 'UID:1@team', 'DTSTART;VALUE=DATE:20260501', 'SUMMARY:Offsite', 'END:VEVENT',
  'BEGIN:VEVENT', 'UID:2@team', 'DTSTART:20260502T090000Z', 'DTEND:20260502T100000Z', 'SUMMARY:Review', 'END:VEVENT',
  'END:VCALENDAR', '',
].join('\r\n');

describe('calendar feeds in Chromium', () => {
  const served = servedTestBuild();
  // What each path answers: [status, content type, body].
  const answers = new Map();
  // Paths whose answer waits until their promise settles.
  const holds = new Map();
  const { requests, clipFetch, port } = fetchSite(HOST, async (path) => {
    await holds.get(path);
    const [status, type, body] = answers.get(path) ?? [404, 'text/plain', 'missing'];
    return [status, { 'content-type': type }, body];
  });

  async function openWebcal(page) {
    await openSettingsAt(page, 'import', '[data-open-transfer]');
    await page.click('[data-import-card="webcal"]');
    await page.waitForSelector('[data-webcal-address]');
  }

  /** Types an address, presses Subscribe and answers the message shown, or null when none stays. */
  async function subscribe(page, address) {
    await page.fill('[data-webcal-address]', address);
    await page.click('[data-webcal-subscribe]');
    await page.waitForFunction(() => document.querySelector('[data-webcal-subscribe]')?.disabled === false);
    const message = page.locator('[data-webcal-message]');
    return (await message.count()) > 0 ? message.textContent() : null;
  }

  const feeds = (page) => page.evaluate(() => window.__zqTest.loadLocalSettings().calendarFeeds);
  const status = (page, id) => page.textContent(`[data-feed="${id}"] [data-feed-status]`);

  it('subscribes over https whatever scheme was typed, refuses bad addresses and saves no failed subscription', async () => {
    const { page, errors } = await openPage(served.context);
    const chunks = [];
    page.on('request', (request) => {
      if (/\/assets\/feeds-[^/]+\.js$/.test(request.url())) chunks.push(request.url());
    });
    await page.exposeFunction('zqClipFetch', clipFetch);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(() => window.__zqTest.routeClipFetch('zqClipFetch'));
    await page.waitForTimeout(300);
    assert.deepEqual(chunks, [], 'no feed code while no feed is subscribed');
    answers.set('/team.ics', [200, 'text/calendar; charset=utf-8', CALENDAR]);
    answers.set('/page', [200, 'text/html; charset=utf-8', '<!doctype html><title>Sign in</title>']);
    answers.set('/gone.ics', [404, 'text/plain', 'missing']);
    requests.length = 0;

    await openWebcal(page);
    for (const address of [`ftp://${HOST}:${port()}/team.ics`, `webcal://intranet:${port()}/team.ics`]) {
      assert.equal(await subscribe(page, address), 'Paste an address that starts with webcal://, webcals:// or https://.');
    }
    assert.deepEqual(requests, []);
    assert.equal(await subscribe(page, `webcal://${HOST}:${port()}/page`), 'This address does not lead to a calendar file.');
    assert.equal(await subscribe(page, `webcal://${HOST}:${port()}/gone.ics`), 'The calendar could not be downloaded. Check the address and try again.');
    assert.deepEqual(await feeds(page), {});
    assert.equal(await page.locator('[data-feed-list]').count(), 0);

    assert.equal(await subscribe(page, `WEBCALS://${HOST}:${port()}/team.ics`), null);
    answers.set('/other.ics', [200, 'text/calendar', CALENDAR.replace('X-WR-CALNAME:Team', 'X-WR-CALNAME:Other')]);
    assert.equal(await subscribe(page, `http://${HOST}:${port()}/other.ics`), null);
    // Every one of them reached the https server.
    assert.deepEqual(requests, ['/page', '/gone.ics', '/team.ics', '/other.ics']);
    const saved = Object.entries(await feeds(page)).map(([id, register]) => [id, register.v]);
    assert.deepEqual(saved.map(([, address]) => address), [`WEBCALS://${HOST}:${port()}/team.ics`, `http://${HOST}:${port()}/other.ics`]);
    assert.deepEqual(await page.$$eval('[data-feed-name]', (names) => names.map((name) => name.textContent)), ['Team', 'Other']);
    assert.match(await status(page, saved[0][0]), /^2 events, updated /);
    assert.deepEqual(await page.evaluate((id) => window.__zqTest.feedEvents(id), saved[0][0]), ['Offsite', 'Review']);

    // Twenty live feeds fill the list; the next is refused before any download.
    await page.evaluate(() => {
      const { updateSettings } = window.__zqTest;
      updateSettings((current) => {
        const calendarFeeds = { ...current.calendarFeeds };
        for (let index = 0; index < 18; index += 1) calendarFeeds[`full${String(index).padStart(8, '0')}`] = { v: `https://cal${index}.example.org/c.ics`, at: new Date(Date.now() - 1000 + index).toISOString() };
        return { ...current, calendarFeeds };
      });
    });
    requests.length = 0;
    assert.equal(await subscribe(page, `webcal://${HOST}:${port()}/third.ics`), 'You can subscribe to 20 calendars at most. Remove one first.');
    assert.deepEqual(requests, []);

    // Import downloads the address once and previews it through the calendar converter.
    await page.fill('[data-webcal-address]', `webcal://${HOST}:${port()}/team.ics`);
    await page.click('[data-webcal-import]');
    await page.waitForSelector('[data-import-preview]');
    assert.match(await page.textContent('[data-import-file]'), /^Webcal · team\.ics · /);
    assert.deepEqual(requests, ['/team.ics']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('refreshes on the clock, keeps the events of a failed refresh with its status, retries after ten minutes, pauses and unsubscribes', async () => {
    const { page } = await openPage(served.context);
    await page.clock.install();
    await page.exposeFunction('zqClipFetch', clipFetch);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(() => window.__zqTest.routeClipFetch('zqClipFetch'));
    answers.set('/team.ics', [200, 'text/calendar', CALENDAR]);
    await openWebcal(page);
    assert.equal(await subscribe(page, `webcal://${HOST}:${port()}/team.ics`), null);
    const [id] = Object.keys(await feeds(page));
    const fetches = () => requests.filter((path) => path === '/team.ics').length;
    requests.length = 0;

    answers.set('/team.ics', [500, 'text/plain', 'down']);
    await page.clock.fastForward('59:00');
    assert.equal(fetches(), 0, 'not refreshed within the hour');
    await page.clock.fastForward('05:00');
    await waitForValue(() => status(page, id), (text) => text === 'The calendar could not be downloaded. Check the address and try again.', 'failure status');
    assert.equal(fetches(), 1);
    assert.deepEqual(await page.evaluate((feed) => window.__zqTest.feedEvents(feed), id), ['Offsite', 'Review']);

    answers.set('/team.ics', [200, 'text/calendar', CALENDAR.replace('SUMMARY:Review', 'SUMMARY:Moved review')]);
    await page.clock.fastForward('09:00');
    assert.equal(fetches(), 1, 'no retry before ten minutes');
    await page.clock.fastForward('05:00');
    await waitForValue(() => status(page, id), (text) => /^2 events, updated /.test(text), 'refreshed status');
    assert.equal(fetches(), 2);
    assert.deepEqual(await page.evaluate((feed) => window.__zqTest.feedEvents(feed), id), ['Offsite', 'Moved review']);

    const pause = `[data-feed="${id}"] [data-feed-pause]`;
    await page.click(pause);
    assert.equal(await status(page, id), 'Paused - hidden from calendar and not refreshing');
    await page.click(pause);
    await waitForValue(() => status(page, id), (text) => /^2 events, updated /.test(text), 'resumed status');
    assert.equal(fetches(), 2, 'resuming shows the events held without a new download');
    await page.click(pause);
    await page.clock.fastForward('02:00:00');
    assert.equal(fetches(), 2, 'a paused feed is not refreshed');
    assert.equal(await status(page, id), 'Paused - hidden from calendar and not refreshing');

    await page.click(`[data-feed="${id}"] [data-feed-remove] button`);
    await page.click(`[data-feed="${id}"] [data-feed-remove] button`);
    await page.waitForSelector('[data-feed-list]', { state: 'detached' });
    assert.equal((await feeds(page))[id].v, null);
    assert.equal(await page.evaluate((feed) => window.__zqTest.feedEvents(feed), id), null);
    await page.close();
  });

  it('a pause during a download discards it: the feed stays paused and the late answer changes nothing', async () => {
    const { page, errors } = await openPage(served.context);
    await page.clock.install();
    let answered = 0;
    await page.exposeFunction('zqClipFetch', async (request) => {
      const reply = await clipFetch(request);
      answered += 1;
      return reply;
    });
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(() => window.__zqTest.routeClipFetch('zqClipFetch'));
    answers.set('/slow.ics', [200, 'text/calendar', CALENDAR]);
    await openWebcal(page);
    assert.equal(await subscribe(page, `webcal://${HOST}:${port()}/slow.ics`), null);
    const [id] = Object.keys(await feeds(page));
    assert.deepEqual(await page.evaluate((feed) => window.__zqTest.feedEvents(feed), id), ['Offsite', 'Review']);

    let release;
    holds.set('/slow.ics', new Promise((done) => (release = done)));
    answers.set('/slow.ics', [200, 'text/calendar', CALENDAR.replace('SUMMARY:Review', 'SUMMARY:Late review')]);
    requests.length = 0;
    const before = answered;
    await page.clock.fastForward('01:05:00');
    await waitForValue(() => requests.length, (count) => count === 1, 'the refresh reaches the server');
    await page.click(`[data-feed="${id}"] [data-feed-pause]`);
    release();
    holds.delete('/slow.ics');
    await waitForValue(() => answered, (count) => count === before + 1, 'the late answer reaches the page');
    // Whatever the page would do with the answer has its turn, timers included.
    await page.clock.runFor(5_000);
    await page.waitForTimeout(500);

    assert.equal(await status(page, id), 'Paused - hidden from calendar and not refreshing');
    assert.deepEqual(await page.evaluate((feed) => window.__zqTest.feedEvents(feed), id), ['Offsite', 'Review']);
    assert.deepEqual(requests, ['/slow.ics']);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
