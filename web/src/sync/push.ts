// The push: every local note with unpushed changes goes to the service. Deletions first (sealed
// tombstones), then new rows in batches, then changed rows one by one through a compare-and-swap on
// the row's nonce. A missed swap is a conflict: merged field by field against the last shared
// version, or handed to the user when both sides changed the body.
import { bytesToBase64 } from '../crypto/encoding';
import { currentKeyEpoch } from '../crypto/keyRing';
import { checkNoteBind, encryptNote, type NoteContent } from '../crypto/sealedNote';
import { db } from '../db/database';
import { logEvent } from '../db/eventLog';
import { mergeBodyThreeWay } from '../merge/bodyMerge';
import { keepCurrentText } from '../merge/replacedCopies';
import { buildMergeBase, fieldsOf, fingerprint, mergeFields, rowFields, sameMergeFields, validMergeBase, type MergeBase, type MergeFields, type MergeSide } from '../merge/noteMerge';
import { isLineMergeable, type NoteRecord } from '../notes/noteRecord';
import { setNotesWaiting } from '../ownStorage/ownStorageUse';
import { countWaitingVersions } from './waitingVersions';
import { makeDeleteSeal } from './deleteSeal';
import { placeBodies, queueReplacedBodies, recordStoredBodies, withStoredBody } from './storageBodies';
import { passIsCurrent, type ConflictRecord, type ServerRow, type SyncPassContext } from './passContext';
import { baseWithBody, compareInstants, openRow, storedBase } from './pull';
import { isUuid, UNSYNCED_DELETES_KEY } from './pullCursor';
import { recordSyncFault } from './syncFaults';
import { clientBindFields, noteBindRefusal, recentPush, rememberPush } from './syncFlags';
import { isSyncBlocked } from './syncPause';
import {
  endsPass,
  isNoteCountQuota,
  isProcedureMissing,
  isQuotaRefusal,
  isRlsRefusal,
  isTooBig,
  passEndingError,
  TOO_LARGE_MESSAGE,
} from './syncErrors';

export const TOMBSTONE_CHUNK = 50;
export const INSERT_CHUNK = 50;
export const PROBE_CHUNK = 200;
export const PUSH_WORKERS = 8;
export const MAX_CIPHERTEXT_CHARS = 1_048_576;
const UNSYNCED_DELETE_DAYS_MS = 7_776_000_000;
const UNSYNCED_DELETE_LIMIT = 100_000;

type ServiceError = { code?: string; message?: string; status?: number } | null;
type Answer<T> = { data: T | null; error: ServiceError; status?: number };

// ---- sealing ----

/** The payload of a note; the archive flag is left out while it is unknown and not set. */
export function contentOf(note: NoteRecord): NoteContent {
  const content: NoteContent = {
    title: note.title ?? '',
    body: note.body ?? '',
    tags: note.tags ?? [],
    trashed: note.trashed === 1,
    starred: note.starred === 1,
    locked: note.locked === 1,
    pinProtected: note.pinProtected === 1,
    type: note.type ?? 'note',
    trackers: note.trackers,
    folderId: note.folderId ?? null,
    editedAt: note.editedAt ?? null,
  };
  if (!(note.archivedUnknown === 1 && note.archived !== 1)) content.archived = note.archived === 1;
  return content;
}

export function normalisedIso(text: string): string {
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? new Date(ms).toISOString() : text;
}

export type SealedRow = { ciphertext: string; nonce: string };

export function sealNote(note: NoteRecord, key: Uint8Array): SealedRow {
  const sealed = encryptNote(contentOf(note), key, { id: note.id, kind: 'note', at: normalisedIso(note.updatedAt) });
  return { ciphertext: bytesToBase64(sealed.ciphertext), nonce: bytesToBase64(sealed.nonce) };
}

/** The base a push is sent from, with the body kept for a later line merge when it may be. */
function pushBase(note: NoteRecord, nonce: string): MergeBase {
  return baseWithBody(buildMergeBase(fieldsOf(note), nonce, normalisedIso(note.updatedAt)), note);
}

// ---- halting ----

type Stage = 'tombstones' | 'bulk-insert' | 'per-note' | 'rls-refused';

function halt(context: SyncPassContext, reason: 'refused' | 'blocked' | 'aborted', stage: Stage): void {
  const { state } = context;
  if (state.pushEnded) return;
  state.pushEnded = true;
  state.haltReason = reason;
  if (reason !== 'blocked') logEvent('sync:push-aborted-ownership', { stage, expected: context.inputs.pubkey.slice(0, 8) });
}

