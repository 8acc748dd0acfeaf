// The plaintext forms sealed into picture and attachment blobs, and their checks on the way back.
// A blob under a bound id (version digit "8") carries that id inside, so a blob copied under another
// name does not open as that name's file.
import { BlobDamagedError } from './blobDamaged';

export type AttachmentMeta = { name: string; mime: string; size: number };

const BIND_MAGIC = new Uint8Array([0x00, 0x5a, 0x51, 0x42, 0x49, 0x4e, 0x44, 0x31]);
const PICTURE_HEADER_MIN = 2;
const PICTURE_HEADER_MAX = 1_000;
const ATTACHMENT_HEADER_MIN = 2;
const ATTACHMENT_HEADER_MAX = 10_000;

/** Whether the id is a bound one: 36 characters with the version digit "8". */
export const isBoundUuid = (uuid: string): boolean => uuid.length === 36 && uuid[14] === '8';

const encoder = new TextEncoder();
const strictDecoder = new TextDecoder('utf-8', { fatal: true });

function lengthPrefixed(header: Uint8Array, body: Uint8Array, lead: Uint8Array = new Uint8Array(0)): Uint8Array {
  const out = new Uint8Array(lead.length + 4 + header.length + body.length);
  out.set(lead, 0);
  new DataView(out.buffer).setUint32(lead.length, header.length, true);
  out.set(header, lead.length + 4);
  out.set(body, lead.length + 4 + header.length);
  return out;
}

/** The bytes sealed for a picture: its bytes, behind the id header for a bound id. */
export function picturePlaintext(uuid: string, bytes: Uint8Array): Uint8Array {
  if (!isBoundUuid(uuid)) return bytes;
  return lengthPrefixed(encoder.encode(JSON.stringify({ id: uuid.toLowerCase() })), bytes, BIND_MAGIC);
}

/** The bytes sealed for a file: the metadata header (with the id for a bound id), then the file. */
export function attachmentPlaintext(uuid: string, meta: AttachmentMeta, bytes: Uint8Array): Uint8Array {
  return lengthPrefixed(attachmentHeader(uuid, meta), bytes);
}

/** The metadata header's JSON bytes, as the chunked upload also writes it. */
export function attachmentHeader(uuid: string, meta: AttachmentMeta): Uint8Array {
  const fields: Record<string, unknown> = { name: meta.name, mime: meta.mime || 'application/octet-stream', size: meta.size };
  if (isBoundUuid(uuid)) fields.id = uuid.toLowerCase();
  return encoder.encode(JSON.stringify(fields));
}

const startsWithMagic = (bytes: Uint8Array) => bytes.length >= BIND_MAGIC.length && BIND_MAGIC.every((byte, index) => bytes[index] === byte);

function jsonObject(bytes: Uint8Array): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(strictDecoder.decode(bytes));
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

const idMatches = (uuid: string, id: unknown) => typeof id === 'string' && id.toLowerCase() === uuid.toLowerCase();

/**
 * A picture's bytes from its opened plaintext. A bound id needs the header naming it; a plain id takes
 * the bytes as they are unless they start with the header, which is then checked the same way.
 * Errors: `BlobDamagedError`.
 */
export function readPicturePlaintext(uuid: string, plain: Uint8Array): Uint8Array {
  const bound = isBoundUuid(uuid);
  if (!startsWithMagic(plain)) {
    if (bound) throw new BlobDamagedError(uuid, 'picture without its id header');
    return plain;
  }
  const at = BIND_MAGIC.length;
  if (plain.length < at + 4) throw new BlobDamagedError(uuid, 'picture header cut short');
  const length = new DataView(plain.buffer, plain.byteOffset, plain.byteLength).getUint32(at, true);
  if (length < PICTURE_HEADER_MIN || length > PICTURE_HEADER_MAX || at + 4 + length > plain.length) {
    throw new BlobDamagedError(uuid, 'invalid picture header length');
  }
  const header = jsonObject(plain.subarray(at + 4, at + 4 + length));
  if (!header || !idMatches(uuid, header.id)) throw new BlobDamagedError(uuid, 'picture header names another id');
  return plain.subarray(at + 4 + length);
}

/**
 * A file's metadata (without `id`) and bytes from its opened plaintext.
 * Errors: `BlobDamagedError` ("Attachment blob too short", "Invalid attachment header length", or a
 * header that is not the metadata of this id).
 */
export function readAttachmentPlaintext(uuid: string, plain: Uint8Array): { meta: AttachmentMeta; data: Uint8Array } {
  if (plain.length < 5) throw new BlobDamagedError(uuid, 'Attachment blob too short');
  const length = new DataView(plain.buffer, plain.byteOffset, plain.byteLength).getUint32(0, true);
  if (length < ATTACHMENT_HEADER_MIN || length > ATTACHMENT_HEADER_MAX || 4 + length > plain.length) {
    throw new BlobDamagedError(uuid, 'Invalid attachment header length');
  }
  const header = jsonObject(plain.subarray(4, 4 + length));
  if (!header || typeof header.name !== 'string' || typeof header.mime !== 'string' || typeof header.size !== 'number') {
    throw new BlobDamagedError(uuid, 'Invalid attachment header');
  }
  const idOk = isBoundUuid(uuid) ? idMatches(uuid, header.id) : header.id === undefined;
  if (!idOk) throw new BlobDamagedError(uuid, 'attachment header names another id');
  return { meta: { name: header.name, mime: header.mime, size: header.size }, data: plain.subarray(4 + length) };
}
