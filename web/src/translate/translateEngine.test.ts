import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { describe, expect, it } from 'vitest';
import type { PinTable } from '../plugins/catalogue';
import { startBergamot, type BergamotModule } from './bergamot';
import { createTranslateEngine, ENGINE_SETTINGS, readCompressed } from './translateEngine';
import { decompressZstd } from './zstd';

const ENGINE = 'translate/bergamot-engine.wasm.zst';
const wasm = new Uint8Array(readFileSync(createRequire(import.meta.url).resolve('@browsermt/bergamot-translator/worker/bergamot-translator-worker.wasm')));
const zstd = (bytes: Uint8Array, level = '-3') => new Uint8Array(execFileSync('zstd', ['-q', '-c', level, '--no-check'], { input: bytes, maxBuffer: 1 << 28 }));
const hex = (bytes: Uint8Array) => createHash('sha256').update(bytes).digest('hex');
const own = (bytes: Uint8Array) => bytes.slice().buffer;

/** Files and their pins: each path's content is made from its name, compressed as published. */
function fileSet(paths: string[]) {
  const files: Record<string, ArrayBuffer> = {};
  const pins: Record<string, { path: string; bytes: number; sha256: string; rawBytes: number; rawSha256: string }> = {};
  for (const path of paths) {
    const raw = new TextEncoder().encode(`${path} `.repeat(40));
    const packed = zstd(raw);
    files[path] = own(packed);
    pins[path] = { path, bytes: packed.byteLength, sha256: hex(packed), rawBytes: raw.byteLength, rawSha256: hex(raw) };
  }
  return { files, pins: pins as PinTable };
}

const direction = (pair: string, vocab: string[] = ['vocab']) => [`translate/model-${pair}.bin.zst`, `translate/lex-${pair}.bin.zst`, ...vocab.map((kind) => `translate/${kind}-${pair}.spm.zst`)];

/** A module that records what the engine asks of it, with the texts' translations scripted. */
function recordingModule() {
  const calls: string[] = [];
  const memories: { alignment: number; view: Uint8Array }[] = [];
  let live = 0;
  const tracked = () => {
    live += 1;
    return { delete: () => (live -= 1) };
  };
  class Vector<T> {
    items: T[] = [];
    deleted = false;
    constructor() {
      Object.assign(this, tracked());
    }
    push_back(value: T) {
      this.items.push(value);
    }
    size() {
      return this.items.length;
    }
    get(index: number) {
      return this.items[index] as T;
    }
  }
  const module = {
    AlignedMemory: class {
      view: Uint8Array;
      constructor(bytes: number, alignment: number) {
        Object.assign(this, tracked());
        this.view = new Uint8Array(bytes);
        memories.push({ alignment, view: this.view });
      }
      getByteArrayView() {
        return this.view;
      }
    },
    AlignedMemoryList: Vector,
    TranslationModel: class {
      name: string;
      constructor(config: string, model: { view: Uint8Array }, lex: { view: Uint8Array } | null, vocabs: Vector<{ view: Uint8Array }>) {
        Object.assign(this, tracked());
        const first = (memory: { view: Uint8Array }) => new TextDecoder().decode(memory.view).split(' ', 1)[0] ?? '';
        this.name = first(model).replace(/^translate\/model-|\.bin\.zst$/g, '');
        calls.push(`model ${this.name} lex=${lex ? first(lex) : 'none'} vocabs=${vocabs.items.map(first).join(',')} settings=${config === ENGINE_SETTINGS}`);
      }
    },
    BlockingService: class {
      constructor(options: { cacheSize: number }) {
        Object.assign(this, tracked());
        calls.push(`service cache=${options.cacheSize}`);
      }
      translate(model: { name: string }, input: Vector<string>, options: Vector<{ html: boolean }>) {
        calls.push(`translate ${model.name} html=${options.items.map((o) => o.html).join(',')}`);
        return Object.assign(new Vector(), { items: input.items.map((text) => ({ getTranslatedText: () => `${text}>${model.name}` })) });
      }
      translateViaPivoting(first: { name: string }, second: { name: string }, input: Vector<string>) {
        calls.push(`pivot ${first.name} ${second.name}`);
        return Object.assign(new Vector(), { items: input.items.map((text) => ({ getTranslatedText: () => `${text}>${first.name}>${second.name}` })) });
      }
    },
    VectorString: Vector,
    VectorResponseOptions: Vector,
  };
  return { module: module as unknown as BergamotModule, calls, memories, live: () => live };
}

