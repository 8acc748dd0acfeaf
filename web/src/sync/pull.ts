// The pull: every row of the account's notes that changed since the last clean pull, read in
// keyset pages on (changed_at, id), opened with the account's epoch keys, checked against the row
// it claims to belong to, and written over local copies that have nothing unpushed. Deletions are
// collected and settled once the pull finished cleanly.
import { base64ToBytes } from '../crypto/encoding';
import { KeyEpochUnknown, openWithRing } from '../crypto/keyRing';
import { checkNoteBind, decryptNote, type OpenedNote } from '../crypto/sealedNote';
import { db } from '../db/database';
import { readSideField } from '../db/localSeal';
import { deviceHeartbeat, deviceRegistered, syncTick, tickAllowed, type TickAnswer } from '../devices/devices';
import { buildMergeBase, fieldsOf, validMergeBase, type MergeBase } from '../merge/noteMerge';
import { isLineMergeable, type NoteRecord } from '../notes/noteRecord';
import { applyPulledDeletions, type SealVerdict } from '../merge/pulledDeletions';
import { keepReplacedCopies } from '../merge/replacedCopies';
import { deleteSealVerdict } from './deleteSeal';
import { passIsCurrent, type ServerRow, type SyncPassContext } from './passContext';
import { cursorPastEpochZero, isUuid, parseRowTime } from './pullCursor';
import { recordSyncFault } from './syncFaults';
import { settleUnopened } from './unopenedRows';
import { fillStoredBodies } from './storageBodies';
import { DeviceRevokedError, MfaRequiredError, passEndingError, PhraseReplacedError, SessionExpiredError } from './syncErrors';
import { countWaitingVersions, listWaitingVersions, updateWaitingVersions, type WaitingVersion } from './waitingVersions';

export const FIRST_PAGE = 100;
export const CATCH_UP_PAGE = 500;
export const BY_ID_CHUNK = 100;

export type Classified = {
  toPut: NoteRecord[];
  tombstoneIds: string[];
  healIds: string[];
  failedIds: string[];
  heldIds: string[];
  echoIds: string[];
  rollbacks: ServerRow[];
  pausedIds: string[];
  /** Rows whose body is not readable yet; the cursor moves past them and a later pass reads them by id. */
  waitingRows: WaitingVersion[];
};

type PageAnswer = { data: ServerRow[] | null; error: { code?: string; message?: string } | null; status?: number };

function quoted(value: string): string {
  return `"${value.replace(/["\\]/g, '')}"`;
}

export function readPage(context: SyncPassContext, size: number): PromiseLike<PageAnswer> {
  const { supabase, pubkey } = context.inputs;
  const { cursorAt, cursorId } = context.state;
  let query = supabase.from('notes').select('*').eq('user_pubkey', pubkey);
  query = cursorId
    ? query.or(`changed_at.gt.${quoted(cursorAt)},and(changed_at.eq.${quoted(cursorAt)},id.gt.${cursorId})`)
    : query.gt('changed_at', cursorAt);
  return query.order('changed_at', { ascending: true }).order('id', { ascending: true }).limit(size) as unknown as PromiseLike<PageAnswer>;
}

function readByIds(context: SyncPassContext, ids: readonly string[]): PromiseLike<PageAnswer> {
  const { supabase, pubkey } = context.inputs;
  return supabase.from('notes').select('*').eq('user_pubkey', pubkey).in('id', [...ids]) as unknown as PromiseLike<PageAnswer>;
}

/** Unparsable times sort before parsable ones. */
export function compareInstants(a: string | undefined | null, b: string | undefined | null): number {
  const left = typeof a === 'string' ? parseRowTime(a) : null;
  const right = typeof b === 'string' ? parseRowTime(b) : null;
  if (left === null) return right === null ? 0 : -1;
  if (right === null) return 1;
  return left === right ? 0 : left < right ? -1 : 1;
}

const bit = (value: boolean | undefined): 0 | 1 => (value ? 1 : 0);

