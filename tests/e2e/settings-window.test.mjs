// The settings window in the real program: the tray's "Settings" item opens it, "Open at login"
// writes the autostart entry and reads it back after a restart.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { appWindow, createLocalVault } from './app-window.mjs';
import { makeProfileHome, repositoryRoot, startDisplay, startSessionBus } from './harness.mjs';

const run = promisify(execFile);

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
});
