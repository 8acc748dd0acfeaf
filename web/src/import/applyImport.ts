// The write of one import: incoming items matched against the library (own-backup items by id,
// restored id or content; bookmarks, contacts and events by what makes them the same), turned into
// rows, and stored with their pictures and files in one transaction, so a failure leaves nothing.
import { sha256Hex } from '../crypto/encoding';
import { db } from '../db/database';
import { singleLine } from '../markdown/noteMarkdown';
import { compareTimes } from '../merge/noteMerge';
import { sectionOf, type NoteRecord } from '../notes/noteRecord';
import { bumpUpdatedAt, markCopiesInTransaction, markCopiesRaw } from '../notes/notesRepo';
import { normalizeTrackers } from '../trackers/normalizeTrackers';
import { ContactIndex, eventUid, linkAddressKey, ownCalendarItemId } from './duplicates';
import { flag, type ImportItem } from './importTypes';

// Prefix of the hash behind a backup item's id in this account (17 ASCII bytes); ids already
// written depend on these exact bytes.
const RESTORED_ID_LABEL = 'zq-restored-id-v1';

export const UNKNOWN_WRITE_ERROR = 'Unknown error while writing to local database.';
const CURRENT_PUBKEY_KEY = 'tessellarium.currentPubkey';

/** A picture or file to store with the rows, under the id its references already carry. */
export type StagedBlob =
  | { kind: 'image'; uuid: string; hash: string; data: Uint8Array }
  | { kind: 'file'; uuid: string; hash: string; data: Uint8Array; meta: { name: string; mime: string; size: number } };

export type ApplyResult = {
  imported: number;
  errors: string[];
  noteIds: string[];
  skippedDuplicates?: number;
  updated?: number;
  unchanged?: number;
};

/** The signed-in account's public key as stored on this device, or null. */
export function localAccount(): string | null {
  try {
    const value = localStorage.getItem(CURRENT_PUBKEY_KEY);
    return value && value.trim() !== '' ? value : null;
  } catch {
    return null;
  }
}

