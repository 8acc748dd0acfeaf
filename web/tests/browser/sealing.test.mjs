import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { distDir, openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';

// Sealing at rest in the booted application, against real IndexedDB in Chromium. Keys come from
// the test build's hook until onboarding installs real ones.

/** Runs in the page: every stored notes row exactly as IndexedDB holds it, read without Dexie. */
function storedRows() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('tessellarium');
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const database = request.result;
      const read = database.transaction('notes').objectStore('notes').getAll();
      read.onsuccess = () => {
        database.close();
        resolve(JSON.parse(JSON.stringify(read.result)));
      };
      read.onerror = () => reject(read.error);
    };
  });
}

describe('sealing at rest in Chromium', () => {
  const served = servedTestBuild();

  async function bootedPage() {
    const opened = await openPage(served.context);
    await opened.page.goto(`${served.origin}/`);
    await opened.page.waitForFunction(() => window.__zqTest !== undefined);
    await opened.page.evaluate(async () => {
      const hooks = window.__zqTest;
      await hooks.db.open();
      await Promise.all(hooks.db.tables.map((table) => table.clear()));
      hooks.installTestKey();
    });
    return opened;
  }

  it('boots with sealing on and stores neither title nor body readable', async () => {
    const { page, errors } = await bootedPage();
    const state = await page.evaluate(async () => {
      const { notesRepo, isSealingEnabled, isLateFieldsEnabled } = window.__zqTest;
      const note = await notesRepo.createNote('Holiday plans in Lisbon', 'Book the tram 28 tickets', ['travel'], false, 'task');
      return { id: note.id, sealing: isSealingEnabled(), late: isLateFieldsEnabled(), listed: (await notesRepo.listNotes()).map((row) => row.title) };
    });
    assert.equal(state.sealing, true);
    assert.equal(state.late, true);
    assert.deepEqual(state.listed, ['Holiday plans in Lisbon']);
    const rows = await page.evaluate(storedRows);
    assert.equal(rows.length, 1);
    const text = JSON.stringify(rows[0]);
    for (const secret of ['Holiday', 'Lisbon', 'tram', 'travel', 'task']) assert.ok(!text.includes(secret), `stored row shows "${secret}"`);
    assert.equal(rows[0].id, state.id);
    assert.equal(rows[0].sv, 1);
    assert.equal(rows[0].dirty, 2);

    // Without the key nothing is written at all, least of all in the clear.
    const refused = await page.evaluate(async () => {
      const { notesRepo, clearLocalDataKey } = window.__zqTest;
      clearLocalDataKey();
      return notesRepo.createNote('Never stored', 'plain').then(() => 'stored', (error) => error.name);
    });
    assert.equal(refused, 'LocalSealKeyMissing');
    assert.equal((await page.evaluate(storedRows)).length, 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('re-seals every row under the new epoch after a rotation, and rows read back unchanged', async () => {
    const { page, errors } = await bootedPage();
    const result = await page.evaluate(async () => {
      const hooks = window.__zqTest;
      for (let index = 0; index < 30; index += 1) await hooks.notesRepo.createNote(`Note ${index}`, `Body ${index}`, [`t${index}`]);
      const before = await hooks.notesRepo.listNotes();
      const epoch = hooks.rotateTestKey();
      hooks.clearPlaintextCache();
      const report = await hooks.runAtRestSweep({ force: true });
      hooks.clearPlaintextCache();
      const afterSweep = await hooks.notesRepo.listNotes();
      return { epoch, resealed: report?.resealed.notes, same: JSON.stringify(before) === JSON.stringify(afterSweep), count: afterSweep.length };
    });
    assert.equal(result.epoch, 2);
    assert.equal(result.resealed, 30);
    assert.equal(result.count, 30);
    assert.ok(result.same, 'rows changed across the re-seal');
    const rows = await page.evaluate(storedRows);
    assert.ok(rows.every((row) => row.sealed.e === 2), 'a row is still sealed under the old epoch');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('a tampered row fails to open, and list reads fail exactly past 5 rows or 10 percent', async () => {
    const { page, errors } = await bootedPage();
    const outcome = await page.evaluate(async () => {
      const hooks = window.__zqTest;
      const raw = hooks.openRawDatabase('tessellarium');
      const id = (index) => `row-${String(index).padStart(3, '0')}`;
      const fill = async (count) => {
        await hooks.db.notes.clear();
        const at = new Date().toISOString();
        await hooks.db.notes.bulkPut(Array.from({ length: count }, (_, index) => ({
          id: id(index), title: `T${index}`, body: 'b', tags: [], createdAt: at, updatedAt: at, editedAt: at,
          dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, type: 'note', folderId: null,
        })));
      };
      const tamper = async (key) => {
        const row = await raw.notes.get(key);
        row.sealed.ct = (row.sealed.ct[0] === 'A' ? 'B' : 'A') + row.sealed.ct.slice(1);
        await raw.notes.put(row);
      };
      const list = () => hooks.notesRepo.listNotes().then((rows) => rows.length, (error) => error.message);
      const out = {};
      await fill(60);
      await tamper(id(0));
      out.single = await hooks.db.notes.get(id(0)).then(() => 'opened', (error) => `${error.name}: ${error.message}`);
      for (let index = 1; index < 5; index += 1) await tamper(id(index));
      out.fiveOfSixty = await list();
      await tamper(id(5));
      out.sixOfSixty = await list();
      await fill(40);
      for (let index = 0; index < 4; index += 1) await tamper(id(index));
      out.fourOfForty = await list();
      await tamper(id(4));
      out.fiveOfForty = await list();
      await fill(10);
      await hooks.db.notes.update(id(3), { starred: 1, dirty: 1 });
      await tamper(id(3));
      out.dirty = await list();
      raw.close();
      return out;
    });
    assert.equal(outcome.single, 'LocalSealReadError: sealed row failed to open: notes/row-000');
    assert.equal(outcome.fiveOfSixty, 55);
    assert.equal(outcome.sixOfSixty, 'sealed row failed to open: notes/6 of 60 rows');
    assert.equal(outcome.fourOfForty, 36);
    assert.equal(outcome.fiveOfForty, 'sealed row failed to open: notes/5 of 40 rows');
    assert.equal(outcome.dirty, 'sealed row failed to open: notes/row-003');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('opens rows of every size the same when the listing arrives in parts', async () => {
    const { page, errors } = await bootedPage();
    const outcome = await page.evaluate(async () => {
      const hooks = window.__zqTest;
      // Short, past the reused buffers' first size, past their bound, and text in several scripts.
      const bodies = ['b', 'x'.repeat(9000), 'y'.repeat(300_000), 'Grüße aus Kraków, 東京 😀 '.repeat(400)];
      const at = new Date().toISOString();
      const rows = Array.from({ length: 40 }, (_, index) => ({
        id: `row-${String(index).padStart(2, '0')}`, title: `T${index} ☕`, body: `${index} ${bodies[index % bodies.length]}`, tags: [], createdAt: at,
        updatedAt: new Date(Date.parse(at) + index).toISOString(), editedAt: at, dirty: 0, deleted: index % 5 === 0 ? 1 : 0, trashed: 0, starred: 0,
        locked: 0, pinProtected: 0, type: 'note', folderId: null,
      }));
      await hooks.db.notes.bulkPut(rows);
      const expected = rows.filter((row) => row.deleted === 0).sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : -1)).map((row) => [row.id, row.title, row.body]);
      const listed = async () => (await hooks.notesRepo.listNotes()).map((row) => [row.id, row.title, row.body]);
      const previous = hooks.setSealedReadPartRows(3);
      hooks.clearPlaintextCache();
      const inParts = await listed();
      hooks.setSealedReadPartRows(previous);
      hooks.clearPlaintextCache();
      const whole = await listed();
      return { parts: JSON.stringify(inParts) === JSON.stringify(expected), whole: JSON.stringify(whole) === JSON.stringify(expected), count: inParts.length };
    });
    assert.equal(outcome.count, 32);
    assert.ok(outcome.parts, 'a listing in parts differs from the stored notes');
    assert.ok(outcome.whole, 'a listing in one request differs from the stored notes');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('the production bundle holds no test hook', async (context) => {
    let files;
    try {
      files = (await readdir(join(distDir, 'assets'))).filter((name) => name.endsWith('.js'));
    } catch {
      context.skip('no production build in web/dist');
      return;
    }
    for (const name of files) {
      const text = await readFile(join(distDir, 'assets', name), 'utf8');
      assert.ok(!text.includes('__zqTest') && !text.includes('installTestKey'), `${name} carries the test hook`);
    }
  });
});
