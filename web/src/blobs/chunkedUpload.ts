// Large attachments in the chunked format: uploaded part by part with a saved session so an upload
// goes on after a restart, read back chunk by chunk by range, and sealed again under the current
// key without holding the object whole.
import { hmac } from '@noble/hashes/hmac.js';
import { sharedChunkSealer, type ChunkSealer } from '../crypto/chunkSeal';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, hexToBytes, sha256Hex, utf8Bytes, zeroBytes } from '../crypto/encoding';
import { MULTIPART_LABEL } from '../crypto/keyLabels';
import { copyLocalDataKey, currentKeyEpoch, openWithRingAt } from '../crypto/keyRing';
import { db } from '../db/database';
import { encodeAttachmentHeader, readAttachmentHeader, type AttachmentMeta } from './attachmentPlain';
import {
  CHUNKED_PART_CHUNKS,
  CHUNKED_PLAIN_SIZE,
  CHUNKED_TRAILER_BYTES,
  chunkCountFor,
  chunkPlainRange,
  chunkSealedRange,
  chunkedSealedSize,
  createChunkedTrailer,
  deriveChunkedFileKey,
  openChunkWithFileKey,
  partCountFor,
  partSealedRange,
  sealChunkedPart,
  tryParseChunkedTrailer,
  uuidToBytes,
  type ChunkedTrailer,
} from './chunkedBlob';
import {
  BlobDamagedError,
  BlobError,
  Format2TooLargeError,
  UploadAbortedError,
  backendSupportsMultipart,
  isRetryableBlobError,
  type BlobBackend,
  type BlobMultipart,
  type MultipartPart,
} from './types';

export const SESSION_MAX_AGE_MS = 604_800_000;
export const INLINE_MAX_BYTES = 200_000_000;
const BACKOFF_MS = [500, 1_500, 3_500];
const ATTEMPTS = 3;
const NO_MULTIPART = 'Multipart uploads are not supported on this storage target';
const SIGN_OUT = 'Sign-out in progress';
const READ_PIECE_BYTES = 4 << 20;

/** The keys an upload or read needs, each answered as a copy the caller zeroes. */
export interface ChunkKeys {
  /** The current sync key and its epoch; null once a sign-out began. */
  current(): { key: Uint8Array; epoch: number } | null;
  /** The local data key that keys the saved sessions' fingerprints; null when none is held. */
  local(): Uint8Array | null;
}

/** The keys of a signed-in account: `syncKey` is the store's reference, zeroed at sign-out. */
export function accountChunkKeys(syncKey: Uint8Array): ChunkKeys {
  return {
    current: () => (syncKey.every((byte) => byte === 0) ? null : { key: syncKey.slice(), epoch: currentKeyEpoch() }),
    local: () => copyLocalDataKey(),
  };
}

export interface SavedPart {
  partNumber: number;
  plainSha256: string;
  sealedSha256?: string;
  etag?: string;
  receipt?: string;
}

export interface MultipartSession {
  fingerprint: string;
  uuid: string;
  uploadId: string;
  saltHex: string;
  prefixHex: string;
  plainSize: number;
  sealedSize: number;
  partSize: number;
  totalParts: number;
  headerLen: number;
  keyEpoch: number;
  parts: SavedPart[];
  updatedAt: number;
}

export interface UploadProgress {
  fraction: number;
  bytesSent: number;
  totalBytes: number;
  partNumber: number;
  totalParts: number;
  completedParts: number;
  resumed: boolean;
}

export interface ChunkedUploadOptions {
  chunkSize?: number;
  partChunks?: number;
  signal?: AbortSignal;
  backoffMs?: number[];
  onProgress?: (progress: UploadProgress) => void;
  /** Seals each part's chunks side by side; the page's shared sealer unless given. */
  sealer?: ChunkSealer;
}

/** The file as the upload reads it: a `File`, or anything with the same few members. */
export interface UploadFile {
  name: string;
  size: number;
  lastModified: number;
  type: string;
  slice(start: number, end: number): Blob;
}

// ---- retries ----

function sleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(new UploadAbortedError());
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      reject(new UploadAbortedError());
    };
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

/** Runs `call` up to three times; only transient and rate-limit refusals are tried again. */
export async function withRetries<T>(call: () => Promise<T>, backoffMs: number[] = BACKOFF_MS, signal?: AbortSignal): Promise<T> {
  for (let attempt = 1; ; attempt += 1) {
    if (signal?.aborted) throw new UploadAbortedError();
    try {
      return await call();
    } catch (error) {
      if (attempt >= ATTEMPTS || !isRetryableBlobError(error)) throw error;
      await sleep(backoffMs[Math.min(attempt - 1, backoffMs.length - 1)] ?? 0, signal);
    }
  }
}

// ---- fingerprints and saved sessions ----

function keyedHex(localKey: Uint8Array, text: string): string {
  return bytesToHex(hmac(sha256, localKey, utf8Bytes(`${MULTIPART_LABEL}${text}`)));
}

/** The saved session's name for a file: who can read it learns nothing of the file without the local key. */
export function uploadFingerprint(localKey: Uint8Array, file: UploadFile): string {
  return `k1:${keyedHex(localKey, `file:${[file.name, file.size, file.lastModified, file.type].join('|')}`)}`;
}

function partPlainDigest(localKey: Uint8Array, uuid: string, partNumber: number, plainSha256Hex: string): string {
  return keyedHex(localKey, `part:${[uuid, partNumber, plainSha256Hex].join(':')}`);
}

const sessions = () => db.multipartUploads;
const readSession = async (fingerprint: string) => ((await sessions().get(fingerprint)) as MultipartSession | undefined) ?? null;
const saveSession = (session: MultipartSession) => sessions().put({ ...session, parts: session.parts.map((part) => ({ ...part })), updatedAt: Date.now() });
const dropSession = (fingerprint: string) => sessions().delete(fingerprint);

async function abortQuietly(multipart: BlobMultipart, uuid: string, uploadId: string): Promise<void> {
  try {
    await multipart.abort(uuid, uploadId);
  } catch (error) {
    // The store forgets unfinished uploads on its own; the session goes either way.
    console.warn('[blobStore] multipart abort failed:', error instanceof Error ? error.message : error);
  }
}

/** Aborts and forgets sessions a week old or of the older bare-hex fingerprint form. */
async function dropStaleSessions(multipart: BlobMultipart, now: number): Promise<Set<string>> {
  const all = (await sessions().toArray()) as unknown as MultipartSession[];
  const dropped = new Set<string>();
  for (const session of all) {
    const stale = now - (session.updatedAt ?? 0) > SESSION_MAX_AGE_MS || /^[0-9a-f]{64}$/.test(session.fingerprint);
    if (!stale) continue;
    if (session.uuid && session.uploadId) await abortQuietly(multipart, session.uuid, session.uploadId);
    await dropSession(session.fingerprint);
    dropped.add(session.fingerprint);
  }
  return dropped;
}

// ---- the plaintext of an attachment: header, then the file ----

function plainReader(header: Uint8Array, file: UploadFile) {
  return async (start: number, end: number): Promise<Uint8Array> => {
    const out = new Uint8Array(end - start);
    let filled = 0;
    if (start < header.length) {
      const piece = header.subarray(start, Math.min(end, header.length));
      out.set(piece, 0);
      filled = piece.length;
    }
    const fileStart = Math.max(0, start - header.length);
    const fileEnd = end - header.length;
    // In pieces: the engine reads one large slice several times slower than the same bytes as a
    // few pieces of a few MiB (a 40 MB slice took seconds where 4 MiB pieces took under one).
    for (let at = fileStart; at < fileEnd; ) {
      const bytes = new Uint8Array(await file.slice(at, Math.min(fileEnd, at + READ_PIECE_BYTES)).arrayBuffer());
      if (bytes.length === 0) break;
      out.set(bytes, filled);
      filled += bytes.length;
      at += bytes.length;
    }
    return filled === out.length ? out : out.subarray(0, filled);
  };
}

