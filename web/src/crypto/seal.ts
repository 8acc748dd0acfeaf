import { xchacha20poly1305 } from '@noble/ciphers/chacha.js';
import { utf8Bytes, utf8Text } from './encoding';
import { fillRandom, randomBytes } from './random';

export const NONCE_BYTES = 24;
export const TAG_BYTES = 16;
/** Nonce, tag and at least one byte of content. */
export const MIN_BLOB_BYTES = NONCE_BYTES + TAG_BYTES + 1;

export type Sealed = { ciphertext: Uint8Array; nonce: Uint8Array };

const EMPTY = new Uint8Array(0);

function requireKey(key: Uint8Array): void {
  if (!(key instanceof Uint8Array) || key.length !== 32) throw new Error('a sealing key is 32 bytes');
}

/**
 * XChaCha20-Poly1305 with the tag appended. With `output` (plaintext length + 16 bytes) the
 * ciphertext is written in place, so large blobs cost no extra copy.
 */
export function xchachaSeal(
  key: Uint8Array,
  nonce: Uint8Array,
  plaintext: Uint8Array,
  aad: Uint8Array = EMPTY,
  output?: Uint8Array,
): Uint8Array {
  requireKey(key);
  return xchacha20poly1305(key, nonce, aad).encrypt(plaintext, output);
}

/**
 * Throws "invalid tag" when the key, nonce, associated data or any byte is wrong. With `output`
 * (sealed length - 16 bytes) the plaintext is written there, so a caller opening many small seals
 * can reuse one buffer; nothing is written to it unless the tag holds.
 */
export function xchachaOpen(key: Uint8Array, nonce: Uint8Array, sealed: Uint8Array, aad: Uint8Array = EMPTY, output?: Uint8Array): Uint8Array {
  requireKey(key);
  if (nonce.length !== NONCE_BYTES) throw new Error('a nonce is 24 bytes');
  if (sealed.length < TAG_BYTES) throw new Error('invalid tag');
  return xchacha20poly1305(key, nonce, aad).decrypt(sealed, output);
}

export function encryptBytesAad(bytes: Uint8Array, key: Uint8Array, aad: string): Sealed {
  const nonce = randomBytes(NONCE_BYTES);
  return { ciphertext: xchachaSeal(key, nonce, bytes, utf8Bytes(aad)), nonce };
}

export function decryptBytesAad(ciphertext: Uint8Array, nonce: Uint8Array, key: Uint8Array, aad: string, output?: Uint8Array): Uint8Array {
  return xchachaOpen(key, nonce, ciphertext, utf8Bytes(aad), output);
}

function jsonBytes(value: unknown): Uint8Array {
  const text = JSON.stringify(value);
  if (text === undefined) throw new Error('value has no JSON form');
  return utf8Bytes(text);
}

function parseOpened(plaintext: Uint8Array): unknown {
  try {
    return JSON.parse(utf8Text(plaintext));
  } finally {
    plaintext.fill(0);
  }
}

export function encryptJson(value: unknown, key: Uint8Array): Sealed {
  const nonce = randomBytes(NONCE_BYTES);
  const plaintext = jsonBytes(value);
  try {
    return { ciphertext: xchachaSeal(key, nonce, plaintext), nonce };
  } finally {
    plaintext.fill(0);
  }
}

export function decryptJson(ciphertext: Uint8Array, nonce: Uint8Array, key: Uint8Array): unknown {
  return parseOpened(xchachaOpen(key, nonce, ciphertext));
}

export function encryptJsonAad(value: unknown, key: Uint8Array, aad: string): Sealed {
  const nonce = randomBytes(NONCE_BYTES);
  const plaintext = jsonBytes(value);
  try {
    return { ciphertext: xchachaSeal(key, nonce, plaintext, utf8Bytes(aad)), nonce };
  } finally {
    plaintext.fill(0);
  }
}

export function decryptJsonAad(ciphertext: Uint8Array, nonce: Uint8Array, key: Uint8Array, aad: string): unknown {
  return parseOpened(xchachaOpen(key, nonce, ciphertext, utf8Bytes(aad)));
}

/** Sealed blob: 24-byte nonce, then ciphertext and tag, written into one buffer. */
export function encryptBlob(bytes: Uint8Array, key: Uint8Array): Uint8Array {
  requireKey(key);
  const blob = new Uint8Array(NONCE_BYTES + bytes.length + TAG_BYTES);
  const nonce = fillRandom(blob.subarray(0, NONCE_BYTES));
  xchachaSeal(key, nonce, bytes, EMPTY, blob.subarray(NONCE_BYTES));
  return blob;
}

export function decryptBlob(blob: Uint8Array, key: Uint8Array): Uint8Array {
  if (blob.length < MIN_BLOB_BYTES) {
    throw new Error('Encrypted blob too short - expected at least 41 bytes (24 nonce + 16 auth tag + 1 ciphertext)');
  }
  return xchachaOpen(key, blob.subarray(0, NONCE_BYTES), blob.subarray(NONCE_BYTES));
}

export const BACKUP_VERSION = 3;
export const BACKUP_TOO_SMALL = 'BACKUP_TOO_SMALL';

function backupTooSmall(): Error {
  const error = new Error(BACKUP_TOO_SMALL);
  error.name = BACKUP_TOO_SMALL;
  return error;
}

/** Text backup: nonce followed by the sealed JSON of the payload, under the sync key. */
export function encodeBackup(payload: unknown, syncKey: Uint8Array): Uint8Array {
  const { ciphertext, nonce } = encryptJson(payload, syncKey);
  const out = new Uint8Array(nonce.length + ciphertext.length);
  out.set(nonce);
  out.set(ciphertext, nonce.length);
  return out;
}

export function decodeBackup(bytes: Uint8Array, syncKey: Uint8Array): unknown {
  if (bytes.length < NONCE_BYTES + 1) throw backupTooSmall();
  return decryptJson(bytes.subarray(NONCE_BYTES), bytes.subarray(0, NONCE_BYTES), syncKey);
}

/** Zip backup: the zip bytes as a sealed blob under the sync key. */
export function encodeZipBackup(zipBytes: Uint8Array, syncKey: Uint8Array): Uint8Array {
  return encryptBlob(zipBytes, syncKey);
}

export function decodeZipBackup(bytes: Uint8Array, syncKey: Uint8Array): Uint8Array {
  if (bytes.length < MIN_BLOB_BYTES) throw backupTooSmall();
  return decryptBlob(bytes, syncKey);
}

// The names the rest of the front end knows these seals by.
export const sealJson = encryptJson;
export const openJson = decryptJson;
export const sealJsonWithAad = encryptJsonAad;
export const openJsonWithAad = decryptJsonAad;
