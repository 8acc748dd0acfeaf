// The noise-removal engine of the plugin worker: the DPDFNet model run frame by frame over a mono
// 48 kHz recording, the result brought to a standard peak and encoded into a file of its own.
import type { Engine } from '../pluginWorkerCore';
import { cleanupSettings, initialState, type CleanupSettings } from './modelSettings';
import { normalisePeak, processShortTime, type SpectrumStep } from './shortTime';
import { encodeCleaned, webCodecs, type AudioCodecs, type EncodedFile } from './encode';

type Ort = typeof import('onnxruntime-web/wasm');

export interface CleanupInput {
  pcm: Float32Array;
}

/** The model's session; each recording gets a step function whose state starts afresh and carries from frame to frame. */
export async function createModel(ort: Ort, model: Uint8Array, settings: CleanupSettings): Promise<{ steps: () => SpectrumStep; release: () => Promise<void> }> {
  const session = await ort.InferenceSession.create(model, { executionProviders: ['wasm'], graphOptimizationLevel: 'all' });
  const bins = (settings.nFft >> 1) + 1;
  const steps = (): SpectrumStep => {
    let state = initialState(settings);
    return async (spec) => {
      const outputs = await session.run({
        spec: new ort.Tensor('float32', spec, [1, 1, bins, 2]),
        state_in: new ort.Tensor('float32', state, [settings.stateSize]),
      });
      const enhanced = outputs.spec_e;
      const next = outputs.state_out;
      if (!enhanced || !next) throw new Error('engine-failed');
      state = new Float32Array(next.data as Float32Array);
      return enhanced.data as Float32Array;
    };
  };
  return { steps, release: () => session.release() };
}

/** Cleans the samples in place and encodes them; the error words of the steps pass through. */
export async function cleanRecording(pcm: Float32Array, settings: CleanupSettings, step: SpectrumStep, codecs: AudioCodecs | null, progress: (done: number, total: number) => void): Promise<EncodedFile> {
  await processShortTime(pcm, { nFft: settings.nFft, hopLength: settings.hopLength, windowLength: settings.windowLength }, step, progress);
  normalisePeak(pcm);
  return encodeCleaned(pcm, codecs);
}

export async function load(files: Record<string, ArrayBuffer>, runtime: unknown): Promise<Engine> {
  const bytes = files.model ? new Uint8Array(files.model) : null;
  if (!bytes) throw new Error('bad-model');
  const settings = cleanupSettings(bytes);
  if (!runtime) throw new Error('no-runtime');
  const model = await createModel(runtime as Ort, bytes, settings).catch(() => {
    throw new Error('bad-model');
  });
  return {
    async run(input, progress) {
      const pcm = (input as CleanupInput | null)?.pcm;
      if (!(pcm instanceof Float32Array)) throw new Error('audio-format');
      return cleanRecording(pcm, settings, model.steps(), webCodecs(), progress);
    },
    unload: model.release,
  };
}
