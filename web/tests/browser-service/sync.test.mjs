// Two devices of one account, each a fresh Chromium profile on the test build against the local
// sync service (run through scripts/sync-service): what one writes through the notes view reaches
// the other through the sync passes the app runs on its own.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { createAccount, serveAppForService, signInWith, withProfile as withProfileAt } from './workspace.mjs';

let app;

before(async () => {
  app = await serveAppForService();
});

after(async () => {
  await app?.close();
});

const withProfile = (run, options) => withProfileAt(app.origin, run, options);

/** Asks the app for a pass the way the network coming back does. */
const syncNow = (page) => page.evaluate(() => window.dispatchEvent(new Event('online')));

/** The note as this device stores it, or null. */
const storedNote = (page, title) =>
  page.evaluate(async (wanted) => (await window.__zqTest.notesRepo.listNotes()).find((note) => note.title === wanted) ?? null, title);

/** Waits until the note with this title is clean here and its body passes the test, asking for passes meanwhile. */
async function waitForNote(page, title, test, what) {
  const deadline = Date.now() + 20_000;
  for (;;) {
    const note = await storedNote(page, title);
    if (note && note.dirty === 0 && test(note)) return note;
    if (Date.now() > deadline) assert.fail(`${what}: ${JSON.stringify(note)}`);
    await syncNow(page);
    await page.waitForTimeout(300);
  }
}

async function newNote(page, title, body) {
  await page.click('.zq-list-tools .zq-primary');
  await page.waitForSelector('.zq-tab[aria-selected="true"]');
  await page.fill('.zq-note-title', title);
  await page.click('.ProseMirror');
  await page.keyboard.type(body);
  await page.waitForFunction(
    async ([wanted, text]) => (await window.__zqTest.notesRepo.listNotes()).some((note) => note.title === wanted && note.body.includes(text)),
    [title, body],
  );
}

async function openNote(page, title) {
  await page.locator('.zq-row', { hasText: title }).first().click();
  await page.waitForFunction((wanted) => document.querySelector('.zq-note-title')?.value === wanted, title);
}

test('a note written on one device reaches the other, and an edit there comes back', async () => {
  await withProfile(async (first) => {
    const phrase = await createAccount(first);
    await newNote(first, 'Shopping list', 'Buy oranges');
    await waitForNote(first, 'Shopping list', (note) => typeof note.syncedNonce === 'string', 'the note is pushed from the first device');

    await withProfile(async (second) => {
      await signInWith(second, phrase);
      await second.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
      await waitForNote(second, 'Shopping list', (note) => note.body.includes('Buy oranges'), 'the second device pulls the note');
      await second.waitForSelector('.zq-row:has-text("Shopping list")');

      await openNote(second, 'Shopping list');
      await second.click('.ProseMirror');
      await second.keyboard.press('Control+End');
      await second.keyboard.type(' and bread');
      const edited = await waitForNote(second, 'Shopping list', (note) => note.body.includes('bread'), 'the edit is pushed');

      const back = await waitForNote(first, 'Shopping list', (note) => note.body.includes('bread'), 'the first device pulls the edit');
      assert.equal(back.syncedNonce, edited.syncedNonce);
      assert.equal(back.body, edited.body);
    });
  });
});
