// Sealing many independent chunks (picture and file chunks, backup payloads) across a few helper
// threads: the cipher runs on one core at a small share of what native code does, so a large file
// is sealed several chunks at a time. Each chunk comes back in exactly the form encryptBlob gives
// (nonce, ciphertext, tag), so decryptBlob opens it as it opens any other. Each request carries its
// own copy of the key and of the chunk, both wiped by the helper once sealed. Where helpers cannot
// run (no Worker, a script that fails to load) the chunks are sealed in this thread. Chunks of the
// chunked file format come with their own nonce and associated data and go back as ciphertext and
// tag only.
import { sealRequest, type BoundChunk, type SealRequest } from './sealRequest';

export type { BoundChunk, SealRequest } from './sealRequest';

export interface SealReply {
  id: number;
  sealed: Uint8Array | null;
}

/** One helper thread as the sealer sees it: the seam tests replace. */
export interface SealHelper {
  post(request: SealRequest): void;
  onReply(listener: (reply: SealReply) => void): void;
  onFailure(listener: () => void): void;
  close(): void;
}

export interface ChunkSealer {
  /** Every chunk sealed with `key`, in the order given; throws what encryptBlob throws. */
  seal(chunks: readonly Uint8Array[], key: Uint8Array): Promise<Uint8Array[]>;
  /** Every chunk sealed with `key` under its own nonce and associated data: ciphertext and tag, in order. */
  sealBound(chunks: readonly BoundChunk[], key: Uint8Array): Promise<Uint8Array[]>;
  close(): void;
}

function workerHelper(): SealHelper | null {
  if (typeof Worker !== 'function') return null;
  let worker: Worker;
  try {
    worker = new Worker(new URL('./chunkSealWorker.ts', import.meta.url), { type: 'module', name: 'chunk-seal' });
  } catch {
    return null;
  }
  return {
    post: (request) => worker.postMessage(request),
    onReply: (listener) => worker.addEventListener('message', (event: MessageEvent<SealReply>) => listener(event.data)),
    onFailure: (listener) => worker.addEventListener('error', () => listener()),
    close: () => worker.terminate(),
  };
}

export function createChunkSealer(spawn: () => SealHelper | null, size: number): ChunkSealer {
  const helpers: SealHelper[] = [];
  const pending = new Map<number, (sealed: Uint8Array | null) => void>();
  let nextId = 1;
  let broken = false;

  const fail = () => {
    broken = true;
    for (const [id, resolve] of pending) {
      pending.delete(id);
      resolve(null);
    }
    for (const helper of helpers.splice(0)) helper.close();
  };

  const helperAt = (index: number): SealHelper | null => {
    while (!broken && helpers.length <= index) {
      const helper = spawn();
      if (helper === null) {
        broken = true;
        break;
      }
      helper.onReply(({ id, sealed }) => {
        const resolve = pending.get(id);
        pending.delete(id);
        resolve?.(sealed);
      });
      helper.onFailure(fail);
      helpers.push(helper);
    }
    return broken ? null : helpers[index]!;
  };

  const helperFor = (index: number) => (size >= 1 ? helperAt(index % size) : null);

  // A chunk a helper could not seal (it failed, or there is none) is sealed here, which also
  // throws the error a bad key or chunk gives.
  const sealOne = async (piece: Omit<SealRequest, 'id'>, index: number): Promise<Uint8Array> => {
    const helper = helperFor(index);
    if (helper !== null) {
      const sealed = await new Promise<Uint8Array | null>((resolve) => {
        const id = nextId++;
        pending.set(id, resolve);
        // Structured cloning copies the key and the chunk; the caller keeps and wipes its own.
        helper.post({ id, ...piece });
      });
      if (sealed !== null) return sealed;
    }
    return sealRequest(piece);
  };

  return {
    seal: (chunks, key) => Promise.all(chunks.map((chunk, index) => sealOne({ key, chunk }, index))),
    sealBound: (chunks, key) => Promise.all(chunks.map(({ chunk, nonce, aad }, index) => sealOne({ key, chunk, nonce, aad }, index))),
    close() {
      fail();
      broken = false;
    },
  };
}

const MOST_HELPERS = 4;
let shared: ChunkSealer | undefined;

/** The page's chunk sealer, made on first use: one helper per core but one, at most four. */
export function sharedChunkSealer(): ChunkSealer {
  if (shared === undefined) {
    const cores = typeof navigator !== 'undefined' && navigator.hardwareConcurrency > 0 ? navigator.hardwareConcurrency : 2;
    shared = createChunkSealer(workerHelper, Math.max(1, Math.min(MOST_HELPERS, cores - 1)));
  }
  return shared;
}
