// A 200 MB attachment sealed and sent in parts to the user's own S3 from the page of the real
// program (bench tree), beside curl putting the same bytes through the same loopback S3 and beside
// the native sender's bare put, in alternating rounds of one run. Then the time an upload killed
// halfway takes to finish after the program starts again.
// Usage: node run.mjs <bench tree>
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';

import { alternate, figureLine, median } from '../lib/figure.mjs';
import { launchApp, makeProfileHome, repositoryRoot, startDisplay } from '../../tests/e2e/harness.mjs';
import { startKeyring } from '../../tests/e2e/keyring.mjs';
import { answerPrompt, openOwnStoragePage, startStoragePeers } from '../../tests/e2e/own-storage-peers.mjs';

const tree = path.resolve(repositoryRoot, process.argv[2] ?? 'build/bench');
// BENCH_UPLOAD_BYTES takes a smaller size for a quick look; the figure is the 200 MB one.
const SIZE = Number(process.env.BENCH_UPLOAD_BYTES ?? 200_000_000);
const MIB = 1 << 20;
const ACCOUNT = 'be'.repeat(32);
const rounds = Number(process.env.BENCH_ROUNDS ?? 5);

// The same pseudo-random bytes in Node and in the page (the function's source is sent there).
function seededBytes(size, seed) {
  const words = new Uint32Array(Math.ceil(size / 4));
  let x = seed;
  for (let i = 0; i < words.length; i += 1) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    words[i] = x;
  }
  return new Uint8Array(words.buffer, 0, size);
}

const PAGE = `
  const account = arguments[0];
  const seededBytes = ${seededBytes.toString()};
  window.__file = (name) => new File([window.__bytes ??= seededBytes(${SIZE}, 0x2545f491)], name, { type: 'application/octet-stream', lastModified: 1700000000000 });
  const fixed = (byte) => new Uint8Array(32).fill(byte);
  window.__keys = { current: () => ({ key: fixed(7), epoch: 1 }), local: () => fixed(9) };
  window.__backend = window.__ownStorage.s3Backend(account, window.__ownStorage.ownStorageNative.nativeS3Transport(account, 'pinned'));
  window.__send = (name, onProgress) => window.__chunkedUpload.uploadChunkedAttachment(
    window.__file(name), { name, mime: 'application/octet-stream', size: ${SIZE} }, window.__keys, window.__backend, onProgress ? { onProgress } : {});`;

async function pageTask(driver, body, ...args) {
  await driver.evaluate(
    `window.__result = undefined;
     const args = arguments;
     setTimeout(() => (async function () { ${body} }).apply(null, args).then(
       (value) => { window.__result = { ok: value === undefined ? null : value }; },
       (error) => { window.__result = { error: String((error && error.message) || error) }; }), 0);`,
    ...args,
  );
  await driver.waitFor(() => driver.execute('return window.__result !== undefined'), { timeoutMs: 600000, intervalMs: 50, message: 'the page task' });
  const result = await driver.execute('return window.__result');
  if (result.error !== undefined) throw new Error(result.error);
  return result.ok;
}

