// The page side of voice to text: the recording's length from its metadata, the recording decoded
// to 16 kHz mono, the model's files looked up by their pins, and the plugin job that runs the engine.
import { catalogue, type PluginFilePin } from '../catalogue';
import { engineLoader, type EngineLoader } from '../engineClient';
import { pluginJobs, type JobContext, type JobQueue } from '../pluginJobs';
import { SAMPLE_RATE } from './logMel';

/** One hour of samples; a longer recording is refused with "audio-too-long". */
const MOST_SAMPLES = 57_600_000;
const MOST_SECONDS = 3_600;
const METADATA_WAIT_MS = 3_000;

export interface AudioPlatform {
  /** The recording's duration from its media metadata, in seconds; 0 when unknown or not told within `waitMs`. */
  duration(bytes: Uint8Array, mimetype: string, waitMs: number): Promise<number>;
  /** The recording decoded at 16 kHz and mixed down to one channel; rejects when it cannot be decoded. */
  decodeMono16k(bytes: Uint8Array): Promise<Float32Array>;
}

const own = (bytes: Uint8Array): ArrayBuffer => bytes.slice().buffer;

/** The browser's media element and Web Audio API. */
const browserAudio: AudioPlatform = {
  duration(bytes, mimetype, waitMs) {
    return new Promise((resolve) => {
      const audio = document.createElement('audio');
      const url = URL.createObjectURL(new Blob([own(bytes)], { type: mimetype || 'application/octet-stream' }));
      const finish = (seconds: number) => {
        clearTimeout(timer);
        audio.removeAttribute('src');
        audio.load();
        URL.revokeObjectURL(url);
        resolve(Number.isFinite(seconds) && seconds > 0 ? seconds : 0);
      };
      const timer = setTimeout(() => finish(0), waitMs);
      audio.preload = 'metadata';
      audio.addEventListener('loadedmetadata', () => finish(audio.duration), { once: true });
      audio.addEventListener('error', () => finish(0), { once: true });
      audio.src = url;
    });
  },
  async decodeMono16k(bytes) {
    // Decoding through a context of 16 kHz resamples; rendering through one channel mixes down.
    const decoded = await new OfflineAudioContext(1, 1, SAMPLE_RATE).decodeAudioData(own(bytes));
    const length = Math.ceil(decoded.duration * SAMPLE_RATE);
    if (length > MOST_SAMPLES) throw new Error('audio-too-long');
    if (length === 0) return new Float32Array(0);
    const context = new OfflineAudioContext(1, length, SAMPLE_RATE);
    const source = context.createBufferSource();
    source.buffer = decoded;
    source.connect(context.destination);
    source.start();
    return (await context.startRendering()).getChannelData(0);
  },
};

/**
 * The recording as 16 kHz mono samples, checked against the one-hour limit before decoding (from
 * its metadata) and after (by its sample count). Rejects with "audio-too-long" or "audio-format".
 */
export async function readRecording(bytes: Uint8Array, mimetype: string, platform: AudioPlatform = browserAudio): Promise<Float32Array> {
  if ((await platform.duration(bytes, mimetype, METADATA_WAIT_MS)) > MOST_SECONDS) throw new Error('audio-too-long');
  let pcm: Float32Array;
  try {
    pcm = await platform.decodeMono16k(bytes);
  } catch (error) {
    throw new Error(error instanceof Error && error.message === 'audio-too-long' ? 'audio-too-long' : 'audio-format', { cause: error });
  }
  if (pcm.length > MOST_SAMPLES) throw new Error('audio-too-long');
  return pcm;
}

/** The engine's files by kind, found by their pins' path prefixes; null when one is not pinned. */
export function voiceFiles(pins: readonly PluginFilePin[]): Record<'encoder' | 'decoder' | 'vocab' | 'config', PluginFilePin> | null {
  const kinds = { encoder: 'encoder', decoder: 'decoder', vocab: 'vocab', config: 'generation-config' } as const;
  const found: Partial<Record<keyof typeof kinds, PluginFilePin>> = {};
  for (const [key, kind] of Object.entries(kinds) as [keyof typeof kinds, string][]) {
    const pin = pins.find((candidate) => candidate.path.startsWith(`voice/whisper-small-${kind}-`));
    if (!pin) return null;
    found[key] = pin;
  }
  return found as Record<keyof typeof kinds, PluginFilePin>;
}

export interface VoiceJobDeps {
  jobs: JobQueue;
  loader: EngineLoader;
  pins: () => readonly PluginFilePin[];
  audio: AudioPlatform;
}

const defaults: VoiceJobDeps = { jobs: pluginJobs, loader: engineLoader, pins: () => catalogue.definition('voice')?.files ?? [], audio: browserAudio };

/** The language as the engine takes it: the code up to its first "-", or null for automatic. */
const engineLanguage = (choice: string | null): string | null => (choice ? (choice.split('-', 1)[0] ?? null) : null);

/**
 * Starts a job of family "voice" for the note that reads the recording `load` gives and answers
 * the transcript; answers the job's id. Failure words: "read-failed", "audio-format",
 * "audio-too-long", "not-loaded" and those of loading and running an engine.
 */
export function startVoiceJob(noteId: string, recording: { load: () => Promise<Uint8Array | null>; mimetype: string }, language: string | null, deps: VoiceJobDeps = defaults): string {
  return deps.jobs.start('voice', noteId, async ({ signal, progress }: JobContext) => {
    const bytes = await recording.load();
    if (!bytes) throw new Error('read-failed');
    const pcm = await readRecording(bytes, recording.mimetype, deps.audio);
    signal.throwIfAborted();
    const files = voiceFiles(deps.pins());
    if (!files) throw new Error('not-loaded');
    await deps.loader.ensureLoaded('voice', files, true, signal);
    const result = (await deps.loader.run('voice', { pcm, language: engineLanguage(language) }, progress, [pcm.buffer])) as { text?: unknown };
    return typeof result?.text === 'string' ? result.text : '';
  });
}
