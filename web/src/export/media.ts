// Reading the pictures and files an export carries: every read answers bytes or a missing entry with
// its reason, so that no unreadable picture or file ever stops an export; and turning the media a
// single note refers to into data URLs, so that its exported file stands on its own.
import type { AttachmentRecord, MediaSource, MissingMedia } from '../backup/fullBackup';
import { pictureExtension } from '../editor/mediaStore';
import { cleanMime } from '../syntax/media';

const UUID = '[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}';
const PICTURE_REFERENCE = new RegExp(`zq:img/(${UUID})`, 'g');
// A one-line picture embed of a file: ![alt](zq:file/<id> "title")
const FILE_EMBED = new RegExp(`!\\[([^\\]\\n]*)\\]\\(zq:file/(${UUID})((?:[ \\t]+"[^"\\n]*")?)\\)`, 'g');

/** The chunked large-file format cannot be read in one piece; the stores throw an error of this name. */
export const TOO_LARGE_ERROR = 'Format2TooLargeError';

export type ReadOutcome<T> = { ok: true; value: T } | { ok: false; missing: MissingMedia };

/**
 * Reads one picture or file: no source records "failed", an unknown id "notFound", a file in the
 * chunked format "tooLarge" (or is thrown on when `passTooLarge`, for a caller that can stream it),
 * any other error "failed" after logging it.
 */
export async function readMedia<T>(kind: 'image' | 'file', id: string, read: ((id: string) => Promise<T | null>) | undefined, passTooLarge = false): Promise<ReadOutcome<T>> {
  const missing = (reason: MissingMedia['reason']): ReadOutcome<T> => ({ ok: false, missing: { id, kind, reason } });
  if (!read) return missing('failed');
  try {
    const value = await read(id);
    return value === null || value === undefined ? missing('notFound') : { ok: true, value };
  } catch (error) {
    if (error instanceof Error && error.name === TOO_LARGE_ERROR) {
      if (passTooLarge) throw error;
      return missing('tooLarge');
    }
    console.error(`[export] reading ${kind} ${id} failed:`, error);
    return missing('failed');
  }
}

/** A picture's media type from its first bytes; JPEG for anything unknown or too short to tell. */
export function sniffPictureType(bytes: Uint8Array): string {
  if (bytes.length < 12) return 'image/jpeg';
  const ascii = (from: number, text: string) => [...text].every((char, index) => bytes[from + index] === char.charCodeAt(0));
  if (bytes[0] === 137 && ascii(1, 'PNG')) return 'image/png';
  if (ascii(0, 'GIF8')) return 'image/gif';
  if (ascii(0, 'RIFF') && ascii(8, 'WEBP')) return 'image/webp';
  if (ascii(0, 'BM')) return 'image/bmp';
  return 'image/jpeg';
}

/** The file extension of a sniffed picture type. */
export const pictureTypeExtension = (type: string): string => pictureExtension(type) ?? type.slice('image/'.length);

function base64(bytes: Uint8Array): string {
  let binary = '';
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return btoa(binary);
}

export const dataUrl = (type: string, bytes: Uint8Array): string => `data:${type};base64,${base64(bytes)}`;

/**
 * The body with every picture reference and every picture embed of a file as a data URL, and the
 * media that could not be read (their references stay). Each id is read once, all concurrently.
 */
export async function inlineMedia(body: string, media: Partial<MediaSource>): Promise<{ body: string; missing: MissingMedia[] }> {
  const pictureIds = [...new Set([...body.matchAll(PICTURE_REFERENCE)].map((match) => match[1]!))];
  const fileIds = [...new Set([...body.matchAll(FILE_EMBED)].map((match) => match[2]!))];
  const missing: MissingMedia[] = [];
  const pictures = new Map<string, string>();
  const files = new Map<string, string>();
  await Promise.all([
    ...pictureIds.map(async (id) => {
      const read = await readMedia('image', id, media.picture?.bind(media));
      if (read.ok) pictures.set(id, dataUrl(sniffPictureType(read.value), read.value));
      else missing.push(read.missing);
    }),
    ...fileIds.map(async (id) => {
      const read = await readMedia<AttachmentRecord>('file', id, media.attachment?.bind(media));
      if (!read.ok) {
        missing.push(read.missing);
        return;
      }
      const stated = cleanMime(read.value.meta.mime, '');
      files.set(id, dataUrl(stated.startsWith('image/') ? stated : sniffPictureType(read.value.data), read.value.data));
    }),
  ]);
  const inlined = body
    .replace(FILE_EMBED, (whole, alt: string, id: string, title: string) => (files.has(id) ? `![${alt}](${files.get(id)}${title})` : whole))
    .replace(PICTURE_REFERENCE, (whole, id: string) => pictures.get(id) ?? whole);
  return { body: inlined, missing: sortMissing(missing) };
}

// Concurrent reads finish in any order; the list reads the same on every run.
function sortMissing(missing: MissingMedia[]): MissingMedia[] {
  return missing.sort((a, b) => (a.kind === b.kind ? a.id.localeCompare(b.id) : a.kind === 'image' ? -1 : 1));
}

/** Two missing lists as one, each id once. */
export function mergeMissing(into: MissingMedia[], more: readonly MissingMedia[]): void {
  for (const entry of more) if (!into.some((held) => held.id === entry.id && held.kind === entry.kind)) into.push(entry);
}
