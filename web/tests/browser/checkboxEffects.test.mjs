import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace, openSettingsAt, seedNotes } from './notesPage.mjs';

// Checkbox effects in Chromium: every effect of the catalogue plays from a real tick in a note,
// none throws or is dropped, each ends by itself before the 4,500 ms cap, and the overlay canvas
// goes 4,000 ms after the last one; the tasks pane's picker drives what a tick plays.

const BATCH = 8;

describe('checkbox effects', () => {
  const served = servedTestBuild();

  async function openTasks(page) {
    const body = Array.from({ length: BATCH }, (_, index) => `- [ ] task ${index + 1}`).join('\n');
    const [id] = await seedNotes(page, [{ title: 'Effects', body }]);
    await page.click(`.zq-row[data-item-id="${id}"]`);
    const boxes = `.zq-note-editor[data-note-id="${id}"] ul[data-type="taskList"] input[type="checkbox"]`;
    await page.waitForFunction((selector) => document.querySelectorAll(selector).length === 8, boxes);
    return boxes;
  }

  async function closeSettings(page) {
    await page.click('[data-action="settings-close"]');
    await page.waitForFunction(() => !document.querySelector('[data-settings-window]'));
  }

  const catalogue = (page) => page.evaluate(() => [...document.querySelectorAll('[data-effect-id]')].map((row) => row.getAttribute('data-effect-id')));

  it('plays every effect from a real tick, each ending on its own, and removes the canvas after the last', async () => {
    const { page, errors } = await openPage(served.context);
    await page.setViewportSize({ width: 1280, height: 860 });
    const warnings = [];
    page.on('console', (message) => {
      if (message.text().includes('[effects]')) warnings.push(message.text());
    });
    await enterWorkspace(page, served.origin, { fresh: true });
    // The ids as the picker lists them, so the check covers exactly what a person can choose.
    await openSettingsAt(page, 'tasks');
    const ids = await catalogue(page);
    assert.equal(ids.length, 169);
    await closeSettings(page);
    const boxes = await openTasks(page);

    const ended = [];
    await page.evaluate(() => window.__zqTest.takeEffectReleases());
    for (let start = 0; start < ids.length; start += BATCH) {
      const batch = ids.slice(start, start + BATCH);
      for (const [index, id] of batch.entries()) {
        await page.evaluate((effect) => window.__zqTest.updateSettings((current) => ({ ...current, taskConfetti: true, taskCheckboxEffects: [effect] })), id);
        await page.locator(boxes).nth(index).click();
      }
      await page.waitForFunction(() => !window.__zqTest.effectsPlaying(), null, { timeout: 10_000, polling: 20 });
      ended.push(...(await page.evaluate(() => window.__zqTest.takeEffectReleases())));
      for (const [index] of batch.entries()) await page.locator(boxes).nth(index).uncheck();
    }
    // Each effect played once, from its own tick, and gave the count back itself, not at the cap.
    assert.deepEqual(ended.map((play) => play.id).sort(), [...ids].sort());
    assert.deepEqual(ended.filter((play) => play.how !== 'done' || play.ms >= 4500), []);
    const slowest = ended.reduce((worst, play) => (play.ms > worst.ms ? play : worst));
    assert.deepEqual(warnings, []);
    assert.deepEqual(errors, []);

    const idleAt = Date.now();
    assert.equal(await page.locator('canvas[data-zq-effects]').count(), 1);
    await page.waitForTimeout(3300);
    assert.equal(await page.locator('canvas[data-zq-effects]').count(), 1, 'the canvas stays a while for the next tick');
    await page.waitForSelector('canvas[data-zq-effects]', { state: 'detached', timeout: 3000 });
    assert.ok(Date.now() - idleAt >= 3900, 'the canvas went too early');
    console.log(`slowest effect ${slowest.id}: ${Math.round(slowest.ms)} ms`);
    await page.close();
  });

  it('plays what the picker chose, and nothing once the switch is off', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(() => window.__zqTest.updateSettings((current) => ({ ...current, taskConfetti: true, taskCheckboxEffects: ['random'] })));
    await openSettingsAt(page, 'tasks');
    await page.waitForSelector('[data-effect-picker] button[aria-pressed="true"]:has-text("Random (All)")');
    await page.click('[data-effect-id="coin"] input');
    await page.waitForSelector('[data-effect-id="coin"] input:checked');
    await waitForValue(() => page.evaluate(() => window.__zqTest.loadLocalSettings().taskCheckboxEffects), (list) => list.length === 1 && list[0] === 'coin', 'stored effects');
    // The tick in the picker previews the effect on the overlay.
    await page.waitForSelector('canvas[data-zq-effects]', { state: 'attached' });
    await closeSettings(page);
    const boxes = await openTasks(page);
    await page.locator(boxes).nth(0).click();
    assert.equal(await page.evaluate(() => window.__zqTest.effectsPlaying()), true);
    await page.waitForFunction(() => !window.__zqTest.effectsPlaying());

    await openSettingsAt(page, 'tasks');
    await page.click('[data-setting="appearance.taskConfetti"] [role="switch"]');
    await page.waitForFunction(() => !document.querySelector('[data-effect-id]'));
    await closeSettings(page);
    await page.locator(boxes).nth(1).click();
    assert.equal(await page.evaluate(() => window.__zqTest.effectsPlaying()), false);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
