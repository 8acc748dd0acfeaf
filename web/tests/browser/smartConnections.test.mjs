import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { enterWorkspace, openSettingsAt, seedNotes } from './notesPage.mjs';
import { servedWithPluginHost } from './pluginHost.mjs';

// Smart connections in Chromium on the test build: the model files are the small "ZQEV" model of
// tools/plugin-fixtures.mjs, served by the loopback plugin host under their pins, so switching the
// feature on runs the real download, check, reader, tokenizer and index.

describe('smart connections in Chromium', () => {
  const { served, host: pluginHost } = servedWithPluginHost();
  const MODEL = ['models/bekko256-vocab.txt', 'models/bekko256-vectors.bin'];
  const STRAY = 'bekko256-vectors-000000000000.bin';

  async function openApp() {
    const { page, errors } = await openPage(served.context);
    const key = await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(() => Promise.all(['zq-plugins', 'zq-on-device-ai'].map((name) => caches.delete(name))));
    return { page, errors, key };
  }

  const storedNames = (page) => page.evaluate(async () => (await (await caches.open('zq-on-device-ai')).keys()).map((entry) => entry.url.split('/').pop()).sort());
  const relatedTitles = (page) => page.$$eval('.zq-related [data-related-id] .zq-related-title', (titles) => titles.map((title) => title.textContent));

  async function seed(page) {
    const ids = await seedNotes(page, [
      { title: 'Tomato garden', body: 'seeds and soil for the plants' },
      { title: 'Compost plan', body: 'compost for the garden soil', tags: ['garden'] },
      { title: 'Seed list', body: 'tomato seeds for the garden', tags: ['garden'] },
      { title: 'Tax invoice', body: 'bank payment and budget' },
      { title: 'Star night', body: 'telescope and the moon' },
    ]);
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 5);
    return ids;
  }

  async function switchOn(page) {
    await openSettingsAt(page, 'downloads');
    await page.click('[data-plugin-download="smartConnections"]');
    await page.waitForSelector('[data-plugin-switch="smartConnections"][aria-checked="true"]', { timeout: 20000 });
  }

  it('offers the feature beside a note, and switching it on deletes a stray file, downloads, loads and fills the related notes', async () => {
    const { page, errors } = await openApp();
    assert.ok(pluginHost().matchesBuild, 'the plugin fixtures give the pins of the test build');
    await page.evaluate(async (name) => (await caches.open('zq-on-device-ai')).put(`https://localhost:47108/models/${name}`, new Response(new Uint8Array(16))), STRAY);
    await seed(page);
    await page.locator('.zq-row', { hasText: 'Tomato garden' }).click();
    await page.waitForSelector('.zq-related [data-meaning-offer]');
    // Without the model only shared words relate the notes: "Compost plan" shares a single one.
    assert.deepEqual(await relatedTitles(page), ['Seed list']);

    await page.click('[data-meaning-offer-open]');
    await page.waitForSelector('[data-settings-pane="downloads"] [data-plugin-card="smartConnections"] [data-plugin-download="smartConnections"]');
    await page.click('[data-plugin-download="smartConnections"]');
    await page.waitForSelector('[data-plugin-switch="smartConnections"][aria-checked="true"]', { timeout: 20000 });
    const fileNames = MODEL.map((logical) => pluginHost().table[logical].path.split('/').pop()).sort();
    assert.deepEqual(await storedNames(page), fileNames);
    assert.deepEqual(MODEL.map((logical) => pluginHost().requestsFor(pluginHost().table[logical].path).length), [1, 1]);
    assert.equal(await page.evaluate(() => localStorage.getItem('tessellarium.onDeviceAi.meaning')), '1');

    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-settings-window]', { state: 'detached' });
    await waitForValue(() => relatedTitles(page), (titles) => titles.length === 2, 'the meaning neighbours');
    assert.deepEqual((await relatedTitles(page)).sort(), ['Compost plan', 'Seed list']);
    assert.equal(await page.textContent('.zq-related li:has-text("Compost plan") .zq-related-why'), 'Similar meaning');
    assert.equal(await page.locator('[data-meaning-offer]').count(), 0);

    // Both neighbours carry "garden": the tag is offered, and taking it tags the note.
    await page.click('[data-suggested-tag="garden"]');
    await waitForValue(
      () => page.evaluate(async () => (await window.__zqTest.notesRepo.listNotes()).find((note) => note.title === 'Tomato garden').tags),
      (tags) => tags.includes('garden'),
      'the suggested tag on the note',
    );
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('loads the kept model again at the next start without downloading it', async () => {
    const { page, errors, key } = await openApp();
    await seed(page);
    await switchOn(page);
    const downloads = pluginHost().requests.length;
    await enterWorkspace(page, served.origin, { keyHex: key });
    await page.locator('.zq-row', { hasText: 'Compost plan' }).click();
    await waitForValue(() => relatedTitles(page), (titles) => titles.includes('Tomato garden'), 'the meaning neighbours after the restart');
    assert.equal(await page.textContent('.zq-related li:has-text("Tomato garden") .zq-related-why'), 'Similar meaning');
    assert.equal(pluginHost().requests.length, downloads);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('finds duplicate bookmarks and notes, dismisses a pair and opens another side by side', async () => {
    const { page, errors } = await openApp();
    await seed(page);
    await page.evaluate(async () => {
      const { notesRepo } = window.__zqTest;
      for (const url of ['HTTPS://Example.COM', 'https://example.com/', 'https://example.com/?page=2']) await notesRepo.createNote('Example', JSON.stringify({ url }), [], false, 'link');
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
    });
    await switchOn(page);
    await page.waitForSelector('[data-find-duplicates]:not([disabled])', { timeout: 20000 });
    await page.click('[data-find-duplicates]');
    await page.waitForSelector('[data-duplicates-count]');
    // One bookmark pair, then the three garden notes pairwise.
    assert.equal((await page.textContent('[data-duplicates-count]')).trim(), '4 duplicate pairs found');
    assert.deepEqual(await page.$$eval('[data-duplicate-pair]', (pairs) => pairs.map((pair) => pair.getAttribute('data-duplicate-kind'))), ['bookmark', 'note', 'note', 'note']);

    await page.click('[data-duplicate-kind="bookmark"] [data-duplicate-dismiss]');
    await waitForValue(async () => (await page.textContent('[data-duplicates-count]')).trim(), (text) => text === '3 duplicate pairs found', 'the dismissed pair to leave');
    await page.click('[data-duplicate-kind="note"] [data-duplicate-open]');
    await page.waitForSelector('[data-duplicates-sheet]', { state: 'detached' });
    await page.waitForSelector('[data-settings-window]', { state: 'detached' });
    await page.waitForSelector('.zq-dock-pair');
    assert.deepEqual(errors, []);
    await page.close();
  });
});
