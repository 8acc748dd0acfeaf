// Moving an account's note data between the service and the user's own storage: note bodies and
// history versions are written as objects, read back and compared before their rows are switched,
// and come back into the rows the same careful way. A run stops at the first failure, names the
// side that failed and keeps every row it switched, so running it again finishes the work.
import type { SupabaseClient } from '@supabase/supabase-js';
import { base64ToBytes, bytesToBase64 } from '../crypto/encoding';
import { openWithRing } from '../crypto/keyRing';
import { checkNoteBind, decryptNote } from '../crypto/sealedNote';
import { recordSyncFault } from '../sync/syncFaults';
import type { ObjectStore } from './objectStore';
import { runBounded } from '../core/runBounded';
import { historyObject, sameBytes, versionObject } from './ownStorageNotes';
import { recordVersionListNotes, type ListEntry } from './ownStorageVersionList';
import type { ObjectCall } from './records';

export const NOTES_PAGE = 200;
export const NOTES_WORKERS = 4;
const ROUNDS = 2;

export type NotesMoveCounts = { notes: number; notesMoved: number; versions: number; versionsMoved: number; damaged: number };
export type NotesMoveStop = 'offline' | 'stopped' | 'from' | 'to' | 'unopenable';
export type NotesMoveResult =
  | { done: true; counts: NotesMoveCounts; moved: string[] }
  | { done: false; why: NotesMoveStop; counts: NotesMoveCounts; count?: number; detail?: string };

export type NotesMoveDeps = {
  supabase: SupabaseClient;
  pubkey: string;
  encryptionKey: Uint8Array;
  objects: ObjectStore;
  onCounts?: (counts: NotesMoveCounts) => void;
  stopped?: () => boolean;
  /** Whether the device is online; the browser's flag when absent. */
  online?: () => boolean;
  /** Where moved bodies are recorded for the storage's version list; the app's list when absent. */
  recordList?: (entries: readonly ListEntry[]) => Promise<void>;
};

type NoteRow = { id: string; ciphertext: string | null; nonce: string; key_epoch?: number | null; updated_at: string; changed_at?: string | null };
type VersionRow = { id: string; note_id: string; ciphertext: string | null; nonce: string; key_epoch?: number | null; created_at?: string | null };

const NOTE_COLUMNS = 'id, ciphertext, nonce, key_epoch, updated_at, changed_at';
const VERSION_COLUMNS = 'id, note_id, ciphertext, nonce, key_epoch, created_at';

class Stop extends Error {
  constructor(
    readonly why: NotesMoveStop,
    readonly detail?: string,
    readonly count?: number,
  ) {
    super(detail ?? why);
  }
}

const browserOnline = () => typeof navigator === 'undefined' || navigator.onLine !== false;
const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

/** Whether sealed bytes open with the ring and belong to this note row (or to a version of this note). */
function opens(bytes: Uint8Array, nonce: string, epoch: number | null | undefined, key: Uint8Array, expected: { id: string; kind: 'note' | 'version'; updatedAt?: string }, rowTime: string | null | undefined): boolean {
  try {
    const nonceBytes = base64ToBytes(nonce);
    const opened = openWithRing('sync', key, (ringKey) => decryptNote(bytes, nonceBytes, ringKey), epoch ?? 1);
    return checkNoteBind(opened.bind, expected, rowTime) !== 'moved';
  } catch {
    return false;
  }
}

const noteOpens = (bytes: Uint8Array, row: NoteRow, key: Uint8Array) => opens(bytes, row.nonce, row.key_epoch, key, { id: row.id, kind: 'note', updatedAt: row.updated_at }, row.updated_at);
const versionOpens = (bytes: Uint8Array, row: VersionRow, key: Uint8Array) => opens(bytes, row.nonce, row.key_epoch, key, { id: row.note_id, kind: 'version' }, row.created_at);

function rowBytes(row: { ciphertext: string | null }): Uint8Array | null {
  if (typeof row.ciphertext !== 'string' || row.ciphertext === '') return null;
  try {
    return base64ToBytes(row.ciphertext);
  } catch {
    return null;
  }
}

type Page<T> = { rows: T[] } | { failed: string };

