// Removing pictures and files no note needs any more, from wherever they are stored, never while
// anything could still need them: another note, a note version the history can still open, an
// upload or a body being written, or a device that has not caught up. Every destructive step is
// decided from complete information; a failed listing, a count that does not match or a version
// scan that cannot be read removes nothing.
import type { SupabaseClient } from '@supabase/supabase-js';
import { base64ToBytes } from '../crypto/encoding';
import { openWithRingAt } from '../crypto/keyRing';
import { checkNoteBind, decryptNote } from '../crypto/sealedNote';
import { db, type BlobGcRow } from '../db/database';
import type { NoteRecord } from '../notes/noteRecord';
import { clearNotesCopiesSince, cleanOwnStorage, markNotesCopiesSince } from '../ownStorage/objectCleaner';
import { runBounded } from '../core/runBounded';
import { historyObject } from '../ownStorage/ownStorageNotes';
import type { NotesStore } from '../ownStorage/ownStorageUse';
import type { BlobBackend, BlobListEntry } from './types';
import { readHistoryRefs, replaceHistoryRefs, linksOf, type HistoryRefs } from './historyBlobRefs';
import { allRefs, holdGeneration, isHeld, mediaRefs } from './mediaHolds';

export const GRACE_MS = 86_400_000;
export const VERSION_LOOK_BACK_MS = 604_800_000;
export const RECONCILE_EVERY_MS = 86_400_000;
export const RECONCILE_RETRY_MS = 3_600_000;
export const MOST_VERSION_ROWS = 50_000;
export const RECONCILE_AT_KEY = 'tessellarium.blobReconcileAt';
export const RECONCILE_TRIED_KEY = 'tessellarium.blobReconcileTriedAt';
const PAGE = 1000;
const HISTORY_READS = 8;


// ---- what the clean-up needs ----

/** The picture or file store a removal goes through. */
export type GcStore = {
  deferDelete(uuids: string[]): Promise<void>;
  removeRemoteOnly(uuids: string[]): Promise<{ removed: string[]; failed: string[] }>;
};

/** The picture store also keeps the service's removal queue and its byte count. */
export type PictureGcStore = GcStore & {
  ensurePendingGC(uuids: string[]): Promise<boolean>;
  cancelPendingGC(uuids: string[]): Promise<Set<string> | null>;
  clearPendingGC(uuids: string[]): Promise<boolean>;
  listPendingGC(): Promise<string[] | null>;
  recountQuota(): Promise<boolean>;
};

export type CleanupEnv = {
  supabase: SupabaseClient;
  pubkey: string;
  encryptionKey: Uint8Array;
  /** Where note bodies and their versions live now. */
  notes: () => Promise<NotesStore>;
  now: () => number;
  /** Nothing runs while any of these says so: demo, local-only, sync blocked, offline. */
  barred: () => boolean;
  /** The account is still the one signed in. */
  current: () => boolean;
};

// ---- version references ----

type VersionRow = { id: string; note_id: string; ciphertext: string | null; nonce: string; key_epoch?: number | null; in_storage?: boolean | null; created_at: string };

const microsOf = (text: string): number | null => {
  const match = /^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:?\d{2})$/.exec(text.replace(' ', 'T'));
  if (!match) return null;
  const seconds = Date.parse(`${match[1]}${match[3]}`);
  if (!Number.isFinite(seconds)) return null;
  return seconds * 1000 + Number((match[2] ?? '').padEnd(6, '0').slice(0, 6));
};

/**
 * The blob ids the account's note versions link to (only versions younger than `maxAgeMs` before
 * `nowMs` when given), or null when that cannot be known: too many versions, a page that fails,
 * a cursor that does not advance, a version that cannot be read, fewer rows read than counted.
 */
