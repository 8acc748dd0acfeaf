// The background pass that seals the account's older rows again after a phrase change. Rows at the
// service written under an earlier epoch's sync key are opened with the ring and sealed under the
// current one, page by page, with the same compare-and-swap the push uses: a row someone changed
// meanwhile is left for a later pass. It yields to the user (foreground holds), stops on a data-saving
// connection or a low battery, and never runs in two tabs at once.
import type { SupabaseClient } from '@supabase/supabase-js';
import { demoMode } from '../core/demoMode';
import { foregroundBusy } from '../core/foregroundBusy';
import { announcePhraseReplaced } from '../crypto/phraseReplaced';
import { base64ToBytes, bytesToBase64, utf8Bytes, utf8Text, zeroBytes } from '../crypto/encoding';
import { currentKeyEpoch, epochOf, holdsEpoch, holdsEveryEpoch, isRingKey, keyRingRotatedAt, noteKeyRingRotatedAt, openWithRingAt } from '../crypto/keyRing';
import { decryptBlob, encryptBlob, NONCE_BYTES } from '../crypto/seal';
import { bindStamp, checkNoteBind } from '../crypto/sealedNote';
import { blobBackend } from '../blobs/blobBackend';
import { accountChunkKeys, probeFormat2, reencryptFormat2Object } from '../blobs/chunkedUpload';
import { BlobDamagedError, isBlobError, type BlobBackend, type BlobListEntry } from '../blobs/types';
import { runAtRestSweep } from '../db/atRestSweep';
import { db } from '../db/database';
import type { ObjectStore } from '../ownStorage/objectStore';
import { historyName, historyObject, queueNames, versionName, versionObject } from '../ownStorage/ownStorageNotes';
import { filesInOwnStorage, notesStore, type NotesStore } from '../ownStorage/ownStorageUse';
import { recordVersionListNotes } from '../ownStorage/ownStorageVersionList';
import { clientBindFields, noteBindRefusal } from './syncFlags';
import { isSyncBlocked } from './syncPause';
import { isPhraseReplacedAnswer, isProcedureMissing, isQuotaRefusal, isTooBig } from './syncErrors';
import { webLocks } from '../db/localDataLock';
import { runBounded } from '../core/runBounded';

const REENCRYPT_LOCK = 'zq-reencrypt-pass';
export const PASS_DONE_KEY = 'reencryptPassDone';
export const FILES_DONE_KEY = 'reencryptFilesDone';
const PAGE_ROWS = 50;
const ROW_WORKERS = 4;
export const BACK_OFF_MS = 3_600_000;
const MIN_INTERVAL_MS = 600_000;
const BUSY_STEP_MS = 500;
const LOW_BATTERY = 0.2;
const FILES_PAGE = 1_000;
const FILES_SAVE_MS = 30_000;
const LATE_WRITE_MS = 600_000;
const PROBE_ID = '00000000-0000-4000-8000-000000000000';
const MAX_CIPHERTEXT_CHARS = 1_048_576;

export type ReencryptInputs = {
  supabase: SupabaseClient;
  pubkey: string;
  syncKey: Uint8Array;
  /** Whether the sign-in the pass was started for is still the live one. */
  isCurrent: () => boolean;
};

export type ReencryptState = 'skipped' | 'stopped' | 'left' | 'done';
export type ReencryptResult = { state: ReencryptState; notes: number; versions: number; files: number; left: number };

type ServiceError = { code?: string; message?: string; status?: number } | null;
type Answer<T> = { data: T | null; error: ServiceError; status?: number; count?: number | null };

type NoteRow = { id: string; ciphertext: string | null; nonce: string; key_epoch: number | null; updated_at: string | null; changed_at: string | null; in_storage?: boolean | null };
type VersionRow = { id: string; ciphertext: string | null; nonce: string; key_epoch: number | null; in_storage?: boolean | null; created_at?: string | null };

type Counters = {
  tried: number;
  refused: number;
  notes: number;
  versions: number;
  files: number;
  left: number;
  seen: number;
  total: number;
  quota: boolean;
  damaged: { notes: number; note_versions: number };
};

type Pass = {
  inputs: ReencryptInputs;
  key: Uint8Array;
  epoch: number;
  counters: Counters;
  store: NotesStore;
  breaker: Breaker;
  /** Object names of own storage to remove once the step ends. */
  removals: string[];
};

