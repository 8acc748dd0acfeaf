// The chunked blob format of large files: the plaintext cut into chunks sealed one by one with a
// per-file key, then an 80-byte trailer that says how to open them. It can be written part by part
// (multipart uploads that survive a restart) and read by range (streaming without the whole file).
import type { BoundChunk, ChunkSealer } from '../crypto/chunkSeal';
import { FILE_CHUNK_LABEL } from '../crypto/keyLabels';
import { hkdfSha256 } from '../crypto/keys';
import { randomBytes } from '../crypto/random';
import { TAG_BYTES, xchachaOpen, xchachaSeal } from '../crypto/seal';

export const CHUNKED_MAGIC = 'ZQC2';
export const CHUNKED_VERSION = 1;
export const CHUNKED_PLAIN_SIZE = 8_388_608;
export const CHUNKED_TAG_BYTES = TAG_BYTES;
export const CHUNKED_SEALED_SIZE = CHUNKED_PLAIN_SIZE + CHUNKED_TAG_BYTES;
export const CHUNKED_TRAILER_BYTES = 80;
export const CHUNKED_MIN_SEALED_BYTES = CHUNKED_TAG_BYTES + CHUNKED_TRAILER_BYTES;
export const CHUNKED_PART_CHUNKS = 8;
export const CHUNKED_PART_BYTES = CHUNKED_PART_CHUNKS * CHUNKED_SEALED_SIZE;
export const MIN_CHUNK_SIZE = 1_024;
export const MAX_CHUNK_SIZE = 67_108_864;

const SALT_BYTES = 32;
const PREFIX_BYTES = 16;
const LABEL = new TextEncoder().encode(FILE_CHUNK_LABEL);
const MAGIC = new TextEncoder().encode(CHUNKED_MAGIC);
const UUID_SHAPE = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

export interface ChunkedTrailer {
  chunkSize: number;
  plainSize: number;
  salt: Uint8Array;
  noncePrefix: Uint8Array;
}

export interface ChunkRange {
  start: number;
  end: number;
  length: number;
  isFinal: boolean;
}

export interface PartRange {
  start: number;
  end: number;
  length: number;
  firstChunk: number;
  lastChunk: number;
  includesTrailer: boolean;
}

function requireChunkSize(chunkSize: number): void {
  if (!Number.isInteger(chunkSize) || chunkSize < MIN_CHUNK_SIZE || chunkSize > MAX_CHUNK_SIZE) {
    throw new Error(`Invalid format 2 chunk size: ${chunkSize}`);
  }
}

function requireSize(size: number): void {
  if (!Number.isSafeInteger(size) || size < 0) throw new Error('Format 2 integer exceeds safe range');
}

/** Chunks of a plaintext: one (empty) chunk for 0 bytes. */
export function chunkCountFor(plainSize: number, chunkSize: number): number {
  requireSize(plainSize);
  requireChunkSize(chunkSize);
  return plainSize === 0 ? 1 : Math.ceil(plainSize / chunkSize);
}

export function chunkPlainRange(index: number, plainSize: number, chunkSize: number): ChunkRange {
  const count = chunkCountFor(plainSize, chunkSize);
  if (!Number.isInteger(index) || index < 0 || index >= count) throw new Error(`Chunk ${index} outside 0..${count - 1}`);
  const start = index * chunkSize;
  const end = Math.min(start + chunkSize, plainSize);
  return { start, end, length: end - start, isFinal: index === count - 1 };
}

export function chunkSealedRange(index: number, plainSize: number, chunkSize: number): ChunkRange {
  const plain = chunkPlainRange(index, plainSize, chunkSize);
  const start = index * (chunkSize + CHUNKED_TAG_BYTES);
  const length = plain.length + CHUNKED_TAG_BYTES;
  return { start, end: start + length, length, isFinal: plain.isFinal };
}

export function chunkedSealedSize(plainSize: number, chunkSize: number): number {
  return plainSize + CHUNKED_TAG_BYTES * chunkCountFor(plainSize, chunkSize) + CHUNKED_TRAILER_BYTES;
}

const partBytesFor = (chunkSize: number, partChunks: number) => partChunks * (chunkSize + CHUNKED_TAG_BYTES);

export function partCountFor(plainSize: number, chunkSize: number, partChunks: number = CHUNKED_PART_CHUNKS): number {
  return Math.ceil(chunkedSealedSize(plainSize, chunkSize) / partBytesFor(chunkSize, partChunks));
}

