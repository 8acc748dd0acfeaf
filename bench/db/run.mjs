// Drives the test build of the front end (the only build with the key hook) in Chromium. Each size
// runs in a fresh browser profile: create the notes through the sealing database, then in
// alternating rounds, each in a freshly loaded page, list every title cold (nothing opened yet)
// beside a bare IndexedDB read of the same rows, the floor; then, in one page, the warm listing
// (plaintext cache filled) beside the bare read, and every row opened again read in parts beside
// the same read in one request; last, rotate the key and time the sweep's re-seal of every row.
import console from 'node:console';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { alternate, reportFigure } from '../lib/figure.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const webDir = join(benchDir, '..', '..', 'web');
const requireFromWeb = createRequire(join(webDir, 'package.json'));
const playwright = await import(pathToFileURL(requireFromWeb.resolve('playwright-core')).href);
const chromium = playwright.chromium ?? playwright.default.chromium;
const { buildTestBundle, serveDirectory } = await import(pathToFileURL(join(webDir, 'tests', 'browser', 'testBuild.mjs')).href);

const SIZES = (process.env.DB_BENCH_SIZES ?? '10000,50000').split(',').map(Number);
// The listing's own goals in ms, beside the one every size has: within 1.2x of the bare read.
const LIMITS = { 10000: 1000, 50000: 4000 };
const COLD_GOAL = 0.833;
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? '5');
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
    page = null;
    // Each sample gets a page of its own, so the listing is cold: nothing opened, nothing cached.
    const inFreshPage = async (work) => {
      const fresh = await hookedPage(context, origin);
      fresh.on('worker', (worker) => helperScripts.add(new URL(worker.url()).pathname.split('/').pop().replace(/-[\w-]+\.js$/, '')));
      try {
        return await fresh.evaluate(work, keyHex);
      } finally {
        await fresh.close();
      }
    };
    const coldListing = () =>
      inFreshPage(async (keyHex) => {
        const hooks = window.__zqTest;
        hooks.installTestKey(keyHex);
        const started = performance.now();
        const listed = (await hooks.notesRepo.listNotes()).map((note) => note.title).length;
        const ms = performance.now() - started;
        if (listed === 0) throw new Error('listed no notes');
        return ms;
      });
    const bareRead = () =>
      inFreshPage(async () => {
        const raw = window.__zqTest.openRawDatabase('tessellarium');
        await raw.open();
        const started = performance.now();
        await raw.notes.where('deleted').equals(0).toArray();
        const ms = performance.now() - started;
        raw.close();
        return ms;
      });
    // Which helper threads the listings started, so a run shows whether rows were opened in them.
    const helperScripts = new Set();
    const cold = await alternate(ROUNDS, coldListing, bareRead);
    console.log(`  helper threads started by the cold listings: ${[...helperScripts].join(', ') || 'none'}`);
    page = await hookedPage(context, origin);
    const listed = await page.evaluate(async (keyHex) => {
      window.__zqTest.installTestKey(keyHex);
      return (await window.__zqTest.notesRepo.listNotes()).length;
    }, keyHex);
    const inPage = (work) => () => page.evaluate(work);
    const warmListing = inPage(async () => {
      const started = performance.now();
      await window.__zqTest.notesRepo.listNotes();
      return performance.now() - started;
    });
    const pageBareRead = inPage(async () => {
      const raw = window.__zqTest.openRawDatabase('tessellarium');
      await raw.open();
      const started = performance.now();
      await raw.notes.where('deleted').equals(0).toArray();
      const ms = performance.now() - started;
      raw.close();
      return ms;
    });
    const warm = await alternate(ROUNDS, warmListing, pageBareRead);
    // The same listing asked in one request, opened only after the last row arrived: the peer of
    // the listing in parts. The plaintext cache is emptied so that every row is opened again.
    const partRows = await page.evaluate(() => {
      const hooks = window.__zqTest;
      const rows = hooks.setSealedReadPartRows(1);
      hooks.setSealedReadPartRows(rows);
      return rows;
    });
    const parts = await alternate(ROUNDS, () => page.evaluate(async (rows) => {
      const hooks = window.__zqTest;
      const previous = hooks.setSealedReadPartRows(rows);
      hooks.clearPlaintextCache();
      const started = performance.now();
      await hooks.notesRepo.listNotes();
      const ms = performance.now() - started;
      hooks.setSealedReadPartRows(previous);
      return ms;
    }, partRows), () => page.evaluate(async () => {
      const hooks = window.__zqTest;
      const previous = hooks.setSealedReadPartRows(Number.MAX_SAFE_INTEGER);
      hooks.clearPlaintextCache();
      const started = performance.now();
      await hooks.notesRepo.listNotes();
      const ms = performance.now() - started;
      hooks.setSealedReadPartRows(previous);
      return ms;
    }));
    const listing = { cold, warm, parts, listed };
    const sweep = await page.evaluate(async () => {
      const hooks = window.__zqTest;
      hooks.rotateTestKey();
      const started = performance.now();
      const report = await hooks.runAtRestSweep({ force: true });
      return { ms: performance.now() - started, rows: report?.resealed.notes ?? 0 };
    });
    return { count, createMs, ...listing, sweepMs: sweep.ms, sweepRows: sweep.rows };
  } finally {
    await context.close().catch(() => undefined);
    await rm(profile, { recursive: true, force: true });
  }
}

const build = await buildTestBundle();
const server = await serveDirectory(build.outDir);
try {
  console.log(`local database in Chromium (real IndexedDB), notes of about ${NOTE_BYTES} bytes, sealed at rest`);
  for (const count of SIZES) {
    const loadBefore = (await readFile('/proc/loadavg', 'utf8').catch(() => '? ')).split(' ')[0];
    const result = await measure(server.origin, count);
    if (result.listed !== count) throw new Error(`listed ${result.listed} of ${count} notes`);
    console.log(`${count} notes (load average before: ${loadBefore})`);
    console.log(`  create (sealed, batches of 1000)   ${result.createMs.toFixed(0).padStart(7)} ms   ${(count / (result.createMs / 1000)).toFixed(0)} rows/s`);
    reportFigure({ figure: `cold listing of ${count} notes vs bare read`, unit: 'ms', ...result.cold, goal: COLD_GOAL, limit: LIMITS[count] });
    reportFigure({ figure: `warm listing of ${count} notes vs bare read`, unit: 'ms', ...result.warm });
    reportFigure({ figure: `reopening ${count} notes in parts vs one request`, unit: 'ms', ...result.parts });
    console.log(`  sweep re-seal after key rotation   ${result.sweepMs.toFixed(0).padStart(7)} ms   ${(result.sweepRows / (result.sweepMs / 1000)).toFixed(0)} rows/s (${result.sweepRows} rows)`);
  }
} finally {
  await server.close();
  await build.remove();
}