/** True when the push must stop: paused mid-pass, signed out or switched, another session account, or a new key epoch. */
async function halted(context: SyncPassContext, stage: Stage): Promise<boolean> {
  const { state, inputs } = context;
  if (state.pushEnded) return true;
  if (isSyncBlocked()) {
    state.blockedMidPass = true;
    halt(context, 'blocked', stage);
    return true;
  }
  if (!passIsCurrent(context) || inputs.currentEpoch() !== inputs.passEpoch || (await inputs.sessionAccount()) !== inputs.pubkey) {
    halt(context, 'aborted', stage);
    return true;
  }
  return false;
}

function serviceFault(error: ServiceError, status: number | undefined, ref?: string): void {
  recordSyncFault({ step: 'push', status: status ?? error?.status, code: error?.code, ref });
}

/** Throws the errors that end a pass (MFA, replaced phrase, dead session). */
function throwIfEnding(error: ServiceError, status?: number): void {
  const ending = passEndingError(error, status);
  if (ending) throw ending;
}

function noteQuota(context: SyncPassContext, error: ServiceError): void {
  context.state.quotaRefused = true;
  if (context.state.quotaRefusedReason !== 'storage') context.state.quotaRefusedReason = isNoteCountQuota(error) ? 'noteCount' : 'storage';
}

// ---- marking pushed ----

function sameRecord(a: NoteRecord, b: NoteRecord): boolean {
  return a.updatedAt === b.updatedAt && a.deleted === b.deleted && sameMergeFields(fieldsOf(a), fieldsOf(b));
}

/** The note as sent is now the service's version: clean when nothing changed since it was read. */
export function markPushed(context: SyncPassContext, sent: NoteRecord, nonce: string): Promise<void> {
  return markPushedMany(context, [{ note: sent, nonce }]);
}

/** `markPushed` for a batch the service took in one request, in one local transaction. */
async function markPushedMany(context: SyncPassContext, sent: readonly { note: NoteRecord; nonce: string }[]): Promise<void> {
  await db.transaction('rw', db.notes, async () => {
    const currents = await db.notes.bulkGet(sent.map((entry) => entry.note.id));
    const next: NoteRecord[] = [];
    sent.forEach(({ note, nonce }, index) => {
      const current = currents[index];
      if (!current) return;
      const base = pushBase(note, nonce);
      next.push(sameRecord(current, note) ? { ...current, syncedNonce: nonce, syncBase: base, dirty: 0 } : { ...current, syncedNonce: nonce, syncBase: base });
    });
    if (next.length > 0) await db.notes.bulkPut(next);
  });
  for (const { note } of sent) {
    if (context.state.rolledBack.has(note.id)) recordSyncFault({ step: 'push', code: 'rollback', ref: note.id });
  }
  context.state.pushedCount += sent.length;
}

// ---- deletions ----

async function readUnsyncedDeletes(): Promise<Record<string, number>> {
  try {
    const value = (await db.kv.get(UNSYNCED_DELETES_KEY))?.value;
    const parsed: unknown = typeof value === 'string' ? JSON.parse(value) : {};
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, number>) : {};
  } catch {
    return {};
  }
}

async function recordUnsyncedDeletes(ids: readonly string[], now: number): Promise<void> {
  if (ids.length === 0) return;
  const stored = await readUnsyncedDeletes();
  for (const id of ids) stored[id] = now;
  const kept = Object.entries(stored)
    .filter(([, at]) => typeof at === 'number' && now - at < UNSYNCED_DELETE_DAYS_MS)
    .sort(([, a], [, b]) => b - a)
    .slice(0, UNSYNCED_DELETE_LIMIT);
  await db.kv.put({ key: UNSYNCED_DELETES_KEY, value: JSON.stringify(Object.fromEntries(kept)) });
}

/** The ids of local deletions the service never had a live row for, younger than 90 days. */
export async function deletedWithoutRow(now: number = Date.now()): Promise<Set<string>> {
  const stored = await readUnsyncedDeletes();
  return new Set(Object.entries(stored).filter(([, at]) => now - at < UNSYNCED_DELETE_DAYS_MS).map(([id]) => id));
}