describe('reading a compressed file', () => {
  const { files, pins } = fileSet(['translate/model-en-de.bin.zst']);
  const path = 'translate/model-en-de.bin.zst';
  const packed = new Uint8Array(files[path] as ArrayBuffer);
  const flipped = packed.slice();
  flipped[packed.length - 3] = (flipped[packed.length - 3] ?? 0) ^ 0xff;

  it.each([
    ['a missing file', {}, pins, 'not-loaded'],
    ['a pin without the unpacked digest', files, { [path]: { ...pins[path], rawSha256: undefined } }, 'not-loaded'],
    ['a damaged copy', { [path]: own(flipped) }, pins, 'bad-file'],
    ['a cut copy', { [path]: own(packed.subarray(0, packed.length - 5)) }, pins, 'bad-file'],
    ['a copy of another file', { [path]: own(zstd(new TextEncoder().encode('other'))) }, pins, 'bad-file'],
  ])('refuses %s', async (_name, given, table, word) => {
    await expect(readCompressed(given as Record<string, ArrayBuffer>, path, table as PinTable)).rejects.toThrow(word);
  });

  it('answers exactly the pinned content', async () => {
    expect(new TextDecoder().decode(await readCompressed(files, path, pins))).toBe(`${path} `.repeat(40));
  });

  it('unpacks the published engine at every level it may be packed with', () => {
    for (const level of ['-1', '-19']) expect(hex(decompressZstd(zstd(wasm, level)))).toBe(hex(wasm));
  });
});

describe('the engine', () => {
  const engineFile = () => {
    const packed = zstd(wasm, '-1');
    return { bytes: packed, pin: { path: ENGINE, bytes: packed.byteLength, sha256: hex(packed), rawBytes: wasm.byteLength, rawSha256: hex(wasm) } };
  };

  it('starts the real engine binary, and fails a cut one with "engine-failed"', async () => {
    const module = await startBergamot(own(wasm));
    const service = new module.BlockingService({ cacheSize: 0 });
    service.delete();
    await expect(startBergamot(own(wasm.subarray(0, wasm.length >> 1)))).rejects.toThrow('engine-failed');
  });

  it('builds each direction it is given and translates directly or through English', async () => {
    const { files, pins } = fileSet([ENGINE, ...direction('de-en'), ...direction('en-fr'), ...direction('en-ja', ['srcvocab', 'trgvocab'])]);
    const recorder = recordingModule();
    const started: number[] = [];
    const engine = await createTranslateEngine({ pins, start: async (bytes) => (started.push(bytes.byteLength), recorder.module) }).load(files, null);
    expect(started).toEqual([(pins[ENGINE] as { rawBytes: number }).rawBytes]);
    expect(Object.keys(files)).toEqual([]);
    expect(recorder.calls.slice(0, 4)).toEqual([
      'model de-en lex=translate/lex-de-en.bin.zst vocabs=translate/vocab-de-en.spm.zst settings=true',
      'model en-fr lex=translate/lex-en-fr.bin.zst vocabs=translate/vocab-en-fr.spm.zst settings=true',
      'model en-ja lex=translate/lex-en-ja.bin.zst vocabs=translate/srcvocab-en-ja.spm.zst,translate/trgvocab-en-ja.spm.zst settings=true',
      'service cache=0',
    ]);
    expect(recorder.memories.map((memory) => memory.alignment)).toEqual([256, 64, 64, 256, 64, 64, 256, 64, 64, 64]);

    const progress: string[] = [];
    const pivot = await engine.run({ from: 'de', to: 'fr', texts: ['a', 'b'], html: true }, (done, total) => progress.push(`${done}/${total}`));
    expect(pivot).toEqual(['a>de-en>en-fr', 'b>de-en>en-fr']);
    expect(await engine.run({ from: 'en', to: 'ja', texts: ['c'], html: false }, () => {})).toEqual(['c>en-ja']);
    expect(recorder.calls.slice(4)).toEqual(['pivot de-en en-fr', 'translate en-ja html=false']);
    expect(progress).toEqual(['0/1', '1/1']);
    await expect(engine.run({ from: 'fr', to: 'de', texts: ['d'], html: false }, () => {})).rejects.toThrow('not-loaded');

    await engine.unload?.();
    expect(recorder.live()).toBe(0);
  });

  it.each([
    ['its vocabulary', direction('de-en', []), 'de'],
    ['half of its vocabulary pair', direction('en-ja', ['srcvocab']), 'ja'],
    ['its model', direction('de-en').slice(1), 'de'],
  ])('leaves out a direction without %s, so translating it gives "not-loaded"', async (_name, paths, code) => {
    const { files, pins } = fileSet([ENGINE, ...direction('en-fr'), ...paths]);
    const recorder = recordingModule();
    const engine = await createTranslateEngine({ pins, start: async () => recorder.module }).load(files, null);
    expect(recorder.calls.filter((call) => call.startsWith('model')).map((call) => call.split(' ')[1])).toEqual(['en-fr']);
    const [from, to] = code === 'ja' ? ['en', 'ja'] : ['de', 'en'];
    await expect(engine.run({ from, to, texts: ['x'], html: false }, () => {})).rejects.toThrow('not-loaded');
    await engine.unload?.();
    expect(recorder.live()).toBe(0);
  });

  it('fails a damaged engine copy with "bad-file" before starting it', async () => {
    const { bytes, pin } = engineFile();
    const damaged = bytes.slice();
    damaged[bytes.length >> 1] = (damaged[bytes.length >> 1] ?? 0) ^ 0x5a;
    let started = false;
    const load = createTranslateEngine({ pins: { [ENGINE]: pin }, start: async () => ((started = true), recordingModule().module) }).load;
    await expect(load({ [ENGINE]: own(damaged) }, null)).rejects.toThrow('bad-file');
    expect(started).toBe(false);
  });
});