export async function collectVersionRefs(env: Pick<CleanupEnv, 'supabase' | 'pubkey' | 'encryptionKey' | 'notes'>, options: { maxAgeMs?: number; nowMs?: number } = {}): Promise<Set<string> | null> {
  const { supabase, pubkey, encryptionKey } = env;
  const counted = await supabase.from('note_versions').select('id', { count: 'exact', head: true }).eq('user_pubkey', pubkey);
  if (counted.error || typeof counted.count !== 'number') return null;
  const refs = new Set<string>();
  if (counted.count === 0) {
    await replaceHistoryRefs(new Map());
    return refs;
  }
  if (counted.count > MOST_VERSION_ROWS) {
    console.warn('[imageGC] reconcile skipped -', counted.count, 'versions');
    return null;
  }
  const notes = await env.notes();
  const remembered = await readHistoryRefs();
  const seen = new Map<string, HistoryRefs>();
  // A version in own storage is read from its object only when its links are not remembered at its nonce.
  const linksOfRow = async (row: VersionRow): Promise<string[] | 'other-note' | null> => {
    const inStorage = row.in_storage === true || row.ciphertext === null;
    const held = inStorage ? remembered.get(row.id) : undefined;
    if (held !== undefined && held.n === row.nonce) {
      seen.set(row.id, held);
      return held.r;
    }
    const body = await versionBody(row, notes, encryptionKey);
    if (body === null || body === 'other-note') return body;
    const links = linksOf(body);
    if (inStorage) seen.set(row.id, { n: row.nonce, r: links });
    return links;
  };
  let cursor: { at: string; micros: number; id: string } | null = null;
  let read = 0;
  for (;;) {
    let query = supabase.from('note_versions').select('id, note_id, ciphertext, nonce, key_epoch, in_storage, created_at').eq('user_pubkey', pubkey);
    if (cursor) query = query.or(`created_at.gt."${cursor.at}",and(created_at.eq."${cursor.at}",id.gt.${cursor.id})`);
    const page = await query.order('created_at', { ascending: true }).order('id', { ascending: true }).limit(PAGE);
    if (page.error) return null;
    const rows = (page.data ?? []) as VersionRow[];
    for (const row of rows) {
      if (typeof row.id !== 'string' || typeof row.created_at !== 'string') {
        console.warn('[imageGC] reconcile version scan missing cursor fields');
        return null;
      }
      if (microsOf(row.created_at) === null) {
        console.warn('[imageGC] reconcile version scan invalid cursor timestamp');
        return null;
      }
    }
    const links = await runBounded(rows, HISTORY_READS, linksOfRow);
    for (const [index, row] of rows.entries()) {
      const found = links[index];
      if (found === null || found === undefined) return null;
      if (found === 'other-note') continue;
      const young = options.maxAgeMs === undefined || options.nowMs === undefined || options.nowMs - microsOf(row.created_at)! / 1000 < options.maxAgeMs;
      if (young) for (const uuid of found) refs.add(uuid);
    }
    read += rows.length;
    if (rows.length < PAGE) break;
    const last = rows[rows.length - 1]!;
    const next = { at: last.created_at, micros: microsOf(last.created_at)!, id: last.id };
    if (cursor !== null && (next.micros < cursor.micros || (next.micros === cursor.micros && next.id <= cursor.id))) {
      console.warn('[imageGC] reconcile version scan cursor did not advance');
      return null;
    }
    cursor = next;
  }
  if (read < counted.count) {
    console.warn('[imageGC] reconcile version scan short:', read, 'of', counted.count);
    return null;
  }
  await replaceHistoryRefs(seen);
  return refs;
}

/** A version's body, "other-note" for one bound to another note, or null when it cannot be read. */
async function versionBody(row: VersionRow, notes: NotesStore, key: Uint8Array): Promise<string | 'other-note' | null> {
  let sealed: Uint8Array | null = null;
  if (row.in_storage || row.ciphertext === null) {
    const object = historyObject(row.id, row.nonce);
    if (notes.at !== 'storage' || object === null) return null;
    sealed = await notes.objects.get(object).catch(() => null);
  } else {
    sealed = base64ToBytes(row.ciphertext);
  }
  if (sealed === null) return null;
  try {
    const opened = openWithRingAt('sync', key, (ringKey) => decryptNote(sealed, base64ToBytes(row.nonce), ringKey), row.key_epoch ?? 1).value;
    if (checkNoteBind(opened.bind, { id: row.note_id, kind: 'version' }, row.created_at) === 'moved') return row.in_storage ? null : 'other-note';
    return opened.body;
  } catch {
    return null;
  }
}

