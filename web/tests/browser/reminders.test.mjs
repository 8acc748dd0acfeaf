import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { enterWorkspace, seedNotes } from './notesPage.mjs';
import { servedTestBuild } from './testBuild.mjs';

// Reminders in Chromium on a fake clock: task lines with a timed reminder ring through the page's
// Notification (a recorder standing in for the desktop's notification plugin) and the in-app toast.

const MINUTE = 60_000;

// The page Notification the desktop's plugin provides: granted, each notification recorded.
function recordNotifications() {
  const sent = [];
  window.__sentNotifications = sent;
  function Notification(title, options) {
    sent.push({ title, body: options?.body ?? '', at: Date.now() });
  }
  Notification.permission = 'granted';
  Notification.requestPermission = async () => 'granted';
  Object.defineProperty(window, 'Notification', { value: Notification, configurable: true, writable: true });
}

describe('reminders in Chromium', () => {
  const served = servedTestBuild();

  async function start(timezone, time) {
    const { page, errors } = await openPage(served.context);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setTimezoneOverride', { timezoneId: timezone });
    await page.addInitScript(recordNotifications);
    await page.clock.install({ time });
    await enterWorkspace(page, served.origin, { fresh: true });
    return { page, errors, cdp };
  }

  const sent = (page) => page.evaluate(() => window.__sentNotifications.map(({ title, body }) => ({ title, body })));
  const titles = async (page) => (await sent(page)).map((entry) => entry.title);

  it('rings an alert 30 s late at once and not one 2 min late; snoozed twice, it rings 10 min after the second snooze', async () => {
    const { page, errors } = await start('UTC', new Date('2025-03-03T09:00:30Z'));
    await seedNotes(page, [{ title: 'Garden', body: '- [ ] Water plants :remind[2025-03-03 09:00]\n- [ ] Feed cat :remind[2025-03-03 08:58]' }]);
    await waitForValue(() => titles(page), (list) => list.length === 1, 'the late reminder');
    const [first] = await sent(page);
    assert.equal(first.title, 'Water plants');
    assert.match(first.body, /^9:00\sAM · Garden$/);
    await page.waitForSelector('.zq-reminder-toast:has-text("Water plants")');

    // First snooze, rung again 10 minutes later; second snooze two minutes after that.
    await page.click('.zq-reminder-toast button:has-text("Snooze 10 min")');
    await page.clock.runFor(10 * MINUTE + 1_000);
    await waitForValue(() => titles(page), (list) => list.length === 2, 'the first snooze');
    await page.clock.runFor(2 * MINUTE);
    const second = await page.evaluate(() => Date.now());
    await page.click('.zq-reminder-toast button:has-text("Snooze 10 min")');
    await page.clock.runFor(10 * MINUTE - 5_000);
    assert.equal((await titles(page)).length, 2);
    await page.clock.runFor(10_000);
    await waitForValue(() => titles(page), (list) => list.length === 3, 'the second snooze');
    const rang = await page.evaluate(() => window.__sentNotifications[2].at);
    assert.ok(rang >= second + 10 * MINUTE && rang < second + 10 * MINUTE + 10_000, `rang ${rang - second} ms after the second snooze`);
    assert.deepEqual(await titles(page), ['Water plants', 'Water plants', 'Water plants']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('re-plans within a minute of a zone change and rings nothing twice', async () => {
    const { page, errors, cdp } = await start('UTC', new Date('2025-03-03T09:00:30Z'));
    await seedNotes(page, [{ title: 'Day', body: '- [ ] Standup :remind[2025-03-03 09:00]\n- [ ] Review :remind[2025-03-03 10:05]' }]);
    await waitForValue(() => titles(page), (list) => list.length === 1, 'the standup');
    // In Berlin the review's 10:05 is 09:05 UTC, an hour earlier than planned; the standup's 09:00 has passed there.
    await cdp.send('Emulation.setTimezoneOverride', { timezoneId: 'Europe/Berlin' });
    await page.clock.runFor(5 * MINUTE);
    await waitForValue(() => titles(page), (list) => list.length === 2, 'the review after the zone change');
    const review = await page.evaluate(() => window.__sentNotifications[1].at);
    assert.ok(Math.abs(review - Date.parse('2025-03-03T09:05:00Z')) < MINUTE, new Date(review).toISOString());
    // In New York both wall times come again hours later: neither rings a second time.
    await cdp.send('Emulation.setTimezoneOverride', { timezoneId: 'America/New_York' });
    await page.clock.runFor(7 * 60 * MINUTE);
    assert.deepEqual(await titles(page), ['Standup', 'Review']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('plans only the first 64 alerts and shows the date of the 64th; a PIN-protected note shows "Reminder"', async () => {
    const { page, errors } = await start('UTC', new Date('2025-03-03T08:59:00Z'));
    const day = (offset) => new Date(Date.UTC(2025, 2, 4 + offset)).toISOString().slice(0, 10);
    const lines = Array.from({ length: 70 }, (_, index) => `- [ ] Step ${index + 1} :remind[${day(index)} 09:00]`);
    await seedNotes(page, [{ title: 'Plan', body: lines.join('\n') }]);
    await page.waitForSelector(`[data-reminder-horizon="${day(63)}"]`);
    assert.match(await page.textContent('[data-reminder-horizon]'), /^Reminders scheduled through /);

    const id = await page.evaluate(async () => {
      const { notesRepo } = window.__zqTest;
      const diary = await notesRepo.createNote('Diary', '- [ ] Meet Alex at the harbour :remind[2025-03-03 09:00]', []);
      await notesRepo.setPinProtected(diary.id, true);
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
      return diary.id;
    });
    assert.ok(id);
    await page.clock.runFor(MINUTE + 1_000);
    await waitForValue(() => sent(page), (list) => list.length === 1, 'the protected reminder');
    const [shown] = await sent(page);
    assert.equal(shown.title, 'Reminder');
    assert.match(shown.body, /^9:00\sAM$/);
    const toast = await page.textContent('.zq-reminder-toast');
    assert.match(toast, /Reminder/);
    assert.doesNotMatch(toast, /Alex|Diary/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('rings birthdays and vault expiry; a PIN-protected vault item without its title', async () => {
    const { page, errors } = await start('UTC', new Date('2025-03-03T08:59:00Z'));
    await page.evaluate(async () => {
      const { notesRepo, updateSettings } = window.__zqTest;
      updateSettings((current) => ({ ...current, calendar: { ...current.calendar, reminderTitleKinds: { ...current.calendar.reminderTitleKinds, vault: true } } }));
      // The vault-expiry setting's alert (7 days before at 09:00) for the passport, its own alert for the mail login.
      await notesRepo.createNote('Passport', '{}', [], false, 'identity', null, { trackers: { vaultExpiry: '2025-03-10' }, pinProtected: true });
      await notesRepo.createNote('Mail', '{}', [], false, 'login', null, { trackers: { vaultExpiry: '2025-03-03', vaultExpiryAlerts: [{ days: 0, at: '09:00' }] } });
      // The birthday setting's alert: a day before at 09:00.
      await notesRepo.createNote('', JSON.stringify({ first: 'Ada', dates: [{ label: 'birthday', value: '1990-03-04' }] }), [], false, 'contact');
      const gone = await notesRepo.createNote('', JSON.stringify({ first: 'Old', dates: [{ label: 'birthday', value: '--03-04' }] }), [], false, 'contact');
      await notesRepo.updateNote(gone.id, { trashed: 1 });
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
    });
    await page.clock.runFor(MINUTE + 1_000);
    await waitForValue(() => sent(page), (list) => list.length === 3, 'the three alerts of 09:00');
    await page.clock.runFor(5 * MINUTE);
    const shown = (await sent(page)).sort((a, b) => (a.title < b.title ? -1 : 1));
    assert.deepEqual(shown, [
      { title: 'Ada', body: 'Mar 4, 2025' },
      { title: 'Mail', body: 'Expires today' },
      { title: 'Vault item expires soon', body: 'Expires Mar 10, 2025' },
    ]);
    assert.deepEqual(errors, []);
    await page.close();
  });
  it("an overdue automatic backup rings, and its Open shows the backup window's Automatic tab", async () => {
    const now = new Date('2025-03-03T08:59:00Z');
    const { page, errors } = await start('UTC', now);
    // The last good backup a day and 30 s before nine: due at 09:00:30.
    await page.evaluate((lastGood) => {
      localStorage.setItem('tessellarium.autoBackup', JSON.stringify({ on: true, notify: true, period: 'day', lastGood }));
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
    }, now.getTime() + 30_000 + MINUTE - 86_400_000);
    await page.clock.runFor(2 * MINUTE);
    await waitForValue(() => sent(page), (list) => list.length === 1, 'the overdue backup alert');
    await page.click('.zq-reminder-toast >> role=button[name="Open"]');
    await page.waitForSelector('[data-auto-backup]');
    assert.deepEqual(errors, []);
    await page.close();
  });
});