async function removeDeletedLocally(ids: readonly string[]): Promise<void> {
  await db.transaction('rw', db.notes, async () => {
    for (const id of ids) {
      const local = await db.notes.get(id);
      if (local && local.deleted === 1) await db.notes.delete(id);
    }
  });
}

let tombstoneProcedureMissing = false;

async function pushDeletions(context: SyncPassContext, notes: readonly NoteRecord[]): Promise<void> {
  const { supabase, pubkey, encryptionKey, onPushError } = context.inputs;
  for (let start = 0; start < notes.length; start += TOMBSTONE_CHUNK) {
    if (await halted(context, 'tombstones')) return;
    const ids = notes.slice(start, start + TOMBSTONE_CHUNK).map((note) => note.id);
    let answer: Answer<unknown>;
    if (!tombstoneProcedureMissing) {
      const seals = ids.map((id) => makeDeleteSeal(encryptionKey, pubkey, id));
      answer = (await supabase.rpc('tombstone_notes', { p_ids: ids, p_seals: seals })) as Answer<unknown>;
      if (answer.error && isProcedureMissing(answer.error)) tombstoneProcedureMissing = true;
    }
    if (tombstoneProcedureMissing) {
      answer = (await supabase
        .from('notes')
        .update({ deleted_at: new Date().toISOString(), ciphertext: null })
        .eq('user_pubkey', pubkey)
        .in('id', ids)
        .is('deleted_at', null)
        .select('id')) as Answer<unknown>;
    }
    if (answer!.error) {
      serviceFault(answer!.error, answer!.status);
      throwIfEnding(answer!.error, answer!.status);
      console.warn('[sync] batch tombstone failed', answer!.error.message);
      for (const id of ids) onPushError(id, answer!.error.message || 'tombstone failed');
      continue;
    }
    const returned = new Set(
      (Array.isArray(answer!.data) ? answer!.data : []).map((entry: unknown) => (typeof entry === 'string' ? entry : (entry as { id?: string; tombstone_notes?: string })?.id ?? (entry as { tombstone_notes?: string })?.tombstone_notes)),
    );
    const missing = ids.filter((id) => !returned.has(id));
    const done: string[] = [];
    if (missing.length > 0) {
      const live = (await supabase.from('notes').select('id').eq('user_pubkey', pubkey).in('id', missing).is('deleted_at', null)) as Answer<{ id: string }[]>;
      if (live.error) {
        serviceFault(live.error, live.status);
        throwIfEnding(live.error, live.status);
        console.warn('[sync] tombstone confirmation failed', live.error.message);
        for (const id of missing) onPushError(id, live.error.message || 'tombstone confirmation failed');
      } else {
        const stillLive = new Set((live.data ?? []).map((row) => row.id));
        for (const id of missing) {
          if (stillLive.has(id)) {
            onPushError(id, 'delete not accepted by the server');
            recordSyncFault({ step: 'push', code: 'delete-refused', ref: id });
          } else done.push(id);
        }
        await recordUnsyncedDeletes(done, Date.now());
      }
    }
    await removeDeletedLocally([...ids.filter((id) => returned.has(id)), ...done]);
  }
}

// ---- inserts ----

type Prepared = { note: NoteRecord; row: Record<string, unknown>; nonce: string };

function prepare(context: SyncPassContext, note: NoteRecord): Prepared | null {
  const sealed = sealNote(note, context.inputs.encryptionKey);
  if (sealed.ciphertext.length > MAX_CIPHERTEXT_CHARS) {
    context.inputs.onPushError(note.id, TOO_LARGE_MESSAGE);
    return null;
  }
  const epoch = currentKeyEpoch();
  const row: Record<string, unknown> = {
    ciphertext: sealed.ciphertext,
    nonce: sealed.nonce,
    updated_at: normalisedIso(note.updatedAt),
    ...(epoch !== 1 ? { key_epoch: epoch } : {}),
    ...clientBindFields(),
  };
  return { note, row, nonce: sealed.nonce };
}

function insertRow(context: SyncPassContext, prepared: Prepared): Record<string, unknown> {
  return { id: prepared.note.id, user_pubkey: context.inputs.pubkey, created_at: normalisedIso(prepared.note.createdAt), ...prepared.row };
}