// ---- edits and deletions ----

async function liveRefsExcept(noteIds: ReadonlySet<string>): Promise<Set<string>> {
  const refs = new Set<string>();
  await db.notes.each((note: NoteRecord) => {
    if (noteIds.has(note.id) || note.deleted === 1) return;
    for (const uuid of allRefs(note.body)) refs.add(uuid);
  });
  return refs;
}

async function noteHasQueuedVersions(noteId: string): Promise<boolean> {
  return (await db.versionQueue.where('noteId').equals(noteId).count()) > 0;
}

async function deferByKind(images: GcStore, attachments: GcStore, dropped: { images: string[]; files: string[] }): Promise<void> {
  if (dropped.images.length > 0) await images.deferDelete(dropped.images);
  if (dropped.files.length > 0) await attachments.deferDelete(dropped.files);
}

/**
 * A body changed: the pictures and files the new body no longer links go to their store's deferred
 * removal, unless another live note links them, a version of this note does (when `history` is
 * given), the note has versions queued, or a hold was taken meanwhile.
 */
export async function onBodyChanged(
  images: GcStore,
  oldBody: string,
  newBody: string,
  noteId: string,
  history: Pick<CleanupEnv, 'supabase' | 'pubkey' | 'encryptionKey' | 'notes'> | null,
  attachments: GcStore,
): Promise<void> {
  const before = mediaRefs(oldBody);
  const after = mediaRefs(newBody);
  const droppedImages = [...before.images].filter((uuid) => !after.images.has(uuid));
  const droppedFiles = [...before.files].filter((uuid) => !after.files.has(uuid));
  if (droppedImages.length + droppedFiles.length === 0) return;
  const started = holdGeneration();
  if (await noteHasQueuedVersions(noteId)) return;
  const elsewhere = await liveRefsExcept(new Set([noteId]));
  let versions: Set<string> | null = new Set();
  if (history) versions = await collectVersionRefs(history).catch(() => null);
  if (versions === null || holdGeneration() !== started) return;
  const free = (uuid: string) => !elsewhere.has(uuid) && !versions.has(uuid) && !isHeld(uuid);
  await deferByKind(images, attachments, { images: droppedImages.filter(free), files: droppedFiles.filter(free) });
}

/** Notes removed for good: what only they linked goes to deferred removal. */
export async function onNotesDeleted(images: GcStore, notes: readonly { id: string; body: string }[], attachments: GcStore): Promise<void> {
  const started = holdGeneration();
  const elsewhere = await liveRefsExcept(new Set(notes.map((note) => note.id)));
  const images_ = new Set<string>();
  const files = new Set<string>();
  for (const note of notes) {
    const refs = mediaRefs(note.body);
    refs.images.forEach((uuid) => images_.add(uuid));
    refs.files.forEach((uuid) => files.add(uuid));
  }
  if (holdGeneration() !== started) return;
  const free = (uuid: string) => !elsewhere.has(uuid) && !isHeld(uuid);
  await deferByKind(images, attachments, { images: [...images_].filter(free), files: [...files].filter(free) });
}

export function onNoteDeleted(images: GcStore, body: string, noteId: string, attachments: GcStore): Promise<void> {
  return onNotesDeleted(images, [{ id: noteId, body }], attachments);
}

// ---- the queue's sweeps ----

async function localRefs(includeDeleted: boolean): Promise<Set<string>> {
  const refs = new Set<string>();
  await db.notes.each((note: NoteRecord) => {
    if (!includeDeleted && note.deleted === 1) return;
    for (const uuid of allRefs(note.body)) refs.add(uuid);
  });
  return refs;
}

/** Blobs an upload still holds: their rows wait for the upload. */
async function uploading(): Promise<Set<string>> {
  const waiting = new Set<string>();
  for (const table of [db.imageDedup, db.attachmentDedup]) {
    await table.each((row) => {
      if (row.pendingUpload === 1) waiting.add(row.uuid);
    });
  }
  return waiting;
}