/** The sealed bytes of upload part `partNumber` (from 1) and the chunks in it; the last part ends with the trailer. */
export function partSealedRange(partNumber: number, plainSize: number, chunkSize: number, partChunks: number = CHUNKED_PART_CHUNKS): PartRange {
  const parts = partCountFor(plainSize, chunkSize, partChunks);
  if (!Number.isInteger(partNumber) || partNumber < 1 || partNumber > parts) throw new Error(`Part ${partNumber} outside 1..${parts}`);
  const sealedSize = chunkedSealedSize(plainSize, chunkSize);
  const partBytes = partBytesFor(chunkSize, partChunks);
  const start = (partNumber - 1) * partBytes;
  const end = Math.min(partNumber * partBytes, sealedSize);
  const firstChunk = (partNumber - 1) * partChunks;
  const lastChunk = Math.min(firstChunk + partChunks - 1, chunkCountFor(plainSize, chunkSize) - 1);
  return { start, end, length: end - start, firstChunk, lastChunk, includesTrailer: end === sealedSize };
}

/** A trailer for a new object: random salt and nonce prefix. */
export function createChunkedTrailer(plainSize: number, chunkSize: number = CHUNKED_PLAIN_SIZE): ChunkedTrailer {
  requireSize(plainSize);
  requireChunkSize(chunkSize);
  return { chunkSize, plainSize, salt: randomBytes(SALT_BYTES), noncePrefix: randomBytes(PREFIX_BYTES) };
}

export function encodeChunkedTrailer(trailer: ChunkedTrailer): Uint8Array {
  requireChunkSize(trailer.chunkSize);
  requireSize(trailer.plainSize);
  if (trailer.salt.length !== SALT_BYTES || trailer.noncePrefix.length !== PREFIX_BYTES) throw new Error('Invalid format 2 salt or nonce prefix');
  const bytes = new Uint8Array(CHUNKED_TRAILER_BYTES);
  const view = new DataView(bytes.buffer);
  bytes.set(MAGIC, 0);
  bytes[4] = CHUNKED_VERSION;
  view.setUint32(8, trailer.chunkSize);
  view.setBigUint64(12, BigInt(trailer.plainSize));
  bytes.set(trailer.salt, 20);
  bytes.set(trailer.noncePrefix, 52);
  return bytes;
}

/** Reads a trailer; throws on any byte out of place. */
export function parseChunkedTrailer(bytes: Uint8Array): ChunkedTrailer {
  if (bytes.length !== CHUNKED_TRAILER_BYTES) throw new Error('Format 2 trailer must be 80 bytes');
  if (!MAGIC.every((byte, index) => bytes[index] === byte)) throw new Error('Invalid format 2 magic');
  if (bytes[4] !== CHUNKED_VERSION) throw new Error(`Unsupported format 2 version: ${bytes[4]}`);
  if (bytes[5] !== 0 || bytes[6] !== 0 || bytes[7] !== 0) throw new Error('Non-zero reserved header bytes in format 2 trailer');
  if (bytes.subarray(68, 80).some((byte) => byte !== 0)) throw new Error('Non-zero reserved trailing bytes in format 2 trailer');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const chunkSize = view.getUint32(8);
  requireChunkSize(chunkSize);
  const plainSize = view.getBigUint64(12);
  if (plainSize > BigInt(Number.MAX_SAFE_INTEGER)) throw new Error('Format 2 integer exceeds safe range');
  return { chunkSize, plainSize: Number(plainSize), salt: bytes.slice(20, 52), noncePrefix: bytes.slice(52, 68) };
}

/** The trailer when `bytes` parse as one and the object's total size is the size it implies; else null. */
export function tryParseChunkedTrailer(bytes: Uint8Array, totalSize: number): ChunkedTrailer | null {
  if (totalSize < CHUNKED_MIN_SEALED_BYTES) return null;
  try {
    const trailer = parseChunkedTrailer(bytes);
    return chunkedSealedSize(trailer.plainSize, trailer.chunkSize) === totalSize ? trailer : null;
  } catch {
    return null;
  }
}

/** The 16 bytes of a lowercase UUID. */
export function uuidToBytes(uuid: string): Uint8Array {
  if (!UUID_SHAPE.test(uuid)) throw new Error('Invalid lowercase UUID for format 2 file');
  const hex = uuid.replaceAll('-', '');
  const bytes = new Uint8Array(16);
  for (let index = 0; index < 16; index += 1) bytes[index] = parseInt(hex.slice(index * 2, index * 2 + 2), 16);
  return bytes;
}