const BREAKER_CALLS = 3;
const OWN_STORAGE_DOWN = 'own storage: down this pass';

/**
 * Calls to the user's own storage within one pass: at most three at once, one fewer for each
 * failure in a row; three failures in a row mark the storage down for the rest of the pass.
 */
class Breaker {
  private failures = 0;
  private inFlight = 0;
  private down = false;
  private readonly waiting: (() => void)[] = [];

  async run<T>(call: () => Promise<T>): Promise<T> {
    while (!this.down && this.inFlight >= Math.max(1, BREAKER_CALLS - this.failures)) await new Promise<void>((resolve) => this.waiting.push(resolve));
    if (this.down) throw new Error(OWN_STORAGE_DOWN);
    this.inFlight += 1;
    try {
      const value = await call();
      this.failures = 0;
      return value;
    } catch (error) {
      this.failures += 1;
      if (this.failures >= BREAKER_CALLS) this.down = true;
      throw error;
    } finally {
      this.inFlight -= 1;
      this.waiting.shift()?.();
    }
  }
}

/** Ends the pass without counting as a failure: the caller answers "stopped". */
class PassStopped extends Error {}

// ---- the device's state: battery and connection, where the browser tells them ----

type BatteryLike = { charging: boolean; level: number };
type DeviceFacts = { saveData: boolean; battery: BatteryLike | null };

/** Where the browser offers no battery or connection facts, the device counts as charging and not saving data. */
export async function deviceFacts(nav: unknown = typeof navigator === 'undefined' ? undefined : navigator): Promise<DeviceFacts> {
  const source = nav as { connection?: { saveData?: unknown }; getBattery?: () => Promise<BatteryLike> } | undefined;
  const saveData = source?.connection?.saveData === true;
  let battery: BatteryLike | null = null;
  if (typeof source?.getBattery === 'function') {
    try {
      const answer = await source.getBattery();
      if (typeof answer?.charging === 'boolean' && typeof answer.level === 'number') battery = { charging: answer.charging, level: answer.level };
    } catch {
      battery = null;
    }
  }
  return { saveData, battery };
}

export function batteryTooLow(battery: BatteryLike | null): boolean {
  return battery !== null && !battery.charging && battery.level < LOW_BATTERY;
}

// ---- progress, as the settings show it ----

let progress: number | null = null;
const progressListeners = new Set<() => void>();

export function reencryptProgress(): number | null {
  return progress;
}

export function subscribeReencryptProgress(listener: () => void): () => void {
  progressListeners.add(listener);
  return () => void progressListeners.delete(listener);
}

function publishProgress(next: number | null): void {
  if (next === progress) return;
  progress = next;
  for (const listener of [...progressListeners]) listener();
}

function countSeen(pass: Pass): void {
  pass.counters.seen += 1;
  const { seen, total } = pass.counters;
  if (total > 0) publishProgress(Math.min(100, Math.floor((seen / total) * 100)));
}

// ---- the gate before every page ----

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function gate(pass: Pass): Promise<void> {
  for (;;) {
    if (!pass.inputs.isCurrent() || currentKeyEpoch() !== pass.epoch || isSyncBlocked() || (await deviceFacts()).saveData) throw new PassStopped();
    if (foregroundBusy() === 0) return;
    await sleep(BUSY_STEP_MS);
  }
}

// ---- service answers ----

/** A phrase-replaced answer announces itself and stops; anything else the caller branches on. */
function stopIfReplaced(error: ServiceError): void {
  if (error && isPhraseReplacedAnswer(error)) {
    announcePhraseReplaced({ origin: 'write', status: error.message === 'account_deleted' ? 'deleted' : 'retired' });
    throw new PassStopped();
  }
}

function failure(what: string, error: ServiceError): Error {
  return new Error(`${what}: ${error?.message ?? error?.code ?? 'failed'}`);
}

// ---- the marker of a finished pass ----

async function readDone(pubkey: string, epoch: number): Promise<boolean> {
  const value = (await db.kv.get(PASS_DONE_KEY))?.value;
  if (typeof value !== 'string') return false;
  try {
    const parsed = JSON.parse(value) as { account?: unknown; epoch?: unknown };
    return parsed.account === pubkey && parsed.epoch === epoch;
  } catch {
    return false;
  }
}

// ---- opening and sealing one row ----

type Opened = { plain: Uint8Array } | { left: true } | { damaged: true };

