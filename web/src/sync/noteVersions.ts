// Earlier versions of notes on the sync service (`note_versions`), sealed like notes and bound to
// their note: writing one, sending the local queue of versions that could not go at once, and
// listing a note's versions for its History. The demo keeps its versions in a local table.

import type { SupabaseClient } from '@supabase/supabase-js';
import { demoMode } from '../core/demoMode';
import { base64ToBytes, bytesToBase64, zeroBytes } from '../crypto/encoding';
import { KeyEpochUnknown, currentKeyEpoch, holdsEpoch, keyEpochColumn, openWithRingAt } from '../crypto/keyRing';
import { announcePhraseReplaced } from '../crypto/phraseReplaced';
import { checkNoteBind, decryptNote, type OpenedNote } from '../crypto/sealedNote';
import { decryptBlob, encryptBlob } from '../crypto/seal';
import { db } from '../db/database';
import { sealVersion, type QueuedVersionRow, type VersionNote, dropQueuedVersion } from '../editor/versionQueue';
import type { NoteVersion, VersionStore } from '../editor/noteEditing';
import { getNote } from '../notes/notesRepo';
import { isServicePhraseReplaced, type ServiceErrorLike } from './serviceErrors';
import { isLocalOnly } from './localOnly';
import { isSyncBlocked } from './syncPause';
import { recordHistoryRefs } from '../blobs/historyBlobRefs';
import { historyObject } from '../ownStorage/ownStorageNotes';
import { notesStore, type NotesStore } from '../ownStorage/ownStorageUse';

export const VERSIONS_TABLE = 'note_versions';
export const DEMO_VERSIONS_PER_NOTE = 50;
// Refusals that no retry can change: the entry goes instead of waiting forever.
const PERMANENT_REFUSALS = new Set(['42501', '23503', '23514']);

export type KeepVersionResult = { ok: true } | { ok: false; code: string; message: string };

/** A version as the History lists it. */
export type HistoryEntry = {
  id: string;
  noteId: string;
  /** The version's own time when earlier than the service's, else the service's. */
  createdAt: string;
  serverAt: string;
  title: string;
  body: string;
  tags: string[];
  trackers?: Record<string, unknown>;
  bodyBytes: number;
};

const hooks = {
  /** A vault that never syncs keeps no versions. */
  localOnly: isLocalOnly,
  /** Writes are held: below the release floor, paused or on hold. */
  syncBlocked: isSyncBlocked,
};

/** Replaces where the vault's state is read (tests hand in their own). */
export function installNoteVersionHooks(next: Partial<typeof hooks>): void {
  Object.assign(hooks, next);
}

// Versions written since the page started; History views reload when it moves.
let written = 0;
const writtenListeners = new Set<() => void>();

export const versionsWritten = (): number => written;

export function onVersionsWritten(listener: () => void): () => void {
  writtenListeners.add(listener);
  return () => writtenListeners.delete(listener);
}

function countWrite(): void {
  written += 1;
  for (const listener of [...writtenListeners]) listener();
}

const text = (value: unknown): string => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');
const failure = (code: string, message: string): KeepVersionResult => ({ ok: false, code, message });
const isZero = (key: Uint8Array): boolean => !key.some((byte) => byte !== 0);

function serviceFailure(error: ServiceErrorLike): KeepVersionResult {
  if (isServicePhraseReplaced(error)) announcePhraseReplaced({ origin: 'write', status: 'retired' });
  console.warn('[note_versions] insert failed:', error);
  return failure(text(error.code) || 'error', text(error.message) || 'insert failed');
}

type SealedVersion = { ciphertext: string; nonce: string; key_epoch?: number };

/**
 * Writes one version where the account keeps note data: on the service, or, with bodies in own
 * storage, as its history object first and a row without ciphertext. Answers the service's error,
 * or a stand-in error with no code (kept for a later pass) while the storage is out of reach.
 */
