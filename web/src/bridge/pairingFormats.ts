// The byte formats shared with the browser extension and the command-line client: pairing codes,
// the inbox and sender keys, the split logins key, the sealed entries of `extensionKeys` and the
// item ids of notes made from inbox rows. Both programs rebuild these bytes on their own, so every
// function here is pure and fixed.

import { ed25519 } from '@noble/curves/ed25519.js';
import { hmac } from '@noble/hashes/hmac.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';
import { base64ToBytes, bytesToBase64, bytesToHex, concatBytes, utf8Bytes } from '../crypto/encoding';
import {
  EXTENSION_ENTRY_AAD_PREFIX,
  EXTENSION_HALF_ID_PREFIX,
  EXTENSION_LOGINS_WRAP_INFO,
  INBOX_ITEM_ID_INFO,
  INBOX_KEM_HASH_PREFIX,
  INBOX_KEM_SEED_INFO,
  INBOX_SENDER_ID_PREFIX,
  INBOX_SENDER_KEY_INFO,
} from '../crypto/keyLabels';
import { deriveInboxKey, hkdfSha256, inboxPublicKey } from '../crypto/keys';
import { randomBytes } from '../crypto/random';
import { decryptBytesAad, encryptBytesAad, NONCE_BYTES, TAG_BYTES } from '../crypto/seal';

/** Codes are made unsigned (version 1) until every sender signs its rows. */
export const PAIRING_CODE_SIGNED = false;

export const CODE_ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
const CHECKSUM_DOMAIN = 0x70;
const SECRET_BYTES = 16;
const KEY_BYTES = 32;
const CHECKSUM_BYTES = 4;

export interface PairingCodeParts {
  version: 1 | 2;
  secret: Uint8Array;
  inboxPublicKey: Uint8Array;
  /** Version 2 only. */
  kemHash?: Uint8Array;
  /** Version 2 only: the seed of the sender's signing key. */
  senderSeed?: Uint8Array;
  /** Only for an extension that may fill logins. */
  kext?: Uint8Array;
}

export function base32Encode(bytes: Uint8Array): string {
  let out = '';
  let buffer = 0;
  let bits = 0;
  for (const byte of bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += CODE_ALPHABET[(buffer >> bits) & 31];
    }
    buffer &= (1 << bits) - 1;
  }
  if (bits > 0) out += CODE_ALPHABET[(buffer << (5 - bits)) & 31];
  return out;
}

/** Null for a character outside the alphabet or padding bits that are not zero. */
export function base32Decode(text: string): Uint8Array | null {
  const out: number[] = [];
  let buffer = 0;
  let bits = 0;
  for (const char of text) {
    const value = CODE_ALPHABET.indexOf(char);
    if (value < 0) return null;
    buffer = (buffer << 5) | value;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push((buffer >> bits) & 255);
    }
    buffer &= (1 << bits) - 1;
  }
  if (bits >= 5 || buffer !== 0) return null;
  return Uint8Array.from(out);
}


function checksum(body: Uint8Array): Uint8Array {
  return sha256(concatBytes(Uint8Array.of(CHECKSUM_DOMAIN), body)).subarray(0, CHECKSUM_BYTES);
}

function requireLength(bytes: Uint8Array | undefined, length: number, name: string): Uint8Array {
  if (!(bytes instanceof Uint8Array) || bytes.length !== length) throw new Error(`${name} must be ${length} bytes`);
  return bytes;
}

export function pairingCodeBytes(parts: PairingCodeParts): Uint8Array {
  const fields = [Uint8Array.of(parts.version), requireLength(parts.secret, SECRET_BYTES, 'secret'), requireLength(parts.inboxPublicKey, KEY_BYTES, 'inbox key')];
  if (parts.version === 2) {
    fields.push(requireLength(parts.kemHash, KEY_BYTES, 'KEM hash'), requireLength(parts.senderSeed, KEY_BYTES, 'sender seed'));
  } else if (parts.kemHash || parts.senderSeed) {
    throw new Error('a version 1 code carries no sender');
  }
  if (parts.kext) fields.push(requireLength(parts.kext, KEY_BYTES, 'kext'));
  const body = concatBytes(...fields);
  return concatBytes(body, checksum(body));
}

export function encodePairingCode(parts: PairingCodeParts): string {
  const groups = base32Encode(pairingCodeBytes(parts)).match(/.{1,4}/g) ?? [];
  return `zqx${parts.version}-${groups.join(' ')}`;
}

