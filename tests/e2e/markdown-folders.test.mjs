// Markdown folders through the real program: a folder picked in the native dialog, its files edited
// and written back in place, the refusals of linked, read-only and blocked files as the page shows
// them, and the remembered folder opening again after a restart.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, linkSync, mkdirSync, readFileSync, renameSync, rmdirSync, statSync, symlinkSync, unlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { windowInLocalVault, xdotool } from './app-window.mjs';

const DIALOG_TITLE = 'Choose a folder of Markdown files';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('Markdown folders on disk', { timeout: 600000 }, () => {
  let folder;
  let secret;
  const { win, display } = windowInLocalVault({
    prepareHome: (home) => {
      folder = path.join(home, 'Notes');
      secret = path.join(home, 'secret');
      mkdirSync(path.join(folder, 'sub'), { recursive: true });
      mkdirSync(secret);
      writeFileSync(path.join(secret, 'key.md'), 'secret text');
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
  async function pickFolder() {
    await win.click('[data-md-open-folder]');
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

  // Opens a file, switches to its Markdown text and replaces it; answers the save state shown.
  async function edit(relPath, text) {
    await win.press(`[data-md-file="${relPath}"] .zq-row-text`);
    await win.waitFor(`[data-md-path$="${relPath.split('/').pop()}"]`);
    await win.driver().execute('[...document.querySelectorAll(".zq-md-modes button")].pop().click()');
    await win.waitFor('[data-md-editor="source"]');
    await win.driver().execute(
      `const area = document.querySelector('[data-md-editor="source"]');
       const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
       set.call(area, arguments[0]);
       area.dispatchEvent(new Event('input', { bubbles: true }));`,
      text,
    );
    await win.driver().waitFor(
      async () => ['saved', 'error', 'stale'].includes(await win.driver().execute('return document.querySelector("[data-md-state]")?.dataset.mdState')),
      { timeoutMs: 20000, message: `the save of ${relPath}` },
    );
    return win.driver().execute('const node = document.querySelector("[data-md-state]"); return { state: node.dataset.mdState, text: node.textContent };');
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

  test('the remembered folder opens again after a restart', async () => {
    await win.quit();
    await win.start();
    await win.waitFor('[data-screen="notes"]', 60000);
    await win.press('[data-section-button="markdown"]');
    await win.waitFor('[data-md-file]', 30000);
    assert.deepEqual(await rowNames(), ['blocked.md', 'kept-mode.md', 'read-only.md', 'sub/deep.txt']);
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
