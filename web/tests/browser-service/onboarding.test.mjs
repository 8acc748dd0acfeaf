// Onboarding in Chromium against the local sync service (run through scripts/sync-service).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { PIN, createAccount, lockBehindPin, servedForService, signInWith, typePin } from './workspace.mjs';

const withProfile = servedForService();

test('an account created here is the same account when its phrase signs in from a fresh profile', async () => {
  let phrase = '';
  let created = '';
  await withProfile(async (page) => {
    phrase = await createAccount(page);
    created = await page.evaluate(() => window.__zqTest.accountId());
    assert.match(created, /^[0-9a-f]{64}$/);
    await page.evaluate(() => window.__zqTest.signOut());
    await page.waitForSelector('[data-screen="onboarding"]');
  });
  await withProfile(async (page) => {
    await signInWith(page, `  ${phrase.toUpperCase()}  `);
    await page.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
    assert.equal(await page.evaluate(() => window.__zqTest.accountId()), created);
  });
});

test('a published phrase is refused with its text and no retry', async () => {
  await withProfile(async (page) => {
    await signInWith(page, 'legal winner thank year wave sausage worth useful legal winner thank yellow');
    const banner = await page.waitForSelector('[data-sign-in-error]');
    assert.equal(
      await banner.textContent(),
      'This phrase is published, so anyone could open its account. Create a new account to get your own phrase.',
    );
    assert.equal(await page.locator('[data-action="retry"]').count(), 0);
  });
});

test('a device removed from another device is signed out at its next tick', async () => {
  await withProfile(
    async (first) => {
      const phrase = await createAccount(first);
      const removed = await first.evaluate(() => window.__zqTest.deviceId());
      // The first device's clock stands still while the second signs in, however long that takes,
      // so its next tick comes only when the check moves the clock on.
      await first.clock.pauseAt(await first.evaluate(() => Date.now() + 1_000));
      await withProfile(async (second) => {
        await signInWith(second, phrase);
        await second.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
        await second.evaluate((id) => window.__zqTest.revokeDevice(id), removed);
      });
      assert.equal(await first.locator('[data-screen="notes"]').count(), 1);
      await first.clock.fastForward(60_000);
      await first.clock.resume();
      await first.waitForSelector('[data-screen="onboarding"]', { timeout: 20_000 });
      assert.equal(await first.evaluate(() => window.__zqTest.accountId()), null);
    },
    { clock: true },
  );
});

const DURESS_PIN = '1357';
const WRONG_PIN = '0000';

const failureCount = (page) => page.evaluate(() => Number(localStorage.getItem('tessellarium.pinFailCount') ?? '0'));

test('ten wrong PINs lead through the lock-outs to the recovery form, which opens the account', async () => {
  await withProfile(
    async (page) => {
      const phrase = await createAccount(page);
      const account = await page.evaluate(() => window.__zqTest.accountId());
      await lockBehindPin(page);

      // Waits after the fifth to the ninth failure: 30 s, doubling each time.
      const lockouts = { 5: 30, 6: 60, 7: 120, 8: 240, 9: 480 };
      for (let attempt = 1; attempt <= 10; attempt += 1) {
        await typePin(page, WRONG_PIN);
        await page.waitForFunction((count) => Number(localStorage.getItem('tessellarium.pinFailCount')) === count, attempt, { timeout: 20_000 });
        if (attempt === 10) break;
        const wait = lockouts[attempt];
        if (wait === undefined) {
          await page.waitForSelector('[data-lock-message]:has-text("Incorrect PIN. Try again.")');
          assert.equal(await page.locator('[data-lockout]').count(), 0);
          continue;
        }
        const lockout = await page.waitForSelector('[data-lockout]');
        // The page's clock stands still from here and is stepped by hand: on a busy machine the real
        // seconds spent between these steps would otherwise run the lock-out down under the check.
        await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 2000);
        const left = await page.evaluate(() => Number(localStorage.getItem('tessellarium.pinLockedUntil')) - Date.now());
        assert.ok(left > (wait - 5) * 1000 && left <= wait * 1000, `a lock-out of ${wait} s, ${left} ms left`);
        assert.match(await lockout.textContent(), /^Too many attempts\. Try again in \d+s\.$/);
        assert.equal(await page.locator('[data-pin-input]').isDisabled(), true);
        // Still shut a second before the wait ends; open right after it.
        await page.clock.runFor(left - 1000);
        assert.match(await page.locator('[data-lockout]').textContent(), /Try again in [12]s\./);
        assert.equal(await page.locator('[data-pin-input]').isDisabled(), true);
        await page.clock.runFor(1500);
        await page.waitForSelector('[data-pin-input]:enabled');
        assert.equal(await page.locator('[data-lockout]').count(), 0);
        await page.clock.resume();
      }

      const form = await page.waitForSelector('[data-screen="lock"] [data-recovery-form]');
      assert.equal(await form.$eval('h2', (heading) => heading.textContent), 'Recovery phrase');
      assert.equal(await page.locator('[data-pin-input]').count(), 0);
      // With the PIN spent there is no way back to it from the form.
      assert.equal(await form.$$eval('button', (buttons) => buttons.map((button) => button.textContent)).then((texts) => texts.includes('Cancel')), false);
      assert.equal(await failureCount(page), 10);

      await page.fill('[data-recovery-form] [data-phrase-input]', phrase);
      await page.click('[data-action="unlock-phrase"]');
      await page.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
      assert.equal(await page.evaluate(() => window.__zqTest.accountId()), account);
      assert.equal(await failureCount(page), 0);
    },
    { clock: true },
  );
});

