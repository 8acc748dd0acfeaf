// A phrase replaced on another device, in Chromium against the local sync service: the next pass
// hands over to the screen that asks for the new phrase, the notes stay, and the new phrase
// brings the device back with what it had not synced yet.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createAccount, servedForService, signInWith, storedNote, syncNow, waitForNote } from './workspace.mjs';

const withProfile = servedForService();

test('a pass that meets the replaced phrase shows the replaced screen; the new phrase signs in and the unsynced note goes up', async () => {
  await withProfile(async (page, errors) => {
    const oldPhrase = await createAccount(page);
    const account = await page.evaluate(() => window.__zqTest.accountId());
    await page.evaluate(() => window.__zqTest.notesRepo.createNote('Synced before', 'first body', []));
    await waitForNote(page, 'Synced before', () => true, 'the first note reaches the service');

    const newPhrase = await page.evaluate(() => window.__zqTest.rotatePhraseAtService());
    await page.evaluate(() => window.__zqTest.notesRepo.createNote('Written after', 'kept body', []));
    await syncNow(page);
    await page.waitForSelector('[data-screen="phrase-replaced"] [data-notes-stay]', { timeout: 30_000 });
    // Nothing of the device went with the replaced phrase.
    assert.notEqual((await storedNote(page, 'Written after'))?.dirty, 0);

    // Typing the old phrase again gets the replaced answer, not the account.
    await page.fill('[data-screen="phrase-replaced"] textarea', oldPhrase);
    await page.click('[data-action="adopt-phrase"]');
    await page.waitForSelector('[data-replaced-error="replaced"]', { timeout: 20_000 });

    await page.fill('[data-screen="phrase-replaced"] textarea', `  ${newPhrase.toUpperCase()}  `);
    await page.click('[data-action="adopt-phrase"]');
    await page.waitForSelector('[data-screen="notes"]', { timeout: 30_000 });
    assert.equal(await page.evaluate(() => window.__zqTest.accountId()), account);
    assert.equal((await storedNote(page, 'Synced before'))?.body, 'first body');
    await waitForNote(page, 'Written after', (note) => note.body === 'kept body', 'the note written after the change goes up with the new phrase');
    // The service's refusal of the old phrase is the one failed request the console shows.
    assert.deepEqual(errors.filter((error) => !error.includes('status of 403')), []);
  });
});

test('a fresh profile signing in with a replaced phrase lands in the replaced state, not in the account', async () => {
  await withProfile(async (first) => {
    const oldPhrase = await createAccount(first);
    await first.evaluate(() => window.__zqTest.rotatePhraseAtService());
    await withProfile(async (second) => {
      await signInWith(second, oldPhrase);
      await second.waitForSelector('[data-screen="phrase-replaced"]', { timeout: 30_000 });
      assert.equal(await second.locator('[data-notes-stay]').count(), 0);
      assert.equal(await second.evaluate(() => window.__zqTest.accountId()), null);
    });
  });
});
