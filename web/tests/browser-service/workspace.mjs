// Shared by the tests that run the app against the local sync service: the test build served
// once per file, a fresh browser profile per case, and the steps a person takes to make an
// account and put it behind a PIN.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before } from 'node:test';
import { launchBrowser, openPage } from '../browser/harness.mjs';
import { buildTestBundle, serveDirectory } from '../browser/testBuild.mjs';

export const PIN = '2468';

/** Builds and serves the test bundle against the service named in the environment; answers `{ origin, close }`. */
async function serveAppForService() {
  const serviceUrl = process.env.SYNC_SERVICE_URL ?? '';
  const anonKey = process.env.SYNC_SERVICE_ANON_KEY ?? '';
  if (!serviceUrl || !anonKey) throw new Error('SYNC_SERVICE_URL and SYNC_SERVICE_ANON_KEY are not set: run through scripts/sync-service -- ...');
  process.env.VITE_SYNC_SERVICE_URL = serviceUrl;
  process.env.VITE_SYNC_SERVICE_ANON_KEY = anonKey;
  // The local service's files host stands in for the maker's, so blobs take the same road as there.
  process.env.VITE_FILES_HOST_URL = `${serviceUrl}/files/v1`;
  const bundle = await buildTestBundle();
  const server = await serveDirectory(bundle.outDir);
  return {
    origin: server.origin,
    close: async () => {
      await server.close();
      await bundle.remove();
    },
  };
}

/**
 * Serves the app for the calling test file (built before its first case, removed after its last)
 * and answers `withProfile(run, options)` bound to it.
 */
export function servedForService() {
  let app = null;
  before(async () => {
    app = await serveAppForService();
  });
  after(async () => {
    await app?.close();
  });
  return (run, options) => {
    if (!app) throw new Error('the app is served only once the file\'s cases run');
    return withProfile(app.origin, run, options);
  };
}

/** Runs `run(page, errors)` in a fresh profile opened at the first onboarding screen. */
export async function withProfile(origin, run, options = {}) {
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openPage(browser.context);
    if (options.clock) await page.clock.install();
    await options.beforeLoad?.(page);
    await page.goto(origin);
    await page.waitForSelector('[data-screen="onboarding"][data-step="choose"]');
    await run(page, errors);
  } finally {
    await browser.close();
  }
}

export async function signInWith(page, phrase) {
  await page.click('[data-action="import"]');
  await page.fill('[data-phrase-input]', phrase);
  await page.click('[data-action="continue"]');
}

export async function createAccount(page) {
  await page.click('[data-action="create"]');
  await page.click('[data-sync]');
  await page.click('[data-action="show-phrase"]');
  const phrase = (await page.locator('[data-phrase-words] li').allTextContents()).join(' ');
  assert.equal(phrase.split(' ').length, 12);
  await page.click('[data-stored]');
  await page.click('[data-action="continue"]');
  await page.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
  await waitForWelcome(page);
  return phrase;
}

export const WELCOME_TITLE = 'Welcome to Tessellarium';

/**
 * Waits, without asking for a pass, until a new account's welcome note and its flag are on the
 * service: the account's own work in a test starts after them, so what a check counts or times
 * is the test's alone. Answers the note.
 */
export async function waitForWelcome(page) {
  const state = () =>
    page.evaluate(async (title) => {
      const { notesRepo, loadLocalSettings, settingsDirty } = window.__zqTest;
      const note = (await notesRepo.listNotes()).find((found) => found.title === title) ?? null;
      return { note, flag: loadLocalSettings().welcomeNoteSeeded, settingsDirty: settingsDirty() };
    }, WELCOME_TITLE);
  const deadline = Date.now() + 60_000;
  for (;;) {
    const now = await state();
    if (now.note?.dirty === 0 && typeof now.note.syncedNonce === 'string' && now.flag && !now.settingsDirty) return now.note;
    if (Date.now() > deadline) assert.fail(`the welcome note and its flag are sent: ${JSON.stringify({ ...now, note: now.note && { dirty: now.note.dirty, syncedNonce: now.note.syncedNonce } })}`);
    await page.waitForTimeout(300);
  }
}

/** A PIN (and a duress PIN) set in the security settings, the app lock turned on, then "Lock now" unless told otherwise. */
export async function lockBehindPin(page, { pin = PIN, duress, lockNow = true } = {}) {
  await page.click('[data-open-settings]');
  await page.click('[data-settings-category="security"]');
  await page.click('[data-tab="pin"]');
  await page.fill('[data-new]', pin);
  await page.fill('[data-confirm]', pin);
  await page.click('[data-action="save-pin"]');
  await page.waitForSelector('[data-pin-notice]:has-text("PIN saved.")');
  if (duress) {
    await page.fill('[data-duress-new]', duress);
    await page.fill('[data-duress-confirm]', duress);
    await page.click('[data-action="save-duress"]');
    await page.waitForSelector('[data-pin-notice]:has-text("Duress PIN saved.")');
  }
  await page.click('[data-tab="lock"]');
  await page.click('[data-app-lock]');
  await page.fill('[data-app-lock-pin] [data-pin-input]', pin);
  await page.click('[data-app-lock-pin] button[type="submit"]');
  await page.waitForSelector('[data-app-lock]:checked', { timeout: 20_000 });
  if (!lockNow) return;
  await page.click('[data-action="lock-now"]');
  await page.waitForSelector('[data-screen="lock"] [data-pin-input]');
}

export async function typePin(page, pin) {
  await page.fill('[data-pin-input]', pin);
  await page.click('[data-action="unlock-pin"]');
}

/** Asks the app for a pass the way the network coming back does. */
export const syncNow = (page) => page.evaluate(() => window.dispatchEvent(new Event('online')));

/** The note as this device stores it, or null. */
export const storedNote = (page, title) =>
  page.evaluate(async (wanted) => (await window.__zqTest.notesRepo.listNotes()).find((note) => note.title === wanted) ?? null, title);

/** Waits until the note with this title is clean here and its body passes the test, asking for passes meanwhile. */
export async function waitForNote(page, title, test, what) {
  const deadline = Date.now() + 20_000;
  for (;;) {
    const note = await storedNote(page, title);
    if (note && note.dirty === 0 && test(note)) return note;
    if (Date.now() > deadline) assert.fail(`${what}: ${JSON.stringify(note)}`);
    await syncNow(page);
    await page.waitForTimeout(300);
  }
}

/** Makes a note through the list's button, the title field and the editor. */
export async function newNote(page, title, body) {
  await page.click('.zq-list-tools .zq-primary');
  await page.waitForSelector('.zq-tab[aria-selected="true"]');
  await page.fill('.zq-note-title', title);
  await page.click('.ProseMirror');
  await page.keyboard.type(body);
  await page.waitForFunction(
    async ([wanted, text]) => (await window.__zqTest.notesRepo.listNotes()).some((note) => note.title === wanted && note.body.includes(text)),
    [title, body],
  );
}

/** Writes to the service's database directly, as someone with access to the server but not to the sync key would. */
export const forge = (sql, ...values) =>
  execFileSync('psql', [process.env.SYNC_SERVICE_DATABASE_URL, '-v', 'ON_ERROR_STOP=1', '-qAt', ...values.flatMap((value, i) => ['-v', `v${i}=${value}`])], {
    // Read from standard input, as psql fills in the :'vN' values only there.
    input: sql,
    encoding: 'utf8',
  });
