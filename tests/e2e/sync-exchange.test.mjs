// The desktop program and a browser as two devices of one account, exchanging notes through the
// sync-service stand-in: the program (test build, with the front end's test build packed for it
// and the stand-in's loopback origin) under Xvfb through WebKitWebDriver, the browser a Chromium
// profile on the same front end. Each side's change reaches the other through the passes the app
// runs on its own.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { buildTestBundle, serveDirectory } from '../../web/tests/browser/testBuild.mjs';
import { createAccount, newNote, storedNote, syncNow, waitForNote, withProfile } from '../../web/tests/browser-service/workspace.mjs';
import { appWindow } from './app-window.mjs';
import { repositoryRoot, startDisplay } from './harness.mjs';
import { startKeyring } from './keyring.mjs';

const assetPack = path.join(repositoryRoot, 'build/test/tools/asset-pack/asset-pack');

/** The stand-in on a loopback port with its own throw-away database; answers `{ url, anonKey, stop }`. */
async function startSyncService() {
  const child = spawn(path.join(repositoryRoot, 'scripts/sync-service'), [], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  child.stderr.on('data', (chunk) => (err += chunk));
  const ended = new Promise((resolve) => child.once('exit', resolve));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await ended;
  };
  for (const deadline = Date.now() + 120_000; !/^SYNC_SERVICE_ANON_KEY=/m.test(out); ) {
    if (child.exitCode !== null || Date.now() > deadline) {
      await stop();
      throw new Error(`the sync service did not start:\n${err}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const value = (name) => new RegExp(`^${name}=(.*)$`, 'm').exec(out)[1].trim();
  return { url: value('SYNC_SERVICE_URL'), anonKey: value('SYNC_SERVICE_ANON_KEY'), stop };
}

const inWindow = (win, script, ...args) => win.driver().evaluate(script, ...args);

/** The note as the program stores it, or null. */
const storedInProgram = (win, title) =>
  inWindow(win, 'return (await window.__zqTest.notesRepo.listNotes()).find((note) => note.title === arguments[0]) ?? null;', title);

/** Asks the program for passes until `accept` takes its stored note with this title (null once gone). */
async function waitInProgram(win, title, accept, what) {
  let note;
  for (const deadline = Date.now() + 60_000; ; ) {
    note = await storedInProgram(win, title);
    if (accept(note)) return note;
    if (Date.now() > deadline) assert.fail(`${what}: ${JSON.stringify(note)}`);
    await inWindow(win, "window.dispatchEvent(new Event('online'));");
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
}

/** Asks the browser for passes until `accept` takes its stored note with this title (null once gone). */
async function waitInBrowser(page, title, accept, what) {
  let note;
  for (const deadline = Date.now() + 60_000; ; ) {
    note = await storedNote(page, title);
    if (accept(note)) return note;
    if (Date.now() > deadline) assert.fail(`${what}: ${JSON.stringify(note)}`);
    await syncNow(page);
    await page.waitForTimeout(500);
  }
}

describe('notes exchanged between the desktop program and a browser', { skip: !existsSync(assetPack) && 'no test build', timeout: 600_000 }, () => {
  let service;
  let bundle;
  let served;
  let packed;
  let display;
  let keyring;
  let home;
  const win = appWindow(() => ({
    display: display.display,
    home,
    env: {
      DBUS_SESSION_BUS_ADDRESS: keyring.address,
      TESSELLARIUM_TEST_SYNC_ORIGIN: new URL(service.url).origin,
      TESSELLARIUM_TEST_FRONT_END: path.join(packed, 'front-end.assets'),
    },
  }));

  before(async () => {
    service = await startSyncService();
    // The front end's test build, against the stand-in, for both devices.
    process.env.VITE_SYNC_SERVICE_URL = service.url;
    process.env.VITE_SYNC_SERVICE_ANON_KEY = service.anonKey;
    process.env.VITE_FILES_HOST_URL = `${service.url}/files/v1`;
    bundle = await buildTestBundle();
    served = await serveDirectory(bundle.outDir);
    packed = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-front-end-'));
    await promisify(execFile)(assetPack, [bundle.outDir, path.join(packed, 'front-end.assets'), path.join(packed, 'front-end.c'), 'front_end']);
    display = await startDisplay();
    keyring = await startKeyring();
    home = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-sync-exchange-'));
  });

  after(async () => {
    await win.close();
    keyring?.stop();
    await display?.stop();
    await served?.close();
    await bundle?.remove();
    await service?.stop();
    for (const folder of [packed, home]) if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('an edit made in the program reaches the browser, and deletions go both ways', async () => {
    await withProfile(served.origin, async (page) => {
      const phrase = await createAccount(page);
      await newNote(page, 'Kept note', 'Written in the browser');
      await waitForNote(page, 'Kept note', (note) => typeof note.syncedNonce === 'string', 'the browser pushes its first note');
      await newNote(page, 'Gone from the browser', 'To be deleted there');
      await waitForNote(page, 'Gone from the browser', (note) => typeof note.syncedNonce === 'string', 'the browser pushes its second note');

      // The program signs in to the same account with the phrase, through its onboarding.
      await win.start();
      await win.waitFor('[data-screen="onboarding"][data-step="choose"]', 60_000);
      await win.click('[data-action="import"]');
      await win.type('[data-phrase-input]', phrase);
      await win.click('[data-action="continue"]');
      await win.waitFor('[data-screen="notes"]', 60_000);
      await waitInProgram(win, 'Kept note', (note) => note?.body.includes('Written in the browser'), 'the program pulls the browser\'s note');
      await waitInProgram(win, 'Gone from the browser', (note) => note !== null, 'the program pulls the second note');

      // An edit typed into the program's editor reaches the browser.
      await inWindow(win, `[...document.querySelectorAll('.zq-row')].find((row) => row.textContent.includes('Kept note')).dataset.e2eRow = 'kept';`);
      await win.click('.zq-row[data-e2e-row="kept"]');
      await win.waitFor('.ProseMirror');
      await win.driver().sendKeys(await win.driver().findElement('.ProseMirror'), ' and edited on the desktop');
      const edited = await waitInProgram(win, 'Kept note', (note) => note?.body.includes('edited on the desktop') && note.dirty === 0, 'the program pushes its edit');
      const seen = await waitInBrowser(page, 'Kept note', (note) => note?.body.includes('edited on the desktop'), 'the browser pulls the program\'s edit');
      assert.equal(seen.syncedNonce, edited.syncedNonce);
      assert.equal(seen.body, edited.body);

      // A deletion made in the browser removes the note from the program.
      const goneId = (await storedNote(page, 'Gone from the browser')).id;
      await page.evaluate(async (id) => {
        await window.__zqTest.notesRepo.trashNote(id);
        await window.__zqTest.notesRepo.deleteForever(id);
      }, goneId);
      await waitInProgram(win, 'Gone from the browser', (note) => note === null, 'the program applies the browser\'s deletion');

      // And one made in the program removes the note from the browser.
      await inWindow(win, `const id = (await window.__zqTest.notesRepo.listNotes()).find((note) => note.title === 'Kept note').id;
        await window.__zqTest.notesRepo.trashNote(id);
        await window.__zqTest.notesRepo.deleteForever(id);`);
      await waitInBrowser(page, 'Kept note', (note) => note === null, 'the browser applies the program\'s deletion');
      await page.waitForSelector('.zq-row:has-text("Kept note")', { state: 'detached' });
    });
  });
});
