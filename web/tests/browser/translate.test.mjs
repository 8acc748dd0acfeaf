import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { enterWorkspace, seedNotes } from './notesPage.mjs';
import { servedWithPluginHost } from './pluginHost.mjs';

// Translation in Chromium on the test build: the real engine binary is pinned and started in the
// plugin worker; no model ships, so the pairs translate through the scripted stand-in, which tags
// each word with its target ("Hallo" → "Hallo_en" → "Hallo_en_fr"). Everything else is the app's: the note menu,
// the sheet, the downloads through the pins, the worker and the job queue.

describe('translating notes in Chromium', () => {
  const { served, host: pluginHost } = servedWithPluginHost();

  async function openApp() {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(() => Promise.all(['zq-plugins', 'zq-on-device-ai'].map((name) => caches.delete(name))));
    return { page, errors };
  }

  async function openSheet(page, id) {
    await page.click(`.zq-row[data-item-id="${id}"]`);
    await page.click('.zq-note-menu-button');
    await page.getByRole('menuitem', { name: 'Translate…' }).click();
    await page.waitForSelector(`[data-translate-sheet="${id}"]`);
  }

  const requestedModels = () => pluginHost().requests.map((record) => record.path).filter((path) => path.includes('/model-')).map((path) => path.replace(/^translate\/model-|-[0-9a-f]{12}\.bin\.zst$/g, ''));

  it('starts the real engine through its pins, and refuses a damaged, a cut engine and a missing pair', async () => {
    const { page, errors } = await openApp();
    assert.equal(pluginHost().matchesBuild, true);
    const start = (variant) => page.evaluate((which) => window.__zqTest.translateEngineStart(which), variant);
    assert.deepEqual(await start('whole'), { load: 'loaded', run: 'not-loaded' });
    assert.deepEqual(await start('damaged'), { load: 'bad-file' });
    assert.deepEqual(await start('truncated'), { load: 'engine-failed' });
    assert.deepEqual(errors, []);
  });

  it('translates a German note into French through English from the note menu, and saves it beside the note', async () => {
    const { page, errors } = await openApp();
    const body = 'Das ist die **erste** Zeile und nicht mehr.\n\n```\ncode bleibt\n```\n\nSiehe [die Seite](https://example.org/x) und `echo`.';
    const [id] = await seedNotes(page, [{ title: 'Reise', body }]);
    await page.evaluate(() => localStorage.setItem('tessellarium.plugin.translateTo', 'fr'));
    await openSheet(page, id);
    // The interface is English and the note German: English is the default target.
    await page.waitForSelector('[data-translate-source]');
    assert.equal(await page.inputValue('[data-translate-source]'), 'de');
    assert.equal(await page.inputValue('[data-translate-target]'), 'en');
    await page.click('[data-translate-download="de"]');
    await page.waitForSelector('[data-translate-state="done"]', { timeout: 60_000 });
    assert.deepEqual(requestedModels().sort(), ['de-en', 'en-de']);

    // French needs its own language; its download starts a translation through English.
    await page.selectOption('[data-translate-target]', 'fr');
    await page.click('[data-translate-download="fr"]');
    await page.waitForSelector('[data-translate-state="done"]', { timeout: 60_000 });
    const preview = await page.textContent('[data-translate-state="done"]');
    assert.match(preview, /Das_en_fr ist_en_fr die_en_fr/);
    assert.match(preview, /code bleibt/);
    assert.equal(await page.getAttribute('[data-translate-state="done"] a', 'href'), 'https://example.org/x');

    await page.click('[data-translate-save]');
    await page.waitForSelector('[data-translate-sheet]', { state: 'detached' });
    // Opened again, the sheet offers English first; French is chosen again and saved a second time.
    await openSheet(page, id);
    await page.waitForSelector('[data-translate-target]:not([disabled])');
    await page.selectOption('[data-translate-target]', 'fr');
    await page.waitForFunction(() => /_en_fr/.test(document.querySelector('[data-translate-state="done"]')?.textContent ?? ''), null, { timeout: 60_000 });
    await page.click('[data-translate-save]');
    await page.waitForSelector('[data-translate-sheet]', { state: 'detached' });
    const notes = await page.evaluate(async () => (await window.__zqTest.notesRepo.listNotes()).map((note) => ({ title: note.title, body: note.body })));
    const saved = notes.filter((note) => note.title.startsWith('Reise (')).map((note) => note.title).sort();
    assert.deepEqual(saved, ['Reise (French)', 'Reise (French) 2']);
    const translated = notes.find((note) => note.title === 'Reise (French)').body;
    assert.equal(translated, 'Das_en_fr ist_en_fr die_en_fr **erste_en_fr** Zeile_en_fr und_en_fr nicht_en_fr mehr_en_fr.\n\n```\ncode bleibt\n```\n\nSiehe_en_fr [die_en_fr Seite_en_fr](https://example.org/x) und_en_fr `echo`.');
    assert.equal(notes.find((note) => note.title === 'Reise').body, body);
    assert.deepEqual(errors, []);
  });

  it('switching the target while a translation runs starts over with the new pair, the old one unloaded first', async () => {
    const { page, errors } = await openApp();
    const body = Array.from({ length: 30 }, (_, i) => `Zeile ${i}${i % 12 === 0 ? ' SLOWLY' : ''} und die Sache`).join('\n');
    const [id] = await seedNotes(page, [{ title: 'Lang', body }]);
    await openSheet(page, id);
    await page.waitForSelector('[data-translate-download="de"]');
    await page.click('[data-translate-download="de"]');
    await page.waitForSelector('[data-translate-state="running"]', { timeout: 60_000 });
    await page.selectOption('[data-translate-target]', 'fr');
    await page.click('[data-translate-download="fr"]');
    await page.waitForSelector('[data-translate-state="done"]', { timeout: 120_000 });
    const jobs = await page.evaluate(() => window.__zqTest.pluginJobs());
    assert.equal(jobs.length, 1);
    assert.equal(jobs[0].status, 'done');
    assert.match(await page.textContent('[data-translate-state="done"]'), /Zeile_en_fr 0/);
    assert.deepEqual(errors, []);
  });
});
