import { createHash, createHmac, createPublicKey, timingSafeEqual, verify } from 'node:crypto';

const spkiPrefix = Buffer.from('302a300506032b6570032100', 'hex');
export const hex64 = /^[0-9a-f]{64}$/;
export const uuidShape = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
export const stampShape = /^\d{1,12}\.[0-9a-f]{64}$/;

// Ed25519 over the UTF-8 of the challenge text; the key is the 32-byte public key in hex and the
// signature 64 bytes in hex.
export function signatureValid(publicKeyHex: string, signatureHex: unknown, text: string): boolean {
  if (!hex64.test(publicKeyHex) || typeof signatureHex !== 'string' || !/^[0-9a-f]{128}$/i.test(signatureHex)) return false;
  const key = createPublicKey({ key: Buffer.concat([spkiPrefix, Buffer.from(publicKeyHex, 'hex')]), format: 'der', type: 'spki' });
  return verify(null, Buffer.from(text, 'utf8'), key, Buffer.from(signatureHex, 'hex'));
}

export function sha256Hex(text: string): string {
  return createHash('sha256').update(text, 'utf8').digest('hex');
}

// The digest of a stamped challenge: the JSON of [action + "-v2", value].
export function stampDigest(action: string, value: unknown): string {
  return sha256Hex(JSON.stringify([`${action}-v2`, value]));
}

// Stamps are the service's own: the time in seconds and an HMAC binding it to one user and use.
export function makeStamp(secret: Buffer, purpose: string, userId: string, nowMs = Date.now()): string {
  const seconds = Math.floor(nowMs / 1000).toString();
  return `${seconds}.${createHmac('sha256', secret).update(`${purpose}:${userId}:${seconds}`).digest('hex')}`;
}

export function stampValid(secret: Buffer, purpose: string, userId: string, stamp: unknown, maxAgeSeconds = 600, nowMs = Date.now()): boolean {
  if (typeof stamp !== 'string' || !stampShape.test(stamp)) return false;
  const [seconds, mac] = stamp.split('.');
  const age = Math.floor(nowMs / 1000) - Number(seconds);
  if (age < 0 || age > maxAgeSeconds) return false;
  const expected = createHmac('sha256', secret).update(`${purpose}:${userId}:${seconds}`).digest();
  return timingSafeEqual(expected, Buffer.from(mac, 'hex'));
}
