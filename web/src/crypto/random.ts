/** Every nonce and secret comes from the platform's secure source; there is no fallback. */
export function randomBytes(length: number): Uint8Array {
  const crypto = globalThis.crypto;
  if (!crypto || typeof crypto.getRandomValues !== 'function') {
    throw new Error('crypto.getRandomValues must be defined');
  }
  return crypto.getRandomValues(new Uint8Array(length));
}
