// Onboarding and the app lock in the real program: a local vault made through the screens, its
// phrase kept under the device key across restarts, a PIN and the app lock set in the security
// settings, the lock screen after a restart, and a keyring that cannot be unlocked. The device
// keys live in a gnome-keyring of the test's own; every step is driven through the page's controls.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { answerSaveDialog, appWindow, createLocalVault, createNote } from './app-window.mjs';
import { makeProfileHome, startDisplay } from './harness.mjs';
import { startKeyring } from './keyring.mjs';

const NOTE_TITLE = 'Packing list for Lisbon';
const PIN = '4826';

// Every file below `folder` that holds `text`, as UTF-8 or UTF-16 (WebKit keeps local storage
// values as UTF-16).
function filesHolding(folder, text) {
  const needles = [Buffer.from(text, 'utf8'), Buffer.from(text, 'utf16le')];
  const found = [];
  const walk = (current) => {
    for (const entry of readdirSync(current, { withFileTypes: true })) {
      const full = path.join(current, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile() && statSync(full).size < 64 * 1024 * 1024) {
        const bytes = readFileSync(full);
        if (needles.some((needle) => bytes.includes(needle))) found.push(full);
      }
    }
  };
  walk(folder);
  return found;
}

describe('onboarding and unlock in the desktop program', { timeout: 600000 }, () => {
  let display;
  let keyring;
  let profile;
  const win = appWindow(() => ({ display: display.display, home: profile.home, env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } }));
  let phrase;
  let downloads;

  before(async () => {
    display = await startDisplay();
    keyring = await startKeyring();
    profile = makeProfileHome();
    downloads = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-saved-'));
  });

  after(async () => {
    await win.close();
    if (keyring) keyring.stop();
    if (display) await display.stop();
    profile?.remove();
    if (downloads) rmSync(downloads, { recursive: true, force: true });
  });

  const driver = () => win.driver();
  const { start, quit, present, waitFor, textOf, storedValue, click, type } = win;
  const clipboard = async (target) => {
    const { stdout } = await promisify(execFile)('xclip', ['-o', '-selection', 'clipboard', ...(target ? ['-t', target] : [])], {
      env: { ...process.env, DISPLAY: display.display },
      timeout: 5000,
    });
    return stdout;
  };

  // In the security settings: a PIN on the PIN tab, then the app lock switched on with it.
  async function setPinAndLock() {
    await win.openSettingsAt('security');
    await click('[data-tab="pin"]');
    await type('[data-new]', PIN);
    await type('[data-confirm]', PIN);
    await click('[data-action="save-pin"]');
    await driver().waitFor(async () => (await textOf('[data-pin-notice]')) === 'PIN saved.', { timeoutMs: 30000, message: 'PIN saved' });
    await click('[data-tab="lock"]');
    await click('[data-app-lock]');
    await type('[data-app-lock-pin] [data-pin-input]', PIN);
    await click('[data-app-lock-pin] button[type="submit"]');
    await driver().waitFor(() => driver().execute('return document.querySelector("[data-app-lock]")?.checked === true'), {
      timeoutMs: 30000,
      message: 'the app lock switched on',
    });
  }

  const noteListed = () =>
    driver().waitFor(
      () => driver().execute('return [...document.querySelectorAll(".zq-rows .zq-row-title")].some((row) => row.textContent.includes(arguments[0]))', NOTE_TITLE),
      { timeoutMs: 30000, message: 'the note in the list' },
    );

  test('a local vault made through onboarding keeps its phrase under the device key and reopens after a restart', async () => {
    await start();
    phrase = await createLocalVault(win, {
      beforeConfirm: async (words) => {
        const shown = words.join(' ');
        // "Copy" goes through the secret clipboard: the phrase, marked for password managers to skip.
        await click('[data-action="copy"]');
        await driver().waitFor(async () => (await textOf('[data-action="copy"]')) === 'Copied', { message: 'Copied' });
        assert.equal(await clipboard(), shown);
        assert.match(await clipboard('TARGETS'), /x-kde-passwordManagerHint/);

        // "Download .txt" saves the phrase file where the native save dialog says.
        const saved = path.join(downloads, 'my-phrase.txt');
        await click('[data-action="download-txt"]');
        await answerSaveDialog(driver(), display.display, saved);
        await driver().waitFor(() => existsSync(saved) && statSync(saved).size > 0, { timeoutMs: 15000, message: 'the saved phrase file' });
        assert.equal(
          readFileSync(saved, 'utf8'),
          ['Tessellarium recovery phrase', '', ...words.map((word, index) => `${index + 1}. ${word}`), '', 'All 12 words on one line:', shown, '',
            'These 12 words are the only way into your notes. Store this file somewhere safe and never share it.', ''].join('\n'),
        );
        assert.equal(await present('[data-step-body="create"] [role="alert"]'), false);
      },
    });

    await createNote(win, NOTE_TITLE);
    await noteListed();

    const deviceWrap = /^zqwrap2:(dp1|tp1)\.[0-9a-f.]+:[A-Za-z0-9+/]+=*:[A-Za-z0-9+/]+=*$/;
    const wrapped = await storedValue('tessellarium.phrase');
    assert.match(wrapped, deviceWrap);
    await quit();
    assert.deepEqual(filesHolding(profile.home, phrase), [], 'the phrase is kept nowhere in the clear');

    // The next start opens the vault from the wrapped phrase alone, and keeps it as it was.
    await start();
    await waitFor('[data-screen="notes"]');
    await noteListed();
    assert.equal(await storedValue('tessellarium.phrase'), wrapped);
  });

  test('with a PIN and the app lock on, the restarted program asks for the PIN and opens the same notes', async () => {
    assert.ok(win.run, 'the program runs from the previous test');
    await setPinAndLock();
    // The PIN-wrapped phrase is sealed under a device key of its own.
    await driver().waitFor(async () => ((await storedValue('tessellarium.pin.wrapped')) ?? '').startsWith('zqdev1:'), {
      timeoutMs: 30000,
      message: 'the sealed PIN wrap',
    });
    // With the lock on, the device key alone opens no copy of the phrase.
    assert.equal(await storedValue('tessellarium.phrase'), null);
    await quit();

    await start();
    await waitFor('[data-screen="lock"] [data-pin-input]');
    assert.equal(await present('[data-screen="notes"]'), false);
    await type('[data-pin-input]', PIN);
    await click('[data-action="unlock-pin"]');
    await waitFor('[data-screen="notes"]', 60000);
    await noteListed();
    assert.equal(await storedValue('tessellarium.phrase'), null);
  });

  test('a keyring that cannot be unlocked shows its message at the lock screen and costs no PIN attempt', async () => {
    assert.ok(win.run, 'the program runs from the previous test');
    await quit();
    keyring.lock();

    await start();
    await waitFor('[data-screen="lock"] [data-pin-input]');
    await type('[data-pin-input]', PIN);
    await click('[data-action="unlock-pin"]');
    await driver().waitFor(async () => (await textOf('[data-lock-message]')) === 'Unlock your keyring, then try again.', {
      timeoutMs: 120000,
      message: 'the keyring message',
    });
    assert.equal(await present('[data-screen="notes"]'), false);
    assert.equal(await present('[data-pin-input]'), true);
    assert.equal(await present('[data-action="forgot"]'), true);
    assert.ok(['0', null].includes(await storedValue('tessellarium.pinFailCount')), 'not counted as a wrong PIN');

    // Doing what the message says works: with the keyring open the same PIN opens the notes.
    await keyring.unlock();
    await type('[data-pin-input]', PIN);
    await click('[data-action="unlock-pin"]');
    await waitFor('[data-screen="notes"]', 60000);
    await noteListed();
  });

  test('with the keyring locked, the recovery phrase opens the vault and clears the PIN, and the next start moves the phrase under the device key', async () => {
    assert.ok(win.run, 'the program runs from the previous test');
    await quit();
    keyring.lock();
    await start();
    await waitFor('[data-screen="lock"] [data-pin-input]');
    await click('[data-action="forgot"]');
    await waitFor('[data-recovery-form]');
    assert.equal(await textOf('[data-recovery-form] h2'), 'Reset your PIN');
    await type('[data-recovery-form] [data-phrase-input]', `  ${phrase.toUpperCase()} `);
    await click('[data-action="unlock-phrase"]');
    await waitFor('[data-screen="notes"]', 60000);
    await noteListed();
    await driver().waitFor(async () => (await storedValue('tessellarium.pin.wrapped')) === null, { message: 'the PIN wrap removed' });
    assert.equal(await storedValue('tessellarium.pinHash'), null);

    // With the lock on, the PIN wrap was the only copy of the phrase, so the phrase is kept again;
    // while the keyring is locked no device key can be made, so it goes under the browser key.
    assert.match(await storedValue('tessellarium.phrase'), /^zqwrap1:/);
    await quit();
    assert.deepEqual(filesHolding(profile.home, phrase), [], 'the phrase is kept nowhere in the clear');

    // With the keyring open again, the next start opens the notes and moves the phrase under the device key.
    await keyring.unlock();
    await start();
    await waitFor('[data-screen="notes"]', 60000);
    await noteListed();
    await driver().waitFor(async () => /^zqwrap2:/.test((await storedValue('tessellarium.phrase')) ?? ''), {
      timeoutMs: 30000,
      message: 'the phrase moved under the device key',
    });

    // Nothing is locked any more: the next start opens the notes at once.
    await quit();
    await start();
    await waitFor('[data-screen="notes"]', 60000);
    assert.equal(await present('[data-screen="lock"]'), false);
    await noteListed();
    await win.openSettingsAt('security');
    await click('[data-tab="pin"]');
    assert.equal(await present('[data-current]'), false);
  });

  test('"Lock now" locks until the PIN is typed, and the app lock switched off stays off after a restart', async () => {
    assert.ok(win.run, 'the program runs from the previous test');
    await setPinAndLock();
    await click('[data-action="lock-now"]');
    await waitFor('[data-screen="lock"] [data-pin-input]');
    assert.equal(await present('[data-screen="notes"]'), false);
    await type('[data-pin-input]', PIN);
    await click('[data-action="unlock-pin"]');
    await waitFor('[data-screen="notes"]', 60000);
    await noteListed();

    await win.openSettingsAt('security');
    await click('[data-tab="lock"]');
    await click('[data-app-lock]');
    await driver().waitFor(() => driver().execute('return document.querySelector("[data-app-lock]")?.checked === false'), {
      timeoutMs: 30000,
      message: 'the app lock switched off',
    });
    assert.equal(await present('[data-lock-error]'), false);
    assert.equal(await storedValue('tessellarium.pin.wrapped'), null);
    assert.match(await storedValue('tessellarium.phrase'), /^zqwrap2:/);
    await quit();

    await start();
    await waitFor('[data-screen="notes"]', 60000);
    assert.equal(await present('[data-screen="lock"]'), false);
    await noteListed();
  });
});
