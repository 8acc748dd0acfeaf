// The app lock in Chromium against the local sync service: what a lock keeps sealed and what a
// PIN change does to the lock screen.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createAccount, lockBehindPin, servedForService, signInWith, typePin } from './workspace.mjs';

const withProfile = servedForService();

const SESSION_KEY = 'sb-tessellarium-auth-token';

/** The service session's entries in localStorage: name to value. */
const sessionEntries = (page) =>
  page.evaluate(() => Object.fromEntries(Object.keys(localStorage).filter((key) => key.startsWith('sb-')).map((key) => [key, localStorage.getItem(key)])));

test('with the app lock on, the service session is kept only sealed, through a lock and an unlock, and goes at sign-out', async () => {
  await withProfile(async (page) => {
    await createAccount(page);
    assert.ok((await sessionEntries(page))[SESSION_KEY], 'without the lock the session is kept plain');
    await lockBehindPin(page);
    await typePin(page, '2468');
    await page.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });

    const entries = await sessionEntries(page);
    assert.deepEqual(Object.keys(entries), [`${SESSION_KEY}-sealed`]);
    assert.match(entries[`${SESSION_KEY}-sealed`], /^zqsess1:/);
    assert.doesNotMatch(entries[`${SESSION_KEY}-sealed`], /access_token|refresh_token/);
    // The sealed session still serves the client.
    assert.equal(await page.evaluate(() => window.__zqTest.hasServiceSession()), true);

    await page.evaluate(() => window.__zqTest.signOut());
    await page.waitForSelector('[data-screen="onboarding"]');
    assert.deepEqual(await sessionEntries(page), {});
    assert.equal(await page.evaluate(() => window.__zqTest.sessionSealKeyHeld()), false);
    assert.deepEqual(await page.evaluate(() => window.__zqTest.heldInMemory()), { plaintextCache: 0, searchIndex: false, indexed: 0, localKey: false, phrase: false });
  });
});

test('a PIN changed from 1111 to 2222 with the lock on opens the lock screen with 2222 and no longer with 1111', async () => {
  await withProfile(async (page) => {
    await createAccount(page);
    await lockBehindPin(page, { pin: '1111', lockNow: false });
    await page.click('[data-tab="pin"]');
    await page.fill('[data-current]', '1111');
    await page.fill('[data-new]', '2222');
    await page.fill('[data-confirm]', '2222');
    await page.click('[data-action="save-pin"]');
    await page.waitForSelector('[data-pin-notice]:has-text("PIN saved.")', { timeout: 20_000 });
    await page.click('[data-tab="lock"]');
    await page.click('[data-action="lock-now"]');
    await page.waitForSelector('[data-screen="lock"] [data-pin-input]');

    await typePin(page, '1111');
    await page.waitForSelector('[data-lock-message]:has-text("Incorrect PIN. Try again.")', { timeout: 20_000 });
    assert.equal(await page.evaluate(() => localStorage.getItem('tessellarium.pinFailCount')), '1');
    await typePin(page, '2222');
    await page.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
    assert.equal(await page.evaluate(() => localStorage.getItem('tessellarium.pinFailCount')), null);
  });
});

test('a lock empties the search index and the opened-row cache and drops the keys; after the unlock searching works again', async () => {
  await withProfile(async (page, errors) => {
    await createAccount(page);
    await page.click('.zq-list-tools .zq-primary');
    await page.fill('.zq-note-title', 'Lighthouse keeper');
    await page.waitForFunction(async () => (await window.__zqTest.notesRepo.listNotes()).some((note) => note.title === 'Lighthouse keeper'));
    await page.fill('input[type="search"]', 'lighthouse');
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 1);
    const before = await page.evaluate(() => window.__zqTest.heldInMemory());
    assert.equal(before.searchIndex, true);
    assert.ok(before.plaintextCache > 0 && before.indexed > 0);

    await lockBehindPin(page);
    await page.waitForFunction(() => !window.__zqTest.heldInMemory().localKey, null, { timeout: 20_000 });
    assert.deepEqual(await page.evaluate(() => window.__zqTest.heldInMemory()), { plaintextCache: 0, searchIndex: false, indexed: 0, localKey: false, phrase: false });

    await typePin(page, '2468');
    await page.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
    assert.equal((await page.evaluate(() => window.__zqTest.heldInMemory())).localKey, true);
    await page.fill('input[type="search"]', 'keeper');
    await page.waitForFunction(() => document.querySelector('.zq-rows .zq-row-title')?.textContent.includes('Lighthouse keeper'), null, { timeout: 20_000 });
    assert.deepEqual(errors, []);
  });
});

test('a later phrase of the same account is recognised through the service; the phrase it replaced opens only the replaced screen, not the notes', async () => {
  await withProfile(async (first) => {
    const phrase = await createAccount(first);
    const account = await first.evaluate(() => window.__zqTest.accountId());
    await lockBehindPin(first, { lockNow: false });

    await withProfile(async (second) => {
      await signInWith(second, phrase);
      await second.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
      await second.evaluate(() => window.__zqTest.notesRepo.createNote('Kept on this device', '', []));
      await second.evaluate(() => window.__zqTest.signOut());
      await second.waitForSelector('[data-screen="onboarding"][data-step="choose"]');

      const later = await first.evaluate(() => window.__zqTest.rotatePhraseAtService());
      // Its own account's later phrase signs in over the notes kept here without asking to switch.
      await signInWith(second, later);
      await second.waitForSelector('[data-screen="notes"], [data-step-body="switch"]', { timeout: 30_000 });
      assert.equal(await second.locator('[data-step-body="switch"]').count(), 0);
      assert.equal(await second.evaluate(() => window.__zqTest.accountId()), account);
    });

    // A pass may already have handed this page over to the replaced screen; the next start asks for the PIN first.
    await first.reload();
    await first.waitForSelector('[data-screen="lock"] [data-pin-input]', { timeout: 20_000 });
    await typePin(first, '2468');
    // The PIN opens the replaced phrase, which gives way only to the screen that asks for the new one.
    await first.waitForSelector('[data-screen="phrase-replaced"]', { timeout: 20_000 });
    assert.equal(await first.locator('[data-screen="notes"]').count(), 0);
  });
});
