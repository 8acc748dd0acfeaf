// Builds the bench page with the front end's Vite and times, in Chromium, the noise removal of 60 s
// of audio with the identity model (written with python3-onnx, the engine's real shape) beside
// `ffmpeg -af afftdn` denoising the same file and encoding it to Opus, in alternating rounds after
// one untimed pass of each. Goal: within two times the peer (ratio at least 0.5).
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import console from 'node:console';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';
import { alternate, reportFigure } from '../lib/figure.mjs';
import { buildBench, launchChromium, requireFromWeb, webDir } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Number(process.env.BENCH_ROUNDS ?? '5');
const folder = mkdtempSync(join(tmpdir(), 'noise-bench-'));
const wav = join(folder, 'speech.wav');
const model = join(folder, 'model.onnx');
// A minute of a voice-like tone with hum and hiss, the kind of recording the action is for.
execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'aevalsrc=0.3*sin(2*PI*220*t)*sin(2*PI*3*t)+0.05*sin(2*PI*50*t)+0.02*(random(0)-0.5):s=48000:d=60', '-ac', '1', '-c:a', 'pcm_s16le', wav]);
execFileSync('/usr/bin/python3', [join(webDir, 'tools/cleanup-model.py'), model]);

const ortDist = dirname(requireFromWeb.resolve('onnxruntime-web/wasm'));
const built = await buildBench(benchDir, 'noise-removal', { vite: { resolve: { alias: { 'onnxruntime-web/wasm': join(ortDist, 'ort.wasm.bundle.min.mjs') } } } });
try {
  copyFileSync(join(ortDist, 'ort-wasm-simd-threaded.wasm'), join(built.outDir, 'ort-wasm-simd-threaded.wasm'));
  const server = await serveDirectory(built.outDir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => typeof window.noiseBench === 'object');
    const samples = await page.evaluate(([modelBytes, wavBytes]) => window.noiseBench.prepare(modelBytes, wavBytes), [[...readFileSync(model)], [...readFileSync(wav)]]);
    if (samples !== 60 * 48_000) throw new Error(`decoded ${samples} samples`);
    console.log(`Chromium ${browser.version()}`);
    const ours = async () => {
      const start = performance.now();
      const bytes = await page.evaluate(() => window.noiseBench.clean());
      if (!(bytes > 0)) throw new Error('no file');
      return performance.now() - start;
    };
    const peer = async () => {
      const start = performance.now();
      execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', wav, '-af', 'afftdn', '-c:a', 'libopus', '-b:a', '32k', join(folder, 'peer.ogg')]);
      return performance.now() - start;
    };
    await ours();
    await peer();
    const timed = await alternate(rounds, ours, peer);
    reportFigure({ figure: 'noise removal of 60 s (identity model, Chromium) vs ffmpeg -af afftdn', unit: 'ms', ours: timed.ours, peer: timed.peer, goal: 0.5 });
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  built.remove();
  rmSync(folder, { recursive: true, force: true });
}
