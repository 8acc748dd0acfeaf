// The cleaner of the note data kept in the user's own storage: it drains the service's removal
// queue, sweeps objects nothing references, and a week after notes moved in retires the service's
// own copies of their bodies. It removes an object only when the complete set of references is
// known and the service, asked again just before, still does not reference it.
import type { SupabaseClient } from '@supabase/supabase-js';
import { base64ToBytes, bytesToBase64, bytesToHex, hexToBytes } from '../crypto/encoding';
import { db } from '../db/database';
import type { ObjectStore, StoredObject } from './objectStore';
import { runBounded } from '../core/runBounded';
import { historyName, settingsName, versionName, versionObject } from './ownStorageNotes';
import { objectName, parseObjectName } from './ownStorageNames';
import { compareIso, openVersionList, type VersionListState, VERSION_LIST_STATE_KEY } from './ownStorageVersionList';
import type { FolderCall, ObjectCall } from './records';

export const CLEANER_GRACE_MS = 86_400_000;
export const RETIRE_AFTER_MS = 604_800_000;
/** `kv`: own-storage object name -> first time this device saw it unreferenced, with the account. */
export const SWEEP_SEEN_KEY = 'storageSweepFirstSeen';
/** `kv` key (followed by ":" and the account): when this device first knew the notes were in own storage. */
export const NOTES_COPIES_SINCE_KEY = 'ourNotesCopiesSince';
const PAGE = 1000;
const RETIRE_PAGE = 100;
const REMOVERS = 4;
const BATCH = 100;

export type CleanerEnv = {
  supabase: SupabaseClient;
  pubkey: string;
  /** The sync key of the current epoch, to open the version lists. */
  encryptionKey: Uint8Array;
  objects: ObjectStore;
  /** The service's time (ms) at the start of the run. */
  serviceNow: number;
  /** Still the same account and nothing moved under the run; checked before every removal. */
  current: () => boolean;
  /** Recounts the account's quota on the service. */
  recount: () => Promise<unknown>;
};

export type CleanerReport = { removed: number; unqueued: number; retired: number };

type Refs = { names: Set<string>; settingsKnown: boolean; keptLists: Set<string> };
type KeyedRow = { id: string; nonce: string; ciphertext?: string | null; deleted_at?: string | null };

const nameOf = (object: ObjectCall) => objectName('a', object).slice(2);
const hexToBase64 = (hex: string) => bytesToBase64(hexToBytes(hex));

/**
 * Every row of `table` in own storage (live notes only), paged by id; null when a page fails, the
 * cursor does not advance or fewer rows are read than the service counted.
 */
async function storageRows(env: CleanerEnv, table: 'notes' | 'note_versions', columns: string, page: number = PAGE): Promise<KeyedRow[] | null> {
  const scoped = (select: string, head: boolean) => {
    const query = env.supabase
      .from(table)
      .select(select, head ? { count: 'exact', head: true } : undefined)
      .eq('user_pubkey', env.pubkey)
      .eq('in_storage', true);
    return table === 'notes' ? query.is('deleted_at', null) : query;
  };
  const counted = await scoped('id', true);
  if (counted.error || typeof counted.count !== 'number') return null;
  const rows: KeyedRow[] = [];
  let after: string | null = null;
  for (;;) {
    const query = after === null ? scoped(columns, false) : scoped(columns, false).gt('id', after);
    const answer = await query.order('id', { ascending: true }).limit(page);
    if (answer.error || !Array.isArray(answer.data)) return null;
    const got = answer.data as unknown as KeyedRow[];
    if (got.length === 0) break;
    for (const row of got) {
      if (typeof row.id !== 'string' || typeof row.nonce !== 'string' || (after !== null && row.id <= after)) return null;
      after = row.id;
    }
    rows.push(...got);
  }
  return rows.length < counted.count ? null : rows;
}