async function insertVersion(
  supabase: SupabaseClient,
  pubkey: string,
  noteId: string,
  sealed: SealedVersion,
  versionId: string = crypto.randomUUID(),
): Promise<{ error: ServiceErrorLike | null; stored?: { id: string; nonce: string } }> {
  const store = await notesStore(pubkey);
  if (store.at === 'server') {
    const { error } = await supabase.from(VERSIONS_TABLE).insert({ note_id: noteId, user_pubkey: pubkey, ...sealed });
    return { error };
  }
  const object = historyObject(versionId, sealed.nonce);
  if (store.at === 'unreachable' || object === null) return { error: { message: 'own storage unreachable' } };
  try {
    await store.objects.put(object, base64ToBytes(sealed.ciphertext));
  } catch {
    return { error: { message: 'own storage did not take the version' } };
  }
  const { error } = await supabase.from(VERSIONS_TABLE).insert({ id: versionId, note_id: noteId, user_pubkey: pubkey, ...sealed, ciphertext: null, in_storage: true });
  return { error, stored: { id: versionId, nonce: sealed.nonce } };
}

/**
 * Seals `version` and writes it to the service. Answers ok, or the refusal: "local_only" in a
 * vault that never syncs, "below_version_floor" while writes are held, "signed_out" when the key
 * is cleared, else the service's code and message. Nothing it does changes the note.
 */
export async function keepNoteVersion(
  supabase: SupabaseClient | null,
  pubkey: string,
  encryptionKey: Uint8Array,
  version: NoteVersion,
  note: VersionNote = {},
): Promise<KeepVersionResult> {
  if (demoMode) return keepDemoVersion(version, note);
  if (hooks.localOnly()) return failure('local_only', 'note history requires sync');
  if (hooks.syncBlocked()) return failure('below_version_floor', 'client below release floor');
  if (isZero(encryptionKey)) return failure('signed_out', 'encryption key cleared');
  if (!supabase) return failure('local_only', 'note history requires sync');
  let sealed: ReturnType<typeof sealVersion>;
  try {
    sealed = sealVersion(version, note, encryptionKey);
  } catch (error) {
    console.warn('[note_versions] encrypt failed:', error);
    return failure('encrypt', 'encrypt failed');
  }
  try {
    const { error, stored } = await insertVersion(supabase, pubkey, version.noteId, sealed);
    if (error) return serviceFailure(error);
    if (stored) await recordHistoryRefs([{ ...stored, body: version.body }]).catch(() => undefined);
  } catch (error) {
    return serviceFailure({ message: error instanceof Error ? error.message : String(error) });
  }
  countWrite();
  return { ok: true };
}

type DemoVersion = { id: string; noteId: string; createdAt: string; title: string; body: string; tags: string[]; trackers?: unknown } & VersionNote;

async function keepDemoVersion(version: NoteVersion, note: VersionNote): Promise<KeepVersionResult> {
  const table = db.table<DemoVersion, string>('demoVersions');
  try {
    await table.add({
      id: crypto.randomUUID(),
      noteId: version.noteId,
      createdAt: version.at,
      title: version.title,
      body: version.body,
      tags: [...version.tags],
      ...(version.trackers ? { trackers: version.trackers } : {}),
      ...note,
    });
    const kept = await table.where('noteId').equals(version.noteId).sortBy('createdAt');
    if (kept.length > DEMO_VERSIONS_PER_NOTE) await table.bulkDelete(kept.slice(0, kept.length - DEMO_VERSIONS_PER_NOTE).map((entry) => entry.id));
  } catch (error) {
    return failure('demo', error instanceof Error ? error.message : 'demo versions unavailable');
  }
  countWrite();
  return { ok: true };
}

/**
 * The editor's version store for the signed-in account: each version goes to the service with
 * the note's flags; a refusal is thrown with its `code` (the editor stops taking versions of a note
 * on "42501") and leaves the version queued for the next clean pass.
 */
export function accountVersionStore(account: () => { client: SupabaseClient | null; pubkey: string; encryptionKey: Uint8Array } | null): VersionStore {
  return {
    async send(version) {
      const current = account();
      if (current === null) throw Object.assign(new Error('encryption key cleared'), { code: 'signed_out' });
      const note = (await getNote(version.noteId)) ?? {};
      const result = await keepNoteVersion(current.client, current.pubkey, current.encryptionKey, version, note);
      if (!result.ok) throw Object.assign(new Error(result.message), { code: result.code });
      await dropQueuedVersion(version.hash);
    },
  };
}

