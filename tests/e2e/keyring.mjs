// A private session bus with a gnome-keyring daemon of its own serving the Secret Service, unlocked
// with a test password, for runs of the program whose device keys the keyring keeps.
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { spawnBus } from './harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function stopProcess(child) {
  if (child && child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
}

// A session bus and a gnome-keyring daemon that serves the Secret Service on it.
export async function startKeyring() {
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

  const { bus, address } = await spawnBus(environment);
  environment.DBUS_SESSION_BUS_ADDRESS = address;

  // The daemon unlocks the login keyring with the password it reads at start, as a desktop login does.
  const startDaemon = () => {
    const child = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
      env: environment,
      stdio: ['pipe', 'ignore', 'ignore'],
    });
    child.stdin.end('keystore-e2e-password');
    return child;
  };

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
  const serving = async () => {
    for (let attempt = 0; attempt < 300 && !hasOwner(); attempt++) await sleep(100);
    if (!hasOwner()) throw new Error('the Secret Service did not start');
  };

  let daemon = startDaemon();
  await serving();

  const secretService = (method, ...args) =>
    execFileSync(
      'dbus-send',
      ['--session', '--print-reply', '--dest=org.freedesktop.secrets', '/org/freedesktop/secrets',
        `org.freedesktop.Secret.Service.${method}`, ...args],
      { env: environment, encoding: 'utf8' },
    );

  return {
    address,
    // Locks every collection; opening a key afterwards needs an unlock prompt, which nobody can
    // answer here (the daemon has no display), so the service reports it dismissed.
    lock: () => {
      const collections = execFileSync(
        'dbus-send',
        ['--session', '--print-reply', '--dest=org.freedesktop.secrets', '/org/freedesktop/secrets',
          'org.freedesktop.DBus.Properties.Get', 'string:org.freedesktop.Secret.Service', 'string:Collections'],
        { env: environment, encoding: 'utf8' },
      ).match(/\/org\/freedesktop\/secrets\/collection\/[\w/]+/g) ?? [];
      if (collections.length === 0) throw new Error('the Secret Service lists no collection');
      secretService('Lock', `array:objpath:${collections.join(',')}`);
    },
    // The login keyring opened again with its password: the daemon starts over on the same files.
    unlock: async () => {
      const ended = new Promise((resolve) => daemon.once('exit', resolve));
      stopProcess(daemon);
      await ended;
      for (let attempt = 0; attempt < 100 && hasOwner(); attempt++) await sleep(100);
      daemon = startDaemon();
      await serving();
    },
    stop: () => {
      stopProcess(daemon);
      stopProcess(bus);
      rmSync(home, { recursive: true, force: true });
    },
  };
}
