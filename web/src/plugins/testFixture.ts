// Fakes for the plugin tests: an in-memory store with a switch for a full disk, a plugin host that
// serves bytes in chunks and records how much of each body was read, and a small pin table.
import { createHash } from 'node:crypto';
import type { PinTable, PluginFilePin } from './catalogue';
import type { PluginStore } from './pluginStore';

export class MemoryStore implements PluginStore {
  files = new Map<string, Uint8Array>();
  full = false;
  writes: string[] = [];
  async names() {
    return [...this.files.keys()];
  }
  async read(name: string) {
    return this.files.get(name) ?? null;
  }
  async write(name: string, bytes: Uint8Array) {
    if (this.full) throw new DOMException('Not enough space', 'QuotaExceededError');
    this.writes.push(name);
    this.files.set(name, bytes.slice());
  }
  async remove(name: string) {
    this.files.delete(name);
  }
  async clear() {
    this.files.clear();
  }
}

export interface Served {
  bytes: Uint8Array;
  status?: number;
  /** The Content-Length header: the true length by default, null for none. */
  contentLength?: number | null;
  /** Held bodies give no chunk until `release` is called. */
  hold?: boolean;
}

export interface BodyTrace {
  chunksRead: number;
  cancelled: boolean;
}

/** A host over a path → file map; each request's body records what was read of it. */
export function fakeHost(files: Map<string, Served>, chunk = 100) {
  const traces: Array<{ url: string } & BodyTrace> = [];
  const holds: Array<() => void> = [];
  const fetcher = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    const path = new URL(url).pathname.slice(1);
    const served = files.get(path);
    if (!served) return new Response('missing', { status: 404 });
    const trace = { url, chunksRead: 0, cancelled: false };
    traces.push(trace);
    let offset = 0;
    let gate: Promise<void> = served.hold ? new Promise((done) => holds.push(done)) : Promise.resolve();
    const body = new ReadableStream<Uint8Array>(
      {
        start(controller) {
          // As a real fetch does: an abort errors the body, even while a chunk is awaited.
          init?.signal?.addEventListener('abort', () => controller.error(new DOMException('aborted', 'AbortError')));
        },
        async pull(controller) {
          await Promise.race([gate, new Promise((done) => init?.signal?.addEventListener('abort', done))]);
          if (init?.signal?.aborted) return;
          if (offset >= served.bytes.byteLength) {
            controller.close();
            return;
          }
          trace.chunksRead += 1;
          controller.enqueue(served.bytes.slice(offset, offset + chunk));
          offset += chunk;
          if (served.hold) gate = new Promise((done) => holds.push(done));
        },
        cancel() {
          trace.cancelled = true;
        },
      },
      { highWaterMark: 0 },
    );
    const headers = new Headers();
    const length = served.contentLength === undefined ? served.bytes.byteLength : served.contentLength;
    if (length !== null) headers.set('content-length', String(length));
    return new Response(body, { status: served.status ?? 200, headers });
  }) as typeof fetch;
  return { fetcher, traces, release: () => holds.splice(0).forEach((done) => done()) };
}

export function bytesOf(name: string, size = 250): Uint8Array {
  const out = new Uint8Array(size);
  let seed = createHash('sha256').update(name).digest();
  for (let offset = 0; offset < size; offset += seed.length) {
    out.set(seed.subarray(0, Math.min(seed.length, size - offset)), offset);
    seed = createHash('sha256').update(seed).digest();
  }
  return out;
}

export function pinOf(logical: string, bytes: Uint8Array): PluginFilePin {
  const sha256 = createHash('sha256').update(bytes).digest('hex');
  const slash = logical.lastIndexOf('/');
  const name = logical.slice(slash + 1);
  const dot = name.indexOf('.');
  return { path: `${logical.slice(0, slash + 1)}${name.slice(0, dot)}-${sha256.slice(0, 12)}${name.slice(dot)}`, bytes: bytes.byteLength, sha256 };
}

/**
 * Pins and served files for the runtime, OCR, voice, the translate engine, German (one vocabulary
 * for both directions) and French (one per direction).
 */
export function smallCatalogueFiles() {
  const logicals = [
    'runtime/ort-wasm-simd-threaded.wasm',
    'ocr/ppocrv6-small-det.onnx',
    ...['ppocrv6-small-rec', 'ppocrv5-eslav-rec', 'ppocrv5-arabic-rec', 'ppocrv5-th-rec', 'ppocrv5-korean-rec'].flatMap((stem) => [`ocr/${stem}.onnx`, `ocr/${stem}-dict.txt`]),
    ...['encoder-q8.onnx', 'decoder-q8.onnx', 'vocab.json', 'generation-config.json'].map((tail) => `voice/whisper-small-${tail}`),
    'translate/bergamot-engine.wasm.zst',
    ...['en-de', 'de-en', 'en-fr', 'fr-en'].flatMap((pair) => [`translate/model-${pair}.bin.zst`, `translate/lex-${pair}.bin.zst`]),
    'translate/vocab-en-de.spm.zst',
    'translate/vocab-en-fr.spm.zst',
    'translate/vocab-fr-en.spm.zst',
  ];
  const table: Record<string, PluginFilePin> = {};
  const served = new Map<string, Served>();
  for (const logical of logicals) {
    const bytes = bytesOf(logical);
    const pin = pinOf(logical, bytes);
    table[logical] = pin;
    served.set(pin.path, { bytes });
  }
  return { table: table as PinTable, served };
}
