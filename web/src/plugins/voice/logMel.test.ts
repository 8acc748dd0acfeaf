import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { FRAMES, MELS, logMelSpectrogram } from './logMel';

// The spectrogram against numpy's FFT form of the same computation (tools/logmel-reference.py),
// on tones and on synthetic speech.
const folder = mkdtempSync(join(tmpdir(), 'zq-logmel-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

function reference(samples: Float32Array): Float32Array {
  const input = join(folder, 'in.f32');
  const output = join(folder, 'out.f32');
  writeFileSync(input, Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength));
  execFileSync('/usr/bin/python3', ['tools/logmel-reference.py', input, output]);
  const bytes = readFileSync(output);
  return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
}

const tone = (seconds: number, parts: [number, number][]) =>
  Float32Array.from({ length: Math.round(seconds * 16_000) }, (_, i) => parts.reduce((sum, [hz, gain]) => sum + gain * Math.sin((2 * Math.PI * hz * i) / 16_000), 0));

function speech(): Float32Array {
  const wav = join(folder, 'speech.wav');
  execFileSync('espeak-ng', ['-w', wav, 'The quick brown fox jumps over the lazy dog, twice.']);
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', wav, '-ac', '1', '-ar', '16000', '-f', 'f32le', '-']);
  return new Float32Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + raw.byteLength));
}

function largestDifference(a: Float32Array, b: Float32Array): number {
  let worst = 0;
  for (let i = 0; i < a.length; i += 1) worst = Math.max(worst, Math.abs((a[i] as number) - (b[i] as number)));
  return worst;
}

describe('log-mel spectrogram', { timeout: 120_000 }, () => {
  it.each([
    ['a 440 Hz tone of 2 s', () => tone(2, [[440, 0.5]])],
    ['a chord with a high partial near the top filter', () => tone(5, [[220, 0.3], [1250, 0.2], [7_900, 0.05]])],
    ['a tone filling the window and running past it', () => tone(31, [[3_000, 0.8]])],
    ['espeak-ng speech', speech],
  ])('matches the numpy reference within 1e-4 on %s', (_, make) => {
    const samples = make();
    const ours = logMelSpectrogram(samples);
    expect(ours.length).toBe(MELS * FRAMES);
    expect(largestDifference(ours, reference(samples))).toBeLessThan(1e-4);
  });

  it('reads a silent window as the floor everywhere', () => {
    const silent = logMelSpectrogram(new Float32Array(8_000));
    expect(new Set(silent)).toEqual(new Set([(-10 + 4) / 4]));
  });
});