async function probeExisting(context: SyncPassContext, ids: readonly string[]): Promise<Set<string> | null> {
  const { supabase, pubkey } = context.inputs;
  const existing = new Set<string>();
  for (let start = 0; start < ids.length; start += PROBE_CHUNK) {
    const answer = (await supabase.from('notes').select('id').eq('user_pubkey', pubkey).in('id', ids.slice(start, start + PROBE_CHUNK))) as Answer<{ id: string }[]>;
    if (answer.error) {
      throwIfEnding(answer.error, answer.status);
      console.warn('[sync] existence probe failed, falling back to per-note push', answer.error.message);
      return null;
    }
    for (const row of answer.data ?? []) existing.add(row.id);
  }
  return existing;
}

/** Inserts the notes the service does not have; answers the notes to retry one by one. */
async function bulkInsert(context: SyncPassContext, notes: readonly NoteRecord[]): Promise<NoteRecord[]> {
  const retry: NoteRecord[] = [];
  // The local marks of one batch are written while the next batch travels; at most one waits.
  let marking: Promise<void> = Promise.resolve();
  try {
    for (let start = 0; start < notes.length; start += INSERT_CHUNK) {
      const chunk = notes.slice(start, start + INSERT_CHUNK);
      if (await halted(context, 'bulk-insert')) return retry;
      const sealed = chunk.map((note) => prepare(context, note)).filter((entry): entry is Prepared => entry !== null);
      const prepared = await placeBodies(context, sealed);
      if (prepared.length === 0) continue;
      for (const entry of prepared) rememberPush(entry.note.id, entry.nonce, pushBase(entry.note, entry.nonce));
      const answer = (await context.inputs.supabase.from('notes').insert(prepared.map((entry) => insertRow(context, entry))).select('id')) as Answer<unknown>;
      if (!answer.error) {
        await marking;
        marking = markPushedMany(context, prepared).then(() => recordStoredBodies(context, prepared.map((entry) => ({ id: entry.note.id, nonce: entry.nonce }))));
        // Its failure surfaces where it is awaited, at the next batch or at the end.
        marking.catch(() => undefined);
        continue;
      }
      const error = answer.error;
      if (noteBindRefusal(error)) {
        retry.push(...chunk);
        continue;
      }
      serviceFault(error, answer.status);
      throwIfEnding(error, answer.status);
      if (isQuotaRefusal(error)) {
        noteQuota(context, error);
        return [];
      }
      if (isRlsRefusal(error)) {
        halt(context, 'refused', 'rls-refused');
        return [];
      }
      console.warn('[sync] batch insert failed, retrying these per note', error.message);
      retry.push(...chunk);
    }
    return retry;
  } finally {
    await marking;
  }
}

// ---- one note ----

/** Keeps a local text that never reached the service as a new note, then drops the row it was in. */
async function rescueAndDrop(note: NoteRecord): Promise<void> {
  await db.transaction('rw', db.notes, async () => {
    const current = await db.notes.get(note.id);
    if (!current) return;
    await db.notes.add(rescueCopy(current));
    await db.notes.delete(note.id);
  });
}

/** All fields under a new id, marked for the push, with nothing of the old row's service state. */
export function rescueCopy(note: NoteRecord): NoteRecord {
  const copy: NoteRecord = { ...note, id: crypto.randomUUID(), dirty: 1, deleted: 0 };
  delete copy.syncedNonce;
  delete copy.syncBase;
  // The old row's base is sealed to the old id and means nothing for the copy.
  delete (copy as unknown as Record<string, unknown>).syncBaseSealed;
  return copy;
}

/** Update and insert errors: answers true when the worker must stop taking notes. */
function handleWriteError(context: SyncPassContext, note: NoteRecord, error: NonNullable<ServiceError>, status: number | undefined, insert: boolean): 'stop' | 'next' | 'mend' {
  if (isTooBig(error)) {
    context.inputs.onPushError(note.id, TOO_LARGE_MESSAGE);
    return 'next';
  }
  serviceFault(error, status, note.id);
  throwIfEnding(error, status);
  if (isQuotaRefusal(error)) {
    noteQuota(context, error);
    return 'stop';
  }
  if (insert && isRlsRefusal(error)) {
    halt(context, 'refused', 'rls-refused');
    return 'stop';
  }
  if ((error.message ?? '').includes('invalid input syntax for type uuid') && !isUuid(note.id)) return 'mend';
  console.warn(insert ? '[sync] insert failed for' : '[sync] push failed for', note.id, error.message);
  context.inputs.onPushError(note.id, error.message || 'push failed');
  return 'next';
}

