// A reminder typed on a task line rings through the host's notification plugin: the desktop's
// notification server (a recorder on a private session bus) receives its summary and body.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { appWindow, createLocalVault, createNote } from './app-window.mjs';
import { makeProfileHome, repositoryRoot, startDisplay } from './harness.mjs';
import { startKeyring } from './keyring.mjs';

const EDITOR = '[data-screen="notes"] .ProseMirror';
const pad = (value) => String(value).padStart(2, '0');

describe('reminders in the desktop program', { timeout: 300000 }, () => {
  let display;
  let keyring;
  let profile;
  let server;
  let folder;
  const win = appWindow(() => ({ display: display.display, home: profile.home, env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } }));

  before(async () => {
    display = await startDisplay();
    keyring = await startKeyring();
    folder = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-notify-'));
    server = spawn('/usr/bin/python3', [path.join(repositoryRoot, 'patches/notification/fake_notification_server.py'), path.join(folder, 'sent.log')], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: keyring.address },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    await new Promise((resolve, reject) => {
      server.stdout.on('data', (chunk) => String(chunk).includes('ready') && resolve());
      server.once('exit', () => reject(new Error('the notification server ended early')));
    });
    profile = makeProfileHome();
    await win.start();
    await createLocalVault(win);
    await createNote(win, 'Errands');
  });

  after(async () => {
    await win.close();
    if (server && server.exitCode === null) server.kill('SIGTERM');
    if (keyring) keyring.stop();
    if (display) await display.stop();
    profile?.remove();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  const sent = () => {
    try {
      return readFileSync(path.join(folder, 'sent.log'), 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line));
    } catch {
      return [];
    }
  };

  test('a task line typed with a reminder rings with its text, time and note', async () => {
    // The first whole minute at least 20 seconds away, in the program's local time (the same zone as this process).
    const due = new Date(Math.ceil((Date.now() + 20_000) / 60_000) * 60_000);
    const day = `${due.getFullYear()}-${pad(due.getMonth() + 1)}-${pad(due.getDate())}`;
    const time = `${pad(due.getHours())}:${pad(due.getMinutes())}`;
    await win.click(EDITOR);
    await win.type(EDITOR, `[ ] Buy stamps :remind[${day} ${time}]`);
    await win.waitFor(`${EDITOR} [data-type="taskReminder"]`);
    assert.deepEqual(sent(), []);

    await win.driver().waitFor(() => sent().length > 0, { timeoutMs: due.getTime() - Date.now() + 30_000, message: 'the reminder notification' });
    const [notification] = sent();
    assert.ok(Date.now() >= due.getTime(), 'not before its time');
    assert.equal(notification.summary, 'Buy stamps');
    const hour = due.getHours() % 12 || 12;
    assert.match(notification.body, new RegExp(`^${hour}:${pad(due.getMinutes())}\\s[AP]M · Errands$`));
    // The in-app toast shows beside it.
    assert.match(await win.textOf('.zq-reminder-toast'), /Buy stamps/);
  });
});
