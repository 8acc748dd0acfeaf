// Drives the test build of the front end (the only build with the key hook) in Chromium. Each size
// runs in a fresh browser profile: create the notes through the sealing database, reload, list
// every title twice (cold: right after the reload, nothing opened yet; warm: with the plaintext
// cache filled), open every row again read in parts beside the same read in one request, read the
// same rows straight from IndexedDB as the floor, then rotate the key and time the sweep's re-seal
// of every row.
import console from 'node:console';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';

const benchDir = dirname(fileURLToPath(import.meta.url));
const webDir = join(benchDir, '..', '..', 'web');
const requireFromWeb = createRequire(join(webDir, 'package.json'));
const playwright = await import(pathToFileURL(requireFromWeb.resolve('playwright-core')).href);
const chromium = playwright.chromium ?? playwright.default.chromium;
const { buildTestBundle, serveDirectory } = await import(pathToFileURL(join(webDir, 'tests', 'browser', 'testBuild.mjs')).href);

const SIZES = (process.env.DB_BENCH_SIZES ?? '10000,50000').split(',').map(Number);
const GOALS = { 10000: 1000, 50000: 4000 };
const NOTE_BYTES = 2048;

async function hookedPage(context, origin) {
  const page = await context.newPage();
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => window.__zqTest !== undefined, null, { timeout: 60_000 });
  return page;
}

async function measure(origin, count) {
  const profile = await mkdtemp(join(tmpdir(), 'zq-db-bench-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
  try {
    let page = await hookedPage(context, origin);
    const { keyHex, createMs } = await page.evaluate(
      async ({ count, noteBytes }) => {
        const hooks = window.__zqTest;
        const keyHex = hooks.installTestKey();
        const filler = 'Lorem ipsum dolor sit amet, consectetur adipiscing elit. '.repeat(Math.ceil(noteBytes / 57)).slice(0, noteBytes);
        const at = Date.now();
        const started = performance.now();
        for (let start = 0; start < count; start += 1000) {
          const rows = [];
          for (let index = start; index < Math.min(count, start + 1000); index += 1) {
            const time = new Date(at + index).toISOString();
            rows.push({
              id: crypto.randomUUID(), title: `Note number ${index}`, body: `${index} ${filler}`, tags: ['bench'], createdAt: time, updatedAt: time,
              editedAt: time, dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, type: 'note', folderId: null,
            });
          }
          await hooks.db.notes.bulkPut(rows);
        }
        return { keyHex, createMs: performance.now() - started };
      },
      { count, noteBytes: NOTE_BYTES },
    );
    await page.close();
    page = await hookedPage(context, origin);
    const listing = await page.evaluate(async (keyHex) => {
      const hooks = window.__zqTest;
      hooks.installTestKey(keyHex);
      const time = async (work) => {
        const started = performance.now();
        const result = await work();
        return { ms: performance.now() - started, result };
      };
      const titles = async () => (await hooks.notesRepo.listNotes()).map((note) => note.title);
      const cold = await time(titles);
      const warm = await time(titles);
      // The same listing asked in one request, opened only after the last row arrived: the peer of
      // the listing in parts. The plaintext cache is emptied so that it opens every row again.
      const partRows = hooks.setSealedReadPartRows(Number.MAX_SAFE_INTEGER);
      hooks.clearPlaintextCache();
      const whole = await time(titles);
      hooks.setSealedReadPartRows(partRows);
      hooks.clearPlaintextCache();
      const parts = await time(titles);
      const raw = hooks.openRawDatabase('tessellarium');
      await raw.open();
      const bare = await time(() => raw.notes.where('deleted').equals(0).toArray());
      raw.close();
      return {
        coldMs: cold.ms, warmMs: warm.ms, wholeMs: whole.ms, partsMs: parts.ms, bareMs: bare.ms, listed: cold.result.length, firstTitle: cold.result[0],
      };
    }, keyHex);
    const sweep = await page.evaluate(async () => {
      const hooks = window.__zqTest;
      hooks.rotateTestKey();
      const started = performance.now();
      const report = await hooks.runAtRestSweep({ force: true });
      return { ms: performance.now() - started, rows: report?.resealed.notes ?? 0 };
    });
    return { count, createMs, ...listing, sweepMs: sweep.ms, sweepRows: sweep.rows };
  } finally {
    await context.close();
    await rm(profile, { recursive: true, force: true });
  }
}

const build = await buildTestBundle();
const server = await serveDirectory(build.outDir);
try {
  console.log(`local database in Chromium (real IndexedDB), notes of about ${NOTE_BYTES} bytes, sealed at rest`);
  // The bare read is the floor any listing pays on this machine at this moment; a missed goal
  // beside a bare read of the same size is the machine's share, not the sealing's.
  for (const count of SIZES) {
    const loadBefore = (await readFile('/proc/loadavg', 'utf8').catch(() => '? ')).split(' ')[0];
    const result = { ...(await measure(server.origin, count)), loadBefore };
    if (result.listed !== count) throw new Error(`listed ${result.listed} of ${count} notes`);
    const goal = GOALS[count];
    const verdict = goal === undefined ? '' : result.coldMs < goal ? `  goal < ${goal} ms: met` : `  goal < ${goal} ms: MISSED`;
    console.log(`${String(count).padStart(6)} notes (load average before: ${result.loadBefore})`);
    console.log(`  create (sealed, batches of 1000)   ${result.createMs.toFixed(0).padStart(7)} ms   ${(count / (result.createMs / 1000)).toFixed(0)} rows/s`);
    console.log(`  list titles, cold after reload     ${result.coldMs.toFixed(0).padStart(7)} ms${verdict}`);
    console.log(`  list titles, warm                  ${result.warmMs.toFixed(0).padStart(7)} ms`);
    console.log(`  reopened, in parts of rows         ${result.partsMs.toFixed(0).padStart(7)} ms   (cache emptied, every row opened again)`);
    console.log(`  reopened, in one request           ${result.wholeMs.toFixed(0).padStart(7)} ms   (the same, opened after the last row arrived)`);
    console.log(`  bare IndexedDB read (no opening)   ${result.bareMs.toFixed(0).padStart(7)} ms   cold listing is ${(result.coldMs / result.bareMs).toFixed(2)}x the bare read`);
    console.log(`  sweep re-seal after key rotation   ${result.sweepMs.toFixed(0).padStart(7)} ms   ${(result.sweepRows / (result.sweepMs / 1000)).toFixed(0)} rows/s (${result.sweepRows} rows)`);
  }
} finally {
  await server.close();
  await build.remove();
}
