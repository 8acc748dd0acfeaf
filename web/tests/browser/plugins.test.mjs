import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { enterWorkspace, openSettingsAt } from './notesPage.mjs';
import { servedWithPluginHost } from './pluginHost.mjs';

// The Plugins pane of the test build in Chromium against a loopback plugin host: every download is
// checked against its pin before the browser store keeps it, installs queue one behind another,
// and removal keeps what another plugin still uses.

const FAILED = 'The download did not finish. Try again.';

describe('plugin downloads in Chromium', () => {
  const { served, host: pluginHost } = servedWithPluginHost();

  const path = (logical) => pluginHost().table[logical].path;
  const fileName = (logical) => path(logical).split('/').pop();

  async function openPane() {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(() => Promise.all(['zq-plugins', 'zq-on-device-ai'].map((name) => caches.delete(name))));
    await openSettingsAt(page, 'downloads');
    await page.waitForSelector('[data-plugins-pane]');
    return { page, errors };
  }

  const stored = (page) =>
    page.evaluate(async () => {
      const cache = await caches.open('zq-plugins');
      return (await cache.keys()).map((request) => decodeURIComponent(new URL(request.url).pathname.split('/').pop())).sort();
    });

  const line = (page, key) => page.locator(`[data-plugin-card="${key}"] [data-plugin-line]`).first();

  const installFromCard = async (page, key) => {
    await page.click(`[data-plugin-download="${key}"]`);
    await page.waitForSelector(`[data-plugin-switch="${key}"][aria-checked="true"]`);
  };

  it('the fixtures give the pins the test build carries', () => {
    assert.equal(pluginHost().matchesBuild, true);
  });

  const refusals = [
    ['a Content-Length one byte over the pin, before any body byte', { kind: 'overLength' }, (record) => record.written === 0],
    ['a body without Content-Length that runs past the pin, as soon as it does', { kind: 'noLength' }, (record) => record.written < 1024 * 1024],
    ['a file with one flipped bit', { kind: 'flip' }, () => true],
    ['a missing file', { kind: 'status', code: 404 }, () => true],
    ['a server error', { kind: 'status', code: 500 }, () => true],
  ];
  for (const [label, behaviour, sent] of refusals) {
    it(`refuses ${label}, keeps nothing and says the download did not finish`, async () => {
      const { page, errors } = await openPane();
      const model = 'cleanup/dpdfnet2-48khz-hr.onnx';
      pluginHost().behave(path(model), behaviour);
      await page.click('[data-plugin-download="cleanup"]');
      await page.waitForSelector('[data-plugin-card="cleanup"] [data-plugin-line="error"]');
      assert.equal(await line(page, 'cleanup').textContent(), FAILED);
      assert.deepEqual(await stored(page), []);
      const [record] = pluginHost().requestsFor(path(model));
      if (behaviour.kind !== 'status' && behaviour.kind !== 'flip') {
        // The client went away with the server still holding or sending the body.
        await waitForValue(async () => record.endedAt, (value) => value !== null, 'the request to end');
        assert.equal(record.closedEarly, true);
      }
      assert.ok(sent(record, pluginHost().table[model].bytes), JSON.stringify(record));
      assert.equal(pluginHost().requestsFor(path('runtime/ort-wasm-simd-threaded.wasm')).length, 0);
      assert.deepEqual(errors.filter((text) => !/Failed to load resource/.test(text)), []);
    });
  }

  it('downloads again a stored file with a flipped bit at its next use', async () => {
    const { page } = await openPane();
    await installFromCard(page, 'cleanup');
    const runtime = 'runtime/ort-wasm-simd-threaded.wasm';
    await page.evaluate(async (name) => {
      const cache = await caches.open('zq-plugins');
      const key = (await cache.keys()).find((request) => request.url.endsWith(`/${name}`));
      const bytes = new Uint8Array(await (await cache.match(key)).arrayBuffer());
      bytes[10] ^= 1;
      await cache.put(key, new Response(bytes));
    }, fileName(runtime));
    await installFromCard(page, 'ocr');
    assert.equal(pluginHost().requestsFor(path(runtime)).length, 2);
    const digest = await page.evaluate(async (name) => {
      const cache = await caches.open('zq-plugins');
      const key = (await cache.keys()).find((request) => request.url.endsWith(`/${name}`));
      const hash = await crypto.subtle.digest('SHA-256', await (await cache.match(key)).arrayBuffer());
      return Array.from(new Uint8Array(hash), (byte) => byte.toString(16).padStart(2, '0')).join('');
    }, fileName(runtime));
    assert.equal(digest, pluginHost().table[runtime].sha256);
  });

  it('starts one install for a double click, and shows the sizes once it is on the device', async () => {
    const { page, errors } = await openPane();
    await page.dblclick('[data-plugin-download="voice"]');
    await page.waitForSelector('[data-plugin-switch="voice"][aria-checked="true"]');
    assert.equal(pluginHost().requestsFor(path('voice/whisper-small-encoder-q8.onnx')).length, 1);
    assert.equal(pluginHost().requests.length, 5);
    await page.waitForSelector('[data-plugin-item="voice"]');
    await page.waitForSelector('[data-plugin-item="engine"]');
    assert.match(await page.textContent('[data-plugin-total]'), /^On this device: /);
    assert.deepEqual(errors, []);
  });

  it('keeps a second download waiting until the first has failed, then runs it', async () => {
    const { page } = await openPane();
    const detection = path('ocr/ppocrv6-small-det.onnx');
    pluginHost().behave(detection, { kind: 'holdThenStatus', code: 500 });
    await page.click('[data-plugin-download="ocr"]');
    await waitForValue(async () => pluginHost().requestsFor(detection).length, (count) => count === 1, 'the OCR request');
    await page.click('[data-plugin-download="voice"]');
    await page.waitForSelector('[data-plugin-card="voice"] [data-plugin-line="waiting"]');
    assert.equal(await line(page, 'voice').textContent(), 'Waiting');
    await page.waitForTimeout(300);
    assert.equal(pluginHost().requestsFor(path('voice/whisper-small-encoder-q8.onnx')).length, 0);
    pluginHost().release(detection);
    await page.waitForSelector('[data-plugin-card="ocr"] [data-plugin-line="error"]');
    await page.waitForSelector('[data-plugin-switch="voice"][aria-checked="true"]');
    const [failed] = pluginHost().requestsFor(detection);
    const [voiceFirst] = pluginHost().requestsFor(path('voice/whisper-small-encoder-q8.onnx'));
    assert.ok(voiceFirst.at >= failed.endedAt);
  });

  it('cancels a download in the middle of a file and keeps nothing of that file', async () => {
    const { page } = await openPane();
    const decoder = 'voice/whisper-small-decoder-q8.onnx';
    pluginHost().behave(path(decoder), { kind: 'hold' });
    await page.click('[data-plugin-download="voice"]');
    await waitForValue(async () => pluginHost().requestsFor(path(decoder))[0]?.written ?? 0, (written) => written > 0, 'the first part of the decoder');
    await page.waitForTimeout(700);
    await page.click('[data-plugin-cancel="voice"]');
    await page.waitForSelector('[data-plugin-download="voice"]');
    const [record] = pluginHost().requestsFor(path(decoder));
    await waitForValue(async () => record.endedAt, (value) => value !== null, 'the decoder request to end');
    assert.equal(record.closedEarly, true);
    pluginHost().release(path(decoder));
    const names = await stored(page);
    assert.equal(names.includes(fileName(decoder)), false);
    assert.equal(names.includes(fileName('voice/whisper-small-encoder-q8.onnx')), true);
  });

  it('removes only the files no other plugin uses', async () => {
    const { page } = await openPane();
    for (const code of ['de', 'fr']) {
      await page.selectOption('[data-plugin-add-language]', `translate.${code}`);
      await page.waitForSelector(`[data-plugin-remove="translate.${code}"]`);
    }
    await installFromCard(page, 'ocr');
    await installFromCard(page, 'voice');
    const before = await stored(page);
    await page.click('[data-plugin-item="translate.de"] [data-plugin-remove="translate.de"]');
    await page.waitForSelector('[data-plugin-item="translate.de"]', { state: 'detached' });
    const german = ['model-en-de.bin.zst', 'model-de-en.bin.zst', 'lex-en-de.bin.zst', 'lex-de-en.bin.zst', 'vocab-en-de.spm.zst'].map((name) => fileName(`translate/${name}`));
    assert.deepEqual(before.filter((name) => !german.includes(name)), await stored(page));

    const runtime = fileName('runtime/ort-wasm-simd-threaded.wasm');
    await page.click('[data-plugin-item="ocr"] [data-plugin-remove="ocr"]');
    await page.waitForSelector('[data-plugin-item="ocr"]', { state: 'detached' });
    assert.equal((await stored(page)).includes(runtime), true);
    assert.equal((await stored(page)).includes(fileName('ocr/ppocrv6-small-det.onnx')), false);
    await page.click('[data-plugin-item="voice"] [data-plugin-remove="voice"]');
    await page.waitForSelector('[data-plugin-item="voice"]', { state: 'detached' });
    assert.equal((await stored(page)).includes(runtime), false);
    assert.equal((await stored(page)).includes(fileName('translate/bergamot-engine.wasm.zst')), true);
  });

  it('clears the plugin files with the rest of this device\'s data', async () => {
    const { page } = await openPane();
    await installFromCard(page, 'cleanup');
    assert.notDeepEqual(await stored(page), []);
    await page.evaluate(() => window.__zqTest.clearAccountLocalState());
    assert.deepEqual(await page.evaluate(() => Promise.all(['zq-plugins', 'zq-on-device-ai'].map((name) => caches.has(name)))), [false, false]);
  });

  it('answers "unavailable" in the demo, asks nothing of the host and lists nothing', async () => {
    const { page, errors } = await openPage(served.context);
    await page.goto(`${served.origin}/?demo=1`);
    await page.waitForFunction(() => window.__zqTest !== undefined);
    await page.evaluate(async () => {
      await window.__zqTest.db.open();
      window.__zqTest.installTestKey();
      await window.__zqTest.enterWorkspace();
    });
    await page.waitForSelector('[data-screen="notes"]', { timeout: 60_000 });
    await openSettingsAt(page, 'downloads');
    await page.waitForSelector('[data-plugin-card="ocr"] [data-plugin-line="unavailable"]');
    assert.equal(await line(page, 'ocr').textContent(), 'The demo cannot download plugins.');
    await page.click('[data-plugin-download="ocr"]');
    assert.equal(await page.locator('[data-plugin-summary]').count(), 0);
    assert.equal(pluginHost().requests.length, 0);
    assert.deepEqual(errors, []);
  });
});
