// The pull's edges against the local sync service, each seen on a device's notes list: rows of one
// instant across a page edge, a row copied under another id by someone with the server's database,
// a cursor stored a year ahead, a sign-out while a page is on its way, and a note whose id the
// service cannot take.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createAccount, forge, newNote, servedForService, signInWith, storedNote, syncNow, waitForNote } from './workspace.mjs';

const withProfile = servedForService();

const LAST_SYNC_KEY = 'tessellarium.lastSync';
const listed = (page) => page.evaluate(async () => (await window.__zqTest.notesRepo.listNotes()).map((note) => ({ id: note.id, title: note.title, body: note.body })));

/** Stores notes as made on this device and not yet sent: the setup of a device that wrote them. */
const storeUnsent = (page, notes) =>
  page.evaluate(async (rows) => {
    const at = Date.now();
    await window.__zqTest.db.notes.bulkPut(
      rows.map((row, index) => {
        const time = new Date(at + index).toISOString();
        return {
          id: row.id ?? crypto.randomUUID(), title: row.title, body: row.body, tags: [], createdAt: time, updatedAt: time, editedAt: time,
          dirty: 1, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, type: 'note', folderId: null,
        };
      }),
    );
  }, notes);

/** Asks for passes until no note of this device waits to be sent. */
async function syncUntilClean(page, what) {
  for (const deadline = Date.now() + 60_000; ; ) {
    const waiting = await page.evaluate(async () => (await window.__zqTest.db.notes.toArray()).filter((note) => note.dirty !== 0).length);
    if (waiting === 0) return;
    if (Date.now() > deadline) assert.fail(`${what}: ${waiting} notes wait`);
    await syncNow(page);
    await page.waitForTimeout(500);
  }
}

test("a second device's first pull takes every row of one instant across a page edge and never shows a row copied under another id", async () => {
  await withProfile(async (first) => {
    const phrase = await createAccount(first);
    await storeUnsent(first, Array.from({ length: 150 }, (_, index) => ({ title: `Entry ${String(index).padStart(3, '0')}`, body: `Line ${index}` })));
    await syncUntilClean(first, 'the first device sends its notes');
    const account = await first.evaluate(() => window.__zqTest.accountId());
    // Every row at one instant: a cursor on the time alone would stop after the first page.
    forge(
      "set session_replication_role = replica; update public.notes set changed_at = '2026-03-01T10:00:00Z' where user_pubkey = :'v0'",
      account,
    );
    // A sealed note put into a second row: it opens, but it was sealed for the first row's id.
    const original = (await storedNote(first, 'Entry 007')).id;
    const copyId = '0f0f0f0f-0f0f-4f0f-8f0f-0f0f0f0f0f0f';
    forge(
      `insert into public.notes (id, user_pubkey, ciphertext, nonce, key_epoch, created_at, updated_at, client_bind)
       select :'v1', user_pubkey, ciphertext, nonce, key_epoch, created_at, updated_at, client_bind from public.notes where id = :'v0'`,
      original,
      copyId,
    );

    await withProfile(async (second) => {
      await signInWith(second, phrase);
      await second.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
      // The 150 entries and the account's welcome note.
      for (const deadline = Date.now() + 30_000; (await listed(second)).length < 151; ) {
        if (Date.now() > deadline) assert.fail(`the second device pulls every note: ${(await listed(second)).length}`);
        await syncNow(second);
        await second.waitForTimeout(500);
      }
      await syncNow(second);
      await second.waitForTimeout(1_500);
      const notes = await listed(second);
      assert.equal(notes.length, 151);
      assert.equal(new Set(notes.map((note) => note.title)).size, 151);
      assert.equal(notes.filter((note) => note.title === 'Entry 007').length, 1);
      assert.equal(await second.evaluate((id) => window.__zqTest.notesRepo.getNote(id), copyId), undefined);
      assert.equal(await second.locator('.zq-row:has-text("Entry 007")').count(), 1);
    });
  });
});

