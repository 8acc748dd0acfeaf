// The save-file guard through the real program: the native save dialog (answered with xdotool),
// the protected folders of a home folder, and replacing a file whole so a failed save keeps the
// old bytes. The full-disk case needs the small tmpfs the files suite mounts
// (TESSELLARIUM_SMALL_TMPFS); without it that case is skipped here and run there.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, linkSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { fixtureBundle, launchApp, makeProfileHome, startDisplay } from './harness.mjs';

const DIALOG_TITLE = 'Save for the test';
const small = process.env.TESSELLARIUM_SMALL_TMPFS;

describe('the save-file guard through the host', { timeout: 300000 }, () => {
  let display;
  let run;
  let driver;
  let profile;
  let home;

  before(async () => {
    profile = makeProfileHome();
    home = profile.home;
    mkdirSync(path.join(home, 'appdata'));
    mkdirSync(path.join(home, 'Documents'));
    display = await startDisplay();
    run = await launchApp({ display: display.display, home });
    driver = run.webdriver;
    await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { message: 'page load' });
    await driver.execute(await fixtureBundle('save-guard-page.ts'));
  });

  after(async () => {
    if (run) await run.cleanup();
    if (display) await display.stop();
    if (profile) profile.remove();
  });

  const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display.display }, timeout: 20000 }).toString();

  // Saves `size` bytes of `fill` (or the text) through the guard, the dialog pointed at `target`
  // and accepted (and its replace question too). `shrink` makes the size check see a byte less,
  // as a cloud folder that kept less would. Answers the save result.
  async function save(target, content, { shrink = false } = {}) {
    await driver.evaluate(
      `const [target, content, shrink, title] = arguments;
       const ipc = window.__TESSELLARIUM_INTERNALS__;
       const { saveBlobWith, nativeSaveFs } = window.__saveFile;
       const real = nativeSaveFs((command, args, options) => ipc.invoke(command, args, options));
       const fs = shrink ? { ...real, stat: async (at) => { const found = await real.stat(at); return { ...found, size: found.size - 1 }; } } : real;
       const folder = async (directory) => ipc.invoke('plugin:path|resolve_directory', { directory });
       const bytes = typeof content === 'string' ? new TextEncoder().encode(content) : new Uint8Array(content.size).fill(content.fill);
       const deps = {
         native: true,
         choosePath: () => ipc.invoke('save_dialog', { options: { title, defaultPath: target } }),
         fs,
         homeFolder: () => folder(21),
         appFolders: async () => Promise.all([folder(13), folder(15), folder(16)]),
         download: () => { throw new Error('no downloads here'); },
         words: { shortWrite: (written, expected) => 'Only ' + written + ' of ' + expected + ' bytes were saved' },
       };
       window.__saved = null;
       saveBlobWith(deps, new Blob([bytes]), target.split('/').pop()).then((result) => (window.__saved = result));`,
      target,
      content,
      shrink,
      DIALOG_TITLE,
    );
    xdotool('search', '--sync', '--onlyvisible', '--name', `^${DIALOG_TITLE}$`, 'windowfocus', '--sync');
    // The proposed name is the target; Return accepts it, and a second Return the replace question.
    for (let attempt = 0; attempt < 20; attempt += 1) {
      const saved = await driver.execute('return window.__saved;');
      if (saved) return saved;
      if (attempt < 2) xdotool('key', '--clearmodifiers', 'Return');
      await new Promise((resolve) => setTimeout(resolve, attempt < 2 ? 800 : 500));
    }
    return driver.evaluate('for (let i = 0; i < 600 && !window.__saved; i += 1) await new Promise((r) => setTimeout(r, 100)); return window.__saved;');
  }

  test('a folder holding keys is refused; a file named like it is saved', async () => {
    const named = path.join(home, '.ssh');
    assert.deepEqual(await save(named, 'just a name'), { ok: true, path: named });
    assert.equal(readFileSync(named, 'utf8'), 'just a name');
    rmSync(named);

    mkdirSync(named);
    const refused = await save(path.join(named, 'authorized_keys'), 'ssh-ed25519 AAAA attacker');
    assert.deepEqual(refused, { ok: false, reason: 'failed', error: 'protected folder', blockedFolder: named });
    assert.deepEqual(readdirSync(named), []);

    // The guard compares case-sensitively and lets a lower-case "appdata" through; the host's own
    // deny rule is blind to case (a folder must not be reached by spelling it otherwise) and
    // still refuses the write, so nothing lands there either way.
    const lower = await save(path.join(home, 'appdata', 'notes.txt'), 'in appdata');
    assert.equal(lower.blockedFolder, undefined);
    assert.equal(lower.error, `forbidden path: ${path.join(home, 'appdata', 'notes.txt.zq-tmp')}`);
    assert.deepEqual(readdirSync(path.join(home, 'appdata')), []);
    const beside = path.join(home, 'Documents', 'appdata');
    assert.deepEqual(await save(beside, 'a file named appdata'), { ok: true, path: beside });
    assert.equal(readFileSync(beside, 'utf8'), 'a file named appdata');
  });

  test('replacing a file: a plain leftover sibling is cleared, a link or a hard-linked one fails the save', async () => {
    const folder = path.join(home, 'Documents');
    const target = path.join(folder, 'report.txt');
    const sibling = `${target}.zq-tmp`;
    writeFileSync(target, 'old report');
    writeFileSync(sibling, 'stale leftover');
    assert.deepEqual(await save(target, 'new report'), { ok: true, path: target });
    assert.equal(readFileSync(target, 'utf8'), 'new report');
    assert.equal(existsSync(sibling), false);

    const elsewhere = path.join(home, 'elsewhere.txt');
    writeFileSync(elsewhere, 'not yours');
    for (const [what, make] of [
      ['link', () => symlinkSync(elsewhere, sibling)],
      ['hard link', () => linkSync(elsewhere, sibling)],
    ]) {
      make();
      const result = await save(target, 'newer report');
      assert.equal(result.ok, false, what);
      assert.equal(readFileSync(target, 'utf8'), 'new report', what);
      assert.equal(readFileSync(elsewhere, 'utf8'), 'not yours', what);
      rmSync(sibling);
    }
  });

  test('a size that comes back smaller gives the short-write text and keeps the old file', async () => {
    const target = path.join(home, 'Documents', 'short.txt');
    writeFileSync(target, 'old bytes');
    const result = await save(target, 'twelve bytes', { shrink: true });
    assert.deepEqual(result, { ok: false, reason: 'failed', error: 'Only 11 of 12 bytes were saved' });
    assert.equal(readFileSync(target, 'utf8'), 'old bytes');
    assert.deepEqual(readdirSync(path.join(home, 'Documents')).filter((name) => name.endsWith('.zq-tmp')), []);
  });

  test('replacing a file on a full disk keeps its old bytes and leaves no sibling', { skip: !small && 'needs the small tmpfs of the files suite' }, async () => {
    const folder = mkdtempSync(path.join(small, 'save-guard-'));
    try {
      const target = path.join(folder, 'backup.bin');
      writeFileSync(target, Buffer.alloc(2 << 20, 7));
      // Leave about 1 MiB of the 8 MiB free, then try to save 4 MiB over the 2 MiB file.
      writeFileSync(path.join(folder, 'filler'), Buffer.alloc(5 << 20, 1));
      const result = await save(target, { size: 4 << 20, fill: 9 });
      assert.equal(result.ok, false);
      assert.match(result.error, /No space left on device/);
      const kept = readFileSync(target);
      assert.equal(kept.length, 2 << 20);
      assert.ok(kept.every((byte) => byte === 7));
      assert.deepEqual(readdirSync(folder).sort(), ['backup.bin', 'filler']);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