function recordFromRow(row: ServerRow, opened: OpenedNote, local: NoteRecord | undefined): NoteRecord {
  const archiveAbsent = opened.archived === undefined;
  const archived = archiveAbsent ? (local?.archived ?? 0) : bit(opened.archived);
  const sameText =
    local !== undefined &&
    local.title === opened.title &&
    local.body === opened.body &&
    JSON.stringify(local.trackers ?? null) === JSON.stringify(opened.trackers ?? null);
  const record: NoteRecord = {
    id: row.id,
    title: opened.title,
    body: opened.body,
    tags: opened.tags,
    createdAt: row.created_at ?? row.updated_at,
    updatedAt: row.updated_at,
    dirty: archiveAbsent && local?.archived === 1 ? 1 : 0,
    deleted: 0,
    trashed: bit(opened.trashed),
    starred: bit(opened.starred),
    locked: bit(opened.locked),
    pinProtected: bit(opened.pinProtected),
    type: opened.type || 'note',
    folderId: opened.folderId ?? null,
    archived,
    syncedNonce: row.nonce,
  };
  if (opened.trackers !== undefined) record.trackers = opened.trackers as NoteRecord['trackers'];
  const editedAt = opened.editedAt ?? (sameText ? local?.editedAt : undefined);
  if (editedAt !== undefined) record.editedAt = editedAt;
  if (archiveAbsent && archived === 0 && (local === undefined || local.archivedUnknown === 1)) record.archivedUnknown = 1;
  record.syncBase = baseWithBody(buildMergeBase(fieldsOf(record), row.nonce, row.updated_at), record);
  return record;
}

const BASE_BODY_LIMIT = 256_000;

/** The merge base a note row holds; rows read from the database carry it sealed apart. */
export function storedBase(note: NoteRecord): unknown {
  return readSideField('notes', note as unknown as Record<string, unknown>);
}

/** Keeps the body in a merge base when a later line merge may use it. */
export function baseWithBody(base: MergeBase, note: Pick<NoteRecord, 'type' | 'body'>): MergeBase {
  if (isLineMergeable(note.type) && (note.body ?? '').length <= BASE_BODY_LIMIT) base.b = note.body ?? '';
  return base;
}

/** Opens a row's payload with the ring; throws KeyEpochUnknown for an epoch this device does not hold. */
export function openRow(row: ServerRow, syncKey: Uint8Array): OpenedNote {
  const ciphertext = base64ToBytes(row.ciphertext ?? '');
  const nonce = base64ToBytes(row.nonce);
  const rowTime = row.changed_at ? parseRowTime(row.changed_at) : null;
  return openWithRing('sync', syncKey, (key) => decryptNote(ciphertext, nonce, key), row.key_epoch ?? 1, rowTime);
}

/** Decides per row what the local database does with it; writes nothing. */
export async function classifyPulledRows(context: SyncPassContext, rows: readonly ServerRow[]): Promise<Classified> {
  const out: Classified = { toPut: [], tombstoneIds: [], healIds: [], failedIds: [], heldIds: [], echoIds: [], rollbacks: [], pausedIds: [], waitingRows: [] };
  const locals = new Map<string, NoteRecord>();
  for (const record of await db.notes.bulkGet(rows.map((row) => row.id))) if (record) locals.set(record.id, record);
  const { pubkey, encryptionKey, healBases } = context.inputs;
  for (const row of rows) {
    const local = locals.get(row.id);
    if (row.deleted_at) {
      out.tombstoneIds.push(row.id);
      if (row.changed_at) context.state.passTombstoneStamps.set(row.id, row.changed_at);
      context.state.passSeals.set(row.id, deleteSealVerdict(row.delete_seal, pubkey, row.id, encryptionKey, row.changed_at ? parseRowTime(row.changed_at) : null));
      continue;
    }
    // Unpushed local changes are the push's to reconcile.
    if (local && local.dirty !== 0) continue;
    const heal = healBases && local !== undefined && validMergeBase(storedBase(local), local.syncedNonce) === undefined;
    if (local && local.syncedNonce === row.nonce && !heal) {
      out.echoIds.push(row.id);
      continue;
    }
    const localNewer = local !== undefined && compareInstants(local.updatedAt, row.updated_at) > 0;
    const timesDiffer = local !== undefined && compareInstants(local.updatedAt, row.updated_at) !== 0;
    const nonceDiffers = local?.syncedNonce !== undefined && local.syncedNonce !== row.nonce;
    if (!(heal || !local || timesDiffer || nonceDiffers)) continue;
    if (row.ciphertext === null || row.ciphertext === undefined) {
      // A body the storage did not give (or not yet back on the service) waits by id; only a
      // storage this pass cannot reach at all holds the cursor.
      if (context.inputs.notes.at === 'unreachable') out.pausedIds.push(row.id);
      else out.waitingRows.push({ id: row.id, nonce: row.nonce });
      continue;
    }
    let opened: OpenedNote;
    try {
      opened = openRow(row, encryptionKey);
    } catch (error) {
      if (error instanceof KeyEpochUnknown) {
        console.warn('[sync] row of a key epoch this device does not hold yet:', row.id);
        out.heldIds.push(row.id);
      } else {
        console.warn('[sync] decrypt failed for', row.id);
        recordSyncFault({ step: 'pull', code: 'decrypt', ref: row.id });
        out.failedIds.push(row.id);
      }
      continue;
    }
    const bind = checkNoteBind(opened.bind, { id: row.id, kind: 'note', updatedAt: row.updated_at }, row.updated_at);
    if (bind === 'moved') {
      console.warn('[sync] payload bound to another row for', row.id);
      if (!context.state.boundFaults.has(row.id)) recordSyncFault({ step: 'pull', code: 'bind', ref: row.id });
      context.state.boundFaults.add(row.id);
      out.failedIds.push(row.id);
      continue;
    }
    if ((localNewer && !heal) || (heal && bind !== 'legacy' && nonceDiffers && localNewer)) {
      if (nonceDiffers || local?.syncedNonce === undefined) out.rollbacks.push(row);
      continue;
    }
    if (heal) out.healIds.push(row.id);
    out.toPut.push(recordFromRow(row, opened, local));
  }
  return out;
}