async function readPage<T extends { id: string }>(
  supabase: SupabaseClient,
  pubkey: string,
  table: 'notes' | 'note_versions',
  inStorage: boolean,
  after: string | null,
): Promise<Page<T>> {
  try {
    let query = supabase
      .from(table)
      .select(table === 'notes' ? NOTE_COLUMNS : VERSION_COLUMNS)
      .eq('user_pubkey', pubkey)
      .eq('in_storage', inStorage);
    if (table === 'notes') query = query.is('deleted_at', null);
    if (after !== null) query = query.gt('id', after);
    const { data, error } = await query.order('id', { ascending: true }).limit(NOTES_PAGE);
    if (error) return { failed: error.message || error.code || 'read failed' };
    return { rows: (data ?? []) as unknown as T[] };
  } catch (error) {
    return { failed: messageOf(error, 'read failed') };
  }
}

/** Visits every page of rows on one side; a page that cannot be read stops with `side`. */
async function eachPage<T extends { id: string }>(deps: NotesMoveDeps, table: 'notes' | 'note_versions', inStorage: boolean, side: 'from' | 'to', visit: (rows: T[]) => Promise<void>): Promise<void> {
  let after: string | null = null;
  for (;;) {
    const page: Page<T> = await readPage<T>(deps.supabase, deps.pubkey, table, inStorage, after);
    if ('failed' in page) throw new Stop(side, page.failed);
    if (page.rows.length > 0) await visit(page.rows);
    if (page.rows.length < NOTES_PAGE) return;
    after = page.rows[page.rows.length - 1]!.id;
  }
}

async function countLeft(deps: NotesMoveDeps, table: 'notes' | 'note_versions', inStorage: boolean): Promise<number | null> {
  try {
    let query = deps.supabase.from(table).select('id', { count: 'exact', head: true }).eq('user_pubkey', deps.pubkey).eq('in_storage', inStorage);
    if (table === 'notes') query = query.is('deleted_at', null);
    const { count, error } = await query;
    return error || typeof count !== 'number' ? null : count;
  } catch {
    return null;
  }
}

/**
 * Writes `bytes` as `object` and reads it back: the object must then hold exactly these bytes. An
 * object already there with other content (a torn earlier write) is replaced. Throws `Stop("to")`.
 */
async function placeChecked(objects: ObjectStore, object: ObjectCall, bytes: Uint8Array, ref: string): Promise<void> {
  const write = async () => {
    try {
      return await objects.put(object, bytes);
    } catch (error) {
      throw new Stop('to', messageOf(error, 'write failed'));
    }
  };
  const read = async () => {
    try {
      return await objects.get(object);
    } catch (error) {
      throw new Stop('to', messageOf(error, 'read back failed'));
    }
  };
  if ((await write()) === 'exists') {
    const there = await read();
    if (there !== null && sameBytes(there, bytes)) return;
    recordSyncFault({ step: 'bucket', code: 'move-in-damaged', ref });
    try {
      await objects.remove(object);
    } catch (error) {
      throw new Stop('to', messageOf(error, 'not removed'));
    }
    await write();
  }
  const back = await read();
  if (back === null || !sameBytes(back, bytes)) throw new Stop('to', 'read back differs');
}

function guard(deps: NotesMoveDeps): void {
  if (deps.stopped?.()) throw new Stop('stopped');
  if (!(deps.online ?? browserOnline)()) throw new Stop('offline');
}

/**
 * The rows that must open before anything moves in: live notes and versions still on the service
 * that do not open with the ring or belong to another row. Each records a "move-in-unopenable"
 * fault. Answers their number; throws `Stop("from")` when the service cannot be read.
 */
export async function unopenableForMoveIn(deps: NotesMoveDeps): Promise<number> {
  let count = 0;
  const bad = (ref: string) => {
    count += 1;
    recordSyncFault({ step: 'bucket', code: 'move-in-unopenable', ref });
  };
  await eachPage<NoteRow>(deps, 'notes', false, 'from', async (rows) => {
    for (const row of rows) {
      const bytes = rowBytes(row);
      if (bytes === null || !noteOpens(bytes, row, deps.encryptionKey)) bad(row.id);
    }
  });
  await eachPage<VersionRow>(deps, 'note_versions', false, 'from', async (rows) => {
    for (const row of rows) {
      const bytes = rowBytes(row);
      if (bytes === null || !versionOpens(bytes, row, deps.encryptionKey)) bad(row.id);
    }
  });
  return count;
}

