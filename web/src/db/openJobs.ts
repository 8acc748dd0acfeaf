// Opening sealed text payloads in bulk, the work a listing hands to its helper threads. A batch
// travels as bytes: this thread decodes every row's stored nonce and ciphertext (base64) into one
// buffer that moves to the helper without a copy, and the helper answers the plaintexts in one
// buffer that moves back the same way. Cloning the stored text instead cost the page more than
// opening the rows did. Nothing here decides what a failure means; the caller opens a refused row
// again its own way, which names the error.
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
  /** The plaintexts back to back, each as long as its ciphertext less the tag (none when shorter). */
  plain: ArrayBuffer;
  /** 1 where the job opened. */
  opened: Uint8Array;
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

function plainLength(ends: Uint32Array, index: number): number {
  const cipher = ends[index * 2 + 1]! - ends[index * 2]!;
  return Math.max(0, cipher - TAG_BYTES);
}

/** Opens every job of a request (in the helper); the key is wiped afterwards. */
export function openJobs(request: OpenRequest): OpenReply {
  try {
    const bytes = new Uint8Array(request.bytes);
    const count = request.aads.length;
    let total = 0;
    for (let index = 0; index < count; index += 1) total += plainLength(request.ends, index);
    const plain = new Uint8Array(total);
    const opened = new Uint8Array(count);
    let start = 0;
    let at = 0;
    for (let index = 0; index < count; index += 1) {
      const nonceEnd = request.ends[index * 2]!;
      const end = request.ends[index * 2 + 1]!;
      const length = plainLength(request.ends, index);
      const output = plain.subarray(at, at + length);
      if (end - nonceEnd >= TAG_BYTES) {
        try {
          decryptBytesAad(bytes.subarray(nonceEnd, end), bytes.subarray(start, nonceEnd), request.key, request.aads[index]!, output);
          opened[index] = 1;
        } catch {
          // Refused: the caller opens this row again on its own path, which names the failure.
          output.fill(0);
        }
      }
      start = end;
      at += length;
    }
    return { id: request.id, plain: plain.buffer, opened };
  } finally {
    request.key.fill(0);
  }
}

/** The plaintext of every job of a request from its reply (null where one did not open); wipes the reply's bytes. */
export function unpackTexts(request: Pick<OpenRequest, 'ends' | 'aads'>, reply: OpenReply): (string | null)[] {
  const plain = new Uint8Array(reply.plain);
  try {
    const texts: (string | null)[] = [];
    let at = 0;
    for (let index = 0; index < request.aads.length; index += 1) {
      const length = plainLength(request.ends, index);
      let text: string | null = null;
      if (reply.opened[index] === 1) {
        try {
          text = utf8Text(plain.subarray(at, at + length));
        } catch {
          // Not text: left to the caller's own open, which names it.
        }
      }
      texts.push(text);
      at += length;
    }
    return texts;
  } finally {
    plain.fill(0);
  }
}
