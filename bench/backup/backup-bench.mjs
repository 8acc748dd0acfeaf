// Backup streaming throughput: the page streams a backup in 8 MiB raw-body chunks through the IPC
// channel into the destination folder (begin, chunks, finish with its checks, flushes and
// read-back), beside `cp` of the same bytes into the same folder followed by a flush of the copy.
// Throughput of each and their ratio are the figures; the goal is at least half of `cp`.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { chunkBytes, expectedDigest, streamBackup } from '../../tests/e2e/backup-stream.mjs';
import { launchApp, startDisplay } from '../../tests/e2e/harness.mjs';

const mib = Number(process.env.BACKUP_BENCH_MIB || 1024);
const chunks = Math.max(1, Math.round((mib << 20) / chunkBytes));
const bytes = chunks * chunkBytes;

const scratch = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-backup-bench-'));
const destination = path.join(scratch, 'backups');
const config = path.join(scratch, 'config');
mkdirSync(destination);
mkdirSync(path.join(config, 'app.tessellarium'), { recursive: true });
writeFileSync(path.join(config, 'app.tessellarium', 'backup-dest.json'), JSON.stringify({ path: destination }));

const display = await startDisplay();
let run;
try {
  const binary = path.resolve(process.env.BACKUP_BENCH_BINARY || 'build/test/tessellarium');
  console.log(`program: ${binary}`);
  run = await launchApp({ display: display.display, binary, env: { XDG_CONFIG_HOME: config } });
  const driver = run.webdriver;
  await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { message: 'page load' });
  const sha256 = expectedDigest(chunks);
  const name = 'tessellarium-backup-2026-01-01-0000-bench.zqbackup';
  const { placed, seconds, finishSeconds } = await streamBackup(driver, name, chunks, sha256);
  if (placed.bytes !== bytes) throw new Error(`placed ${placed.bytes} bytes, expected ${bytes}`);

  const source = path.join(destination, name);
  const copy = path.join(destination, 'copy.bin');
  const started = process.hrtime.bigint();
  execFileSync('cp', [source, copy]);
  execFileSync('sync', [copy]);
  const copySeconds = Number(process.hrtime.bigint() - started) / 1e9;
  if (statSync(copy).size !== bytes) throw new Error('short copy');

  // The backup hashes every byte twice: as the chunks arrive, and again when the placed file is
  // read back after the last one, which nothing can overlap. The same read-back by the openssl
  // tool (the same library as the host) shows that floor beside the figures.
  const hashStarted = process.hrtime.bigint();
  const readBack = execFileSync('openssl', ['dgst', '-sha256', '-r', source], { encoding: 'utf8' });
  const hashSeconds = Number(process.hrtime.bigint() - hashStarted) / 1e9;
  if (!readBack.startsWith(sha256)) throw new Error('the placed file does not hash to the digest sent');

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

  const rate = (seconds) => `${((bytes / (1 << 20)) / seconds).toFixed(1)} MiB/s`.padStart(14);
  console.log(`backup of ${bytes >> 20} MiB through IPC (8 MiB chunks, verified): ${rate(seconds)}  (${seconds.toFixed(2)} s)`);
  console.log(`  of which the finish (flush, placement, read-back, rename):    ${finishSeconds.toFixed(2)} s`);
  console.log(`cp of the same bytes on the same disk, flushed:         ${rate(copySeconds)}  (${copySeconds.toFixed(2)} s)`);
  console.log(`openssl's SHA-256 read-back of the placed file:         ${rate(hashSeconds)}  (${hashSeconds.toFixed(2)} s)`);
  console.log(`the same bodies through the byte channel, refused:    ${rate(channelSeconds)}  (${channelSeconds.toFixed(2)} s)`);
  console.log(`the same bodies posted to the ipc scheme, refused:     ${rate(transportSeconds)}  (${transportSeconds.toFixed(2)} s)`);
  console.log(`ratio of backup throughput to cp: ${(copySeconds / seconds).toFixed(2)} (goal: at least 0.50)`);
} finally {
  if (run) await run.cleanup();
  await display.stop();
  rmSync(scratch, { recursive: true, force: true });
}
