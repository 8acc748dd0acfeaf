// Settings of one account on two devices in Chromium against the local sync service.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createAccount, servedForService, signInWith } from './workspace.mjs';

const withProfile = servedForService();

const setSuffix = (page, suffix) =>
  page.evaluate((value) => window.__zqTest.updateSettings((current) => ({ ...current, journalTitleSuffix: value })), suffix);
const settingsOf = (page) => page.evaluate(() => window.__zqTest.loadLocalSettings());

test('a setting changed just before a sign-out reaches the account; another device takes it and adds its own, which comes back to the first', async () => {
  await withProfile(async (first) => {
    const phrase = await createAccount(first);
    await setSuffix(first, ' - kept from the first device');
    // No pass ran since the change: the sign-out itself sends it.
    await first.evaluate(() => window.__zqTest.signOut());
    await first.waitForSelector('[data-screen="onboarding"]');

    await withProfile(async (second) => {
      await signInWith(second, phrase);
      await second.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
      assert.equal((await second.evaluate(() => window.__zqTest.syncSettingsNow())).readServer, true);
      assert.equal((await settingsOf(second)).journalTitleSuffix, ' - kept from the first device');

      // Its own change after that pull goes back to the account beside the first device's.
      await second.evaluate(() => window.__zqTest.updateSettings((current) => ({ ...current, lineSpacing: 'tight' })));
      // The change also starts the app's own pass; a push that loses the compare-and-swap to it stays
      // dirty for the next pass, so the test's pass is asked again until one has read the account.
      let report = {};
      for (let attempt = 0; attempt < 3 && report.readServer !== true; attempt += 1) report = await second.evaluate(() => window.__zqTest.syncSettingsNow());
      assert.equal(report.readServer, true);
      await second.evaluate(() => window.__zqTest.signOut());
      await second.waitForSelector('[data-screen="onboarding"]');
    });

    await signInWith(first, phrase);
    await first.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
    await first.evaluate(() => window.__zqTest.syncSettingsNow());
    const settings = await settingsOf(first);
    assert.equal(settings.journalTitleSuffix, ' - kept from the first device');
    assert.equal(settings.lineSpacing, 'tight');
  });
});
