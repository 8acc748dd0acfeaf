// The welcome note of an account that syncs, in Chromium against the local sync service (run
// through scripts/sync-service): one note after the first pass of a new account, and none added by a
// device where the phrase was typed in, which gets the first device's note by sync instead.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createAccount, servedForService, signInWith, syncNow, waitForNote } from './workspace.mjs';

const withProfile = servedForService();
const WELCOME = 'Welcome to Tessellarium';

const liveTitles = (page) =>
  page.evaluate(async () => (await window.__zqTest.notesRepo.listNotes()).filter((note) => note.deleted !== 1 && note.trashed !== 1).map((note) => note.title));

test('a new account gets one welcome note after its first pass, and a second device only receives it', async () => {
  let phrase = '';
  await withProfile(async (page, errors) => {
    phrase = await createAccount(page);
    const note = await waitForNote(page, WELCOME, (found) => found.body.includes('## Moving in'), 'the welcome note, synced');
    assert.doesNotMatch(note.body, /:remind\[|\[\[(?!#)/);
    // More passes add nothing.
    for (let pass = 0; pass < 3; pass += 1) {
      await syncNow(page);
      await page.waitForTimeout(300);
    }
    assert.deepEqual(await liveTitles(page), [WELCOME]);
    assert.equal(await page.evaluate(() => window.__zqTest.loadLocalSettings().welcomeNoteSeeded), true);
    assert.deepEqual(errors, []);
  });
  await withProfile(async (page) => {
    await signInWith(page, phrase);
    await page.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
    await waitForNote(page, WELCOME, () => true, 'the first device\'s welcome note');
    for (let pass = 0; pass < 3; pass += 1) {
      await syncNow(page);
      await page.waitForTimeout(300);
    }
    assert.deepEqual(await liveTitles(page), [WELCOME]);
  });
});