/** The plaintext bytes that part `n` seals. */
function partPlainRange(partNumber: number, plainSize: number, chunkSize: number, partChunks: number): { start: number; end: number } {
  const part = partSealedRange(partNumber, plainSize, chunkSize, partChunks);
  const count = chunkCountFor(plainSize, chunkSize);
  // A part holding only the trailer seals no plaintext.
  if (part.firstChunk >= count) return { start: plainSize, end: plainSize };
  return { start: chunkPlainRange(part.firstChunk, plainSize, chunkSize).start, end: chunkPlainRange(part.lastChunk, plainSize, chunkSize).end };
}

// ---- upload ----

type Layout = { plainSize: number; sealedSize: number; partSize: number; totalParts: number; headerLen: number };

function sessionFits(session: MultipartSession, layout: Layout, epoch: number): boolean {
  return (
    session.plainSize === layout.plainSize &&
    session.sealedSize === layout.sealedSize &&
    session.partSize === layout.partSize &&
    session.totalParts === layout.totalParts &&
    session.headerLen === layout.headerLen &&
    typeof session.saltHex === 'string' && session.saltHex.length === 64 &&
    typeof session.prefixHex === 'string' && session.prefixHex.length === 32 &&
    session.keyEpoch === epoch &&
    Array.isArray(session.parts)
  );
}

class RestartUpload extends Error {}

/**
 * Seals and uploads a file attachment in parts, resuming a saved session of the same file.
 * Answers the new blob's uuid and sizes; `BlobError` "too_large" without multipart, "transient"
 * when two attempts could not finish; the saved session stays for a later try on other failures.
 */