/**
 * Sends the queued versions in queue order, after a clean pull. An entry goes when it was sent,
 * when its note is gone, or on a refusal no retry changes; it waits while its note never reached
 * the service. Entries sealed under an older epoch are sealed again with the current key first.
 * Any other failure keeps the rest for the next pass.
 */
export async function drainVersionQueue(supabase: SupabaseClient, pubkey: string, encryptionKey: Uint8Array): Promise<void> {
  if (demoMode || hooks.localOnly() || hooks.syncBlocked()) return;
  const table = db.table<QueuedVersionRow, number>('versionQueue');
  const rows = (await table.orderBy(':id').toArray()).filter((row) => typeof row.ciphertext === 'string');
  if (rows.length === 0) return;
  const key = encryptionKey.slice();
  try {
    if (isZero(key)) return;
    for (const row of rows) {
      if (row.id === undefined) continue;
      const note = await getNote(row.noteId);
      if (!note || note.deleted === 1) {
        await table.delete(row.id);
        continue;
      }
      if (note.syncedNonce === undefined || note.syncedNonce === null) continue;
      const sealed = resealedIfOlder(row, key);
      if (sealed === null) continue;
      let code = '';
      try {
        const { error } = await insertVersion(supabase, pubkey, row.noteId, sealed, row.versionId);
        if (error) {
          code = text(error.code);
          if (isServicePhraseReplaced(error)) announcePhraseReplaced({ origin: 'write', status: 'retired' });
          if (!PERMANENT_REFUSALS.has(code)) {
            console.warn('[note_versions] queued send failed, kept for the next pass:', error);
            return;
          }
        }
      } catch (error) {
        console.warn('[note_versions] queued send failed, kept for the next pass:', error);
        return;
      }
      await table.delete(row.id);
      if (code === '') countWrite();
    }
  } finally {
    zeroBytes(key);
  }
}

/**
 * The row's sealed columns under the current key: as they are when sealed with it, re-sealed
 * when under an older ring key, null (the entry waits) when its epoch is not held here.
 */
function resealedIfOlder(row: QueuedVersionRow, key: Uint8Array): { ciphertext: string; nonce: string; key_epoch?: number } | null {
  const epoch = row.key_epoch ?? 1;
  if (epoch === currentKeyEpoch()) return { ciphertext: row.ciphertext, nonce: row.nonce, ...keyEpochColumn() };
  if (!holdsEpoch(epoch)) return null;
  try {
    const blob = new Uint8Array([...base64ToBytes(row.nonce), ...base64ToBytes(row.ciphertext)]);
    const plain = openWithRingAt('sync', key, (candidate) => decryptBlob(blob, candidate), epoch).value;
    const again = encryptBlob(plain, key);
    zeroBytes(plain);
    return { nonce: bytesToBase64(again.slice(0, 24)), ciphertext: bytesToBase64(again.slice(24)), ...keyEpochColumn() };
  } catch {
    return null;
  }
}

type VersionRow = { id: string; note_id: string; user_pubkey?: string; ciphertext: string | null; nonce: string; key_epoch?: number | null; in_storage?: boolean; created_at: string };

const byteLength = (value: string): number => new TextEncoder().encode(value).length;

function entryOf(row: VersionRow, opened: OpenedNote): HistoryEntry {
  const edited = opened.editedAt !== undefined ? Date.parse(opened.editedAt) : Number.NaN;
  const served = Date.parse(row.created_at);
  const createdAt = Number.isFinite(edited) && (!Number.isFinite(served) || edited < served) ? opened.editedAt! : row.created_at;
  const trackers = opened.type === 'journal' && typeof opened.trackers === 'object' && opened.trackers !== null ? (opened.trackers as Record<string, unknown>) : undefined;
  return {
    id: row.id,
    noteId: row.note_id,
    createdAt,
    serverAt: row.created_at,
    title: opened.title,
    body: opened.body,
    tags: [...opened.tags],
    ...(trackers ? { trackers } : {}),
    bodyBytes: byteLength(opened.title) + byteLength(opened.body) + byteLength(JSON.stringify(opened.tags)),
  };
}

