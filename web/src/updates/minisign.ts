// Checks a detached minisign signature: the prehashed form only (BLAKE2b-512 of the message, the
// "ED" algorithm), verified with strict Ed25519 so that no second encoding of a signature or key
// passes. Kept in a chunk of its own: only the update policy loads it.
import { ed25519 } from '@noble/curves/ed25519.js';
import { blake2b } from '@noble/hashes/blake2.js';

const PUBLIC_KEY_BYTES = 42;
const SIGNATURE_BYTES = 74;

function fromBase64(text: string): Uint8Array {
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(text) || text.length % 4 !== 0) throw new Error('bad-base64');
  return Uint8Array.from(atob(text), (char) => char.charCodeAt(0));
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  return a.length === b.length && a.every((byte, index) => byte === b[index]);
}

/**
 * True when `signatureText` (a minisign signature file) signs `message` with `publicKeyText` (the
 * base64 line of a minisign public key). Legacy signatures over the bare message, a key id that
 * differs from the key's, and anything malformed give false; never throws.
 */
export function verifyMinisign(message: Uint8Array, signatureText: string, publicKeyText: string): boolean {
  try {
    const key = fromBase64(publicKeyText.trim());
    const line = signatureText.split('\n')[1];
    if (line === undefined) return false;
    const signature = fromBase64(line.trim());
    if (key.length !== PUBLIC_KEY_BYTES || signature.length !== SIGNATURE_BYTES) return false;
    if (key[0] !== 0x45 || key[1] !== 0x64 || signature[0] !== 0x45 || signature[1] !== 0x44) return false;
    if (!sameBytes(key.subarray(2, 10), signature.subarray(2, 10))) return false;
    return ed25519.verify(signature.subarray(10), blake2b(message), key.subarray(10), { zip215: false });
  } catch {
    return false;
  }
}
