// Builds the bench page and times, in Chromium, the voice engine's log-mel spectrogram of one
// 30-second window of espeak-ng speech beside numpy's FFT form of the same spectrogram on the same
// samples (web/tools/logmel-reference.py, timed inside Python so its start-up is not counted), in
// alternating rounds after untimed warm-up passes. Goal: within three times the peer (ratio at
// least 0.33).
import console from 'node:console';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';
import { alternate, reportFigure } from '../lib/figure.mjs';
import { buildBench, launchChromium, webDir } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Number(process.env.BENCH_ROUNDS ?? '7');
const WARM_PASSES = 3;
const SAMPLES = 480_000;

/** 30 s of speech: one espeak-ng paragraph at 16 kHz, repeated to fill the window. */
function speech(folder) {
  const wav = join(folder, 'speech.wav');
  execFileSync('espeak-ng', ['-w', wav, 'Voice notes are read on this device. The recording is cut into windows of thirty seconds, and each window becomes a picture of its sound.']);
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', wav, '-ac', '1', '-ar', '16000', '-f', 'f32le', '-']);
  const once = new Float32Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + raw.byteLength));
  const out = new Float32Array(SAMPLES);
  for (let offset = 0; offset < SAMPLES; offset += once.length) out.set(once.subarray(0, SAMPLES - offset), offset);
  return out;
}

// The numpy peer without the OpenBLAS settings this machine may carry for old builds: they slow
// a current numpy, and the peer should be at its best.
const peerEnv = { ...process.env };
delete peerEnv.OPENBLAS_CORETYPE;
delete peerEnv.OPENBLAS_L2_SIZE;

const folder = mkdtempSync(join(tmpdir(), 'voice-spectrogram-'));
const built = await buildBench(benchDir, 'voice-spectrogram');
try {
  const input = join(folder, 'speech.f32');
  const samples = speech(folder);
  writeFileSync(input, Buffer.from(samples.buffer));
  writeFileSync(join(built.outDir, 'speech.f32'), Buffer.from(samples.buffer));
  const peer = () => Number(execFileSync('/usr/bin/python3', [join(webDir, 'tools', 'logmel-reference.py'), input, join(folder, 'out.f32'), '--time', '1'], { env: peerEnv }).toString().trim());
  const server = await serveDirectory(built.outDir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => typeof window.spectrogramMeasure === 'function');
    console.log(`Chromium ${browser.version()}`);
    const ours = () => page.evaluate(() => window.spectrogramMeasure());
    for (let pass = 0; pass < WARM_PASSES; pass += 1) {
      await ours();
      peer();
    }
    const taken = await alternate(rounds, ours, peer);
    reportFigure({ figure: 'voice log-mel spectrogram of 30 s vs numpy FFT form', unit: 'ms', ours: taken.ours, peer: taken.peer, goal: 0.33 });
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  built.remove();
  rmSync(folder, { recursive: true, force: true });
}