function openRowBody(nonce: string, ciphertext: string, epoch: number, rowTime: string | null | undefined, key: Uint8Array): Opened {
  if (!holdsEpoch(epoch)) return { left: true };
  let blob: Uint8Array;
  try {
    const nonceBytes = base64ToBytes(nonce);
    const body = base64ToBytes(ciphertext);
    blob = new Uint8Array(nonceBytes.length + body.length);
    blob.set(nonceBytes);
    blob.set(body, nonceBytes.length);
  } catch {
    return holdsEveryEpoch() ? { damaged: true } : { left: true };
  }
  const time = rowTime ? Date.parse(rowTime) : Number.NaN;
  try {
    return { plain: openWithRingAt('sync', key, (candidate) => decryptBlob(blob, candidate), epoch, Number.isFinite(time) ? time : null).value };
  } catch {
    return holdsEveryEpoch() ? { damaged: true } : { left: true };
  }
}

/** An unbound old note gains its binding, unless the sealed result would pass the service's size limit. */
function withBinding(plain: Uint8Array, id: string, updatedAt: string | null | undefined): Uint8Array {
  if (!updatedAt) return plain;
  let value: unknown;
  try {
    value = JSON.parse(utf8Text(plain));
  } catch {
    return plain;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value) || Object.prototype.hasOwnProperty.call(value, 'bind')) return plain;
  if (checkNoteBind(undefined, { id, kind: 'note', updatedAt }, updatedAt) !== 'legacy') return plain;
  const bound = utf8Bytes(JSON.stringify({ ...(value as Record<string, unknown>), bind: { id: id.toLowerCase(), kind: 'note', at: bindStamp(updatedAt) } }));
  if (4 * Math.ceil((bound.length + 16) / 3) > MAX_CIPHERTEXT_CHARS) {
    zeroBytes(bound);
    return plain;
  }
  zeroBytes(plain);
  return bound;
}

function sealAgain(plain: Uint8Array, key: Uint8Array): { nonce: string; ciphertext: string } {
  const blob = encryptBlob(plain, key);
  return { nonce: bytesToBase64(blob.subarray(0, NONCE_BYTES)), ciphertext: bytesToBase64(blob.subarray(NONCE_BYTES)) };
}

// ---- counting what is left ----

const belowEpoch = (epoch: number) => `key_epoch.is.null,key_epoch.lt.${epoch}`;

async function countOld(pass: Pass, table: 'notes' | 'note_versions'): Promise<number> {
  const { supabase, pubkey } = pass.inputs;
  let query = supabase.from(table).select('id', { count: 'exact', head: true }).eq('user_pubkey', pubkey).or(belowEpoch(pass.epoch));
  if (table === 'notes') query = query.is('deleted_at', null);
  const answer = (await query) as Answer<unknown>;
  if (answer.error) {
    stopIfReplaced(answer.error);
    throw failure(`count of ${table}`, answer.error);
  }
  return answer.count ?? 0;
}

// ---- the notes step ----

type RowOutcome = 'sealed' | 'left' | 'damaged';

/** The sealed body of a row whose body lives in own storage: its version object, else the row's own copy. */
async function storedBody(pass: Pass, objects: ObjectStore, row: NoteRow): Promise<string | null> {
  const object = versionObject(row.id, row.nonce);
  const bytes = object === null ? null : await pass.breaker.run(() => objects.get(object)).catch(() => null);
  return bytes !== null ? bytesToBase64(bytes) : row.ciphertext;
}