async function pushOne(context: SyncPassContext, note: NoteRecord): Promise<'stop' | 'next'> {
  const { supabase, pubkey } = context.inputs;
  if (await halted(context, 'per-note')) return 'stop';
  const sealed = prepare(context, note);
  const prepared = sealed ? (await placeBodies(context, [sealed]))[0] : undefined;
  if (!prepared) return 'next';
  rememberPush(note.id, prepared.nonce, pushBase(note, prepared.nonce));
  const update = (await supabase
    .from('notes')
    .update(prepared.row)
    .eq('id', note.id)
    .eq('user_pubkey', pubkey)
    .eq('nonce', note.syncedNonce ?? 'unrecorded')
    .select('id')) as Answer<{ id: string }[]>;
  if (update.error) {
    if (noteBindRefusal(update.error)) return 'next';
    const outcome = handleWriteError(context, note, update.error, update.status, false);
    if (outcome === 'mend') {
      console.warn('[sync] deleting note with invalid UUID:', note.id);
      await rescueAndDrop(note);
      return 'next';
    }
    return outcome;
  }
  if ((update.data ?? []).length > 0) {
    await markPushed(context, note, prepared.nonce);
    await recordStoredBodies(context, [{ id: note.id, nonce: prepared.nonce }]);
    await queueReplacedBodies(context, [{ id: note.id, nonce: note.syncedNonce }]);
    return 'next';
  }
  const read = (await supabase
    .from('notes')
    .select('id, ciphertext, nonce, updated_at, deleted_at, changed_at, key_epoch, in_storage')
    .eq('id', note.id)
    .eq('user_pubkey', pubkey)
    .maybeSingle()) as Answer<ServerRow>;
  if (read.error) {
    serviceFault(read.error, read.status, note.id);
    throwIfEnding(read.error, read.status);
    console.warn('[sync] conflict check failed for', note.id, read.error.message);
    context.inputs.onPushError(note.id, read.error.message || 'conflict check failed');
    return 'next';
  }
  const row = read.data;
  if (row && row.deleted_at) {
    await applyDeletionUnderEdit(context, note.id);
    return 'next';
  }
  if (row) {
    await resolvePushConflict(context, note, await withStoredBody(context, row));
    return 'next';
  }
  const inserted = (await supabase.from('notes').insert(insertRow(context, prepared)).select('id')) as Answer<unknown>;
  if (inserted.error) {
    if (noteBindRefusal(inserted.error)) return 'next';
    const outcome = handleWriteError(context, note, inserted.error, inserted.status, true);
    if (outcome === 'mend') {
      console.warn('[sync] deleting note with invalid UUID:', note.id);
      await rescueAndDrop(note);
      return 'next';
    }
    return outcome;
  }
  await markPushed(context, note, prepared.nonce);
  await recordStoredBodies(context, [{ id: note.id, nonce: prepared.nonce }]);
  return 'next';
}

/** The service deleted a note this device changed: the unpushed text lives on as a new note. */
async function applyDeletionUnderEdit(context: SyncPassContext, id: string): Promise<void> {
  await db.transaction('rw', db.notes, async () => {
    const current = await db.notes.get(id);
    if (!current) return;
    if (current.dirty !== 0 && current.deleted !== 1) await db.notes.add(rescueCopy(current));
    await db.notes.delete(id);
  });
  context.state.changed = true;
}

// ---- conflicts ----

function sideOf(fields: MergeFields, updatedAt: string, editedAt?: string): MergeSide {
  return editedAt === undefined ? { fields, updatedAt } : { fields, updatedAt, editedAt };
}

function serverFieldsOf(opened: ReturnType<typeof openRow>, local: NoteRecord): MergeFields {
  return {
    title: opened.title,
    body: opened.body,
    tags: opened.tags,
    trashed: opened.trashed,
    starred: opened.starred,
    locked: opened.locked,
    pinProtected: opened.pinProtected,
    type: opened.type,
    folderId: opened.folderId,
    ...(opened.trackers !== undefined ? { trackers: opened.trackers as MergeFields['trackers'] } : {}),
    archived: opened.archived ?? local.archived === 1,
  };
}

function nextTime(a: string, b: string): string {
  const later = compareInstants(a, b) >= 0 ? a : b;
  const ms = Date.parse(later);
  const now = Date.now();
  return new Date(Number.isFinite(ms) && ms >= now ? ms + 1 : now).toISOString();
}

