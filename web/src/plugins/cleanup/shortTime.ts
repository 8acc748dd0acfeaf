// The short-time processing around the noise-removal model: windowed frames of the recording go
// through the model one at a time and are overlap-added back, in place, then the result is brought
// to a standard peak.
import { Fft } from './fft';

export interface ShortTimeShape {
  nFft: number;
  hopLength: number;
  windowLength: number;
}

/** One model step: the frame's spectrum as interleaved real and imaginary parts, bins = n_fft / 2 + 1. */
export type SpectrumStep = (spec: Float32Array) => Promise<Float32Array> | Float32Array;

const PROGRESS_EVERY = 200;
const SILENT_ENERGY = 1e-8;
export const TARGET_PEAK = 0.89;
export const MOST_GAIN = 100;
const SILENT_PEAK = 1e-6;

/** The Vorbis power-complementary window of `length` points. */
export function vorbisWindow(length: number): Float64Array {
  const window = new Float64Array(length);
  for (let n = 0; n < length; n += 1) {
    const inner = Math.sin((Math.PI * (n + 0.5)) / length);
    window[n] = Math.sin((Math.PI / 2) * inner * inner);
  }
  return window;
}

/** The index read for position `at` of a signal of `length`, mirrored at both ends without repeating the edge sample. */
function reflected(at: number, length: number): number {
  if (length === 1) return 0;
  const period = 2 * (length - 1);
  let index = at % period;
  if (index < 0) index += period;
  return index < length ? index : period - index;
}

/** Frames of the recording: 1 + floor(length / hop). */
export const frameCount = (length: number, hop: number): number => 1 + Math.floor(length / hop);

/**
 * Runs every frame of `samples` through `step` and writes the result back in place, advanced by
 * the latency of 2 × window_length samples whose last stretch is silence. Progress is reported
 * every 200 frames and at the end, in frames.
 */
export async function processShortTime(samples: Float32Array, shape: ShortTimeShape, step: SpectrumStep, progress?: (done: number, total: number) => void): Promise<void> {
  const { nFft, hopLength: hop, windowLength } = shape;
  const length = samples.length;
  if (length === 0) return;
  const latency = 2 * windowLength;
  const half = nFft >> 1;
  const bins = half + 1;
  const window = vorbisWindow(windowLength);
  const fft = new Fft(nFft);
  const frame = new Float64Array(nFft);
  const re = new Float64Array(bins);
  const im = new Float64Array(bins);
  const spec = new Float32Array(bins * 2);
  const outRe = new Float64Array(bins);
  const outIm = new Float64Array(bins);
  const signal = new Float64Array(nFft);
  const sum = new Float64Array(nFft);
  const energy = new Float64Array(nFft);
  const frames = frameCount(length, hop);

  const emit = (from: number, count: number) => {
    for (let index = 0; index < count; index += 1) {
      const at = from + index - half - latency;
      if (at < 0 || at >= length) continue;
      const weight = energy[index]!;
      samples[at] = weight > SILENT_ENERGY ? sum[index]! / weight : 0;
    }
  };

  for (let f = 0; f < frames; f += 1) {
    const begin = f * hop - half;
    for (let index = 0; index < nFft; index += 1) frame[index] = samples[reflected(begin + index, length)]! * window[index]!;
    fft.forward(frame, re, im);
    for (let bin = 0; bin < bins; bin += 1) {
      spec[2 * bin] = re[bin]!;
      spec[2 * bin + 1] = im[bin]!;
    }
    const enhanced = await step(spec);
    for (let bin = 0; bin < bins; bin += 1) {
      outRe[bin] = enhanced[2 * bin]!;
      outIm[bin] = enhanced[2 * bin + 1]!;
    }
    fft.inverse(outRe, outIm, signal);
    for (let index = 0; index < nFft; index += 1) {
      const weight = window[index]!;
      sum[index] = sum[index]! + signal[index]! * weight;
      energy[index] = energy[index]! + weight * weight;
    }
    emit(f * hop, hop);
    sum.copyWithin(0, hop);
    sum.fill(0, nFft - hop);
    energy.copyWithin(0, hop);
    energy.fill(0, nFft - hop);
    if ((f + 1) % PROGRESS_EVERY === 0 && f + 1 < frames) progress?.(f + 1, frames);
  }
  emit(frames * hop, nFft - hop);
  samples.fill(0, Math.max(0, length - latency));
  progress?.(frames, frames);
}

/** Brings the loudest sample to 0.89, raising by at most 100 times; silence (peak below 1e-6) is left alone. */
export function normalisePeak(samples: Float32Array): number {
  let peak = 0;
  for (let index = 0; index < samples.length; index += 1) peak = Math.max(peak, Math.abs(samples[index]!));
  if (peak < SILENT_PEAK) return 1;
  const gain = Math.min(TARGET_PEAK / peak, MOST_GAIN);
  for (let index = 0; index < samples.length; index += 1) samples[index] = samples[index]! * gain;
  return gain;
}
