// Subscribing to a calendar in the desktop program: the import picker's Webcal card downloads the
// address through the host's guarded fetch (the test reach maps a name to a loopback https server
// and trusts its test certificate), reads the file and lists the calendar with its events.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { windowWithFetchSite } from './app-window.mjs';

const CALENDAR = [
  'BEGIN:VCALENDAR', 'VERSION:2.0', 'X-WR-CALNAME:Holidays',
  'BEGIN:VEVENT', 'UID:1@holidays', 'DTSTART;VALUE=DATE:20260501', 'SUMMARY:Labour day', 'END:VEVENT',
  'BEGIN:VEVENT', 'UID:2@holidays', 'DTSTART;VALUE=DATE:20261225', 'SUMMARY:Christmas', 'END:VEVENT',
  'BEGIN:VEVENT', 'UID:3@holidays', 'DTSTART;VALUE=DATE:20260101', 'RRULE:FREQ=YEARLY', 'SUMMARY:New year', 'END:VEVENT',
  'END:VCALENDAR', '',
].join('\r\n');

describe('calendar feeds in the desktop program', { timeout: 300000 }, () => {
  const { win, requests, port: sitePort } = windowWithFetchSite((request, response) => {
    if (request.url === '/team/holidays.ics') {
      response.writeHead(200, { 'content-type': 'text/calendar; charset=utf-8' });
      response.end(CALENDAR);
    } else {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end('<!doctype html><title>Sign in</title>');
    }
  });
  const driver = () => win.driver();

  // The field is empty when the card opens and after a subscription that worked.
  async function subscribe(address) {
    await win.type('[data-webcal-address]', address);
    await win.click('[data-webcal-subscribe]');
    await driver().waitFor(() => driver().execute('return document.querySelector("[data-webcal-subscribe]")?.disabled === false'), { message: 'download ends' });
  }

  test('the Webcal card subscribes to a loopback https calendar through clip_fetch and lists its events', async () => {
    const port = sitePort();
    await win.openSettingsAt('import', '[data-open-transfer]');
    await win.click('[data-import-card="webcal"]');

    await subscribe(`webcal://fetch.test:${port}/team/holidays.ics`);
    assert.equal(await win.present('[data-webcal-message]'), false);
    await win.waitFor('[data-feed-list] [data-feed]');
    assert.equal(await win.textOf('[data-feed] [data-feed-name]'), 'Holidays');
    assert.match(await win.textOf('[data-feed] [data-feed-status]'), /^3 events, updated /);

    await subscribe(`webcal://fetch.test:${port}/sign-in`);
    assert.equal(await win.textOf('[data-webcal-message]'), 'This address does not lead to a calendar file.');
    assert.equal(await driver().execute('return document.querySelectorAll("[data-feed]").length'), 1);
    assert.deepEqual(requests, ['/team/holidays.ics', '/sign-in']);
  });
});
