// Drives the test build (the only build with the import hook) in Chromium. Each round empties the
// database, then writes the same import either through the import writer (sealed at rest, the
// duplicate and own-backup checks, one transaction over the six tables) or as a bare Dexie bulkPut
// of the finished rows and picture rows on an unsealed handle: the floor of any write.
import console from 'node:console';
import { mkdtemp, rm } from 'node:fs/promises';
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

const NOTES = Number(process.env.IMPORT_BENCH_NOTES ?? '20000');
const PICTURES = Number(process.env.IMPORT_BENCH_PICTURES ?? '2000');
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? '5');
// At least half the bare write's rate.
const GOAL = 0.5;

const build = await buildTestBundle();
const server = await serveDirectory(build.outDir);
const profile = await mkdtemp(join(tmpdir(), 'zq-import-bench-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
});
try {
  const page = await context.newPage();
  await page.goto(`${server.origin}/`);
  await page.waitForFunction(() => window.__zqTest !== undefined, null, { timeout: 60_000 });
  await page.evaluate(
    ({ notes, pictures }) => {
      const hooks = window.__zqTest;
      hooks.installTestKey();
      const body = 'Imported text with a [link](https://example.org) and some words. '.repeat(16);
      const at = Date.parse('2024-01-01T00:00:00.000Z');
      const staged = [];
      for (let index = 0; index < pictures; index += 1) {
        const data = new Uint8Array(8192);
        crypto.getRandomValues(data.subarray(0, 64));
        data.set([0x89, 0x50, 0x4e, 0x47]);
        staged.push({ kind: 'image', uuid: crypto.randomUUID(), hash: index.toString(16).padStart(64, '0'), data });
      }
      const items = Array.from({ length: notes }, (_, index) => {
        const time = new Date(at + index * 1000).toISOString();
        const picture = index < pictures ? `\n\n![p](zq:img/${staged[index].uuid})` : '';
        return { title: `Imported ${index}`, body: `${body}${picture}`, tags: ['imported'], createdAt: time, updatedAt: time, folderId: null };
      });
      window.__importBench = { items, staged };
    },
    { notes: NOTES, pictures: PICTURES },
  );
  const empty = () =>
    page.evaluate(async () => {
      const { db } = window.__zqTest;
      await Promise.all([db.notes, db.imageCache, db.imageDedup].map((table) => table.clear()));
    });
  const viaImport = async () => {
    await empty();
    return page.evaluate(async () => {
      const { items, staged } = window.__importBench;
      const started = performance.now();
      const result = await window.__zqTest.applyImport(items, 'bench', staged);
      const ms = performance.now() - started;
      if (result.errors.length > 0 || result.imported !== items.length) throw new Error(`import wrote ${result.imported}: ${result.errors.join('; ')}`);
      return ms;
    });
  };
  const bareBulkPut = async () => {
    await empty();
    return page.evaluate(async () => {
      const { items, staged } = window.__importBench;
      const raw = window.__zqTest.openRawDatabase('tessellarium');
      await raw.open();
      const now = new Date().toISOString();
      const rows = items.map((item) => ({
        ...item, id: crypto.randomUUID(), tags: [...item.tags, 'bench'], editedAt: item.updatedAt, dirty: 1, deleted: 0, trashed: 0, starred: 0,
        locked: 0, pinProtected: 0, type: 'note',
      }));
      const started = performance.now();
      await raw.transaction('rw', [raw.notes, raw.imageCache, raw.imageDedup], async () => {
        await raw.imageCache.bulkPut(staged.map((blob) => ({ id: blob.uuid, data: blob.data, cachedAt: now })));
        await raw.imageDedup.bulkPut(staged.map((blob) => ({ hash: blob.hash, uuid: blob.uuid, encryptedSize: 0, pendingUpload: 1 })));
        await raw.notes.bulkPut(rows);
      });
      const ms = performance.now() - started;
      raw.close();
      return ms;
    });
  };
  console.log(`import write in Chromium (real IndexedDB): ${NOTES} notes, ${PICTURES} pictures of 8 KiB`);
  const samples = await alternate(ROUNDS, viaImport, bareBulkPut);
  reportFigure({ figure: `applyImport of ${NOTES} notes and ${PICTURES} pictures vs bare Dexie bulkPut`, unit: 'ms', ...samples, goal: GOAL });
} finally {
  await context.close().catch(() => undefined);
  await rm(profile, { recursive: true, force: true });
  await server.close();
  await build.remove();
}
