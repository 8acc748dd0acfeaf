import sodium from 'libsodium-wrappers-sumo';
import { createChunkSealer, sharedChunkSealer } from '../../web/src/crypto/chunkSeal';
import { decryptBlob, encryptBlob } from '../../web/src/crypto/seal';
import { decryptNote, encryptNote } from '../../web/src/crypto/sealedNote';

export type Measurement = {
  subject: 'ours' | 'libsodium' | 'ours-note';
  size: number;
  operation: 'seal' | 'open';
  megabytesPerSecond: number;
};

export const NOTE_BYTES = 2048;
export const BLOB_BYTES = 8 * 1024 * 1024;

function now(): number {
  return globalThis.performance.now();
}

/**
 * One sample of one operation: after a warm-up (so it measures optimised code rather than the first
 * compiles), as many runs as fit in `seconds`, in plaintext megabytes (10^6 bytes) per second.
 */
function timed(bytesPerRun: number, seconds: number, run: () => void): number {
  const warmUntil = now() + Math.max(150, seconds * 200);
  while (now() < warmUntil) run();
  let iterations = 0;
  const start = now();
  let elapsed = 0;
  do {
    run();
    iterations += 1;
    elapsed = now() - start;
  } while (elapsed < seconds * 1000);
  return (bytesPerRun * iterations) / 1e6 / (elapsed / 1000);
}

function filledBytes(size: number): Uint8Array {
  const bytes = new Uint8Array(size);
  for (let index = 0; index < size; index += 1) bytes[index] = (index * 31 + 7) & 255;
  return bytes;
}

let sink = 0;

/** One sample of `subject` doing `operation` on `size` bytes, in MB/s; throws on an unknown subject. */
export async function sampleThroughput(subject: Measurement['subject'], size: number, operation: Measurement['operation'], seconds: number): Promise<number> {
  await sodium.ready;
  const key = filledBytes(32).map((byte) => byte ^ 0x5a);
  const plaintext = filledBytes(size);
  // The plaintext and the value to open are made once; each timed run is exactly one seal or open.
  if (subject === 'ours') {
    const ourBlob = encryptBlob(plaintext, key);
    return operation === 'seal'
      ? timed(size, seconds, () => (sink ^= encryptBlob(plaintext, key)[30]!))
      : timed(size, seconds, () => (sink ^= decryptBlob(ourBlob, key)[0]!));
  }
  if (subject === 'libsodium') {
    const sodiumNonce = globalThis.crypto.getRandomValues(new Uint8Array(24));
    const sodiumSealed = sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(plaintext, null, null, sodiumNonce, key);
    return operation === 'seal'
      ? timed(size, seconds, () => {
          // The same random source as ours: libsodium's own goes through a slow call per nonce.
          const nonce = globalThis.crypto.getRandomValues(new Uint8Array(24));
          sink ^= sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(plaintext, null, null, nonce, key)[0]!;
        })
      : timed(size, seconds, () => (sink ^= sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(null, sodiumSealed, null, sodiumNonce, key)[0]!));
  }
  // The real note path: the JSON plaintext form of a note with a 2 KB body, sealed with its binding.
  const note = { title: 'Bench note', body: 'x'.repeat(size), tags: ['bench'], trashed: false, starred: false, locked: false, pinProtected: false, type: 'note' };
  const bind = { id: '6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b', kind: 'note', at: '2024-05-01T08:00:00.000Z' };
  const sealedNote = encryptNote(note, key, bind);
  return operation === 'seal'
    ? timed(size, seconds, () => (sink ^= encryptNote(note, key, bind).ciphertext[0]!))
    : timed(size, seconds, () => (sink ^= decryptNote(sealedNote.ciphertext, sealedNote.nonce, key).body.length));
}

const CHUNKS = 8;
let checked = false;

/**
 * One sample of sealing CHUNKS independent 8 MiB chunks, across the page's helper threads or in
 * this thread alone (the peer), in MB/s. The first sample checks that every chunk sealed in a
 * helper opens with the one-thread code to its own bytes.
 */
export async function sampleChunkSealing(helpers: boolean): Promise<number> {
  const key = filledBytes(32).map((byte) => byte ^ 0x3c);
  const chunks = Array.from({ length: CHUNKS }, (_, index) => filledBytes(BLOB_BYTES).map((byte) => byte ^ index));
  const sealer = helpers ? sharedChunkSealer() : createChunkSealer(() => null, 0);
  if (helpers && !checked) {
    const sealed = await sealer.seal(chunks, key);
    sealed.forEach((blob, index) => {
      const opened = decryptBlob(blob, key);
      if (opened.length !== BLOB_BYTES || opened.some((byte, at) => byte !== chunks[index]![at])) throw new Error(`chunk ${index} sealed in a helper did not open to its bytes`);
    });
    checked = true;
  }
  const start = now();
  const sealed = await sealer.seal(chunks, key);
  const elapsed = now() - start;
  sink ^= sealed[CHUNKS - 1]![40]!;
  return (CHUNKS * BLOB_BYTES) / 1e6 / (elapsed / 1000);
}
