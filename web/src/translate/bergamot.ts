// Starts the Bergamot translator's WebAssembly module from its verified bytes. The glue is imported
// as a module built from the translator package; the binary is never fetched by the glue.
import startGlue from 'virtual:bergamot-glue';

/** The slice of the translator module the engine uses. Every object made here is freed with delete(). */
export interface Deletable {
  delete(): void;
}
export interface AlignedMemory extends Deletable {
  getByteArrayView(): Uint8Array;
}
export interface Vector<T> extends Deletable {
  push_back(value: T): void;
  size(): number;
  get(index: number): T;
}
export interface BergamotResponse {
  getTranslatedText(): string;
}
export interface ResponseOptions {
  qualityScores: boolean;
  alignment: boolean;
  html: boolean;
}
export type TranslationModel = Deletable;
export interface BlockingService extends Deletable {
  translate(model: TranslationModel, input: Vector<string>, options: Vector<ResponseOptions>): Vector<BergamotResponse>;
  translateViaPivoting(first: TranslationModel, second: TranslationModel, input: Vector<string>, options: Vector<ResponseOptions>): Vector<BergamotResponse>;
}
export interface BergamotModule {
  AlignedMemory: new (bytes: number, alignment: number) => AlignedMemory;
  AlignedMemoryList: new () => Vector<AlignedMemory>;
  TranslationModel: new (config: string, model: AlignedMemory, shortlist: AlignedMemory | null, vocabs: Vector<AlignedMemory>, quality: null) => TranslationModel;
  BlockingService: new (options: { cacheSize: number }) => BlockingService;
  VectorString: new () => Vector<string>;
  VectorResponseOptions: new () => Vector<ResponseOptions>;
}

/** 40 MiB: the engine's memory at start; it grows from there as models are added. */
export const ENGINE_INITIAL_MEMORY = 41_943_040;

// The module imports its int8 matrix routines from "wasm_gemm"; this build carries them itself as
// "<name>Fallback" exports ("int8_prepare_a" → "int8PrepareAFallback").
const fallbackName = (name: string) => `${name.replace(/_([a-z])/g, (_, letter: string) => letter.toUpperCase())}Fallback`;

/**
 * The started module, once its runtime is initialised. Rejects with "engine-failed" when the binary
 * does not compile or link, or the runtime aborts while starting.
 */
export function startBergamot(wasm: ArrayBuffer): Promise<BergamotModule> {
  return new Promise((resolve, reject) => {
    const failed = () => reject(new Error('engine-failed'));
    // The runtime counts as started only once it runs on the instance this call compiled.
    let received = false;
    const module: Record<string, unknown> = {
      INITIAL_MEMORY: ENGINE_INITIAL_MEMORY,
      print: () => {},
      printErr: () => {},
      onAbort: failed,
      instantiateWasm(imports: Record<string, unknown>, receive: (instance: WebAssembly.Instance) => void) {
        void (async () => {
          try {
            const compiled = await WebAssembly.compile(wasm);
            const gemm: Record<string, (...args: unknown[]) => unknown> = {};
            for (const entry of WebAssembly.Module.imports(compiled)) {
              if (entry.module !== 'wasm_gemm') continue;
              const name = fallbackName(entry.name);
              gemm[entry.name] = (...args) => (module.asm as Record<string, (...a: unknown[]) => unknown>)[name]?.(...args);
            }
            const instance = await WebAssembly.instantiate(compiled, { ...imports, wasm_gemm: gemm });
            received = true;
            receive(instance);
          } catch {
            failed();
          }
        })();
        return {};
      },
      onRuntimeInitialized: () => (received ? resolve(module as unknown as BergamotModule) : failed()),
    };
    try {
      startGlue(module);
    } catch {
      failed();
    }
  });
}
