import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, servedProductionBuild } from './harness.mjs';

describe('chunk failures in Chromium', () => {
  const served = servedProductionBuild();

  it('reloads once for a route chunk that fails, then shows the boot error screen', async () => {
    const { page, documentLoads } = await openPage(served.context);
    let blocked = 0;
    await page.route(/\/assets\/Onboarding-[^/]+\.js$/, (route) => {
      blocked += 1;
      return route.abort();
    });
    await page.goto(`${served.origin}/`);
    await page.waitForSelector('[data-boot-error]', { timeout: 15000 });
    assert.match(await page.textContent('[data-boot-error] h1'), /Tessellarium could not start/);
    assert.equal(documentLoads.length, 2, `documents loaded: ${documentLoads.join(', ')}`);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('zq:reloaded-for-preload-error')), '1');
    assert.ok(blocked >= 2);
    // A later failure in the same tab session never loops.
    await page.waitForTimeout(500);
    assert.equal(documentLoads.length, 2);
    await page.close();
  });

  it('a lazy dialog whose chunk fails renders nothing and tells the user, without a reload', async () => {
    const { page, documentLoads } = await openPage(served.context);
    await page.route(/\/assets\/LanguageSheet-[^/]+\.js$/, (route) => route.abort());
    await page.goto(`${served.origin}/`);
    await page.waitForSelector('[data-open-language]');
    await page.click('[data-open-language]');
    await page.waitForSelector('[data-chunk-notice]');
    assert.match(await page.textContent('[data-chunk-notice]'), /Could not load this view/);
    assert.equal(await page.locator('[role="dialog"]').count(), 0);
    assert.equal(await page.locator('[data-boot-error]').count(), 0);
    assert.equal(documentLoads.length, 1);

    // Once the chunk can be fetched again, the next open loads it afresh.
    await page.unroute(/\/assets\/LanguageSheet-[^/]+\.js$/);
    await page.click('[data-open-language]');
    await page.waitForSelector('[role="dialog"]');
    await page.close();
  });

  it('offline, a dialog that has not loaded yet says so and nothing reloads', async () => {
    const { page, documentLoads } = await openPage(served.context);
    await page.goto(`${served.origin}/`);
    await page.waitForSelector('[data-open-language]');
    await served.context.setOffline(true);
    try {
      await page.click('[data-open-language]');
      await page.waitForSelector('[data-chunk-notice]');
      assert.match(await page.textContent('[data-chunk-notice]'), /You're offline/);
      assert.equal(await page.locator('[role="dialog"]').count(), 0);
      await page.waitForTimeout(300);
      assert.equal(documentLoads.length, 1);
    } finally {
      await served.context.setOffline(false);
    }
    await page.close();
  });
});

