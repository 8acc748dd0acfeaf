// The welcome note of an account that syncs, in Chromium against the local sync service (run
// through scripts/sync-service): one note after the first pass of a new account, carried to the
// service with its flag by the pass that follows without being asked, and none added by a device
// where the phrase was typed in, which gets the first device's note by sync instead.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createAccount, servedForService, signInWith, syncNow, waitForNote, WELCOME_TITLE } from './workspace.mjs';

const withProfile = servedForService();

const liveTitles = (page) =>
  page.evaluate(async () => (await window.__zqTest.notesRepo.listNotes()).filter((note) => note.deleted !== 1 && note.trashed !== 1).map((note) => note.title));

const passes = async (page, count) => {
  for (let pass = 0; pass < count; pass += 1) {
    await syncNow(page);
    await page.waitForTimeout(300);
  }
};

test('a new account gets one welcome note after its first pass, and a second device only receives it', async () => {
  let phrase = '';
  await withProfile(async (page, errors) => {
    // Account creation waits, without asking for a pass, until the note and its flag are sent.
    phrase = await createAccount(page);
    const [note] = await page.evaluate(async (title) => (await window.__zqTest.notesRepo.listNotes()).filter((found) => found.title === title), WELCOME_TITLE);
    // The welcome joins the moving-in and security seeds, without reminders or links to other notes.
    assert.match(note.body, /## Moving in/);
    assert.match(note.body, /## Security/);
    assert.doesNotMatch(note.body, /:remind\[|\[\[(?!#)/);
    assert.deepEqual([note.tags, note.starred, note.folderId], [[], 0, null]);
    await passes(page, 3);
    assert.deepEqual(await liveTitles(page), [WELCOME_TITLE]);
    assert.deepEqual(errors, []);
  });
  await withProfile(async (page) => {
    await signInWith(page, phrase);
    await page.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
    await waitForNote(page, WELCOME_TITLE, () => true, 'the first device\'s welcome note');
    await passes(page, 3);
    assert.deepEqual(await liveTitles(page), [WELCOME_TITLE]);
    assert.equal(await page.evaluate(() => window.__zqTest.loadLocalSettings().welcomeNoteSeeded), true);
  });
});
