import sodium from 'libsodium-wrappers-sumo';
import { decryptBlob, encryptBlob } from '../../web/src/crypto/seal';
import { decryptNote, encryptNote } from '../../web/src/crypto/sealedNote';

export type Measurement = {
  subject: 'ours' | 'libsodium' | 'ours-note';
  size: number;
  operation: 'seal' | 'open';
  megabytesPerSecond: number;
  iterations: number;
};

export const NOTE_BYTES = 2048;
export const BLOB_BYTES = 8 * 1024 * 1024;

function now(): number {
  return globalThis.performance.now();
}

const ROUNDS = 5;

/**
 * Repeats one operation in several rounds for about `seconds` in all and reports the best round in
 * plaintext megabytes (10^6 bytes) per second: the machine is shared, and the best round is the one
 * least disturbed by other work, for every subject alike.
 */
function timed(bytesPerRun: number, seconds: number, run: () => void): { megabytesPerSecond: number; iterations: number } {
  // Warm-up, so the figure measures optimised code rather than the first compiles.
  const warmUntil = now() + Math.max(250, seconds * 200);
  while (now() < warmUntil) run();
  let best = 0;
  let total = 0;
  for (let round = 0; round < ROUNDS; round += 1) {
    let iterations = 0;
    const start = now();
    let elapsed = 0;
    do {
      run();
      iterations += 1;
      elapsed = now() - start;
    } while (elapsed < (seconds * 1000) / ROUNDS);
    total += iterations;
    best = Math.max(best, (bytesPerRun * iterations) / 1e6 / (elapsed / 1000));
  }
  return { megabytesPerSecond: best, iterations: total };
}

function filledBytes(size: number): Uint8Array {
  const bytes = new Uint8Array(size);
  for (let index = 0; index < size; index += 1) bytes[index] = (index * 31 + 7) & 255;
  return bytes;
}

export async function measureThroughput(seconds: number): Promise<Measurement[]> {
  await sodium.ready;
  const key = filledBytes(32).map((byte) => byte ^ 0x5a);
  const results: Measurement[] = [];
  let sink = 0;

  for (const size of [NOTE_BYTES, BLOB_BYTES]) {
    const plaintext = filledBytes(size);
    // The plaintext and the value to open are made once; each timed run is exactly one seal or open.
    const ourBlob = encryptBlob(plaintext, key);
    const sodiumNonce = globalThis.crypto.getRandomValues(new Uint8Array(24));
    const sodiumSealed = sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(plaintext, null, null, sodiumNonce, key);

    const runs: [Measurement['subject'], Measurement['operation'], () => void][] = [
      ['ours', 'seal', () => (sink ^= encryptBlob(plaintext, key)[30]!)],
      ['ours', 'open', () => (sink ^= decryptBlob(ourBlob, key)[0]!)],
      [
        'libsodium',
        'seal',
        () => {
          // The same random source as ours: libsodium's own goes through a slow call per nonce.
          const nonce = globalThis.crypto.getRandomValues(new Uint8Array(24));
          sink ^= sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(plaintext, null, null, nonce, key)[0]!;
        },
      ],
      [
        'libsodium',
        'open',
        () => (sink ^= sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(null, sodiumSealed, null, sodiumNonce, key)[0]!),
      ],
    ];
    for (const [subject, operation, run] of runs) {
      results.push({ subject, size, operation, ...timed(size, seconds, run) });
    }
  }

  // The real note path: the JSON plaintext form of a note with a 2 KB body, sealed with its binding.
  const note = {
    title: 'Bench note',
    body: 'x'.repeat(NOTE_BYTES),
    tags: ['bench'],
    trashed: false,
    starred: false,
    locked: false,
    pinProtected: false,
    type: 'note',
  };
  const bind = { id: '6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b', kind: 'note', at: '2024-05-01T08:00:00.000Z' };
  const sealedNote = encryptNote(note, key, bind);
  results.push({
    subject: 'ours-note',
    size: NOTE_BYTES,
    operation: 'seal',
    ...timed(NOTE_BYTES, seconds, () => (sink ^= encryptNote(note, key, bind).ciphertext[0]!)),
  });
  results.push({
    subject: 'ours-note',
    size: NOTE_BYTES,
    operation: 'open',
    ...timed(NOTE_BYTES, seconds, () => (sink ^= decryptNote(sealedNote.ciphertext, sealedNote.nonce, key).body.length)),
  });
  if (sink === -1) throw new Error('unreachable: keeps the results observable');
  return results;
}
