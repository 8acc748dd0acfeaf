import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace, openSettingsAt, seedNotes } from './notesPage.mjs';

// Contacts, bookmarks and calendars through the import window in Chromium: a vCard file picked,
// previewed and listed, and the app's own contact, bookmark and calendar files read back into a
// fresh library and into the one that wrote them. Every fixture is made here.

const PNG_1PX = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
const PICTURE = '0f0e0d0c-0b0a-4909-8807-060504030201';

const bytesOf = async (download) => Buffer.concat(await (await download.createReadStream()).toArray());

/** Opens the import window on a source card, picks the file through the chooser, imports it with the default choices and answers the preview's button text and the toast. */
async function importFile(page, { search, card, name, buffer }) {
  await openSettingsAt(page, 'import', '[data-open-transfer]');
  await page.fill('[data-import-picker] input[type="search"]', search);
  await page.click(`[data-import-card="${card}"]`);
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-import-choose]')]);
  await chooser.setFiles({ name, mimeType: 'application/octet-stream', buffer });
  await page.waitForSelector('[data-import-preview]');
  const button = await page.textContent('[data-import-run]');
  const warnings = (await page.locator('[data-import-warnings]').count()) > 0 ? await page.textContent('[data-import-warnings]') : '';
  await page.click('[data-import-run]');
  await page.waitForSelector('[data-import-toast]');
  const toast = await page.textContent('[data-import-toast]');
  await page.waitForSelector('[data-import-toast]', { state: 'detached', timeout: 20_000 }).catch(() => {});
  if ((await page.locator('[data-settings-window]').count()) > 0) {
    await page.click('[data-action="settings-close"]');
    await page.waitForSelector('[data-settings-window]', { state: 'detached' });
  }
  return { button, warnings, toast };
}

const storedItems = (page) =>
  page.evaluate(async () => {
    const { db, loadLocalSettings } = window.__zqTest;
    const folders = loadLocalSettings().folders;
    const pathOf = (id) => {
      const names = [];
      for (let folder = folders.find((entry) => entry.id === id); folder; folder = folders.find((entry) => entry.id === folder.parentId)) names.unshift(folder.name);
      return names;
    };
    const rows = await db.notes.toArray();
    return rows.map((row) => ({ id: row.id, title: row.title, type: row.type ?? 'note', body: row.body, tags: row.tags, path: pathOf(row.folderId), trackers: row.trackers ?? null }));
  });

const card = (...lines) => ['BEGIN:VCARD', 'VERSION:3.0', ...lines, 'END:VCARD'].join('\r\n');