test('the duress PIN at the lock screen wipes this device and never opens the account', async () => {
  let notesShown = 0;
  await withProfile(
    async (page) => {
      await createAccount(page);
      await page.click('.zq-list-tools .zq-primary');
      await page.fill('.zq-note-title', 'Meeting with the lawyer');
      await page.waitForFunction(async () => (await window.__zqTest.notesRepo.listNotes()).some((note) => note.title === 'Meeting with the lawyer'));
      await lockBehindPin(page, { duress: DURESS_PIN });

      notesShown = 0;
      // The sign-out can paint the first screen before the reload the wipe ends with, so the
      // wait is for a page that no longer carries this mark.
      await page.evaluate(() => {
        window.__beforeWipe = true;
      });
      await typePin(page, DURESS_PIN);
      await page.waitForFunction(
        () =>
          window.__beforeWipe === undefined &&
          window.__zqTest !== undefined &&
          document.querySelector('[data-screen="onboarding"][data-step="choose"]') !== null,
        undefined,
        { timeout: 30_000 },
      );
      assert.equal(notesShown, 0);
      assert.equal(await page.evaluate(() => window.__zqTest.accountId()), null);

      const left = await page.evaluate(async () => {
        const keys = Object.keys(localStorage).filter((key) => /phrase|pin|settings|sb-/i.test(key));
        await window.__zqTest.db.open();
        const notes = await window.__zqTest.notesRepo.listNotes().catch((error) => String(error));
        return { keys, notes, resume: document.querySelector('[data-resume]') !== null };
      });
      assert.deepEqual(left, { keys: [], notes: [], resume: false });
    },
    {
      beforeLoad: async (page) => {
        // Counted across the reload the wipe ends with.
        await page.exposeFunction('__notesShown', () => {
          notesShown += 1;
        });
        await page.addInitScript(() => {
          new MutationObserver(() => {
            if (document.querySelector('[data-screen="notes"]') && !window.__notesSeen) {
              window.__notesSeen = true;
              void window.__notesShown();
            }
            if (!document.querySelector('[data-screen="notes"]')) window.__notesSeen = false;
          }).observe(document, { childList: true, subtree: true });
        });
      },
    },
  );
});

test('left idle for the chosen time, the notes view locks by itself', async () => {
  await withProfile(
    async (page) => {
      await createAccount(page);
      await lockBehindPin(page, { lockNow: false });
      await page.selectOption('[data-lock-timeout]', '1');
      await page.click('[data-action="settings-close"]');
      await page.clock.fastForward(50_000);
      assert.equal(await page.locator('[data-screen="lock"]').count(), 0);
      // The check runs every 5 s, so the lock comes within one check of the minute.
      await page.clock.fastForward(16_000);
      await page.waitForSelector('[data-screen="lock"] [data-pin-input]');
      await page.fill('[data-pin-input]', PIN);
      await page.click('[data-action="unlock-pin"]');
      await page.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
    },
    { clock: true },
  );
});

test('a sign-in that lands after the time-out was shown is undone: no account, no session', async () => {
  await withProfile(
    async (page) => {
      let release;
      const held = new Promise((resolve) => (release = resolve));
      let heldRequests = 0;
      await page.route('**/auth/v1/signup**', async (route) => {
        heldRequests += 1;
        await held;
        await route.continue();
      });
      // A slow service answer to the undo's sign-out, as under load: the undo is not over before it.
      await page.route('**/auth/v1/logout**', async (route) => {
        await new Promise((resolve) => setTimeout(resolve, 1_500));
        await route.continue();
      });
      await page.click('[data-action="create"]');
      await page.click('[data-sync]');
      await page.click('[data-action="show-phrase"]');
      await page.click('[data-stored]');
      await page.click('[data-action="continue"]');
      for (let waited = 0; heldRequests === 0 && waited < 200; waited += 1) await new Promise((resolve) => setTimeout(resolve, 100));
      assert.equal(heldRequests, 1);
      await page.clock.fastForward(15_000);
      await page.waitForSelector('[data-sign-in-error]:has-text("Sign-in timed out.")');

      release();
      // The late answer is let through; the undo shows in the log and leaves nothing behind.
      await page.waitForFunction(() => (localStorage.getItem('tessellarium.authlog') ?? '').includes('auth:late-sign-in-undone'), null, { timeout: 20_000 });
      assert.equal(await page.locator('[data-screen="notes"]').count(), 0);
      assert.equal(await page.evaluate(() => window.__zqTest.accountId()), null);
      assert.deepEqual(await page.evaluate(() => Object.keys(localStorage).filter((key) => key.startsWith('sb-'))), []);
      assert.equal(await page.evaluate(() => window.__zqTest.heldInMemory().localKey), false);
    },
    { clock: true },
  );
});
