// Backup streaming throughput: the page streams a backup in 8 MiB raw-body chunks through the IPC
// channel into the destination folder (begin, chunks, finish with its checks, flushes and
// read-back), beside `cp` of the same bytes into the same folder followed by a flush of the copy
// (the goal: at least half its throughput), and beside the floor of the same work done by tools,
// that copy followed by `openssl dgst -sha256` of it; in alternating rounds. Then the placement
// (begin, chunks, finish with its read-back) beside `cp`, a flush and `sha256sum` of the copy (goal:
// within 1.5 times its time), and the page's own SHA-256 of the same bytes, which the app computes
// before it places a backup, beside `sha256sum` of the placed file (goal: within 1.5 times). The
// machine's load is printed before and after, as other work on it moves every figure.
import { execFileSync } from 'node:child_process';
import { alternate, reportFigure } from '../lib/figure.mjs';
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import process from 'node:process';
import os from 'node:os';
import path from 'node:path';

import { chunkBytes, expectedDigest, patternSource, streamBackup } from '../../tests/e2e/backup-stream.mjs';
import { launchApp, startDisplay } from '../../tests/e2e/harness.mjs';

const mib = Number(process.env.BACKUP_BENCH_MIB || 1024);
const rounds = Number(process.env.BENCH_ROUNDS || 5);
const chunks = Math.max(1, Math.round((mib << 20) / chunkBytes));
const bytes = chunks * chunkBytes;

const scratch = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-backup-bench-'));
const destination = path.join(scratch, 'backups');
const config = path.join(scratch, 'config');
mkdirSync(destination);
mkdirSync(path.join(config, 'app.tessellarium'), { recursive: true });
writeFileSync(path.join(config, 'app.tessellarium', 'backup-dest.json'), JSON.stringify({ path: destination }));

const load = () => os.loadavg().map((value) => value.toFixed(2)).join(' ');
console.log(`load (1, 5, 15 min) at start: ${load()} on ${os.cpus().length} cores`);