describe('importing contacts, bookmarks and calendars in Chromium', () => {
  const served = servedTestBuild();

  it('imports a picked vCard file into the contacts list, with its photo, and the same file again adds nobody', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const file = Buffer.from([
      card('FN:Ada Lovelace', 'N:Lovelace;Ada;;;', 'TEL;TYPE=CELL:+44 20 7946 0000', `PHOTO;ENCODING=b;TYPE=PNG:${PNG_1PX}`, 'UID:ada-1'),
      card('FN:Charles Babbage', 'N:Babbage;Charles;;;', 'EMAIL;TYPE=WORK:charles@engines.test', 'ORG:Engines'),
      'stray line',
    ].join('\r\n'));
    const first = await importFile(page, { search: 'vcard', card: 'vcard', name: 'people.vcf', buffer: file });
    assert.match(first.button, /^Import 2 /);
    assert.equal(first.warnings, '1 line could not be read and was skipped.');
    assert.match(first.toast, /^Imported 2 /);

    await page.click('[data-section-button="contacts"]');
    await page.waitForSelector('.zq-row:has(.zq-row-title:text-is("Ada Lovelace")) .zq-row-subtitle:text-is("+44 20 7946 0000")');
    await page.waitForSelector('.zq-row .zq-row-title:text-is("Charles Babbage")');
    const items = await storedItems(page);
    const ada = JSON.parse(items.find((item) => item.title === 'Ada Lovelace').body);
    assert.match(ada.photo, /^zq:img\/[0-9a-f-]{36}$/);
    assert.equal(await page.evaluate(() => window.__zqTest.db.imageCache.count()), 1);

    const again = await importFile(page, { search: 'vcard', card: 'vcard', name: 'people.vcf', buffer: file });
    assert.match(again.toast, /2 skipped as already saved/);
    assert.equal((await storedItems(page)).length, 2);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('reads its own bookmark, contact and calendar files back into a fresh library, and adds nothing to the one that wrote them', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(async (picture) => {
      const { db, updateSettings } = window.__zqTest;
      const png = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='), (char) => char.charCodeAt(0));
      await db.imageCache.put({ id: picture, data: png, cachedAt: new Date().toISOString() });
      updateSettings((current) => ({
        ...current,
        folders: [
          { id: 'f-top', name: 'Bookmarks', parentId: null, order: 0 },
          { id: 'f-work', name: 'Work', parentId: 'f-top', order: 0 },
          { id: 'f-docs', name: 'Docs', parentId: 'f-work', order: 0 },
        ],
      }));
      delete window.showSaveFilePicker;
    }, PICTURE);
    const [docs, plain, person, standup, dentist] = await seedNotes(page, [{ title: 'Web docs' }, { title: '' }, { title: 'Grace Hopper' }, { title: 'Standup' }, { title: 'Dentist' }]);
    await page.evaluate(async ({ docs, plain, person, standup, dentist, picture }) => {
      const { notesRepo } = window.__zqTest;
      await notesRepo.updateNote(docs, { type: 'link', folderId: 'f-docs', tags: ['reference', 'mdn'], body: JSON.stringify({ url: 'https://developer.mozilla.test/docs?a=1&b=2', keyword: 'mdn', keywordTag: true, notes: 'Read <this> & that' }) });
      await notesRepo.updateNote(plain, { type: 'link', folderId: 'f-top', body: JSON.stringify({ url: 'https://plain.test/' }) });
      await notesRepo.updateNote(person, {
        type: 'contact', tags: ['pioneer'],
        body: JSON.stringify({
          first: 'Grace', last: 'Hopper', org: 'Navy', department: 'Computing', jobTitle: 'Rear Admiral', nickname: 'Amazing Grace', uid: 'grace-1',
          phones: [{ label: 'mobile', value: '+1 555 0100' }, { label: 'boat', value: '+1 555 0101' }], emails: [{ label: 'work', value: 'grace@navy.test' }],
          urls: [{ label: 'home page', value: 'https://grace.test' }], profiles: [{ label: 'github', value: 'https://github.test/grace' }],
          dates: [{ label: 'birthday', value: '1906-12-09' }, { label: 'retired', value: '1986-08-14' }], related: [{ label: 'mother', value: 'Mary' }],
          addresses: [{ label: 'work', street: '1 Main St\nSuite 2', city: 'Arlington', region: 'VA', postal: '22201', country: 'USA' }],
          phonetic: { last: 'Hop-per' }, extras: [{ name: 'item9.X-FOO', params: 'A=b', value: 'bar' }], photo: `zq:img/${picture}`,
        }),
      });
      await notesRepo.updateNote(standup, { type: 'event', trackers: { journalDate: '2026-03-02', time: '09:00', timeEnd: '09:15', repeat: { every: 'week', interval: 2, weekdays: [1, 5] } } });
      await notesRepo.updateNote(dentist, { type: 'event', trackers: { journalDate: '2026-03-05', time: '14:00', timeEnd: '14:30' } });
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
    }, { docs, plain, person, standup, dentist, picture: PICTURE });
    const before = await storedItems(page);
    assert.deepEqual(before.find((item) => item.id === standup).trackers.repeat, { every: 'week', interval: 2, weekdays: [1, 5] });

    await openSettingsAt(page, 'import', '[data-open-transfer]');
    await page.click('[data-tab="export"]');
    await page.waitForSelector('[data-export-tab]');
    const files = {};
    for (const name of ['bookmarks', 'contacts', 'calendar']) {
      await page.click(`[data-export-card="${name}"]`);
      const [download] = await Promise.all([page.waitForEvent('download'), page.click(`[data-export-run="${name}"]`)]);
      await page.waitForSelector('[data-export-status="done"]');
      files[name] = { name: download.suggestedFilename(), buffer: await bytesOf(download) };
    }
    await page.keyboard.press('Escape');
    const sources = {
      bookmarks: { search: 'browser bookmarks', card: 'browser-bookmarks' },
      contacts: { search: 'vcard', card: 'vcard' },
      calendar: { search: 'google calendar', card: 'google-calendar' },
    };

    // The library that wrote the files already holds everything in them.
    for (const [name, source] of Object.entries(sources)) {
      const { toast } = await importFile(page, { ...source, ...files[name] });
      assert.match(toast, /^Imported 0 notes\. .* skipped as already saved\.$/, name);
    }
    assert.equal((await storedItems(page)).length, before.length);

    await enterWorkspace(page, served.origin, { fresh: true });
    for (const [name, source] of Object.entries(sources)) await importFile(page, { ...source, ...files[name] });
    const after = await storedItems(page);
    const byTitle = (title, type) => after.find((item) => item.title === title && item.type === type);

    const link = byTitle('Web docs', 'link');
    assert.deepEqual([link.path, [...link.tags].sort(), JSON.parse(link.body)], [['Bookmarks', 'Work', 'Docs'], ['mdn', 'reference'], { url: 'https://developer.mozilla.test/docs?a=1&b=2', keyword: 'mdn', keywordTag: true, notes: 'Read <this> & that' }]);
    const bare = after.find((item) => item.type === 'link' && JSON.parse(item.body).url === 'https://plain.test/');
    assert.deepEqual([bare.title, bare.path], ['', ['Bookmarks']]);

    const grace = byTitle('Grace Hopper', 'contact');
    const original = JSON.parse(before.find((item) => item.id === person).body);
    const read = JSON.parse(grace.body);
    for (const key of ['first', 'last', 'org', 'department', 'jobTitle', 'nickname', 'uid', 'phones', 'emails', 'urls', 'profiles', 'dates', 'related', 'addresses', 'phonetic', 'extras']) {
      assert.deepEqual(read[key], original[key], key);
    }
    assert.deepEqual(grace.tags, ['pioneer']);
    assert.match(read.photo, /^zq:img\/[0-9a-f-]{36}$/);
    assert.equal(await page.evaluate(() => window.__zqTest.db.imageCache.count()), 1);

    for (const [title, id] of [['Standup', standup], ['Dentist', dentist]]) {
      const event = byTitle(title, 'event');
      const source = before.find((item) => item.id === id).trackers;
      assert.equal(event.trackers.ics.uid.toLowerCase().startsWith(`${id}@`), true, `${title} keeps its UID`);
      for (const key of ['journalDate', 'time', 'timeEnd', 'repeat']) assert.deepEqual(event.trackers[key], source[key], `${title} ${key}`);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });
});