/**
 * The note's versions on the service, newest first: none in a vault that never syncs, the local
 * ones in the demo. A version bound to another note is left out; one whose epoch is not held
 * here throws `KeyEpochUnknown`. Throws on a listing error ("[note_versions] list failed:").
 */
export async function listNoteVersions(supabase: SupabaseClient | null, encryptionKey: Uint8Array, noteId: string): Promise<HistoryEntry[]> {
  if (hooks.localOnly()) return [];
  if (demoMode) return demoVersions(noteId);
  if (!supabase) return [];
  const { data, error } = await supabase
    .from(VERSIONS_TABLE)
    .select('id, note_id, user_pubkey, ciphertext, nonce, key_epoch, in_storage, created_at')
    .eq('note_id', noteId)
    .order('created_at', { ascending: false });
  if (error) {
    console.warn('[note_versions] list failed:', error);
    throw new Error(text(error.message) || 'list failed');
  }
  const entries: HistoryEntry[] = [];
  const rows = (data ?? []) as VersionRow[];
  const store: NotesStore | null = rows.some((row) => row.in_storage || row.ciphertext === null) ? await notesStore(pubkeyOf(rows)) : null;
  const fromStorage: { id: string; nonce: string; body: string }[] = [];
  for (const stored of rows) {
    const row = store === null ? stored : await withHistoryBody(stored, store);
    const epoch = typeof row.key_epoch === 'number' ? row.key_epoch : 1;
    let opened: OpenedNote;
    try {
      opened = openWithRingAt('sync', encryptionKey, (key) => decryptNote(base64ToBytes(row.ciphertext!), base64ToBytes(row.nonce), key), epoch).value;
    } catch (failed) {
      if (failed instanceof KeyEpochUnknown) throw failed;
      console.warn('[note_versions] decrypt failed for', row.id);
      continue;
    }
    if (checkNoteBind(opened.bind, { id: noteId, kind: 'version' }, row.created_at) === 'moved') {
      console.warn('[note_versions] payload bound to another row for', row.id);
      continue;
    }
    entries.push(entryOf(row, opened));
    if (stored.in_storage) fromStorage.push({ id: row.id, nonce: row.nonce, body: opened.body });
  }
  await recordHistoryRefs(fromStorage).catch(() => undefined);
  return entries.sort((left, right) => Date.parse(right.createdAt) - Date.parse(left.createdAt));
}

const pubkeyOf = (rows: readonly VersionRow[]): string => rows.find((row) => typeof row.user_pubkey === 'string')?.user_pubkey ?? '';

/** A version row with its body read from own storage; throws while the storage cannot give it. */
async function withHistoryBody(row: VersionRow, store: NotesStore): Promise<VersionRow & { ciphertext: string }> {
  if (!row.in_storage && row.ciphertext !== null) return row as VersionRow & { ciphertext: string };
  const object = historyObject(row.id, row.nonce);
  const bytes = store.at === 'storage' && object !== null ? await store.objects.get(object).catch(() => null) : null;
  if (bytes === null) throw new Error('own storage unreachable');
  return { ...row, ciphertext: bytesToBase64(bytes) };
}

/** The demo's versions of a note, newest first. */
export async function demoVersions(noteId: string): Promise<HistoryEntry[]> {
  const rows = await db.table<DemoVersion, string>('demoVersions').where('noteId').equals(noteId).toArray();
  return rows
    .map((row) => ({
      id: row.id,
      noteId: row.noteId,
      createdAt: row.createdAt,
      serverAt: row.createdAt,
      title: row.title,
      body: row.body,
      tags: [...row.tags],
      ...(typeof row.trackers === 'object' && row.trackers !== null ? { trackers: row.trackers as Record<string, unknown> } : {}),
      bodyBytes: byteLength(row.title) + byteLength(row.body) + byteLength(JSON.stringify(row.tags)),
    }))
    .sort((left, right) => right.createdAt.localeCompare(left.createdAt));
}