async function resealNote(pass: Pass, row: NoteRow): Promise<RowOutcome> {
  const objects = row.in_storage ? (pass.store.at === 'storage' ? pass.store.objects : null) : undefined;
  if (objects === null) return 'left';
  const body = objects === undefined ? row.ciphertext : await storedBody(pass, objects, row);
  if (body === null) return 'left';
  const key = pass.key.slice();
  try {
    const opened = openRowBody(row.nonce, body, epochOf(row.key_epoch), row.changed_at, key);
    if ('left' in opened) return 'left';
    if ('damaged' in opened) return 'damaged';
    const plain = withBinding(opened.plain, row.id, row.updated_at);
    let sealed;
    try {
      sealed = sealAgain(plain, key);
    } finally {
      zeroBytes(plain);
    }
    let change: Record<string, unknown>;
    let newName: string | null = null;
    if (objects !== undefined) {
      // The new body is stored first, so the row never names an object that is not there.
      const object = versionObject(row.id, sealed.nonce);
      const stored = object === null ? null : await pass.breaker.run(() => objects.put(object, base64ToBytes(sealed.ciphertext))).catch(() => null);
      if (stored !== 'created') return 'left';
      newName = versionName(row.id, sealed.nonce);
      change = { ciphertext: null, nonce: sealed.nonce, in_storage: true };
    } else {
      if (sealed.ciphertext.length > MAX_CIPHERTEXT_CHARS) return 'left';
      change = { ciphertext: sealed.ciphertext, nonce: sealed.nonce };
    }
    let update = pass.inputs.supabase
      .from('notes')
      .update({ ...change, key_epoch: pass.epoch, ...clientBindFields() })
      .eq('id', row.id)
      .eq('user_pubkey', pass.inputs.pubkey)
      .eq('nonce', row.nonce)
      .is('deleted_at', null);
    update = row.key_epoch === null ? update.is('key_epoch', null) : update.eq('key_epoch', row.key_epoch);
    update = row.updated_at === null ? update.is('updated_at', null) : update.eq('updated_at', row.updated_at);
    const answer = (await update.select('id')) as Answer<{ id: string }[]>;
    const refusedForGood = () => {
      if (newName !== null) pass.removals.push(newName);
      return 'left' as const;
    };
    if (answer.error) {
      stopIfReplaced(answer.error);
      if (isQuotaRefusal(answer.error)) {
        pass.counters.quota = true;
        return refusedForGood();
      }
      if (noteBindRefusal(answer.error) || isTooBig(answer.error)) return refusedForGood();
      throw failure('note update', answer.error);
    }
    // No row matched: the note moved on since the page was read; a later pass takes it.
    if ((answer.data ?? []).length === 0) return refusedForGood();
    if (objects !== undefined) {
      const oldName = versionName(row.id, row.nonce);
      if (oldName !== null) pass.removals.push(oldName);
      await recordVersionListNotes([{ id: row.id, nonce: sealed.nonce, keyEpoch: pass.epoch, changedAt: new Date().toISOString() }]);
    }
    return 'sealed';
  } finally {
    zeroBytes(key);
  }
}

/** Hands the step's replaced or orphaned objects to the cleaner's queue. */
async function flushRemovals(pass: Pass): Promise<void> {
  if (pass.removals.length === 0 || pass.store.at !== 'storage') return;
  const names = pass.removals.splice(0);
  await queueNames(pass.inputs.supabase, pass.inputs.pubkey, names, 'push', pass.store.objects);
}

async function notesStep(pass: Pass): Promise<void> {
  const reachable = pass.store.at !== 'unreachable';
  const { supabase, pubkey } = pass.inputs;
  let cursor: { at: string; id: string } | null = null;
  for (;;) {
    await gate(pass);
    let query = supabase
      .from('notes')
      .select('id, ciphertext, nonce, key_epoch, updated_at, changed_at, in_storage')
      .eq('user_pubkey', pubkey)
      .is('deleted_at', null)
      .or(belowEpoch(pass.epoch));
    if (cursor !== null) query = query.or(`changed_at.gt.${cursor.at},and(changed_at.eq.${cursor.at},id.gt.${cursor.id})`);
    const page = (await query.order('changed_at', { ascending: true }).order('id', { ascending: true }).limit(PAGE_ROWS)) as Answer<NoteRow[]>;
    if (page.error) {
      stopIfReplaced(page.error);
      throw failure('notes page', page.error);
    }
    const rows = page.data ?? [];
    if (rows.length === 0) return;
    const last = rows[rows.length - 1]!;
    if (!last.changed_at || rows.some((row) => !row.changed_at)) throw new PassStopped();
    await runBounded(rows, ROW_WORKERS, async (row) => {
      const outcome = reachable ? await resealNote(pass, row) : 'left';
      if (outcome === 'sealed') pass.counters.notes += 1;
      else if (outcome === 'damaged') pass.counters.damaged.notes += 1;
      else pass.counters.left += 1;
      countSeen(pass);
    });
    if (pass.counters.quota || rows.length < PAGE_ROWS) return;
    cursor = { at: last.changed_at, id: last.id };
  }
}

// ---- the versions step ----