/**
 * Reads a pasted code back: white space anywhere is ignored and letters may be lower case. Null for
 * another prefix, a broken checksum or a length no code has.
 */
export function readPairingCode(text: string): PairingCodeParts | null {
  const match = /^zqx([12])-([\s\S]*)$/i.exec(text.trim());
  if (!match) return null;
  const version = Number(match[1]) as 1 | 2;
  const bytes = base32Decode(match[2]!.replace(/\s+/g, '').toUpperCase());
  if (!bytes || bytes.length < 1 + CHECKSUM_BYTES) return null;
  const body = bytes.subarray(0, bytes.length - CHECKSUM_BYTES);
  const expected = checksum(body);
  let difference = 0;
  for (let index = 0; index < CHECKSUM_BYTES; index += 1) difference |= expected[index]! ^ bytes[body.length + index]!;
  if (difference !== 0 || body[0] !== version) return null;
  const fixed = version === 2 ? 1 + SECRET_BYTES + 3 * KEY_BYTES : 1 + SECRET_BYTES + KEY_BYTES;
  if (body.length !== fixed && body.length !== fixed + KEY_BYTES) return null;
  let offset = 1;
  const take = (length: number) => body.slice(offset, (offset += length));
  const parts: PairingCodeParts = { version, secret: take(SECRET_BYTES), inboxPublicKey: take(KEY_BYTES) };
  if (version === 2) {
    parts.kemHash = take(KEY_BYTES);
    parts.senderSeed = take(KEY_BYTES);
  }
  if (body.length > fixed) parts.kext = take(KEY_BYTES);
  return parts;
}

// ---- Keys ----

export interface InboxKeyPair {
  secretKey: Uint8Array;
  publicKey: Uint8Array;
}

/** The inbox's X25519 pair, from the recovery phrase's 64-byte seed. */
export function inboxKeyPair(seed: Uint8Array): InboxKeyPair {
  const secretKey = deriveInboxKey(seed);
  return { secretKey, publicKey: inboxPublicKey(secretKey) };
}

export interface Sender {
  signingKey: Uint8Array;
  publicKey: Uint8Array;
  /** 32 lowercase hexadecimal characters. */
  keyId: string;
}

export function senderKeyId(publicKey: Uint8Array): string {
  return bytesToHex(sha256(concatBytes(utf8Bytes(INBOX_SENDER_ID_PREFIX), publicKey)).subarray(0, 16));
}

export function deriveSender(seed: Uint8Array): Sender {
  const signingKey = hkdfSha256(requireLength(seed, KEY_BYTES, 'sender seed'), utf8Bytes(INBOX_SENDER_KEY_INFO), 32);
  const publicKey = ed25519.getPublicKey(signingKey);
  return { signingKey, publicKey, keyId: senderKeyId(publicKey) };
}

export interface AccountKem {
  publicKey: Uint8Array;
  secretKey: Uint8Array;
  kemHash: Uint8Array;
}

/** The account's ML-KEM-768 pair, keyed from the content key through a 64-byte seed. */
export function accountKem(contentKey: Uint8Array): AccountKem {
  const seed = hkdfSha256(contentKey, utf8Bytes(INBOX_KEM_SEED_INFO), 64);
  try {
    const { publicKey, secretKey } = ml_kem768.keygen(seed);
    return { publicKey, secretKey, kemHash: sha256(concatBytes(utf8Bytes(INBOX_KEM_HASH_PREFIX), publicKey)) };
  } finally {
    seed.fill(0);
  }
}

export interface LoginsKey {
  p: Uint8Array;
  /** 32 lowercase hexadecimal characters. */
  tag: string;
}

export function newLoginsKey(): LoginsKey {
  return { p: randomBytes(KEY_BYTES), tag: bytesToHex(randomBytes(16)) };
}

export function xorHalves(left: Uint8Array, right: Uint8Array): Uint8Array {
  requireLength(left, KEY_BYTES, 'half');
  requireLength(right, KEY_BYTES, 'half');
  return left.map((byte, index) => byte ^ right[index]!);
}

/** One extension's split of `p`: `kext` goes into its code, `ksrv` to the service for its token. */
export function splitLoginsKey(p: Uint8Array): { kext: Uint8Array; ksrv: Uint8Array } {
  const kext = randomBytes(KEY_BYTES);
  return { kext, ksrv: xorHalves(p, kext) };
}

export function halfId(half: Uint8Array): string {
  return bytesToHex(sha256(concatBytes(utf8Bytes(EXTENSION_HALF_ID_PREFIX), requireLength(half, KEY_BYTES, 'half'))).subarray(0, 16));
}

