// The noise-removal engine over a recording in the page: the model's session made once, then per
// pass the short-time processing through it, the peak normalisation and the encoding into Ogg Opus
// with the page's WebCodecs, as the plugin worker does.
import * as ort from 'onnxruntime-web/wasm';
import { cleanupSettings } from '../../web/src/plugins/cleanup/modelSettings';
import { cleanRecording, createModel } from '../../web/src/plugins/cleanup/cleanupEngine';
import { webCodecs } from '../../web/src/plugins/cleanup/encode';

type Bench = { prepare(model: number[], wav: number[]): Promise<number>; clean(): Promise<number> };

let prepared: { samples: Float32Array; run: () => Promise<number> } | null = null;

(window as unknown as { noiseBench: Bench }).noiseBench = {
  async prepare(modelBytes, wavBytes) {
    ort.env.wasm.numThreads = 1;
    ort.env.wasm.wasmBinary = await (await fetch('./ort-wasm-simd-threaded.wasm')).arrayBuffer();
    const model = Uint8Array.from(modelBytes);
    const settings = cleanupSettings(model);
    const session = await createModel(ort, model, settings);
    const decoded = await new OfflineAudioContext(1, 1, 48_000).decodeAudioData(Uint8Array.from(wavBytes).buffer);
    const samples = decoded.getChannelData(0).slice();
    prepared = {
      samples,
      async run() {
        const file = await cleanRecording(samples.slice(), settings, session.steps(), webCodecs(), () => undefined);
        return file.data.length;
      },
    };
    return samples.length;
  },
  async clean() {
    if (!prepared) throw new Error('not prepared');
    return prepared.run();
  },
};