/** Answers false when the service lacks the procedure, so the step stops. */
async function versionsStep(pass: Pass): Promise<boolean> {
  const { supabase, pubkey } = pass.inputs;
  let after: string | null = null;
  let missing = false;
  for (;;) {
    await gate(pass);
    let query = supabase.from('note_versions').select('id, ciphertext, nonce, key_epoch, in_storage, created_at').eq('user_pubkey', pubkey).or(belowEpoch(pass.epoch));
    if (after !== null) query = query.gt('id', after);
    const page = (await query.order('id', { ascending: true }).limit(PAGE_ROWS)) as Answer<VersionRow[]>;
    if (page.error) {
      stopIfReplaced(page.error);
      throw failure('versions page', page.error);
    }
    const rows = page.data ?? [];
    if (rows.length === 0) return true;
    await runBounded(rows, ROW_WORKERS, async (row) => {
      if (missing) return;
      const outcome = await resealVersion(pass, row);
      if (outcome === 'missing') {
        missing = true;
        return;
      }
      if (outcome === 'sealed') pass.counters.versions += 1;
      else if (outcome === 'damaged') pass.counters.damaged.note_versions += 1;
      else pass.counters.left += 1;
      countSeen(pass);
    });
    if (missing) return false;
    if (rows.length < PAGE_ROWS) return true;
    after = rows[rows.length - 1]!.id;
  }
}

async function resealVersion(pass: Pass, row: VersionRow): Promise<RowOutcome | 'missing'> {
  const objects = row.in_storage ? (pass.store.at === 'storage' ? pass.store.objects : null) : undefined;
  if (objects === null) return 'left';
  let body = row.ciphertext;
  if (objects !== undefined) {
    const object = historyObject(row.id, row.nonce);
    const bytes = object === null ? null : await pass.breaker.run(() => objects.get(object)).catch(() => null);
    if (bytes !== null) body = bytesToBase64(bytes);
  }
  if (body === null) return 'left';
  const key = pass.key.slice();
  try {
    const opened = openRowBody(row.nonce, body, epochOf(row.key_epoch), null, key);
    if ('left' in opened) return 'left';
    if ('damaged' in opened) return 'damaged';
    let sealed;
    try {
      sealed = sealAgain(opened.plain, key);
    } finally {
      zeroBytes(opened.plain);
    }
    let newName: string | null = null;
    if (objects !== undefined) {
      const object = historyObject(row.id, sealed.nonce);
      const stored = object === null ? null : await pass.breaker.run(() => objects.put(object, base64ToBytes(sealed.ciphertext))).catch(() => null);
      if (stored !== 'created') return 'left';
      newName = historyName(row.id, sealed.nonce);
    }
    const answer = (await pass.inputs.supabase.rpc('reencrypt_note_version', {
      p_id: row.id,
      p_expected_nonce: row.nonce,
      p_expected_epoch: epochOf(row.key_epoch),
      p_ciphertext: objects !== undefined ? null : sealed.ciphertext,
      p_nonce: sealed.nonce,
      p_key_epoch: pass.epoch,
    })) as Answer<unknown>;
    if (answer.error) {
      stopIfReplaced(answer.error);
      // Not known to be refused for good: the new object may be named by the row, so it stays.
      if (isProcedureMissing(answer.error) || answer.status === 404) return 'missing';
      if (isQuotaRefusal(answer.error)) pass.counters.quota = true;
      return 'left';
    }
    if (answer.data !== true) {
      if (newName !== null) pass.removals.push(newName);
      return 'left';
    }
    const oldName = objects !== undefined ? historyName(row.id, row.nonce) : null;
    if (oldName !== null) pass.removals.push(oldName);
    return 'sealed';
  } finally {
    zeroBytes(key);
  }
}

// ---- the files step ----

const instant = (text: string | null): number => (text === null ? Number.NaN : Date.parse(text));

/**
 * Whether a listed blob may still be sealed under an older key: not when it was rewritten after
 * the rotation, nor when it was written 10 minutes or more after it.
 */
export function mayNeedResealing(entry: BlobListEntry, rotatedAt: number | null): boolean {
  if (rotatedAt === null) return true;
  const created = instant(entry.createdAt);
  const updated = instant(entry.updatedAt);
  if (!Number.isFinite(updated)) return true;
  if (updated >= rotatedAt + LATE_WRITE_MS) return false;
  return !(Number.isFinite(created) && updated > created && updated >= rotatedAt);
}

type FilesDone = { account: string; epoch: number; names: string[] };