export async function uploadChunkedAttachment(
  file: UploadFile,
  meta: AttachmentMeta,
  keyOf: ChunkKeys,
  backend: BlobBackend,
  options: ChunkedUploadOptions = {},
): Promise<{ uuid: string; sealedSize: number; plainSize: number; resumed: boolean }> {
  if (!backendSupportsMultipart(backend) || !backend.multipart) throw new BlobError('too_large', NO_MULTIPART);
  const multipart = backend.multipart;
  const chunkSize = options.chunkSize ?? CHUNKED_PLAIN_SIZE;
  const partChunks = options.partChunks ?? CHUNKED_PART_CHUNKS;
  const { signal } = options;
  const retry = <T>(call: () => Promise<T>) => withRetries(call, options.backoffMs, signal);
  const sealer = options.sealer ?? sharedChunkSealer();

  const localKey = keyOf.local();
  if (localKey === null) throw new Error(SIGN_OUT);
  try {
    const fingerprint = uploadFingerprint(localKey, file);
    await dropStaleSessions(multipart, Date.now());

    for (let attempt = 1; attempt <= 2; attempt += 1) {
      const current = keyOf.current();
      if (current === null) throw new Error(SIGN_OUT);
      const epoch = current.epoch;
      zeroBytes(current.key);

      // The header carries the uuid only for bound uuids, whose header length differs; new uuids here are plain.
      let session = await readSession(fingerprint);
      const headerFor = (uuid: string) => encodeAttachmentHeader(meta, uuid);
      const layoutFor = (header: Uint8Array): Layout => {
        const plainSize = header.length + file.size;
        return {
          plainSize,
          sealedSize: chunkedSealedSize(plainSize, chunkSize),
          partSize: partChunks * (chunkSize + 16),
          totalParts: partCountFor(plainSize, chunkSize, partChunks),
          headerLen: header.length,
        };
      };

      let resumed = false;
      if (session !== null) {
        const header = headerFor(session.uuid);
        const fits = sessionFits(session, layoutFor(header), epoch) && (await partsStillMatch(session, header));
        if (fits) resumed = true;
        else {
          await abortQuietly(multipart, session.uuid, session.uploadId);
          await dropSession(fingerprint);
          session = null;
        }
      }
      if (session === null) {
        const uuid = crypto.randomUUID().toLowerCase();
        const layout = layoutFor(headerFor(uuid));
        const trailer = createChunkedTrailer(layout.plainSize, chunkSize);
        const created = await retry(() => multipart.create(uuid, layout.sealedSize, layout.totalParts, signal ? { signal } : {}));
        session = {
          fingerprint,
          uuid,
          uploadId: created.uploadId,
          saltHex: bytesToHex(trailer.salt),
          prefixHex: bytesToHex(trailer.noncePrefix),
          ...layout,
          keyEpoch: epoch,
          parts: [],
          updatedAt: Date.now(),
        };
        await saveSession(session);
      }

      try {
        await sendParts(session, headerFor(session.uuid), resumed, attempt);
      } catch (error) {
        if (error instanceof RestartUpload) continue;
        throw error;
      }
      await dropSession(fingerprint);
      return { uuid: session.uuid, sealedSize: session.sealedSize, plainSize: session.plainSize, resumed };
    }
    throw new BlobError('transient', 'Multipart upload could not complete');
  } finally {
    zeroBytes(localKey);
  }

  async function partsStillMatch(session: MultipartSession, header: Uint8Array): Promise<boolean> {
    const read = plainReader(header, file);
    for (const part of session.parts) {
      if (!Number.isInteger(part.partNumber) || part.partNumber < 1 || part.partNumber > session.totalParts) return false;
      const range = partPlainRange(part.partNumber, session.plainSize, chunkSize, partChunks);
      const digest = partPlainDigest(localKey!, session.uuid, part.partNumber, await sha256Hex(await read(range.start, range.end)));
      if (digest !== part.plainSha256) return false;
    }
    return true;
  }

  async function sendParts(session: MultipartSession, header: Uint8Array, resumed: boolean, attempt: number): Promise<void> {
    const read = plainReader(header, file);
    const trailer: ChunkedTrailer = {
      chunkSize,
      plainSize: session.plainSize,
      salt: hexToBytes(session.saltHex),
      noncePrefix: hexToBytes(session.prefixHex),
    };
    const restart = async () => {
      await abortQuietly(multipart, session.uuid, session.uploadId);
      await dropSession(session.fingerprint);
      throw new RestartUpload();
    };
    const done = (part: SavedPart | undefined) => part?.etag !== undefined && part.sealedSha256 !== undefined;
    const report = (partNumber: number) => {
      const completed = session.parts.filter(done);
      const bytesSent = completed.reduce((sum, part) => {
        const range = partPlainRange(part.partNumber, session.plainSize, chunkSize, partChunks);
        return sum + Math.max(0, range.end - Math.max(range.start, session.headerLen));
      }, 0);
      options.onProgress?.({
        fraction: completed.length / session.totalParts,
        bytesSent,
        totalBytes: file.size,
        partNumber,
        totalParts: session.totalParts,
        completedParts: completed.length,
        resumed,
      });
    };

    for (let partNumber = 1; partNumber <= session.totalParts; partNumber += 1) {
      if (signal?.aborted) throw new UploadAbortedError();
      let saved = session.parts.find((part) => part.partNumber === partNumber);
      if (done(saved)) continue;
      const range = partPlainRange(partNumber, session.plainSize, chunkSize, partChunks);
      const plain = await read(range.start, range.end);
      const plainSha256 = partPlainDigest(localKey!, session.uuid, partNumber, await sha256Hex(plain));
      if (saved !== undefined && saved.plainSha256 !== plainSha256) await restart();
      if (saved === undefined) {
        saved = { partNumber, plainSha256 };
        session.parts.push(saved);
        session.parts.sort((a, b) => a.partNumber - b.partNumber);
      }
      saved.plainSha256 = plainSha256;
      await saveSession(session);

      const current = keyOf.current();
      if (current === null) throw new Error(SIGN_OUT);
      // Every chunk of an object is under one key: a phrase change mid-upload starts it over.
      if (current.epoch !== session.keyEpoch) {
        zeroBytes(current.key);
        await restart();
      }
      let sealed: Uint8Array;
      try {
        sealed = await sealChunkedPart(current.key, session.uuid, trailer, partNumber, (start, end) => plain.subarray(start - range.start, end - range.start), partChunks, sealer);
      } finally {
        zeroBytes(current.key);
        plain.fill(0);
      }
      const sealedSha256 = await sha256Hex(sealed);
      let answer: { etag: string; receipt?: string };
      try {
        answer = await retry(() => multipart.uploadPart(session.uuid, session.uploadId, partNumber, sealed, sealedSha256, signal));
      } catch (error) {
        if (attempt === 1 && error instanceof BlobError && error.kind === 'not_found') await restart();
        throw error;
      }
      saved.sealedSha256 = sealedSha256;
      saved.etag = answer.etag;
      if (answer.receipt !== undefined) saved.receipt = answer.receipt;
      else delete saved.receipt;
      await saveSession(session);
      report(partNumber);
    }

    // Only the files host hands out receipts; where it did, every part must have one.
    const issuesReceipts = session.parts.some((part) => part.receipt !== undefined);
    const parts: MultipartPart[] = [];
    for (let partNumber = 1; partNumber <= session.totalParts; partNumber += 1) {
      const part = session.parts.find((entry) => entry.partNumber === partNumber);
      if (!done(part)) throw new BlobError('transient', `Part ${partNumber} was not uploaded`);
      if (issuesReceipts && part!.receipt === undefined) throw new BlobError('transient', `Missing receipt for part ${partNumber}`);
      parts.push({
        partNumber,
        etag: part!.etag!,
        sha256: part!.sealedSha256!,
        ...(part!.receipt !== undefined ? { receipt: part!.receipt } : {}),
      });
    }
    try {
      await retry(() => multipart.complete(session.uuid, session.uploadId, parts, signal));
    } catch (error) {
      if (error instanceof BlobError && error.kind === 'exists') {
        // Already complete: a finish whose answer was lost.
      } else if (attempt === 1 && error instanceof BlobError && error.kind === 'not_found') {
        await restart();
      } else throw error;
    }
    options.onProgress?.({
      fraction: 1,
      bytesSent: file.size,
      totalBytes: file.size,
      partNumber: session.totalParts,
      totalParts: session.totalParts,
      completedParts: session.totalParts,
      resumed,
    });
  }
}