function newCounts(): NotesMoveCounts {
  return { notes: 0, notesMoved: 0, versions: 0, versionsMoved: 0, damaged: 0 };
}

async function finish(deps: NotesMoveDeps, counts: NotesMoveCounts, moved: string[], leftOnService: boolean, run: () => Promise<void>): Promise<NotesMoveResult> {
  try {
    await run();
  } catch (error) {
    if (error instanceof Stop) return { done: false, why: error.why, counts: { ...counts }, ...(error.detail ? { detail: error.detail } : {}), ...(error.count !== undefined ? { count: error.count } : {}) };
    throw error;
  }
  // Done only when the service itself says nothing is left on the side being emptied.
  const notesLeft = await countLeft(deps, 'notes', !leftOnService);
  const versionsLeft = await countLeft(deps, 'note_versions', !leftOnService);
  if (notesLeft === null || versionsLeft === null) return { done: false, why: 'from', counts: { ...counts }, detail: 'count failed' };
  const left = notesLeft + versionsLeft;
  if (left > 0) return { done: false, why: 'from', counts: { ...counts }, count: left, detail: 'rows left' };
  return { done: true, counts: { ...counts }, moved };
}

/**
 * Moves the bodies of live notes and their versions from the service into own storage. Answers
 * `done` with the moved note ids, or why it stopped: "unopenable" (with `count`) before anything
 * moved, "from" when the service failed, "to" when the storage failed, "stopped" or "offline".
 * A damaged row ("move-in-damaged") is skipped and does not stop the run.
 */
export async function moveNotesInRun(deps: NotesMoveDeps): Promise<NotesMoveResult> {
  const counts = newCounts();
  const moved: string[] = [];
  const report = () => deps.onCounts?.({ ...counts });
  const recordList = deps.recordList ?? ((entries) => recordVersionListNotes(entries));
  const damaged = new Set<string>();
  return finish(deps, counts, moved, true, async () => {
    guard(deps);
    const unopenable = await unopenableForMoveIn(deps);
    if (unopenable > 0) throw new Stop('unopenable', undefined, unopenable);
    const notesLeft = await countLeft(deps, 'notes', false);
    const versionsLeft = await countLeft(deps, 'note_versions', false);
    if (notesLeft === null || versionsLeft === null) throw new Stop('from', 'count failed');
    counts.notes = notesLeft;
    counts.versions = versionsLeft;
    report();
    const skip = (ref: string) => {
      if (!damaged.has(ref)) {
        damaged.add(ref);
        counts.damaged += 1;
        recordSyncFault({ step: 'bucket', code: 'move-in-damaged', ref });
      }
    };
    for (let round = 0; round < ROUNDS; round += 1) {
      let raced = 0;
      await eachPage<NoteRow>(deps, 'notes', false, 'from', async (rows) => {
        await runBounded(rows, NOTES_WORKERS, async (row) => {
          guard(deps);
          const object = versionObject(row.id, row.nonce);
          const bytes = rowBytes(row);
          if (object === null || bytes === null || !noteOpens(bytes, row, deps.encryptionKey)) return skip(row.id);
          await placeChecked(deps.objects, object, bytes, row.id);
          const { data, error } = await deps.supabase
            .from('notes')
            .update({ in_storage: true })
            .eq('id', row.id)
            .eq('user_pubkey', deps.pubkey)
            .eq('nonce', row.nonce)
            .eq('in_storage', false)
            .is('deleted_at', null)
            .select('id');
          if (error) throw new Stop('from', error.message || error.code || 'switch failed');
          // Another device changed or deleted the note meanwhile: a later round takes its new body.
          if (!Array.isArray(data) || data.length === 0) return void (raced += 1);
          moved.push(row.id);
          counts.notesMoved += 1;
          report();
          await recordList([{ id: row.id, nonce: row.nonce, keyEpoch: row.key_epoch ?? 1, changedAt: row.changed_at ?? row.updated_at }]);
        });
      });
      await eachPage<VersionRow>(deps, 'note_versions', false, 'from', async (rows) => {
        await runBounded(rows, NOTES_WORKERS, async (row) => {
          guard(deps);
          const object = historyObject(row.id, row.nonce);
          const bytes = rowBytes(row);
          if (object === null || bytes === null || !versionOpens(bytes, row, deps.encryptionKey)) return skip(row.id);
          await placeChecked(deps.objects, object, bytes, row.id);
          const { data, error } = await deps.supabase.rpc('note_version_to_storage', { p_id: row.id, p_nonce: row.nonce });
          if (error) throw new Stop('from', error.message || error.code || 'switch failed');
          if (data !== 1) return void (raced += 1);
          counts.versionsMoved += 1;
          report();
        });
      });
      if (raced === 0) break;
    }
  });
}