async function readFilesDone(pubkey: string, epoch: number): Promise<Set<string>> {
  const value = (await db.kv.get(FILES_DONE_KEY))?.value;
  try {
    const parsed = typeof value === 'string' ? (JSON.parse(value) as Partial<FilesDone>) : null;
    if (parsed?.account === pubkey && parsed.epoch === epoch && Array.isArray(parsed.names)) return new Set(parsed.names.filter((name): name is string => typeof name === 'string'));
  } catch {
    // an unreadable record counts as none
  }
  return new Set();
}

async function writeFilesDone(pass: Pass, names: Set<string>): Promise<void> {
  const record: FilesDone = { account: pass.inputs.pubkey, epoch: pass.epoch, names: [...names] };
  await db.kv.put({ key: FILES_DONE_KEY, value: JSON.stringify(record) });
}

/** The names still to do, or null when the store could not list them. */
async function listFiles(pass: Pass, backend: BlobBackend, done: Set<string>): Promise<string[] | null> {
  const rotatedAt = keyRingRotatedAt();
  const names: string[] = [];
  let after: string | null = null;
  for (;;) {
    const page = await backend.list(after, FILES_PAGE);
    if (page === null) return null;
    for (const entry of page) if (!done.has(entry.uuid) && mayNeedResealing(entry, rotatedAt)) names.push(entry.uuid);
    if (page.length < FILES_PAGE) return names;
    after = page[page.length - 1]!.uuid;
  }
}

/** A store's refusal of a write, as opposed to a failure that may pass. */
function refusedWrite(error: unknown): boolean {
  return isBlobError(error) && !['transient', 'unavailable', 'rate_limited', 'not_found'].includes(error.kind);
}

type FileOutcome = 'done' | 'sealed' | 'left' | 'refused';

async function resealFile(pass: Pass, backend: BlobBackend, uuid: string): Promise<FileOutcome> {
  const damaged = (): FileOutcome => (holdsEveryEpoch() ? 'done' : 'left');
  const probe = await probeFormat2(uuid, backend);
  if (probe.kind === 'missing') return 'done';
  if (probe.kind === 'format2') {
    pass.counters.tried += 1;
    try {
      return (await reencryptFormat2Object(uuid, probe.trailer, probe.trailerBytes, accountChunkKeys(pass.key), backend)) === 'rewritten' ? 'sealed' : 'done';
    } catch (error) {
      if (isBlobError(error, 'phrase_replaced')) stopIfReplaced({ code: 'PT403', message: 'phrase_replaced' });
      if (error instanceof BlobDamagedError) {
        pass.counters.tried -= 1;
        return damaged();
      }
      return refusedWrite(error) ? 'refused' : 'left';
    }
  }
  const sealed = (probe.kind === 'format1' ? probe.wholeBytes : undefined) ?? (await backend.get(uuid));
  if (sealed === null) return 'done';
  const key = pass.key.slice();
  try {
    let opened;
    try {
      opened = openWithRingAt('sync', key, (candidate) => decryptBlob(sealed, candidate));
    } catch {
      return damaged();
    }
    if (opened.epoch === pass.epoch) {
      zeroBytes(opened.value);
      return 'done';
    }
    const again = encryptBlob(opened.value, key);
    zeroBytes(opened.value);
    pass.counters.tried += 1;
    try {
      await backend.overwrite(uuid, again);
      return 'sealed';
    } catch (error) {
      if (isBlobError(error, 'phrase_replaced')) stopIfReplaced({ code: 'PT403', message: 'phrase_replaced' });
      return refusedWrite(error) ? 'refused' : 'left';
    }
  } finally {
    zeroBytes(key);
  }
}

