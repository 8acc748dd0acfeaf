import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';

// Automatic backups in a browser that can write to a folder: the app's runner places a sealed
// file through a directory handle (the origin-private folder here), reads it back, and runs once
// across the pages of one profile through the web lock.

/** Runs in the page: the app's runner over the origin-private folder, with a small library. */
async function mountRunner() {
  const { autoBackup, folderHandles } = window.__zqTest;
  const root = await navigator.storage.getDirectory();
  for await (const name of root.keys()) await root.removeEntry(name, { recursive: true });
  await folderHandles.set(root);
  const notes = Array.from({ length: 12 }, (_, index) => ({
    id: `00000000-0000-4000-8000-${String(index).padStart(12, '0')}`, title: `Note ${index}`, body: 'Body', tags: [], createdAt: '2026-01-01T00:00:00.000Z',
    updatedAt: '2026-01-01T00:00:00.000Z', dirty: 0, deleted: 0, trashed: index === 0 ? 1 : 0, starred: 0, locked: 0, pinProtected: 0, folderId: null,
  }));
  window.__unmountBackups = autoBackup.mount({ notes, loaded: true, encryptionKey: new Uint8Array(32).fill(9), settings: {}, deviceName: 'Chromium test', deviceId: '', exporting: false });
  autoBackup.updateSettings({ type: 'text' });
}

describe('automatic backups in Chromium', () => {
  const served = servedTestBuild();

  async function page() {
    const opened = await openPage(served.context);
    await opened.page.goto(`${served.origin}/`);
    await opened.page.waitForFunction(() => window.__zqTest !== undefined);
    return opened;
  }

  it('places a checked backup in a directory handle, and a second page waits out the lock', async () => {
    const first = await page();
    const second = await page();
    assert.equal(await first.page.evaluate(() => window.__zqTest.autoBackupKind()), 'folder');
    await first.page.evaluate(mountRunner);
    const placed = await first.page.evaluate(async () => {
      const { autoBackup } = window.__zqTest;
      const done = await autoBackup.runBackup(true);
      const root = await navigator.storage.getDirectory();
      const names = [];
      for await (const name of root.keys()) names.push(name);
      return { done, names, log: autoBackup.log(), files: autoBackup.files() };
    });
    assert.equal(placed.done, true, JSON.stringify(placed.log));
    assert.equal(placed.names.length, 1);
    assert.match(placed.names[0], /^tessellarium-backup-\d{4}-\d{2}-\d{2}-\d{4}-chromium-test\.zqbackup$/);
    assert.deepEqual(placed.log.map((entry) => [entry.result, entry.checked]), [['ok', true]]);
    assert.deepEqual(placed.files.map((entry) => [entry.ref, entry.items]), [[placed.names[0], 11]]);

    // The first page holds the lock as its run does; the second page's run answers false and writes
    // nothing, then runs once the lock is free.
    await first.page.evaluate(() => {
      window.__releaseLock = null;
      navigator.locks.request('tessellarium-auto-backup', () => new Promise((resolve) => (window.__releaseLock = resolve)));
    });
    await first.page.waitForFunction(() => window.__releaseLock !== null);
    await second.page.evaluate(mountRunner);
    const refused = await second.page.evaluate(async () => {
      const { autoBackup } = window.__zqTest;
      const logged = autoBackup.log().length;
      const done = await autoBackup.runBackup(true);
      const root = await navigator.storage.getDirectory();
      const names = [];
      for await (const name of root.keys()) names.push(name);
      return { done, logged: autoBackup.log().length - logged, names };
    });
    assert.deepEqual(refused, { done: false, logged: 0, names: [] });
    await first.page.evaluate(() => window.__releaseLock());
    assert.equal(await second.page.evaluate(() => window.__zqTest.autoBackup.runBackup(true)), true);
    assert.deepEqual(first.errors.concat(second.errors), []);
  });
});