/**
 * Moves the bodies of notes and versions kept in own storage back into their service rows. A body
 * comes from its object, or failing that the row's own ciphertext; a retired version whose object
 * is missing is deleted ("missing-retired-history"). Answers as `moveNotesInRun`; here "from" is
 * the storage (a read failed, or a note body is nowhere) and "to" the service.
 */
export async function moveNotesBackRun(deps: NotesMoveDeps): Promise<NotesMoveResult> {
  const counts = newCounts();
  const moved: string[] = [];
  const report = () => deps.onCounts?.({ ...counts });
  const bodyOf = async (object: ObjectCall | null, row: { ciphertext: string | null }, fits: (bytes: Uint8Array) => boolean) => {
    let stored: Uint8Array | null = null;
    let readFailed = false;
    if (object !== null) {
      try {
        stored = await deps.objects.get(object);
      } catch {
        readFailed = true;
      }
    }
    if (stored !== null && fits(stored)) return { bytes: stored, readFailed };
    const own = rowBytes(row);
    return { bytes: own !== null && fits(own) ? own : null, readFailed };
  };
  return finish(deps, counts, moved, false, async () => {
    guard(deps);
    const notesLeft = await countLeft(deps, 'notes', true);
    const versionsLeft = await countLeft(deps, 'note_versions', true);
    if (notesLeft === null || versionsLeft === null) throw new Stop('to', 'count failed');
    counts.notes = notesLeft;
    counts.versions = versionsLeft;
    report();
    for (let round = 0; round < ROUNDS; round += 1) {
      let raced = 0;
      await eachPage<NoteRow>(deps, 'notes', true, 'to', async (rows) => {
        await runBounded(rows, NOTES_WORKERS, async (row) => {
          guard(deps);
          const { bytes, readFailed } = await bodyOf(versionObject(row.id, row.nonce), row, (candidate) => noteOpens(candidate, row, deps.encryptionKey));
          if (bytes === null) throw new Stop('from', readFailed ? 'read failed' : `no body for ${row.id.slice(0, 8)}`);
          const { data, error } = await deps.supabase
            .from('notes')
            .update({ ciphertext: bytesToBase64(bytes), in_storage: false, client_bind: 1 })
            .eq('id', row.id)
            .eq('user_pubkey', deps.pubkey)
            .eq('nonce', row.nonce)
            .eq('in_storage', true)
            .is('deleted_at', null)
            .select('id');
          if (error) throw new Stop('to', error.message || error.code || 'switch failed');
          if (!Array.isArray(data) || data.length === 0) return void (raced += 1);
          moved.push(row.id);
          counts.notesMoved += 1;
          report();
        });
      });
      await eachPage<VersionRow>(deps, 'note_versions', true, 'to', async (rows) => {
        await runBounded(rows, NOTES_WORKERS, async (row) => {
          guard(deps);
          const { bytes, readFailed } = await bodyOf(historyObject(row.id, row.nonce), row, (candidate) => versionOpens(candidate, row, deps.encryptionKey));
          if (bytes === null) {
            if (readFailed || row.ciphertext !== null) throw new Stop('from', readFailed ? 'read failed' : `no body for ${row.id.slice(0, 8)}`);
            // Its object is gone and the service kept no copy: the entry can never open again.
            recordSyncFault({ step: 'bucket', code: 'missing-retired-history', ref: row.id });
            const { error } = await deps.supabase.from('note_versions').delete().eq('id', row.id).eq('user_pubkey', deps.pubkey).eq('in_storage', true);
            if (error) throw new Stop('to', error.message || error.code || 'delete failed');
            return;
          }
          const { data, error } = await deps.supabase.rpc('note_version_back', { p_id: row.id, p_nonce: row.nonce, p_ciphertext: bytesToBase64(bytes) });
          if (error) throw new Stop('to', error.message || error.code || 'switch failed');
          if (data !== 1) return void (raced += 1);
          counts.versionsMoved += 1;
          report();
        });
      });
      if (raced === 0) break;
    }
  });
}