/** The account's own storage, with every call of the pass going through its breaker. */
function throughBreaker(backend: BlobBackend, breaker: Breaker): BlobBackend {
  const wrapped: BlobBackend = {
    put: (uuid, bytes) => breaker.run(() => backend.put(uuid, bytes)),
    overwrite: (uuid, bytes) => breaker.run(() => backend.overwrite(uuid, bytes)),
    get: (uuid) => breaker.run(() => backend.get(uuid)),
    remove: (uuids) => breaker.run(() => backend.remove(uuids)),
    exists: (uuid) => breaker.run(() => backend.exists(uuid)),
    list: (after, limit) => breaker.run(() => backend.list(after, limit)).catch(() => null),
  };
  const getRange = backend.getRange;
  if (getRange) wrapped.getRange = (uuid, range) => breaker.run(() => getRange.call(backend, uuid, range));
  const multipart = backend.multipart;
  if (multipart) {
    wrapped.multipart = {
      create: (uuid, size, parts, options) => breaker.run(() => multipart.create(uuid, size, parts, options)),
      uploadPart: (uuid, uploadId, partNumber, bytes, sha256Hex, signal) => breaker.run(() => multipart.uploadPart(uuid, uploadId, partNumber, bytes, sha256Hex, signal)),
      complete: (uuid, uploadId, parts, signal) => breaker.run(() => multipart.complete(uuid, uploadId, parts, signal)),
      abort: (uuid, uploadId) => breaker.run(() => multipart.abort(uuid, uploadId)),
    };
  }
  if (backend.canMultipart) wrapped.canMultipart = () => backend.canMultipart!();
  return wrapped;
}

/** Answers whether files remain for a later pass. */
async function filesStep(pass: Pass, backend: BlobBackend, names: readonly string[], done: Set<string>): Promise<boolean> {
  let savedAt = Date.now();
  let remaining = false;
  try {
    for (const uuid of names) {
      await gate(pass);
      const outcome = await resealFile(pass, backend, uuid).catch((error: unknown): FileOutcome => {
        if (error instanceof PassStopped) throw error;
        if (isBlobError(error, 'phrase_replaced')) stopIfReplaced({ code: 'PT403', message: 'phrase_replaced' });
        // A read that failed (or a storage given up for this pass): the file waits for a later pass.
        return 'left';
      });
      if (outcome === 'sealed') pass.counters.files += 1;
      if (outcome === 'sealed' || outcome === 'done') done.add(uuid);
      else {
        remaining = true;
        pass.counters.left += 1;
        if (outcome === 'refused') pass.counters.refused += 1;
      }
      countSeen(pass);
      if (Date.now() - savedAt >= FILES_SAVE_MS) {
        savedAt = Date.now();
        await writeFilesDone(pass, done);
      }
    }
  } finally {
    await writeFilesDone(pass, done);
  }
  return remaining;
}

// ---- the pass ----

/** Whether the service offers `reencrypt_note_version`, asked with an id no row has. */
async function probeVersions(pass: Pass): Promise<boolean> {
  const answer = (await pass.inputs.supabase.rpc('reencrypt_note_version', {
    p_id: PROBE_ID,
    p_expected_nonce: 'probe',
    p_expected_epoch: pass.epoch - 1,
    p_ciphertext: 'probe',
    p_nonce: 'probe-new',
    p_key_epoch: pass.epoch,
  })) as Answer<unknown>;
  if (!answer.error) return true;
  if (answer.status === 404 || isProcedureMissing(answer.error)) return false;
  stopIfReplaced(answer.error);
  throw failure('probe', answer.error);
}

async function readRing(pass: Pass): Promise<boolean> {
  const answer = (await pass.inputs.supabase.rpc('account_key_ring')) as Answer<{ epoch?: unknown; rotated_at?: unknown }>;
  if (answer.error) {
    stopIfReplaced(answer.error);
    throw failure('key ring', answer.error);
  }
  if (answer.data?.epoch !== pass.epoch) return false;
  const rotated = typeof answer.data.rotated_at === 'string' ? Date.parse(answer.data.rotated_at) : Number.NaN;
  if (Number.isFinite(rotated)) noteKeyRingRotatedAt(rotated);
  return true;
}

const result = (state: ReencryptState, counters?: Counters): ReencryptResult => ({
  state,
  notes: counters?.notes ?? 0,
  versions: counters?.versions ?? 0,
  files: counters?.files ?? 0,
  left: counters?.left ?? 0,
});

export type PassOutcome = { result: ReencryptResult; backOff: boolean };

