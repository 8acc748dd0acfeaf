import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace, seedNotes } from './notesPage.mjs';

// The backup window in Chromium on the test build: a sealed text backup exported through the
// Manual tab (a download in a browser) and restored through the Restore tab into an emptied
// library, item for item, with the restore gate closed first and a second restore adding nothing.

const items = (page) =>
  page.evaluate(async () => {
    const rows = await window.__zqTest.db.notes.toArray();
    // The import writer restarts a trashed item's clock (its time in the trash counts from the
    // restore), so only a live item's update time is compared.
    return rows
      .map((row) => ({ title: row.title, body: row.body, tags: row.tags, createdAt: row.createdAt, updatedAt: row.trashed ? 'trashed' : row.updatedAt, starred: row.starred, trashed: row.trashed, locked: row.locked, type: row.type ?? 'note' }))
      .sort((left, right) => left.title.localeCompare(right.title));
  });

describe('backup window in Chromium', () => {
  const served = servedTestBuild();

  it('exports a sealed text backup and restores it item for item, once', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const ids = await seedNotes(page, [
      { title: 'Groceries', body: '- [ ] milk\n- [x] bread', tags: ['home'] },
      { title: 'Old idea', body: 'Binned, but **kept** in backups' },
      { title: 'Diary', body: 'Ünïcödé and emoji 🌱', tags: ['me', 'daily'] },
    ]);
    await page.evaluate(async (id) => {
      await window.__zqTest.notesRepo.trashNote(id);
    }, ids[1]);
    const before = await items(page);
    assert.equal(before.length, 3);

    await page.click('[data-open-backup]');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-backup-export="zqbackup"]')]);
    assert.match(download.suggestedFilename(), /^tessellarium-backup-\d{4}-\d{2}-\d{2}\.zqbackup$/);
    const sealed = await (await download.createReadStream()).toArray().then((parts) => Buffer.concat(parts));
    assert.ok(sealed.length > 40);
    assert.equal(sealed.includes(Buffer.from('Groceries')), false, 'the file is sealed');
    await page.waitForSelector('[data-backup-status="done"]');

    // A fresh library on the same account.
    await page.evaluate(async () => {
      await window.__zqTest.db.notes.clear();
      localStorage.removeItem('tessellarium.pulledBefore');
    });
    await page.click('[data-tab="restore"]');
    await page.waitForSelector('[data-restore-gate="wait"]');
    assert.equal(await page.isDisabled('[data-backup-restore-pick]'), true);

    await page.evaluate(() => {
      localStorage.setItem('tessellarium.pulledBefore', '1');
      window.dispatchEvent(new StorageEvent('storage', { key: 'tessellarium.pulledBefore' }));
    });
    // The gate is read again when the tab is shown anew.
    await page.click('[data-tab="manual"]');
    await page.click('[data-tab="restore"]');
    const restoreOnce = async () => {
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-backup-restore-pick]')]);
      await chooser.setFiles({ name: 'tessellarium-backup.zqbackup', mimeType: 'application/octet-stream', buffer: sealed });
      await page.waitForSelector('[data-backup-restore]', { state: 'detached' });
    };
    await restoreOnce();
    assert.deepEqual(await items(page), before);

    await page.click('[data-open-backup]');
    await page.click('[data-tab="restore"]');
    await restoreOnce();
    assert.deepEqual(await items(page), before, 'a second restore adds nothing');
    assert.deepEqual(errors, []);
  });
});
