import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { enterWorkspace, openSettingsAt } from './notesPage.mjs';
import { servedTestBuild } from './testBuild.mjs';

// The import reader against hostile archives made at run time, and the rich HTML conversion
// against active HTML, in Chromium on the test build. Each archive must end with its own text
// within seconds while the page's JS heap stays small, and nothing may reach the database.

const HEAP_LIMIT = 400 * 1024 * 1024;
// Every archive ends within seconds. Reads that run up to a cap inflate up to 1 GiB, which the
// browser's own inflater needs most of those seconds for: on a machine loaded so far that a bare
// inflate of the same amount, in streams of the same size in the same page just before the case,
// takes longer, the bound is half as much again as that, so a reader that does more than the
// inflater still fails.
const SECONDS = 20;
const OVER_BARE = 1.5;
const INFLATED_GIB = { 'nested.zip': 1, 'liar.zip': 0.25 };
const INFLATING_SECONDS = 600;

/** Runs in the page: seconds the bare inflater takes for `gib` GiB of zeros, in streams of 64 MiB each. */
async function bareInflateSeconds(gib) {
  const zeros = new Uint8Array(64 << 20);
  const packed = new Blob([await new Response(new Blob([zeros]).stream().pipeThrough(new CompressionStream('deflate-raw'))).arrayBuffer()]);
  const started = performance.now();
  for (let stream = 0; stream < gib * 16; stream += 1) {
    const reader = packed.stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
    while (!(await reader.read()).done);
  }
  return (performance.now() - started) / 1000;
}

/** Runs in the page: the number of rows in every table of the app's database. */
function storedRowCounts() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('tessellarium');
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const database = request.result;
      const names = [...database.objectStoreNames];
      if (names.length === 0) {
        database.close();
        resolve({});
        return;
      }
      const transaction = database.transaction(names);
      const counts = {};
      for (const name of names) {
        const count = transaction.objectStore(name).count();
        count.onsuccess = () => (counts[name] = count.result);
      }
      transaction.oncomplete = () => {
        database.close();
        resolve(counts);
      };
      transaction.onerror = () => reject(transaction.error);
    };
  });
}

