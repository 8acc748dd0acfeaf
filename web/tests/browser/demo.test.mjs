import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { chromium } from 'playwright-core';
import { openPage, waitForValue } from './harness.mjs';
import { openSettingsAt } from './notesPage.mjs';
import { buildTestBundle, serveDirectory } from './testBuild.mjs';

// The demo in Chromium, on a build that names a web-app host and a sync service: the service is a
// recorder on loopback that must hear nothing from a demo page. The web-app host's name is mapped
// to loopback so that its "?demo=1" address is rewritten as it would be on the real host.

const WEB_APP_HOST = 'app.zq.test';
// The journal history the demo adds beside the seed files, for the wellness statistics.
const HISTORY_DAYS = 26;
// The example items the demo adds beside the seed files, by type: two logins, a card, a contact,
// twelve calendar events and a task; then the rich items: two canvases, a drawing, a doodle, two
// files, an SSH key, an identity, a login, a Wi-Fi network, a contact and two templates.
const EXAMPLE_TYPES = ['login', 'login', 'card', 'contact', ...Array(12).fill('event'), 'task'];
const RICH_TYPES = ['canvas', 'canvas', 'drawing', 'doodle', 'file', 'file', 'ssh-key', 'identity', 'login', 'wifi', 'contact', 'template', 'template'];
const seedDir = new URL('../../src/demo/seeds/en/', import.meta.url);

async function seedFiles() {
  const out = [];
  for (const name of (await readdir(seedDir)).sort()) {
    const text = await readFile(new URL(name, seedDir), 'utf8');
    const field = (key) => new RegExp(`^${key}: (.*)$`, 'm').exec(text)?.[1]?.trim();
    out.push({ title: field('title'), type: field('type') ?? 'note', starred: field('starred') === 'true' });
  }
  return out;
}

async function demoPhrase() {
  const config = await readFile(new URL('../../src/boot/config.ts', import.meta.url), 'utf8');
  return /demoPhrase: '([a-z ]+)'/.exec(config)[1];
}

const rowTitles = (page) => page.$$eval('.zq-rows [data-item-id] .zq-row-title', (rows) => rows.map((row) => row.textContent.replace(/^[★🔒\s]+/u, '').trim()));

async function waitForDemo(page) {
  await page.waitForSelector('[data-screen="notes"]', { timeout: 60_000 });
  await page.waitForSelector('[data-demo-banner]');
  await page.waitForSelector('.zq-rows [data-item-id]');
}

