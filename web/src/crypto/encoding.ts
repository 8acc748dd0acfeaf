import { sha256 } from '@noble/hashes/sha2.js';

const textEncoder = new TextEncoder();
const strictDecoder = new TextDecoder('utf-8', { fatal: true });

export function utf8Bytes(text: string): Uint8Array {
  return textEncoder.encode(text);
}

const lenientDecoder = new TextDecoder('utf-8');

/** Decodes UTF-8 and throws on malformed bytes rather than inventing replacement characters. */
export function utf8Text(bytes: Uint8Array): string {
  // The browsers' strict decoder is many times slower than the lenient one, and every listing
  // decodes each row. Malformed input always leaves a replacement character behind, so only a text
  // holding one needs the strict decoder's verdict.
  const text = lenientDecoder.decode(bytes);
  return text.includes('\uFFFD') ? strictDecoder.decode(bytes) : text;
}

const HEX_DIGITS = '0123456789abcdef';

export function bytesToHex(bytes: Uint8Array): string {
  let out = '';
  for (const byte of bytes) out += HEX_DIGITS[byte >> 4]! + HEX_DIGITS[byte & 15]!;
  return out;
}

/** Accepts either case. */
export function hexToBytes(hex: string): Uint8Array {
  if (hex.length % 2 !== 0) throw new Error('hexToBytes: odd-length hex string');
  if (!/^[0-9a-fA-F]*$/.test(hex)) throw new Error('hexToBytes: non-hex characters');
  const out = new Uint8Array(hex.length / 2);
  for (let index = 0; index < out.length; index += 1) {
    out[index] = Number.parseInt(hex.slice(index * 2, index * 2 + 2), 16);
  }
  return out;
}

const BASE64_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const BASE64_VALUES = new Int16Array(128).fill(-1);
for (let index = 0; index < 64; index += 1) BASE64_VALUES[BASE64_ALPHABET.charCodeAt(index)] = index;

/** Standard alphabet with padding. */
export function bytesToBase64(bytes: Uint8Array): string {
  let out = '';
  let index = 0;
  for (; index + 2 < bytes.length; index += 3) {
    const group = (bytes[index]! << 16) | (bytes[index + 1]! << 8) | bytes[index + 2]!;
    out +=
      BASE64_ALPHABET[group >> 18]! +
      BASE64_ALPHABET[(group >> 12) & 63]! +
      BASE64_ALPHABET[(group >> 6) & 63]! +
      BASE64_ALPHABET[group & 63]!;
  }
  const rest = bytes.length - index;
  if (rest === 1) {
    const group = bytes[index]! << 16;
    out += BASE64_ALPHABET[group >> 18]! + BASE64_ALPHABET[(group >> 12) & 63]! + '==';
  } else if (rest === 2) {
    const group = (bytes[index]! << 16) | (bytes[index + 1]! << 8);
    out +=
      BASE64_ALPHABET[group >> 18]! +
      BASE64_ALPHABET[(group >> 12) & 63]! +
      BASE64_ALPHABET[(group >> 6) & 63]! +
      '=';
  }
  return out;
}

/**
 * Standard alphabet with padding. Sealed values come back from storage and the network, so
 * anything that is not exactly such a text is refused instead of being decoded loosely.
 */
export function base64ToBytes(text: string): Uint8Array {
  if (text.length % 4 !== 0) throw new Error('base64ToBytes: length is not a multiple of 4');
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  const out = new Uint8Array((text.length / 4) * 3 - padding);
  let written = 0;
  for (let index = 0; index < text.length; index += 4) {
    let group = 0;
    for (let offset = 0; offset < 4; offset += 1) {
      const position = index + offset;
      const code = text.charCodeAt(position);
      const isPadding = code === 61 && position >= text.length - padding;
      const value = isPadding ? 0 : code < 128 ? BASE64_VALUES[code]! : -1;
      if (value < 0) throw new Error('base64ToBytes: not base64');
      group = (group << 6) | value;
    }
    if (written < out.length) out[written++] = group >> 16;
    if (written < out.length) out[written++] = (group >> 8) & 255;
    if (written < out.length) out[written++] = group & 255;
  }
  return out;
}

/** URL alphabet without padding. */
export function bytesToBase64url(bytes: Uint8Array): string {
  return bytesToBase64(bytes).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
}

/** Adds the padding back before decoding. */
export function base64urlToBytes(text: string): Uint8Array {
  if (/[+/=]/.test(text)) throw new Error('base64urlToBytes: not base64url');
  const standard = text.replace(/-/g, '+').replace(/_/g, '/');
  return base64ToBytes(standard + '='.repeat((4 - (standard.length % 4)) % 4));
}

/**
 * The form for values read from links and other outside text: null unless the text is canonical
 * base64url of at most maxLength characters, so two spellings never name the same bytes.
 */
export function base64urlToBytesStrict(text: unknown, maxLength: number): Uint8Array | null {
  if (typeof text !== 'string' || text.length > maxLength) return null;
  if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) return null;
  let bytes: Uint8Array;
  try {
    bytes = base64urlToBytes(text);
  } catch {
    return null;
  }
  return bytesToBase64url(bytes) === text ? bytes : null;
}

/** The platform digest; asynchronous because WebCrypto is. */
export async function sha256Hex(value: string | Uint8Array): Promise<string> {
  const subtle = globalThis.crypto?.subtle;
  if (!subtle) throw new Error('crypto.subtle must be defined');
  const bytes = typeof value === 'string' ? utf8Bytes(value) : value;
  const digest = await subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>);
  return bytesToHex(new Uint8Array(digest));
}

/** Synchronous SHA-256 for the places that must stay synchronous (challenge digests). */
export function sha256HexSync(value: string | Uint8Array): string {
  return bytesToHex(sha256(typeof value === 'string' ? utf8Bytes(value) : value));
}

/** Overwrites secret bytes; the holder drops the buffer afterwards. */
export function zeroBytes(bytes: Uint8Array | null | undefined): void {
  bytes?.fill(0);
}

/** The parts one after another in a new array. */
export function concatBytes(...parts: readonly Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

export function equalBytes(left: Uint8Array, right: Uint8Array): boolean {
  if (left.length !== right.length) return false;
  let difference = 0;
  for (let index = 0; index < left.length; index += 1) difference |= left[index]! ^ right[index]!;
  return difference === 0;
}

// The names the rest of the front end knows these encodings by.
export const toBase64 = bytesToBase64;
export const fromBase64 = base64ToBytes;
