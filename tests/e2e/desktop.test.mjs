// Desktop integration end to end: the hand-off of a second launch, the quick-note window, its
// global shortcut pressed through the X server or activated through the desktop portal, tray mode
// with and without a notification area, the tray menu in the interface language as a notification
// area reads it, and native script dialogs.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { environmentOf, launchAgain, launchApp, makeProfileHome, repositoryRoot, startDisplay, startSessionBus } from './harness.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const internals = 'const ipc = window.__TESSELLARIUM_INTERNALS__;';

async function xdotool(display, ...args) {
  const { stdout } = await run('xdotool', args, { env: { ...process.env, DISPLAY: display } });
  return stdout.trim();
}

async function windowsNamed(display, name) {
  try {
    const out = await xdotool(display, 'search', '--onlyvisible', '--name', `^${name}$`);
    return out ? out.split('\n') : [];
  } catch {
    return []; // xdotool answers 1 when nothing matches
  }
}

describe('desktop integration', { timeout: 240000 }, () => {
  let display;
  let bus;
  let app;
  let driver;
  let env;

  const isVisible = (label) =>
    driver.evaluate(`${internals} return await ipc.invoke('plugin:window|is_visible', { label: ${JSON.stringify(label)} });`);

  before(async () => {
    display = await startDisplay();
    bus = await startSessionBus({ watcher: true });
    app = await launchApp({ display: display.display, env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
    driver = app.webdriver;
    env = environmentOf(display.display, app.home);
    await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { message: 'page load' });
    await driver.waitFor(() => isVisible('main'), { message: '"main" shown' });
  });

  after(async () => {
    if (app) await app.cleanup();
    if (bus) await bus.stop();
    if (display) await display.stop();
  });

  test('a second launch with a relative Markdown path hands it over and ends with 0', async () => {
    await driver.evaluate(`${internals}
      window.__pending = 0;
      await ipc.listen('markdown-open-pending', () => { window.__pending += 1; });`);
    const folder = path.join(app.home, 'work dir');
    mkdirSync(path.join(folder, 'notes'), { recursive: true });
    writeFileSync(path.join(folder, 'notes', 'a|b.md'), '# hello\n');

    const second = await launchAgain(env, ['notes/a|b.md'], folder);
    assert.equal(second.code, 0, second.output);
    await driver.waitFor(() => driver.execute('return window.__pending === 1'), { message: '"markdown-open-pending"' });
    const taken = await driver.evaluate(`${internals}
      return [await ipc.invoke('take_pending_opens'), await ipc.invoke('take_pending_opens')];`);
    assert.deepEqual(taken, [[path.join(folder, 'notes', 'a|b.md')], []]);
  });

  test('a second launch with "--vedud" opens the quick-note window', async () => {
    const second = await launchAgain(env, ['--vedud'], app.home);
    assert.equal(second.code, 0, second.output);
    await driver.waitFor(() => isVisible('vedud'), { message: 'the quick-note window' });
    assert.deepEqual((await driver.evaluate(`${internals} return await ipc.invoke('plugin:window|get_all_windows');`)).sort(), ['main', 'vedud']);
    assert.deepEqual(await driver.evaluate(`${internals} return await ipc.invoke('take_pending_opens');`), []);
  });

  test('the global shortcut sent through the X server toggles the quick-note window', async () => {
    await driver.evaluate(`${internals}
      window.__toggles = 0;
      await ipc.listen('zq-vedud-toggle', () => { window.__toggles += 1; });
      await ipc.invoke('set_vedud_shortcut', { accelerator: 'Alt+Shift+Space' });`);
    // The quick-note window is in front: each press puts it away or brings it back. Without a
    // window manager the X server gives the keyboard to the window under the pointer, so the
    // pointer rests outside "main", as over another program.
    await xdotool(display.display, 'mousemove', '1595', '1195');
    assert.equal(await isVisible('vedud'), true);
    for (const shown of [false, true, false]) {
      await xdotool(display.display, 'key', 'alt+shift+space');
      await driver.waitFor(async () => (await isVisible('vedud')) === shown, { message: `the shortcut to make it ${shown ? 'shown' : 'hidden'}` });
      await sleep(400);
      assert.equal(await isVisible('vedud'), shown);
    }
    assert.equal(await driver.execute('return window.__toggles'), 0);
    await driver.evaluate(`${internals} await ipc.invoke('vedud_dismiss', { reveal: false });`);
    assert.equal(await isVisible('vedud'), false);
  });

  test('in tray mode closing "main" hides it and the process keeps running', async () => {
    await driver.evaluate(`${internals}
      window.__tray = [];
      await ipc.listen('zq-tray', (event) => window.__tray.push(event.payload));
      await ipc.invoke('set_tray_mode', { enabled: true, open: 'Open Tessellarium', settings: 'Settings', quit: 'Quit' });
      await ipc.invoke('plugin:window|close');`);
    await driver.waitFor(async () => (await isVisible('main')) === false, { message: '"main" hidden to the tray' });
    await sleep(300);
    assert.equal(app.app.exitCode, null);
    assert.deepEqual(await driver.execute('return window.__tray'), [true]);
  });

  test('leaving tray mode reveals "main"; a refused shortcut change leaves no shortcut', async () => {
    await driver.evaluate(`${internals} await ipc.invoke('set_tray_mode', { enabled: false, open: '', settings: '', quit: '' });`);
    await driver.waitFor(() => isVisible('main'), { message: '"main" revealed when tray mode ends' });
    assert.deepEqual(await driver.execute('return window.__tray'), [true, false]);

    const invalid = await driver.evaluate(`${internals}
      try { await ipc.invoke('set_vedud_shortcut', { accelerator: 'Shift+KeyA' }); return 'accepted'; } catch (error) { return error; }`);
    assert.equal(invalid, 'invalid');
    await xdotool(display.display, 'key', 'alt+shift+space');
    await sleep(500);
    assert.equal(await isVisible('vedud'), false);
    assert.equal(await driver.execute('return window.__toggles'), 0);
  });

  test('a page confirm() gets a native box titled Tessellarium', async () => {
    const before = await windowsNamed(display.display, 'Tessellarium');
    for (const [key, expected] of [['Return', true], ['Escape', false]]) {
      await driver.execute(`window.__answer = 'pending'; setTimeout(() => { window.__answer = confirm('Keep going?'); }, 0); return true;`);
      let box;
      for (let i = 0; i < 100 && !box; i++) {
        box = (await windowsNamed(display.display, 'Tessellarium')).find((id) => !before.includes(id));
        if (!box) await sleep(100);
      }
      assert.ok(box, 'no native box appeared');
      await xdotool(display.display, 'windowfocus', '--sync', box);
      await xdotool(display.display, 'key', '--clearmodifiers', key);
      await driver.waitFor(() => driver.execute('return window.__answer !== "pending"'), { message: 'the answer' });
      assert.equal(await driver.execute('return window.__answer'), expected);
    }
    // prompt is never served: it answers nothing and shows nothing.
    assert.equal(await driver.execute(`return prompt('name?')`), null);
    assert.deepEqual(await windowsNamed(display.display, 'Tessellarium'), before);
  });

  test('update support answers for a package-managed Linux install', async () => {
    const answers = await driver.evaluate(`${internals}
      const tryCall = async (command, args) => { try { return await ipc.invoke(command, args); } catch (error) { return 'error: ' + error; } };
      return {
        self: await tryCall('can_self_update'),
        scoop: await tryCall('is_scoop_install'),
        target: await tryCall('updater_target_info'),
        targetKeys: Object.keys(await tryCall('updater_target_info')),
        download: await tryCall('plugin:updater|download', {}),
        install: await tryCall('plugin:updater|install', {}),
      };`);
    assert.deepEqual(answers, {
      self: false,
      scoop: false,
      target: { target: 'linux-x86_64', installOnRestart: false, relaunchSuppressedArgs: false },
      targetKeys: ['target', 'installOnRestart', 'relaunchSuppressedArgs'],
      download: "error: Updates of the Linux package are installed by the system's package manager.",
      install: "error: Updates of the Linux package are installed by the system's package manager.",
    });
  });
});

describe('the quick-note shortcut in a Wayland session', { timeout: 120000 }, () => {
  let display;
  let bus;
  let app;
  let driver;

  const isVisible = (label) =>
    driver.evaluate(`${internals}
      try { return await ipc.invoke('plugin:window|is_visible', { label: ${JSON.stringify(label)} }); } catch { return false; }`);
  const setShortcut = (accelerator) =>
    driver.evaluate(`${internals}
      try { return await ipc.invoke('set_vedud_shortcut', { accelerator: ${JSON.stringify(accelerator)} }); } catch (error) { return 'error: ' + error; }`);

  before(async () => {
    display = await startDisplay();
    bus = await startSessionBus({ watcher: true, portal: true });
    // A Wayland session by its environment; the named compositor does not exist, so the windows
    // still go to the X server while key grabs are out of the question.
    app = await launchApp({ display: display.display, env: { DBUS_SESSION_BUS_ADDRESS: bus.address, WAYLAND_DISPLAY: 'tessellarium-no-compositor' } });
    driver = app.webdriver;
    await driver.waitFor(() => driver.execute('return document.readyState === "complete" && !!window.__TESSELLARIUM_INTERNALS__'), { message: 'page load' });
    await driver.waitFor(() => isVisible('main'), { message: '"main" shown' });
  });

  after(async () => {
    if (app) await app.cleanup();
    if (bus) await bus.stop();
    if (display) await display.stop();
  });

  test('the shortcut is bound through the portal and its activation toggles the quick-note window', async () => {
    assert.equal(await setShortcut('Alt+Shift+Space'), null);
    const binds = bus.portal.lines.filter((line) => line.startsWith('bind '));
    assert.match(binds.at(-1), /^bind \/org\/freedesktop\/portal\/desktop\/session\/\S+ quick-note ALT\+SHIFT\+space$/);
    await driver.evaluate(`${internals}
      window.__toggles = 0;
      await ipc.listen('zq-vedud-toggle', () => { window.__toggles += 1; });`);
    // With "main" hidden to the tray, each activation brings the quick-note window or puts it away
    // (whether "main" has the focus while shown depends on timing the test cannot steer).
    await driver.evaluate(`${internals}
      await ipc.invoke('set_tray_mode', { enabled: true, open: 'Open Tessellarium', settings: 'Settings', quit: 'Quit' });
      await ipc.invoke('plugin:window|close');`);
    await driver.waitFor(async () => (await isVisible('main')) === false, { message: '"main" hidden to the tray' });
    for (const shown of [true, false, true]) {
      await bus.portal.send('activate');
      await driver.waitFor(async () => (await isVisible('vedud')) === shown, { message: `the activation to make it ${shown ? 'shown' : 'hidden'}` });
    }
    await driver.evaluate(`${internals} await ipc.invoke('vedud_dismiss', { reveal: false });`);
    // A keystroke reaches no key grab in this session.
    await run('xdotool', ['key', 'alt+shift+space'], { env: { ...process.env, DISPLAY: display.display } });
    await sleep(500);
    assert.equal(await isVisible('vedud'), false);
    assert.equal(await driver.execute('return window.__toggles'), 0);
  });

  test('a binding the user declines answers "refused" and leaves no shortcut; without the portal it is "unavailable"', async () => {
    await bus.portal.send('refuse');
    assert.equal(await setShortcut('Control+KeyN'), 'error: refused');
    const closed = bus.portal.lines.filter((line) => line.startsWith('closed '));
    const sessions = bus.portal.lines.filter((line) => line.startsWith('bind ')).map((line) => line.split(' ')[1]);
    // Both the old binding's session and the declined one's are closed.
    assert.deepEqual(closed.slice(-2).map((line) => line.split(' ')[1]).sort(), sessions.slice(-2).sort());
    await bus.portal.send('activate');
    await sleep(500);
    assert.equal(await isVisible('vedud'), false);

    await bus.portal.stop();
    assert.equal(await setShortcut('Alt+Shift+Space'), 'error: unavailable');
    assert.equal(await setShortcut(null), null);
  });
});

describe('tray mode without a notification area', { timeout: 120000 }, () => {
  let display;
  let bus;
  let app;

  before(async () => {
    display = await startDisplay();
    bus = await startSessionBus();
    app = await launchApp({ display: display.display, env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
    const driver = app.webdriver;
    await driver.waitFor(() => driver.execute('return document.readyState === "complete" && !!window.__TESSELLARIUM_INTERNALS__'), { message: 'page load' });
  });

  after(async () => {
    if (app) await app.cleanup();
    if (bus) await bus.stop();
    if (display) await display.stop();
  });

  test('tray mode answers its error and closing "main" then ends the program', async () => {
    const driver = app.webdriver;
    const answer = await driver.evaluate(`${internals}
      try {
        await ipc.invoke('set_tray_mode', { enabled: true, open: 'Open Tessellarium', settings: 'Settings', quit: 'Quit' });
        return 'accepted';
      } catch (error) {
        return error;
      }`);
    assert.equal(answer, 'no notification area is available');
    await driver.execute(`${internals} setTimeout(() => ipc.invoke('plugin:window|close'), 300); return true;`).catch(() => {}); // the page may go before it answers
    const ended = await Promise.race([app.appExit, sleep(15000).then(() => null)]);
    assert.deepEqual(ended, { code: 0, signal: null });
  });
});

// The tray's three texts as the front end's bundle of `locale` has them, in menu order.
function trayLabels(locale) {
  const bundle = (name) => JSON.parse(readFileSync(path.join(repositoryRoot, 'web/src/i18n/bundles', locale, `${name}.json`), 'utf8'));
  const settings = bundle('settings');
  return [settings.appearance.trayOpen, bundle('shell').contextMenu.settings, settings.appearance.trayQuit];
}

describe('the tray menu in the interface language', { timeout: 240000 }, () => {
  const english = trayLabels('en');
  const german = trayLabels('de');
  let display;
  let bus;
  let profile;
  let app;

  before(async () => {
    display = await startDisplay();
    bus = await startSessionBus({ watcher: true });
    profile = makeProfileHome();
  });

  after(async () => {
    if (app) await app.cleanup();
    if (bus) await bus.stop();
    if (display) await display.stop();
    profile?.remove();
  });

  const driver = () => app.webdriver;

  // The system language is English, so German comes from the choice in the page alone.
  async function start() {
    app = await launchApp({ display: display.display, home: profile.home, env: { DBUS_SESSION_BUS_ADDRESS: bus.address, LC_ALL: 'C.UTF-8' } });
    await driver().waitFor(() => driver().execute('return document.readyState === "complete" && !!document.querySelector("[data-screen]")'), {
      timeoutMs: 60000,
      message: 'the first screen',
    });
  }

  // What a notification area reads from the icon's exported menu; "click" activates an item.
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

  async function menuBecomes(expected) {
    let seen;
    try {
      await driver().waitFor(async () => {
        seen = await trayMenu();
        return JSON.stringify(seen) === JSON.stringify(expected);
      }, { timeoutMs: 45000, message: `the tray menu ${JSON.stringify(expected)}` });
    } catch {
      assert.deepEqual(seen, expected, 'the tray menu');
    }
  }

  test('tray mode stored on shows the menu at start, and German chosen in the language sheet relabels it', async () => {
    await start();
    // Tray mode has no switch of its own on this screen: the page keeps it under its stored key.
    await driver().execute('localStorage.setItem("tessellarium.trayMode", "1"); location.reload(); return true;');
    await menuBecomes(english);

    // The tray's menu can come before the reloaded page has drawn its first screen.
    await driver().waitFor(() => driver().execute('return !!document.querySelector("[data-open-language]")'), { message: 'the first screen' });
    await driver().click(await driver().findElement('[data-open-language]'));
    await driver().waitFor(() => driver().execute('return !!document.querySelector(\'[role="radio"][lang="de"]\')'), { message: 'the language sheet' });
    await driver().click(await driver().findElement('[role="radio"][lang="de"]'));
    await menuBecomes(german);
  });

  test("the menu's quit item ends the program; started again in German with tray mode stored it shows the German menu", async () => {
    assert.equal(await trayMenu('click', german[2]), null);
    assert.deepEqual(await Promise.race([app.appExit, sleep(15000).then(() => 'still running')]), { code: 0, signal: null });
    await app.cleanup();
    app = null;

    await start();
    await menuBecomes(german);
  });
});
