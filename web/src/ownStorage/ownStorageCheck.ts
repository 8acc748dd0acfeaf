// "Check my storage": what the account's live notes link, set beside what the storage lists,
// without downloading anything, and sending again what this device still holds.
import { mediaRefs } from '../blobs/mediaHolds';
import type { BlobBackend } from '../blobs/types';
import { db } from '../db/database';
import type { NoteRecord } from '../notes/noteRecord';
import { listAll } from './ownStorageMove';

export type FileCheck = {
  /** Distinct picture and file ids the live notes link. */
  expected: number;
  found: number;
  /** Found ids listed at another size than this device recorded when sealing them. */
  sizesWrong: number;
  /** Listed ids no live note links and no removal waits for. */
  leftOver: number;
  /** Linked, not listed, and held in this device's caches: they can go up again. */
  missingHere: string[];
  /** Linked, not listed, and not held here. */
  missingElsewhere: number;
};

/** The file check of `backend`, or null when it cannot be listed. Changes nothing. */
export async function checkStorage(backend: BlobBackend): Promise<FileCheck | null> {
  const listed = await listAll(backend);
  if (listed === null) return null;
  const linked = new Set<string>();
  await db.notes.each((note: NoteRecord) => {
    if (note.deleted === 1) return;
    const refs = mediaRefs(note.body);
    refs.images.forEach((uuid) => linked.add(uuid));
    refs.files.forEach((uuid) => linked.add(uuid));
  });
  const sizes = new Map(listed.map((entry) => [entry.uuid, entry.size]));
  const recorded = new Map<string, number>();
  for (const table of [db.imageDedup, db.attachmentDedup]) {
    await table.each((row) => {
      if (typeof row.encryptedSize === 'number' && row.encryptedSize > 0) recorded.set(row.uuid, row.encryptedSize);
    });
  }
  const queued = new Set((await db.blobGC.toArray()).map((row) => row.uuid));
  const found = [...linked].filter((uuid) => sizes.has(uuid));
  const missing = [...linked].filter((uuid) => !sizes.has(uuid));
  const held = new Set<string>();
  for (const uuid of missing) {
    if ((await db.imageCache.get(uuid)) !== undefined || (await db.attachmentCache.get(uuid)) !== undefined) held.add(uuid);
  }
  return {
    expected: linked.size,
    found: found.length,
    sizesWrong: found.filter((uuid) => recorded.has(uuid) && recorded.get(uuid) !== sizes.get(uuid)).length,
    leftOver: listed.filter((entry) => !linked.has(entry.uuid) && !queued.has(entry.uuid)).length,
    missingHere: missing.filter((uuid) => held.has(uuid)).sort(),
    missingElsewhere: missing.length - held.size,
  };
}

/**
 * Marks blobs this device holds for upload again: they go up with the next sync. A blob without a
 * dedup row gets one named after it. Answers how many were marked.
 */
export async function uploadAgain(uuids: readonly string[]): Promise<number> {
  let marked = 0;
  await db.transaction('rw', [db.imageDedup, db.attachmentDedup, db.imageCache, db.attachmentCache], async () => {
    for (const uuid of uuids) {
      const image = (await db.imageCache.get(uuid)) !== undefined;
      const file = !image && (await db.attachmentCache.get(uuid)) !== undefined;
      if (!image && !file) continue;
      const table = image ? db.imageDedup : db.attachmentDedup;
      const rows = await table.where('uuid').equals(uuid).toArray();
      if (rows.length === 0) await table.put({ hash: `restore:${uuid}`, uuid, encryptedSize: 0, pendingUpload: 1 });
      for (const row of rows) await table.put({ ...row, pendingUpload: 1, quotaBlocked: 0 });
      marked += 1;
    }
  });
  return marked;
}
