import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace, openSettingsAt, seedNotes } from './notesPage.mjs';

// Checkbox effects in Chromium: every effect of the catalogue plays from a real tick in a note,
// none throws or is dropped, each ends by itself before the 4,500 ms cap, and the overlay canvas
// goes 4,000 ms after the last one; the tasks pane's picker drives what a tick plays.

const BATCH = 8;
// The busy cap (4,500 ms) on the effects' clock, which runs at half speed with frame gaps of at most 40 ms.
const CAP_OWN_SECONDS = 4.5 * 0.5;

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
    await page.evaluate(() => {
      window.overlayRemovals = [];
      new MutationObserver((records) => {
        const removed = records.some((record) => [...record.removedNodes].some((node) => node instanceof HTMLCanvasElement && node.hasAttribute('data-zq-effects')));
        if (removed) window.overlayRemovals.push(performance.now());
      }).observe(document.body, { childList: true });
    });
    // The ids as the picker lists them, so the check covers exactly what a person can choose.
    await openSettingsAt(page, 'tasks');
    const ids = await catalogue(page);
    assert.equal(ids.length, 169);
    await closeSettings(page);
    const boxes = await openTasks(page);

    const released = [];
    const ended = [];
    await page.evaluate(() => [window.__zqTest.takeEffectReleases(), window.__zqTest.takeEffectEnds()]);
    for (let start = 0; start < ids.length; start += BATCH) {
      const batch = ids.slice(start, start + BATCH);
      for (const [index, id] of batch.entries()) {
        await page.evaluate((effect) => window.__zqTest.updateSettings((current) => ({ ...current, taskConfetti: true, taskCheckboxEffects: [effect] })), id);
        await page.locator(boxes).nth(index).click();
      }
      await page.waitForFunction(() => !window.__zqTest.effectsPlaying(), null, { timeout: 10_000, polling: 20 });
      released.push(...(await page.evaluate(() => window.__zqTest.takeEffectReleases())));
      // A play the cap released still has to end by itself.
      await waitForValue(
        async () => ended.push(...(await page.evaluate(() => window.__zqTest.takeEffectEnds()))),
        (count) => count >= start + batch.length,
        "the batch's plays end",
      );
      for (const [index] of batch.entries()) await page.locator(boxes).nth(index).uncheck();
    }
    // Each effect played once, from its own tick, and ended by itself. Its length on the effects'
    // own clock keeps it inside the busy cap whenever frames come at least every 40 ms; a loaded
    // machine that draws fewer frames stretches the wall-clock length, which the cap then bounds.
    assert.deepEqual(ended.map((play) => play.id).sort(), [...ids].sort());
    assert.deepEqual(released.map((play) => play.id).sort(), [...ids].sort());
    assert.deepEqual(released.filter((play) => play.how !== 'done' && play.how !== 'cap'), []);
    assert.deepEqual(ended.filter((play) => play.ownSeconds >= CAP_OWN_SECONDS), []);
    const slowest = ended.reduce((worst, play) => (play.ownSeconds > worst.ownSeconds ? play : worst));
    const capped = released.filter((play) => play.how === 'cap').length;
    assert.deepEqual(warnings, []);
    assert.deepEqual(errors, []);

    // The overlay goes 4,000 ms after the last particle ended, not before: timed in the page, where
    // a loaded machine cannot stretch the gap between the end and the look.
    const lastEnd = Math.max(...ended.map((play) => play.at));
    const removedAt = await waitForValue(
      () => page.evaluate((after) => window.overlayRemovals.find((at) => at > after) ?? null, lastEnd),
      (at) => at !== null,
      'the overlay goes after the last play',
    );
    assert.ok(removedAt - lastEnd >= 3900, `the canvas went ${Math.round(removedAt - lastEnd)} ms after the last play`);
    assert.equal(await page.locator('canvas[data-zq-effects]').count(), 0);
    console.log(`longest effect ${slowest.id}: ${slowest.ownSeconds.toFixed(2)} s of effect time; ${capped} released by the cap`);
    await page.close();
  });

  it('plays what the picker chose, and nothing once the switch is off', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(() => window.__zqTest.updateSettings((current) => ({ ...current, taskConfetti: true, taskCheckboxEffects: ['random'] })));
    await openSettingsAt(page, 'tasks');
    await page.waitForSelector('[data-effect-picker] button[aria-pressed="true"]:has-text("Random (All)")');
    // The overlay of a preview goes again a few seconds after it ends, which a loaded machine can
    // reach before a later look: watch for it from before the tick.
    await page.evaluate(() => {
      window.overlaySeen = new Promise((resolve) => {
        setTimeout(() => resolve(false), 20_000);
        new MutationObserver((_, observer) => {
          if (!document.querySelector('canvas[data-zq-effects]')) return;
          observer.disconnect();
          resolve(true);
        }).observe(document.body, { childList: true });
      });
    });
    await page.click('[data-effect-id="coin"] input');
    await page.waitForSelector('[data-effect-id="coin"] input:checked');
    await waitForValue(() => page.evaluate(() => window.__zqTest.loadLocalSettings().taskCheckboxEffects), (list) => list.length === 1 && list[0] === 'coin', 'stored effects');
    // The tick in the picker previews the effect on the overlay.
    assert.equal(await page.evaluate(() => window.overlaySeen), true, 'the tick previews the effect');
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
