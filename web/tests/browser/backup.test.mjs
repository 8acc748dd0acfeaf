import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { describe, it } from 'node:test';
import { deflateSync } from 'node:zlib';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace, openSettingsAt, seedNotes } from './notesPage.mjs';

// The backup window in Chromium on the test build: a sealed text backup exported through the
// Manual tab (a download in a browser) and restored through the Restore tab into an emptied
// library, item for item, with the restore gate closed first and a second restore adding nothing.
// A backup of another key asks for its phrase, which a QR picture made by qrencode can fill in.

const items = (page) =>
  page.evaluate(async () => {
    const rows = await window.__zqTest.db.notes.toArray();
    // The import writer restarts a trashed item's clock (its time in the trash counts from the
    // restore), so only a live item's update time is compared.
    return rows
      .map((row) => ({ title: row.title, body: row.body, tags: row.tags, createdAt: row.createdAt, updatedAt: row.trashed ? 'trashed' : row.updatedAt, starred: row.starred, trashed: row.trashed, locked: row.locked, type: row.type ?? 'note' }))
      .sort((left, right) => left.title.localeCompare(right.title));
  });

const qrPng = (text) => execFileSync('qrencode', ['-t', 'PNG', '-s', '6', '-o', '-', text]);

// A white 48×48 PNG: a picture with no QR code in it.
function blankPng() {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(48, 0);
  header.writeUInt32BE(48, 4);
  header.set([8, 0, 0, 0, 0], 8);
  const rows = Buffer.concat(Array.from({ length: 48 }, () => Buffer.concat([Buffer.from([0]), Buffer.alloc(48, 255)])));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit += 1) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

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
    // A custom theme whose register time lies a day ahead, and a favourite factor: settings groups
    // the text backup carries and the restore merges back.
    const ahead = new Date(Date.now() + 86_400_000).toISOString();
    await page.evaluate((ahead) => {
      window.__zqTest.updateSettings((current) => ({
        ...current,
        customThemes: { theme0000001: { v: '{"name":"Dusk"}', at: ahead } },
        factors: [{ id: 'factor-1', name: 'Coffee', createdAt: '2026-01-01T00:00:00.000Z' }],
      }));
    }, ahead);
    const before = await items(page);
    assert.equal(before.length, 3);

    await openSettingsAt(page, 'backup', '[data-open-backup]');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-backup-export="zqbackup"]')]);
    assert.match(download.suggestedFilename(), /^tessellarium-backup-\d{4}-\d{2}-\d{2}\.zqbackup$/);
    const sealed = await (await download.createReadStream()).toArray().then((parts) => Buffer.concat(parts));
    assert.ok(sealed.length > 40);
    assert.equal(sealed.includes(Buffer.from('Groceries')), false, 'the file is sealed');
    await page.waitForSelector('[data-backup-status="done"]');

    // A fresh library on the same account.
    await page.evaluate(async () => {
      window.__zqTest.updateSettings((current) => ({ ...current, customThemes: {}, factors: [] }));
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
    const restoreStarted = Date.now();
    await restoreOnce();
    assert.deepEqual(await items(page), before);
    const settings = await page.evaluate(() => {
      const { customThemes, factors } = window.__zqTest.loadLocalSettings();
      return { customThemes, factors: factors.map((factor) => factor.name) };
    });
    assert.equal(settings.customThemes.theme0000001?.v, '{"name":"Dusk"}');
    const themeTime = Date.parse(settings.customThemes.theme0000001.at);
    assert.ok(themeTime >= restoreStarted && themeTime <= Date.now(), 'a register time in the future is stored as the time of the restore');
    assert.deepEqual(settings.factors, ['Coffee']);

    await openSettingsAt(page, 'backup', '[data-open-backup]');
    await page.click('[data-tab="restore"]');
    await restoreOnce();
    assert.deepEqual(await items(page), before, 'a second restore adds nothing');
    assert.deepEqual(errors, []);
  });

  // Pictures and files of the library, by id and SHA-256 of their bytes.
  const blobs = (page) =>
    page.evaluate(async () => {
      const { db } = window.__zqTest;
      const digest = async (data) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', data))].map((b) => b.toString(16).padStart(2, '0')).join('');
      const images = await Promise.all((await db.imageCache.toArray()).map(async (row) => [row.id, await digest(row.data)]));
      const files = await Promise.all((await db.attachmentCache.toArray()).map(async (row) => [row.id, row.meta.name, await digest(row.data)]));
      return { images: images.sort(), files: files.sort() };
    });

  for (const kind of ['zip', 'zqbackupz']) {
    it(`exports a full backup (.${kind}) with its pictures and files and restores them byte for byte, once`, async () => {
      const { page, errors } = await openPage(served.context);
      await enterWorkspace(page, served.origin, { fresh: true });
      const picture = '0f0e0d0c-0b0a-4909-8807-060504030201';
      const file = '1f0e0d0c-0b0a-4909-8807-060504030201';
      await page.evaluate(async ({ picture, file }) => {
        const { db } = window.__zqTest;
        const png = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, ...Array.from({ length: 64 }, (_, i) => i)]);
        const pdf = new Uint8Array(3000).map((_, i) => (i * 7) % 256);
        await db.imageCache.put({ id: picture, data: png, cachedAt: new Date().toISOString() });
        await db.attachmentCache.put({ id: file, data: pdf, meta: { name: 'Plan (v2).pdf', mime: 'application/pdf', size: pdf.length }, cachedAt: new Date().toISOString() });
        // The browser's save picker would ask the user; without it the zip is collected and downloaded.
        delete window.showSaveFilePicker;
      }, { picture, file });
      await seedNotes(page, [
        { title: 'With media', body: `A picture ![map](zq:img/${picture})\n\n[Plan (v2).pdf|2.9 KB|application/pdf](zq:file/${file})`, tags: ['trip'] },
        { title: 'Plain', body: 'Just text' },
      ]);
      const before = await items(page);
      const media = await blobs(page);
      assert.equal(media.images.length, 1);
      assert.equal(media.files.length, 1);

      // Settings groups the full backup carries (a favourite tag, a tracker of the user's own). The
      // earlier tests' pages share this origin's storage and would write their settings over these.
      for (const other of served.context.pages()) if (other !== page) await other.close();
      await page.evaluate(() => {
        window.__zqTest.updateSettings((current) => ({
          ...current,
          favoriteTags: ['trip'],
          trackerSettings: { ...current.trackerSettings, customTrackers: [{ id: 'steps', name: 'Steps', type: 'counter', color: 'blue', createdAt: '2026-01-01T00:00:00.000Z' }] },
        }));
      });
      const settingsNow = () =>
        page.evaluate(() => {
          const settings = window.__zqTest.loadLocalSettings();
          return { tags: settings.favoriteTags, trackers: settings.trackerSettings.customTrackers.map((tracker) => tracker.id) };
        });
      assert.deepEqual(await settingsNow(), { tags: ['trip'], trackers: ['steps'] });
      await openSettingsAt(page, 'backup', '[data-open-backup]');
      const [download] = await Promise.all([page.waitForEvent('download'), page.click(`[data-backup-export="${kind}"]`)]);
      assert.equal(download.suggestedFilename().endsWith(`.${kind}`), true);
      const bytes = await (await download.createReadStream()).toArray().then((parts) => Buffer.concat(parts));
      assert.equal(bytes.subarray(0, 4).equals(Buffer.from('PK\x03\x04', 'latin1')), kind === 'zip', 'only the plain zip shows its entries');
      await page.waitForSelector('[data-backup-status="done"]');

      await page.evaluate(async () => {
        const { db } = window.__zqTest;
        await Promise.all([db.notes.clear(), db.imageCache.clear(), db.attachmentCache.clear(), db.imageDedup.clear(), db.attachmentDedup.clear()]);
        window.__zqTest.updateSettings((current) => ({ ...current, favoriteTags: [], trackerSettings: { ...current.trackerSettings, customTrackers: [] } }));
        localStorage.setItem('tessellarium.pulledBefore', '1');
      });
      // The restore shows its preview first: the settings it brings and what is new to this device.
      const restoreOnce = async () => {
        await page.click('[data-tab="restore"]');
        const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(`[data-backup-restore-pick="${kind === 'zip' ? 'zip' : 'encrypted'}"]`)]);
        await chooser.setFiles({ name: `tessellarium-backup.${kind}`, mimeType: 'application/octet-stream', buffer: bytes });
        await page.waitForSelector('[data-import-preview]');
        const carried = (await (await page.waitForSelector('[data-import-carried]')).getAttribute('data-import-carried')).split(' ');
        assert.ok(carried.includes('favoriteTags') && carried.includes('trackers'), carried.join(' '));
        const adds = await page.waitForSelector('[data-import-restore-adds]');
        const found = await adds.getAttribute('data-import-restore-adds');
        await page.click('[data-import-run]');
        await page.waitForSelector('[data-backup-restore]', { state: 'detached' });
        return found;
      };
      assert.equal(await restoreOnce(), `2 ${3000 + 72}`, 'both items, the picture and the file are new');
      assert.deepEqual(await items(page), before);
      assert.deepEqual(await blobs(page), media);
      assert.deepEqual(await settingsNow(), { tags: ['trip'], trackers: ['steps'] });

      await openSettingsAt(page, 'backup', '[data-open-backup]');
      // Without an account the first restore gave the items new ids, so only the media count as known.
      assert.match(await restoreOnce(), /^\d+ 0$/, 'no picture or file is new the second time');
      assert.deepEqual(await items(page), before, 'a second restore adds nothing');
      assert.deepEqual(await blobs(page), media);
      if (kind === 'zip') {
        // Chosen in the Import tab under another card that takes zips, the backup is read as a backup.
        await openSettingsAt(page, 'import', '[data-open-transfer]');
        await page.click('[data-import-card="google-calendar"]');
        const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-import-choose]')]);
        await chooser.setFiles({ name: 'tessellarium-backup.zip', mimeType: 'application/zip', buffer: bytes });
        await page.waitForSelector('[data-import-preview]');
        assert.match(await page.textContent('[data-import-file]'), /^Tessellarium full backup · tessellarium-backup\.zip/);
        assert.match(await (await page.waitForSelector('[data-import-restore-adds]')).getAttribute('data-import-restore-adds'), /^\d+ 0$/);
        await page.click('[data-import-run]');
        await page.waitForSelector('[data-import-tab]', { state: 'detached' });
        assert.deepEqual(await items(page), before);
      }
      assert.deepEqual(errors, []);
    });
  }

  it('asks for the phrase of a backup sealed under another key and reads it from a QR picture', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await seedNotes(page, [{ title: 'Elsewhere', body: 'sealed on another device' }]);
    await openSettingsAt(page, 'backup', '[data-open-backup]');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-backup-export="zqbackup"]')]);
    const sealed = await (await download.createReadStream()).toArray().then((parts) => Buffer.concat(parts));
    await page.waitForSelector('[data-backup-status="done"]');

    // Every page load of the test build has a sync key of its own: this one cannot open the file.
    const { page: other } = await openPage(served.context);
    await enterWorkspace(other, served.origin, { fresh: true });
    await other.evaluate(() => localStorage.setItem('tessellarium.pulledBefore', '1'));
    await openSettingsAt(other, 'backup', '[data-open-backup]');
    await other.click('[data-tab="restore"]');
    const [chooser] = await Promise.all([other.waitForEvent('filechooser'), other.click('[data-backup-restore-pick="encrypted"]')]);
    await chooser.setFiles({ name: 'tessellarium-backup.zqbackup', mimeType: 'application/octet-stream', buffer: sealed });
    await other.waitForSelector('[data-backup-foreign-phrase]');
    assert.equal(await other.isDisabled('[data-backup-unlock]'), true);

    const upload = async (buffer) => {
      const [picker] = await Promise.all([other.waitForEvent('filechooser'), other.click('[data-backup-phrase-picture]')]);
      await picker.setFiles({ name: 'phrase.png', mimeType: 'image/png', buffer });
    };
    const pictureError = () => other.textContent('[data-backup-phrase-picture-error]');
    await upload(blankPng());
    assert.equal(await pictureError(), "Couldn't read a QR from that image. Try a sharper screenshot or photo.");
    await upload(qrPng('WIFI:S:home;T:WPA;P:secret;;'));
    await other.waitForFunction(() => document.querySelector('[data-backup-phrase-picture-error]')?.textContent?.includes('sign-in code'));
    assert.equal(await other.inputValue('[data-backup-phrase]'), '', 'a QR of something else fills in nothing');

    // The transfer code of the twelve-word phrase whose entropy is all zero bits.
    const phrase = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
    await upload(qrPng('ZQQR1-' + '0'.repeat(32)));
    await other.waitForFunction((expected) => document.querySelector('[data-backup-phrase]')?.value === expected, phrase);
    assert.equal(await other.$('[data-backup-phrase-picture-error]'), null);

    // The picture's phrase is not the one the file was sealed with: the screen says so and stays.
    await other.click('[data-backup-unlock]');
    await other.waitForSelector('[data-backup-phrase-error]');
    assert.equal(await other.isVisible('[data-backup-foreign-phrase]'), true);
    assert.deepEqual(await other.evaluate(() => window.__zqTest.db.notes.count()), 0);
    assert.deepEqual(errors, []);
  });

  it('saves the settings file and restores it after a preview; a file of a newer version changes nothing', async () => {
    // Pages of the earlier tests share this origin's storage and would write their settings back.
    await Promise.all(served.context.pages().map((open) => open.close()));
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(() => localStorage.setItem('tessellarium.pulledBefore', '1'));
    await page.evaluate(() => window.__zqTest.updateSettings((current) => ({ ...current, editorMode: 'markdown', favoriteTags: ['work'] })));
    await openSettingsAt(page, 'backup', '[data-open-backup]');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-backup-export="settings"]')]);
    assert.match(download.suggestedFilename(), /^tessellarium-settings-\d{4}-\d{2}-\d{2}\.json$/);
    const saved = JSON.parse(Buffer.concat(await (await download.createReadStream()).toArray()).toString('utf8'));
    assert.equal(saved.format, 'tessellarium-settings');
    assert.equal(saved.account.editorMode, 'markdown');
    await page.waitForSelector('[data-settings-saved]');

    await page.evaluate(() => window.__zqTest.updateSettings((current) => ({ ...current, editorMode: 'formatted', favoriteTags: [] })));
    const settings = () => page.evaluate(() => {
      const { editorMode, favoriteTags } = window.__zqTest.loadLocalSettings();
      return { editorMode, favoriteTags };
    });
    await page.click('[data-tab="restore"]');
    const pick = async (name, value) => {
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-backup-restore-pick="settings"]')]);
      await chooser.setFiles({ name, mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(value)) });
    };

    await pick('newer.json', { ...saved, version: 2 });
    assert.equal(await page.textContent('[data-settings-error] p'), 'This settings backup was saved by a newer version of Tessellarium. Update the app and try again.');
    assert.deepEqual(await settings(), { editorMode: 'formatted', favoriteTags: [] });
    await page.click('[data-settings-error] button');

    await pick('settings.json', saved);
    await page.waitForSelector('[data-settings-preview]');
    assert.deepEqual(await page.$$eval('[data-settings-group]', (items) => items.map((item) => item.dataset.settingsGroup)), ['design', 'editor', 'layout', 'toolbar', 'home', 'dates', 'trackers', 'language']);
    assert.deepEqual(await settings(), { editorMode: 'formatted', favoriteTags: [] }, 'nothing changes before "Restore settings"');
    await page.click('[data-settings-restore]');
    await page.waitForSelector('[data-backup-restore]', { state: 'detached' });
    assert.equal(await page.textContent('[data-import-toast]'), 'Settings restored.');
    assert.deepEqual(await settings(), { editorMode: 'markdown', favoriteTags: ['work'] });
    assert.deepEqual(errors, []);
  });
});
