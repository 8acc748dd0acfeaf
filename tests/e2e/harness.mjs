// The desktop end-to-end rig: an Xvfb display, the program (test build) started by the test with
// "--automation" and a remote-inspector address, and WebKitWebDriver attached to it. The test owns
// the program's process, so it sees its exit code.

import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { WebDriver } from './webdriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repositoryRoot = path.resolve(here, '../..');
export const defaultBinary = path.join(repositoryRoot, 'build/test/tessellarium');
export const releaseBinary = path.join(repositoryRoot, 'build/release/tessellarium');

/** Runs the test build's command-line client with `args`, feeding it `input`; answers its exit code and output. */
export function runClient(args, env, input = '') {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [path.join(repositoryRoot, 'build/test/zq.mjs'), ...args], { env: { ...process.env, ...env } });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.on('close', (code) => resolve({ code, stdout, stderr }));
    child.stdin.end(input);
  });
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitUntil(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await check()) return;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

function collect(child, name) {
  const lines = [];
  for (const stream of [child.stdout, child.stderr]) {
    stream.setEncoding('utf8');
    stream.on('data', (chunk) => {
      for (const line of chunk.split('\n')) if (line) lines.push(line);
      if (process.env.E2E_VERBOSE) process.stderr.write(`[${name}] ${chunk}`);
    });
  }
  return lines;
}

function exited(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve({ code: child.exitCode, signal: child.signalCode });
    else child.once('exit', (code, signal) => resolve({ code, signal }));
  });
}

async function stop(child, graceMs = 3000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  const result = await Promise.race([exited(child), sleep(graceMs).then(() => null)]);
  if (!result) {
    child.kill('SIGKILL');
    await exited(child);
  }
}

// A private session bus daemon started with `env` (the caller's environment by default); answers
// the process and the address it prints.
export async function spawnBus(env = process.env) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    bus.stdout.setEncoding('utf8');
    bus.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    bus.once('exit', () => reject(new Error('dbus-daemon ended early')));
  });
  return { bus, address };
}

// A private session bus, with the test StatusNotifier watcher on it when `watcher` is set (what a
// desktop's notification area offers a tray icon) and the test desktop portal with its global
// shortcuts when `portal` is set; `address` goes into DBUS_SESSION_BUS_ADDRESS. `portal.lines` is
// what the portal printed, `portal.send` writes it a command and waits for it to be done.
export async function startSessionBus({ watcher = false, portal = false } = {}) {
  const { bus, address } = await spawnBus();
  const services = [];
  const startService = async (script, name) => {
    const child = spawn('/usr/bin/python3', [path.join(here, script)], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    services.push(child);
    const lines = collect(child, name);
    await waitUntil(() => lines.includes('ready') || child.exitCode !== null, 10000, name);
    if (child.exitCode !== null) throw new Error(`${name} ended: ${lines.join('\n')}`);
    return { child, lines };
  };
  const stopAll = async () => {
    for (const child of services) await stop(child);
    await stop(bus);
  };
  let portalService = null;
  try {
    if (watcher) await startService('status-notifier-watcher.py', 'the StatusNotifier watcher');
    if (portal) portalService = await startService('global-shortcuts-portal.py', 'the desktop portal');
  } catch (error) {
    await stopAll();
    throw error;
  }
  return {
    address,
    portal: portalService && {
      lines: portalService.lines,
      send: async (command) => {
        const done = portalService.lines.length;
        portalService.child.stdin.write(`${command}\n`);
        await waitUntil(() => portalService.lines.slice(done).includes(`did ${command}`), 5000, `the portal to ${command}`);
      },
      stop: () => stop(portalService.child),
    },
    stop: stopAll,
  };
}

// Starts one display for a test file.
export async function startDisplay() {
  for (let attempt = 0; attempt < 20; attempt++) {
    const number = 100 + Math.floor(Math.random() * 800);
    if (existsSync(`/tmp/.X11-unix/X${number}`) || existsSync(`/tmp/.X${number}-lock`)) continue;
    const xvfb = spawn('Xvfb', [`:${number}`, '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const output = collect(xvfb, 'xvfb');
    try {
      await waitUntil(() => existsSync(`/tmp/.X11-unix/X${number}`) || xvfb.exitCode !== null, 10000, 'Xvfb');
    } catch (error) {
      await stop(xvfb);
      throw error;
    }
    if (xvfb.exitCode === null) return { display: `:${number}`, process: xvfb, stop: () => stop(xvfb) };
    if (process.env.E2E_VERBOSE) console.error(output.join('\n'));
  }
  throw new Error('could not start Xvfb');
}

// A home folder that outlives one run of the program, so a test can start it again on the same
// profile; `remove` deletes it.
export function makeProfileHome() {
  const home = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-'));
  return {
    home,
    remove: () => {
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
      } catch {}
    },
  };
}

// The environment of the program on `home`: its folders there, and a later launch with the same
// environment finds the running instance.
export function environmentOf(display, home) {
  return {
    ...process.env,
    DISPLAY: display,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_RUNTIME_DIR: home,
    NO_AT_BRIDGE: '1',
  };
}

// Runs the program once more, as a later launch from `cwd`; resolves with its exit and output.
export function launchAgain(env, args, cwd) {
  return new Promise((resolve, reject) => {
    const child = spawn(defaultBinary, args, { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (chunk) => (output += chunk));
    child.stderr.on('data', (chunk) => (output += chunk));
    const timer = setTimeout(() => child.kill('SIGKILL'), 20000);
    child.on('error', reject);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, output });
    });
  });
}