// ---- Sealed entries of the synced `extensionKeys` ----

const HEX32 = /^[0-9a-f]{32}$/;
const TOKEN_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

export type EntryName = string;
export const loginsKeyEntry = (tag: string): EntryName => `p:${tag}`;
export const kextEntry = (tokenId: string): EntryName => `k:${tokenId}`;
export const senderEntry = (keyId: string): EntryName => `s:${keyId}`;
export const SIGNED_ONLY_ENTRY = 'c:inbox';

/** The plain length each entry name's value must have. */
export function entryPlainLength(name: string): number | null {
  if (name === SIGNED_ONLY_ENTRY) return 1;
  const rest = name.slice(2);
  if (name.startsWith('p:') && HEX32.test(rest)) return KEY_BYTES;
  if (name.startsWith('k:') && TOKEN_ID.test(rest)) return KEY_BYTES;
  if (name.startsWith('s:') && HEX32.test(rest)) return 49;
  return null;
}

function entryKey(contentKey: Uint8Array): Uint8Array {
  return hkdfSha256(contentKey, utf8Bytes(EXTENSION_LOGINS_WRAP_INFO), 32);
}

/** The base64 of nonce then ciphertext; the entry name is bound in, so a value moved to another name does not open. */
export function sealEntry(contentKey: Uint8Array, name: EntryName, plain: Uint8Array): string {
  if (entryPlainLength(name) !== plain.length) throw new Error('an extension key entry of the wrong name or size');
  const key = entryKey(contentKey);
  try {
    const { ciphertext, nonce } = encryptBytesAad(plain, key, EXTENSION_ENTRY_AAD_PREFIX + name);
    return bytesToBase64(concatBytes(nonce, ciphertext));
  } finally {
    key.fill(0);
  }
}

/** Null when the value does not open under this key and name, or holds the wrong size. */
export function openEntry(contentKey: Uint8Array, name: EntryName, sealed: string): Uint8Array | null {
  const length = entryPlainLength(name);
  if (length === null) return null;
  let bytes: Uint8Array;
  try {
    bytes = base64ToBytes(sealed);
  } catch {
    return null;
  }
  if (bytes.length !== NONCE_BYTES + TAG_BYTES + length) return null;
  const key = entryKey(contentKey);
  try {
    return decryptBytesAad(bytes.subarray(NONCE_BYTES), bytes.subarray(0, NONCE_BYTES), key, EXTENSION_ENTRY_AAD_PREFIX + name);
  } catch {
    return null;
  } finally {
    key.fill(0);
  }
}

export interface SenderRecord {
  client: 'cli' | 'browser';
  tokenId: string;
  publicKey: Uint8Array;
}

export function senderRecordBytes(record: SenderRecord): Uint8Array {
  if (!TOKEN_ID.test(record.tokenId)) throw new Error('a token id is a lowercase UUID');
  const token = Uint8Array.from(record.tokenId.replace(/-/g, '').match(/../g)!.map((pair) => parseInt(pair, 16)));
  return concatBytes(Uint8Array.of(record.client === 'cli' ? 1 : 0), token, requireLength(record.publicKey, KEY_BYTES, 'sender key'));
}

export function readSenderRecord(bytes: Uint8Array): SenderRecord | null {
  if (bytes.length !== 49 || bytes[0]! > 1) return null;
  const hex = bytesToHex(bytes.subarray(1, 17));
  const tokenId = `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
  return { client: bytes[0] === 1 ? 'cli' : 'browser', tokenId, publicKey: bytes.slice(17) };
}

// ---- Item ids ----

/** A UUID from 16 bytes, with the version nibble 8 and the variant bits 10. */
export function uuidV8(bytes: Uint8Array): string {
  const b = Uint8Array.from(requireLength(bytes, 16, 'UUID bytes'));
  b[6] = (b[6]! & 0x0f) | 0x80;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const hex = bytesToHex(b);
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** The note id made from an inbox row (or from its tab at position `tab`), the same on every device. */
export function inboxItemId(inboxSecret: Uint8Array, rowId: string, tab?: number): string {
  const key = hkdfSha256(inboxSecret, utf8Bytes(INBOX_ITEM_ID_INFO), 32);
  try {
    return uuidV8(hmac(sha256, key, utf8Bytes(tab === undefined ? rowId : `${rowId}:${tab}`)).subarray(0, 16));
  } finally {
    key.fill(0);
  }
}
