import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, servedProductionBuild } from './harness.mjs';

describe('dialogs and layers in Chromium', () => {
  const served = servedProductionBuild();

  async function catalogue() {
    const opened = await openPage(served.context);
    await opened.page.goto(`${served.origin}/?demo=1#ui-catalog`);
    await opened.page.waitForSelector('[data-screen="catalogue"]');
    return opened;
  }

  const focusInDialog = (page) =>
    page.evaluate(() => Boolean(document.activeElement?.closest('[role="dialog"]')));

  it('keeps focus trapped in a dialog and gives it back on close', async () => {
    const { page, errors } = await catalogue();
    await page.click('[data-demo="open-modal"]');
    await page.waitForSelector('[role="dialog"]');
    assert.ok(await focusInDialog(page));
    for (let press = 0; press < 7; press += 1) {
      await page.keyboard.press('Tab');
      assert.ok(await focusInDialog(page), `focus left the dialog after ${press + 1} Tab presses`);
    }
    await page.focus('[data-demo="modal-last"]');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Close');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-demo')), 'modal-last');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[role="dialog"]', { state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-demo')), 'open-modal');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('Escape closes only the topmost layer', async () => {
    const { page, errors } = await catalogue();
    await page.click('[data-demo="open-modal"]');
    await page.click('[role="dialog"] button[aria-label="Fruit"]');
    await page.waitForSelector('[role="menu"]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[role="menu"]', { state: 'detached' });
    assert.equal(await page.locator('[role="dialog"]').count(), 1);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Fruit');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[role="dialog"]', { state: 'detached' });

    await page.click('[data-demo="open-popover"]');
    await page.waitForSelector('[data-demo="popover-body"]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-demo="popover-body"]', { state: 'detached' });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('a menu near the bottom of a short window opens above its button', async () => {
    const { page } = await catalogue();
    await page.setViewportSize({ width: 600, height: 360 });
    await page.click('[data-demo="open-modal"]');
    const button = page.locator('[role="dialog"] button[aria-label="Fruit"]');
    await page.evaluate(() => {
      const dialog = document.querySelector('[role="dialog"]');
      dialog.style.position = 'fixed';
      dialog.style.bottom = '8px';
    });
    await button.click();
    const menu = page.locator('[role="menu"]');
    await menu.waitFor();
    const buttonBox = await button.boundingBox();
    const menuBox = await menu.boundingBox();
    assert.ok(menuBox.y + menuBox.height <= buttonBox.y, 'menu should sit above its button');
    assert.ok(menuBox.y >= 8);
    await page.close();
  });
});