/** The file's own key; the caller zeroes it after use. */
export function deriveChunkedFileKey(accountKey: Uint8Array, salt: Uint8Array, uuid: string): Uint8Array {
  const info = new Uint8Array(LABEL.length + 16);
  info.set(LABEL, 0);
  info.set(uuidToBytes(uuid), LABEL.length);
  return hkdfSha256(accountKey, info, 32, salt);
}

function chunkNonce(noncePrefix: Uint8Array, index: number): Uint8Array {
  const nonce = new Uint8Array(24);
  nonce.set(noncePrefix, 0);
  new DataView(nonce.buffer).setBigUint64(16, BigInt(index));
  return nonce;
}

function chunkAad(trailerBytes: Uint8Array, uuidBytes: Uint8Array, index: number, isFinal: boolean): Uint8Array {
  const aad = new Uint8Array(LABEL.length + 16 + 8 + 1 + CHUNKED_TRAILER_BYTES);
  aad.set(LABEL, 0);
  aad.set(uuidBytes, LABEL.length);
  new DataView(aad.buffer).setBigUint64(LABEL.length + 16, BigInt(index));
  aad[LABEL.length + 24] = isFinal ? 1 : 0;
  aad.set(trailerBytes, LABEL.length + 25);
  return aad;
}

export function sealChunkWithFileKey(
  fileKey: Uint8Array,
  trailerBytes: Uint8Array,
  noncePrefix: Uint8Array,
  uuidBytes: Uint8Array,
  index: number,
  isFinal: boolean,
  plain: Uint8Array,
  output?: Uint8Array,
): Uint8Array {
  return xchachaSeal(fileKey, chunkNonce(noncePrefix, index), plain, chunkAad(trailerBytes, uuidBytes, index, isFinal), output);
}

export function openChunkWithFileKey(
  fileKey: Uint8Array,
  trailerBytes: Uint8Array,
  noncePrefix: Uint8Array,
  uuidBytes: Uint8Array,
  index: number,
  isFinal: boolean,
  sealed: Uint8Array,
): Uint8Array {
  if (sealed.length < CHUNKED_TAG_BYTES) throw new Error('Sealed chunk shorter than authentication tag');
  return xchachaOpen(fileKey, chunkNonce(noncePrefix, index), sealed, chunkAad(trailerBytes, uuidBytes, index, isFinal));
}

/** The whole object of a plaintext held in memory. */
export function sealChunkedBlob(
  plain: Uint8Array,
  accountKey: Uint8Array,
  uuid: string,
  chunkSize: number = CHUNKED_PLAIN_SIZE,
  trailer: ChunkedTrailer = createChunkedTrailer(plain.length, chunkSize),
): Uint8Array {
  if (trailer.plainSize !== plain.length || trailer.chunkSize !== chunkSize) throw new Error('Format 2 trailer does not describe this plaintext');
  const trailerBytes = encodeChunkedTrailer(trailer);
  const uuidBytes = uuidToBytes(uuid);
  const object = new Uint8Array(chunkedSealedSize(plain.length, chunkSize));
  const fileKey = deriveChunkedFileKey(accountKey, trailer.salt, uuid);
  try {
    const count = chunkCountFor(plain.length, chunkSize);
    for (let index = 0; index < count; index += 1) {
      const range = chunkPlainRange(index, plain.length, chunkSize);
      const sealed = chunkSealedRange(index, plain.length, chunkSize);
      sealChunkWithFileKey(fileKey, trailerBytes, trailer.noncePrefix, uuidBytes, index, range.isFinal,
        plain.subarray(range.start, range.end), object.subarray(sealed.start, sealed.end));
    }
  } finally {
    fileKey.fill(0);
  }
  object.set(trailerBytes, object.length - CHUNKED_TRAILER_BYTES);
  return object;
}

