import type { SupabaseClient } from '@supabase/supabase-js';
import { announcePhraseReplaced } from '../crypto/phraseReplaced';
import { base64ToBytes } from '../crypto/encoding';
import { keyEpochColumn, openWithRing } from '../crypto/keyRing';
import { checkNoteBind, decryptNote, type NoteBind, type NoteContent } from '../crypto/sealedNote';
import { db } from '../db/database';
import type { ConflictRecord } from '../editor/syncConflicts';
import {
  buildMergeBase, compareTimes, fieldsOf, laterTime, mergedEditedAt, resolveWithBody, toIsoTime, validMergeBase,
  type MergeFields, type MergeSide,
} from '../merge/noteMerge';
import type { NoteRecord } from '../notes/noteRecord';
import { bumpUpdatedAt } from '../notes/notesRepo';
import { keepCurrentText } from './replacedCopies';
import { isServicePhraseReplaced, serviceErrorKind } from './serviceErrors';
import { isSyncBlocked } from './syncPause';

// Carrying out the user's answer to a sync conflict. Every local write re-reads the row in a
// transaction and applies only while the row is still the one the question was about, so an edit
// made while the dialog was open is never overwritten.

export type SealNote = (fields: NoteContent, bind: NoteBind) => { ciphertext: string; nonce: string };
export type KeepMineResult = 'stale' | 'deferred' | 'not-landed' | 'pushed';
export type KeepTheirsResult = 'written' | 'stale';

/** The local row is still the one the conflict was found on. */
export function conflictStillCurrent(conflict: ConflictRecord, localRow: NoteRecord | undefined): localRow is NoteRecord {
  return localRow !== undefined && localRow.deleted !== 1 && localRow.syncedNonce === conflict.localNote.syncedNonce;
}

function serverFields(conflict: ConflictRecord): MergeFields {
  const fields: MergeFields = {
    title: conflict.serverTitle, body: conflict.serverBody, tags: [...conflict.serverTags], trashed: conflict.serverTrashed,
    starred: conflict.serverStarred, locked: conflict.serverLocked, pinProtected: conflict.serverPinProtected, type: conflict.serverType,
    folderId: conflict.serverFolderId,
    // An absent archive state keeps the local one rather than unarchiving.
    archived: conflict.serverArchiveAbsent ? conflict.localNote.archived === 1 : conflict.serverArchived,
  };
  if (conflict.serverTrackers !== undefined) fields.trackers = conflict.serverTrackers;
  return fields;
}

const serverSide = (conflict: ConflictRecord): MergeSide => ({
  fields: serverFields(conflict), updatedAt: conflict.serverUpdatedAt, ...(conflict.serverEditedAt ? { editedAt: conflict.serverEditedAt } : {}),
});

const localSide = (row: NoteRecord): MergeSide => ({ fields: fieldsOf(row), updatedAt: row.updatedAt, ...(row.editedAt ? { editedAt: row.editedAt } : {}) });

/** The note's time after a resolution: the later of both, moved forward to now. */
const movedForward = (local: string, server: string) => bumpUpdatedAt(laterTime(local, server));

function payloadOf(fields: MergeFields, editedAt: string, archiveUnknown: boolean): NoteContent {
  const payload: NoteContent = {
    title: fields.title, body: fields.body, tags: fields.tags, trashed: fields.trashed, starred: fields.starred, locked: fields.locked,
    pinProtected: fields.pinProtected, type: fields.type, folderId: fields.folderId, editedAt,
  };
  if (fields.trackers !== undefined) payload.trackers = fields.trackers;
  if (!archiveUnknown || fields.archived) payload.archived = fields.archived;
  return payload;
}

const bindRefused = (error: { code?: unknown; message?: unknown }) => {
  const kind = serviceErrorKind(error);
  return kind === 'column-missing' && String(error.message ?? '').includes('client_bind');
};

/**
 * "Use mine": the merge of both sides with this device's body. While sync is paused it is written
 * locally only, based on the server version, so the next push overwrites the server.
 */
