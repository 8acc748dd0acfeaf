// The transcription loop over a whole recording: 30-second windows, the language chosen once, silent
// windows skipped, greedy decoding with the cache under the timestamp rules, and the window moved
// on to the end of its last complete segment. The two networks sit behind `WhisperNetworks`.
import { logMelSpectrogram, SAMPLE_RATE, WINDOW_SAMPLES } from './logMel';
import { cutWindow, joinSegments, TIMESTAMP_SAMPLES, type TokenSegment } from './segments';
import { applyTimestampRules, type SpecialTokens } from './timestampRules';

/** A slice shorter than this (0.2 s) ends the run. */
const SHORTEST_SLICE = 3_200;
const MAX_TOKENS = 448;
const NO_SPEECH_THRESHOLD = 0.6;

export interface DecoderStep<Cache> {
  /** Logits of each input position, `vocabSize` apart. */
  logits: Float32Array;
  vocabSize: number;
  cache: Cache;
}

/** The encoder and the decoder; `cache` null means an empty cache. */
export interface WhisperNetworks<Hidden = unknown, Cache = unknown> {
  encode(features: Float32Array): Promise<Hidden>;
  decode(ids: readonly number[], hidden: Hidden, cache: Cache | null): Promise<DecoderStep<Cache>>;
}

export interface GenerationSettings extends SpecialTokens {
  decoderStart: number;
  transcribe: number;
  /** Language code → its token. */
  languages: ReadonlyMap<string, number>;
}

export interface Transcript {
  text: string;
  language: string;
}

const row = (step: DecoderStep<unknown>, index: number) => step.logits.slice(index * step.vocabSize, (index + 1) * step.vocabSize);

function argmax(values: Float32Array): number {
  let best = 0;
  for (let i = 1; i < values.length; i += 1) if ((values[i] as number) > (values[best] as number)) best = i;
  return best;
}

function softmaxAt(values: Float32Array, index: number): number {
  let largest = -Infinity;
  for (const value of values) if (value > largest) largest = value;
  let sum = 0;
  for (const value of values) sum += Math.exp(value - largest);
  return Math.exp((values[index] as number) - largest) / sum;
}

export async function transcribe<Hidden, Cache>(
  pcm: Float32Array,
  requested: string | null,
  networks: WhisperNetworks<Hidden, Cache>,
  settings: GenerationSettings,
  decodeText: (ids: readonly number[]) => string,
  progress: (done: number, total: number) => void,
): Promise<Transcript> {
  const total = pcm.length;
  let language = requested !== null && settings.languages.has(requested) ? requested : null;
  const segments: (Omit<TokenSegment, 'text'> & { text: string })[] = [];

  for (let position = 0; position < total; ) {
    progress(position, total);
    const slice = pcm.subarray(position, position + WINDOW_SAMPLES);
    if (slice.length < SHORTEST_SLICE) break;
    const hidden = await networks.encode(logMelSpectrogram(slice));

    if (language === null) {
      const detection = row(await networks.decode([settings.decoderStart], hidden, null), 0);
      let best: [string, number] | null = null;
      for (const [code, id] of settings.languages) if (!best || (detection[id] as number) > (detection[best[1]] as number)) best = [code, id];
      language = best?.[0] ?? 'en';
    }

    const prompt = [settings.decoderStart, settings.languages.get(language) ?? settings.languages.get('en') ?? settings.decoderStart, settings.transcribe];
    let step = await networks.decode(prompt, hidden, null);
    if (softmaxAt(row(step, 0), settings.noSpeech) > NO_SPEECH_THRESHOLD) {
      position += slice.length;
      continue;
    }

    const generated: number[] = [];
    let logits = row(step, prompt.length - 1);
    while (prompt.length + generated.length < MAX_TOKENS) {
      applyTimestampRules(logits, generated, settings);
      const token = argmax(logits);
      if (token === settings.eos) break;
      generated.push(token);
      if (token >= settings.timestampBegin) progress(Math.min(position + (token - settings.timestampBegin) * TIMESTAMP_SAMPLES, total), total);
      if (prompt.length + generated.length >= MAX_TOKENS) break;
      step = await networks.decode([token], hidden, step.cache);
      logits = row(step, 0);
    }

    const cut = cutWindow(generated, position, slice.length, settings.eos, settings.timestampBegin);
    for (const segment of cut.segments) segments.push({ start: segment.start, end: segment.end, text: decodeText(segment.text) });
    position += Math.min(Math.max(cut.advance, SAMPLE_RATE), slice.length);
  }

  progress(total, total);
  return { text: joinSegments(segments), language: language ?? 'en' };
}