describe('demo mode', () => {
  const heard = [];
  let service;
  let build;
  let server;
  let browser;
  let userDataDir;
  let seeds;
  let origin;
  let appOrigin;

  before(async () => {
    service = createServer((request, response) => {
      heard.push(`${request.method} ${request.url}`);
      response.writeHead(503).end();
    });
    await new Promise((done) => service.listen(0, '127.0.0.1', done));
    process.env.VITE_SYNC_SERVICE_URL = `http://127.0.0.1:${service.address().port}`;
    process.env.VITE_SYNC_SERVICE_ANON_KEY = 'anon-key-of-the-recorder';
    process.env.VITE_WEB_APP_HOST = WEB_APP_HOST;
    build = await buildTestBundle();
    server = await serveDirectory(build.outDir);
    origin = server.origin;
    appOrigin = `http://${WEB_APP_HOST}:${new URL(origin).port}`;
    userDataDir = await mkdtemp(join(tmpdir(), 'zq-chromium-'));
    browser = await chromium.launchPersistentContext(userDataDir, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: [
        '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
        `--host-resolver-rules=MAP ${WEB_APP_HOST} 127.0.0.1`,
        `--unsafely-treat-insecure-origin-as-secure=${appOrigin}`,
      ],
    });
    seeds = await seedFiles();
  });
  after(async () => {
    await browser?.close();
    if (userDataDir) await rm(userDataDir, { recursive: true, force: true });
    await server?.close();
    await build?.remove();
    await new Promise((done) => (service ? service.close(done) : done()));
  });

  /** A page that fails the test for any request to the service, even one the recorder never receives. */
  async function demoPage() {
    const opened = await openPage(browser);
    opened.serviceRequests = [];
    opened.page.on('request', (request) => {
      if (request.url().startsWith(process.env.VITE_SYNC_SERVICE_URL)) opened.serviceRequests.push(request.url());
    });
    return opened;
  }

  it('starts from "/demo" and "/demo/" with the seeded notes, the starred welcome note and the banner, and sends nothing to the service', async () => {
    const notes = seeds.filter((seed) => seed.type === 'note');
    for (const path of ['/demo', '/demo/']) {
      const { page, errors, serviceRequests } = await demoPage();
      await page.goto(`${origin}${path}`);
      await waitForDemo(page);
      const titles = await waitForValue(() => rowTitles(page), (value) => value.length === notes.length, 'note rows');
      assert.deepEqual([...titles].sort(), notes.map((seed) => seed.title).sort());
      const welcome = page.locator('.zq-rows [data-item-id]', { hasText: 'Welcome to Tessellarium' });
      assert.equal(await welcome.count(), 1);
      const stored = await page.evaluate(async () => {
        const rows = await window.__zqTest.db.notes.toArray();
        return { name: window.__zqTest.db.name, count: rows.length, types: rows.map((row) => row.type).sort(), starred: rows.filter((row) => row.starred === 1).map((row) => row.title) };
      });
      assert.equal(stored.name, 'tessellarium-demo');
      assert.deepEqual(stored.types, [...seeds.map((seed) => seed.type), ...Array(HISTORY_DAYS).fill('journal'), ...EXAMPLE_TYPES, ...RICH_TYPES].sort());
      assert.deepEqual(stored.starred.sort(), seeds.filter((seed) => seed.starred).map((seed) => seed.title).sort());
      await welcome.click();
      await page.waitForFunction(() => document.querySelector('.ProseMirror')?.textContent?.includes('Tessellarium keeps your notes') === true);
      assert.equal(await page.getAttribute('[data-demo-banner] a[data-action="leave-demo"]', 'href'), `https://${WEB_APP_HOST}/`);
      // The banner is a strip across the top; the panes start below it and keep the window's width.
      const boxes = await page.evaluate(() => Object.fromEntries(['[data-demo-banner]', '.zq-sidebar', '.zq-dock'].map((selector) => [selector, document.querySelector(selector).getBoundingClientRect().toJSON()])));
      assert.equal(boxes['[data-demo-banner]'].width, page.viewportSize().width);
      assert.equal(boxes['.zq-sidebar'].left, 0);
      assert.ok(boxes['.zq-sidebar'].top >= boxes['[data-demo-banner]'].bottom, JSON.stringify(boxes));
      assert.equal(Math.round(boxes['.zq-dock'].right), page.viewportSize().width);
      assert.ok(boxes['.zq-dock'].width > 400, JSON.stringify(boxes));
      // A folder's name fills its row beside the small expand toggle.
      const folder = await page.evaluate(() => ['.zq-folders .zq-folder-toggle', '.zq-folders [data-folder-button]'].map((selector) => document.querySelector(selector).getBoundingClientRect().width));
      assert.ok(folder[0] < 30 && folder[1] > 150, JSON.stringify(folder));
      assert.equal(await page.evaluate(() => window.__zqTest.accountStatus()), 'authenticated');
      // The sync paths stand down: give a pass the time it would take to start.
      await page.waitForTimeout(1_000);
      assert.deepEqual(serviceRequests, []);
      assert.deepEqual(errors, []);
      await page.close();
    }
    assert.deepEqual(heard, []);
  });

  it('keeps edits over a reload, starts from the seed again in a new tab, and refuses every sign-in', async () => {
    const first = await demoPage();
    await first.page.goto(`${origin}/demo`);
    await waitForDemo(first.page);
    const edited = await first.page.evaluate(async () => {
      const { db, notesRepo } = window.__zqTest;
      const welcome = (await db.notes.toArray()).find((row) => row.title === 'Welcome to Tessellarium');
      await notesRepo.updateNote(welcome.id, { title: 'Edited welcome' });
      await notesRepo.createNote('My own note', 'mine');
      return welcome.id;
    });
    await first.page.reload();
    await waitForDemo(first.page);
    const afterReload = await first.page.evaluate(async (id) => {
      const { db } = window.__zqTest;
      return { title: (await db.notes.get(id)).title, count: await db.notes.count() };
    }, edited);
    assert.deepEqual(afterReload, { title: 'Edited welcome', count: seeds.length + HISTORY_DAYS + EXAMPLE_TYPES.length + RICH_TYPES.length + 1 });
    const refused = await first.page.evaluate(async (phrase) => [await window.__zqTest.signInWithPhrase(phrase), await window.__zqTest.createLocalVault(phrase)], await demoPhrase());
    assert.deepEqual(refused, [
      { ok: false, error: 'Sign-in is disabled in the demo.' },
      { ok: false, error: 'Sign-in is disabled in the demo.' },
    ]);
    assert.deepEqual(first.serviceRequests, []);
    await first.page.close();

    const second = await demoPage();
    await second.page.goto(`${origin}/demo`);
    await waitForDemo(second.page);
    const fresh = await second.page.evaluate(async (id) => {
      const { db } = window.__zqTest;
      return { title: (await db.notes.get(id)).title, count: await db.notes.count() };
    }, edited);
    assert.deepEqual(fresh, { title: 'Welcome to Tessellarium', count: seeds.length + HISTORY_DAYS + EXAMPLE_TYPES.length + RICH_TYPES.length });
    assert.deepEqual(second.serviceRequests, []);
    assert.deepEqual(second.errors, []);
    await second.page.close();
    assert.deepEqual(heard, []);
  });

  it('shows the demo\'s refusals where the visitor meets them: the phrase and the sync status', async () => {
    const { page, errors, serviceRequests } = await demoPage();
    await page.goto(`${origin}/demo`);
    await waitForDemo(page);
    assert.equal(await page.getAttribute('[data-sync-status]', 'data-sync-status'), 'demo');
    await page.waitForFunction(() => document.querySelector('[data-sync-status]')?.textContent === 'Demo, not synced');
    assert.equal(await page.getAttribute('[data-sync-status]', 'title'), 'Demo mode: changes stay in this browser until the demo opens here again');
    await page.click('[data-open-settings]');
    await page.click('[data-settings-category="security"]');
    await page.click('[data-tab="phrase"]');
    assert.equal(
      await page.textContent('[data-phrase-tab] [data-demo-phrase]'),
      'This is the demo\'s phrase. It is public, so the app does not accept it for a real account. Create an account to get your own.',
    );
    assert.deepEqual(serviceRequests, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows the seeded medications and starter factors in the tracker settings and the water counter on a journal day', async () => {
    const { page, errors, serviceRequests } = await demoPage();
    await page.goto(`${origin}/demo`);
    await waitForDemo(page);
    await openSettingsAt(page, 'trackers');
    const texts = (selector) => page.$$eval(selector, (nodes) => nodes.map((node) => node.textContent.trim()));
    assert.deepEqual(await texts('[data-medication] h4'), ['Vitamin D · 1 tablet', 'Magnesium · 400 mg']);
    assert.deepEqual(await texts('[data-setting="trackers.factors"] .zq-tracker-dose-name'), ['Work', 'Family', 'Travel', 'Holiday', 'Deadline', 'Sick', 'Period', 'Bad weather']);
    await page.click('[data-action="settings-close"]');
    await page.waitForSelector('[data-settings-window]', { state: 'detached' });
    await page.click('[data-section-button="journal"]');
    await page.click('.zq-row:has-text("Arrival")');
    const counter = '.zq-tracker-day [data-custom-tracker]:has-text("Water")';
    await page.waitForSelector(counter);
    assert.equal(await page.textContent(`${counter} [data-counter-total]`), '0/8');
    assert.deepEqual(serviceRequests, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('lists the drawings and files of each space: the mind map under Projects, the team board under Work', async () => {
    const { page, errors, serviceRequests } = await demoPage();
    await page.goto(`${origin}/demo`);
    await waitForDemo(page);
    const shown = async (section, count) => {
      await page.click(`[data-section-button="${section}"]`);
      return [...(await waitForValue(() => rowTitles(page), (value) => value.length === count, `${section} rows`))].sort();
    };
    assert.deepEqual(await shown('drawings', 2), ['Beach doodle', 'Home office plan']);
    assert.deepEqual(await shown('files', 1), ['Tessellarium guide.pdf']);
    await page.click('[data-space-button="s1"]');
    assert.deepEqual(await shown('drawings', 1), ['Launch ideas']);
    assert.deepEqual(await shown('files', 1), ['Launch checklist.txt']);
    await page.click('[data-space-button="work"]');
    assert.deepEqual(await shown('drawings', 1), ['Team board']);
    assert.deepEqual(serviceRequests, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('writes "?demo=1" on the web-app host as "/demo" and starts the demo there', async () => {
    const { page, errors, serviceRequests } = await demoPage();
    await page.goto(`${appOrigin}/?demo=1`);
    await waitForDemo(page);
    assert.equal(new URL(page.url()).pathname, '/demo');
    assert.equal(new URL(page.url()).search, '');
    assert.deepEqual(serviceRequests, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('leaves the real workspace of the same profile untouched, which refuses the demo phrase as published', async () => {
    const demo = await demoPage();
    await demo.page.goto(`${origin}/demo`);
    await waitForDemo(demo.page);
    await demo.page.close();
    const { page } = await openPage(browser);
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => window.__zqTest !== undefined && window.__zqTest.accountStatus() === 'onboarding');
    const real = await page.evaluate(async () => {
      const { db } = window.__zqTest;
      await db.open();
      return { name: db.name, count: await db.notes.count(), settings: localStorage.getItem('tessellarium.settings'), folderMemory: (await indexedDB.databases()).map((entry) => entry.name).filter((name) => name === 'tessellarium-markdown') };
    });
    assert.deepEqual(real, { name: 'tessellarium', count: 0, settings: null, folderMemory: [] });
    const refused = await page.evaluate(async (phrase) => window.__zqTest.signInWithPhrase(phrase), await demoPhrase());
    assert.equal(refused.ok, false);
    assert.match(refused.error, /^This phrase is published/);
    // The refusal came before any request; the same page with a phrase of its own does reach the
    // recorder, so the silence of the demo pages above is the demo's and not a build without a service.
    const before = heard.length;
    const other = await page.evaluate(async () => window.__zqTest.signInWithPhrase(window.__zqTest.generatePhrase()));
    assert.equal(other.ok, false);
    assert.ok(heard.length > before, 'a real sign-in reaches the service');
    await page.close();
  });

  it('gives a new local vault exactly one welcome note', async () => {
    const { page, errors } = await openPage(browser);
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => window.__zqTest !== undefined && window.__zqTest.accountStatus() === 'onboarding');
    const vault = await page.evaluate(async () => {
      const { db, createLocalVault, generatePhrase, loadLocalSettings } = window.__zqTest;
      const created = await createLocalVault(generatePhrase());
      const rows = await db.notes.toArray();
      return { created, titles: rows.map((row) => row.title), seeded: loadLocalSettings().welcomeNoteSeeded };
    });
    assert.equal(vault.created.ok, true);
    assert.deepEqual(vault.titles, ['Welcome to Tessellarium']);
    assert.equal(vault.seeded, true);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
