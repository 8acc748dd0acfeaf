// One program run driven through its page the way a person does: start, quit, waits that say what
// the window showed, clicks and typing, and onboarding to a new local vault.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { after, before } from 'node:test';
import { promisify } from 'node:util';

import { launchApp, makeProfileHome, repositoryRoot, startDisplay } from './harness.mjs';
import { startKeyring } from './keyring.mjs';

const internals = 'const ipc = window.__TESSELLARIUM_INTERNALS__;';

// `launch` answers the run's {display, home, env} when it starts, so the window can be made before
// the display and profile exist.
export function appWindow(launch) {
  const win = {
    run: null,
    driver: () => win.run.webdriver,

    // `options` reach `launchApp` (a `binary` of its own, such as a wrapper that runs the program
    // without privileges).
    async start(options = {}) {
      const { display, home, env = {} } = launch();
      win.run = await launchApp({ display, home, env, ...options });
      await win.driver().waitFor(() => win.driver().execute('return document.readyState === "complete"'), { message: 'page load' });
    },

    // Closes the window the way its close button does, so the program ends and writes its storage.
    async quit() {
      await win.driver().evaluate(`${internals} ipc.invoke('plugin:window|close').catch(() => {});`).catch(() => {});
      await Promise.race([win.run.appExit, new Promise((resolve) => setTimeout(resolve, 15000))]);
      await win.run.cleanup();
      win.run = null;
    },

    // Ends a run still going when the tests stop.
    async close() {
      if (win.run) await win.run.cleanup();
      win.run = null;
    },

    present: (selector) => win.driver().execute('return document.querySelector(arguments[0]) !== null', selector),

    // A wait that runs out says what the window showed instead.
    async waitFor(selector, timeoutMs = 30000) {
      try {
        await win.driver().waitFor(() => win.present(selector), { timeoutMs, message: selector });
      } catch (error) {
        const shown = await win.driver().execute('return document.body.innerText').catch(() => '(unreadable)');
        error.message += `\n--- the window showed:\n${shown}`;
        throw error;
      }
    },

    textOf: (selector) =>
      win.driver().execute('const node = document.querySelector(arguments[0]); return node ? node.textContent : null', selector),

    storedValue: (key) => win.driver().execute('return localStorage.getItem(arguments[0])', key),

    // A control the page draws again between the find and the click is found again.
    async click(selector) {
      for (let attempt = 1; ; attempt += 1) {
        await win.waitFor(selector);
        try {
          await win.driver().click(await win.driver().findElement(selector));
          return;
        } catch (error) {
          if (attempt >= 3 || !/stale element reference/.test(String(error?.message))) throw error;
        }
      }
    },

    // For controls that may sit outside the window's visible part (sidebar entries): the page's own click.
    async press(selector) {
      await win.waitFor(selector);
      await win.driver().execute('document.querySelector(arguments[0]).click()', selector);
    },

    async type(selector, text) {
      await win.waitFor(selector);
      await win.driver().sendKeys(await win.driver().findElement(selector), text);
    },

    // Typing as the page's input events: what controlled fields listen to, and it reaches fields
    // the window may have scrolled out of reach.
    async fill(selector, text) {
      await win.waitFor(selector);
      await win.driver().execute(
        `const node = document.querySelector(arguments[0]);
         const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(node), 'value').set;
         node.focus();
         setter.call(node, arguments[1]);
         node.dispatchEvent(new Event('input', { bubbles: true }));`,
        selector,
        text,
      );
    },

    // A paste into `selector` as the page receives one: `files` ({name, type, base64}) and
    // `strings` ({type: text}) on the clipboard.
    paste: (selector, { files = [], strings = {} }) =>
      win.driver().execute(
        `const [selector, files, strings] = arguments;
         const target = document.querySelector(selector);
         target.focus();
         const data = new DataTransfer();
         for (const file of files) {
           const bytes = Uint8Array.from(atob(file.base64), (char) => char.charCodeAt(0));
           data.items.add(new File([bytes], file.name, { type: file.type }));
         }
         for (const [type, text] of Object.entries(strings)) data.setData(type, text);
         target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`,
        selector,
        files,
        strings,
      ),

    // The settings window from the sidebar (unless it is open) on `category`; then `launcher`
    // inside the pane when one is named (the transfer, backup, own storage and command-line windows).
    async openSettingsAt(category, launcher) {
      if (!(await win.present('[data-settings-window]'))) await win.click('[data-open-settings]');
      await win.click(`[data-settings-category="${category}"]`);
      await win.waitFor(`[data-settings-pane="${category}"]`);
      if (launcher) await win.click(launcher);
    },
    // Closes a feature window opened from a settings pane (it covers the settings window), then
    // the settings window.
    // Either may close on its own meanwhile (an import that opens what it wrote), so each is clicked
    // by the page only while it is there.
    async closeSettings() {
      const clickIfThere = (selector) => win.driver().execute('document.querySelector(arguments[0])?.click()', selector);
      await clickIfThere('.zq-modal-header .zq-icon-button');
      await clickIfThere('[data-action="settings-close"]');
      await win.driver().waitFor(async () => !(await win.present('[data-settings-window]')), { message: 'the settings window closes' });
    },

    // The Transfer window's import from the sidebar: the source card found by `search`, `file` (a
    // path) picked, previewed, written, then the windows closed. Answers the preview's texts:
    // `items`, `transforms` and the whole window `shown`.
    async importThrough({ search, card, file }) {
      await win.openSettingsAt('import', '[data-open-transfer]');
      await win.type('[data-import-picker] input[type="search"]', search);
      await win.click(`[data-import-card="${card}"]`);
      // WebDriver hands the path to the file input itself, as a pick in the chooser would.
      await win.driver().sendKeys(await win.driver().findElement('[data-import-file-input]'), file);
      await win.waitFor('[data-import-preview]');
      const preview = {
        items: await win.textOf('[data-import-items]'),
        transforms: await win.textOf('[data-import-transforms]'),
        shown: await win.textOf('.zq-import-modal'),
      };
      await win.click('[data-import-run]');
      await win.waitFor('[data-import-toast]');
      await win.closeSettings();
      return preview;
    },
  };
  return win;
}

