// The backups as the backup window runs them on this device's library: the pictures and files
// read from and restored into the device's caches, the exports handed to the save-file guard, and
// the closing sentence for missing media.
import { db } from '../db/database';
import { sha256Hex } from '../crypto/encoding';
import { sealFullBackup, withBackupKey } from './backupFormat';
import { writeFullBackup, type BlobStore, type FullBackupInput, type MediaSource, type MissingMedia } from './fullBackup';
import type { SaveOptions, SaveResult, StreamWriter } from './saveFile';
import { memorySink } from './zipWriter';

/** The device's own copies of pictures and files; an id not held reads as not found. */
export const deviceMedia: MediaSource = {
  picture: async (id) => {
    const row = await db.imageCache.get(id);
    return row ? new Uint8Array(row.data) : null;
  },
  attachment: async (id) => {
    const row = await db.attachmentCache.get(id);
    if (!row) return null;
    const meta = row.meta;
    const data = new Uint8Array(row.data);
    return {
      data,
      meta: {
        name: typeof meta.name === 'string' ? meta.name : 'Attachment',
        mime: typeof meta.mime === 'string' ? meta.mime : 'application/octet-stream',
        size: typeof meta.size === 'number' ? meta.size : data.length,
      },
    };
  },
};

// A restored picture or file goes into the cache under its own id; its bytes are remembered by
// hash for the upload unless another id holds the same bytes already.
async function putBlob(kind: 'image' | 'attachment', id: string, data: Uint8Array, meta?: Record<string, unknown>): Promise<void> {
  const hash = await sha256Hex(data);
  const cache = kind === 'image' ? db.imageCache : db.attachmentCache;
  const dedup = kind === 'image' ? db.imageDedup : db.attachmentDedup;
  await db.transaction('rw', cache, dedup, async () => {
    const cachedAt = new Date().toISOString();
    if (kind === 'image') await db.imageCache.put({ id, data, cachedAt });
    else await db.attachmentCache.put({ id, data, meta: meta ?? {}, cachedAt });
    if (!(await dedup.get(hash))) await dedup.put({ hash, uuid: id, encryptedSize: 0, pendingUpload: 1 });
  });
}

export const deviceBlobStore: BlobStore = {
  hasPicture: async (id) => (await db.imageCache.get(id)) !== undefined,
  putPicture: (id, data) => putBlob('image', id, data),
  hasAttachment: async (id) => (await db.attachmentCache.get(id)) !== undefined,
  putAttachment: (id, data, meta) => putBlob('attachment', id, data, meta),
};

export type ExportOutcome = { missing: MissingMedia[]; savedPath?: string; cancelled?: true; failed?: SaveResult };

function outcomeOf(result: SaveResult, missing: MissingMedia[]): ExportOutcome {
  if (result.ok) return result.path ? { missing, savedPath: result.path } : { missing };
  if (result.reason === 'cancelled') return { missing, cancelled: true };
  return { missing, failed: result };
}

export interface ExportDeps {
  saveBlob: (blob: Blob, name: string, options: SaveOptions) => Promise<SaveResult>;
  saveStream: (name: string, writer: StreamWriter, options: SaveOptions) => Promise<SaveResult>;
}

/** The sealed full backup: the zip built in memory, sealed under a wiped copy of the key, saved. */
export async function exportEncryptedFullBackup(input: FullBackupInput, key: Uint8Array | null, name: string, deps: ExportDeps): Promise<ExportOutcome> {
  const sealed = await withBackupKey(key, async (copy) => {
    const sink = memorySink();
    const missing = await writeFullBackup(sink, input);
    return { bytes: await sealFullBackup(sink.bytes(), copy), missing };
  });
  const result = await deps.saveBlob(new Blob([sealed.bytes as BlobPart], { type: 'application/octet-stream' }), name, {
    filters: [{ name: 'Tessellarium backup', extensions: ['zqbackupz'] }],
  });
  return outcomeOf(result, sealed.missing);
}

/** The unsealed full zip, streamed entry by entry into the file being saved. */
export async function exportAllMarkdownZip(input: FullBackupInput, name: string, deps: ExportDeps): Promise<ExportOutcome> {
  let missing: MissingMedia[] = [];
  const result = await deps.saveStream(
    name,
    async (sink) => {
      missing = await writeFullBackup(sink, input);
    },
    { mime: 'application/zip', filters: [{ name: 'Zip archive', extensions: ['zip'] }] },
  );
  return outcomeOf(result, missing);
}

export type MissingWords = {
  pictures: (count: number) => string;
  files: (count: number) => string;
  both: (pictures: string, files: string) => string;
  failed: (items: string, count: number) => string;
  notFound: (items: string, count: number) => string;
  tooLarge: (items: string, count: number) => string;
};

/** The export's closing sentence for what it left out; empty when nothing is missing. */
export function describeMissing(missing: readonly MissingMedia[], words: MissingWords): string {
  const sentences: string[] = [];
  for (const reason of ['failed', 'notFound', 'tooLarge'] as const) {
    const of = missing.filter((item) => item.reason === reason);
    if (of.length === 0) continue;
    const pictures = of.filter((item) => item.kind === 'image').length;
    const files = of.length - pictures;
    const items = pictures > 0 && files > 0 ? words.both(words.pictures(pictures), words.files(files)) : pictures > 0 ? words.pictures(pictures) : words.files(files);
    sentences.push(words[reason](items, of.length));
  }
  return sentences.join(' ');
}
