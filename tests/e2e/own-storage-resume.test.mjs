// A large attachment sent in sealed parts to the user's own S3 from the page of the real program
// goes on after the program was killed: the parts recorded before are not sent again, the upload
// completes without receipts and reads back byte for byte.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchApp, makeProfileHome, startDisplay } from './harness.mjs';
import { startKeyring } from './keyring.mjs';
import { answerPrompt, openOwnStoragePage, startStoragePeers } from './own-storage-peers.mjs';

const ACCOUNT = '7a'.repeat(32);
// The killed upload is a 200 MB file in the stored layout: three parts of eight 8 MiB chunks.
const SIZE = 200_000_000;
const LAYOUT = '{}';
// The changed-file case needs only the part structure: three parts of eight 1 MiB chunks.
const SMALL_SIZE = 20_000_000;
const SMALL_LAYOUT = '{ chunkSize: 1 << 20, partChunks: 8 }';

// Page helpers: a file made from a seed (one MiB block may take another seed), fixed keys, and a
// backend whose part `__hangPart` never answers until released.
const PAGE = `
  const account = arguments[0];
  window.__fileOf = (name, seed, changedBlock = -1, size = ${SIZE}) => {
    const block = 1 << 20;
    const blocks = [];
    for (let index = 0; index * block < size; index += 1) {
      const words = new Uint32Array(Math.ceil(Math.min(block, size - index * block) / 4));
      let x = ((index + 1) * 2654435761) ^ (index === changedBlock ? seed * 7 + 1 : seed);
      for (let i = 0; i < words.length; i += 1) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; words[i] = x; }
      blocks.push(new Uint8Array(words.buffer, 0, Math.min(block, size - index * block)));
    }
    return new File(blocks, name, { lastModified: 1700000000000, type: 'application/octet-stream' });
  };
  const fixed = (byte) => new Uint8Array(32).fill(byte);
  window.__keys = { current: () => ({ key: fixed(7), epoch: 1 }), local: () => fixed(9) };
  const transport = window.__ownStorage.ownStorageNative.nativeS3Transport(account, 'pinned');
  window.__hangPart = 0;
  window.__backend = window.__ownStorage.s3Backend(account, {
    send(op, body) {
      if (op.kind === 'mpPart' && op.partNumber === window.__hangPart) {
        window.__hung = true;
        return new Promise((_, reject) => { window.__release = () => reject(new Error('released')); });
      }
      return transport.send(op, body);
    },
  });
  window.__upload = (file, signal, layout = ${LAYOUT}) => window.__chunkedUpload.uploadChunkedAttachment(
    file, { name: file.name, mime: file.type, size: file.size }, window.__keys, window.__backend, { ...layout, ...(signal ? { signal } : {}) });
  window.__readBack = async (uuid, file) => {
    const probe = await window.__chunkedUpload.probeFormat2(uuid, window.__backend);
    if (probe.kind !== 'format2') return { probe: probe.kind };
    // Read back chunk by chunk by range, each piece compared with the file's bytes at its place.
    let offset = 0;
    let same = true;
    const { meta } = await window.__chunkedUpload.streamDecryptFormat2(uuid, probe.trailer, probe.trailerBytes, window.__keys, window.__backend, async (piece) => {
      const expected = new Uint8Array(await file.slice(offset, offset + piece.length).arrayBuffer());
      if (expected.length !== piece.length || expected.some((byte, index) => byte !== piece[index])) same = false;
      offset += piece.length;
    });
    return { probe: probe.kind, meta, same, length: offset };
  };`;

// Runs a page task longer than one WebDriver request may take, and answers its value.
async function longRun(driver, body, ...args) {
  await driver.evaluate(
    `window.__result = undefined;
     const args = arguments;
     // Started after the call returns, so a task that keeps the page busy does not hold the driver.
     setTimeout(() => (async function () { ${body} }).apply(null, args).then(
       (value) => { window.__result = { ok: value === undefined ? null : value }; },
       (error) => { window.__result = { error: String((error && error.message) || error) }; }), 0);`,
    ...args,
  );
  await driver.waitFor(() => driver.execute('return window.__result !== undefined'), { timeoutMs: 300000, intervalMs: 250, message: 'the page task' });
  const result = await driver.execute('return window.__result');
  if (result.error !== undefined) throw new Error(result.error);
  return result.ok;
}

