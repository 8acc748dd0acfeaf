// The translation engine inside the plugin worker: unpacks and checks each compressed file against
// its pin, starts the Bergamot module, builds one model per direction it was given, and translates
// batches of texts directly or through English.
import { createCatalogue, TRANSLATION_CODES, type PinTable } from '../plugins/catalogue';
import type { Engine, EngineModule } from '../plugins/pluginWorkerCore';
import type { AlignedMemory, BergamotModule, BlockingService, TranslationModel } from './bergamot';
import { decompressZstd } from './zstd';

export interface TranslateInput {
  from: string;
  to: string;
  texts: string[];
  html: boolean;
}

const INDENT = ' '.repeat(12);
const SETTINGS: ReadonlyArray<[string, string]> = [
  ['beam-size', '1'],
  ['normalize', '1.0'],
  ['word-penalty', '0'],
  ['max-length-break', '128'],
  ['mini-batch-words', '1024'],
  ['workspace', '128'],
  ['max-length-factor', '2.0'],
  ['skip-cost', 'true'],
  ['cpu-threads', '0'],
  ['quiet', 'true'],
  ['quiet-translation', 'true'],
  ['gemm-precision', 'int8shiftAlphaAll'],
  ['alignment', 'soft'],
];

/** The configuration text every model is created with. */
export const ENGINE_SETTINGS = `\n${SETTINGS.map(([name, value]) => `${INDENT}${name}: ${value}\n`).join('')}${INDENT}`;

const ALIGNMENT: Readonly<Record<string, number>> = { model: 256, lex: 64, vocab: 64, srcvocab: 64, trgvocab: 64 };

/** The engine file: the Bergamot build the pins name (the catalogue's, or another copy of it). */
export const isEngineFile = (path: string) => path.startsWith('translate/bergamot-engine') && path.endsWith('.wasm.zst');

async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/**
 * The decompressed content of a file. Rejects with "not-loaded" when the file or its
 * decompressed pin is missing, "bad-file" when it does not unpack to exactly what the pin names.
 */
export async function readCompressed(files: Readonly<Record<string, ArrayBuffer>>, path: string, pins: PinTable): Promise<Uint8Array> {
  const file = files[path];
  const pin = pins[path];
  if (!file || !pin?.rawSha256) throw new Error('not-loaded');
  let raw: Uint8Array;
  try {
    raw = decompressZstd(new Uint8Array(file), pin.rawBytes);
  } catch {
    throw new Error('bad-file');
  }
  if (raw.byteLength !== pin.rawBytes || (await sha256Hex(raw)) !== pin.rawSha256) throw new Error('bad-file');
  return raw;
}

const kindOf = (path: string) => path.slice('translate/'.length).split('-', 1)[0] ?? '';

export interface TranslateEngineDeps {
  pins: PinTable;
  /** Starts the engine module from its binary; rejects with "engine-failed". */
  start(wasm: ArrayBuffer): Promise<BergamotModule>;
}

export function createTranslateEngine(deps: TranslateEngineDeps): EngineModule {
  return {
    async load(files): Promise<Engine> {
      const enginePath = Object.keys(files).find(isEngineFile);
      if (!enginePath) throw new Error('not-loaded');
      const wasm = await readCompressed(files, enginePath, deps.pins);
      const module = await deps.start(wasm.buffer as ArrayBuffer);
      const memories: AlignedMemory[] = [];
      const models = new Map<string, TranslationModel>();
      const aligned = (bytes: Uint8Array, alignment: number) => {
        const memory = new module.AlignedMemory(bytes.byteLength, alignment);
        memory.getByteArrayView().set(bytes);
        memories.push(memory);
        return memory;
      };
      const release = () => {
        for (const model of models.values()) model.delete();
        for (const memory of memories) memory.delete();
        models.clear();
        memories.length = 0;
      };
      try {
        const catalogue = createCatalogue(deps.pins);
        const directions = TRANSLATION_CODES.flatMap((code) => [['en', code], [code, 'en']] as const);
        for (const [source, target] of directions) {
          const direction = `${source}-${target}`;
          const paths = catalogue.directionPaths(source, target);
          if (!paths.every((path) => Object.hasOwn(files, path))) continue;
          const blocks: Record<string, AlignedMemory> = {};
          for (const path of paths) {
            const kind = kindOf(path);
            const alignment = ALIGNMENT[kind];
            if (alignment === undefined) throw new Error('bad-file');
            blocks[kind] = aligned(await readCompressed(files, path, deps.pins), alignment);
          }
          const vocabs = blocks.vocab ? [blocks.vocab] : blocks.srcvocab && blocks.trgvocab ? [blocks.srcvocab, blocks.trgvocab] : null;
          if (!vocabs || !blocks.model) throw new Error('bad-file');
          const list = new module.AlignedMemoryList();
          for (const vocab of vocabs) list.push_back(vocab);
          try {
            models.set(direction, new module.TranslationModel(ENGINE_SETTINGS, blocks.model, blocks.lex ?? null, list, null));
          } finally {
            list.delete();
          }
        }
      } catch (error) {
        release();
        throw error;
      }
      // The worker keeps the files object; emptying it lets the compressed copies be collected.
      for (const key of Object.keys(files)) delete (files as Record<string, ArrayBuffer>)[key];
      const service: BlockingService = new module.BlockingService({ cacheSize: 0 });

      return {
        async run(input, progress) {
          const { from, to, texts, html } = input as TranslateInput;
          const direct = from === 'en' || to === 'en';
          const chosen = direct ? [models.get(`${from}-${to}`)] : [models.get(`${from}-en`), models.get(`en-${to}`)];
          if (chosen.some((model) => !model)) throw new Error('not-loaded');
          const [first, second] = chosen as TranslationModel[];
          progress(0, 1);
          const source = new module.VectorString();
          const options = new module.VectorResponseOptions();
          try {
            for (const text of texts) {
              source.push_back(text);
              options.push_back({ qualityScores: false, alignment: true, html });
            }
            const responses = second ? service.translateViaPivoting(first as TranslationModel, second, source, options) : service.translate(first as TranslationModel, source, options);
            try {
              const out: string[] = [];
              for (let i = 0; i < responses.size(); i += 1) out.push(responses.get(i).getTranslatedText());
              progress(1, 1);
              return out;
            } finally {
              responses.delete();
            }
          } finally {
            source.delete();
            options.delete();
          }
        },
        unload() {
          service.delete();
          release();
        },
      };
    },
  };
}