/** Marks clean local notes that are newer than the service's copy for pushing again. */
export async function applyRollbacks(context: SyncPassContext, rows: readonly ServerRow[]): Promise<void> {
  if (rows.length === 0) return;
  await db.transaction('rw', db.notes, async () => {
    for (const row of rows) {
      const local = await db.notes.get(row.id);
      if (!local || local.dirty !== 0 || local.deleted === 1 || local.syncedNonce === row.nonce) continue;
      if (compareInstants(local.updatedAt, row.updated_at) <= 0) continue;
      await db.notes.put({ ...local, dirty: 1, syncedNonce: row.nonce, syncBase: buildMergeBase(fieldsOf(local), row.nonce, local.updatedAt) });
      context.state.rolledBack.add(row.id);
    }
  });
}

/** Hands the pass's deletions to the deletion guard in one transaction; answers how many rows were removed or kept aside. */
export function settlePulledTombstones(pubkey: string, ids: readonly string[], seals: Readonly<Record<string, SealVerdict>>, applied: string[]): Promise<number> {
  return db.transaction('rw', db.notes, db.kv, () => applyPulledDeletions(pubkey, ids, seals, applied));
}

/** Classifies and writes one batch; with `advance` the rows count as swept and may move the cursor. */
export async function applyPulledBatch(context: SyncPassContext, pulled: readonly ServerRow[], advance: boolean): Promise<void> {
  if (!passIsCurrent(context)) return;
  const rows = await fillStoredBodies(context, pulled);
  if (!passIsCurrent(context)) return;
  const classified = await classifyPulledRows(context, rows);
  if (!passIsCurrent(context)) return;
  const { state } = context;
  for (const row of rows) state.decryptFailed.delete(row.id);
  for (const id of classified.failedIds) state.decryptFailed.add(id);
  if (!advance) for (const id of classified.heldIds) state.decryptFailed.add(id);
  const heals = new Set(classified.healIds);
  const written = await db.transaction('rw', db.notes, db.replacedCopies, async () => {
    const records: NoteRecord[] = [];
    const locals = new Map<string, NoteRecord>();
    for (const local of await db.notes.bulkGet(classified.toPut.map((record) => record.id))) if (local) locals.set(local.id, local);
    for (const record of classified.toPut) {
      const local = locals.get(record.id);
      const applies =
        !local ||
        heals.has(record.id) ||
        (local.dirty === 0 &&
          (compareInstants(local.updatedAt, record.updatedAt) < 0 ||
            (compareInstants(local.updatedAt, record.updatedAt) === 0 && local.syncedNonce !== undefined && local.syncedNonce !== record.syncedNonce)));
      if (!applies) continue;
      if (local && local.dirty !== 0) continue;
      records.push(record);
    }
    // A pulled version never overwrites text without keeping it for 30 days.
    const pairs = records.flatMap((record) => {
      const old = locals.get(record.id);
      return old ? [{ old, next: record }] : [];
    });
    if (pairs.length > 0) await keepReplacedCopies(pairs);
    if (records.length > 0) await db.notes.bulkPut(records);
    return records.map((record) => record.id);
  });
  if (written.length > 0) {
    context.inputs.opts.onApplied?.(written);
    state.changed = true;
    state.pulledCount += written.length;
  }
  for (const id of classified.tombstoneIds) state.passTombstones.add(id);
  await updateWaitingVersions(classified.waitingRows, [
    ...written,
    ...classified.echoIds,
    ...classified.tombstoneIds,
    ...classified.failedIds,
    ...classified.heldIds,
  ]);
  const failed = new Set(classified.failedIds);
  await settleUnopened({
    failed: rows.filter((row) => failed.has(row.id)).map((row) => ({ id: row.id, nonce: row.nonce })),
    settled: [...classified.toPut.map((record) => record.id), ...classified.echoIds, ...classified.tombstoneIds],
  });
  await applyRollbacks(context, classified.rollbacks);
  const stops = new Set([...classified.heldIds, ...classified.pausedIds]);
  if (stops.size > 0) state.sweepHeld = true;
  if (!advance) return;
  let last: ServerRow | null = null;
  for (const row of rows) {
    if (stops.has(row.id)) break;
    state.sweptIds.add(row.id);
    last = row;
  }
  if (last?.changed_at && parseRowTime(last.changed_at) !== null) {
    state.cursorAt = last.changed_at;
    state.cursorId = last.id;
  }
}