/** The id a backup item gets in this account: a version-4-shaped UUID from the hash of the label, the account, ":" and the id. */
export async function restoredId(account: string, id: string): Promise<string> {
  const digits = (await sha256Hex(`${RESTORED_ID_LABEL}${account}:${id}`)).slice(0, 32).split('');
  digits[12] = '4';
  digits[16] = ((parseInt(digits[16]!, 16) & 3) | 8).toString(16);
  const hex = digits.join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20, 32)}`;
}

const typeOfItem = (item: { type?: string | undefined }): string => item.type ?? 'note';
const sameSection = (item: ImportItem, row: NoteRecord): boolean => sectionOf({ type: typeOfItem(item) }) === sectionOf(row);
const isLive = (row: NoteRecord | undefined): row is NoteRecord => row !== undefined && row.deleted !== 1;
const isLiveUntrashed = (row: NoteRecord): boolean => row.deleted !== 1 && row.trashed !== 1;

function titleText(value: unknown): string {
  if (typeof value === 'string') return singleLine(value);
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

function contentKey(type: string, createdAt: unknown, title: string, body: unknown): string {
  const time = typeof createdAt === 'string' ? Date.parse(createdAt) : Number.NaN;
  const created = Number.isFinite(time) ? String(time) : String(createdAt ?? '');
  return [type, created, title, typeof body === 'string' ? body : ''].join('\u0000');
}

type Clock = { now: Date; iso: string };

/** A time the item may keep: one that parses and is not after now. */
function pastTime(value: unknown, clock: Clock): string | null {
  if (typeof value !== 'string') return null;
  const time = Date.parse(value);
  return Number.isFinite(time) && time <= clock.now.getTime() ? value : null;
}

function parsedTime(value: unknown): string | null {
  return typeof value === 'string' && Number.isFinite(Date.parse(value)) ? value : null;
}

function rowOf(item: ImportItem, id: string, sourceTag: string | null, matched: NoteRecord | undefined, clock: Clock): NoteRecord {
  const tags = [...new Set([...(item.tags ?? []), ...(sourceTag ? [sourceTag] : [])])];
  const trashed = flag(item.trashed);
  const type = typeOfItem(item);
  const row: NoteRecord = {
    id,
    title: titleText(item.title),
    body: typeof item.body === 'string' ? item.body : '',
    tags,
    createdAt: parsedTime(item.createdAt) ?? clock.iso,
    updatedAt: trashed === 1 ? clock.iso : (pastTime(item.updatedAt, clock) ?? clock.iso),
    editedAt: pastTime(item.editedAt ?? item.updatedAt, clock) ?? parsedTime(item.createdAt) ?? clock.iso,
    dirty: 1,
    deleted: 0,
    trashed,
    starred: flag(item.starred),
    locked: flag(item.locked) === 1 || matched?.locked === 1 ? 1 : 0,
    pinProtected: flag(item.pinProtected) === 1 || matched?.pinProtected === 1 ? 1 : 0,
    type,
    folderId: item.folderId ?? null,
  };
  if (flag(item.archived) === 1) row.archived = 1;
  else if (matched?.archivedUnknown === 1) row.archivedUnknown = 1;
  if (item.trackers && Object.keys(item.trackers).length > 0) {
    row.trackers = type === 'journal' ? (normalizeTrackers(item.trackers as never) as NoteRecord['trackers']) : item.trackers;
  }
  // The matched row's sync state stays, so the write reaches sync as a local edit of that item.
  if (matched?.syncedNonce !== undefined) row.syncedNonce = matched.syncedNonce;
  if (matched?.syncBase !== undefined) row.syncBase = matched.syncBase;
  return row;
}

type Library = { rows: NoteRecord[] };

async function readLibrary(needed: boolean): Promise<Library> {
  return { rows: needed ? await db.notes.toArray() : [] };
}

/** Incoming items without an id that the library, or for bookmarks and contacts an earlier item of this import, already holds. */
function findDuplicates(items: readonly ImportItem[], library: Library): Set<ImportItem> {
  const live = library.rows.filter(isLiveUntrashed);
  const addresses = new Set<string>();
  const uids = new Set<string>();
  const liveIds = new Set(live.map((row) => row.id));
  const contacts = new ContactIndex();
  for (const row of live) {
    const type = typeOfItem(row);
    if (type === 'link') {
      const key = linkAddressKey(row.body);
      if (key !== null) addresses.add(key);
    } else if (type === 'contact') contacts.add(row.title, row.body);
    else if (type === 'event') {
      const uid = eventUid(row.trackers);
      if (uid !== null) uids.add(uid);
    }
  }
  const duplicates = new Set<ImportItem>();
  for (const item of items) {
    if (item.id !== undefined) continue;
    const type = typeOfItem(item);
    if (type === 'link') {
      const key = linkAddressKey(item.body);
      if (key === null) continue;
      if (addresses.has(key)) duplicates.add(item);
      else addresses.add(key);
    } else if (type === 'contact') {
      if (contacts.has(titleText(item.title), item.body)) duplicates.add(item);
      else contacts.add(titleText(item.title), item.body);
    } else if (type === 'event') {
      const uid = eventUid(item.trackers);
      if (uid === null) continue;
      const own = ownCalendarItemId(uid);
      if (uids.has(uid) || (own !== null && liveIds.has(own))) duplicates.add(item);
    }
  }
  return duplicates;
}

const NEEDS_LIBRARY = new Set(['link', 'contact', 'event']);

/**
 * Writes the items with the staged pictures and files. Answers the counts, or `errors` with
 * `imported` 0 when the transaction failed (then nothing of it was stored).
 */
export async function applyImport(items: readonly ImportItem[], sourceTag: string | null, staged: readonly StagedBlob[] = []): Promise<ApplyResult> {
  const now = new Date();
  const clock: Clock = { now, iso: now.toISOString() };
  try {
    const backupItems = items.filter((item) => item.id !== undefined);
    const library = await readLibrary(backupItems.length > 0 || items.some((item) => item.id === undefined && NEEDS_LIBRARY.has(typeOfItem(item))));
    const duplicates = findDuplicates(items, library);
    const byId = new Map(library.rows.filter(isLive).map((row) => [row.id, row] as const));
    const account = localAccount();
    const restored = new Map<ImportItem, string>();
    if (account !== null) for (const item of backupItems) restored.set(item, await restoredId(account, item.id!));
    // Content keys of the rows no backup id names, for backup items without a row of their id.
    const contentRows = new Map<string, NoteRecord[]>();
    const incomingIds = new Set(backupItems.map((item) => item.id!));
    if (backupItems.some((item) => !byId.has(item.id!) && !byId.has(restored.get(item) ?? ''))) {
      for (const row of byId.values()) {
        if (incomingIds.has(row.id)) continue;
        const key = contentKey(typeOfItem(row), row.createdAt, row.title, row.body);
        contentRows.set(key, [...(contentRows.get(key) ?? []), row]);
      }
    }
    const usedRows = new Set<string>();
    const usedIds = new Set<string>();
    const rows: NoteRecord[] = [];
    let skippedDuplicates = 0;
    let updated = 0;
    let unchanged = 0;
    for (const item of items) {
      if (duplicates.has(item)) {
        skippedDuplicates += 1;
        continue;
      }
      let matched: NoteRecord | undefined;
      if (item.id !== undefined) {
        const same = byId.get(item.id);
        const again = restored.has(item) ? byId.get(restored.get(item)!) : undefined;
        if (same && sameSection(item, same) && !usedRows.has(same.id)) matched = same;
        else if (again && sameSection(item, again) && !usedRows.has(again.id)) matched = again;
        else {
          const key = contentKey(typeOfItem(item), item.createdAt, titleText(item.title), item.body);
          matched = contentRows.get(key)?.find((row) => !usedRows.has(row.id));
        }
      }
      if (matched) {
        usedRows.add(matched.id);
        usedIds.add(matched.id);
        const incomingTrashed = flag(item.trashed) === 1;
        if (!incomingTrashed && compareTimes(pastTime(item.updatedAt, clock) ?? undefined, matched.updatedAt) > 0) {
          rows.push(rowOf(item, matched.id, sourceTag, matched, clock));
          updated += 1;
        } else if (matched.trashed === 1 && !incomingTrashed) {
          rows.push({ ...matched, trashed: 0, folderId: item.folderId ?? null, updatedAt: bumpUpdatedAt(matched.updatedAt, now), dirty: 1 });
          updated += 1;
        } else unchanged += 1;
        continue;
      }
      const candidate = restored.get(item);
      let id: string;
      if (candidate !== undefined && !byId.has(candidate) && !usedIds.has(candidate)) id = candidate;
      else id = crypto.randomUUID();
      usedIds.add(id);
      rows.push(rowOf(item, id, sourceTag, undefined, clock));
    }
    const pinIds = rows.filter((row) => row.pinProtected === 1).map((row) => row.id);
    await db.transaction('rw', [db.notes, db.replacedCopies, db.imageCache, db.imageDedup, db.attachmentCache, db.attachmentDedup], async () => {
      const cachedAt = clock.iso;
      const images = staged.filter((blob) => blob.kind === 'image');
      const files = staged.filter((blob) => blob.kind === 'file');
      if (images.length > 0) {
        await db.imageCache.bulkPut(images.map((blob) => ({ id: blob.uuid, data: blob.data, cachedAt })));
        await db.imageDedup.bulkPut(images.map((blob) => ({ hash: blob.hash, uuid: blob.uuid, encryptedSize: 0, pendingUpload: 1 as const })));
      }
      if (files.length > 0) {
        await db.attachmentCache.bulkPut(files.map((blob) => ({ id: blob.uuid, meta: blob.kind === 'file' ? blob.meta : {}, data: blob.data, cachedAt })));
        await db.attachmentDedup.bulkPut(files.map((blob) => ({ hash: blob.hash, uuid: blob.uuid, encryptedSize: 0, pendingUpload: 1 as const })));
      }
      await db.notes.bulkPut(rows);
      if (pinIds.length > 0) await markCopiesInTransaction(pinIds);
    });
    if (pinIds.length > 0) {
      try {
        await markCopiesRaw(pinIds);
      } catch {
        // copies that could not be opened stay as they are; the notes themselves are protected
      }
    }
    const result: ApplyResult = { imported: rows.length - updated, errors: [], noteIds: rows.map((row) => row.id) };
    if (skippedDuplicates > 0) result.skippedDuplicates = skippedDuplicates;
    if (updated > 0) result.updated = updated;
    if (unchanged > 0) result.unchanged = unchanged;
    return result;
  } catch (error) {
    const message = error instanceof Error && error.message ? error.message : UNKNOWN_WRITE_ERROR;
    return { imported: 0, errors: [message], noteIds: [] };
  }
}
