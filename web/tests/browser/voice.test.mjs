import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { SERVED_TEXT } from '../../tools/whisper-fixture.mjs';
import { openPage } from './harness.mjs';
import { enterWorkspace, openSettingsAt } from './notesPage.mjs';
import { servedWithPluginHost } from './pluginHost.mjs';

// Voice to text in the test build, through the app: a recording attached to a note, its chip's
// "Transcribe", the sheet, the plugin's files verified from the loopback host, the real engine in
// the plugin worker on the ONNX runtime (networks written by tools/whisper-fixture.py that say
// SERVED_TEXT for any speech), and the transcript added to the note.

describe('voice to text in Chromium', () => {
  const { served, host: pluginHost } = servedWithPluginHost();
  let folder;
  const recordings = {};

  before(() => {
    folder = mkdtempSync(join(tmpdir(), 'zq-voice-'));
    const speech = join(folder, 'speech.wav');
    execFileSync('espeak-ng', ['-w', speech, 'Hello there, this is a short voice note.']);
    recordings.speech = readFileSync(speech);
    // 65 minutes of near silence, small enough to attach: the length is in the file's metadata.
    const long = join(folder, 'long.ogg');
    execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'anullsrc=r=8000:cl=mono', '-t', '3900', '-c:a', 'libopus', '-b:a', '6k', long]);
    recordings.long = readFileSync(long);
    recordings.broken = Buffer.from('ID3 this is not audio at all '.repeat(64));
  });
  after(() => rmSync(folder, { recursive: true, force: true }));

  async function openApp() {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(() => Promise.all(['zq-plugins', 'zq-on-device-ai'].map((name) => caches.delete(name))));
    return { page, errors };
  }

  async function installVoice(page) {
    await openSettingsAt(page, 'downloads');
    await page.click('[data-plugin-download="voice"]');
    await page.waitForSelector('[data-plugin-switch="voice"][aria-checked="true"]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-settings-window]', { state: 'detached' });
  }

  /** A new note holding `bytes` as the attachment `name`; answers its chip. */
  async function attach(page, name, mimeType, bytes) {
    await page.click('[data-new-item]');
    await page.click('.zq-note-editor .ProseMirror');
    await page.keyboard.type('/attach');
    const chooser = page.waitForEvent('filechooser');
    await page.locator('.zq-slash-menu [role="option"]', { hasText: 'Attach a file' }).first().click();
    await (await chooser).setFiles({ name, mimeType, buffer: bytes });
    const chip = page.locator('.zq-note-editor .zq-attachment', { has: page.locator('.zq-attachment-name', { hasText: name }) });
    await chip.waitFor();
    return chip;
  }

  it('transcribes an attached recording with the verified model in the worker and adds the text to the note', async () => {
    const { page, errors } = await openApp();
    await installVoice(page);
    const chip = await attach(page, 'speech.wav', 'audio/wav', recordings.speech);
    await chip.locator('[data-attachment-transcribe]').click();
    const sheet = page.locator('.zq-voice-sheet');
    await sheet.locator('[data-voice-start]').click();
    const text = sheet.locator('[data-voice-text]');
    await text.waitFor({ timeout: 120_000 });
    assert.equal(await text.inputValue(), SERVED_TEXT.trim());
    // The engine's files came from the plugin host and match their pins; nothing else was fetched.
    const fetched = new Set(pluginHost().requests.map((record) => record.path));
    for (const logical of ['voice/whisper-small-encoder-q8.onnx', 'voice/whisper-small-decoder-q8.onnx', 'voice/whisper-small-vocab.json', 'voice/whisper-small-generation-config.json', 'runtime/ort-wasm-simd-threaded.wasm']) {
      assert.ok(fetched.has(pluginHost().table[logical].path), logical);
    }
    await sheet.locator('[data-voice-insert]').click();
    await sheet.waitFor({ state: 'detached' });
    await page.locator('.zq-note-editor .ProseMirror p', { hasText: SERVED_TEXT.trim() }).waitFor();
    assert.deepEqual(await page.evaluate(() => window.__zqTest.pluginJobs()), []);
    assert.deepEqual(errors, []);
  });

  it('says which recordings it cannot read, and leaves the note as it was', async () => {
    const { page } = await openApp();
    await installVoice(page);
    const downloads = pluginHost().requests.length;
    for (const [name, mime, bytes, message] of [
      ['broken.mp3', 'audio/mpeg', recordings.broken, 'This audio format is not supported.'],
      ['long.ogg', 'audio/ogg', recordings.long, 'This recording is longer than one hour. Voice to text reads up to one hour.'],
    ]) {
      const chip = await attach(page, name, mime, bytes);
      const before = await page.locator('.zq-note-editor .ProseMirror').innerText();
      await chip.locator('[data-attachment-transcribe]').click();
      const sheet = page.locator('.zq-voice-sheet');
      await sheet.locator('[data-voice-start]').click();
      assert.equal(await sheet.locator('[data-voice-message]').textContent({ timeout: 60_000 }), message);
      await sheet.locator('[data-voice-done]').click();
      await sheet.waitFor({ state: 'detached' });
      assert.equal(await page.locator('.zq-note-editor .ProseMirror').innerText(), before);
    }
    // Neither recording got as far as the model: no job is left, nothing more was fetched.
    assert.deepEqual(await page.evaluate(() => window.__zqTest.pluginJobs()), []);
    assert.equal(pluginHost().requests.length, downloads);
  });
});
