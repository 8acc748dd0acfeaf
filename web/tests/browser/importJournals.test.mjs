import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { enterWorkspace, openSettingsAt } from './notesPage.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { storedZip } from './zipFixture.mjs';

// A diary import in Chromium: a Daylio backup made here is picked through the real file input,
// previewed, written, and its entries read back in the journal section with their moods and factors.

const backup = {
  customMoods: [{ id: 1, mood_group_id: 1, custom_name: '' }, { id: 2, mood_group_id: 2, custom_name: 'Cozy' }],
  tag_groups: [{ id: 1, name: 'Hobbies' }],
  tags: [{ id: 10, name: 'Reading', group: 1 }, { id: 11, name: 'Baking', group: 1 }],
  dayEntries: [
    { year: 2025, month: 0, day: 14, hour: 20, minute: 15, mood: 1, tags: [10, 11], note_title: 'Finished the novel', note: 'Last chapter in one go.' },
    { year: 2025, month: 0, day: 15, hour: 8, minute: 0, mood: 2, tags: [11], note_title: 'Bread morning', note: '' },
  ],
};

describe('journal import in Chromium', () => {
  const served = servedTestBuild();

  async function pickBackup(page) {
    await openSettingsAt(page, 'import', '[data-open-transfer]');
    await page.fill('[data-import-picker] input[type="search"]', 'Daylio');
    await page.click('[data-import-card="daylio"]');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-import-choose]')]);
    const encoded = Buffer.from(JSON.stringify(backup), 'utf-8').toString('base64');
    await chooser.setFiles({ name: 'backup_2025_01_16.daylio', mimeType: 'application/octet-stream', buffer: storedZip([['backup.daylio', encoded]]) });
  }

  const factorList = (page) => page.evaluate(() => window.__zqTest.loadLocalSettings().factors.map((factor) => [factor.name, factor.group]));

  it('imports a Daylio backup as journal entries with their moods and factors', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    // Factors show in a day only when the tracker is switched on.
    await page.evaluate(() => {
      window.__zqTest.updateSettings((current) => ({ ...current, trackerSettings: { ...current.trackerSettings, activeBuiltins: [...current.trackerSettings.activeBuiltins, 'factors'] } }));
    });
    await pickBackup(page);
    await page.waitForSelector('[data-import-preview]');
    const titles = await page.$$eval('[data-import-items] li > span', (items) => items.map((item) => item.textContent));
    assert.deepEqual(titles, ['Finished the novel', 'Bread morning']);
    assert.match(await page.textContent('[data-import-transforms]'), /Imported 2 entries as journal entries, each on the day it was written\./);
    assert.match(await page.textContent('[data-import-transforms]'), /Added 2 new factors to your list, with their Daylio groups\./);

    await page.click('[data-import-run]');
    await page.waitForSelector('[data-import-toast]');
    await page.click('[data-action="settings-close"]');
    await page.waitForSelector('[data-settings-window]', { state: 'detached' });
    await page.click('[data-section-button="journal"]');
    await page.click('.zq-row:has-text("Finished the novel")');
    const first = '.zq-tracker-day[data-journal-day="2025-01-14"]';
    await page.waitForSelector(`${first} [data-mood="10"][aria-pressed="true"]`);
    const pressed = (view) => page.$$eval(`${view} [data-tracker="factors"] [data-factor][aria-pressed="true"]`, (chips) => chips.map((chip) => chip.textContent.trim()));
    assert.deepEqual(await pressed(first), ['Reading', 'Baking']);

    await page.click('.zq-row:has-text("Bread morning")');
    const second = '.zq-tracker-day[data-journal-day="2025-01-15"]';
    await page.waitForSelector(`${second} [data-mood="7"][aria-pressed="true"]`);
    assert.deepEqual(await pressed(second), ['Baking']);

    const bodies = await page.evaluate(async () =>
      (await window.__zqTest.notesRepo.listNotes()).filter((note) => note.type === 'journal').map((note) => [note.title, note.body]).sort(),
    );
    assert.deepEqual(bodies, [['Bread morning', 'Cozy'], ['Finished the novel', 'Last chapter in one go.']]);
    assert.deepEqual(await factorList(page), [['Reading', 'Hobbies'], ['Baking', 'Hobbies']]);

    // The same backup again finds its factors in the list and adds none.
    await pickBackup(page);
    await page.waitForSelector('[data-import-preview]');
    assert.doesNotMatch(await page.textContent('[data-import-transforms]'), /new factors/);
    await page.click('[data-import-run]');
    // The import window closes only after the run has written its items and settings.
    await page.waitForSelector('.zq-import-modal', { state: 'detached' });
    assert.deepEqual(await factorList(page), [['Reading', 'Hobbies'], ['Baking', 'Hobbies']]);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