/** The local note takes a version that is now on the service, unless it changed since it was read. */
async function adopt(local: NoteRecord, fields: MergeFields, nonce: string, updatedAt: string, editedAt: string | undefined): Promise<boolean> {
  return db.transaction('rw', db.notes, db.replacedCopies, async () => {
    const current = await db.notes.get(local.id);
    if (!current || !sameRecord(current, local)) return false;
    if (current.body !== fields.body || current.title !== fields.title) await keepCurrentText(current, new Date());
    const next: NoteRecord = { ...current, ...rowFields(fields), updatedAt, dirty: 0, syncedNonce: nonce };
    next.syncBase = baseWithBody(buildMergeBase(fields, nonce, updatedAt), next);
    if (editedAt !== undefined) next.editedAt = editedAt;
    delete next.archivedUnknown;
    await db.notes.put(next);
    return true;
  });
}

/** A missed compare-and-swap: merge automatically when the fields allow it, else ask the user. */
export async function resolvePushConflict(context: SyncPassContext, local: NoteRecord, row: ServerRow): Promise<void> {
  const { inputs, state } = context;
  console.info('[sync] conflict detected for note', local.id);
  try {
    if (row.ciphertext === null || row.ciphertext === undefined) return;
    let opened;
    try {
      opened = openRow(row, inputs.encryptionKey);
    } catch {
      recordSyncFault({ step: 'push', code: 'merge', ref: local.id });
      inputs.onPushError(local.id, 'conflict resolution failed');
      return;
    }
    if (checkNoteBind(opened.bind, { id: row.id, kind: 'note', updatedAt: row.updated_at }, row.updated_at) === 'moved') {
      console.warn('[sync] server payload bound to another row for', local.id);
      recordSyncFault({ step: 'push', code: 'bind', ref: local.id });
      inputs.onPushError(local.id, 'conflict resolution failed');
      return;
    }
    const ours = recentPush(local.id, row.nonce);
    const base = (ours ? validMergeBase(ours.base, row.nonce) : undefined) ?? validMergeBase(storedBase(local), local.syncedNonce);
    const localFields = fieldsOf(local);
    const serverFields = serverFieldsOf(opened, local);
    const localSide = sideOf(localFields, local.updatedAt, local.editedAt);
    const serverSide = sideOf(serverFields, row.updated_at, opened.editedAt);
    let merged: MergeFields;
    if (!ours && base?.a !== undefined && compareInstants(base.a, row.updated_at) > 0) {
      merged = localFields;
    } else {
      const result = mergeFields(base, localSide, serverSide);
      let body = result.body;
      if (body === null && base?.b !== undefined && fingerprint(base.b) === base.f.body) {
        const sameType = localFields.type === serverFields.type && result.rest.type === localFields.type;
        const lines = sameType && isLineMergeable(localFields.type) ? mergeBodyThreeWay(base.b, localFields.body, serverFields.body) : null;
        if (lines?.ok) {
          if (!inputs.mayMergeBody(local.id)) {
            console.info('[sync] line merge waits for the open editor', local.id);
            return;
          }
          body = lines.body;
        }
      }
      if (body === null) {
        const record = conflictRecord(local, opened, row);
        if (inputs.onConflict) inputs.onConflict(record);
        else console.warn('[sync] conflict for', local.id, 'left dirty (no handler)');
        return;
      }
      merged = { ...result.rest, body };
    }
    if (sameMergeFields(merged, serverFields)) {
      if (await adopt(local, serverFields, row.nonce, row.updated_at, opened.editedAt)) {
        state.changed = true;
        inputs.opts.onApplied?.([local.id]);
      }
      return;
    }
    const updatedAt = nextTime(local.updatedAt, row.updated_at);
    const mergedNote: NoteRecord = { ...local, ...rowFields(merged), updatedAt };
    const sealed = prepare(context, mergedNote);
    const prepared = sealed ? (await placeBodies(context, [sealed]))[0] : undefined;
    if (!prepared) return;
    rememberPush(local.id, prepared.nonce, pushBase(mergedNote, prepared.nonce));
    const answer = (await inputs.supabase
      .from('notes')
      .update(prepared.row)
      .eq('id', local.id)
      .eq('user_pubkey', inputs.pubkey)
      .eq('nonce', row.nonce)
      .select('id')) as Answer<{ id: string }[]>;
    if (answer.error) {
      if (noteBindRefusal(answer.error)) {
        console.warn('[sync] merge sent again next pass without the bind flag for', local.id);
        return;
      }
      if (!isTooBig(answer.error)) serviceFault(answer.error, answer.status, local.id);
      throwIfEnding(answer.error, answer.status);
      console.warn('[sync] auto-merge push failed for', local.id, answer.error.message);
      inputs.onPushError(local.id, answer.error.message || 'auto-merge failed');
      return;
    }
    if ((answer.data ?? []).length === 0) {
      console.warn('[sync] auto-merge lost a second race for', local.id);
      return;
    }
    await queueReplacedBodies(context, [{ id: local.id, nonce: row.nonce }]);
    if (await adopt(local, merged, prepared.nonce, updatedAt, mergedNote.editedAt)) {
      state.changed = true;
      inputs.opts.onApplied?.([local.id]);
    }
    state.pushedCount += 1;
    console.info('[sync] merged note', local.id);
  } catch (error) {
    if (endsPass(error)) throw error;
    console.warn('[sync] conflict resolution failed for', local.id, error);
    recordSyncFault({ step: 'push', code: 'merge', ref: local.id });
    inputs.onPushError(local.id, 'conflict resolution failed');
  }
}