async function dropLocalCopies(entries: readonly BlobGcRow[]): Promise<void> {
  for (const entry of entries) {
    const [cache, dedup] = entry.kind === 'image' ? [db.imageCache, db.imageDedup] : [db.attachmentCache, db.attachmentDedup];
    await cache.delete(entry.uuid);
    const rows = await dedup.where('uuid').equals(entry.uuid).toArray();
    await dedup.bulkDelete(rows.map((row) => row.hash));
  }
}

/** The service's time: the account's quota row is stamped by the service. */
async function serviceNow(supabase: SupabaseClient, pubkey: string): Promise<number | null> {
  const answer = await supabase.from('pubkey_quotas').select('updated_at').eq('user_pubkey', pubkey).maybeSingle();
  const at = (answer.data as { updated_at?: unknown } | null)?.updated_at;
  if (answer.error || typeof at !== 'string') return null;
  const parsed = Date.parse(at);
  return Number.isFinite(parsed) ? parsed : null;
}

/**
 * Puts blobs whose stored copy may be gone back in line for upload: their dedup rows wait again, or
 * a row is added for a local copy without one. Blobs without a local copy are left alone (the upload
 * sweep drops rows it has nothing to send for).
 */
export async function markForReupload(uuids: Iterable<string>): Promise<number> {
  let marked = 0;
  for (const uuid of uuids) {
    for (const [cache, dedup] of [[db.imageCache, db.imageDedup], [db.attachmentCache, db.attachmentDedup]] as const) {
      if (!(await (cache as typeof db.imageCache).get(uuid))) continue;
      await db.transaction('rw', dedup, async () => {
        const changed = await dedup.where('uuid').equals(uuid).modify({ pendingUpload: 1, quotaBlocked: 0 });
        if (changed === 0) await dedup.put({ hash: `restore:${uuid}`, uuid, encryptedSize: 0, pendingUpload: 1 });
      });
      marked += 1;
    }
  }
  if (marked > 0) console.info('[imageGC] uploading again', marked);
  return marked;
}

/** Cancels the service's pending removal of blobs that are needed again; those it no longer had go up again. */
async function keepOnService(images: PictureGcStore, uuids: readonly string[]): Promise<void> {
  if (uuids.length === 0) return;
  const cancelled = await images.cancelPendingGC([...uuids]);
  if (cancelled === null) return;
  await markForReupload(uuids.filter((uuid) => !cancelled.has(uuid)));
}

let sweeping = false;

/**
 * After a clean pass: removes the queued blobs that waited a day and that nothing needs any more
 * (no local note, deleted ones included; no version of the last 7 days; no upload or hold).
 * Answers how many queue entries it settled; removes nothing when the version scan is unknown.
 */
export async function sweepBlobGC(images: PictureGcStore, attachments: GcStore, env: CleanupEnv): Promise<number> {
  if (sweeping || env.barred() || !env.current()) return 0;
  if ((await db.versionQueue.count()) > 0) return 0;
  sweeping = true;
  try {
    const queued = await db.blobGC.toArray();
    if (queued.length === 0) return 0;
    await images.ensurePendingGC(queued.map((row) => row.uuid));
    const now = env.now();
    const due = queued.filter((row) => now - Date.parse(row.enqueuedAt) >= GRACE_MS);
    if (due.length === 0) return 0;
    const started = holdGeneration();
    const local = await localRefs(true);
    const keptLocally = due.filter((row) => local.has(row.uuid));
    const rest = due.filter((row) => !local.has(row.uuid));
    const serverNow = rest.length > 0 ? await serviceNow(env.supabase, env.pubkey) : null;
    const versions = rest.length > 0 && serverNow !== null ? await collectVersionRefs(env, { maxAgeMs: VERSION_LOOK_BACK_MS, nowMs: serverNow }) : null;
    const kept = [...keptLocally, ...(versions === null ? [] : rest.filter((row) => versions.has(row.uuid)))];
    let handled = 0;
    if (kept.length > 0) {
      await keepOnService(images, kept.map((row) => row.uuid));
      await db.blobGC.bulkDelete(kept.map((row) => row.uuid));
      handled += kept.length;
    }
    if (versions === null || holdGeneration() !== started || !env.current() || (await db.versionQueue.count()) > 0) return handled;
    const held = await uploading();
    const removable = rest.filter((row) => !versions.has(row.uuid) && !isHeld(row.uuid) && !held.has(row.uuid));
    const removed: BlobGcRow[] = [];
    for (const [kind, store] of [['image', images], ['attachment', attachments]] as const) {
      const batch = removable.filter((row) => row.kind === kind);
      if (batch.length === 0) continue;
      const answer = await store.removeRemoteOnly(batch.map((row) => row.uuid)).catch(() => ({ removed: [] as string[], failed: [] }));
      const gone = new Set(answer.removed);
      removed.push(...batch.filter((row) => gone.has(row.uuid)));
    }
    if (removed.length > 0) {
      await dropLocalCopies(removed);
      await db.blobGC.bulkDelete(removed.map((row) => row.uuid));
      await images.clearPendingGC(removed.map((row) => row.uuid));
      handled += removed.length;
    }
    if (handled > 0) await images.recountQuota();
    return handled;
  } finally {
    sweeping = false;
  }
}

