// Files through the real host: a 1 GiB backup streamed in 8 MiB raw-body chunks and verified on
// disk, and the refusals of the file and shell commands as the page sees them.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { createReadStream, mkdirSync, readFileSync, mkdtempSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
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