/**
 * Registers the suite's `before` and `after` for a program in a new local vault that fetches from a
 * loopback https site: `answer(request, response)` serves the site under the test certificate, and
 * the test build's reach maps "fetch.test" to it. Answers the window, the paths the site was asked
 * for and its port.
 */
export function windowWithFetchSite(answer) {
  const certificates = path.join(repositoryRoot, 'build/test/src/clip_fetch/test-certificates');
  let server;
  const requests = [];
  before(async () => {
    const tls = { cert: readFileSync(path.join(certificates, 'server.pem')), key: readFileSync(path.join(certificates, 'server.key')) };
    server = https.createServer(tls, (request, response) => {
      requests.push(request.url);
      answer(request, response);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  });
  after(() => server?.close());
  const { win } = windowInLocalVault();
  before(() =>
    win.driver().evaluate(`${internals} await ipc.invoke('test_own_storage_reach', { anchor: arguments[0], hosts: { 'fetch.test': '127.0.0.1' } });`,
      readFileSync(path.join(certificates, 'ca.pem'), 'utf8')));
  return { win, requests, port: () => server.address().port };
}

/**
 * Registers the suite's `before` and `after` for one program run on a display, session bus with a
 * keyring and home of its own, taken through onboarding to a new local vault. `prepareHome(home)`
 * runs before the program starts. Answers the window and getters of the display's name, the home
 * and the environment a further run of the program needs.
 */
export function windowInLocalVault({ prepareHome } = {}) {
  let display;
  let keyring;
  let profile;
  const win = appWindow(() => ({ display: display.display, home: profile.home, env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } }));
  before(async () => {
    display = await startDisplay();
    keyring = await startKeyring();
    profile = makeProfileHome();
    await prepareHome?.(profile.home);
    await win.start();
    await createLocalVault(win);
  });
  after(async () => {
    await win.close();
    if (keyring) keyring.stop();
    if (display) await display.stop();
    profile?.remove();
  });
  return { win, display: () => display.display, home: () => profile.home, env: () => ({ DBUS_SESSION_BUS_ADDRESS: keyring.address }) };
}

// From the first screen to the notes view of a new local vault. `beforeConfirm` runs while the
// twelve words are shown, before they are confirmed as stored. Answers the phrase.
export async function createLocalVault(win, { beforeConfirm } = {}) {
  await win.waitFor('[data-screen="onboarding"][data-step="choose"]');
  await win.click('[data-local-vault] [data-action="create"]');
  await win.click('[data-action="show-phrase"]');
  const words = await win.driver().execute('return [...document.querySelectorAll("[data-phrase-words] li")].map((item) => item.textContent)');
  assert.equal(words.length, 12);
  if (beforeConfirm) await beforeConfirm(words);
  await win.click('[data-stored]');
  await win.click('[data-step-body="create"] [data-action="continue"]');
  await win.waitFor('[data-screen="notes"]');
  return words.join(' ');
}

// A new note in the notes view, titled `title`.
export async function createNote(win, title) {
  const openId = () => win.driver().execute('return document.querySelector(".zq-note-editor")?.dataset.noteId ?? null');
  const before = await openId();
  await win.click('.zq-list-tools .zq-primary');
  // With a note open, its editor stays until the new one replaces it: type only into the new one.
  let made = null;
  await win.driver().waitFor(async () => {
    made = await openId();
    return made !== null && made !== before;
  }, { message: 'the new note open' });
  await win.type(`.zq-note-edit[data-note-id="${made}"] .zq-note-title`, title);
}

/** xdotool on `display`; answers what it printed. */
export async function xdotool(display, ...args) {
  const { stdout } = await promisify(execFile)('xdotool', args, { env: { ...process.env, DISPLAY: display }, timeout: 10000 });
  return stdout.trim();
}

// Answers the program's save dialog (GTK's own, titled by the program's name) the way a user
// does: the whole path typed into its name field, then Enter. Without a window manager the
// keyboard goes to the window under the pointer, so the pointer rests on the dialog.
export async function answerSaveDialog(driver, display, file) {
  await driver.waitFor(
    async () => {
      try {
        return (await xdotool(display, 'search', '--onlyvisible', '--name', '^tessellarium$')) !== '';
      } catch {
        return false; // xdotool answers 1 while nothing matches
      }
    },
    { timeoutMs: 15000, message: 'the save dialog' },
  );
  await xdotool(display, 'mousemove', '300', '300');
  await xdotool(display, 'key', 'ctrl+a');
  await xdotool(display, 'type', '--delay', '20', file);
  await xdotool(display, 'key', 'Return');
}

/**
 * Clicks `button`, answers the save dialog it opens with `file` and waits for the file on disk;
 * answers its bytes.
 */
export async function saveThroughDialog(win, display, button, file) {
  const driver = win.driver();
  const named = () => xdotool(display, 'search', '--onlyvisible', '--name', '^tessellarium$').then((found) => found.split('\n').filter(Boolean).length, () => 0);
  const windows = await named();
  await win.click(button);
  await driver.waitFor(async () => (await named()) > windows, { timeoutMs: 60000, message: 'the save dialog' });
  await answerSaveDialog(driver, display, file);
  await driver.waitFor(() => existsSync(file) && statSync(file).size > 0, { timeoutMs: 30000, message: `${path.basename(file)} on disk` });
  return readFileSync(file);
}

/**
 * Under WebDriver the web view shows no file chooser: from now on the page's file inputs are handed
 * this file ({name, type, base64}) when they are clicked, as a person choosing it would.
 */
export const handChooserFile = (win, { name, type, base64 }) =>
  win.driver().execute(
    `const [name, type, base64] = arguments;
     const bytes = Uint8Array.from(atob(base64), (char) => char.charCodeAt(0));
     const click = HTMLInputElement.prototype.click;
     HTMLInputElement.prototype.click = function () {
       if (this.type !== 'file') return click.call(this);
       const data = new DataTransfer();
       data.items.add(new File([bytes], name, { type }));
       this.files = data.files;
       this.dispatchEvent(new Event('change'));
     };`,
    name,
    type,
    base64,
  );

