import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace, seedNotes } from './notesPage.mjs';

// The sync conflict dialog and a vault kept on this device, in Chromium on the test build: a
// conflict is queued as a sync pass queues it, and each answer is checked on the local database.

// Later than this device's edit: without a shared base, a field both sides changed goes to the later writer.
const SERVER_TIME = new Date(Date.now() + 3_600_000).toISOString();

/** A dirty note at service version n-old, and the conflict a pass would find for it at n-new. */
async function stageConflict(page, title) {
  return page.evaluate(
    async ({ title, serverTime }) => {
      const { db, notesRepo, stageConflict } = window.__zqTest;
      const note = await notesRepo.createNote(title, 'text written on this device', ['trip'], true);
      await db.notes.update(note.id, { syncedNonce: 'n-old', dirty: 1 });
      const localNote = await db.notes.get(note.id);
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
      stageConflict({
        noteId: note.id, localNote, serverTitle: `${title} from the laptop`, serverBody: 'text written on the laptop', serverTags: ['trip'],
        serverStarred: false, serverTrashed: false, serverLocked: false, serverPinProtected: false, serverType: 'note', serverFolderId: null,
        serverArchived: false, serverArchiveAbsent: false, serverUpdatedAt: serverTime, serverRow: { id: note.id, nonce: 'n-new', ciphertext: 'x' },
      });
      return note.id;
    },
    { title, serverTime: SERVER_TIME },
  );
}

const notes = (page) =>
  page.evaluate(async () =>
    (await window.__zqTest.db.notes.toArray()).map(({ id, title, body, dirty, syncedNonce }) => ({ id, title, body, dirty, syncedNonce })),
  );

describe('sync conflicts and local-only vaults in Chromium', () => {
  const served = servedTestBuild();

  it('each answer of the conflict dialog ends as it says on this device', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    // Paused, so "Use mine" is kept locally for the next push.
    await page.evaluate(() => window.__zqTest.setSyncPaused(true));

    const cases = [
      ['Use the other version', 'server'],
      ['Use mine instead', 'local'],
      ['Keep both as separate notes', 'both'],
    ];
    for (const [label, choice] of cases) {
      const id = await stageConflict(page, `Plans ${choice}`);
      const dialog = page.locator('.zq-conflict-dialog');
      await dialog.waitFor();
      assert.match(await dialog.textContent(), /Sync conflict/);
      assert.match(await dialog.locator('.zq-conflict-server').textContent(), new RegExp(`Will be kept\\s*Plans ${choice} from the laptop`));
      await dialog.locator('summary').click();
      assert.match(await dialog.locator('.zq-conflict-local').textContent(), new RegExp(`Show version from this device \\(.+\\)Plans ${choice}$`));
      assert.equal(await dialog.locator('button.zq-primary').textContent(), 'Use the other version');
      await dialog.getByRole('button', { name: label, exact: true }).click();
      await dialog.waitFor({ state: 'detached' });
      await page.waitForFunction((noteId) => window.__zqTest.conflictAnswer(noteId) !== undefined, id);
      assert.equal(await page.evaluate((noteId) => window.__zqTest.conflictAnswer(noteId), id), choice);

      const all = await notes(page);
      const note = all.find((entry) => entry.id === id);
      if (choice === 'server') {
        assert.deepEqual([note.title, note.body, note.syncedNonce], [`Plans ${choice} from the laptop`, 'text written on the laptop', 'n-new']);
        const copies = await page.evaluate((noteId) => window.__zqTest.db.replacedCopies.where('noteId').equals(noteId).toArray(), id);
        assert.deepEqual(copies.map((copy) => copy.body), ['text written on this device']);
      } else if (choice === 'local') {
        // Mine on top of the service's version: the next push overwrites the service.
        assert.deepEqual([note.body, note.dirty > 0, note.syncedNonce], ['text written on this device', true, 'n-new']);
      } else {
        assert.deepEqual([note.title, note.body, note.syncedNonce], [`Plans ${choice} from the laptop`, 'text written on the laptop', 'n-new']);
        const copy = all.find((entry) => entry.title === `Plans ${choice} (conflict)`);
        assert.equal(copy?.body, 'text written on this device');
        await page.locator('.zq-row', { hasText: `Plans ${choice} (conflict)` }).waitFor();
      }
    }
    assert.deepEqual(errors, []);
  });

  it('a local-only vault refuses service requests before they leave the page, and its notes still work', async () => {
    const { page, errors } = await openPage(served.context);
    const key = await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(() => window.__zqTest.markLocalOnlyVault());
    const sent = [];
    page.on('request', (request) => {
      if (request.url().includes('/rest/v1/')) sent.push(request.url());
    });
    const answer = await page.evaluate((origin) => window.__zqTest.serviceProbe(origin), served.origin);
    assert.match(answer ?? '', /Network request blocked in local-only mode\./);
    assert.deepEqual(sent, []);
    assert.equal(await page.evaluate(() => window.__zqTest.isLocalOnly()), true);

    // The flags come back at the next start after local storage was cleared, from the database's owner rows.
    await page.evaluate(() => localStorage.clear());
    await enterWorkspace(page, served.origin, { keyHex: key });
    await page.waitForFunction(() => window.__zqTest.isLocalOnly());
    assert.match((await page.evaluate((origin) => window.__zqTest.serviceProbe(origin), served.origin)) ?? '', /blocked in local-only mode/);
    assert.deepEqual(sent, []);

    const [id] = await seedNotes(page, [{ title: 'Offline diary', body: 'kept here only' }]);
    await page.locator(`.zq-row[data-item-id="${id}"]`).click();
    await page.waitForSelector('.zq-note-title');
    assert.equal(await page.inputValue('.zq-note-title').catch(async () => page.textContent('.zq-note-title')), 'Offline diary');
    assert.deepEqual(errors, []);
  });
});
