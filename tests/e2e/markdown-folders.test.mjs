// Markdown folders through the real program: a folder picked in the native dialog, its files edited
// and written back in place, the refusals of linked, read-only and blocked files as the page shows
// them, and the remembered folder opening again after a restart.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  chmodSync, existsSync, linkSync, mkdirSync, readdirSync, readFileSync, renameSync, rmdirSync, rmSync, statSync, symlinkSync, unlinkSync, utimesSync, writeFileSync,
} from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { windowInLocalVault, xdotool } from './app-window.mjs';
import { defaultBinary, environmentOf, fixtureBundle, launchAgain } from './harness.mjs';

const DIALOG_TITLE = 'Choose a folder of Markdown files';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const internals = 'const ipc = window.__TESSELLARIUM_INTERNALS__;';
const PIXEL_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// Another process reading `files` in a loop until its input closes; it prints how many reads it
// made and the reads whose bytes were none of the allowed texts (by their SHA-256).
const READER = `
const { readFileSync } = require('node:fs');
const { createHash } = require('node:crypto');
const { files, allowed } = JSON.parse(process.env.READER_INPUT);
let reads = 0;
let stop = false;
const odd = [];
process.stdin.on('end', () => (stop = true));
process.stdin.resume();
const round = () => {
  for (const file of files) {
    let seen;
    try {
      const bytes = readFileSync(file);
      seen = allowed.includes(createHash('sha256').update(bytes).digest('hex')) ? null : 'size ' + bytes.length;
    } catch (error) {
      seen = error.code;
    }
    reads += 1;
    if (seen !== null && odd.length < 5) odd.push(file + ': ' + seen);
  }
  if (stop) process.stdout.write(JSON.stringify({ reads, odd }));
  else setImmediate(round);
};
round();`;

