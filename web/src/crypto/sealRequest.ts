// One request of the chunk sealer and how it is sealed, the same in a helper thread and in the
// page: kept apart from chunkSeal.ts so the helper's bundle holds only the cipher.
import { encryptBlob, xchachaSeal } from './seal';

export interface SealRequest {
  id: number;
  key: Uint8Array;
  chunk: Uint8Array;
  /** With `aad`: the chunk is sealed under this nonce and associated data, answered without the nonce. */
  nonce?: Uint8Array;
  aad?: Uint8Array;
}

/** A chunk that carries its own nonce and associated data. */
export interface BoundChunk {
  chunk: Uint8Array;
  nonce: Uint8Array;
  aad: Uint8Array;
}

/** What a helper does with one request; the same in this thread. */
export function sealRequest(request: Omit<SealRequest, 'id'>): Uint8Array {
  return request.nonce !== undefined
    ? xchachaSeal(request.key, request.nonce, request.chunk, request.aad)
    : encryptBlob(request.chunk, request.key);
}