/** Aborts and forgets the saved upload of this file; true when there was one. */
export async function abortSavedChunkedUpload(file: UploadFile, keyOf: ChunkKeys, backend: BlobBackend): Promise<boolean> {
  const localKey = keyOf.local();
  if (localKey === null) return false;
  try {
    const fingerprint = uploadFingerprint(localKey, file);
    const session = await readSession(fingerprint);
    if (session === null) return false;
    if (backend.multipart) await abortQuietly(backend.multipart, session.uuid, session.uploadId);
    await dropSession(fingerprint);
    return true;
  } finally {
    zeroBytes(localKey);
  }
}

// ---- reading ----

export type Format2Probe =
  | { kind: 'no-range' }
  | { kind: 'missing' }
  | { kind: 'format2'; trailer: ChunkedTrailer; trailerBytes: Uint8Array; total: number }
  | { kind: 'format1'; total: number; wholeBytes?: Uint8Array };

/** Which format an object is in, from its last 80 bytes. */
export async function probeFormat2(uuid: string, backend: BlobBackend): Promise<Format2Probe> {
  if (!backend.getRange) return { kind: 'no-range' };
  const answer = await backend.getRange(uuid, `bytes=-${CHUNKED_TRAILER_BYTES}`);
  if (answer === null) return { kind: 'missing' };
  const tail = answer.bytes.length > CHUNKED_TRAILER_BYTES ? answer.bytes.subarray(answer.bytes.length - CHUNKED_TRAILER_BYTES) : answer.bytes;
  const trailer = tryParseChunkedTrailer(tail, answer.total);
  if (trailer !== null) return { kind: 'format2', trailer, trailerBytes: tail.slice(), total: answer.total };
  return { kind: 'format1', total: answer.total, ...(answer.whole ? { wholeBytes: answer.bytes } : {}) };
}

export interface ReadOptions {
  backoffMs?: number[];
  onMeta?: (meta: AttachmentMeta) => void;
  onProgress?: (fraction: number) => void;
  /** When the object was written (ms): an object newer than the last key change opens with the current key only. */
  writtenAt?: number | null;
}

