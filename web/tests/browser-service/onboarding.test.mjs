// Onboarding in Chromium against the local sync service (run through scripts/sync-service).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, openPage } from '../browser/harness.mjs';
import { buildTestBundle, serveDirectory } from '../browser/testBuild.mjs';

const serviceUrl = process.env.SYNC_SERVICE_URL ?? '';
const anonKey = process.env.SYNC_SERVICE_ANON_KEY ?? '';
if (!serviceUrl || !anonKey) throw new Error('SYNC_SERVICE_URL and SYNC_SERVICE_ANON_KEY are not set: run through scripts/sync-service -- ...');

let bundle;
let server;

before(async () => {
  process.env.VITE_SYNC_SERVICE_URL = serviceUrl;
  process.env.VITE_SYNC_SERVICE_ANON_KEY = anonKey;
  bundle = await buildTestBundle();
  server = await serveDirectory(bundle.outDir);
});

after(async () => {
  await server?.close();
  await bundle?.remove();
});

async function withProfile(run, options = {}) {
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openPage(browser.context);
    if (options.clock) await page.clock.install();
    await page.goto(server.origin);
    await page.waitForSelector('[data-screen="onboarding"][data-step="choose"]');
    await run(page, errors);
  } finally {
    await browser.close();
  }
}

async function signInWith(page, phrase) {
  await page.click('[data-action="import"]');
  await page.fill('[data-phrase-input]', phrase);
  await page.click('[data-action="continue"]');
}

async function createAccount(page) {
  await page.click('[data-action="create"]');
  await page.click('[data-sync]');
  await page.click('[data-action="show-phrase"]');
  const phrase = (await page.locator('[data-phrase-words] li').allTextContents()).join(' ');
  assert.equal(phrase.split(' ').length, 12);
  await page.click('[data-stored]');
  await page.click('[data-action="continue"]');
  await page.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
  return phrase;
}

test('an account created here is the same account when its phrase signs in from a fresh profile', async () => {
  let phrase = '';
  let created = '';
  await withProfile(async (page) => {
    phrase = await createAccount(page);
    created = await page.evaluate(() => window.__zqTest.accountId());
    assert.match(created, /^[0-9a-f]{64}$/);
    await page.evaluate(() => window.__zqTest.signOut());
    await page.waitForSelector('[data-screen="onboarding"]');
  });
  await withProfile(async (page) => {
    await signInWith(page, `  ${phrase.toUpperCase()}  `);
    await page.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
    assert.equal(await page.evaluate(() => window.__zqTest.accountId()), created);
  });
});

test('a published phrase is refused with its text and no retry', async () => {
  await withProfile(async (page) => {
    await signInWith(page, 'legal winner thank year wave sausage worth useful legal winner thank yellow');
    const banner = await page.waitForSelector('[data-sign-in-error]');
    assert.equal(
      await banner.textContent(),
      'This phrase is published, so anyone could open its account. Create a new account to get your own phrase.',
    );
    assert.equal(await page.locator('[data-action="retry"]').count(), 0);
  });
});

test('a device removed from another device is signed out at its next tick', async () => {
  await withProfile(
    async (first) => {
      const phrase = await createAccount(first);
      const removed = await first.evaluate(() => window.__zqTest.deviceId());
      await withProfile(async (second) => {
        await signInWith(second, phrase);
        await second.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
        await second.evaluate((id) => window.__zqTest.revokeDevice(id), removed);
      });
      assert.equal(await first.locator('[data-screen="notes"]').count(), 1);
      await first.clock.fastForward(60_000);
      await first.waitForSelector('[data-screen="onboarding"]', { timeout: 20_000 });
      assert.equal(await first.evaluate(() => window.__zqTest.accountId()), null);
    },
    { clock: true },
  );
});
