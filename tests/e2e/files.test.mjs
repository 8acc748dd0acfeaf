// Files through the real host: a 1 GiB backup streamed in 8 MiB raw-body chunks and verified on
// disk, and the refusals of the file and shell commands as the page sees them.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { createReadStream, existsSync, mkdirSync, readdirSync, readFileSync, mkdtempSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { chunkBytes, expectedDigest, streamBackup } from './backup-stream.mjs';
import { launchApp, startDisplay } from './harness.mjs';

const internals = 'const ipc = window.__TESSELLARIUM_INTERNALS__;';

async function fileDigest(file) {
  const hash = createHash('sha256');
  for await (const piece of createReadStream(file, { highWaterMark: 1 << 20 })) hash.update(piece);
  return hash.digest('hex');
}

describe('files through the host', { timeout: 900000 }, () => {
  let display;
  let run;
  let driver;
  let scratch;
  let destination;

  before(async () => {
    scratch = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-files-'));
    destination = path.join(scratch, 'backups');
    const config = path.join(scratch, 'config');
    mkdirSync(destination);
    mkdirSync(path.join(config, 'app.tessellarium'), { recursive: true });
    writeFileSync(path.join(config, 'app.tessellarium', 'backup-dest.json'), JSON.stringify({ path: destination }));
    display = await startDisplay();
    run = await launchApp({ display: display.display, env: { XDG_CONFIG_HOME: config } });
    driver = run.webdriver;
    await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { message: 'page load' });
  });

  after(async () => {
    if (run) await run.cleanup();
    if (display) await display.stop();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  test('a 1 GiB backup streamed in 8 MiB chunks is placed with its size and hash verified', async () => {
    const chunks = (1 << 30) / chunkBytes;
    const name = 'tessellarium-backup-2026-03-04-0915-e2e-gib.zqbackup';
    const sha256 = expectedDigest(chunks);
    const status = await driver.evaluate(`${internals} return await ipc.invoke('backup_dest_status');`);
    assert.deepEqual(status, { label: 'backups', path: destination, reachable: true });
    const { placed } = await streamBackup(driver, name, chunks, sha256);
    assert.deepEqual(placed, { ref: name, name, bytes: 1 << 30 });
    const file = path.join(destination, name);
    assert.equal(statSync(file).size, 1 << 30);
    assert.equal(await fileDigest(file), sha256);
    assert.equal(await driver.evaluate(`${internals} return await ipc.invoke('backup_dest_exists', { ref: arguments[0] });`, name), true);
    assert.equal(await driver.evaluate(`${internals} return await ipc.invoke('backup_dest_delete', { ref: arguments[0] });`, name), true);
    assert.deepEqual((await import('node:fs')).readdirSync(destination), []);
  });

  test('a digest that does not match leaves nothing in the folder', async () => {
    const answer = await driver.evaluate(`${internals}
      const id = await ipc.invoke('backup_dest_begin', { name: 'tessellarium-backup-2026-03-04-0915-bad.zqbackup' });
      await ipc.invoke('backup_dest_chunk', { b64: 'aGVsbG8=' }, { headers: { 'x-backup-id': '+' + id } });
      try { await ipc.invoke('backup_dest_finish', { id, size: 5, sha256: '0'.repeat(64) }); return 'placed'; }
      catch (error) { return error; }`);
    assert.equal(answer, 'mismatch');
    assert.deepEqual((await import('node:fs')).readdirSync(destination), []);
  });

  test('refusals reach the page as their error words', async () => {
    const answers = await driver.evaluate(`${internals}
      const attempt = async (command, args, options) => {
        try { await ipc.invoke(command, args, options); return 'resolved'; } catch (error) { return error; }
      };
      return {
        fileUrl: await attempt('open_url', { url: 'file:///etc/passwd', with: null }),
        scriptUrl: await attempt('open_url', { url: 'javascript:alert(1)' }),
        program: await attempt('open_url', { url: 'https://example.org/', with: 'firefox' }),
        name: await attempt('backup_dest_begin', { name: 'notes.zip' }),
        noHeader: await attempt('backup_dest_chunk', new Uint8Array(4)),
        badHeader: await attempt('backup_dest_chunk', new Uint8Array(4), { headers: { 'x-backup-id': '-7' } }),
        metered: await ipc.invoke('backup_dest_metered'),
        store: await attempt('plugin_files_list', { store: 'zq-other' }),
        pluginName: await attempt('plugin_file_read', { store: 'zq-other', name: '../x' }),
        trash: await attempt('trash_markdown_file', { root: '/etc', relPath: 'x.md' }),
      };`);
    assert.deepEqual(answers, {
      fileUrl: 'bad-url', scriptUrl: 'bad-url', program: 'bad-url', name: 'bad-name', noHeader: 'bad-id',
      badHeader: 'bad-id', metered: false, store: 'bad-store', pluginName: 'bad-name', trash: 'forbidden path',
    });
  });

  test('a plugin file written as a raw body reads back byte for byte', async () => {
    const same = await driver.evaluate(`${internals}
      const bytes = new Uint8Array(300000).map((_, i) => (i * 13) & 255);
      await ipc.invoke('plugin_file_write', bytes, { headers: { 'x-plugin-store': 'zq-plugins', 'x-plugin-name': 'model-a.onnx' } });
      const names = await ipc.invoke('plugin_files_list', { store: 'zq-plugins' });
      const back = new Uint8Array(await ipc.invoke('plugin_file_read', { store: 'zq-plugins', name: 'model-a.onnx' }));
      await ipc.invoke('plugin_file_delete', { store: 'zq-plugins', name: 'model-a.onnx' });
      let gone;
      try { await ipc.invoke('plugin_file_read', { store: 'zq-plugins', name: 'model-a.onnx' }); } catch (error) { gone = error; }
      return { names, equal: back.length === bytes.length && back.every((b, i) => b === bytes[i]), gone };`);
    assert.deepEqual(same, { names: ['model-a.onnx'], equal: true, gone: 'gone' });
  });

  test('raw bodies take the shared region when it is free and the ipc scheme otherwise', async () => {
    // The host maps the region the web process sealed; the page never sees the channel's function.
    const maps = readFileSync(`/proc/${run.app.pid}/maps`, 'utf8');
    assert.match(maps, /memfd:tessellarium-page-bytes/);
    assert.equal(await driver.execute('return typeof window.__TESSELLARIUM_PAGE_BYTES__'), 'undefined');

    // Three writes at once (one holds the region, the others go by the scheme) and one body
    // larger than the region: each reads back as written.
    const same = await driver.evaluate(`${internals}
      const store = { store: 'zq-plugins' };
      const sizes = { 'a.bin': 5000, 'b.bin': 70000, 'c.bin': 1, 'big.bin': (40 << 20) + 3 };
      const made = {};
      for (const [name, size] of Object.entries(sizes)) made[name] = new Uint8Array(size).map((_, i) => (i * 7 + size) & 255);
      await Promise.all(Object.entries(made).map(([name, bytes]) =>
        ipc.invoke('plugin_file_write', bytes, { headers: { 'x-plugin-store': 'zq-plugins', 'x-plugin-name': name } })));
      const equal = {};
      for (const [name, bytes] of Object.entries(made)) {
        const back = new Uint8Array(await ipc.invoke('plugin_file_read', { ...store, name }));
        equal[name] = back.length === bytes.length && back.every((b, i) => b === bytes[i]);
        await ipc.invoke('plugin_file_delete', { ...store, name });
      }
      let refused;
      try { await ipc.invoke('plugin_file_write', new Uint8Array(4), { headers: { 'x-plugin-store': 'zq-other', 'x-plugin-name': 'a.bin' } }); } catch (error) { refused = error; }
      return { equal, refused };`);
    assert.deepEqual(same, { equal: { 'a.bin': true, 'b.bin': true, 'c.bin': true, 'big.bin': true }, refused: 'bad-store' });
  });
});

// A 1x1 PNG: enough for the page to decode it and tell a served picture from a refused one.
const onePixelPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64');

describe('an opened Markdown file and its pictures through the host', { timeout: 300000 }, () => {
  let display;
  let run;
  let driver;
  let scratch;
  let note;

  before(async () => {
    scratch = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-opened-'));
    mkdirSync(path.join(scratch, 'notes'));
    note = path.join(scratch, 'notes', 'trip.md');
    writeFileSync(note, '# Trip\n\n![](pic.png)\n');
    writeFileSync(path.join(scratch, 'notes', 'pic.png'), onePixelPng);
    writeFileSync(path.join(scratch, 'notes', 'other.png'), onePixelPng);
    display = await startDisplay();
    run = await launchApp({ display: display.display, args: [note] });
    driver = run.webdriver;
    await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { message: 'page load' });
  });

  after(async () => {
    if (run) await run.cleanup();
    if (display) await display.stop();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  test('the launch file reads once handed over; only its granted picture is served, never one below .ssh', async () => {
    mkdirSync(path.join(run.home, '.ssh'), { recursive: true });
    writeFileSync(path.join(run.home, '.ssh', 'key.png'), onePixelPng);
    symlinkSync(path.join(run.home, '.ssh', 'key.png'), path.join(scratch, 'notes', 'key.png'));
    const answers = await driver.evaluate(`${internals}
      const attempt = async (command, args) => {
        try { return await ipc.invoke(command, args); } catch (error) { return 'error: ' + error; }
      };
      const shows = (file) => new Promise((resolve) => {
        const picture = new Image();
        picture.onload = () => resolve(picture.naturalWidth === 1);
        picture.onerror = () => resolve(false);
        picture.src = 'asset://localhost/' + encodeURIComponent(file);
      });
      const path = arguments[0];
      const before = await attempt('read_opened_file', { path, max: 1000 });
      const pending = await ipc.invoke('take_pending_opens');
      const bytes = await attempt('read_opened_file', { path: pending[0], max: 1000 });
      const text = typeof bytes === 'string' ? bytes : new TextDecoder().decode(bytes);
      const granted = await attempt('grant_file_picture', { path: pending[0], picture: 'pic.png' });
      const linked = await attempt('grant_file_picture', { path: pending[0], picture: 'key.png' });
      const folder = path.slice(0, path.lastIndexOf('/'));
      return {
        before, pending, text, granted, linked,
        shown: await shows(granted),
        notGranted: await shows(folder + '/other.png'),
        linkShown: await shows(folder + '/key.png'),
      };`, note);
    assert.deepEqual(answers, {
      before: 'error: forbidden path',
      pending: [note],
      text: '# Trip\n\n![](pic.png)\n',
      granted: path.join(scratch, 'notes', 'pic.png'),
      linked: null,
      shown: true,
      notGranted: false,
      linkShown: false,
    });
  });
});

// The saved folder grants as the persisted-scope file holds them: two lists (allowed, forbidden),
// each a little-endian 64-bit count followed by entries of a 64-bit length and the text.
function persistedScope(allowed) {
  const u64 = (value) => {
    const bytes = Buffer.alloc(8);
    bytes.writeBigUInt64LE(BigInt(value));
    return bytes;
  };
  const list = (entries) => Buffer.concat([u64(entries.length), ...entries.flatMap((entry) => [u64(Buffer.byteLength(entry)), Buffer.from(entry)])]);
  return Buffer.concat([list(allowed), list([])]);
}

describe('writes in a granted folder through the host', { timeout: 300000 }, () => {
  let display;
  let run;
  let driver;
  let home;
  let granted;
  let outside;

  before(async () => {
    home = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-scope-'));
    granted = path.join(home, 'granted');
    outside = path.join(home, 'outside');
    mkdirSync(path.join(granted, 'sub'), { recursive: true });
    mkdirSync(outside);
    mkdirSync(path.join(home, '.ssh'));
    writeFileSync(path.join(outside, 'secret.txt'), 'outside');
    writeFileSync(path.join(granted, 'sub', 'kept.md'), 'kept');
    symlinkSync(outside, path.join(granted, 'out'));
    symlinkSync(path.join(home, '.ssh'), path.join(granted, 'keys'));
    symlinkSync(path.join(outside, 'dangled.md'), path.join(granted, 'dangling.md'));
    const config = path.join(home, 'config', 'app.tessellarium');
    mkdirSync(config, { recursive: true });
    writeFileSync(path.join(config, '.persisted-scope'), persistedScope([granted, `${granted}/**`]));
    display = await startDisplay();
    run = await launchApp({ display: display.display, home });
    driver = run.webdriver;
    await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { message: 'page load' });
  });

  after(async () => {
    if (run) await run.cleanup();
    if (display) await display.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  // Runs one fs command from the page: 'ok' or the error text.
  const attempt = (command, args) =>
    driver.evaluate(`${internals}
      const [command, args] = arguments;
      try {
        if (command === 'write_file' || command === 'write_text_file') {
          await ipc.invoke('plugin:fs|' + command, new TextEncoder().encode('written'), { headers: { path: encodeURIComponent(args.path) } });
        } else {
          await ipc.invoke('plugin:fs|' + command, args);
        }
        return 'ok';
      } catch (error) { return String(error); }`, command, args);

  test('a write, create, new folder or rename that a link would carry out of the folder is refused', async () => {
    const cases = [
      { what: 'missing leaf under a linked folder', command: 'write_file', args: { path: `${granted}/out/new.md` } },
      { what: 'link then ..', command: 'write_file', args: { path: `${granted}/out/../escaped.md` } },
      { what: 'deny-listed folder through a link', command: 'write_file', args: { path: `${granted}/keys/authorized_keys` } },
      { what: 'dangling link at the name', command: 'write_file', args: { path: `${granted}/dangling.md` } },
      { what: 'text file under a linked folder', command: 'write_text_file', args: { path: `${granted}/out/text.md` } },
      { what: 'created through open', command: 'open', args: { path: `${granted}/out/opened.md`, options: { write: true, create: true } } },
      { what: 'new folder under a linked folder', command: 'mkdir', args: { path: `${granted}/out/made` } },
      { what: 'new folders below a linked folder', command: 'mkdir', args: { path: `${granted}/out/a/b`, options: { recursive: true } } },
      { what: 'new folder in a deny-listed folder through a link', command: 'mkdir', args: { path: `${granted}/keys/made` } },
      { what: 'rename into a linked folder', command: 'rename', args: { oldPath: `${granted}/sub/kept.md`, newPath: `${granted}/out/kept.md` } },
      { what: 'rename out through link then ..', command: 'rename', args: { oldPath: `${granted}/sub/kept.md`, newPath: `${granted}/out/../kept.md` } },
      { what: 'rename a file in from outside', command: 'rename', args: { oldPath: `${granted}/out/secret.txt`, newPath: `${granted}/sub/stolen.txt` } },
    ];
    for (const test of cases) {
      const answer = await attempt(test.command, test.args);
      assert.match(answer, /^forbidden path: /, `${test.what}: ${answer}`);
    }
    assert.deepEqual(readdirSync(outside), ['secret.txt']);
    assert.deepEqual(readdirSync(path.join(home, '.ssh')), []);
    assert.equal(existsSync(path.join(home, 'escaped.md')), false);
    assert.equal(existsSync(path.join(home, 'kept.md')), false);
    assert.deepEqual(readdirSync(path.join(granted, 'sub')), ['kept.md']);
  });

  test('writes that stay inside the folder still land', async () => {
    assert.equal(await attempt('write_file', { path: `${granted}/sub/new.md` }), 'ok');
    assert.equal(await attempt('mkdir', { path: `${granted}/sub/one/two`, options: { recursive: true } }), 'ok');
    assert.equal(await attempt('rename', { oldPath: `${granted}/sub/new.md`, newPath: `${granted}/sub/one/two/moved.md` }), 'ok');
    assert.equal(readFileSync(path.join(granted, 'sub/one/two/moved.md'), 'utf8'), 'written');
  });

  test('a picture path that is a pipe answers at once and the window keeps answering', async () => {
    const fifo = path.join(granted, 'pipe.png');
    execFileSync('mkfifo', [fifo]);
    writeFileSync(path.join(granted, 'pic.png'), onePixelPng);
    const answers = await driver.evaluate(`${internals}
      const started = performance.now();
      const within = (promise) => Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve('no answer'), 5000))]);
      const attempt = (path) => within((async () => {
        try { return typeof await ipc.invoke('plugin:image|from_path', { path }); } catch (error) { return String(error); }
      })());
      const pipe = await attempt(arguments[0]);
      const elapsed = performance.now() - started;
      return {
        pipe, fast: elapsed < 1000,
        missing: await attempt(arguments[1]),
        denied: await attempt(arguments[2]),
        folder: await attempt(arguments[3]),
        picture: await attempt(arguments[4]),
        title: await within(ipc.invoke('plugin:window|title', { label: 'main' }).then((title) => typeof title)),
      };`, fifo, `${granted}/none.png`, `${home}/.ssh/id.png`, granted, `${granted}/pic.png`);
    const generic = 'could not read the picture';
    assert.deepEqual(answers, {
      pipe: generic, fast: true, missing: generic, denied: generic, folder: generic, picture: 'number', title: 'string',
    });
  });
});