/** Reads sealed chunk `index` by range; a short or missing answer is damage. */
async function readSealedChunk(uuid: string, trailer: ChunkedTrailer, index: number, backend: BlobBackend, backoffMs?: number[]): Promise<Uint8Array> {
  const getRange = backend.getRange;
  if (!getRange) throw new BlobError('transient', 'Storage backend does not support range reads');
  const range = chunkSealedRange(index, trailer.plainSize, trailer.chunkSize);
  const answer = await withRetries(() => getRange.call(backend, uuid, `bytes=${range.start}-${range.end - 1}`), backoffMs);
  if (answer === null) throw new BlobDamagedError(uuid);
  // A store that ignores ranges answers the whole object.
  const bytes = answer.whole ? answer.bytes.subarray(range.start, range.end) : answer.bytes;
  if (bytes.length !== range.length) throw new BlobDamagedError(uuid);
  return bytes;
}

/** Opens chunk 0 with the account's keys of every epoch: the file key that opens it and the epoch it belongs to. */
function openFirstChunk(
  uuid: string,
  trailer: ChunkedTrailer,
  trailerBytes: Uint8Array,
  sealed: Uint8Array,
  keyOf: ChunkKeys,
  writtenAt?: number | null,
): { fileKey: Uint8Array; plain: Uint8Array; epoch: number } {
  const current = keyOf.current();
  if (current === null) throw new Error(SIGN_OUT);
  const uuidBytes = uuidToBytes(uuid);
  const isFinal = chunkCountFor(trailer.plainSize, trailer.chunkSize) === 1;
  try {
    const opened = openWithRingAt(
      'sync',
      current.key,
      (accountKey) => {
        const fileKey = deriveChunkedFileKey(accountKey, trailer.salt, uuid);
        try {
          return { fileKey, plain: openChunkWithFileKey(fileKey, trailerBytes, trailer.noncePrefix, uuidBytes, 0, isFinal, sealed) };
        } catch (error) {
          fileKey.fill(0);
          throw error;
        }
      },
      null,
      writtenAt ?? null,
    );
    return { ...opened.value, epoch: opened.epoch };
  } catch (error) {
    throw new BlobDamagedError(uuid, error);
  } finally {
    zeroBytes(current.key);
  }
}

/**
 * The plaintext pieces of a chunked attachment in order, after its header: each chunk read by
 * range and opened; `onOpened` hears the metadata and the epoch once chunk 0 opened.
 */
async function* format2Pieces(
  uuid: string,
  trailer: ChunkedTrailer,
  trailerBytes: Uint8Array,
  keyOf: ChunkKeys,
  backend: BlobBackend,
  options: ReadOptions,
  onOpened: (meta: AttachmentMeta, epoch: number) => void,
): AsyncGenerator<Uint8Array> {
  if (!backend.getRange) throw new BlobError('transient', 'Storage backend does not support range reads');
  if (tryParseChunkedTrailer(trailerBytes, chunkedSealedSize(trailer.plainSize, trailer.chunkSize)) === null) throw new BlobDamagedError(uuid);
  const count = chunkCountFor(trailer.plainSize, trailer.chunkSize);
  const uuidBytes = uuidToBytes(uuid);
  const first = openFirstChunk(uuid, trailer, trailerBytes, await readSealedChunk(uuid, trailer, 0, backend, options.backoffMs), keyOf, options.writtenAt);
  const { fileKey } = first;
  try {
    let head: Uint8Array | null = first.plain;
    for (let index = 0; index < count; index += 1) {
      let plain: Uint8Array;
      if (index === 0) plain = first.plain;
      else {
        const sealed = await readSealedChunk(uuid, trailer, index, backend, options.backoffMs);
        try {
          plain = openChunkWithFileKey(fileKey, trailerBytes, trailer.noncePrefix, uuidBytes, index, index === count - 1, sealed);
        } catch (error) {
          throw new BlobDamagedError(uuid, error);
        }
      }
      if (head !== null) {
        // The header may run past the first chunk when chunks are small.
        let gathered = plain;
        if (index > 0) {
          gathered = new Uint8Array(head.length + plain.length);
          gathered.set(head, 0);
          gathered.set(plain, head.length);
        }
        const length = gathered.length >= 4 ? new DataView(gathered.buffer, gathered.byteOffset, 4).getUint32(0, true) : Infinity;
        if (gathered.length < 4 + Math.min(length, 10_001) && index < count - 1) {
          head = gathered;
          continue;
        }
        const { meta, dataStart } = readAttachmentHeader(gathered, uuid);
        onOpened(meta, first.epoch);
        plain = gathered.subarray(dataStart);
        head = null;
      }
      options.onProgress?.((index + 1) / count);
      if (plain.length > 0) yield plain;
    }
  } finally {
    fileKey.fill(0);
  }
}

