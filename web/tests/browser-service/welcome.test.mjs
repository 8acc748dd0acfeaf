// The welcome note of an account that syncs, in Chromium against the local sync service (run
// through scripts/sync-service): one note after the first pass of a new account, carried to the
// service with its flag by the pass that follows, and none added by a device where the phrase was
// typed in, which gets the first device's note by sync instead.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { waitForValue } from '../browser/harness.mjs';
import { createAccount, servedForService, signInWith, syncNow, waitForNote } from './workspace.mjs';

const withProfile = servedForService();
const WELCOME = 'Welcome to Tessellarium';

const liveTitles = (page) =>
  page.evaluate(async () => (await window.__zqTest.notesRepo.listNotes()).filter((note) => note.deleted !== 1 && note.trashed !== 1).map((note) => note.title));

test('a new account gets one welcome note after its first pass, and a second device only receives it', async () => {
  let phrase = '';
  await withProfile(
    async (page, errors) => {
      phrase = await createAccount(page);
      // The page's clock stands still from here, so no periodic pass runs: only the pass that
      // follows the seeding can carry the note and its flag to the service.
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1_000));
      const sent = await waitForValue(
        () =>
          page.evaluate(async (title) => {
            const note = (await window.__zqTest.notesRepo.listNotes()).find((found) => found.title === title);
            return { dirty: note?.dirty ?? null, body: note?.body ?? '', flag: window.__zqTest.loadLocalSettings().welcomeNoteSeeded, settingsDirty: window.__zqTest.settingsDirty() };
          }, WELCOME),
        (state) => state.dirty === 0 && state.flag === true && state.settingsDirty === false,
        'the welcome note and its flag sent without being asked',
      );
      assert.match(sent.body, /## Moving in/);
      assert.doesNotMatch(sent.body, /:remind\[|\[\[(?!#)/);
      // More passes add nothing.
      for (let pass = 0; pass < 3; pass += 1) {
        await syncNow(page);
        await page.waitForTimeout(300);
      }
      assert.deepEqual(await liveTitles(page), [WELCOME]);
      assert.deepEqual(errors, []);
    },
    { clock: true },
  );
  await withProfile(async (page) => {
    await signInWith(page, phrase);
    await page.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
    await waitForNote(page, WELCOME, () => true, 'the first device\'s welcome note');
    for (let pass = 0; pass < 3; pass += 1) {
      await syncNow(page);
      await page.waitForTimeout(300);
    }
    assert.deepEqual(await liveTitles(page), [WELCOME]);
    assert.equal(await page.evaluate(() => window.__zqTest.loadLocalSettings().welcomeNoteSeeded), true);
  });
});

test('a phrase change opened while a setting waits on this device sends it first and starts', async () => {
  await withProfile(
    async (page) => {
      await createAccount(page);
      await waitForNote(page, WELCOME, () => true, 'the welcome note, synced');
      await page.click('[data-open-settings]');
      await page.click('[data-settings-category="security"]');
      await page.click('[data-tab="phrase"]');
      await page.waitForSelector('[data-phrase-tab] [data-action="change-phrase"]');
      // No pass of the app's own runs from here (its clock stands still and the last one was just
      // now): the change is what sends the setting.
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1_000));
      await page.evaluate(() => window.__zqTest.updateSettings((current) => ({ ...current, importHintDismissed: true })));
      assert.equal(await page.evaluate(() => window.__zqTest.settingsDirty()), true);
      await page.click('[data-phrase-tab] [data-action="change-phrase"]');
      await page.waitForSelector('[data-phrase-change]:not([data-phrase-change="loading"])', { timeout: 20_000 });
      assert.equal(await page.getAttribute('[data-phrase-change]', 'data-phrase-change'), 'intro', await page.textContent('[data-phrase-change]'));
      assert.equal(await page.evaluate(() => window.__zqTest.settingsDirty()), false);
    },
    { clock: true },
  );
});