/** What a device's list says, by list object name; unreadable lists are "kept" and make settings unknown. */
async function readLists(env: CleanerEnv, listed: readonly StoredObject[]): Promise<{ settings: Set<string> | null; keep: Set<string> }> {
  const newest = new Map<string, { name: string; at: string }>();
  const keep = new Set<string>();
  let settings: Set<string> | null = new Set();
  await runBounded(listed, REMOVERS, async (entry) => {
    try {
      const bytes = await env.objects.get(entry.object);
      if (bytes === null) return;
      const { payload } = openVersionList(bytes, hexToBase64(entry.object.nonce), env.pubkey, env.encryptionKey);
      const held = newest.get(payload.deviceId);
      if (!held || compareIso(held.at, payload.writtenAt) < 0) newest.set(payload.deviceId, { name: entry.name, at: payload.writtenAt });
      const ref = payload.settings ? settingsName(payload.settings.nonce) : null;
      if (ref !== null) settings?.add(ref);
    } catch {
      keep.add(entry.name);
      settings = null;
    }
  });
  for (const { name } of newest.values()) keep.add(name);
  return { settings, keep };
}

/** The names the service's rows, the lists and this device reference; null when any of it is unknown. */
async function references(env: CleanerEnv): Promise<Refs | null> {
  const notes = await storageRows(env, 'notes', 'id, nonce');
  const versions = notes === null ? null : await storageRows(env, 'note_versions', 'id, nonce');
  if (notes === null || versions === null) return null;
  const names = new Set<string>();
  for (const row of notes) {
    const name = versionName(row.id, row.nonce);
    if (name !== null) names.add(name);
  }
  for (const row of versions) {
    const name = historyName(row.id, row.nonce);
    if (name !== null) names.add(name);
  }
  const lists = await env.objects.list({ kind: 'lists' });
  if (lists === null) return null;
  const read = await readLists(env, lists);
  const state = (await db.kv.get(VERSION_LIST_STATE_KEY))?.value as Partial<VersionListState> | undefined;
  if (state?.lastNonce) read.keep.add(nameOf({ kind: 'list', nonce: bytesToHex(base64ToBytes(state.lastNonce)) }));
  const own = state?.settings ? settingsName(state.settings.nonce) : null;
  if (own !== null) read.settings?.add(own);
  for (const name of read.settings ?? []) names.add(name);
  return { names, settingsKnown: read.settings !== null, keptLists: read.keep };
}

/** Whether a name may go as far as the references say: unknown settings and kept lists stay. */
function unreferenced(refs: Refs, name: string, object: ObjectCall): boolean {
  if (refs.names.has(name)) return false;
  if (object.kind === 'settings') return refs.settingsKnown;
  if (object.kind === 'list') return !refs.keptLists.has(name);
  return true;
}

/** The names of `candidates` the service still references right now; null when it cannot say. */
async function stillReferenced(env: CleanerEnv, candidates: readonly { name: string; object: ObjectCall }[]): Promise<Set<string> | null> {
  const held = new Set<string>();
  for (const [table, kind] of [['notes', 'note'], ['note_versions', 'history']] as const) {
    const ids = [...new Set(candidates.filter((entry) => entry.object.kind === kind).map((entry) => (entry.object as { id: string }).id))];
    if (ids.length === 0) continue;
    const answer = await env.supabase.from(table).select(table === 'notes' ? 'id, nonce, deleted_at' : 'id, nonce').eq('user_pubkey', env.pubkey).eq('in_storage', true).in('id', ids);
    if (answer.error || !Array.isArray(answer.data)) return null;
    for (const row of answer.data as unknown as KeyedRow[]) {
      if (row.deleted_at) continue;
      const name = kind === 'note' ? versionName(row.id, row.nonce) : historyName(row.id, row.nonce);
      if (name !== null) held.add(name);
    }
  }
  return held;
}