/** Streams a chunked attachment's file bytes into `sink`; answers its metadata and key epoch. */
export async function streamDecryptFormat2(
  uuid: string,
  trailer: ChunkedTrailer,
  trailerBytes: Uint8Array,
  keyOf: ChunkKeys,
  backend: BlobBackend,
  sink: (piece: Uint8Array) => Promise<void> | void,
  options: ReadOptions = {},
): Promise<{ meta: AttachmentMeta; epoch: number }> {
  let opened: { meta: AttachmentMeta; epoch: number } | null = null;
  for await (const piece of format2Pieces(uuid, trailer, trailerBytes, keyOf, backend, options, (meta, epoch) => {
    opened = { meta, epoch };
    options.onMeta?.(meta);
  })) {
    await sink(piece);
  }
  if (opened === null) throw new BlobDamagedError(uuid);
  return opened;
}

/** A chunked attachment held whole, for inline previews; `Format2TooLargeError` over 200,000,000 bytes. */
export async function decryptFormat2ToMemory(
  uuid: string,
  trailer: ChunkedTrailer,
  trailerBytes: Uint8Array,
  keyOf: ChunkKeys,
  backend: BlobBackend,
  options: ReadOptions = {},
): Promise<{ meta: AttachmentMeta; data: Uint8Array }> {
  if (trailer.plainSize > INLINE_MAX_BYTES) throw new Format2TooLargeError(trailer.plainSize);
  const data = new Uint8Array(trailer.plainSize);
  let filled = 0;
  const { meta } = await streamDecryptFormat2(uuid, trailer, trailerBytes, keyOf, backend, (piece) => {
    data.set(piece, filled);
    filled += piece.length;
  }, options);
  return { meta, data: data.subarray(0, filled) };
}

/** The metadata, then the file's bytes as they are read and opened. */
export async function openFormat2Stream(
  uuid: string,
  trailer: ChunkedTrailer,
  trailerBytes: Uint8Array,
  keyOf: ChunkKeys,
  backend: BlobBackend,
  options: ReadOptions = {},
): Promise<{ meta: AttachmentMeta; chunks: AsyncIterable<Uint8Array> }> {
  let meta: AttachmentMeta | null = null;
  const pieces = format2Pieces(uuid, trailer, trailerBytes, keyOf, backend, options, (opened) => {
    meta = opened;
  });
  const first = await pieces.next();
  if (meta === null) throw new BlobDamagedError(uuid);
  async function* chunks(): AsyncGenerator<Uint8Array> {
    if (!first.done) yield first.value;
    yield* pieces;
  }
  return { meta, chunks: chunks() };
}

// ---- sealing again under the current key ----

/**
 * Seals a chunked object again under the current key, part by part from its old chunks, and
 * overwrites it: "current" when it already opens with the current epoch, else "rewritten".
 */
