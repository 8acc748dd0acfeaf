// Opening sealed text payloads in bulk, the work a listing hands to its helper threads: each job is
// one row's stored nonce and ciphertext (base64) with its associated data, answered with the
// plaintext or null when it does not open with the key given. Nothing here decides what a failure
// means; the caller opens a refused row again its own way, which names the error.
import { base64ToBytes, utf8Text } from '../crypto/encoding';
import { decryptBytesAad } from '../crypto/seal';

// The browser's own codec is much faster than a script loop where it exists.
type NativeBase64 = { fromBase64?: (text: string, options: { lastChunkHandling: 'strict' }) => Uint8Array };
const nativeFromBase64 = (Uint8Array as unknown as NativeBase64).fromBase64;

/** The bytes of stored base64 text; throws on text that is not strict base64. */
export function decodeBase64(text: string): Uint8Array {
  return nativeFromBase64 ? nativeFromBase64(text, { lastChunkHandling: 'strict' }) : base64ToBytes(text);
}

export interface OpenJob {
  n: string;
  ct: string;
  aad: string;
}

export interface OpenRequest {
  id: number;
  key: Uint8Array;
  jobs: OpenJob[];
}

export interface OpenReply {
  id: number;
  texts: (string | null)[];
}

/** The plaintext of every job (null for one that does not open); the key is wiped afterwards. */
export function openJobs(request: OpenRequest): OpenReply {
  try {
    const texts = request.jobs.map((job) => {
      try {
        const plaintext = decryptBytesAad(decodeBase64(job.ct), decodeBase64(job.n), request.key, job.aad);
        try {
          return utf8Text(plaintext);
        } finally {
          plaintext.fill(0);
        }
      } catch {
        // Refused: the caller opens this row again on its own path, which names the failure.
        return null;
      }
    });
    return { id: request.id, texts };
  } finally {
    request.key.fill(0);
  }
}