/** Removes what the service, asked again, does not reference; answers the names removed. */
async function removeChecked(env: CleanerEnv, candidates: readonly { name: string; object: ObjectCall }[]): Promise<string[]> {
  const removed: string[] = [];
  for (let start = 0; start < candidates.length; start += BATCH) {
    const batch = candidates.slice(start, start + BATCH);
    const held = await stillReferenced(env, batch);
    if (held === null || !env.current()) return removed;
    const free = batch.filter((entry) => !held.has(entry.name));
    await runBounded(free, REMOVERS, async (entry) => {
      if (!env.current()) return;
      try {
        await env.objects.remove(entry.object);
        removed.push(entry.name);
      } catch {
        // Left for the next run; the queue row or the sighting stays.
      }
    });
  }
  return removed;
}

async function unqueue(env: CleanerEnv, names: readonly string[]): Promise<void> {
  for (let start = 0; start < names.length; start += BATCH) {
    await env.supabase.from('pending_storage_gc').delete().eq('user_pubkey', env.pubkey).in('name', names.slice(start, start + BATCH));
  }
}

/** Drains the removal queue's names queued a day before the service time; answers {removed, unqueued}. */
async function drainQueue(env: CleanerEnv, refs: Refs): Promise<{ removed: number; unqueued: number }> {
  const cutoff = env.serviceNow - CLEANER_GRACE_MS;
  let after: string | null = null;
  let removed = 0;
  let unqueued = 0;
  for (;;) {
    let query = env.supabase.from('pending_storage_gc').select('name, queued_at').eq('user_pubkey', env.pubkey);
    if (after !== null) query = query.gt('name', after);
    const answer = await query.order('name', { ascending: true }).limit(PAGE);
    if (answer.error || !Array.isArray(answer.data)) break;
    const rows = answer.data as { name: string; queued_at: string }[];
    if (rows.length === 0) break;
    const next = rows[rows.length - 1]!.name;
    if (after !== null && next <= after) break;
    after = next;
    const referenced: string[] = [];
    const candidates: { name: string; object: ObjectCall }[] = [];
    for (const row of rows) {
      const queuedAt = Date.parse(row.queued_at);
      if (!Number.isFinite(queuedAt) || queuedAt >= cutoff) continue;
      const object = parseObjectName(row.name);
      if (object === null) referenced.push(row.name);
      else if (refs.names.has(row.name)) referenced.push(row.name);
      else if (unreferenced(refs, row.name, object)) candidates.push({ name: row.name, object });
    }
    if (!env.current()) break;
    await unqueue(env, referenced);
    unqueued += referenced.length;
    const gone = await removeChecked(env, candidates);
    await unqueue(env, gone);
    removed += gone.length;
  }
  return { removed, unqueued };
}

type Seen = { pubkey: string; seen: Record<string, number> };

/** Every object of the four families; null when any listing cannot be trusted. */
async function listEverything(objects: ObjectStore): Promise<StoredObject[] | null> {
  const folders: FolderCall[] = [{ kind: 'settings' }, { kind: 'lists' }];
  for (const family of ['notes', 'history'] as const) {
    const shards = await objects.listShards(family);
    if (shards === null) return null;
    folders.push(...shards.map((shard) => ({ kind: family, shard })));
  }
  const all: StoredObject[] = [];
  for (const folder of folders) {
    const listed = await objects.list(folder);
    if (listed === null) return null;
    all.push(...listed);
  }
  return all;
}

/** Removes objects nothing references whose modification and first sighting are both a day old. */
async function sweepOrphans(env: CleanerEnv, refs: Refs): Promise<number> {
  const listed = await listEverything(env.objects);
  if (listed === null) return 0;
  const stored = (await db.kv.get(SWEEP_SEEN_KEY))?.value as Seen | undefined;
  const before = stored?.pubkey === env.pubkey ? stored.seen : {};
  const seen: Record<string, number> = {};
  const cutoff = env.serviceNow - CLEANER_GRACE_MS;
  const due: { name: string; object: ObjectCall }[] = [];
  for (const entry of listed) {
    if (!unreferenced(refs, entry.name, entry.object)) continue;
    const first = typeof before[entry.name] === 'number' ? before[entry.name]! : env.serviceNow;
    seen[entry.name] = first;
    const modified = entry.modified === null ? Number.NaN : Date.parse(entry.modified);
    if (first <= cutoff && Number.isFinite(modified) && modified <= cutoff) due.push(entry);
  }
  await db.kv.put({ key: SWEEP_SEEN_KEY, value: { pubkey: env.pubkey, seen } satisfies Seen });
  const gone = await removeChecked(env, due);
  if (gone.length > 0) {
    const after = ((await db.kv.get(SWEEP_SEEN_KEY))?.value as Seen | undefined) ?? { pubkey: env.pubkey, seen: {} };
    for (const name of gone) delete after.seen[name];
    await db.kv.put({ key: SWEEP_SEEN_KEY, value: after });
  }
  return gone.length;
}