export async function reencryptFormat2Object(
  uuid: string,
  trailer: ChunkedTrailer,
  trailerBytes: Uint8Array,
  keyOf: ChunkKeys,
  backend: BlobBackend,
  options: { partChunks?: number; backoffMs?: number[]; writtenAt?: number | null; sealer?: ChunkSealer } = {},
): Promise<'current' | 'rewritten'> {
  const fingerprint = `reencrypt:${uuid}`;
  const sealed0 = await readSealedChunk(uuid, trailer, 0, backend, options.backoffMs);
  const first = openFirstChunk(uuid, trailer, trailerBytes, sealed0, keyOf, options.writtenAt);
  const oldKey = first.fileKey;
  first.plain.fill(0);
  const retry = <T>(call: () => Promise<T>) => withRetries(call, options.backoffMs);
  try {
    const current = keyOf.current();
    if (current === null) throw new Error(SIGN_OUT);
    const { epoch } = current;
    zeroBytes(current.key);
    if (first.epoch === epoch) {
      await dropSession(fingerprint);
      return 'current';
    }
    if (!backendSupportsMultipart(backend) || !backend.multipart) throw new BlobError('too_large', NO_MULTIPART);
    const multipart = backend.multipart;
    const saved = await readSession(fingerprint);
    if (saved !== null) {
      await abortQuietly(multipart, saved.uuid, saved.uploadId);
      await dropSession(fingerprint);
    }

    const partChunks = options.partChunks ?? CHUNKED_PART_CHUNKS;
    const { plainSize, chunkSize } = trailer;
    const next = createChunkedTrailer(plainSize, chunkSize);
    const sealedSize = chunkedSealedSize(plainSize, chunkSize);
    const totalParts = partCountFor(plainSize, chunkSize, partChunks);
    const created = await retry(() => multipart.create(uuid, sealedSize, totalParts, { overwrite: true }));
    const session: MultipartSession = {
      fingerprint,
      uuid,
      uploadId: created.uploadId,
      saltHex: bytesToHex(next.salt),
      prefixHex: bytesToHex(next.noncePrefix),
      plainSize,
      sealedSize,
      partSize: partChunks * (chunkSize + 16),
      totalParts,
      headerLen: 0,
      keyEpoch: epoch,
      parts: [],
      updatedAt: Date.now(),
    };
    await saveSession(session);
    try {
      const uuidBytes = uuidToBytes(uuid);
      const count = chunkCountFor(plainSize, chunkSize);
      let nextChunk = 0;
      // Each old chunk is read once, in order, as the new part asks for it.
      const readOld = async (start: number, end: number): Promise<Uint8Array> => {
        const range = chunkPlainRange(nextChunk, plainSize, chunkSize);
        if (nextChunk >= count || start !== range.start || end !== range.end) throw new Error(`Unexpected chunk slice ${start}-${end}`);
        const index = nextChunk;
        nextChunk += 1;
        const sealed = index === 0 ? sealed0 : await readSealedChunk(uuid, trailer, index, backend, options.backoffMs);
        try {
          return openChunkWithFileKey(oldKey, trailerBytes, trailer.noncePrefix, uuidBytes, index, range.isFinal, sealed);
        } catch (error) {
          throw new BlobDamagedError(uuid, error);
        }
      };
      const parts: MultipartPart[] = [];
      for (let partNumber = 1; partNumber <= totalParts; partNumber += 1) {
        const key = keyOf.current();
        if (key === null) throw new Error(SIGN_OUT);
        let part: Uint8Array;
        try {
          part = await sealChunkedPart(key.key, uuid, next, partNumber, readOld, partChunks, options.sealer ?? sharedChunkSealer());
        } finally {
          zeroBytes(key.key);
        }
        const sha = await sha256Hex(part);
        const answer = await retry(() => multipart.uploadPart(uuid, session.uploadId, partNumber, part, sha));
        parts.push({ partNumber, etag: answer.etag, sha256: sha, ...(answer.receipt !== undefined ? { receipt: answer.receipt } : {}) });
        session.parts.push({ partNumber, plainSha256: '', sealedSha256: sha, etag: answer.etag, ...(answer.receipt !== undefined ? { receipt: answer.receipt } : {}) });
        await saveSession(session);
      }
      await retry(() => multipart.complete(uuid, session.uploadId, parts));
      await dropSession(fingerprint);
      return 'rewritten';
    } catch (error) {
      await abortQuietly(multipart, uuid, session.uploadId);
      await dropSession(fingerprint);
      throw error;
    }
  } finally {
    oldKey.fill(0);
  }
}