describe('Markdown folders on disk', { timeout: 1800000 }, () => {
  let folder;
  let secret;
  let handed;
  const { win, display, home, env } = windowInLocalVault({
    prepareHome: (home) => {
      folder = path.join(home, 'Notes');
      secret = path.join(home, 'secret');
      mkdirSync(path.join(folder, 'sub'), { recursive: true });
      mkdirSync(secret);
      writeFileSync(path.join(secret, 'key.md'), 'secret text');
      writeFileSync(path.join(secret, 'deep.txt'), 'DEEP\n');
      handed = path.join(home, 'Elsewhere', 'handed.md');
      mkdirSync(path.dirname(handed));
      writeFileSync(handed, '# Handed\n\nfrom elsewhere\n');
      writeFileSync(path.join(folder, 'kept-mode.md'), '---\ntags: [x]\n---\nfirst\n');
      chmodSync(path.join(folder, 'kept-mode.md'), 0o640);
      writeFileSync(path.join(folder, 'read-only.md'), 'read only\n');
      chmodSync(path.join(folder, 'read-only.md'), 0o444);
      writeFileSync(path.join(folder, 'blocked.md'), 'blocked\n');
      writeFileSync(path.join(folder, 'sub', 'deep.txt'), 'deep\n');
      symlinkSync('../secret', path.join(folder, 'link'));
      symlinkSync(path.join(secret, 'key.md'), path.join(folder, 'linked.md'));
    },
  });

  // The folder dialog answered as a person does: the path typed into its location field, then
  // Enter. Without a window manager the keyboard goes to the window under the pointer, so the
  // pointer rests on the dialog.
  async function pickFolder(button = '[data-md-open-folder]') {
    await win.click(button);
    let dialog = '';
    await win.driver().waitFor(
      async () => {
        try {
          dialog = (await xdotool(display(), 'search', '--onlyvisible', '--name', `^${DIALOG_TITLE}$`)).split('\n')[0];
          return dialog !== '';
        } catch {
          return false;
        }
      },
      { timeoutMs: 20000, message: 'the folder dialog' },
    );
    await xdotool(display(), 'windowmove', dialog, '0', '0');
    await xdotool(display(), 'mousemove', '--window', dialog, '100', '100');
    await xdotool(display(), 'windowfocus', '--sync', dialog).catch(() => {});
    // The dialog opens on its recent files, where a typed location is not followed: home first,
    // then the folder typed and entered, then "Open" takes the folder shown.
    await xdotool(display(), 'key', 'alt+Home');
    await sleep(500);
    await xdotool(display(), 'key', 'ctrl+l');
    await xdotool(display(), 'type', '--delay', '20', `${folder}/`);
    await sleep(500);
    await xdotool(display(), 'key', 'Return');
    await sleep(1000);
    for (let attempt = 0; attempt < 3 && !(await win.present('[data-md-file]')); attempt += 1) {
      if (process.env.TESSELLARIUM_E2E_SHOTS) execFileSync('import', ['-display', display(), '-window', 'root', `/tmp/md-dialog-${attempt}.png`]);
      await xdotool(display(), 'key', 'alt+o');
      await sleep(1500);
    }
  }

  const rowNames = () => win.driver().execute('return [...document.querySelectorAll("[data-md-file]")].map((row) => row.dataset.mdFile)');

  // Opens a file of the list in its Markdown text.
  async function openAsText(relPath) {
    await win.press(`[data-md-file="${relPath}"] .zq-row-text`);
    await win.waitFor(`[data-md-path$="${relPath.split('/').pop()}"]`);
    await asText();
  }

  async function asText() {
    await win.driver().execute('[...document.querySelectorAll(".zq-md-modes button")].pop().click()');
    await win.waitFor('[data-md-editor="source"]');
  }

  // Replaces the open file's text; answers the save state shown.
  async function replaceText(text, what) {
    await win.driver().execute(
      `const area = document.querySelector('[data-md-editor="source"]');
       const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
       set.call(area, arguments[0]);
       area.dispatchEvent(new Event('input', { bubbles: true }));`,
      text,
    );
    await win.driver().waitFor(
      async () => ['saved', 'error', 'stale'].includes(await win.driver().execute('return document.querySelector("[data-md-state]")?.dataset.mdState')),
      { timeoutMs: 20000, message: `the save of ${what}` },
    );
    return win.driver().execute('const node = document.querySelector("[data-md-state]"); return { state: node.dataset.mdState, text: node.textContent };');
  }

  // Opens a file, switches to its Markdown text and replaces it; answers the save state shown.
  async function edit(relPath, text) {
    await openAsText(relPath);
    return replaceText(text, relPath);
  }

  test('a picked folder lists its own files, never linked ones', async () => {
    await win.press('[data-section-button="markdown"]');
    await pickFolder();
    await win.waitFor('[data-md-file]');
    assert.deepEqual(await rowNames(), ['blocked.md', 'kept-mode.md', 'read-only.md', 'sub/deep.txt']);
  });

  test('an edit is written in place, keeping the front matter and mode 0640', async () => {
    const saved = await edit('kept-mode.md', 'second\n');
    assert.equal(saved.state, 'saved');
    const file = path.join(folder, 'kept-mode.md');
    assert.equal(readFileSync(file, 'utf8'), '---\ntags: [x]\n---\nsecond\n');
    assert.equal(statSync(file).mode & 0o777, 0o640);
    assert.equal(existsSync(`${file}.zq-tmp`), false);
  });

  test('a read-only file, a folder in the way of the sibling or a linked leftover sibling gives "Couldn\'t save to disk." and keeps the files', async () => {
    const readOnly = await edit('read-only.md', 'changed\n');
    assert.equal(readOnly.state, 'error');
    assert.match(readOnly.text, /^Couldn't save to disk\. read_only: /);
    assert.equal(readFileSync(path.join(folder, 'read-only.md'), 'utf8'), 'read only\n');

    const blocked = path.join(folder, 'blocked.md');
    mkdirSync(`${blocked}.zq-tmp`);
    const answer = await edit('blocked.md', 'changed\n');
    assert.equal(answer.state, 'error');
    assert.match(answer.text, /^Couldn't save to disk\./);
    assert.equal(readFileSync(blocked, 'utf8'), 'blocked\n');
    rmdirSync(`${blocked}.zq-tmp`);

    // A leftover sibling that is another file's link or second name is never written through.
    const key = path.join(secret, 'key.md');
    for (const [what, make] of [['link', () => symlinkSync(key, `${blocked}.zq-tmp`)], ['hard link', () => linkSync(key, `${blocked}.zq-tmp`)]]) {
      make();
      const leftover = await edit('blocked.md', `changed through a ${what}\n`);
      assert.equal(leftover.state, 'error', what);
      assert.equal(readFileSync(blocked, 'utf8'), 'blocked\n', what);
      assert.equal(readFileSync(key, 'utf8'), 'secret text', what);
      unlinkSync(`${blocked}.zq-tmp`);
    }
  });

  test('creating through "link -> ../secret" is refused and the secret folder is unchanged', async () => {
    await win.click('.zq-md-head button[aria-label="New file"]');
    await win.type('.zq-md-new input', 'link/new.md');
    await win.click('.zq-md-new button[type="submit"]');
    await win.waitFor('.zq-md-new .zq-md-error');
    assert.equal(await win.textOf('.zq-md-new .zq-md-error'), "Couldn't create the file.");
    assert.equal(existsSync(path.join(secret, 'new.md')), false);
    assert.equal(readFileSync(path.join(secret, 'key.md'), 'utf8'), 'secret text');

    await win.driver().execute('const input = document.querySelector(".zq-md-new input"); const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set; set.call(input, ""); input.dispatchEvent(new Event("input", { bubbles: true }));');
    await win.type('.zq-md-new input', 'kept-mode.md');
    await win.click('.zq-md-new button[type="submit"]');
    await win.driver().waitFor(async () => /already exists/.test((await win.textOf('.zq-md-new .zq-md-error')) ?? ''), { message: 'the file-exists refusal' });
  });

  test('with a subfolder swapped for "link -> ../secret" under an open file, saving and pasting a picture are refused and nothing is written through the link', async () => {
    const sub = path.join(folder, 'sub');
    // The file behind the link looks like the opened one (size and time), so a stamp read through
    // the link could not tell them apart.
    const time = new Date('2026-01-02T03:04:05Z');
    utimesSync(path.join(sub, 'deep.txt'), time, time);
    utimesSync(path.join(secret, 'deep.txt'), time, time);
    await openAsText('sub/deep.txt');
    renameSync(sub, `${sub}-real`);
    symlinkSync('../secret', sub);
    try {
      // The host answers no stamp for a file reached through the link, so the save sees a file
      // that changed and writes nothing.
      const saved = await replaceText('written through the link\n', 'sub/deep.txt');
      assert.equal(saved.state, 'stale');
      assert.equal(readFileSync(path.join(secret, 'deep.txt'), 'utf8'), 'DEEP\n');

      await win.paste('[data-md-editor="source"]', { files: [{ name: 'shot.png', type: 'image/png', base64: PIXEL_PNG }] });
      await win.waitFor('.zq-md-file .zq-md-error');
      assert.equal(await win.textOf('.zq-md-file .zq-md-error'), "Couldn't save the picture into the folder.");
      assert.deepEqual(readdirSync(secret).sort(), ['deep.txt', 'key.md']);
      assert.equal(readFileSync(path.join(secret, 'deep.txt'), 'utf8'), 'DEEP\n');
    } finally {
      unlinkSync(sub);
      renameSync(`${sub}-real`, sub);
    }
    assert.deepEqual(readdirSync(sub), ['deep.txt']);
    assert.equal(readFileSync(path.join(sub, 'deep.txt'), 'utf8'), 'deep\n');
  });

  test('1,000 saves alternating two 1 MiB texts over two files: a reader in another process only ever sees one text whole', async () => {
    const MIB = 1_048_576;
    const texts = ['one', 'two'].map((word) => `# ${word}\n${`${word} words `.repeat(MIB / 8)}`.slice(0, MIB - 1) + '\n');
    const names = ['race-a.md', 'race-b.md'];
    const files = names.map((name) => path.join(folder, name));
    for (const file of files) writeFileSync(file, 'start\n');
    const allowed = ['start\n', ...texts].map((text) => sha256(Buffer.from(text)));
    const reader = spawn(process.execPath, ['-e', READER], { env: { ...process.env, READER_INPUT: JSON.stringify({ files, allowed }) }, stdio: ['pipe', 'pipe', 'inherit'] });
    let report = '';
    reader.stdout.on('data', (chunk) => (report += chunk));
    const ended = new Promise((resolve) => reader.on('exit', resolve));
    try {
      await win.driver().execute(await fixtureBundle('markdown-saves-page.ts'));
      await win.driver().execute('window.__markdownSaves.alternate(...arguments)', folder, names, texts, 1000);
      await win.driver().waitFor(() => win.driver().execute('return window.__markdownSaves.run.done'), { timeoutMs: 900000, intervalMs: 1000, message: '1,000 saves' });
      const run = await win.driver().execute('return window.__markdownSaves.run');
      assert.equal(run.error, null);
      assert.deepEqual(run.states, { saved: 1000 });
    } finally {
      reader.stdin.end();
      await ended;
    }
    const { reads, odd } = JSON.parse(report);
    assert.deepEqual(odd, []);
    assert.ok(reads >= 100, `the reader read only ${reads} times`);
    for (const file of files) assert.equal(sha256(readFileSync(file)), allowed[2], file);
    assert.deepEqual(readdirSync(folder).filter((name) => name.endsWith('.zq-tmp')), []);
    for (const file of files) unlinkSync(file);
  });

  test('a file handed over by a second launch is edited in place and saved back', async () => {
    const second = await launchAgain({ ...environmentOf(display(), home()), ...env() }, [handed], path.dirname(handed));
    assert.equal(second.code, 0, second.output);
    await win.waitFor(`[data-md-path="${handed}"]`);
    await asText();
    const saved = await replaceText('# Handed\n\nedited here\n', 'the handed file');
    assert.equal(saved.state, 'saved');
    assert.equal(readFileSync(handed, 'utf8'), '# Handed\n\nedited here\n');
    assert.equal(existsSync(`${handed}.zq-tmp`), false);
  });

  test('the remembered folder opens again after a restart', async () => {
    await win.quit();
    await win.start();
    await win.waitFor('[data-screen="notes"]', 60000);
    await win.press('[data-section-button="markdown"]');
    await win.waitFor('[data-md-file]', 30000);
    assert.deepEqual(await rowNames(), ['blocked.md', 'kept-mode.md', 'read-only.md', 'sub/deep.txt']);
  });

  test('with the folder\'s scope lost, the re-open prompt names it and one pick opens it again', async () => {
    await win.driver().evaluate(`${internals} await ipc.invoke('forget_folder_scope', { path: arguments[0] });`, folder);
    await win.quit();
    await win.start();
    await win.waitFor('[data-screen="notes"]', 60000);
    await win.press('[data-section-button="markdown"]');
    await win.waitFor('[data-md-reopen]', 30000);
    assert.equal(await win.textOf('.zq-md-prompt p'), 'Choose Notes once more so the app can open it again. Nothing in the folder has changed.');
    assert.equal(await win.textOf('[data-md-reopen]'), 'Reopen Notes');
    assert.equal(await win.present('[data-md-file]'), false);
    await pickFolder('[data-md-reopen]');
    await win.waitFor('[data-md-file]');
    assert.deepEqual(await rowNames(), ['blocked.md', 'kept-mode.md', 'read-only.md', 'sub/deep.txt']);
    assert.equal(await win.present('[data-md-reopen]'), false);
  });

  // The tests run as root, whom no folder's permission stops; the program runs here with every
  // capability dropped, so the folder's mode applies to it as to any user.
  test('a folder without write permission, with the program run unprivileged, gives "Couldn\'t save to disk." and keeps the file', async () => {
    const locked = path.join(folder, 'locked');
    mkdirSync(locked);
    writeFileSync(path.join(locked, 'a.md'), 'kept\n');
    chmodSync(locked, 0o555);
    const wrapper = path.join(home(), 'unprivileged.sh');
    writeFileSync(wrapper, `#!/bin/sh\nexec setpriv --bounding-set=-all --inh-caps=-all --ambient-caps=-all -- '${defaultBinary}' "$@"\n`, { mode: 0o755 });
    try {
      await win.quit();
      await win.start({ binary: wrapper });
      await win.waitFor('[data-screen="notes"]', 60000);
      assert.match(readFileSync(`/proc/${win.run.app.pid}/status`, 'utf8'), /\nCapEff:\s+0+\n/);
      await win.press('[data-section-button="markdown"]');
      await win.waitFor('[data-md-file="locked/a.md"]', 30000);
      const saved = await edit('locked/a.md', 'changed\n');
      assert.equal(saved.state, 'error');
      assert.match(saved.text, /^Couldn't save to disk\./);
      assert.equal(readFileSync(path.join(locked, 'a.md'), 'utf8'), 'kept\n');
      assert.deepEqual(readdirSync(locked), ['a.md']);
    } finally {
      chmodSync(locked, 0o755);
      rmSync(locked, { recursive: true });
    }
  });

  test('a folder deleted while the program was closed is forgotten without a prompt', async () => {
    await win.quit();
    renameSync(folder, `${folder}-gone`);
    await win.start();
    await win.waitFor('[data-screen="notes"]', 60000);
    await win.press('[data-section-button="markdown"]');
    await win.waitFor('.zq-md-list .zq-list-empty');
    await sleep(1000);
    assert.equal(await win.present('[data-md-reopen]'), false);
    assert.equal(await win.textOf('.zq-md-list .zq-list-empty'), 'Open a folder to edit its Markdown files where they are.');
    renameSync(`${folder}-gone`, folder);
    await win.quit();
    await win.start();
    await win.waitFor('[data-screen="notes"]', 60000);
    await win.press('[data-section-button="markdown"]');
    await sleep(2000);
    assert.equal(await win.present('[data-md-file]'), false);
  });
});