const peers = await startStoragePeers({ certificates: path.join(tree, 'src/clip_fetch/test-certificates') });
const display = await startDisplay();
const keyring = await startKeyring();
const profile = makeProfileHome();
const work = mkdtempSync(path.join(os.tmpdir(), 'own-storage-upload-'));
let run = null;
const launch = async () => {
  run = await launchApp({ display: display.display, binary: path.join(tree, 'tessellarium'), home: profile.home, env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } });
  await openOwnStoragePage(run.webdriver, peers);
  await run.webdriver.evaluate(PAGE, ACCOUNT);
  return run.webdriver;
};
try {
  let driver = await launch();
  const request = { kind: 's3', account: ACCOUNT, endpoint: peers.s3.endpoint, bucket: 'notes', region: 'us-east-1', style: 'path', keyId: peers.s3.keyId };
  const begun = await answerPrompt(driver, display.display, 'beginStorage', request, peers.s3.secret);
  if (!('ok' in begun)) throw new Error(`own storage refused: ${JSON.stringify(begun)}`);
  await driver.evaluate(`await window.__ownStorage.ownStorageNative.storageRequest('pending', arguments[0], { kind: 'bucketHead' });
    await window.__ownStorage.ownStorageNative.commitStorage();`, ACCOUNT);

  const object = path.join(work, 'object');
  writeFileSync(object, seededBytes(SIZE, 0x2545f491));
  const hash = createHash('sha256').update(seededBytes(SIZE, 0x2545f491)).digest('hex');
  const curl = () => {
    const seconds = Number(execFileSync('curl', ['-sS', '--fail', '--cacert', path.join(peers.certificates, 'ca.pem'), '--resolve', `fetch.test:${peers.s3.port}:127.0.0.1`,
      '--aws-sigv4', 'aws:amz:us-east-1:s3', '--user', `${peers.s3.keyId}:${peers.s3.secret}`, '--noproxy', '*', '-H', `x-amz-content-sha256: ${hash}`,
      '-T', object, '-o', '/dev/null', '-w', '%{time_total}', `${peers.s3.endpoint}/notes/curl/object`], { encoding: 'utf8' }));
    return SIZE / MIB / seconds;
  };
  // One put of the native sender takes at most its body cap (110 MiB), so the bare put sends up to
  // 100 MB and its speed is read from that.
  const bareSize = Math.min(SIZE, 100_000_000);
  const bare = () => {
    const answer = JSON.parse(execFileSync(path.join(tree, 'bench/own-storage/own-storage-transfer-bench'),
      [String(peers.s3.port), peers.s3.keyId, peers.s3.secret, String(bareSize), path.join(peers.certificates, 'ca.pem')], { encoding: 'utf8' }));
    return bareSize / MIB / answer.putSeconds;
  };
  const upload = async (round) => {
    const ms = await pageTask(driver, `const started = performance.now(); await window.__send('round-' + arguments[0] + '.bin'); return performance.now() - started;`, round);
    return SIZE / MIB / (ms / 1000);
  };
  // Warm both sides once, outside the figures.
  await upload('warm');
  curl();
  const withCurl = await alternate(rounds, upload, curl);
  console.log(figureLine({ figure: `${SIZE / 1e6} MB attachment sealed and sent in parts vs curl put`, unit: 'MiB/s', ours: median(withCurl.ours), peer: median(withCurl.peer), goal: 0.5 }));
  const withBare = await alternate(rounds, upload, bare);
  console.log(figureLine({ figure: `${SIZE / 1e6} MB attachment sealed and sent in parts vs bare native put`, unit: 'MiB/s', ours: median(withBare.ours), peer: median(withBare.peer) }));

  // Killed once half the parts are recorded, started again, sent again.
  await driver.evaluate(`window.__progress = null; setTimeout(() => window.__send('killed.bin', (progress) => { window.__progress = progress; }).catch(() => {}), 0);`);
  await driver.waitFor(() => driver.execute('return window.__progress !== null && window.__progress.completedParts >= window.__progress.totalParts / 2'), { timeoutMs: 600000, intervalMs: 20, message: 'half the parts' });
  run.app.kill('SIGKILL');
  await run.appExit;
  await run.cleanup();
  const restarted = Date.now();
  driver = await launch();
  const resumed = await pageTask(driver, `return (await window.__send('killed.bin')).resumed;`);
  const finishSeconds = (Date.now() - restarted) / 1000;
  console.log(`finish after a kill at halfway: ${finishSeconds.toFixed(2)} s from the restart (program start and page included), resumed: ${resumed}`);
} finally {
  if (run) await run.cleanup();
  keyring.stop();
  await display.stop();
  await peers.stop();
  profile.remove();
  rmSync(work, { recursive: true, force: true });
}
