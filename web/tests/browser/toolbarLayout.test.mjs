import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { enterWorkspace } from './notesPage.mjs';
import { servedTestBuild } from './testBuild.mjs';

// The toolbar arrangement board in Chromium: reached from the sidebar's design menu and the settings window, a button
// dragged into the + menu stays there after a reload, a refused drop stores nothing, and the stock
// layout is kept as a cleared register.

describe('toolbar layout in Chromium', () => {
  const served = servedTestBuild();

  const storedLayout = (page) => page.evaluate(() => window.__zqTest.loadLocalSettings().formatBar.layout ?? null);

  async function openToolbarPane(page) {
    // From the sidebar's design menu into the settings window, then to its toolbar pane.
    await page.click('[data-appearance-trigger]');
    await page.click('[data-design-menu] [data-open-pane="design"]');
    await page.click('[data-settings-category="formatBar"]');
    // The board's bar and menus must be on screen together while dragging: the window fills the page.
    if ((await page.getAttribute('[data-action="settings-full"]', 'aria-pressed')) !== 'true') await page.click('[data-action="settings-full"]');
    await page.waitForSelector('[data-zone="bar"] [data-key="undo"]');
  }

  async function drag(page, from, to, { below = false } = {}) {
    const start = await page.locator(from).boundingBox();
    const end = await page.locator(to).boundingBox();
    await page.mouse.move(start.x + start.width / 2, start.y + start.height / 2);
    await page.mouse.down();
    const x = end.x + end.width / 2;
    const y = below ? end.y + end.height * 0.8 : end.y + end.height * 0.2;
    await page.mouse.move(x, y, { steps: 12 });
    await page.mouse.up();
  }

  it('keeps a button dragged into the + menu across a reload and clears the register on reset', async () => {
    const { page, errors } = await openPage(served.context);
    // Tall enough for the bar and the menus to be on screen together while dragging.
    await page.setViewportSize({ width: 1280, height: 1600 });
    const key = await enterWorkspace(page, served.origin, { fresh: true });
    await openToolbarPane(page);
    assert.equal(await storedLayout(page), null);

    // A panel button may not go into the menu: the drop shows why and stores nothing.
    await drag(page, '[data-zone="bar"] [data-key="heading"]', '[data-zone="menu"] [data-key="table"]');
    await page.waitForFunction(() => document.querySelector('.zq-board-alert')?.textContent === 'Heading can be on the bar or hidden, not in the + menu.');
    assert.equal(await storedLayout(page), null);
    assert.equal(await page.locator('[data-zone="bar"] [data-key="heading"]').count(), 1);

    await drag(page, '[data-zone="bar"] [data-key="bold"]', '[data-zone="menu"] [data-key="table"]');
    await page.waitForSelector('[data-zone="menu"] [data-key="bold"]');
    await page.waitForFunction(() => JSON.parse(window.__zqTest.loadLocalSettings().formatBar.layout?.v ?? '{}').menu?.includes('bold'));

    await page.reload();
    await enterWorkspace(page, served.origin, { keyHex: key });
    await openToolbarPane(page);
    await page.waitForSelector('[data-zone="menu"] [data-key="bold"]');
    assert.equal(await page.locator('[data-zone="bar"] [data-key="bold"]').count(), 0);

    await page.click('.zq-pane-reset');
    await page.click('.zq-pane-reset');
    await page.waitForSelector('[data-zone="bar"] [data-key="bold"]');
    const cleared = await storedLayout(page);
    assert.equal(cleared?.v, null);
    assert.deepEqual(errors, []);
  });
});
