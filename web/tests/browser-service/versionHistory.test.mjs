// A note's History against the local sync service: versions kept on the service list there, a
// restore keeps the replaced text on the service, and another device of the account reads both.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { waitForValue } from '../browser/harness.mjs';
import { createAccount, newNote, servedForService, signInWith, waitForNote } from './workspace.mjs';

const withProfile = servedForService();

const bodyOf = (page, id) => page.evaluate(async (noteId) => (await window.__zqTest.notesRepo.getNote(noteId))?.body, id);

test('the History lists the versions kept on the service, a restore keeps the replaced text there, and the other device lists both', async () => {
  await withProfile(async (first, errors) => {
    const phrase = await createAccount(first);
    await first.click('.zq-list-tools .zq-primary');
    await first.fill('.zq-note-title', 'Itinerary');
    const noteId = await first.getAttribute('.zq-note-editor[data-note-id]', 'data-note-id');
    const editor = `.zq-note-editor[data-note-id="${noteId}"] .ProseMirror`;
    await first.click(editor);
    await first.keyboard.type('Day zero: Lisbon');
    await waitForValue(() => bodyOf(first, noteId), (body) => body === 'Day zero: Lisbon', 'typed text');
    await first.evaluate((id) => window.__zqTest.sendNoteVersion(id), noteId);
    await first.click(editor);
    await first.keyboard.press('Control+End');
    await first.keyboard.type(', then Porto');
    await waitForValue(() => bodyOf(first, noteId), (body) => body === 'Day zero: Lisbon, then Porto', 'more text');

    await first.click('[aria-label="Note actions"]');
    await first.click('[role="menu"] >> text=Version history');
    const excerpts = () => first.$$eval('.zq-version-history li .zq-version-excerpt', (items) => items.map((item) => item.textContent));
    await waitForValue(excerpts, (list) => list.length === 1, 'the History');
    assert.deepEqual(await excerpts(), ['Day zero: Lisbon']);
    // Nothing waits on this device: the entry came from the service.
    assert.equal(await first.evaluate(() => window.__zqTest.db.versionQueue.count()), 0);

    await first.click('.zq-version-history li button:has-text("Restore")');
    await waitForValue(() => bodyOf(first, noteId), (body) => body === 'Day zero: Lisbon', 'restored body');
    await waitForValue(excerpts, (list) => list.length === 2, 'the History after the restore');
    assert.deepEqual(await excerpts(), ['Day zero: Lisbon, then Porto', 'Day zero: Lisbon']);
    assert.equal(await first.evaluate(() => window.__zqTest.db.versionQueue.count()), 0);
    assert.deepEqual(errors, []);

    await withProfile(async (second) => {
      await signInWith(second, phrase);
      await second.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
      const listed = await second.evaluate((id) => window.__zqTest.accountVersionsOf(id), noteId);
      assert.deepEqual(listed.map((entry) => entry.body), ['Day zero: Lisbon, then Porto', 'Day zero: Lisbon']);
    });
  });
});

test('a pause of five minutes in the writing keeps a version on the service, and the other device lists it in its History', async () => {
  await withProfile(
    async (first) => {
      const phrase = await createAccount(first);
      await newNote(first, 'Journey', 'Leave at dawn');
      await waitForNote(first, 'Journey', (note) => typeof note.syncedNonce === 'string', 'the note is sent');
      // Five quiet minutes on the page's clock, then more writing: the text before it is kept.
      await first.clock.runFor(301_000);
      await first.click('.ProseMirror');
      await first.keyboard.press('Control+End');
      await first.keyboard.type(', reach the coast by noon');
      await waitForNote(first, 'Journey', (note) => note.body === 'Leave at dawn, reach the coast by noon', 'the longer text is sent');

      await withProfile(async (second) => {
        await signInWith(second, phrase);
        await second.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
        await waitForNote(second, 'Journey', (note) => note.body.includes('coast'), 'the second device pulls the note');
        await second.locator('.zq-row', { hasText: 'Journey' }).first().click();
        await second.click('[aria-label="Note actions"]');
        await second.click('[role="menu"] >> text=Version history');
        const excerpts = () => second.$$eval('.zq-version-history li .zq-version-excerpt', (items) => items.map((item) => item.textContent));
        await waitForValue(excerpts, (list) => list.includes('Leave at dawn'), 'the History on the second device');
      });
    },
    { clock: true },
  );
});
