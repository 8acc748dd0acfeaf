import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { enterWorkspace, openSettingsAt } from './notesPage.mjs';
import { servedWithPluginHost } from './pluginHost.mjs';

// Noise removal in Chromium on the test build, through the note editor: an audio attachment's
// "Remove noise" runs the real engine in the plugin worker on the pinned model the loopback host
// serves (the identity, written with python3-onnx) and the pinned ONNX runtime. Chromium encodes
// Opus but not AAC here, so the cleaned file is an Ogg Opus file; it replaces the recording, and
// undo brings the recording back.

const RATE = 48_000;
const SECONDS = 3;
// The engine's latency compensation: twice the model's window length (960 points).
const LATENCY = 2 * 960;

describe('noise removal in Chromium', () => {
  const { served, host: pluginHost } = servedWithPluginHost();
  let folder;
  let source;
  let wav;

  const run = (command, args, input) => execFileSync(command, args, { input, maxBuffer: 1 << 28 });
  const decoded = (path) => {
    const pcm = run('ffmpeg', ['-v', 'error', '-i', path, '-f', 'f32le', '-ac', '1', '-ar', String(RATE), 'pipe:1']);
    return new Float32Array(pcm.buffer.slice(pcm.byteOffset, pcm.byteOffset + pcm.byteLength));
  };

  before(() => {
    folder = mkdtempSync(join(tmpdir(), 'zq-noise-'));
    wav = join(folder, 'memo.wav');
    // A quiet two-tone recording, so the peak normalisation has to raise it.
    run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `aevalsrc=0.2*sin(2*PI*330*t)+0.1*sin(2*PI*1250*t):s=${RATE}:d=${SECONDS}`, '-ac', '1', '-c:a', 'pcm_f32le', wav]);
    source = decoded(wav);
  });
  after(() => rmSync(folder, { recursive: true, force: true }));

  const chip = (page) => page.locator('.zq-note-editor .zq-attachment');

  it('replaces a recording with its cleaned Ogg Opus file, and undo brings the recording back', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(() => Promise.all(['zq-plugins', 'zq-on-device-ai'].map((name) => caches.delete(name))));
    await openSettingsAt(page, 'downloads');
    await page.click('[data-plugin-download="cleanup"]');
    await page.waitForSelector('[data-plugin-switch="cleanup"][aria-checked="true"]', { timeout: 120_000 });
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-settings-window]', { state: 'detached' });

    await page.click('[data-new-item]');
    await page.click('.zq-note-editor .ProseMirror');
    await page.keyboard.type('/attach');
    const chooser = page.waitForEvent('filechooser');
    await page.locator('.zq-slash-menu [role="option"]', { hasText: 'Attach a file' }).first().click();
    await (await chooser).setFiles({ name: 'memo.wav', mimeType: 'audio/wav', buffer: Buffer.from(run('cat', [wav])) });
    await chip(page).locator('.zq-attachment-name', { hasText: 'memo.wav' }).waitFor();
    const before = await chip(page).getAttribute('data-src');

    await chip(page).getByRole('button', { name: 'Remove noise' }).click();
    await page.waitForSelector('[data-cleanup-sheet="running"]');
    await page.waitForSelector('[data-cleanup-sheet="done"]', { timeout: 120_000 });
    await page.getByText('Noise removed').waitFor();
    await chip(page).locator('.zq-attachment-name', { hasText: 'memo.ogg' }).waitFor();
    const after = await chip(page).getAttribute('data-src');
    assert.notEqual(after, before);
    // The model came from the loopback host through its pin, with the runtime.
    assert.equal(pluginHost().requestsFor(pluginHost().table['cleanup/dpdfnet2-48khz-hr.onnx'].path).length, 1);

    const stored = await page.evaluate(async (id) => {
      const row = await window.__zqTest.db.attachmentCache.get(id);
      return { mime: row.meta.mime, bytes: [...new Uint8Array(row.data)] };
    }, after.replace('zq:file/', ''));
    assert.equal(stored.mime, 'audio/ogg');
    const cleaned = join(folder, 'memo.ogg');
    writeFileSync(cleaned, Uint8Array.from(stored.bytes));
    const info = run('opusinfo', [cleaned]).toString();
    assert.doesNotMatch(info, /WARNING|ERROR|hole|corrupt/i);
    assert.match(info, /Playback length: 0m:03\.000s/);
    const preSkip = Number(/Pre-skip: (\d+)/.exec(info)[1]);
    const probed = Number(run('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'default=nw=1:nk=1', cleaned]).toString());
    assert.ok(Math.abs(probed - preSkip / RATE - SECONDS) < 1e-4, `ffprobe ${probed} with pre-skip ${preSkip}`);

    // The identity model gives the recording back advanced by the latency, raised to a peak of 0.89.
    const back = decoded(cleaned);
    assert.equal(back.length, source.length);
    let peak = 0;
    let match = 0;
    let power = 0;
    let own = 0;
    for (let index = RATE / 2; index < source.length - LATENCY - RATE / 2; index += 1) {
      peak = Math.max(peak, Math.abs(back[index]));
      match += back[index] * source[index + LATENCY];
      power += source[index + LATENCY] ** 2;
      own += back[index] ** 2;
    }
    assert.ok(peak > 0.8 && peak < 0.95, `peak ${peak}`);
    assert.ok(match / Math.sqrt(power * own) > 0.95, `correlation ${match / Math.sqrt(power * own)}`);

    await page.click('[data-cleanup-close]');
    await page.waitForSelector('[data-cleanup-sheet]', { state: 'detached' });
    await page.click('.zq-note-editor .ProseMirror');
    await page.keyboard.press('Control+z');
    await chip(page).locator('.zq-attachment-name', { hasText: 'memo.wav' }).waitFor();
    assert.equal(await chip(page).getAttribute('data-src'), before);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