test('a cursor stored a year ahead is read again from the start once, and a sign-out while a page travels stores no cursor', async () => {
  await withProfile(async (first) => {
    const phrase = await createAccount(first);
    await newNote(first, 'Before', 'written first');
    await waitForNote(first, 'Before', (note) => typeof note.syncedNonce === 'string', 'the first note is sent');

    await withProfile(async (second) => {
      await signInWith(second, phrase);
      await second.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
      await waitForNote(second, 'Before', () => true, 'the second device pulls the first note');

      // A cursor from a clock a year fast, on a device that never checked its cursor: everything
      // written meanwhile would lie behind it.
      const ahead = new Date(Date.now() + 365 * 86_400_000).toISOString();
      await second.evaluate((at) => {
        localStorage.setItem('tessellarium.lastSync', `${at}|ffffffff-ffff-4fff-bfff-ffffffffffff`);
        localStorage.removeItem('tessellarium.futureCursorChecked');
      }, ahead);
      await newNote(first, 'Meanwhile', 'written while the cursor was ahead');
      await waitForNote(first, 'Meanwhile', (note) => typeof note.syncedNonce === 'string', 'the second note is sent');
      await waitForNote(second, 'Meanwhile', (note) => note.body === 'written while the cursor was ahead', 'the second device reads from the start');
      const cursor = await second.evaluate((key) => localStorage.getItem(key), LAST_SYNC_KEY);
      assert.ok(Date.parse(cursor.split('|')[0]) < Date.parse(ahead), `the stored cursor is no longer ahead: ${cursor}`);

      // A pull page held on its way while the account signs out: what it brings is written nowhere.
      await newNote(first, 'Late', 'sent while the other device signs out');
      await waitForNote(first, 'Late', (note) => typeof note.syncedNonce === 'string', 'the third note is sent');
      let held = null;
      const arrived = new Promise((resolve) => {
        void second.route(/\/rest\/v1\/notes\?/, (route) => {
          if (route.request().method() !== 'GET' || held) return route.continue();
          held = route;
          resolve();
        });
      });
      assert.equal(await storedNote(second, 'Late'), null);
      const cursorBefore = await second.evaluate((key) => localStorage.getItem(key), LAST_SYNC_KEY);
      const countBefore = await second.evaluate(() => window.__zqTest.db.notes.count());
      await syncNow(second);
      await arrived;
      const signedOut = second.evaluate(() => window.__zqTest.signOut());
      await second.waitForSelector('[data-screen="onboarding"]', { timeout: 10_000 }).catch(() => undefined);
      await held.continue();
      await signedOut;
      await second.waitForSelector('[data-screen="onboarding"]', { timeout: 20_000 });
      await second.waitForTimeout(1_500);
      assert.equal(await second.evaluate((key) => localStorage.getItem(key), LAST_SYNC_KEY), cursorBefore);
      assert.equal(await second.evaluate(() => window.__zqTest.db.notes.count()), countBefore);
    });
  });
});

test('a note whose id the service cannot take is sent again under a new id with its text', async () => {
  await withProfile(async (page) => {
    await createAccount(page);
    await storeUnsent(page, [{ id: 'note-from-an-old-import', title: 'Old import', body: 'Text that never reached the service' }]);
    const kept = await waitForNote(page, 'Old import', (note) => typeof note.syncedNonce === 'string', 'the text is sent under a new id');
    assert.match(kept.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(kept.body, 'Text that never reached the service');
    assert.equal(await page.evaluate(() => window.__zqTest.notesRepo.getNote('note-from-an-old-import')), undefined);
    assert.equal(forge("select count(*) from public.notes where id = :'v0' and ciphertext is not null", kept.id).trim(), '1');
    await page.waitForSelector('.zq-row:has-text("Old import")');
  });
});

test('a row whose body has not reached the service waits as a note in the sync panel, later rows still arrive, and it comes once its body does', async () => {
  await withProfile(async (first) => {
    const phrase = await createAccount(first);
    await newNote(first, 'Body elsewhere', 'its body is not on the service yet');
    const waiting = await waitForNote(first, 'Body elsewhere', (note) => typeof note.syncedNonce === 'string', 'the first note is sent');
    await newNote(first, 'Written after', 'a later change');
    await waitForNote(first, 'Written after', (note) => typeof note.syncedNonce === 'string', 'the second note is sent');
    // The row as a device keeping its bodies elsewhere leaves it: marked, without a body.
    const ciphertext = forge("select ciphertext from public.notes where id = :'v0'", waiting.id).trim();
    forge("set session_replication_role = replica; update public.notes set ciphertext = null, in_storage = true where id = :'v0'", waiting.id);

    await withProfile(async (second) => {
      await signInWith(second, phrase);
      await second.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
      await waitForNote(second, 'Written after', () => true, 'the later note arrives past the waiting row');
      assert.equal(await storedNote(second, 'Body elsewhere'), null);
      await second.click('[data-sync-status]');
      await second.waitForSelector('[data-sync-panel] [data-sync-notes-waiting="1"]:has-text("1 note waiting")', { timeout: 20_000 });
      const cursor = await second.evaluate((key) => localStorage.getItem(key), LAST_SYNC_KEY);
      assert.equal(cursor.split('|')[1], (await storedNote(second, 'Written after')).id, 'the cursor moved past the waiting row');

      // The body comes back without the row changing again: only the waiting list finds it.
      forge("set session_replication_role = replica; update public.notes set ciphertext = :'v1', in_storage = false where id = :'v0'", waiting.id, ciphertext);
      await waitForNote(second, 'Body elsewhere', (note) => note.body === 'its body is not on the service yet', 'the waiting note arrives');
      await syncNow(second);
      await second.waitForSelector('[data-sync-panel] [data-sync-notes-waiting]', { state: 'detached', timeout: 20_000 });
    });
  });
});