const display = await startDisplay();
let run;
try {
  const binary = path.resolve(process.env.BACKUP_BENCH_BINARY || 'build/test/tessellarium');
  console.log(`program: ${binary}`);
  run = await launchApp({ display: display.display, binary, env: { XDG_CONFIG_HOME: config } });
  const driver = run.webdriver;
  await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { message: 'page load' });
  const sha256 = expectedDigest(chunks);
  const seconds = (work) => {
    const started = process.hrtime.bigint();
    work();
    return Number(process.hrtime.bigint() - started) / 1e9;
  };
  let round = 0;
  let source = null;
  const finishes = [];
  const backup = async () => {
    const name = `tessellarium-backup-2026-01-01-0000-bench${round++}.zqbackup`;
    if (source) rmSync(source, { force: true });
    const result = await streamBackup(driver, name, chunks, sha256);
    if (result.placed.bytes !== bytes) throw new Error(`placed ${result.placed.bytes} bytes, expected ${bytes}`);
    source = path.join(destination, name);
    finishes.push(result.finishSeconds);
    return result.seconds;
  };
  const copy = path.join(destination, 'copy.bin');
  const copied = () => {
    rmSync(copy, { force: true });
    const taken = seconds(() => {
      execFileSync('cp', [source, copy]);
      execFileSync('sync', [copy]);
    });
    if (statSync(copy).size !== bytes) throw new Error('short copy');
    return taken;
  };
  // The backup hashes every byte as it arrives and again when the placed file is read back; the
  // floor does the copy and that read-back with the tools (openssl: the same library as the host).
  const copiedAndHashed = () => {
    let readBack = '';
    const taken = copied() + seconds(() => (readBack = execFileSync('openssl', ['dgst', '-sha256', '-r', copy], { encoding: 'utf8' })));
    if (!readBack.startsWith(sha256)) throw new Error('the placed file does not hash to the digest sent');
    return taken;
  };
  await backup();
  const perSecond = (taken) => bytes / (1 << 20) / taken;
  const rate = async (work) => perSecond(await work());
  const againstCp = await alternate(rounds, () => rate(backup), () => rate(copied));
  reportFigure({ figure: `backup of ${mib} MiB vs cp`, unit: 'MiB/s', ...againstCp, goal: 0.5 });
  const againstFloor = await alternate(rounds, () => rate(backup), () => rate(copiedAndHashed));
  reportFigure({ figure: `backup of ${mib} MiB vs cp and openssl dgst`, unit: 'MiB/s', ...againstFloor });
  // The placement against the tools doing the same: copy, flush, hash the copy.
  const copiedAndSummed = () => {
    let summed = '';
    const taken = copied() + seconds(() => (summed = execFileSync('sha256sum', [copy], { encoding: 'utf8' })));
    if (!summed.startsWith(sha256)) throw new Error('the copy does not hash to the digest sent');
    return taken;
  };
  const placement = await alternate(rounds, backup, copiedAndSummed);
  reportFigure({ figure: `placement of ${mib} MiB vs cp, sync and sha256sum`, unit: 's', ...placement, goal: 1 / 1.5 });

  // The page's SHA-256 of the whole file (the digest handed to the finish) against sha256sum.
  await driver.evaluate(`
    ${patternSource}
    const bytes = new Uint8Array(${bytes});
    for (let index = 0; index < ${chunks}; index++) {
      new DataView(pattern.buffer).setUint32(0, index);
      bytes.set(pattern, index * ${chunkBytes});
    }
    window.__backupBytes = bytes;`);
  const pageDigest = async () => {
    const { hex, taken } = await driver.evaluate(`
      const start = performance.now();
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', window.__backupBytes));
      const taken = (performance.now() - start) / 1000;
      return { hex: Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join(''), taken };`);
    if (hex !== sha256) throw new Error('the page digest differs');
    return taken;
  };
  const summed = () => {
    let line = '';
    const taken = seconds(() => (line = execFileSync('sha256sum', [source], { encoding: 'utf8' })));
    if (!line.startsWith(sha256)) throw new Error('sha256sum differs');
    return taken;
  };
  const digests = await alternate(rounds, pageDigest, summed);
  reportFigure({ figure: `page SHA-256 of ${mib} MiB vs sha256sum`, unit: 's', ...digests, goal: 1 / 1.5 });
  await driver.evaluate('delete window.__backupBytes;');

  const middle = [...finishes].sort((a, b) => a - b)[finishes.length >> 1];
  console.log(`  the backup's finish (flush, placement, read-back, rename): ${middle.toFixed(2)} s (median)`);

  // The transports alone, so their ceilings show beside the backup: the same number of 8 MiB
  // bodies sent as chunks through the page's byte channel and refused by the command for an id
  // that is not pending (the checks and the dispatch run, no file work), and posted to the ipc
  // scheme and refused before any command runs.
  let channelSeconds = 0;
  for (let first = 0; first < chunks; first += 8) {
    channelSeconds += await driver.evaluate(`
      const ipc = window.__TESSELLARIUM_INTERNALS__;
      const body = new Uint8Array(${chunkBytes});
      const start = performance.now();
      for (let index = arguments[0]; index < Math.min(arguments[1], arguments[0] + 8); index++) {
        try { await ipc.invoke('backup_dest_chunk', body, { headers: { 'x-backup-id': '4294967295' } }); }
        catch (error) { if (error !== 'bad-id') throw new Error('unexpected answer ' + error); }
      }
      return (performance.now() - start) / 1000;`, first, chunks);
  }
  let transportSeconds = 0;
  for (let first = 0; first < chunks; first += 8) {
    transportSeconds += await driver.evaluate(`
      const body = new Uint8Array(${chunkBytes});
      const start = performance.now();
      for (let index = arguments[0]; index < Math.min(arguments[1], arguments[0] + 8); index++)
        await fetch('ipc://localhost/backup_dest_chunk', { method: 'POST', body });
      return (performance.now() - start) / 1000;`, first, chunks);
  }

  const shown = (taken) => `${perSecond(taken).toFixed(1)} MiB/s (${taken.toFixed(2)} s)`;
  console.log(`  the same bodies through the byte channel, refused: ${shown(channelSeconds)}`);
  console.log(`  the same bodies posted to the ipc scheme, refused: ${shown(transportSeconds)}`);
  console.log(`load (1, 5, 15 min) at the end: ${load()}`);
} finally {
  if (run) await run.cleanup();
  await display.stop();
  rmSync(scratch, { recursive: true, force: true });
}