describe('import archives and rich HTML in Chromium', () => {
  const served = servedTestBuild();
  let folder;
  let fixtures;
  let opened;
  let session;

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), 'zq-hostile-zips-'));
    await promisify(execFile)('python3', [fileURLToPath(new URL('./hostileZips.py', import.meta.url)), folder]);
    fixtures = createServer(async (request, response) => {
      const name = (request.url ?? '').split('/').pop();
      const body = /^[\w-]+\.zip$/.test(name) ? await readFile(join(folder, name)) : null;
      response.writeHead(body ? 200 : 404, { 'content-type': 'application/zip', 'access-control-allow-origin': '*' }).end(body);
    });
    await new Promise((done) => fixtures.listen(0, '127.0.0.1', done));
    opened = await openPage(served.context);
    await opened.page.goto(`${served.origin}/`);
    await opened.page.waitForFunction(() => window.__zqTest !== undefined);
    await opened.page.evaluate(async () => {
      await window.__zqTest.db.open();
      await Promise.all(window.__zqTest.db.tables.map((table) => table.clear()));
    });
    session = await opened.page.context().newCDPSession(opened.page);
    await session.send('Performance.enable');
  });

  after(async () => {
    await opened?.page.close();
    if (fixtures) await new Promise((done) => fixtures.close(done));
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  /** Reads one fixture through the page's reader, sampling the JS heap while it runs. */
  async function probe(name, listOnly = false) {
    let peak = 0;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        const { metrics } = await session.send('Performance.getMetrics');
        peak = Math.max(peak, metrics.find((metric) => metric.name === 'JSHeapUsedSize')?.value ?? 0);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    })();
    try {
      const result = await opened.page.evaluate(([address, only]) => window.__zqTest.probeArchive(address, only), [`http://127.0.0.1:${fixtures.address().port}/${name}`, listOnly]);
      // The reader's own time, from the downloaded file to its answer.
      return { result, seconds: result.ms / 1000, peak };
    } finally {
      sampling = false;
      await sampler;
    }
  }

  const cases = [
    ['a 50 KB bomb of 4 GiB in records that share one stream', 'bomb.zip', { ok: false, kind: 'corrupt', detail: 'Corrupted zip: entry offset out of range' }],
    ['twenty inner bombs sharing one budget', 'nested.zip', { ok: false, kind: 'budget-bytes', message: 'This file expands to more than 1 GB, more than any real export holds. Export it again and pick the new file.' }],
    ['an entry claiming 1 KB that inflates past 256 MiB', 'liar.zip', { ok: false, kind: 'entry-too-large', message: 'big.md expands past the 256 MB an import can read at once. Remove it from the export and try again.' }],
    ['500,001 records behind an end record saying 10', 'count-liar.zip', { ok: false, kind: 'budget-entries', message: 'This zip lists more than 500,000 files, more than any real export holds. Export it again and pick the new file.' }],
    ['another volume', 'multivolume.zip', { ok: false, kind: 'corrupt', detail: 'Corrupted zip: multi-volume zip is not supported' }],
    ['a directory out of range', 'directory-range.zip', { ok: false, kind: 'corrupt', detail: 'Corrupted zip: central directory out of range' }],
    ['an entry out of range', 'entry-range.zip', { ok: false, kind: 'corrupt', detail: 'Corrupted zip: entry offset out of range' }],
    ['ZIP64 records', 'zip64.zip', { ok: true, entries: 2, texts: { 'Export/first.md': '# First\n', 'Export/second.md': 'Second body' } }],
    ['".." paths, which stay absent', 'traversal.zip', { ok: true, entries: 1, paths: ['ok.md'], texts: { 'ok.md': 'body of ok.md' } }],
  ];

  for (const [label, name, expected] of cases) {
    it(`ends ${label} with its own outcome, in seconds and a small heap`, async (t) => {
      // The machine's load moves during the run: the bare inflate is measured beside each inflating case.
      const bare = INFLATED_GIB[name] ? await opened.page.evaluate(bareInflateSeconds, INFLATED_GIB[name]) : 0;
      const { result, seconds, peak } = await probe(name);
      for (const [key, value] of Object.entries(expected)) assert.deepEqual(result[key], value, `${name}: ${key} of ${JSON.stringify(result)}`);
      const bound = Math.max(SECONDS, OVER_BARE * bare);
      if (bare > 0) t.diagnostic(`${name}: ${seconds} s, a bare inflate of as much ${bare.toFixed(1)} s`);
      assert.ok(seconds < bound, `${name} took ${seconds} s, a bare inflate of as much ${bare.toFixed(1)} s, bound ${bound.toFixed(1)} s`);
      assert.ok(peak < HEAP_LIMIT, `${name} peaked at ${Math.round(peak / 1048576)} MiB of JS heap`);
    });
  }

  it('opens exactly 500,000 entries', async () => {
    const { result, seconds, peak } = await probe('exact.zip', true);
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.equal(result.entries, 500_000);
    assert.ok(seconds < SECONDS, `took ${seconds} s`);
    assert.ok(peak < HEAP_LIMIT, `peaked at ${Math.round(peak / 1048576)} MiB`);
  });

  it('wrote nothing to the database', async () => {
    const counts = await opened.page.evaluate(storedRowCounts);
    assert.ok(Object.keys(counts).length > 0, 'no tables found');
    for (const [table, count] of Object.entries(counts)) assert.equal(count, 0, `${table} holds ${count} rows`);
  });

  it('converts active HTML without running it or fetching anything', async () => {
    const requests = [];
    const loopback = createServer((request, response) => {
      requests.push(request.url);
      response.writeHead(200, { 'content-type': 'image/png' }).end();
    });
    await new Promise((done) => loopback.listen(0, '127.0.0.1', done));
    const remote = `http://127.0.0.1:${loopback.address().port}`;
    try {
      const html = [
        '<img src=x onerror="window.__ran = \'onerror\'">',
        `<p>Look <img src="${remote}/picture.png" alt="remote"></p>`,
        `<script>window.__ran = 'script'</script><link rel="stylesheet" href="${remote}/style.css">`,
        `<iframe src="${remote}/frame.html" onload="window.__ran = 'frame'"></iframe>`,
        `<svg><image href="${remote}/svg.png" onload="window.__ran = 'svg'"></image></svg>`,
        `<a href="javascript:window.__ran='link'">click</a>`,
      ].join('');
      const markdown = await opened.page.evaluate((text) => window.__zqTest.richHtmlToMarkdown(text).markdown, html);
      await new Promise((resolve) => setTimeout(resolve, 1000));
      assert.equal(await opened.page.evaluate(() => window.__ran), undefined);
      assert.deepEqual(requests, []);
      assert.match(markdown, new RegExp(`!\\[remote\\]\\(${remote.replace(/[.]/g, '\\.')}/picture\\.png\\)`));
      assert.ok(!markdown.includes('javascript'), markdown);
    } finally {
      await new Promise((done) => loopback.close(done));
    }
  });

  describe('through the Transfer window', () => {
    /** Opens "Transfer", the test archive card, and picks the fixture through the real file input. */
    async function pickArchive(name) {
      const { page } = await openPage(served.context);
      await enterWorkspace(page, served.origin, { fresh: true });
      await openSettingsAt(page, 'import', '[data-open-transfer]');
      await page.fill('[data-import-picker] input[type="search"]', 'archive');
      await page.click('[data-import-card="test-archive"]');
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-import-choose]')]);
      await chooser.setFiles({ name, mimeType: 'application/zip', buffer: await readFile(join(folder, name)) });
      return page;
    }

    const stored = (page) => page.evaluate(async () => ({ notes: await window.__zqTest.db.notes.count(), images: await window.__zqTest.db.imageCache.count() }));

    for (const [name, message, detail] of [
      ['bomb.zip', 'This file could not be opened. It may be incomplete or damaged. Export it again and pick the new file.', 'Technical details: Corrupted zip: entry offset out of range'],
      ['liar.zip', 'big.md expands past the 256 MB an import can read at once. Remove it from the export and try again.', 'Technical details: more than 268435456 bytes'],
    ]) {
      it(`ends ${name} on the error screen with its own text and writes nothing`, async () => {
        const page = await pickArchive(name);
        await page.waitForSelector('[data-import-error]', { timeout: INFLATING_SECONDS * 1000 });
        assert.equal(await page.textContent('[data-import-error] h3'), 'Test archive: import failed');
        assert.equal(await page.textContent('[data-import-error-message]'), message);
        assert.equal(await page.textContent('[data-import-error-detail]'), detail);
        assert.deepEqual(await stored(page), { notes: 0, images: 0 });
        await page.close();
      });
    }

    it('imports only the safe entry of an archive with ".." paths', async () => {
      const page = await pickArchive('traversal.zip');
      await page.waitForSelector('[data-import-preview]');
      const tiles = await page.$$eval('[data-import-tile]', (items) => items.map((entry) => entry.textContent.replace(/\s+/g, ' ').trim()));
      assert.deepEqual(tiles.slice(0, 1), ['1 Note']);
      assert.equal(await stored(page).then((value) => value.notes), 0, 'nothing is written before Import');
      await page.click('[data-import-run]');
      await page.waitForSelector('[data-import-toast]');
      const notes = await page.evaluate(async () => (await window.__zqTest.db.notes.toArray()).map((note) => [note.title, note.body]));
      assert.deepEqual(notes, [['ok', 'body of ok.md']]);
      await page.close();
    });
  });
});
