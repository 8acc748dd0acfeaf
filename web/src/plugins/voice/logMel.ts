// The log-mel spectrogram the speech encoder reads: one 30-second window of 16 kHz samples as 80
// mel rows of 3,000 frames. The DFT tables, the window and the filter bank are built once.

export const SAMPLE_RATE = 16_000;
export const WINDOW_SAMPLES = 480_000;
export const HOP = 160;
export const FRAMES = 3_000;
export const MELS = 80;
const SIZE = 400;
const BINS = SIZE / 2 + 1;
const HALF = SIZE / 2;

interface Tables {
  window: Float64Array;
  // cos and sin of 2πkn/400 for n below 200, bin-major; the upper half follows by symmetry.
  cos: Float64Array;
  sin: Float64Array;
  filters: { first: number; weights: Float64Array }[];
}

let tables: Tables | null = null;

const hzToMel = (hz: number) => (hz < 1000 ? hz / (200 / 3) : 15 + Math.log(hz / 1000) / (Math.log(6.4) / 27));
const melToHz = (mel: number) => (mel < 15 ? mel * (200 / 3) : 1000 * Math.exp((mel - 15) * (Math.log(6.4) / 27)));

function build(): Tables {
  const window = new Float64Array(SIZE);
  for (let n = 0; n < SIZE; n += 1) window[n] = 0.5 - 0.5 * Math.cos((2 * Math.PI * n) / SIZE);
  const cos = new Float64Array(BINS * HALF);
  const sin = new Float64Array(BINS * HALF);
  for (let k = 0; k < BINS; k += 1) {
    for (let n = 0; n < HALF; n += 1) {
      // The product is reduced modulo 400 first, so the angle stays exact for high bins.
      const angle = (2 * Math.PI * ((k * n) % SIZE)) / SIZE;
      cos[k * HALF + n] = Math.cos(angle);
      sin[k * HALF + n] = Math.sin(angle);
    }
  }
  const top = hzToMel(SAMPLE_RATE / 2);
  const points = Array.from({ length: MELS + 2 }, (_, index) => melToHz((top * index) / (MELS + 1)));
  const filters = [];
  for (let k = 0; k < MELS; k += 1) {
    const [low, centre, high] = [points[k] as number, points[k + 1] as number, points[k + 2] as number];
    const scale = 2 / (high - low);
    const weights: number[] = [];
    let first = -1;
    for (let bin = 0; bin < BINS; bin += 1) {
      const hz = (bin * SAMPLE_RATE) / SIZE;
      const weight = Math.max(0, Math.min((hz - low) / (centre - low), (high - hz) / (high - centre))) * scale;
      if (weight > 0) {
        if (first < 0) first = bin;
        weights[bin - first] = weight;
      } else if (first >= 0) break;
    }
    filters.push({ first: Math.max(first, 0), weights: Float64Array.from(weights, (weight) => weight ?? 0) });
  }
  return { window, cos, sin, filters };
}

/** Index into the zero-padded window, reflected at both ends. */
const reflect = (index: number) => (index < 0 ? -index : index >= WINDOW_SAMPLES ? 2 * (WINDOW_SAMPLES - 1) - index : index);

/**
 * The spectrogram of the first 30 seconds of `samples` (zero-padded when shorter), mel-major: 80
 * rows of 3,000 values.
 */
export function logMelSpectrogram(samples: Float32Array): Float32Array {
  tables ??= build();
  const { window, cos, sin, filters } = tables;
  const padded = new Float32Array(WINDOW_SAMPLES);
  padded.set(samples.subarray(0, WINDOW_SAMPLES));
  const frame = new Float64Array(SIZE);
  const even = new Float64Array(HALF);
  const odd = new Float64Array(HALF);
  const power = new Float64Array(BINS);
  const logs = new Float32Array(MELS * FRAMES);
  let largest = -Infinity;
  for (let f = 0; f < FRAMES; f += 1) {
    const start = f * HOP - HALF;
    for (let n = 0; n < SIZE; n += 1) frame[n] = (padded[reflect(start + n)] as number) * (window[n] as number);
    // x[n + 200] turns by (-1)^k against x[n], so even bins read the sums and odd bins the differences.
    for (let n = 0; n < HALF; n += 1) {
      const a = frame[n] as number;
      const b = frame[n + HALF] as number;
      even[n] = a + b;
      odd[n] = a - b;
    }
    for (let k = 0; k < BINS; k += 1) {
      const source = k % 2 === 0 ? even : odd;
      const row = k * HALF;
      let re = 0;
      let im = 0;
      for (let n = 0; n < HALF; n += 1) {
        const x = source[n] as number;
        re += x * (cos[row + n] as number);
        im -= x * (sin[row + n] as number);
      }
      power[k] = re * re + im * im;
    }
    for (let m = 0; m < MELS; m += 1) {
      const { first, weights } = filters[m] as Tables['filters'][number];
      let energy = 0;
      for (let i = 0; i < weights.length; i += 1) energy += (weights[i] as number) * (power[first + i] as number);
      const value = Math.log10(Math.max(energy, 1e-10));
      logs[m * FRAMES + f] = value;
      if (value > largest) largest = value;
    }
  }
  const floor = largest - 8;
  for (let i = 0; i < logs.length; i += 1) logs[i] = (Math.max(logs[i] as number, floor) + 4) / 4;
  return logs;
}
