import { describe, expect, it } from 'vitest';
import { createChunkSealer, type SealHelper } from './chunkSeal';
import { randomBytes } from './random';
import { decryptBlob, xchachaOpen } from './seal';
import { sealRequest } from './sealRequest';

/** Helpers that seal in this thread, on copies as a real one gets them, counting their chunks. */
function copyingHelpers() {
  const counts: number[] = [];
  const spawn = (): SealHelper => {
    const mine = counts.push(0) - 1;
    let listener: (reply: { id: number; sealed: Uint8Array | null }) => void = () => {};
    return {
      post: ({ id, ...request }) => {
        counts[mine]! += 1;
        const copy = structuredClone(request);
        queueMicrotask(() => listener({ id, sealed: sealRequest(copy) }));
      },
      onReply: (next) => (listener = next),
      onFailure: () => {},
      close: () => {},
    };
  };
  return { counts, spawn };
}

describe('the chunk sealer', () => {
  const chunks = Array.from({ length: 7 }, (_, index) => randomBytes(1000 + index));
  const key = randomBytes(32);

  it('seals every chunk across its helpers in the form the one-thread code opens, in order', async () => {
    const { counts, spawn } = copyingHelpers();
    const sealed = await createChunkSealer(spawn, 3).seal(chunks, key);
    expect(sealed.map((blob) => decryptBlob(blob, key))).toEqual(chunks);
    expect(counts).toEqual([3, 2, 2]);
    // Fresh nonces: the same chunk sealed twice differs.
    const again = await createChunkSealer(spawn, 3).seal(chunks, key);
    expect(again[0]).not.toEqual(sealed[0]);
  });

  it('seals chunks that bring their own nonce and associated data as ciphertext and tag', async () => {
    const { spawn } = copyingHelpers();
    const bound = chunks.map((chunk, index) => ({ chunk, nonce: randomBytes(24), aad: new Uint8Array([index]) }));
    for (const sealer of [createChunkSealer(spawn, 3), createChunkSealer(() => null, 0)]) {
      const sealed = await sealer.sealBound(bound, key);
      expect(sealed.map((blob) => blob.length)).toEqual(chunks.map((chunk) => chunk.length + 16));
      expect(sealed.map((blob, index) => xchachaOpen(key, bound[index]!.nonce, blob, bound[index]!.aad))).toEqual(chunks);
      expect(() => xchachaOpen(key, bound[0]!.nonce, sealed[0]!, new Uint8Array([9]))).toThrow();
    }
  });

  it('seals here what a failed helper or a missing one leaves', async () => {
    const failing = (): SealHelper => {
      let fail = () => {};
      return { post: () => queueMicrotask(fail), onReply: () => {}, onFailure: (listener) => (fail = listener), close: () => {} };
    };
    for (const spawn of [failing, () => null]) {
      const sealed = await createChunkSealer(spawn, 2).seal(chunks, key);
      expect(sealed.map((blob) => decryptBlob(blob, key))).toEqual(chunks);
    }
  });

  it('refuses a bad key as the one-thread code does', async () => {
    const refusing = (): SealHelper => {
      let listener: (reply: { id: number; sealed: null }) => void = () => {};
      return { post: ({ id }) => queueMicrotask(() => listener({ id, sealed: null })), onReply: (next) => (listener = next), onFailure: () => {}, close: () => {} };
    };
    await expect(createChunkSealer(refusing, 2).seal(chunks, new Uint8Array(16))).rejects.toThrow('a sealing key is 32 bytes');
  });
});
