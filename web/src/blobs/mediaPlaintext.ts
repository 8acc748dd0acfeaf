// The plaintext forms sealed into picture and attachment blobs, and their checks on the way back.
// A blob under a bound id (version digit "8") carries that id inside, so a blob copied under another
// name does not open as that name's file.
import { encodeAttachmentHeader, isBoundUuid, readAttachmentHeader, type AttachmentMeta } from './attachmentPlain';
import { BlobDamagedError } from './types';

export type { AttachmentMeta };

const BIND_MAGIC = new Uint8Array([0x00, 0x5a, 0x51, 0x42, 0x49, 0x4e, 0x44, 0x31]);
const PICTURE_HEADER_MIN = 2;
const PICTURE_HEADER_MAX = 1_000;

const encoder = new TextEncoder();
const strictDecoder = new TextDecoder('utf-8', { fatal: true });

function lengthPrefixed(header: Uint8Array, body: Uint8Array, lead: Uint8Array): Uint8Array {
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
  const header = encodeAttachmentHeader({ ...meta, mime: meta.mime || 'application/octet-stream' }, uuid);
  const out = new Uint8Array(header.length + bytes.length);
  out.set(header);
  out.set(bytes, header.length);
  return out;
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
    if (bound) throw new BlobDamagedError(uuid);
    return plain;
  }
  const at = BIND_MAGIC.length;
  if (plain.length < at + 4) throw new BlobDamagedError(uuid);
  const length = new DataView(plain.buffer, plain.byteOffset, plain.byteLength).getUint32(at, true);
  if (length < PICTURE_HEADER_MIN || length > PICTURE_HEADER_MAX || at + 4 + length > plain.length) {
    throw new BlobDamagedError(uuid);
  }
  const header = jsonObject(plain.subarray(at + 4, at + 4 + length));
  if (!header || !idMatches(uuid, header.id)) throw new BlobDamagedError(uuid);
  return plain.subarray(at + 4 + length);
}

/** A file's metadata (without `id`) and bytes from its opened plaintext. Errors: `BlobDamagedError`. */
export function readAttachmentPlaintext(uuid: string, plain: Uint8Array): { meta: AttachmentMeta; data: Uint8Array } {
  const { meta, dataStart } = readAttachmentHeader(plain, uuid);
  return { meta, data: plain.subarray(dataStart) };
}