export async function resolveKeepMine(
  supabase: SupabaseClient | null, pubkey: string, conflict: ConflictRecord, seal: SealNote,
): Promise<KeepMineResult> {
  const row = await db.notes.get(conflict.noteId);
  if (!conflictStillCurrent(conflict, row)) return 'stale';
  const server = serverSide(conflict);
  const local = localSide(row);
  const { fields } = resolveWithBody(validMergeBase(row.syncBase, row.syncedNonce), local, server, 'local');
  const updatedAt = movedForward(row.updatedAt, conflict.serverUpdatedAt);
  const editedAt = mergedEditedAt(local, server, fields);
  const serverNonce = conflict.serverRow.nonce;
  const write = async (patch: Partial<NoteRecord>) =>
    db.transaction('rw', db.notes, async () => {
      const current = await db.notes.get(conflict.noteId);
      if (!conflictStillCurrent(conflict, current) || current.updatedAt !== row.updatedAt) return false;
      await db.notes.put({ ...current, ...rowOf(fields), updatedAt, editedAt, ...patch });
      return true;
    });

  if (isSyncBlocked() || supabase === null) {
    const written = await write({ dirty: 1, syncedNonce: serverNonce, syncBase: buildMergeBase(server.fields, serverNonce, conflict.serverUpdatedAt) });
    return written ? 'deferred' : 'stale';
  }

  const sealed = seal(payloadOf(fields, editedAt, row.archivedUnknown === 1), { id: conflict.noteId, kind: 'note', at: updatedAt });
  const update = (withBind: boolean) =>
    supabase
      .from('notes')
      .update({ ciphertext: sealed.ciphertext, nonce: sealed.nonce, updated_at: updatedAt, ...keyEpochColumn(), ...(withBind ? { client_bind: 1 } : {}) })
      .eq('id', conflict.noteId)
      .eq('user_pubkey', pubkey)
      .eq('nonce', serverNonce)
      .select('id');
  let answer = await update(true);
  if (answer.error && bindRefused(answer.error)) answer = await update(false);
  if (answer.error && isServicePhraseReplaced(answer.error)) {
    announcePhraseReplaced({ origin: 'write', status: serviceErrorKind(answer.error) === 'account-deleted' ? 'deleted' : 'retired' });
  }
  if (answer.error || !answer.data || answer.data.length === 0) {
    console.warn('[conflict] keep-mine push did not land for', conflict.noteId);
    return 'not-landed';
  }
  await write({ dirty: 0, syncedNonce: sealed.nonce, syncBase: buildMergeBase(fields, sealed.nonce, updatedAt) });
  return 'pushed';
}

function rowOf(fields: MergeFields): Partial<NoteRecord> {
  const row: Partial<NoteRecord> = {
    title: fields.title, body: fields.body, tags: [...fields.tags], trashed: fields.trashed ? 1 : 0, starred: fields.starred ? 1 : 0,
    locked: fields.locked ? 1 : 0, pinProtected: fields.pinProtected ? 1 : 0, type: fields.type, folderId: fields.folderId,
    archived: fields.archived ? 1 : 0,
  };
  if (fields.trackers !== undefined) row.trackers = fields.trackers;
  return row;
}

type ServerVersion = { side: MergeSide; nonce: string; fresh: boolean };

