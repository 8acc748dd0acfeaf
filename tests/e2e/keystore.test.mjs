// The key store end to end: the real test build under Xvfb creates a device key and opens it
// again from its page. Where no TPM is reachable the key is kept by the Secret Service: a
// gnome-keyring of the test's own, on a private session bus, unlocked with a test password.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchApp, startDisplay } from './harness.mjs';

const internals = 'const ipc = window.__TESSELLARIUM_INTERNALS__;';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function stopProcess(child) {
  if (child && child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
}

// A session bus and a gnome-keyring daemon that serves the Secret Service on it.
async function startKeyring() {
  const home = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-keyring-'));
  const environment = { ...process.env, HOME: home };
  for (const [name, folder] of [
    ['XDG_DATA_HOME', 'data'],
    ['XDG_CONFIG_HOME', 'config'],
    ['XDG_CACHE_HOME', 'cache'],
    ['XDG_RUNTIME_DIR', 'run'],
  ]) {
    environment[name] = path.join(home, folder);
    mkdirSync(environment[name], { recursive: true, mode: 0o700 });
  }
  delete environment.DISPLAY;

  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env: environment,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    bus.stdout.setEncoding('utf8');
    bus.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    bus.once('exit', () => reject(new Error('dbus-daemon ended early')));
  });
  environment.DBUS_SESSION_BUS_ADDRESS = address;

  const daemon = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: environment,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  daemon.stdin.end('keystore-e2e-password');

  const hasOwner = () => {
    try {
      const reply = execFileSync(
        'dbus-send',
        ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
          'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'],
        { env: environment, encoding: 'utf8' },
      );
      return reply.includes('boolean true');
    } catch {
      return false;
    }
  };
  for (let attempt = 0; attempt < 300 && !hasOwner(); attempt++) await sleep(100);
  if (!hasOwner()) throw new Error('the Secret Service did not start');

  return {
    address,
    stop: () => {
      stopProcess(daemon);
      stopProcess(bus);
      rmSync(home, { recursive: true, force: true });
    },
  };
}

describe('key store', { timeout: 180000 }, () => {
  let display;
  let keyring;
  let run;
  let driver;

  before(async () => {
    display = await startDisplay();
    keyring = await startKeyring();
    run = await launchApp({ display: display.display, env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } });
    driver = run.webdriver;
    await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { message: 'page load' });
  });

  after(async () => {
    if (run) await run.cleanup();
    if (keyring) keyring.stop();
    if (display) await display.stop();
  });

  test('a device key made from the page opens again to the same secret', async () => {
    const answers = await driver.evaluate(`${internals}
      const grant = await ipc.invoke('device_key_create');
      const opened = await ipc.invoke('device_key_open', { handle: grant.handle, interactive: false });
      const again = await ipc.invoke('device_key_open', { handle: grant.handle });
      let foreign;
      try { await ipc.invoke('device_key_open', { handle: 'do1.' + grant.handle.slice(4) }); }
      catch (error) { foreign = error; }
      const tpmMissing = await ipc.invoke('biometric_tpm_missing');
      return { keys: Object.keys(grant), grant, opened, again, foreign, tpmMissing };`);
    assert.deepEqual(answers.keys, ['handle', 'secret']);
    assert.match(answers.grant.handle, /^(tp1|dp1)\.[0-9a-f]+$/);
    // Without a usable TPM the key can only be the Secret Service's.
    if (answers.tpmMissing) assert.ok(answers.grant.handle.startsWith('dp1.'));
    assert.match(answers.grant.secret, /^[0-9a-f]{64}$/);
    assert.equal(answers.opened, answers.grant.secret);
    assert.equal(answers.again, answers.grant.secret);
    assert.equal(answers.foreign, 'failed');
  });
});
