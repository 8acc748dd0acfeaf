// Opening sealed text payloads in bulk, the work a listing hands to its helper threads. A batch
// travels as bytes: this thread decodes every row's stored nonce and ciphertext (base64) into one
// buffer that moves to the helper without a copy (cloning the stored text cost the page more than
// opening the rows did). The helper answers text, which the page takes far more cheaply than it
// would decode bytes itself. Nothing here decides what a failure means; the caller opens a refused
// row again its own way, which names the error.
import { base64ToBytes, utf8Text } from '../crypto/encoding';
import { decryptBytesAad } from '../crypto/seal';

// The browser's own codec is much faster than a script loop where it exists.
type NativeBase64 = { fromBase64?: (text: string, options: { lastChunkHandling: 'strict' }) => Uint8Array };
type NativeBase64Into = { setFromBase64?: (text: string, options: { lastChunkHandling: 'strict' }) => { read: number; written: number } };
const nativeFromBase64 = (Uint8Array as unknown as NativeBase64).fromBase64;
const hasNativeSetFromBase64 = typeof (new Uint8Array(0) as unknown as NativeBase64Into).setFromBase64 === 'function';

const TAG_BYTES = 16;

/** The bytes of stored base64 text; throws on text that is not strict base64. */
export function decodeBase64(text: string): Uint8Array {
  return nativeFromBase64 ? nativeFromBase64(text, { lastChunkHandling: 'strict' }) : base64ToBytes(text);
}

/** One row's stored nonce and ciphertext (base64) with its associated data. */
export interface OpenJob {
  n: string;
  ct: string;
  aad: string;
}

export interface OpenRequest {
  id: number;
  key: Uint8Array;
  /** Every job's nonce then ciphertext, back to back. */
  bytes: ArrayBuffer;
  /** Per job, two offsets into `bytes`: where its nonce ends and where its ciphertext ends. */
  ends: Uint32Array;
  aads: string[];
}

export interface OpenReply {
  id: number;
  texts: (string | null)[];
}

/** Writes base64 text into `into` at `at`; answers the bytes written, or -1 for text that is not base64. */
function decodeInto(text: string, into: Uint8Array, at: number): number {
  try {
    if (hasNativeSetFromBase64) {
      const { read, written } = (into.subarray(at) as unknown as Required<NativeBase64Into>).setFromBase64(text, { lastChunkHandling: 'strict' });
      return read === text.length ? written : -1;
    }
    const bytes = base64ToBytes(text);
    into.set(bytes, at);
    return bytes.length;
  } catch {
    return -1;
  }
}

/**
 * The request for a batch of jobs. A job whose text is not base64 goes with no bytes at all, which
 * the helper refuses like any seal that does not open.
 */
export function packJobs(id: number, key: Uint8Array, jobs: readonly OpenJob[]): OpenRequest {
  let bound = 0;
  for (const job of jobs) bound += Math.ceil(job.n.length / 4) * 3 + Math.ceil(job.ct.length / 4) * 3;
  const bytes = new Uint8Array(bound);
  const ends = new Uint32Array(jobs.length * 2);
  let at = 0;
  for (const [index, job] of jobs.entries()) {
    const start = at;
    const nonce = decodeInto(job.n, bytes, at);
    const cipher = nonce < 0 ? -1 : decodeInto(job.ct, bytes, at + nonce);
    if (cipher < 0) {
      ends[index * 2] = start;
      ends[index * 2 + 1] = start;
      continue;
    }
    ends[index * 2] = start + nonce;
    at = start + nonce + cipher;
    ends[index * 2 + 1] = at;
  }
  return { id, key, bytes: bytes.buffer, ends, aads: jobs.map((job) => job.aad) };
}

/** The plaintext of every job (null for one that does not open); the key is wiped afterwards. */
export function openJobs(request: OpenRequest): OpenReply {
  const bytes = new Uint8Array(request.bytes);
  const plain = new Uint8Array(4096);
  try {
    const texts: (string | null)[] = [];
    let start = 0;
    for (const [index, aad] of request.aads.entries()) {
      const nonceEnd = request.ends[index * 2]!;
      const end = request.ends[index * 2 + 1]!;
      texts.push(end - nonceEnd < TAG_BYTES ? null : openOne(bytes.subarray(start, nonceEnd), bytes.subarray(nonceEnd, end), aad, request.key, plain));
      start = end;
    }
    return { id: request.id, texts };
  } finally {
    request.key.fill(0);
    plain.fill(0);
  }
}

// Opened into one buffer kept for the batch (wiped after each row), not a fresh array per row.
function openOne(nonce: Uint8Array, ciphertext: Uint8Array, aad: string, key: Uint8Array, buffer: Uint8Array): string | null {
  const output = ciphertext.length - TAG_BYTES <= buffer.length ? buffer.subarray(0, ciphertext.length - TAG_BYTES) : undefined;
  let plaintext: Uint8Array | undefined;
  try {
    plaintext = decryptBytesAad(ciphertext, nonce, key, aad, output);
    return utf8Text(plaintext);
  } catch {
    // Refused: the caller opens this row again on its own path, which names the failure.
    return null;
  } finally {
    (plaintext ?? output)?.fill(0);
  }
}