function throwTickAnswer(answer: TickAnswer): void {
  if (answer.kind === 'revoked') throw new DeviceRevokedError();
  if (answer.kind === 'phrase_replaced') throw new PhraseReplacedError('retired');
  if (answer.kind === 'mfa_required') throw new MfaRequiredError(403);
  if (answer.kind === 'session_expired') throw new SessionExpiredError('session_expired');
}

async function heartbeat(context: SyncPassContext): Promise<void> {
  const { supabase, deviceId, opts } = context.inputs;
  const answer = await deviceHeartbeat(supabase, deviceId, opts.forceHeartbeat === true);
  if (answer === 'mfa_required') throw new MfaRequiredError(403);
  if (answer === 'phrase_replaced') throw new PhraseReplacedError('retired');
  // A failed heartbeat and a removed device look alike: only the service's own answer signs out.
  if (answer === false && !(await deviceRegistered(supabase, deviceId))) throw new DeviceRevokedError();
}

function pageFailure(context: SyncPassContext, answer: PageAnswer, message: string): void {
  const error = answer.error!;
  recordSyncFault({ step: 'pull', status: answer.status, code: error.code });
  const ending = passEndingError(error, answer.status);
  if (ending instanceof MfaRequiredError || ending instanceof SessionExpiredError) throw ending;
  console.warn(message, error.message);
  context.state.batchHadError = true;
}

function cursorSettled(context: SyncPassContext): boolean {
  const { state, inputs } = context;
  return (
    cursorPastEpochZero({ at: state.cursorAt, id: state.cursorId }) &&
    isUuid(state.cursorId) &&
    !inputs.cursorEpochMoved &&
    state.healFlagsPending.length === 0 &&
    state.retryIds.length === 0 &&
    state.waitingAtStart.length === 0
  );
}

