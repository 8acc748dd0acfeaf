import { db } from '../db/database';
import { cleanAttachmentName, cleanMime } from '../syntax/media';

// Where the editor's pictures and files live. The stored bytes sit in the local database, whose rows for
// pictures and files are sealed at rest; uploading them to the account is the sync side's work, which
// takes the rows marked as waiting. Another area may hand the editor a store of its own.

export type StoredAttachment = { uuid: string; name: string; size: number; mime: string };

/** How far a file's upload got (0 to 1), and a way to stop it. */
export type AttachmentStoreOptions = { onProgress?: (fraction: number) => void; signal?: AbortSignal };

/** A stored file, or one too large to open here that can only be saved to disk. */
export type LoadedAttachment = { blob: Blob; name: string } | { name: string; saveToDisk: () => Promise<boolean | null> };

export type EditorMedia = {
  /** The picture's bytes with their type, or null when this device does not hold it. */
  loadPicture(uuid: string): Promise<Blob | null>;
  /** Stores a picture and gives its id; the same bytes stored twice give the same id. */
  storePicture(picture: Blob): Promise<string>;
  loadAttachment(uuid: string): Promise<LoadedAttachment | null>;
  storeAttachment(file: Blob, name: string, options?: AttachmentStoreOptions): Promise<StoredAttachment>;
  /** The user hides encrypted media: pictures show as their text only, and files are not offered. */
  mediaHidden(): boolean;
};

/** A picture's type from its first bytes, or null when it is none the program shows. */
export function pictureMime(bytes: Uint8Array): string | null {
  const starts = (...values: number[]) => values.every((value, index) => bytes[index] === value);
  const ascii = (from: number, text: string) => [...text].every((char, index) => bytes[from + index] === char.charCodeAt(0));
  if (starts(0x89, 0x50, 0x4e, 0x47)) return 'image/png';
  if (starts(0xff, 0xd8, 0xff)) return 'image/jpeg';
  if (ascii(0, 'GIF8')) return 'image/gif';
  if (ascii(0, 'RIFF') && ascii(8, 'WEBP')) return 'image/webp';
  if (ascii(4, 'ftypavi')) return 'image/avif';
  if (ascii(0, 'BM')) return 'image/bmp';
  const head = new TextDecoder().decode(bytes.subarray(0, 512)).trimStart().toLowerCase();
  if (head.startsWith('<svg') || (head.startsWith('<?xml') && head.includes('<svg'))) return 'image/svg+xml';
  return null;
}

const PICTURE_EXTENSIONS: Readonly<Record<string, string>> = {
  'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/webp': 'webp', 'image/bmp': 'bmp', 'image/avif': 'avif',
  'image/svg+xml': 'svg', 'image/tiff': 'tiff', 'image/heic': 'heic',
};

/** The file extension a picture type is saved under, or null for a type that is no picture. */
export const pictureExtension = (mime: string): string | null => PICTURE_EXTENSIONS[mime] ?? null;

async function contentHash(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

const bytesOf = async (blob: Blob): Promise<Uint8Array<ArrayBuffer>> => new Uint8Array(await blob.arrayBuffer());

export const localMedia = {
  async loadPicture(uuid) {
    const row = await db.imageCache.get(uuid);
    if (!row) return null;
    const data = new Uint8Array(row.data);
    return new Blob([data], { type: pictureMime(data) ?? 'application/octet-stream' });
  },
  async storePicture(picture) {
    const data = await bytesOf(picture);
    const hash = await contentHash(data);
    const known = await db.imageDedup.get(hash);
    // A known hash whose bytes went away (cleaned up) is stored again under a fresh id.
    if (known && (await db.imageCache.get(known.uuid))) return known.uuid;
    const uuid = crypto.randomUUID();
    await db.transaction('rw', db.imageCache, db.imageDedup, async () => {
      await db.imageCache.put({ id: uuid, data, cachedAt: new Date().toISOString() });
      await db.imageDedup.put({ hash, uuid, encryptedSize: data.length, pendingUpload: 1 });
    });
    return uuid;
  },
  async loadAttachment(uuid) {
    const row = await db.attachmentCache.get(uuid);
    if (!row) return null;
    const mime = cleanMime(String(row.meta.mime ?? ''));
    return { blob: new Blob([new Uint8Array(row.data)], { type: mime }), name: cleanAttachmentName(String(row.meta.name ?? '')) };
  },
  async storeAttachment(file, name) {
    const data = await bytesOf(file);
    const meta = attachmentMetaOf(file, name);
    const hash = await contentHash(data);
    const known = await db.attachmentDedup.get(hash);
    if (known && (await db.attachmentCache.get(known.uuid))) return { uuid: known.uuid, ...meta };
    const uuid = crypto.randomUUID();
    await db.transaction('rw', db.attachmentCache, db.attachmentDedup, async () => {
      await db.attachmentCache.put({ id: uuid, meta, data, cachedAt: new Date().toISOString() });
      await db.attachmentDedup.put({ hash, uuid, encryptedSize: data.length, pendingUpload: 1 });
    });
    return { uuid, ...meta };
  },
  mediaHidden: () => false,
} satisfies EditorMedia;

/** The reference's name, size and type of a file; a type's parameters ("; charset=...") have no place in it. */
export function attachmentMetaOf(file: Blob, name: string): { name: string; size: number; mime: string } {
  return { name: cleanAttachmentName(name), size: file.size, mime: cleanMime(file.type.split(';')[0]!.trim()) };
}

let current: EditorMedia = localMedia;

export const editorMedia = (): EditorMedia => current;

/** Hands the editor another store (the account's, once sync runs); null goes back to the local one. */
export function setEditorMedia(media: EditorMedia | null): void {
  current = media ?? localMedia;
}

/** A file size as the attachment reference shows it. */
export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ['KB', 'MB', 'GB', 'TB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value < 10 ? value.toFixed(1).replace(/\.0$/, '') : Math.round(value)} ${units[unit]}`;
}

/** A pasted picture's file name: the last part of its source address when that has an extension, else one from its type. */
export function pastedPictureName(sourceUrl: string | null, mime: string): string {
  if (sourceUrl) {
    try {
      const last = decodeURIComponent(new URL(sourceUrl).pathname.split('/').pop() ?? '');
      if (/\.[A-Za-z0-9]+$/.test(last)) return last;
    } catch {
      // Not an address: the type gives the name.
    }
  }
  const subtype = /^image\/([a-z0-9.+-]+)$/.exec(mime)?.[1];
  const extension = subtype === 'jpeg' ? 'jpg' : subtype === 'svg+xml' ? 'svg' : subtype ?? 'png';
  return `pasted-image.${extension}`;
}
