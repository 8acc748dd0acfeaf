// A phrase change opened while a setting waits on this device, in Chromium against the local sync
// service (run through scripts/sync-service): the change sends the waiting setting first and starts.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createAccount, servedForService, syncNow } from './workspace.mjs';

const withProfile = servedForService();

test('a phrase change opened while a setting waits on this device sends it first and starts', async () => {
  await withProfile(
    async (page) => {
      await createAccount(page);
      await syncNow(page);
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
