// The plaintext of a file attachment: a 4-byte little-endian length, that many bytes of UTF-8 JSON
// metadata, then the file's bytes. A bound uuid (version digit 8) also carries its own id inside.
import { BlobDamagedError } from './types';

export interface AttachmentMeta {
  name: string;
  mime: string;
  size: number;
}

export const ATTACHMENT_HEADER_MIN = 2;
export const ATTACHMENT_HEADER_MAX = 10_000;

/** A uuid whose version digit is 8: its blob names itself inside its plaintext. */
export const isBoundUuid = (uuid: string): boolean => uuid.length === 36 && uuid[14] === '8';

/** The length prefix and metadata JSON that open an attachment's plaintext. */
export function encodeAttachmentHeader(meta: AttachmentMeta, uuid: string): Uint8Array {
  const json = new TextEncoder().encode(
    JSON.stringify({ name: meta.name, mime: meta.mime, size: meta.size, ...(isBoundUuid(uuid) ? { id: uuid.toLowerCase() } : {}) }),
  );
  const header = new Uint8Array(4 + json.length);
  new DataView(header.buffer).setUint32(0, json.length, true);
  header.set(json, 4);
  return header;
}

/**
 * Reads the header at the start of `plain` (the whole plaintext, or at least its beginning):
 * the metadata and where the file's bytes start. Anything out of shape is `BlobDamagedError`.
 */
export function readAttachmentHeader(plain: Uint8Array, uuid: string): { meta: AttachmentMeta; dataStart: number } {
  if (plain.length < 4) throw new BlobDamagedError(uuid);
  const length = new DataView(plain.buffer, plain.byteOffset, plain.byteLength).getUint32(0, true);
  if (length < ATTACHMENT_HEADER_MIN || length > ATTACHMENT_HEADER_MAX || length + 4 > plain.length) throw new BlobDamagedError(uuid);
  let parsed: unknown;
  try {
    parsed = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(plain.subarray(4, 4 + length)));
  } catch (error) {
    throw new BlobDamagedError(uuid, error);
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) throw new BlobDamagedError(uuid);
  const record = parsed as Record<string, unknown>;
  if (typeof record.name !== 'string' || typeof record.mime !== 'string' || typeof record.size !== 'number') throw new BlobDamagedError(uuid);
  const id = record.id;
  if (isBoundUuid(uuid) ? typeof id !== 'string' || id.toLowerCase() !== uuid.toLowerCase() : id !== undefined) throw new BlobDamagedError(uuid);
  return { meta: { name: record.name, mime: record.mime, size: record.size }, dataStart: 4 + length };
}

/** The largest file sealed whole; larger ones go up in the chunked format where the store takes parts. */
export const WHOLE_ATTACHMENT_MAX_BYTES = 50_000_000;
/** The largest file a store without multipart uploads takes. */
export const UNCHUNKED_ATTACHMENT_MAX_BYTES = 100_000_000;
export const ATTACHMENT_TOO_LARGE_MESSAGE = 'Files over 100 MB require cloud storage or S3 Own Storage.';

/**
 * How a file of `size` bytes is stored: "chunked" over 50,000,000 bytes when chunked uploads may run
 * (a store with multipart, outside the demo and a local-only vault); else "whole" up to
 * 100,000,000 bytes; else "refused" for good with `ATTACHMENT_TOO_LARGE_MESSAGE`.
 */
export function attachmentUploadForm(size: number, chunkedAllowed: boolean): 'whole' | 'chunked' | 'refused' {
  if (size > WHOLE_ATTACHMENT_MAX_BYTES && chunkedAllowed) return 'chunked';
  if (size > UNCHUNKED_ATTACHMENT_MAX_BYTES) return 'refused';
  return 'whole';
}