/** Phase 1: the tick (or heartbeat) beside the first page. */
async function firstPage(context: SyncPassContext): Promise<ServerRow[] | null> {
  const { supabase, pubkey, deviceId, opts } = context.inputs;
  const wantCustodial = opts.wantCustodial === true;
  const settled = cursorSettled(context);
  let page: Promise<PageAnswer> | null = null;
  const startPage = () => (page ??= Promise.resolve(readPage(context, FIRST_PAGE)));
  // A failed page is reported only when no pass-ending answer came with it.
  const settle = async (work: Promise<void>) => {
    try {
      await work;
    } catch (error) {
      if (page) void page.then(() => undefined, () => undefined);
      throw error;
    }
  };
  if (tickAllowed()) {
    if (settled) {
      const tick = await syncTick(supabase, pubkey, deviceId, { notesAt: context.state.cursorAt, notesId: context.state.cursorId, wantCustodial });
      throwTickAnswer(tick);
      if (tick.kind === 'ok' && tick.data.notes_changed === false) return [];
      if (tick.kind !== 'ok') await settle(Promise.all([heartbeat(context), startPage()]).then(() => undefined));
    } else {
      startPage();
      const tick = await syncTick(supabase, pubkey, deviceId, { wantCustodial });
      await settle(Promise.resolve(throwTickAnswer(tick)));
      if (tick.kind !== 'ok') await settle(heartbeat(context));
    }
  } else {
    startPage();
    await settle(heartbeat(context));
  }
  const answer = await startPage();
  if (answer.error) {
    pageFailure(context, answer, '[sync] phase 1 pull failed:');
    return null;
  }
  return answer.data ?? [];
}

async function byIdPhase(context: SyncPassContext, ids: readonly string[], onError: (rest: string[]) => void): Promise<Set<string>> {
  const seen = new Set<string>();
  for (let start = 0; start < ids.length; start += BY_ID_CHUNK) {
    if (!passIsCurrent(context)) break;
    const chunk = ids.slice(start, start + BY_ID_CHUNK);
    const answer = await readByIds(context, chunk);
    if (answer.error) {
      const ending = passEndingError(answer.error, answer.status);
      if (ending instanceof MfaRequiredError || ending instanceof SessionExpiredError) throw ending;
      onError(ids.slice(start));
      break;
    }
    const rows = answer.data ?? [];
    for (const row of rows) seen.add(row.id);
    await applyPulledBatch(context, rows, false);
  }
  return seen;
}

/** Runs every phase of the pull on the pass; throws only the errors that end a pass. */
export async function pullNotes(context: SyncPassContext): Promise<void> {
  const { state } = context;
  const first = await firstPage(context);
  if (first !== null && first.length > 0) {
    await applyPulledBatch(context, first, true);
    context.inputs.onBatch();
  }
  if (first !== null && first.length === FIRST_PAGE && !state.sweepHeld) {
    for (;;) {
      if (!passIsCurrent(context)) {
        state.batchHadError = true;
        break;
      }
      const answer = await readPage(context, CATCH_UP_PAGE);
      if (answer.error) {
        pageFailure(context, answer, `[sync] phase 2 pull failed after ${state.cursorAt}`);
        break;
      }
      const rows = answer.data ?? [];
      if (rows.length > 0) await applyPulledBatch(context, rows, true);
      if (rows.length < CATCH_UP_PAGE || state.sweepHeld) break;
    }
  }
  if (!state.batchHadError && state.retryIds.length > 0) {
    const seen = await byIdPhase(context, state.retryIds, (rest) => rest.forEach((id) => state.decryptFailed.add(id)));
    // Rows the service no longer has are not retried again.
    const gone = state.retryIds.filter((id) => !seen.has(id));
    for (const id of gone) state.decryptFailed.delete(id);
    await settleUnopened({ failed: [], settled: gone });
  }
  if (!state.batchHadError && context.inputs.notes.at !== 'unreachable') await waitingSweep(context);
  if (!state.batchHadError && state.passTombstones.size > 0 && passIsCurrent(context)) {
    const ids = [...state.passTombstones];
    const applied: string[] = [];
    const settled = await settlePulledTombstones(context.inputs.pubkey, ids, Object.fromEntries(state.passSeals), applied);
    state.pulledCount += settled;
    if (settled > 0) state.changed = true;
  }
  state.pullSweepClean = !state.batchHadError && !state.sweepHeld;
  state.pullOk = state.pullSweepClean && (await countWaitingVersions()) === 0;
}

/** Reads again the waiting rows the paged pull did not meet; rows the service no longer has stop waiting. */
export async function waitingSweep(context: SyncPassContext): Promise<void> {
  const ids = (await listWaitingVersions()).map((entry) => entry.id).filter((id) => !context.state.sweptIds.has(id));
  if (ids.length === 0) return;
  let failed = false;
  const seen = await byIdPhase(context, ids, () => {
    failed = true;
  });
  if (failed || !passIsCurrent(context)) return;
  await updateWaitingVersions([], ids.filter((id) => !seen.has(id)));
}