/**
 * In a vault that never syncs: queue entries older than `grace` leave the queue; those no live note
 * links lose their local copies too. Answers how many lost their copies.
 */
export async function sweepLocalOnlyBlobGC(now: number, grace: number = GRACE_MS, unsavedRefs: ReadonlySet<string> = new Set()): Promise<number> {
  const due = (await db.blobGC.toArray()).filter((row) => now - Date.parse(row.enqueuedAt) >= grace);
  if (due.length === 0) return 0;
  const live = await localRefs(false);
  const gone = due.filter((row) => !live.has(row.uuid) && !unsavedRefs.has(row.uuid) && !isHeld(row.uuid));
  await dropLocalCopies(gone);
  await db.blobGC.bulkDelete(due.filter((row) => !isHeld(row.uuid)).map((row) => row.uuid));
  return gone.length;
}

// ---- daily reconciliation ----

/** With note bodies in own storage, the storage's own cleaner runs; with them on the service, its week starts over. */
async function cleanNoteObjects(env: CleanupEnv, serverNow: number, images: PictureGcStore): Promise<void> {
  const notes = await env.notes();
  if (notes.at === 'server') return clearNotesCopiesSince(env.pubkey);
  if (notes.at !== 'storage') return;
  await markNotesCopiesSince(env.pubkey, serverNow);
  const report = await cleanOwnStorage({
    supabase: env.supabase,
    pubkey: env.pubkey,
    encryptionKey: env.encryptionKey,
    objects: notes.objects,
    serviceNow: serverNow,
    current: () => env.current() && !env.barred(),
    recount: () => images.recountQuota().catch(() => false),
  });
  if (report === null) console.warn('[imageGC] own storage clean-up skipped - references unknown');
  else if (report.removed + report.unqueued + report.retired > 0) console.info('[imageGC] own storage cleaned', report);
}

let reconciling = false;

export type ReconcileOutcome = 'skipped' | 'reclaimed' | 'failed';

async function listBackend(backend: BlobBackend): Promise<BlobListEntry[] | null> {
  const all: BlobListEntry[] = [];
  let after: string | null = null;
  for (;;) {
    const page: BlobListEntry[] | null = await backend.list(after, PAGE).catch(() => null);
    if (page === null) return null;
    all.push(...page);
    if (page.length < PAGE) return all;
    after = page[page.length - 1]!.uuid;
  }
}

/**
 * At most daily after a clean pass: removes stored blobs that nothing references, older than a day,
 * once the local notes match the service's count. Stops without removing anything at a dirty note,
 * a queued version, a failed recount, listing or version scan, or a count mismatch.
 */
