import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { deflateSync } from 'node:zlib';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace, openSettingsAt } from './notesPage.mjs';

// The Import tab in Chromium on the test build, through the fixture converter's card and the real
// file input. Every fixture is made here; the database is the browser's own IndexedDB.

const PNG_1PX = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';

/** A one-colour RGB PNG of the given size, as base64. */
function solidPng(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x += 1) row.set([40, 120, 200], 1 + x * 3);
  const pixels = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', deflateSync(pixels)), chunk('IEND', Buffer.alloc(0))]).toString('base64');
}

const note = (title, body, extra = {}) => ({ title, body, tags: [], createdAt: '2025-03-01T10:00:00.000Z', updatedAt: '2025-03-01T10:00:00.000Z', ...extra });
const link = (url) => note(url, JSON.stringify({ url }), { type: 'link' });

describe('import window in Chromium', () => {
  const served = servedTestBuild();

  /** Opens "Transfer", the fixture card, and picks the fixture through the file chooser. */
  async function pickFixture(page, fixture, name = 'fixture.json') {
    await openSettingsAt(page, 'import', '[data-open-transfer]');
    await page.fill('[data-import-picker] input[type="search"]', 'fixture');
    await page.click('[data-import-card="test-notes"]');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-import-choose]')]);
    assert.equal(await chooser.element().getAttribute('accept'), '.json,application/json');
    await chooser.setFiles({ name, mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(fixture)) });
  }

  const counts = (page) =>
    page.evaluate(async () => {
      const { db } = window.__zqTest;
      return { notes: await db.notes.count(), images: await db.imageCache.count(), imageDedup: await db.imageDedup.count(), files: await db.attachmentCache.count(), fileDedup: await db.attachmentDedup.count() };
    });

  it('previews a file picked through the real input, writes it with no request on the way, and lists the items', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const fixture = {
      notes: [
        note('Packing list', 'See https://trips.example/list for more.', { folderId: 'src-trips', folderPath: ['Trips'], tags: ['travel'] }),
        note('Sketch', 'The picture: ![map](pics/map.png)'),
        note('Plain', 'Nothing #inline here'),
      ],
      folders: [{ id: 'src-trips', name: 'Trips', parentId: null, order: 0 }],
      blobs: { 'pics/map.png': { name: 'map.png', base64: PNG_1PX } },
      warnings: ['Left out 2 comments.'],
    };
    await pickFixture(page, fixture);
    await page.waitForSelector('[data-import-preview]');
    assert.equal(await page.textContent('[data-import-file]'), `Test notes · fixture.json · ${Buffer.byteLength(JSON.stringify(fixture))} B`);
    const tiles = await page.$$eval('[data-import-tile]', (items) => items.map((entry) => entry.textContent.replace(/\s+/g, ' ').trim()));
    assert.deepEqual(tiles, ['3 Notes', '1 Folders', '1 Files', '2 Unique tags']);
    assert.equal(await page.textContent('[data-import-transforms]'), 'Made URLs clickable in 1 note.');
    assert.equal(await page.textContent('[data-import-warnings]'), 'Left out 2 comments.');
    assert.match(await page.textContent('[data-import-heads-up]'), /importing adds these as new notes/);
    assert.match(await page.textContent('[data-import-option="source-tag"]'), /Tag each note #test/);
    assert.equal(await page.textContent('[data-import-run]'), 'Import 3 notes');
    assert.equal(await counts(page).then((value) => value.notes), 0, 'nothing is written before Import');

    const requests = [];
    const record = (request) => requests.push(request.url());
    page.on('request', record);
    await page.click('[data-import-run]');
    await page.waitForSelector('[data-import-toast]');
    page.off('request', record);
    // The app's own code chunks may load meanwhile (the exports load in the background a few
    // seconds after start); nothing else may go out.
    assert.deepEqual(requests.filter((url) => !url.includes('admin_events') && !url.startsWith(`${served.origin}/assets/`)), []);
    assert.equal(await page.textContent('[data-import-toast]'), 'Imported 3 notes. Syncing…');
    assert.equal(await page.$('.zq-import-modal'), null);

    await page.waitForFunction(() => ['Packing list', 'Sketch', 'Plain'].every((title) => [...document.querySelectorAll('.zq-rows .zq-row-title')].some((row) => row.textContent.includes(title))));
    await page.waitForSelector('[data-folder-button="Trips"]');
    const stored = await page.evaluate(async () => {
      const { db, loadLocalSettings } = window.__zqTest;
      const notes = await db.notes.toArray();
      const settings = loadLocalSettings();
      return { notes: notes.map((entry) => ({ title: entry.title, body: entry.body, tags: entry.tags, folder: settings.folders.find((folder) => folder.id === entry.folderId)?.name ?? null })), hint: settings.importHintDismissed };
    });
    const byTitle = Object.fromEntries(stored.notes.map((entry) => [entry.title, entry]));
    assert.equal(byTitle['Packing list'].body, 'See <https://trips.example/list> for more.');
    assert.deepEqual(byTitle['Packing list'].tags, ['travel', 'test']);
    assert.equal(byTitle['Packing list'].folder, 'Trips');
    assert.match(byTitle.Sketch.body, /^The picture: !\[map\]\(zq:img\/[0-9a-f-]{36}\)$/);
    assert.equal(stored.hint, true);
    assert.deepEqual(await counts(page), { notes: 3, images: 1, imageDedup: 1, files: 0, fileDedup: 0 });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('skips what the library already holds when the same file comes twice', async () => {
    const { page } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const fixture = { notes: [link('https://a.example/'), link('https://b.example/x'), link('https://b.example/x')] };
    await pickFixture(page, fixture, 'bookmarks.json');
    await page.waitForSelector('[data-import-preview]');
    assert.match(await page.textContent('[data-import-heads-up]'), /bookmarks you have already saved are skipped/);
    assert.equal(await page.textContent('[data-import-run]'), 'Import 3 bookmarks');
    await page.click('[data-import-run]');
    await page.waitForFunction(() => document.querySelector('[data-import-toast]')?.textContent === 'Imported 2 notes. Syncing… 1 skipped as already saved.');

    await pickFixture(page, fixture, 'bookmarks.json');
    await page.click('[data-import-run]');
    await page.waitForFunction(() => document.querySelector('[data-import-toast]')?.textContent === 'Imported 0 notes. Syncing… 3 skipped as already saved.');
    assert.equal((await counts(page)).notes, 2);
    await page.close();
  });

  it('fits a large picture into its box before storing it, so a second import finds the stored copy', async () => {
    const { page } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const fixture = {
      notes: [note('Panorama', 'Wide: ![view](pics/wide.png)'), note('Portrait', 'Face: ![me](pics/face.png)')],
      blobs: { 'pics/wide.png': { name: 'wide.png', base64: solidPng(3000, 1500) }, 'pics/face.png': { name: 'face.png', base64: solidPng(900, 1200), ceiling: 'contact' } },
    };
    const sizes = () =>
      page.evaluate(async () => {
        const rows = await window.__zqTest.db.imageCache.toArray();
        return rows.map((row) => {
          const view = new DataView(row.data.buffer, row.data.byteOffset, row.data.byteLength);
          return `${view.getUint32(16)}x${view.getUint32(20)}`;
        }).sort();
      });
    for (const round of [1, 2]) {
      await pickFixture(page, fixture, 'pictures.json');
      await page.click('[data-import-run]');
      await page.waitForSelector('[data-import-toast]');
      await page.waitForFunction(() => !document.querySelector('[data-import-toast]'), null, { timeout: 15000 }).catch(() => {});
      assert.deepEqual(await sizes(), ['2048x1024', '384x512'], `after import ${round}`);
    }
    await page.close();
  });

  it('leaves no row, picture, file or new folder when a put fails inside the write', async () => {
    const { page } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const fixture = {
      notes: [
        note('Fine', '![p](p.png) [doc](doc.pdf)', { folderId: 'src-a', folderPath: ['Archive'] }),
        note('Broken', 'x', { unstorable: true }),
      ],
      folders: [{ id: 'src-a', name: 'Archive', parentId: null, order: 0 }],
      blobs: { 'p.png': { name: 'p.png', base64: PNG_1PX }, 'doc.pdf': { name: 'doc.pdf', mime: 'application/pdf', base64: 'JVBERi0xLjQK' } },
    };
    await pickFixture(page, fixture);
    await page.waitForSelector('[data-import-preview]');
    await page.selectOption('[data-import-option="target"] select', { label: 'New folder “Test notes”' });
    await page.evaluate(() => {
      window.__zqRefuseStore = true;
    });
    await page.click('[data-import-run]');
    await page.waitForSelector('[data-import-error]');
    assert.equal(await page.textContent('[data-import-error] h3'), 'Test notes: import failed');
    assert.match(await page.textContent('[data-import-error-message]'), /^Nothing was imported, and your notes, folders and files are as they were\. \S/);
    assert.deepEqual(await counts(page), { notes: 0, images: 0, imageDedup: 0, files: 0, fileDedup: 0 });
    const folders = await page.evaluate(() => window.__zqTest.loadLocalSettings().folders.map((folder) => folder.name));
    assert.deepEqual(folders, []);
    // The window survives: Back returns to the picker.
    await page.click('[data-import-error] [data-import-back]');
    await page.waitForSelector('[data-import-picker]');
    await page.close();
  });

  it('holds a due lock until the write has ended', async () => {
    const { page } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    // Enough file bytes that storing them takes a while.
    const blobs = Object.fromEntries(Array.from({ length: 40 }, (_, index) => [`f${index}.bin`, { name: `f${index}.bin`, base64: Buffer.from(`seed-${index}`).toString('base64'), repeat: 1_000_000, file: true }]));
    const notes = Array.from({ length: 40 }, (_, index) => note(`Item ${index}`, `[f](f${index}.bin)`));
    await pickFixture(page, { notes, blobs });
    await page.waitForSelector('[data-import-preview]');
    await page.click('[data-import-run]');
    await page.waitForFunction(() => /^Importing attachments/.test(document.querySelector('[data-import-status]')?.textContent ?? ''));
    await page.evaluate(() => {
      window.__lockSaw = null;
      window.__zqTest.whenReloadLockFree(() => {
        void window.__zqTest.db.notes.count().then((count) => {
          window.__lockSaw = count;
        });
      });
    });
    await page.waitForSelector('[data-import-toast]', { timeout: 60_000 });
    await page.waitForFunction(() => window.__lockSaw !== null);
    assert.equal(await page.evaluate(() => window.__lockSaw), 40);
    await page.close();
  });
});
