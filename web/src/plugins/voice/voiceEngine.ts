// The voice engine in the plugin worker: the speech encoder and decoder on the ONNX runtime's
// WebAssembly build, the generation settings and vocabulary of the model, and the transcription loop.
import type { InferenceSession, Tensor } from 'onnxruntime-web/wasm';
import type { Engine } from '../pluginWorkerCore';
import { FRAMES, MELS } from './logMel';
import { createTokenDecoder } from './tokenText';
import { transcribe, type GenerationSettings, type WhisperNetworks } from './transcribe';

type Runtime = typeof import('onnxruntime-web/wasm');

const LAYERS = 12;
const HEADS = 12;
const HEAD_SIZE = 64;

interface Cache {
  decoder: Record<string, Tensor>;
  encoder: Record<string, Tensor>;
}

const cacheNames = (part: 'decoder' | 'encoder') =>
  Array.from({ length: LAYERS }, (_, layer) => ['key', 'value'].map((kind) => `${layer}.${part}.${kind}`)).flat();

const ids = (value: unknown): number[] => (Array.isArray(value) ? value.filter((id): id is number => Number.isInteger(id)) : []);
const id = (value: unknown, name: string): number => {
  if (!Number.isInteger(value)) throw new Error(`bad-config: ${name}`);
  return value as number;
};

/** The generation settings of the model's configuration file; a missing token id fails with "bad-config". */
function readGenerationSettings(config: Record<string, unknown>): GenerationSettings {
  const noTimestamps = id(config.no_timestamps_token_id, 'no_timestamps_token_id');
  const languages = new Map<string, number>();
  for (const [key, token] of Object.entries((config.lang_to_id ?? {}) as Record<string, unknown>)) {
    // "<|fr|>" → "fr".
    if (key.length > 4 && Number.isInteger(token)) languages.set(key.slice(2, -2), token as number);
  }
  const maxInitial = config.max_initial_timestamp_index;
  return {
    eos: id(config.eos_token_id, 'eos_token_id'),
    noTimestamps,
    timestampBegin: noTimestamps + 1,
    noSpeech: noTimestamps - 1,
    suppress: ids(config.suppress_tokens),
    beginSuppress: ids(config.begin_suppress_tokens),
    maxInitialTimestampIndex: Number.isInteger(maxInitial) ? (maxInitial as number) : 1,
    decoderStart: id(config.decoder_start_token_id, 'decoder_start_token_id'),
    transcribe: id((config.task_to_id as Record<string, unknown> | undefined)?.transcribe, 'task_to_id.transcribe'),
    languages,
  };
}

function networks(ort: Runtime, encoder: InferenceSession, decoder: InferenceSession): WhisperNetworks<Tensor, Cache> {
  const empty = () => new ort.Tensor('float32', new Float32Array(0), [1, HEADS, 0, HEAD_SIZE]);
  return {
    async encode(features) {
      const out = await encoder.run({ input_features: new ort.Tensor('float32', features, [1, MELS, FRAMES]) });
      return out.last_hidden_state as Tensor;
    },
    async decode(tokens, hidden, cache) {
      const feeds: Record<string, Tensor> = {
        input_ids: new ort.Tensor('int64', BigInt64Array.from(tokens, (token) => BigInt(token)), [1, tokens.length]),
        encoder_hidden_states: hidden,
        use_cache_branch: new ort.Tensor('bool', [cache !== null], [1]),
      };
      for (const part of ['decoder', 'encoder'] as const) {
        for (const name of cacheNames(part)) feeds[`past_key_values.${name}`] = cache?.[part][name] ?? empty();
      }
      const out = await decoder.run(feeds);
      const logits = out.logits as Tensor;
      const next: Cache = { decoder: {}, encoder: cache?.encoder ?? {} };
      for (const name of cacheNames('decoder')) next.decoder[name] = out[`present.${name}`] as Tensor;
      // The cross-attention cache depends only on the audio: the first step's is kept for the window.
      if (!cache) for (const name of cacheNames('encoder')) next.encoder[name] = out[`present.${name}`] as Tensor;
      return { logits: logits.data as Float32Array, vocabSize: logits.dims[2] ?? 0, cache: next };
    },
  };
}

export interface VoiceInput {
  pcm: Float32Array;
  language: string | null;
}

/** Loads the engine from `encoder`, `decoder`, `vocab` and `config`; rejects with "not-loaded" when a network is missing. */
export async function load(files: Record<string, ArrayBuffer>, runtime: unknown): Promise<Engine> {
  const ort = runtime as Runtime;
  const { encoder, decoder, vocab, config } = files;
  if (!encoder || !decoder || !ort?.InferenceSession) throw new Error('not-loaded');
  const json = (bytes: ArrayBuffer | undefined) => JSON.parse(new TextDecoder().decode(bytes ?? new ArrayBuffer(0))) as Record<string, unknown>;
  const settings = readGenerationSettings(json(config));
  const decodeText = createTokenDecoder(json(vocab) as Record<string, number>, settings.eos);
  const options: InferenceSession.SessionOptions = { executionProviders: ['wasm'], graphOptimizationLevel: 'all' };
  const encoderSession = await ort.InferenceSession.create(new Uint8Array(encoder), options);
  const decoderSession = await ort.InferenceSession.create(new Uint8Array(decoder), options);
  // The file buffers are not kept: the sessions hold their own copies.
  delete files.encoder;
  delete files.decoder;
  const nets = networks(ort, encoderSession, decoderSession);
  return {
    run(input, progress) {
      const { pcm, language } = (input ?? {}) as Partial<VoiceInput>;
      if (!(pcm instanceof Float32Array)) return Promise.reject(new Error('audio-format'));
      return transcribe(pcm, typeof language === 'string' ? language : null, nets, settings, decodeText, progress);
    },
    async unload() {
      await Promise.all([encoderSession.release(), decoderSession.release()]);
    },
  };
}
