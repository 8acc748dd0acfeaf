// A stand-in for the browser extension and the command-line client: it reads a pairing code with its
// own decoder (Node's crypto, nothing of the app), redeems it at the sync service and writes rows
// with the credential it got.
import { createHash } from 'node:crypto';

const ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';

/** The code's fields, or null when its prefix, characters or checksum are wrong. */
export function readCode(text) {
  const match = /^zqx([12])-([\s\S]*)$/.exec(text.trim());
  if (!match) return null;
  const chars = match[2].replace(/\s+/g, '');
  let bits = '';
  for (const char of chars) {
    const value = ALPHABET.indexOf(char);
    if (value < 0) return null;
    bits += value.toString(2).padStart(5, '0');
  }
  const bytes = Buffer.from(bits.match(/.{8}/g)?.map((byte) => parseInt(byte, 2)) ?? []);
  const body = bytes.subarray(0, bytes.length - 4);
  const sum = createHash('sha256').update(Buffer.from([0x70])).update(body).digest().subarray(0, 4);
  if (!sum.equals(bytes.subarray(bytes.length - 4)) || body[0] !== Number(match[1])) return null;
  const signed = body[0] === 2;
  const fixed = signed ? 145 : 49;
  return {
    version: body[0],
    length: bytes.length,
    secret: body.subarray(1, 17),
    inboxPublicKey: body.subarray(17, 49),
    kext: body.length > fixed ? body.subarray(fixed, fixed + 32) : null,
  };
}

async function call(action, body) {
  const response = await fetch(`${process.env.SYNC_SERVICE_URL}/functions/v1/extension-client`, {
    method: 'POST',
    headers: { apikey: process.env.SYNC_SERVICE_ANON_KEY, authorization: `Bearer ${process.env.SYNC_SERVICE_ANON_KEY}`, 'content-type': 'application/json' },
    body: JSON.stringify({ action, ...body }),
  });
  const answer = await response.json();
  return response.ok ? { data: answer, error: null } : { data: null, error: answer.code };
}

export const redeem = (secret, label) => call('redeem', { secret: Buffer.from(secret).toString('base64'), label });
export const writeRow = (credential, kind, payload) => call('inbox', { credential, id: crypto.randomUUID(), kind, payload: Buffer.from(payload).toString('base64') });

/**
 * Seals an item as a version 1 row: X25519 with a fresh ephemeral key, HKDF-SHA256 and
 * XChaCha20-Poly1305 (libsodium), the JSON padded with spaces to a multiple of 4,096 bytes.
 */
export async function sealV1(inboxPublicKey, account, kind, rowId, item) {
  const { generateKeyPairSync, diffieHellman, createPublicKey, hkdfSync, randomBytes } = await import('node:crypto');
  const sodium = (await import('libsodium-wrappers-sumo')).default;
  await sodium.ready;
  const { publicKey, privateKey } = generateKeyPairSync('x25519');
  const ephemeral = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
  const peer = createPublicKey({ key: Buffer.concat([Buffer.from('302a300506032b656e032100', 'hex'), Buffer.from(inboxPublicKey)]), format: 'der', type: 'spki' });
  const shared = diffieHellman({ privateKey, publicKey: peer });
  const key = Buffer.from(hkdfSync('sha256', shared, Buffer.concat([ephemeral, Buffer.from(inboxPublicKey)]), 'tessellarium-inbox-box-v1', 32));
  const json = Buffer.from(JSON.stringify(item));
  const plain = Buffer.concat([json, Buffer.alloc(4096 - (json.length % 4096), 0x20)]);
  const aad = Buffer.concat([Buffer.from(`tessellarium-inbox-v1:${account}:${kind}:${rowId}:`), ephemeral]);
  const nonce = randomBytes(24);
  const sealed = sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(plain, aad, null, nonce, key);
  return Buffer.concat([Buffer.from([1]), ephemeral, nonce, Buffer.from(sealed)]);
}

export const writeRowWithId = (credential, id, kind, payload) => call('inbox', { credential, id, kind, payload: Buffer.from(payload).toString('base64') });
