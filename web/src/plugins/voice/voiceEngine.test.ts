import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { beforeAll, describe, expect, it } from 'vitest';
// @ts-expect-error: a plain script of the test tools, without types.
import { buildWhisperModels, gpt3, stamp, tableRows, vocabularyPath, whisperConfig } from '../../../tools/whisper-fixture.mjs';
import type { Engine } from '../pluginWorkerCore';
import { load } from './voiceEngine';

// The voice engine as the worker loads it, on the ONNX runtime's WebAssembly build, with networks
// written for each check (tools/whisper-fixture.py: the model's names and cache, logits from a table
// by position) and recordings spoken by espeak-ng.
const require = createRequire(import.meta.url);
type Fixture = { encoder: Buffer; decoder: Buffer };
let ort: typeof import('onnxruntime-web/wasm');

beforeAll(async () => {
  ort = await import('onnxruntime-web/wasm');
  ort.env.wasm.wasmBinary = readFileSync(require.resolve('onnxruntime-web/ort-wasm-simd-threaded.wasm'));
  ort.env.wasm.numThreads = 1;
  ort.env.wasm.proxy = false;
});

const own = (bytes: Buffer) => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;

async function engineOver(models: Fixture, config: Record<string, unknown> = whisperConfig()): Promise<Engine> {
  return load({ encoder: own(models.encoder), decoder: own(models.decoder), vocab: own(readFileSync(vocabularyPath())), config: own(Buffer.from(JSON.stringify(config))) }, ort);
}

const spoken = (text: string, voice = 'en'): Float32Array => {
  const wav = execFileSync('espeak-ng', ['-v', voice, '--stdout', text]);
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', '-', '-ac', '1', '-ar', '16000', '-f', 'f32le', '-'], { input: wav });
  return new Float32Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + raw.byteLength));
};
const silence = (seconds: number) => new Float32Array(Math.round(seconds * 16_000));
const joined = (...parts: Float32Array[]) => {
  const out = new Float32Array(parts.reduce((sum, part) => sum + part.length, 0));
  parts.reduce((offset, part) => (out.set(part, offset), offset + part.length), 0);
  return out;
};
const seconds = (samples: Float32Array) => Math.round((samples.length / 16_000) * 50) / 50;

async function run(engine: Engine, pcm: Float32Array, language: string | null = null) {
  const reports: [number, number][] = [];
  const result = (await engine.run({ pcm, language }, (done, total) => reports.push([done, total]))) as { text: string; language: string };
  return { ...result, reports };
}

// Writing the networks and starting the runtime take a while on a loaded machine.
describe('voice engine on the ONNX runtime', { timeout: 180_000 }, () => {
  const first = spoken('The first sentence.');
  const second = spoken('And here is the second one.');
  const words = (text: string) => gpt3().encode(text) as number[];

  /** A table that tells the two sentences at the times where they are in a recording with `pause` seconds between them. */
  const twoSentences = (pause: number, language = 'en') =>
    buildWhisperModels(
      tableRows(
        [stamp(0), ...words(' The first sentence.'), stamp(seconds(first)), stamp(seconds(first) + pause), ...words(' And here is the second one.'), stamp(seconds(first) + pause + seconds(second))],
        language,
      ),
    );

  it.each([
    [3, 'The first sentence.\nAnd here is the second one.'],
    [1, 'The first sentence. And here is the second one.'],
  ])('two sentences %i s apart come out as %j', async (pause, expected) => {
    const engine = await engineOver(twoSentences(pause));
    const pcm = joined(first, silence(pause), second);
    const result = await run(engine, pcm);
    expect(result).toMatchObject({ text: expected, language: 'en' });
    expect(result.reports[0]).toEqual([0, pcm.length]);
    expect(result.reports.at(-1)).toEqual([pcm.length, pcm.length]);
    // Progress follows the timestamps and never goes back.
    const done = result.reports.map(([value]) => value);
    expect(done).toEqual([...done].sort((a, b) => a - b));
    expect(done).toContain(Math.round(seconds(first) / 0.02) * 320);
  });

  it('gives nothing for silence and for a recording of 0.15 s, detects the language with "Auto" and keeps a chosen one', async () => {
    const engine = await engineOver(twoSentences(1, 'fr'));
    expect(await run(engine, silence(12))).toMatchObject({ text: '', language: 'fr' });
    const short = await run(engine, spoken('Oui.', 'fr').subarray(0, 2_400));
    expect(short).toMatchObject({ text: '', language: 'en' });
    expect(short.reports).toEqual([[0, 2_400], [2_400, 2_400]]);
    // A language the user chose wins over the detection.
    expect((await run(engine, joined(first, silence(1), second), 'de')).language).toBe('de');
  });

  it('refuses to load without a network, or with a configuration that lacks a token id', async () => {
    const models = twoSentences(1);
    await expect(load({ encoder: own(models.encoder) }, ort)).rejects.toThrow('not-loaded');
    const { eos_token_id: _, ...broken } = whisperConfig();
    await expect(engineOver(models, broken)).rejects.toThrow('bad-config: eos_token_id');
  });
});