// Starts the program and a driver session attached to it. `args` are extra program arguments,
// `cwd` its working folder. With `home` (from makeProfileHome) the program runs on that profile
// and cleanup leaves it.
export async function launchApp({ display, binary = defaultBinary, args = [], env = {}, cwd, sessionWaitMs = 30000, home: keptHome } = {}) {
  if (!existsSync(binary)) throw new Error(`no test build at ${binary}; run scripts/build-native test`);
  const home = keptHome ?? mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-'));
  const inspectorPort = await freePort();
  const driverPort = await freePort();
  const environment = {
    ...environmentOf(display, home),
    // WebKit's helper processes may still be writing a shader cache while the test cleans up.
    MESA_SHADER_CACHE_DISABLE: 'true',
    WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
    ...env,
  };
  const started = Date.now();
  const app = spawn(binary, ['--automation', ...args], { env: environment, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const appOutput = collect(app, 'app');
  const appExit = exited(app);

  const driver = spawn('WebKitWebDriver', [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], {
    env: environment,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const driverOutput = collect(driver, 'driver');
  const webdriver = new WebDriver(`http://127.0.0.1:${driverPort}`);

  const cleanup = async () => {
    await webdriver.deleteSession(3000).catch(() => {});
    await stop(driver);
    await stop(app);
    if (keptHome) return;
    // A helper process that outlives the program for a moment may still write below home; a
    // leftover temporary folder is harmless, a failed test over it is not.
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    } catch {}
  };

  try {
    await waitUntil(async () => {
      if (app.exitCode !== null) throw new Error(`the program ended early: ${appOutput.join('\n')}`);
      try {
        await webdriver.status();
        return true;
      } catch {
        return false;
      }
    }, 15000, 'WebKitWebDriver');
    // The inspector server opens once the program runs; retry until the session attaches.
    await waitUntil(async () => {
      if (app.exitCode !== null) throw new Error(`the program ended early: ${appOutput.join('\n')}`);
      try {
        await webdriver.createSession(
          { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } },
          Math.min(15000, sessionWaitMs),
        );
        return true;
      } catch (error) {
        if (process.env.E2E_VERBOSE) console.error(`session: ${error.message}`);
        return false;
      }
    }, sessionWaitMs, 'a WebDriver session');
  } catch (error) {
    error.message += `\n--- program\n${appOutput.join('\n')}\n--- driver\n${driverOutput.join('\n')}`;
    await cleanup();
    throw error;
  }
  return { webdriver, app, appOutput, appExit, driverOutput, started, home, cleanup };
}

/** A page fixture of tests/e2e/fixtures and the app modules it imports, bundled as the app bundles them, for the page to run. */
export async function fixtureBundle(fixture) {
  const { build } = await import(path.join(repositoryRoot, 'web/node_modules/vite/dist/node/index.js'));
  const output = await build({
    root: path.join(repositoryRoot, 'web'),
    configFile: false,
    logLevel: 'error',
    define: { 'process.env.NODE_ENV': '"production"' },
    // The fixtures lie outside the front end's folder; their packages come from its node_modules.
    resolve: { alias: [{ find: /^(react|react-dom)(\/.*)?$/, replacement: path.join(repositoryRoot, 'web/node_modules/$1$2') }] },
    build: { write: false, minify: false, lib: { entry: path.join(repositoryRoot, 'tests/e2e/fixtures', fixture), formats: ['iife'], name: 'FixturePage' } },
  });
  const [bundle, ...assets] = output[0].output;
  // The helper threads (the chunk sealer's) are files the app serves from its own origin; a script
  // evaluated in the page has no such file and no URL of its own, so each helper's address becomes
  // a blob of its code, which the page's worker rule allows. Without this every chunk would be
  // sealed on the page's own thread, which the app never does.
  let code = bundle.code;
  for (const asset of assets) {
    const at = `"/${asset.fileName}"`;
    if (!asset.fileName.endsWith('.js') || !code.includes(at)) continue;
    const address = new RegExp(`new URL\\(\\s*(?:/\\*[^*]*\\*/\\s*)?${at.replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&')},\\s*"" \\+ \\{\\}\\.url\\s*\\)`, 'g');
    const blob = `URL.createObjectURL(new Blob([${JSON.stringify(String(asset.source))}], { type: 'text/javascript' }))`;
    const replaced = code.replace(address, () => blob);
    if (replaced === code) throw new Error(`${fixture}: the address of ${asset.fileName} was not found`);
    code = replaced;
  }
  return code;
}