/** The server row read again; null when the conflict's own version must serve. */
async function freshServerVersion(
  supabase: SupabaseClient, pubkey: string, key: Uint8Array, conflict: ConflictRecord, base: ReturnType<typeof validMergeBase>,
): Promise<ServerVersion | 'stale' | null> {
  const { data, error } = await supabase
    .from('notes')
    .select('ciphertext, nonce, updated_at, deleted_at, key_epoch')
    .eq('id', conflict.noteId)
    .eq('user_pubkey', pubkey)
    .maybeSingle();
  if (error) throw new Error(String(error.message ?? 'read failed'));
  const row = data as { ciphertext: string | null; nonce: string; updated_at: string; deleted_at: string | null; key_epoch: number | null } | null;
  if (row === null || row.deleted_at !== null) return null;
  if (row.nonce === conflict.serverRow.nonce) return { side: serverSide(conflict), nonce: row.nonce, fresh: true };
  if (!row.ciphertext) return 'stale';
  const cipher = base64ToBytes(row.ciphertext);
  const nonce = base64ToBytes(row.nonce);
  const opened = openWithRing('sync', key, (ringKey) => decryptNote(cipher, nonce, ringKey), row.key_epoch ?? 1, Date.parse(row.updated_at));
  if (checkNoteBind(opened.bind, { id: conflict.noteId, kind: 'note', updatedAt: row.updated_at }, row.updated_at) !== 'ok') {
    throw new Error('not the server version');
  }
  if (compareTimes(row.updated_at, conflict.serverUpdatedAt) < 0 || (base?.a !== undefined && compareTimes(row.updated_at, base.a) < 0)) {
    throw new Error('not the server version');
  }
  const fields: MergeFields = {
    title: opened.title, body: opened.body, tags: opened.tags, trashed: opened.trashed, starred: opened.starred, locked: opened.locked,
    pinProtected: opened.pinProtected, type: opened.type, folderId: opened.folderId,
    archived: opened.archived ?? conflict.localNote.archived === 1,
  };
  if (opened.trackers !== undefined) fields.trackers = opened.trackers as MergeFields['trackers'];
  const updatedAt = toIsoTime(row.updated_at) ?? row.updated_at;
  return { side: { fields, updatedAt, ...(opened.editedAt ? { editedAt: opened.editedAt } : {}) }, nonce: row.nonce, fresh: true };
}

/**
 * "Use the other version" ("server") and "Keep both" ("both"): the note takes the server's text.
 * It ends clean only when the result is exactly the server version and that version was just read
 * from the service; otherwise it stays dirty so the next pass settles it.
 */
export async function resolveKeepTheirs(
  supabase: SupabaseClient | null,
  pubkey: string,
  key: Uint8Array,
  conflict: ConflictRecord,
  choice: 'server' | 'both',
  beforeWrite?: (localNote: NoteRecord) => Promise<void> | void,
): Promise<KeepTheirsResult> {
  const before = await db.notes.get(conflict.noteId);
  if (!conflictStillCurrent(conflict, before)) return 'stale';
  const base = validMergeBase(before.syncBase, before.syncedNonce);
  let version: ServerVersion = { side: serverSide(conflict), nonce: conflict.serverRow.nonce, fresh: false };
  try {
    const fresh = supabase === null || isSyncBlocked() ? null : await freshServerVersion(supabase, pubkey, key, conflict, base);
    if (fresh === 'stale') return 'stale';
    if (fresh !== null) version = fresh;
  } catch (error) {
    console.warn('[conflict] could not read the server version for', conflict.noteId, error);
  }
  const written = await db.transaction('rw', [db.notes, db.replacedCopies], async () => {
    const row = await db.notes.get(conflict.noteId);
    if (!conflictStillCurrent(conflict, row)) return false;
    await beforeWrite?.(row);
    if (choice === 'server') await keepCurrentText(row, new Date(), { by: 'conflict' });
    const local = localSide(row);
    const { fields, sameAsServer } = resolveWithBody(validMergeBase(row.syncBase, row.syncedNonce), local, version.side, 'server');
    const clean = sameAsServer && version.fresh;
    await db.notes.put({
      ...row,
      ...rowOf(fields),
      dirty: clean ? 0 : 1,
      updatedAt: clean ? version.side.updatedAt : movedForward(row.updatedAt, version.side.updatedAt),
      editedAt: mergedEditedAt(local, version.side, fields),
      syncedNonce: version.nonce,
      syncBase: buildMergeBase(version.side.fields, version.nonce, version.side.updatedAt),
    });
    return true;
  });
  return written ? 'written' : 'stale';
}
