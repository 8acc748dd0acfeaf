import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchBrowser, openPage, waitForValue } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace } from './notesPage.mjs';

// Merging with the server as the notes view shows it, on the sealed test build: the synced body
// kept as the merge base on the first keystroke, replaced copies in the history and the trash,
// and pulled deletions held, refused and decided through their notices.

const ACCOUNT = 'c'.repeat(64);
const T = '2026-01-05T09:00:00.000Z';

function record(id, over = {}) {
  return {
    id, title: `Title ${id.slice(0, 4)}`, body: 'first line\nsecond line', tags: [], createdAt: T, updatedAt: T, dirty: 0, deleted: 0, trashed: 0,
    starred: 0, locked: 0, pinProtected: 0, type: 'note', folderId: null, ...over,
  };
}

describe('merging in the notes view', () => {
  const served = servedTestBuild();

  async function enter(context = served.context) {
    const opened = await openPage(context);
    await opened.page.setViewportSize({ width: 1400, height: 900 });
    await enterWorkspace(opened.page, served.origin, { fresh: true });
    await opened.page.evaluate((account) => localStorage.setItem('tessellarium.currentPubkey', account), ACCOUNT);
    return opened;
  }

  const storeSynced = (page, records) =>
    page.evaluate(async (list) => {
      for (const entry of list) await window.__zqTest.merge.storeSynced(entry, `nonce-${entry.id}`);
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
    }, records);
  const storedBase = (page, id) => page.evaluate((noteId) => window.__zqTest.merge.storedBase(noteId), id);
  const storedBody = (page, id) => page.evaluate(async (noteId) => (await window.__zqTest.notesRepo.getNote(noteId))?.body, id);

  it('keeps the synced body as the base on the first keystroke and leaves it on the second', async () => {
    const { page, errors } = await enter();
    const id = '1a2b3c4d-0000-4000-8000-000000000001';
    const big = '00000000-0000-4000-8000-0000000000b1';
    const login = '00000000-0000-4000-8000-0000000000c1';
    await storeSynced(page, [record(id), record(big, { body: 'x'.repeat(256_001), title: 'Big' }), record(login, { type: 'login', body: 'user', title: 'Bank' })]);
    await page.click(`.zq-row[data-item-id="${id}"]`);
    const editor = `.zq-note-editor[data-note-id="${id}"] .ProseMirror`;
    await page.click(editor);
    await page.keyboard.press('Control+End');
    await page.keyboard.type('A');
    await waitForValue(() => storedBody(page, id), (body) => body?.endsWith('A'), 'first keystroke saved');
    assert.equal((await storedBase(page, id))?.b, 'first line\nsecond line');
    await page.keyboard.type('B');
    await waitForValue(() => storedBody(page, id), (body) => body?.endsWith('AB'), 'second keystroke saved');
    assert.equal((await storedBase(page, id))?.b, 'first line\nsecond line');

    // A body over the limit and a type without line merge keep no body in their base.
    await page.evaluate(async (ids) => {
      for (const noteId of ids) await window.__zqTest.notesRepo.updateNote(noteId, { body: 'changed' });
    }, [big, login]);
    assert.equal((await storedBase(page, big))?.b, undefined);
    assert.equal((await storedBase(page, login))?.b, undefined);
    assert.deepEqual(errors, []);
  });

  it('lists one copy per text in the history, restores it as a new note and drops copies past 30 days', async (t) => {
    // The page's clock starts 31 days ago, in a browser of its own: the clock is the whole context's.
    const own = await launchBrowser();
    t.after(() => own.close());
    await own.context.clock.install({ time: Date.now() - 31 * 86_400_000 });
    const { page, errors } = await enter(own.context);
    const id = '2a2b3c4d-0000-4000-8000-000000000002';
    await storeSynced(page, [record(id, { title: 'Recipe', body: 'flour and water' })]);
    const keep = () => page.evaluate((noteId) => window.__zqTest.merge.keepCurrentText(noteId, undefined, 'sync'), id);
    assert.equal(await keep(), true);
    assert.equal(await page.evaluate(() => window.__zqTest.db.replacedCopies.count()), 1);
    await page.clock.setSystemTime(Date.now());
    await page.evaluate((noteId) => window.__zqTest.notesRepo.updateNote(noteId, { body: 'flour, water and salt' }), id);
    assert.equal(await keep(), true);
    assert.equal(await keep(), false, 'the same text is kept once');
    assert.equal(await page.evaluate(() => window.__zqTest.db.replacedCopies.count()), 1, 'the 31-day-old copy is gone');

    await page.click(`.zq-row[data-item-id="${id}"]`);
    await page.click('[aria-label="Note actions"]');
    await page.click('[role="menu"] >> text=Version history');
    const copies = '.zq-version-history .zq-replaced-copies li';
    await page.waitForSelector(copies);
    assert.equal(await page.locator(copies).count(), 1);
    assert.match(await page.locator(copies).first().innerText(), /sync[\s\S]*Recipe/);

    await page.click(`${copies} >> text=Restore as a new note`);
    const opened = await waitForValue(
      () => page.evaluate(() => document.querySelector('.zq-note-editor')?.getAttribute('data-note-id')),
      (value) => value && value !== id,
      'the restored note opens',
    );
    const restored = await page.evaluate((noteId) => window.__zqTest.notesRepo.getNote(noteId), opened);
    assert.equal(restored.body, 'flour, water and salt');
    assert.equal(restored.title, 'Recipe');
    assert.deepEqual(errors, []);
  });

  it('keeps a copy of a PIN-protected item behind the PIN in the trash', async () => {
    const { page, errors } = await enter();
    const id = '3a2b3c4d-0000-4000-8000-000000000003';
    await storeSynced(page, [record(id, { title: 'Diary', body: 'private words', pinProtected: 1 })]);
    await page.evaluate(async (noteId) => {
      const { merge, db } = window.__zqTest;
      await merge.keepCurrentText(noteId, new Date().toISOString());
      await db.notes.delete(noteId);
      window.__zqTest.installTestPinGate(false);
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
    }, id);
    await page.click('[data-section-button="trash"]');
    const copy = '.zq-replaced-copies li[data-protected="true"]';
    await page.waitForSelector(copy);
    assert.doesNotMatch(await page.locator(copy).innerText(), /Diary/);
    await page.click(`${copy} >> text=Restore as a new note`);
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await page.evaluate(() => window.__zqTest.db.notes.count()), 0, 'a refused PIN restores nothing');

    await page.evaluate(() => window.__zqTest.installTestPinGate(true));
    await page.click(`${copy} >> text=Restore as a new note`);
    const restored = await waitForValue(() => page.evaluate(() => window.__zqTest.notesRepo.listNotes()), (list) => list.length === 1, 'restored after the PIN');
    assert.equal(restored[0].pinProtected, 1);
    assert.notEqual(restored[0].id, id);
    assert.deepEqual(errors, []);
  });

  it('holds unsealed deletions until "Restore" or "Delete", and shows refused ones with the devices', async () => {
    const { page, errors } = await enter();
    const kept = '4a2b3c4d-0000-4000-8000-000000000004';
    const gone = '5a2b3c4d-0000-4000-8000-000000000005';
    const refused = '6a2b3c4d-0000-4000-8000-000000000006';
    await storeSynced(page, [record(kept, { title: 'Keep me' }), record(gone, { title: 'Drop me' }), record(refused, { title: 'Refuse me' })]);
    const apply = (ids, verdicts = {}) => page.evaluate(({ account, list, seals }) => window.__zqTest.merge.applyPulledDeletions(account, list, seals), { account: ACCOUNT, list: ids, seals: verdicts });

    assert.deepEqual(await apply([kept]), { count: 0, applied: [] });
    const hold = '[data-deletion-hold]';
    await page.waitForSelector(hold);
    assert.match(await page.locator(hold).innerText(), /deleted 1 note that this device still has/);
    await page.click(`${hold} button >> text="Restore"`);
    await page.waitForSelector(hold, { state: 'detached' });
    const derived = await page.evaluate((id) => window.__zqTest.merge.derivedId(id), kept);
    const rows = await page.evaluate(() => window.__zqTest.db.notes.toArray());
    assert.deepEqual(rows.filter((row) => row.title === 'Keep me').map((row) => [row.id, row.syncedNonce]), [[derived, 'kept']]);
    await page.waitForSelector(`.zq-row[data-item-id="${derived}"]`);

    await apply([gone]);
    await page.waitForSelector(hold);
    await page.click(`${hold} button >> text="Delete"`);
    await page.waitForSelector(hold, { state: 'detached' });
    assert.equal(await page.evaluate((id) => window.__zqTest.db.notes.get(id), gone), undefined);

    await page.evaluate(() =>
      window.__zqTest.merge.useDevices(
        [
          { device_id: 'dev-self', device_name: 'Work laptop', platform: 'linux', created_at: '2026-01-01T00:00:00Z', last_seen_at: '2026-01-05T00:00:00Z', revoked_at: null, device_group: null, app_version: '1' },
          { device_id: 'dev-odd', device_name: 'Unknown tablet', platform: 'android', created_at: '2026-01-02T00:00:00Z', last_seen_at: '2026-01-04T00:00:00Z', revoked_at: null, device_group: null, app_version: '1' },
        ],
        'dev-self',
      ),
    );
    assert.deepEqual(await apply([refused], { [refused]: 'bad' }), { count: 1, applied: [] });
    const back = '[data-deletion-refused]';
    await page.waitForSelector(back);
    assert.match(await page.locator(back).innerText(), /Your notes are back[\s\S]*1 note was deleted from the server/);
    await page.click(`${back} button >> text="Show devices"`);
    await page.waitForSelector('.zq-device-list li[data-device-id="dev-odd"]');
    assert.match(await page.locator('.zq-device-list').innerText(), /Work laptop[\s\S]*This device[\s\S]*Unknown tablet/);
    assert.equal(await page.locator(back).count(), 0, 'the refused count is acknowledged');
    assert.equal(await page.evaluate(() => localStorage.getItem('tessellarium.tombstoneRefused')), null);
    assert.deepEqual(errors, []);
  });
});
