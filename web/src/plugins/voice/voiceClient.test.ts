import { describe, expect, it } from 'vitest';
import { createJobQueue } from '../pluginJobs';
import type { EngineLoader } from '../engineClient';
import { readRecording, startVoiceJob, voiceFiles, type AudioPlatform } from './voiceClient';

// The page side: the one-hour limit read from the metadata before decoding and from the sample
// count after, the model's files by their pins, and the job handing the samples to the engine.
function platform(seconds: number, decoded: Float32Array | Error): AudioPlatform & { decodes: number } {
  const fake = {
    decodes: 0,
    duration: async () => seconds,
    decodeMono16k: async () => {
      fake.decodes += 1;
      if (decoded instanceof Error) throw decoded;
      return decoded;
    },
  };
  return fake;
}

// A typed array that claims a length without holding the samples.
const claimed = (length: number) => ({ length }) as unknown as Float32Array;

describe('reading a recording', () => {
  it.each([
    ['65 minutes told by the metadata: refused before decoding', 3_900, claimed(10), 'audio-too-long', 0],
    ['no duration in the metadata, 65 minutes of samples: refused after', 0, claimed(3_900 * 16_000), 'audio-too-long', 1],
    ['a decoder that gives up', 12, new Error('EncodingError'), 'audio-format', 1],
    ['a decoder that already saw the length', 0, new Error('audio-too-long'), 'audio-too-long', 1],
  ])('%s', async (_, seconds, decoded, word, decodes) => {
    const fake = platform(seconds, decoded);
    await expect(readRecording(new Uint8Array(4), 'audio/ogg', fake)).rejects.toThrow(word);
    expect(fake.decodes).toBe(decodes);
  });

  it('passes exactly one hour', async () => {
    const pcm = claimed(57_600_000);
    await expect(readRecording(new Uint8Array(4), 'audio/ogg', platform(3_600, pcm))).resolves.toBe(pcm);
  });
});

describe('the voice job', () => {
  const pin = (path: string) => ({ path, bytes: 1, sha256: path });
  const pins = ['encoder-q8-aa.onnx', 'decoder-q8-bb.onnx', 'vocab-cc.json', 'generation-config-dd.json'].map((tail) => pin(`voice/whisper-small-${tail}`));

  it('finds each file by its kind and is null when one is missing', () => {
    expect(voiceFiles(pins)).toEqual({ encoder: pins[0], decoder: pins[1], vocab: pins[2], config: pins[3] });
    expect(voiceFiles(pins.slice(0, 3))).toBeNull();
  });

  it('loads the engine with the four files and runs it on the samples, transferred, in the language up to its dash', async () => {
    const jobs = createJobQueue();
    const pcm = new Float32Array(16_000);
    const calls: unknown[][] = [];
    const loader = {
      ensureLoaded: async (...args: unknown[]) => void calls.push(['load', args[0], Object.keys(args[1] as object), args[2]]),
      run: async (pluginId: string, input: { pcm: Float32Array; language: string | null }, progress: (done: number, total: number) => void, transfer: Transferable[]) => {
        calls.push(['run', pluginId, input.language, input.pcm === pcm, transfer[0] === pcm.buffer]);
        progress(8_000, 16_000);
        return { text: 'Olá', language: 'pt' };
      },
    } as unknown as EngineLoader;
    const id = startVoiceJob('note-1', { load: async () => new Uint8Array(4), mimetype: 'audio/mp4' }, 'pt-BR', { jobs, loader, pins: () => pins, audio: platform(1, pcm) });
    await expect.poll(() => jobs.job(id)?.status).toBe('done');
    expect(jobs.job(id)).toMatchObject({ pluginId: 'voice', noteId: 'note-1', result: 'Olá', progress: { done: 8_000, total: 16_000 } });
    expect(calls).toEqual([['load', 'voice', ['encoder', 'decoder', 'vocab', 'config'], true], ['run', 'voice', 'pt', true, true]]);
  });

  it('fails with "audio-format" before any model work when the recording cannot be decoded', async () => {
    const jobs = createJobQueue();
    const loader = { ensureLoaded: async () => Promise.reject(new Error('must not load')), run: async () => ({}) } as unknown as EngineLoader;
    const id = startVoiceJob('note-1', { load: async () => new Uint8Array(4), mimetype: 'audio/mpeg' }, null, { jobs, loader, pins: () => pins, audio: platform(0, new Error('bad')) });
    await expect.poll(() => jobs.job(id)?.status).toBe('error');
    expect(jobs.job(id)?.error).toBe('audio-format');
  });
});
