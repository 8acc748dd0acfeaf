/** Fills the given bytes from the platform's secure source; there is no fallback. */
export function fillRandom<Bytes extends Uint8Array<ArrayBuffer>>(bytes: Bytes): Bytes {
  const crypto = globalThis.crypto;
  if (!crypto || typeof crypto.getRandomValues !== 'function') {
    throw new Error('crypto.getRandomValues must be defined');
  }
  crypto.getRandomValues(bytes);
  return bytes;
}

export function randomBytes(length: number): Uint8Array {
  return fillRandom(new Uint8Array(length));
}
