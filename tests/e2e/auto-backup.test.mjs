// Automatic backups through the real program: the Backup tab of the data window picks a folder in
// the native chooser (answered with xdotool), refuses one that holds keys, and "Turn on and back
// up now" places a checked backup there through the host's backup commands.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { createNote, windowInLocalVault } from './app-window.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('automatic backups in the desktop program', { timeout: 300000 }, () => {
  const { win, display, home } = windowInLocalVault({
    prepareHome: (folder) => {
      mkdirSync(path.join(folder, 'Backups'));
      mkdirSync(path.join(folder, '.ssh'));
    },
  });
  const driver = () => win.driver();
  const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display() }, timeout: 20000 }).toString().trim();
  const visibleWindows = () => {
    try {
      return xdotool('search', '--onlyvisible', '--name', '.*').split('\n').filter(Boolean);
    } catch {
      return []; // xdotool answers 1 when nothing matches
    }
  };
  const hostCalls = () => driver().evaluate("return await window.__TESSELLARIUM_INTERNALS__.invoke('test_command_calls');");

  // Clicks the folder button and answers the native chooser with `folder`. A "/" opens the chooser's
  // location field, but keys typed while the field is being made are lost, so the path is typed
  // whole once it is there. The field completes a folder name with a selected "/" once it has
  // listed the parent, and Return would take that completion instead of the folder, so Delete drops
  // it first. Without a window manager the keyboard follows the pointer; each try points at the
  // chooser again, until it goes.
  async function chooseFolder(folder) {
    const before = visibleWindows();
    await win.click('[data-auto-backup] [data-action="choose-folder"]');
    let chooser;
    for (let attempt = 0; attempt < 100 && !chooser; attempt += 1) {
      chooser = visibleWindows().find((id) => !before.includes(id));
      if (!chooser) await sleep(100);
    }
    assert.ok(chooser, 'no folder chooser appeared');
    const open = () => visibleWindows().includes(chooser);
    for (let attempt = 0; attempt < 3 && open(); attempt += 1) {
      await sleep(1000);
      xdotool('mousemove', '--window', chooser, '300', '20');
      xdotool('windowfocus', '--sync', chooser);
      xdotool('type', '/');
      await sleep(600);
      xdotool('key', '--clearmodifiers', 'ctrl+a');
      xdotool('type', '--delay', '30', folder);
      await sleep(800);
      xdotool('key', '--clearmodifiers', 'Delete');
      xdotool('key', '--clearmodifiers', 'Return');
      for (let wait = 0; wait < 25 && open(); wait += 1) await sleep(200);
    }
    assert.ok(!open(), 'the folder chooser stayed open');
  }

  before(async () => {
    await createNote(win, 'Kept safe');
    await win.openSettingsAt('backup', '[data-open-backup]');
    await win.click('[data-tab="automatic"]');
    await win.waitFor('[data-auto-backup="off"]');
  });

  test('a folder that holds keys is refused and cleared again', async () => {
    const keys = path.join(home(), '.ssh');
    await chooseFolder(keys);
    const shown = () => driver().execute('return document.body.innerText');
    await driver().waitFor(async () => (await shown()).includes(`does not save into ${keys},`), { message: 'the protected-folder text' }).catch(async (error) => {
      error.message += `\n--- the window showed:\n${await shown()}`;
      throw error;
    });
    assert.equal(await win.present('[data-backup-folder]'), false);
    assert.equal(await driver().evaluate("return await window.__TESSELLARIUM_INTERNALS__.invoke('backup_dest_status');"), null);
    assert.equal(await win.present('[data-action="turn-on"]:not([disabled])'), false);
  });

  test('"Turn on and back up now" places a checked backup in the chosen folder', async () => {
    const folder = path.join(home(), 'Backups');
    const earlier = await hostCalls();
    await chooseFolder(folder);
    await win.waitFor('[data-backup-folder]');
    assert.equal(await win.textOf('[data-backup-folder]'), folder);
    await win.click('[data-action="turn-on"]:not([disabled])');
    await win.waitFor('[data-auto-backup="on"] [data-backup-history] li[data-result="ok"]', 60000);

    const placed = readdirSync(folder);
    assert.equal(placed.length, 1, placed.join(', '));
    assert.match(placed[0], /^tessellarium-backup-\d{4}-\d{2}-\d{2}-\d{4}-[a-z0-9-]+\.zqbackupz$/);
    assert.ok(statSync(path.join(folder, placed[0])).size > 40);
    assert.match(await win.textOf('[data-backup-history] li[data-result="ok"]'), /Checked/);
    const stored = JSON.parse(await win.storedValue('tessellarium.autoBackup'));
    assert.equal(stored.on, true);
    assert.deepEqual(JSON.parse(await win.storedValue('tessellarium.autoBackup.files')).map((entry) => entry.ref), placed);

    const calls = await hostCalls();
    const ran = (name) => (calls[name] ?? 0) - (earlier[name] ?? 0);
    assert.equal(ran('backup_dest_pick'), 1);
    assert.equal(ran('backup_dest_begin'), 1);
    assert.ok(ran('backup_dest_chunk') >= 1);
    assert.equal(ran('backup_dest_finish'), 1);
    assert.equal(ran('backup_dest_abort'), 0);
    assert.equal(ran('backup_dest_metered'), 0);
  });
});