function conflictRecord(local: NoteRecord, opened: ReturnType<typeof openRow>, row: ServerRow): ConflictRecord {
  const record: ConflictRecord = {
    noteId: local.id,
    localNote: local,
    serverTitle: opened.title,
    serverBody: opened.body,
    serverTags: opened.tags,
    serverTrackers: opened.trackers as ConflictRecord['serverTrackers'],
    serverStarred: opened.starred,
    serverTrashed: opened.trashed,
    serverLocked: opened.locked,
    serverPinProtected: opened.pinProtected,
    serverType: opened.type,
    serverFolderId: opened.folderId,
    serverArchived: opened.archived === true,
    serverArchiveAbsent: opened.archived === undefined,
    serverUpdatedAt: row.updated_at,
    serverRow: row,
  };
  if (opened.editedAt !== undefined) record.serverEditedAt = opened.editedAt;
  return record;
}

// ---- the push ----

async function runWorkers(context: SyncPassContext, notes: readonly NoteRecord[]): Promise<void> {
  let next = 0;
  let firstError: unknown = null;
  let stopped = false;
  const worker = async () => {
    while (!stopped && next < notes.length) {
      const note = notes[next++]!;
      try {
        if ((await pushOne(context, note)) === 'stop') stopped = true;
      } catch (error) {
        firstError ??= error;
        stopped = true;
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(PUSH_WORKERS, notes.length) }, worker));
  if (firstError !== null) throw firstError;
}

/** Sends every dirty note; throws only the errors that end a pass, after the bookkeeping. */
export async function pushDirtyNotes(context: SyncPassContext): Promise<void> {
  const dirty = await db.notes.where('dirty').anyOf(1, 2).toArray();
  const deletions = dirty.filter((note) => note.deleted === 1);
  const live = dirty.filter((note) => note.deleted !== 1);
  // Bodies that live in a storage this pass cannot reach wait on this device; deletions still go.
  // Rows whose body has not come yet wait too, and are counted with them.
  const unreadable = await countWaitingVersions();
  setNotesWaiting(context.inputs.pubkey, (context.inputs.notes.at === 'unreachable' ? live.length : 0) + unreadable);
  try {
    if (deletions.length > 0) await pushDeletions(context, deletions);
    let perNote: NoteRecord[] = live;
    if (live.length > 1 && !context.state.pushEnded) {
      const existing = await probeExisting(context, live.map((note) => note.id));
      if (existing) {
        const fresh = live.filter((note) => !existing.has(note.id));
        const retry = await bulkInsert(context, fresh);
        perNote = context.state.quotaRefused ? live.filter((note) => existing.has(note.id)) : [...live.filter((note) => existing.has(note.id)), ...retry];
      }
    }
    if (!context.state.pushEnded && perNote.length > 0) await runWorkers(context, perNote);
  } finally {
    if (context.state.pushEnded) {
      for (const note of dirty) {
        const current = await db.notes.get(note.id);
        if (current && current.dirty !== 0) context.state.unreachedIds.add(note.id);
      }
    }
  }
}