describe('own-storage upload resumed after a kill', { timeout: 600000 }, () => {
  let display;
  let keyring;
  let peers;
  let profile;
  let run;

  before(async () => {
    peers = await startStoragePeers();
    display = await startDisplay();
    keyring = await startKeyring();
    profile = makeProfileHome();
  });

  after(async () => {
    if (run) await run.cleanup();
    if (keyring) keyring.stop();
    if (display) await display.stop();
    if (peers) await peers.stop();
    if (profile) profile.remove();
  });

  const launch = async () => {
    run = await launchApp({ display: display.display, home: profile.home, env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } });
    await openOwnStoragePage(run.webdriver, peers);
    await run.webdriver.evaluate(PAGE, ACCOUNT);
    return run.webdriver;
  };
  const partsOf = async (uuid) => (await peers.counts()).byKey[`/notes/${ACCOUNT}/${uuid}`] ?? 0;
  const waitHung = (driver) => driver.waitFor(() => driver.execute('return window.__hung === true'), { timeoutMs: 300000, intervalMs: 250, message: 'two parts sent' });

  const step = (what) => process.env.E2E_VERBOSE && console.error(`# ${new Date().toISOString()} ${what}`);

  test('parts 1 and 2 are not sent again after a restart; other content under the same name starts over', async () => {
    let driver = await launch();
    const request = { kind: 's3', account: ACCOUNT, endpoint: peers.s3.endpoint, bucket: 'notes', region: 'us-east-1', style: 'path', keyId: peers.s3.keyId };
    assert.deepEqual(await answerPrompt(driver, display.display, 'beginStorage', request, peers.s3.secret), { ok: null });
    assert.equal(await driver.evaluate(`
      await window.__ownStorage.ownStorageNative.storageRequest('pending', arguments[0], { kind: 'bucketHead' });
      return window.__ownStorage.ownStorageNative.commitStorage();`, ACCOUNT), 'device');

    // Started after the call returns: making the file keeps the page busy for a while.
    await driver.evaluate(`window.__hangPart = 3; setTimeout(() => window.__upload(window.__fileOf('large.bin', 1)).catch(() => {}), 0);`);
    step('two parts recorded');
    await waitHung(driver);
    const uuid = Object.keys((await peers.counts()).byKey)[0]?.split('/').pop();
    assert.equal(await partsOf(uuid), 2);
    run.app.kill('SIGKILL');
    await run.appExit;
    await run.cleanup();
    run = null;

    step('restarted');
    driver = await launch();
    const resumed = await longRun(driver, `
      const file = window.__fileOf('large.bin', 1);
      const sent = await window.__upload(file);
      return { sent, read: await window.__readBack(sent.uuid, file) };`);
    assert.equal(resumed.sent.uuid, uuid);
    assert.equal(resumed.sent.resumed, true);
    assert.equal(await partsOf(uuid), 3, 'only part 3 went out after the restart');
    assert.deepEqual(resumed.read, { probe: 'format2', meta: { name: 'large.bin', mime: 'application/octet-stream', size: SIZE }, same: true, length: SIZE });

    // Two parts of another file recorded, then a file of the same name, size and time whose
    // second part differs.
    await driver.evaluate(`
      window.__hung = false; window.__hangPart = 3;
      window.__abort = new AbortController();
      setTimeout(() => { window.__first = window.__upload(window.__fileOf('other.bin', 2, -1, ${SMALL_SIZE}), window.__abort.signal, ${SMALL_LAYOUT}).catch((error) => error.name); }, 0);`);
    step('other file hung');
    await waitHung(driver);
    const stopped = await driver.evaluate(`window.__hangPart = 0; window.__abort.abort(); window.__release(); return await window.__first;`);
    assert.equal(stopped, 'AbortError');
    step('other file stopped');
    const firstUuid = Object.keys((await peers.counts()).byKey).map((key) => key.split('/').pop()).find((key) => key !== uuid);
    step('changed file');
    const changed = await longRun(driver, `
      const file = window.__fileOf('other.bin', 2, 10, ${SMALL_SIZE});
      const sent = await window.__upload(file, undefined, ${SMALL_LAYOUT});
      return { sent, read: await window.__readBack(sent.uuid, file) };`);
    assert.equal(changed.read.same, true, 'the stored object is the changed file');
    const partsAgain = changed.sent.uuid === firstUuid ? (await partsOf(firstUuid)) - 2 : await partsOf(changed.sent.uuid);
    // Part 2 differs, so it and every part after it go out again.
    assert.ok(partsAgain >= 2, `sent ${partsAgain} parts for the changed file`);
    console.log(`# changed file: ${partsAgain} parts sent, uuid ${changed.sent.uuid === firstUuid ? 'kept' : 'new'}`);
  });
});