/** One pass for the signed-in account, without the start rules of `startReencryptPass`. */
export async function reencryptPass(inputs: ReencryptInputs): Promise<PassOutcome> {
  const epoch = currentKeyEpoch();
  if (demoMode || epoch < 2 || (await readDone(inputs.pubkey, epoch))) return { result: result('skipped'), backOff: false };
  // A pass never seals with an old key, whatever it was handed.
  if (inputs.syncKey.every((byte) => byte === 0) || isRingKey('sync', inputs.syncKey)) return { result: result('skipped'), backOff: false };
  const pass: Pass = {
    inputs,
    key: inputs.syncKey.slice(),
    epoch,
    store: { at: 'server' },
    breaker: new Breaker(),
    removals: [],
    counters: { tried: 0, refused: 0, notes: 0, versions: 0, files: 0, left: 0, seen: 0, total: 0, quota: false, damaged: { notes: 0, note_versions: 0 } },
  };
  try {
    await runAtRestSweep();
    await gate(pass);
    if (batteryTooLow((await deviceFacts()).battery)) return { result: result('stopped'), backOff: false };
    if (!(await readRing(pass))) return { result: result('skipped'), backOff: false };
    const hasVersions = await probeVersions(pass);
    const oldNotes = await countOld(pass, 'notes');
    const oldVersions = hasVersions ? await countOld(pass, 'note_versions') : 0;
    const accountBackend = blobBackend(inputs.supabase, inputs.pubkey);
    const backend = (await filesInOwnStorage(inputs.pubkey)) ? throughBreaker(accountBackend, pass.breaker) : accountBackend;
    const filesDone = await readFilesDone(inputs.pubkey, epoch);
    const files = hasVersions ? await listFiles(pass, backend, filesDone) : null;
    pass.counters.total = oldNotes + oldVersions + (files?.length ?? 0);
    pass.store = await notesStore(inputs.pubkey);
    try {
      await notesStep(pass);
    } finally {
      await flushRemovals(pass);
    }
    let versionsRan = hasVersions;
    if (hasVersions && !pass.counters.quota) {
      try {
        versionsRan = await versionsStep(pass);
      } finally {
        await flushRemovals(pass);
      }
    }
    if (!versionsRan) return { result: result('left', pass.counters), backOff: true };
    const filesLeft = files === null || (await filesStep(pass, backend, files, filesDone));
    const backOff = pass.counters.quota || (pass.counters.tried >= 3 && pass.counters.refused === pass.counters.tried);
    const remaining = (await countOld(pass, 'notes')) + (await countOld(pass, 'note_versions'));
    const damaged = pass.counters.damaged.notes + pass.counters.damaged.note_versions;
    if (pass.counters.left > 0 || remaining > damaged || filesLeft) return { result: result('left', pass.counters), backOff };
    await db.kv.put({ key: PASS_DONE_KEY, value: JSON.stringify({ account: inputs.pubkey, epoch }) });
    await db.kv.delete(FILES_DONE_KEY);
    return { result: result('done', pass.counters), backOff };
  } catch (error) {
    if (error instanceof PassStopped) return { result: result('stopped', pass.counters), backOff: false };
    throw error;
  } finally {
    zeroBytes(pass.key);
    publishProgress(null);
  }
}

// ---- starting ----

let running = false;
let lastStart = Number.NEGATIVE_INFINITY;
let backedOff: { account: string; epoch: number; until: number } | null = null;

async function underLock(inputs: ReencryptInputs): Promise<PassOutcome | null> {
  const locks = webLocks();
  if (!locks) return reencryptPass(inputs);
  return locks.request(REENCRYPT_LOCK, { ifAvailable: true }, async (lock) => (lock ? reencryptPass(inputs) : null));
}

/**
 * Starts a pass unless one runs in this page, the account is at its first epoch, a back-off for
 * this account and epoch holds, or the last start was under 10 minutes ago. Never throws.
 */
export async function startReencryptPass(inputs: ReencryptInputs): Promise<ReencryptResult | null> {
  const epoch = currentKeyEpoch();
  const now = Date.now();
  if (running || epoch < 2 || now - lastStart < MIN_INTERVAL_MS || isSyncBlocked() || !inputs.isCurrent()) return null;
  if (backedOff !== null && backedOff.account === inputs.pubkey && backedOff.epoch === epoch && now < backedOff.until) return null;
  running = true;
  lastStart = now;
  // The account's key may be zeroed by a sign-out while the pass runs; the pass works on its own copy.
  const syncKey = inputs.syncKey.slice();
  try {
    const outcome = await underLock({ ...inputs, syncKey });
    if (outcome?.backOff) backedOff = { account: inputs.pubkey, epoch, until: Date.now() + BACK_OFF_MS };
    return outcome?.result ?? null;
  } catch (error) {
    console.warn('[reencrypt] pass failed:', error instanceof Error ? error.message : error);
    return null;
  } finally {
    zeroBytes(syncKey);
    running = false;
  }
}
