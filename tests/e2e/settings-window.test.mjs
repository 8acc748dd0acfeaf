// The settings window in the real program: the tray's "Settings" item opens it, "Open at login"
// writes the autostart entry and reads it back after a restart, and the quick-note hotkey rests
// while its field records a key.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { appWindow, createLocalVault, xdotool } from './app-window.mjs';
import { makeProfileHome, repositoryRoot, startDisplay, startSessionBus } from './harness.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const internals = 'const ipc = window.__TESSELLARIUM_INTERNALS__;';

describe('settings window', { timeout: 300000 }, () => {
  let display;
  let bus;
  let profile;
  const win = appWindow(() => ({ display: display.display, home: profile.home, env: { DBUS_SESSION_BUS_ADDRESS: bus.address } }));
  const driver = () => win.driver();
  const autostartFile = () => path.join(profile.home, 'config', 'autostart', 'app.tessellarium.desktop');

  // What a notification area does with the tray icon's menu: "click LABEL" activates an item.
  async function trayMenu(...args) {
    try {
      const { stdout } = await run('/usr/bin/python3', [path.join(repositoryRoot, 'tests/e2e/tray-menu.py'), ...args], {
        env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
        timeout: 15000,
      });
      return args.length ? null : JSON.parse(stdout);
    } catch (error) {
      return String(error.stderr || error.message).trim();
    }
  }

  before(async () => {
    display = await startDisplay();
    bus = await startSessionBus({ watcher: true });
    profile = makeProfileHome();
    await win.start();
    await createLocalVault(win);
  });

  after(async () => {
    await win.close();
    if (bus) await bus.stop();
    if (display) await display.stop();
    profile?.remove();
  });

  test('"Keep running in the tray" shows the tray, and its Settings item opens the window', async () => {
    await win.openSettingsAt('system');
    await win.click('[data-tray-mode]');
    await driver().waitFor(async () => Array.isArray(await trayMenu()), { timeoutMs: 45000, message: 'the tray menu' });
    await win.click('[data-action="settings-close"]');
    await driver().waitFor(async () => !(await win.present('[data-settings-window]')), { message: 'the window closed' });
    assert.equal(await trayMenu('click', 'Settings'), null);
    await win.waitFor('[data-settings-window]');
  });

  test('"Open at login" writes the autostart entry and reads back on after a restart', async () => {
    await win.openSettingsAt('system');
    assert.equal(existsSync(autostartFile()), false);
    await win.click('[data-open-at-login]');
    await driver().waitFor(() => existsSync(autostartFile()), { message: 'the autostart entry' });
    assert.match(readFileSync(autostartFile(), 'utf8'), /^Exec=.*--autostart$/m);
    await win.waitFor('[data-setting="system.startMinimized"]');

    await win.quit();
    await win.start();
    await win.waitFor('[data-screen="notes"]', 60000);
    await win.openSettingsAt('system');
    await driver().waitFor(() => driver().execute('return document.querySelector("[data-open-at-login]")?.checked === true'), { message: 'the switch read back on' });
  });

  test('the quick-note hotkey does nothing while its field has focus and opens the quick window after blur', async () => {
    // The quick window is made the first time it opens; before that it is not shown.
    const quickShown = () =>
      driver().evaluate(`${internals}
        if (!(await ipc.invoke('plugin:window|get_all_windows')).includes('vedud')) return false;
        return await ipc.invoke('plugin:window|is_visible', { label: 'vedud' });`);
    const press = (...args) => xdotool(display.display, ...args);
    await win.openSettingsAt('system');
    await win.waitFor('[data-setting="appearance.vedudKey"] .zq-shortcut-recorder');
    await driver().execute('window.__vedudToggles = 0; window.addEventListener("zq:vedud-toggle", () => { window.__vedudToggles += 1; });');
    // Without a window manager the keyboard goes to the window under the pointer: over "main",
    // the field keeps its focus while the keys are pressed.
    await press('mousemove', '600', '400');
    await win.click('[data-setting="appearance.vedudKey"] .zq-shortcut-recorder');
    assert.equal(await driver().execute('return document.activeElement?.classList.contains("zq-shortcut-recorder") === true'), true);
    await press('key', 'alt+shift+space');
    await sleep(1500);
    assert.equal(await quickShown(), false);
    assert.equal(await driver().execute('return window.__vedudToggles'), 0);

    // Blurred, the key is registered again (which takes a moment). While "main" is in front a
    // press is the page's own quick add; once "main" is put away to the tray it opens the quick window.
    await driver().execute('document.activeElement?.blur()');
    for (let attempt = 0; attempt < 3 && (await driver().execute('return window.__vedudToggles')) === 0; attempt += 1) {
      await press('key', 'alt+shift+space');
      await driver()
        .waitFor(() => driver().execute('return window.__vedudToggles > 0'), { timeoutMs: 4000, message: 'the page toggle' })
        .catch(() => {});
    }
    assert.equal(await driver().execute('return window.__vedudToggles'), 1);
    assert.equal(await quickShown(), false);
    await driver().evaluate(`${internals}
      await ipc.invoke('set_tray_mode', { enabled: true, open: 'Open Tessellarium', settings: 'Settings', quit: 'Quit' });
      await ipc.invoke('plugin:window|close');`);
    await driver().waitFor(async () => !(await driver().evaluate(`${internals} return await ipc.invoke('plugin:window|is_visible', { label: 'main' });`)), {
      message: '"main" put away',
    });
    await press('mousemove', '1595', '1195');
    await press('key', 'alt+shift+space');
    await driver().waitFor(() => quickShown(), { timeoutMs: 10000, message: 'the quick window' });
    await driver().evaluate(`${internals} await ipc.invoke('vedud_dismiss', { reveal: false });`);
  });
});