/** The plaintext of a whole object; throws on any damage. */
export function openChunkedBlob(object: Uint8Array, accountKey: Uint8Array, uuid: string): Uint8Array {
  if (object.length < CHUNKED_MIN_SEALED_BYTES) throw new Error('Format 2 object too short');
  const trailerBytes = object.slice(object.length - CHUNKED_TRAILER_BYTES);
  const trailer = parseChunkedTrailer(trailerBytes);
  const expected = chunkedSealedSize(trailer.plainSize, trailer.chunkSize);
  if (expected !== object.length) throw new Error(`Format 2 length mismatch: got ${object.length}, expected ${expected}`);
  const uuidBytes = uuidToBytes(uuid);
  const plain = new Uint8Array(trailer.plainSize);
  const fileKey = deriveChunkedFileKey(accountKey, trailer.salt, uuid);
  try {
    let written = 0;
    const count = chunkCountFor(trailer.plainSize, trailer.chunkSize);
    for (let index = 0; index < count; index += 1) {
      const range = chunkSealedRange(index, trailer.plainSize, trailer.chunkSize);
      const opened = openChunkWithFileKey(fileKey, trailerBytes, trailer.noncePrefix, uuidBytes, index, range.isFinal,
        object.subarray(range.start, range.end));
      plain.set(opened, written);
      written += opened.length;
    }
    if (written !== trailer.plainSize) throw new Error('Format 2 decrypted size mismatch');
    return plain;
  } finally {
    fileKey.fill(0);
  }
}

/** Reads plaintext bytes [start, end) of the file being sealed. */
export type PlainReader = (start: number, end: number) => Promise<Uint8Array> | Uint8Array;

/**
 * The sealed bytes of one upload part, sealing its chunks from plaintext read chunk by chunk, in
 * order; the last part carries the trailer. With `sealer` the part's chunks are sealed side by side
 * on its helper threads.
 */
export async function sealChunkedPart(
  accountKey: Uint8Array,
  uuid: string,
  trailer: ChunkedTrailer,
  partNumber: number,
  readPlain: PlainReader,
  partChunks: number = CHUNKED_PART_CHUNKS,
  sealer?: ChunkSealer,
): Promise<Uint8Array> {
  const { plainSize, chunkSize } = trailer;
  const part = partSealedRange(partNumber, plainSize, chunkSize, partChunks);
  const trailerBytes = encodeChunkedTrailer(trailer);
  const uuidBytes = uuidToBytes(uuid);
  const output = new Uint8Array(part.length);
  const fileKey = deriveChunkedFileKey(accountKey, trailer.salt, uuid);
  let wrote = 0;
  try {
    const bound: BoundChunk[] = [];
    const places: { start: number; end: number }[] = [];
    for (let index = part.firstChunk; index <= part.lastChunk; index += 1) {
      const plainRange = chunkPlainRange(index, plainSize, chunkSize);
      const plain = await readPlain(plainRange.start, plainRange.end);
      if (plain.length !== plainRange.length) throw new Error(`Short plaintext read for chunk ${index}: ${plain.length} of ${plainRange.length}`);
      const sealed = chunkSealedRange(index, plainSize, chunkSize);
      const place = { start: sealed.start - part.start, end: sealed.end - part.start };
      if (sealer) {
        // A copy of the chunk alone: a view would carry its whole buffer to the helper.
        bound.push({ chunk: plain.slice(), nonce: chunkNonce(trailer.noncePrefix, index), aad: chunkAad(trailerBytes, uuidBytes, index, plainRange.isFinal) });
        places.push(place);
      } else {
        sealChunkWithFileKey(fileKey, trailerBytes, trailer.noncePrefix, uuidBytes, index, plainRange.isFinal, plain, output.subarray(place.start, place.end));
        wrote += sealed.length;
      }
    }
    if (sealer && bound.length > 0) {
      let sealedChunks: Uint8Array[];
      try {
        sealedChunks = await sealer.sealBound(bound, fileKey);
      } finally {
        for (const piece of bound) piece.chunk.fill(0);
      }
      sealedChunks.forEach((sealed, at) => {
        const place = places[at]!;
        if (sealed.length !== place.end - place.start) throw new Error(`size mismatch: wrote ${sealed.length}, expected ${place.end - place.start}`);
        output.set(sealed, place.start);
        wrote += sealed.length;
      });
    }
  } finally {
    fileKey.fill(0);
  }
  if (part.includesTrailer) {
    output.set(trailerBytes, output.length - CHUNKED_TRAILER_BYTES);
    wrote += CHUNKED_TRAILER_BYTES;
  }
  if (wrote !== part.length) throw new Error(`size mismatch: wrote ${wrote}, expected ${part.length}`);
  return output;
}
