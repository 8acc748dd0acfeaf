// The voice engine's spectrogram of one 30-second window, timed in the page on the samples the
// runner serves beside it.
import { logMelSpectrogram } from '../../web/src/plugins/voice/logMel';

let samples: Float32Array | null = null;
let sink = 0;

declare global {
  interface Window {
    spectrogramMeasure: () => Promise<number>;
  }
}

/** Milliseconds for one spectrogram. */
window.spectrogramMeasure = async () => {
  samples ??= new Float32Array(await (await fetch('./speech.f32')).arrayBuffer());
  const started = performance.now();
  const result = logMelSpectrogram(samples);
  const elapsed = performance.now() - started;
  sink += result[12_345] as number;
  return elapsed;
};

Object.defineProperty(window, 'spectrogramSink', { get: () => sink });