const sinceKey = (pubkey: string) => `${NOTES_COPIES_SINCE_KEY}:${pubkey}`;

/** Notes reached own storage at `at` (the first this device knew of it); a later call keeps the first time. */
export async function markNotesCopiesSince(pubkey: string, at: number): Promise<void> {
  const held = (await db.kv.get(sinceKey(pubkey)))?.value as { at?: unknown } | undefined;
  if (typeof held?.at !== 'number') await db.kv.put({ key: sinceKey(pubkey), value: { at } });
}

/** The notes are on the service again: the week before retiring starts over next time. */
export async function clearNotesCopiesSince(pubkey: string): Promise<void> {
  await db.kv.delete(sinceKey(pubkey));
}

/**
 * A week after the notes moved in, the service's copies of bodies own storage holds at the same
 * size lose their ciphertext (the note only while its nonce is unchanged); answers how many.
 */
async function retireServiceCopies(env: CleanerEnv): Promise<number> {
  const since = (await db.kv.get(sinceKey(env.pubkey)))?.value as { at?: unknown } | undefined;
  if (typeof since?.at !== 'number' || env.serviceNow - since.at < RETIRE_AFTER_MS) return 0;
  let retired = 0;
  const sameSize = async (object: ObjectCall | null, row: KeyedRow) => {
    if (object === null || typeof row.ciphertext !== 'string') return false;
    const head = await env.objects.head(object).catch(() => null);
    try {
      return head !== null && head.size === base64ToBytes(row.ciphertext).length;
    } catch {
      return false;
    }
  };
  const notes = await storageRows(env, 'notes', 'id, nonce, ciphertext', RETIRE_PAGE);
  for (const row of notes ?? []) {
    if (!env.current()) return retired;
    if (!(await sameSize(versionObject(row.id, row.nonce), row))) continue;
    const answer = await env.supabase.from('notes').update({ ciphertext: null }).eq('id', row.id).eq('user_pubkey', env.pubkey).eq('nonce', row.nonce).eq('in_storage', true).select('id');
    if (!answer.error && Array.isArray(answer.data)) retired += answer.data.length;
  }
  const versions = await storageRows(env, 'note_versions', 'id, nonce, ciphertext', RETIRE_PAGE);
  const ready: string[] = [];
  for (const row of versions ?? []) {
    const object = parseObjectName(historyName(row.id, row.nonce) ?? '');
    if (await sameSize(object, row)) ready.push(row.id);
  }
  for (let start = 0; start < ready.length && env.current(); start += BATCH) {
    const answer = await env.supabase.rpc('note_version_retire', { p_ids: ready.slice(start, start + BATCH) });
    if (!answer.error && typeof answer.data === 'number') retired += answer.data;
  }
  if (retired > 0) await env.recount();
  return retired;
}

/**
 * One run of the cleaner with note bodies in own storage. Answers what it removed, took off the
 * queue and retired, or null when the references could not be known (then nothing is removed).
 */
export async function cleanOwnStorage(env: CleanerEnv): Promise<CleanerReport | null> {
  const refs = await references(env);
  if (refs === null || !env.current()) return null;
  const drained = await drainQueue(env, refs);
  const swept = await sweepOrphans(env, refs);
  const retired = await retireServiceCopies(env);
  return { removed: drained.removed + swept, unqueued: drained.unqueued, retired };
}