export async function reconcileOrphanBlobs(env: CleanupEnv, backend: BlobBackend, store: PictureGcStore, storage: Storage | null = globalThis.localStorage ?? null): Promise<ReconcileOutcome> {
  if (reconciling || env.barred() || !env.current()) return 'skipped';
  const now = env.now();
  const last = Number(storage?.getItem(RECONCILE_AT_KEY) ?? 0);
  if (now - last < RECONCILE_EVERY_MS) return 'skipped';
  const tried = JSON.parse(storage?.getItem(RECONCILE_TRIED_KEY) ?? 'null') as { at?: number; pubkey?: string } | null;
  if (tried?.pubkey === env.pubkey && typeof tried.at === 'number' && now - tried.at < RECONCILE_RETRY_MS) return 'skipped';
  reconciling = true;
  storage?.setItem(RECONCILE_TRIED_KEY, JSON.stringify({ at: now, pubkey: env.pubkey }));
  try {
    if ((await db.notes.where('dirty').anyOf(1, 2).count()) > 0 || (await db.versionQueue.count()) > 0) return 'skipped';
    if (!(await store.recountQuota())) {
      console.warn('[imageGC] reconcile skipped - server did not recount');
      return 'skipped';
    }
    const serverNow = await serviceNow(env.supabase, env.pubkey);
    if (serverNow === null) {
      console.warn('[imageGC] reconcile skipped - no server time');
      return 'skipped';
    }
    const counted = await env.supabase.from('notes').select('id', { count: 'exact', head: true }).eq('user_pubkey', env.pubkey).is('deleted_at', null);
    const localLive = await db.notes.filter((note: NoteRecord) => note.deleted !== 1).count();
    if (counted.error || counted.count !== localLive) {
      console.warn('[imageGC] reconcile skipped - local mirror incomplete', localLive, counted.count);
      return 'skipped';
    }
    await cleanNoteObjects(env, serverNow, store);
    const started = holdGeneration();
    const listed = await listBackend(backend);
    if (listed === null) return 'skipped';
    const versions = await collectVersionRefs(env, { maxAgeMs: VERSION_LOOK_BACK_MS, nowMs: serverNow });
    if (versions === null) return 'skipped';
    const queued = new Set((await db.blobGC.toArray()).map((row) => row.uuid));
    const local = await localRefs(true);
    // Another device queued these for removal, but a note here or a recent version still links them.
    const pending = await store.listPendingGC();
    const stillLinked = (pending ?? []).filter((uuid) => !queued.has(uuid) && (local.has(uuid) || versions.has(uuid)));
    if (stillLinked.length > 0) {
      await keepOnService(store, stillLinked);
      await store.recountQuota();
    }
    const held = await uploading();
    const old = (entry: BlobListEntry) => {
      const created = Date.parse(entry.createdAt ?? entry.updatedAt ?? '');
      return Number.isFinite(created) && serverNow - created > GRACE_MS;
    };
    const orphans = listed
      .filter((entry) => old(entry) && !queued.has(entry.uuid) && !local.has(entry.uuid) && !versions.has(entry.uuid) && !isHeld(entry.uuid) && !held.has(entry.uuid))
      .map((entry) => entry.uuid);
    if (orphans.length > 0 && holdGeneration() === started && env.current() && (await db.versionQueue.count()) === 0) {
      const answer = await store.removeRemoteOnly(orphans);
      console.info('[imageGC] reconcile reclaimed', answer.removed.length);
      await store.recountQuota();
    }
    storage?.setItem(RECONCILE_AT_KEY, String(now));
    return 'reclaimed';
  } catch (error) {
    console.warn('[imageGC] reconcile failed:', error);
    return 'failed';
  } finally {
    reconciling = false;
  }
}

// ---- after each clean pass ----

const cleaners = new Map<string, () => Promise<void>>();

/** Adds the account's clean-up under `name` (replacing one of that name); answers the function that removes it. */
export function registerBlobCleanup(name: string, cleanup: () => Promise<void>): () => void {
  cleaners.set(name, cleanup);
  return () => {
    if (cleaners.get(name) === cleanup) cleaners.delete(name);
  };
}

/** Runs every registered clean-up in turn after a clean pass; one that fails is logged. */
export async function runBlobCleanups(): Promise<void> {
  for (const [name, cleanup] of [...cleaners]) {
    try {
      await cleanup();
    } catch (error) {
      console.warn('[imageGC] clean-up failed:', name, error instanceof Error ? error.message : error);
    }
  }
}
