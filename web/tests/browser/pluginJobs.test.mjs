import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { enterWorkspace, openSettingsAt } from './notesPage.mjs';
import { servedWithPluginHost } from './pluginHost.mjs';

// Engine jobs of the test build in Chromium: a text-recognition request goes from the notes view's
// request path through the job queue; the plugin's files are read back through their pins from the
// browser store (or the loopback host) and handed to the plugin worker, whose test engine answers
// the files' digests and reverses its text.

describe('plugin jobs in Chromium', () => {
  const { served, host: pluginHost } = servedWithPluginHost();

  const OCR_FILES = ['ocr/ppocrv6-small-det.onnx', ...['ppocrv6-small-rec', 'ppocrv5-eslav-rec', 'ppocrv5-arabic-rec', 'ppocrv5-th-rec', 'ppocrv5-korean-rec'].flatMap((stem) => [`ocr/${stem}.onnx`, `ocr/${stem}-dict.txt`])];
  const fileName = (logical) => pluginHost().table[logical].path.split('/').pop();

  async function openApp() {
    const { page, errors } = await openPage(served.context);
    const workers = [];
    page.on('worker', (worker) => {
      if (!/\/pluginWorker-[\w-]+\.js$/.test(worker.url())) return;
      workers.push(worker);
      worker.on('close', () => (worker.closed = true));
    });
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(() => Promise.all(['zq-plugins', 'zq-on-device-ai'].map((name) => caches.delete(name))));
    return { page, errors, workers };
  }

  async function installOcr(page) {
    await openSettingsAt(page, 'downloads');
    await page.click('[data-plugin-download="ocr"]');
    await page.waitForSelector('[data-plugin-switch="ocr"][aria-checked="true"]');
  }

  const request = (page, noteId, input) => page.evaluate(([id, value]) => window.__zqTest.requestTestOcr(id, value), [noteId, input]);
  const jobs = (page) => page.evaluate(() => window.__zqTest.pluginJobs());
  const settledJob = async (page, id) => {
    await page.waitForFunction((wanted) => window.__zqTest.pluginJobs().some((job) => job.id === wanted && (job.status === 'done' || job.status === 'error')), id);
    return (await jobs(page)).find((job) => job.id === id);
  };

  it('opens the plugin card instead of starting a job while the plugin is not on the device', async () => {
    const { page, errors } = await openApp();
    await request(page, 'note-1', { text: 'abc' });
    await page.waitForSelector('[data-settings-pane="downloads"] [data-plugin-card="ocr"] [data-plugin-download="ocr"]');
    assert.deepEqual(await jobs(page), []);
    assert.equal(pluginHost().requests.length, 0);
    assert.deepEqual(errors, []);
  });

  it('runs a request through the verified files and the worker, and inserts the engine\'s answer', async () => {
    const { page, errors, workers } = await openApp();
    await installOcr(page);
    const downloads = pluginHost().requests.length;
    await request(page, 'note-1', { text: 'recognised' });
    const job = await settledJob(page, 'job-1');
    assert.equal(job.status, 'done', JSON.stringify(job));
    assert.deepEqual(job.progress, { done: 2, total: 2 });
    assert.equal(job.result.text, 'desingocer');
    // The engine was handed exactly the pinned bytes, from the store: nothing was fetched again.
    assert.deepEqual(job.result.files, Object.fromEntries(OCR_FILES.map((logical) => [fileName(logical), pluginHost().table[logical].sha256])));
    // The runtime module was imported in the worker and handed the pinned binary, one thread, no proxy.
    assert.deepEqual(job.result.runtime, { sha256: pluginHost().table['runtime/ort-wasm-simd-threaded.wasm'].sha256, threads: 1, proxy: false });
    assert.equal(pluginHost().requests.length, downloads);
    assert.deepEqual(await page.evaluate(() => window.__zqTest.pluginInserts()), ['desingocer']);
    assert.equal(workers.length, 1);
    assert.deepEqual(errors, []);
  });

  it('never runs an altered file: the stored copy is dropped and a tampered download refused', async () => {
    const { page, workers } = await openApp();
    await installOcr(page);
    const detection = 'ocr/ppocrv6-small-det.onnx';
    await page.evaluate(async (name) => {
      const cache = await caches.open('zq-plugins');
      const key = (await cache.keys()).find((entry) => entry.url.endsWith(`/${name}`));
      const bytes = new Uint8Array(await (await cache.match(key)).arrayBuffer());
      bytes[5] ^= 1;
      await cache.put(key, new Response(bytes));
    }, fileName(detection));
    pluginHost().behave(pluginHost().table[detection].path, { kind: 'flip' });
    await request(page, 'note-1', { text: 'never' });
    const job = await settledJob(page, 'job-1');
    assert.deepEqual([job.status, job.error], ['error', 'plugin file does not match its hash']);
    assert.equal(pluginHost().requestsFor(pluginHost().table[detection].path).length, 2);
    assert.equal(await page.evaluate(() => window.__zqTest.testOcrLoaded()), false);
    assert.deepEqual(await page.evaluate(() => window.__zqTest.pluginInserts()), []);
    assert.equal(workers.length, 0);
    const names = await page.evaluate(async () => (await (await caches.open('zq-plugins')).keys()).map((entry) => entry.url));
    assert.equal(names.some((url) => url.endsWith(`/${fileName(detection)}`)), false);
  });

  it('cancelling a running job ends its worker; the job queued behind it runs after, in a new worker', async () => {
    const { page, workers } = await openApp();
    await installOcr(page);
    await request(page, 'note-1', { hold: true });
    await page.waitForFunction(() => window.__zqTest.pluginJobs()[0]?.progress?.done === 1);
    await request(page, 'note-2', { text: 'next' });
    assert.deepEqual((await jobs(page)).map((job) => job.status), ['running', 'waiting']);
    await page.evaluate(() => window.__zqTest.cancelPluginJob('job-1'));
    const next = await settledJob(page, 'job-2');
    assert.deepEqual([next.status, next.result.text], ['done', 'txen']);
    assert.deepEqual((await jobs(page)).map((job) => job.id), ['job-2']);
    assert.equal(workers.length, 2);
    await waitForValue(async () => workers.map((worker) => worker.closed === true), (closed) => closed[0] && !closed[1], 'only the cancelled run\'s worker to end');
    assert.deepEqual(await page.evaluate(() => window.__zqTest.pluginInserts()), ['txen']);
  });

  it('reports a crashing worker as "worker-died", and the next job starts a fresh one', async () => {
    const { page, workers } = await openApp();
    await installOcr(page);
    await request(page, 'note-1', { crash: true });
    const crashed = await settledJob(page, 'job-1');
    assert.deepEqual([crashed.status, crashed.error], ['error', 'worker-died']);
    assert.equal(await page.evaluate(() => window.__zqTest.testOcrLoaded()), false);
    await request(page, 'note-1', { text: 'again' });
    const next = await settledJob(page, 'job-2');
    assert.equal(next.result.text, 'niaga');
    assert.equal(workers.length, 2);
  });

  it('turning the plugin off while its job runs asks first, then ends the job and its worker', async () => {
    const { page, workers } = await openApp();
    await installOcr(page);
    await request(page, 'note-1', { hold: true });
    // Running inside the worker, not still reading its files.
    await page.waitForFunction(() => window.__zqTest.pluginJobs()[0]?.progress?.done === 1);
    await page.click('[data-plugin-switch="ocr"]');
    await page.waitForSelector('[data-plugin-confirm="off"]');
    assert.equal((await jobs(page)).length, 1);
    await page.click('[data-plugin-confirm-yes]');
    await page.waitForSelector('[data-plugin-switch="ocr"][aria-checked="false"]');
    assert.deepEqual(await jobs(page), []);
    assert.equal(await page.evaluate(() => window.__zqTest.testOcrLoaded()), false);
    assert.equal(workers.length, 1);
    await waitForValue(async () => workers[0].closed === true, (closed) => closed, 'the worker to end');
  });
});
