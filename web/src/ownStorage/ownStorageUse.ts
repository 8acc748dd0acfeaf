// Where an account's data lives at this moment: the maker's service, the user's own storage, or a
// storage this device cannot open now. Asked per account through a loader built at sign-in, held
// and shown, and read by the blob backends, the sync pass and the standing the views show.
import type { SupabaseClient } from '@supabase/supabase-js';
import { installOwnStorageChoice } from '../blobs/blobBackend';
import type { BlobBackend } from '../blobs/types';
import { demoMode } from '../core/demoMode';
import { ensureOwnStorageLoaded } from '../i18n';
import { loadLocalSettings } from '../settings/settingsStore';
import { dmsFiredHere, onWipeHold } from '../sync/inactivityWipe';
import { isLocalOnly } from '../sync/localOnly';
import type { SyncFault } from '../sync/syncFaults';
import { objectStore, type ObjectStore, type StorageKind } from './objectStore';
import { loadRecord, readRecordRow, recordOver, saveRecord, type OwnStorageRecord } from './ownStorageRecord';
import { currentKeyEpoch } from '../crypto/keyRing';
import { installOwnStorageHooks, ownStorageNative, ownStorageThroughNative } from './ownStoragePlatform';
import { S3TransportError, type StorageTransport } from './records';
import { s3Backend } from './s3Backend';
import { webdavBackend } from './webdavBackend';

export const RETRY_MS = 15_000;
export const LOOKUP_MS = 20_000;
export const RECHECK_MS = 60_000;
export const SIZE_FRESH_MS = 60_000;
export const FAULT_FRESH_MS = 600_000;

/** Raised on the window when an account's shown choice changes; `detail` is the account. */
export const OWN_STORAGE_CHOICE = 'tessellarium:own-storage-choice';
export { OWN_STORAGE_CHANGED } from '../blobs/blobBackend';
/** Raised by `askToSendWaiting`: files and notes that wait on this device should go up now. */
export const OWN_STORAGE_SEND_WAITING = 'tessellarium:own-storage-send-waiting';

export type ClosedWhy = 'no-answer' | 'unreadable' | 'other-kind' | 'no-pin' | 'no-secret' | 'refused';

export type OwnStorageChoice =
  | { use: 'ours'; barred?: true; version?: string }
  | { use: 'bucket'; backend: BlobBackend; objects: ObjectStore; kind: StorageKind; notes?: 'storage'; version: string }
  | { use: 'closed'; why: ClosedWhy; notes?: 'storage'; version?: string };

/** Reads an account's choice from the service and this device; `version` reads the record's current nonce. */
export type OwnStorageLoader = { load(): Promise<OwnStorageChoice>; version(): Promise<string | null> };

export type NotesStore = { at: 'server' } | { at: 'storage'; objects: ObjectStore } | { at: 'unreachable'; why: ClosedWhy };

export type Standing = 'enter-secret' | 'no-reach' | 'secret-refused' | 'clock' | 'keys-refused' | 'unreachable';

type Held = { choice: OwnStorageChoice; at: number };
type Account = {
  loader: OwnStorageLoader | null;
  held: Held | null;
  shown: OwnStorageChoice | null;
  asking: Promise<OwnStorageChoice> | null;
  generation: number;
  checkedAt: number;
  startedAt: number;
  notesWaiting: number;
  size: { at: number; changes: number; value: { files: number; bytes: number } | null } | null;
};

const accounts = new Map<string, Account>();
const listeners = new Set<(pubkey: string) => void>();
let changes = 0;
/** Time for the choice's clocks; tests set it. */
let now: () => number = () => Date.now();

export function setOwnStorageClock(clock: () => number): void {
  now = clock;
}

function account(pubkey: string): Account {
  let entry = accounts.get(pubkey);
  if (!entry) {
    entry = { loader: null, held: null, shown: null, asking: null, generation: 0, checkedAt: 0, startedAt: performance.now(), notesWaiting: 0, size: null };
    accounts.set(pubkey, entry);
  }
  return entry;
}

const noAnswer = (choice: OwnStorageChoice | null | undefined) => choice?.use === 'closed' && choice.why === 'no-answer';
const barredNow = () => demoMode || isLocalOnly();

function sameShown(a: OwnStorageChoice, b: OwnStorageChoice): boolean {
  if (a.use !== b.use) return false;
  if (a.use === 'closed' && b.use === 'closed') return a.why === b.why && a.notes === b.notes;
  if (a.use === 'bucket' && b.use === 'bucket') return a.backend === b.backend && a.notes === b.notes;
  return true;
}

function show(pubkey: string, entry: Account, choice: OwnStorageChoice): void {
  // What is known is kept on screen while the service does not answer.
  if (noAnswer(choice) && entry.shown !== null) return;
  const changed = entry.shown === null || !sameShown(entry.shown, choice);
  entry.shown = choice;
  if (!changed) return;
  if (choice.use !== 'ours') void ensureOwnStorageLoaded().catch(() => undefined);
  for (const listener of [...listeners]) listener(pubkey);
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(OWN_STORAGE_CHOICE, { detail: pubkey }));
}

/** Sets the account's loader (replacing one), which the next question uses. */
export function setOwnStorageLoader(pubkey: string, loader: OwnStorageLoader): void {
  const entry = account(pubkey);
  entry.loader = loader;
  entry.held = null;
  entry.asking = null;
  entry.generation += 1;
}

/** Drops the account's loader when it is still `loader`; its held choice goes with it. */
export function dropOwnStorageLoader(pubkey: string, loader: OwnStorageLoader): void {
  const entry = accounts.get(pubkey);
  if (!entry || entry.loader !== loader) return;
  accounts.delete(pubkey);
}

function reusable(held: Held | null): held is Held {
  if (held === null) return false;
  if (noAnswer(held.choice) && now() - held.at >= RETRY_MS) return false;
  if (held.choice.use === 'ours' && held.choice.barred && !barredNow()) return false;
  return true;
}

/**
 * The account's choice: "ours" with no loader; else the held answer, or one new question at a time
 * raced against `LOOKUP_MS` ("no-answer" after it, asked again after `RETRY_MS`). While the service
 * does not answer, a choice already shown answers for it.
 */
export async function ownStorageChoice(pubkey: string): Promise<OwnStorageChoice> {
  const entry = accounts.get(pubkey);
  if (!entry?.loader) return { use: 'ours' };
  const answer = reusable(entry.held) ? entry.held.choice : await (entry.asking ?? ask(pubkey, entry));
  return noAnswer(answer) && entry.shown !== null && !noAnswer(entry.shown) ? entry.shown : answer;
}

function ask(pubkey: string, entry: Account): Promise<OwnStorageChoice> {
  const loader = entry.loader!;
  const generation = ++entry.generation;
  const current = () => accounts.get(pubkey) === entry && entry.generation === generation;
  const settle = (choice: OwnStorageChoice) => {
    if (!current()) return;
    entry.held = { choice, at: now() };
    show(pubkey, entry, choice);
  };
  const loaded = loader.load().then(
    (choice) => {
      // A late answer still replaces the "no-answer" held meanwhile.
      settle(choice);
      return choice;
    },
    (error: unknown) => {
      console.warn('[ownStorage] the storage choice could not be read:', error instanceof Error ? error.message : error);
      const choice: OwnStorageChoice = { use: 'closed', why: 'no-answer' };
      settle(choice);
      return choice;
    },
  );
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<OwnStorageChoice>((resolve) => {
    timer = setTimeout(() => {
      const choice: OwnStorageChoice = { use: 'closed', why: 'no-answer' };
      settle(choice);
      resolve(choice);
    }, LOOKUP_MS);
  });
  const asking = Promise.race([loaded, late]).finally(() => {
    clearTimeout(timer);
    if (entry.asking === asking) entry.asking = null;
  });
  entry.asking = asking;
  return asking;
}

/** The choice last shown for the account, or null before one settled. */
export function ownStorageNow(pubkey: string): OwnStorageChoice | null {
  return accounts.get(pubkey)?.shown ?? null;
}

/** Calls `listener` with the account whenever its shown choice changes; answers the function that stops it. */
export function onOwnStorageChoice(listener: (pubkey: string) => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** Forgets the held choice so that the next question asks again. */
export function resetOwnStorage(pubkey: string): void {
  const entry = accounts.get(pubkey);
  if (!entry) return;
  entry.held = null;
  entry.asking = null;
  entry.generation += 1;
  entry.size = null;
}

/**
 * Asks again when the held choice is barred or "no-answer", or (at most every `RECHECK_MS`) when the
 * record's nonce moved since it was read. Answers whether the choice was reset; never throws.
 */
export async function recheckOwnStorage(pubkey: string, at: number = now()): Promise<boolean> {
  const entry = accounts.get(pubkey);
  if (!entry?.loader || entry.held === null) return false;
  const held = entry.held.choice;
  if (noAnswer(held) || (held.use === 'ours' && held.barred)) {
    resetOwnStorage(pubkey);
    return true;
  }
  if (at - entry.checkedAt < RECHECK_MS) return false;
  entry.checkedAt = at;
  let version: string | null;
  try {
    version = await entry.loader.version();
  } catch {
    return false;
  }
  const heldVersion = held.version ?? null;
  if (version === heldVersion || entry.held?.choice !== held) return false;
  resetOwnStorage(pubkey);
  return true;
}

/** Drops every account's remembered choice that began before `keepSince` (a `performance.now()` time; all when absent). */
export function forgetOwnStorageMemory(keepSince?: number): void {
  stopStorageEmptying();
  for (const [pubkey, entry] of [...accounts]) {
    if (keepSince === undefined || entry.startedAt < keepSince) accounts.delete(pubkey);
  }
}

/** Where the account's note bodies live now. */
export async function notesStore(pubkey: string): Promise<NotesStore> {
  return notesStoreOf(await ownStorageChoice(pubkey));
}

function notesStoreOf(choice: OwnStorageChoice): NotesStore {
  if (choice.use === 'bucket') return choice.notes === 'storage' ? { at: 'storage', objects: choice.objects } : { at: 'server' };
  if (choice.use === 'closed' && (choice.notes === 'storage' || choice.why === 'no-answer' || choice.why === 'unreadable')) {
    return { at: 'unreachable', why: choice.why };
  }
  return { at: 'server' };
}

export type StoreNow =
  | { own: false; backend: BlobBackend; same(): boolean }
  | { own: true; backend: BlobBackend; objects: ObjectStore; notes: boolean; same(): boolean }
  | { own: 'closed'; why: ClosedWhy; same(): boolean };

/** The store the account's files use now, with `same()` telling whether the choice is still this one. */
export async function storeNow(pubkey: string, ourBackend: BlobBackend): Promise<StoreNow> {
  const choice = await ownStorageChoice(pubkey);
  const same = () => {
    const entry = accounts.get(pubkey);
    if (!entry?.loader) return choice.use === 'ours';
    const held = entry.held?.choice ?? null;
    return held === choice || (held !== null && sameShown(held, choice));
  };
  if (choice.use === 'ours') return { own: false, backend: ourBackend, same };
  if (choice.use === 'closed') return { own: 'closed', why: choice.why, same };
  return { own: true, backend: choice.backend, objects: choice.objects, notes: choice.notes === 'storage', same };
}

/** Whether the account's files go to its own storage now (a closed storage counts: its files wait). */
export async function filesInOwnStorage(pubkey: string): Promise<boolean> {
  return (await ownStorageChoice(pubkey)).use !== 'ours';
}

export const usesOwnStorage = filesInOwnStorage;

export function usesOwnStorageNow(pubkey: string): boolean {
  const shown = ownStorageNow(pubkey);
  return shown !== null && shown.use !== 'ours';
}

export function notesInStorageNow(pubkey: string): boolean {
  const shown = ownStorageNow(pubkey);
  return shown !== null && shown.use !== 'ours' && shown.notes === 'storage';
}

/** Files in own storage count nothing against the service's allowance. */
export function quotaForFiles(quota: number, pubkey: string): number {
  return usesOwnStorageNow(pubkey) ? 0 : quota;
}

export function setNotesWaiting(pubkey: string, count: number): void {
  account(pubkey).notesWaiting = Math.max(0, count);
}

export function notesWaitingNow(pubkey: string): number {
  return accounts.get(pubkey)?.notesWaiting ?? 0;
}

const KEYS_REFUSED = new Set(['InvalidAccessKeyId', 'InvalidArgument', 'AccessDenied']);

/** The standing a storage fault gives, or null when it says nothing about reaching the storage. */
export function standingOfFault(fault: Pick<SyncFault, 'status' | 'code'>): Standing | null {
  const { status, code } = fault;
  if (code === 'no-pin' || code === 'no-secret') return 'enter-secret';
  if (code === 'SignatureDoesNotMatch' || code === 'secret-refused') return 'secret-refused';
  if (code === 'RequestTimeTooSkewed') return 'clock';
  if (KEYS_REFUSED.has(code) || status === 401) return 'keys-refused';
  if (code === 'NoSuchBucket' || status === 0 || status >= 500) return 'unreachable';
  return null;
}

/**
 * What the views say about reaching the storage: null when all is well, else the word. A closed
 * choice speaks for itself; an open one only while something waits, by its newest recent fault.
 */
export function ownStorageStanding(pubkey: string, waitingFiles: number, faults: readonly SyncFault[], at: number = now()): Standing | null {
  const choice = ownStorageNow(pubkey);
  if (choice === null || choice.use === 'ours') return null;
  if (choice.use === 'closed') {
    if (choice.why === 'no-pin' || choice.why === 'no-secret') return 'enter-secret';
    if (choice.why === 'other-kind') return 'no-reach';
    if (choice.why === 'refused') return 'secret-refused';
    return null;
  }
  if (waitingFiles + notesWaitingNow(pubkey) === 0) return null;
  let newest: SyncFault | null = null;
  for (const fault of faults) if (fault.step === 'bucket' && (newest === null || fault.at > newest.at)) newest = fault;
  if (newest === null || at - newest.at >= FAULT_FRESH_MS) return null;
  return standingOfFault(newest);
}

/** Note bodies live in the storage and the storage does not answer: their sync waits. */
export function notesSyncPaused(pubkey: string, faults: readonly SyncFault[], at: number = now()): boolean {
  return notesInStorageNow(pubkey) && ownStorageStanding(pubkey, 1, faults, at) === 'unreachable';
}

/** Asks every view that holds waiting files or notes to send them now. */
export function askToSendWaiting(): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(OWN_STORAGE_SEND_WAITING));
}

const SIZE_PAGE = 1000;
const SIZE_MOST_PAGES = 200;

/** The files in the account's own storage and their bytes, or null (no storage open, a failed or too long listing). */
export async function ownStorageSize(pubkey: string): Promise<{ files: number; bytes: number } | null> {
  const choice = await ownStorageChoice(pubkey);
  if (choice.use !== 'bucket') return null;
  const entry = account(pubkey);
  if (entry.size && entry.size.changes === changes && now() - entry.size.at < SIZE_FRESH_MS) return entry.size.value;
  let files = 0;
  let bytes = 0;
  let after: string | null = null;
  let value: { files: number; bytes: number } | null = null;
  for (let page = 0; page < SIZE_MOST_PAGES; page += 1) {
    const entries = await choice.backend.list(after, SIZE_PAGE);
    if (entries === null) return null;
    for (const blob of entries) {
      files += 1;
      bytes += blob.size;
    }
    if (entries.length < SIZE_PAGE) {
      value = { files, bytes };
      break;
    }
    after = entries[entries.length - 1]!.uuid;
  }
  entry.size = { at: now(), changes, value };
  return value;
}

if (typeof window !== 'undefined') window.addEventListener('tessellarium:own-storage-changed', () => void (changes += 1));

export type LoaderDeps = {
  /** The native own-storage bridge's status and transport; absent outside the desktop shell. */
  native: Pick<typeof ownStorageNative, 'storageStatus' | 'nativeS3Transport'> | null;
  barred(): boolean;
};

const appLoaderDeps = (): LoaderDeps => ({ native: ownStorageThroughNative() ? ownStorageNative : null, barred: barredNow });

type PinnedStatus = { pinned: { kind?: unknown; account?: unknown } | null; secret?: unknown };

function readStatus(reply: unknown): PinnedStatus {
  const value = (reply ?? {}) as { pinned?: unknown; secret?: unknown };
  const pinned = value.pinned !== null && typeof value.pinned === 'object' ? (value.pinned as PinnedStatus['pinned']) : null;
  return { pinned, secret: value.secret };
}

/**
 * The loader of an account for the running app: the record read with `syncKey`, the pinned storage
 * checked with the native side, the stores opened over its transport.
 */
/**
 * The storage a record names, opened over the native transport when this device has it pinned with
 * a usable secret: a "bucket" choice, else "closed" with the reason ("other-kind" outside the desktop
 * shell, "no-pin", "refused", "no-secret"). Moves use it for a record the choice does not follow yet.
 */
export async function bucketFor(pubkey: string, record: OwnStorageRecord, version: string, deps: LoaderDeps = appLoaderDeps()): Promise<OwnStorageChoice> {
  return openPinned(pubkey, record.kind, version, record.notes === 'storage', deps);
}

async function openPinned(pubkey: string, kind: StorageKind, version: string, notesThere: boolean, deps: LoaderDeps): Promise<OwnStorageChoice> {
  const notes = notesThere ? { notes: 'storage' as const } : {};
  const closed = (why: ClosedWhy): OwnStorageChoice => ({ use: 'closed', why, version, ...notes });
  if (deps.native === null) return closed('other-kind');
  const status = readStatus(await deps.native.storageStatus());
  if (status.pinned === null || status.pinned.account !== pubkey || status.pinned.kind !== kind) return closed('no-pin');
  if (status.secret === 'refused') return closed('refused');
  if (status.secret === 'none') return closed('no-secret');
  const native = deps.native.nativeS3Transport(pubkey, 'pinned');
  // A pin or secret gone meanwhile is a new question, not a storage fault.
  const transport: StorageTransport = {
    async send(op, body) {
      try {
        return await native.send(op, body);
      } catch (error) {
        if (error instanceof S3TransportError && (error.code === 'no-secret' || error.code === 'no-pin')) resetOwnStorage(pubkey);
        throw error;
      }
    },
  };
  const backend = kind === 's3' ? s3Backend(pubkey, transport) : webdavBackend(pubkey, transport);
  return { use: 'bucket', backend, objects: objectStore(transport, pubkey, kind), kind, version, ...notes };
}

/** Per account, the record nonce whose move of note bodies back to the service was started. */
const leftBackStarted = new Map<string, string>();

/** Forgets that the move back of a left storage ran, so the next look at the record starts it again. */
export function retryLeftNotesBack(pubkey: string): void {
  leftBackStarted.delete(pubkey);
  resetOwnStorage(pubkey);
}

/**
 * A storage was left while note bodies were still in it: once per record version, in the
 * background, the bodies move back to the service; when all are back the record stops saying the
 * notes are there. A failure leaves everything as it was for `retryLeftNotesBack`.
 */
function startLeftNotesBack(supabase: SupabaseClient, pubkey: string, record: OwnStorageRecord, nonce: string, key: () => Uint8Array, deps: LoaderDeps): void {
  if (leftBackStarted.get(pubkey) === nonce) return;
  leftBackStarted.set(pubkey, nonce);
  void (async () => {
    const choice = await bucketFor(pubkey, { ...record, state: 'active' }, nonce, deps);
    if (choice.use !== 'bucket') return;
    const { moveNotesBackRun } = await import('./ownStorageNotesMove');
    const result = await moveNotesBackRun({ supabase, pubkey, encryptionKey: key(), objects: choice.objects });
    if (!result.done) {
      console.warn('[ownStorage] note bodies of a left storage did not all come back:', result.why);
      return;
    }
    await saveRecord(supabase, pubkey, recordOver(record, { notes: undefined }), { key: key(), epoch: currentKeyEpoch() }, { nonce });
    resetOwnStorage(pubkey);
  })().catch((error: unknown) => console.warn('[ownStorage] moving note bodies back failed:', error instanceof Error ? error.message : error));
}

export const EMPTY_RETRY_MS = 15_000;
export const EMPTY_RETRY_LIMIT_MS = 300_000;

/** Emptying a storage after an inactivity wipe: under way, stopped with objects left (null: unknown), or done. */
export type StorageEmptying = { phase: 'running' } | { phase: 'left'; left: number | null } | { phase: 'done' };

export type EmptyingDeps = {
  native: Pick<typeof ownStorageNative, 'storageStatus' | 'nativeS3Transport' | 'removeStorage'> | null;
  /** The account's setting that its own storage is emptied when the switch fires. */
  wipesStorage(): boolean;
};

type EmptyingRun = { state: StorageEmptying; wake: (() => void) | null; over: boolean };
const emptyingRuns = new Map<string, EmptyingRun>();
const emptyingListeners = new Set<(pubkey: string) => void>();

const appEmptyingDeps = (): EmptyingDeps => ({
  native: ownStorageThroughNative() ? ownStorageNative : null,
  wipesStorage: () => loadLocalSettings().dmsWipesStorage === true,
});

function setEmptying(pubkey: string, run: EmptyingRun, state: StorageEmptying): void {
  run.state = state;
  for (const listener of [...emptyingListeners]) listener(pubkey);
}

/** Where the emptying of this account's storage stands, or null when none ran here. */
export function storageEmptyingNow(pubkey: string): StorageEmptying | null {
  return emptyingRuns.get(pubkey)?.state ?? null;
}

export function onStorageEmptying(listener: (pubkey: string) => void): () => void {
  emptyingListeners.add(listener);
  return () => {
    emptyingListeners.delete(listener);
  };
}

/** Ends the wait of an emptying that left objects, so it tries again now. */
export function retryStorageEmptying(pubkey: string): void {
  emptyingRuns.get(pubkey)?.wake?.();
}

/**
 * After an inactivity wipe fired on this device (desktop only, with the account's setting on):
 * empties the storage this device has pinned for the account until nothing is left, waiting 15 s
 * after the first failure and doubling up to 5 minutes, then removes the pinned account here. The
 * account goes only after a run that listed everything and left nothing. Answers when the run ends.
 */
export async function emptyingAfterWipe(pubkey: string, deps: EmptyingDeps = appEmptyingDeps()): Promise<void> {
  const native = deps.native;
  if (native === null || emptyingRuns.has(pubkey) || !deps.wipesStorage()) return;
  const run: EmptyingRun = { state: { phase: 'running' }, wake: null, over: false };
  emptyingRuns.set(pubkey, run);
  const status = readStatus(await native.storageStatus().catch(() => null));
  const kind = status.pinned?.kind;
  if (status.pinned?.account !== pubkey || (kind !== 's3' && kind !== 'webdav')) {
    // Nothing of this account is pinned here: there is nothing this device could empty.
    emptyingRuns.delete(pubkey);
    return;
  }
  setEmptying(pubkey, run, { phase: 'running' });
  const { emptyAccountStorage } = await import('./ownStorageEmpty');
  for (let wait = EMPTY_RETRY_MS; !run.over; wait = Math.min(wait * 2, EMPTY_RETRY_LIMIT_MS)) {
    const opened = await openPinned(pubkey, kind, 'wiped', true, { native, barred: () => false }).catch(() => null);
    const result = opened?.use === 'bucket' ? await emptyAccountStorage({ objects: opened.objects, files: opened.backend }, () => run.over) : { done: false, left: null };
    if (run.over) return;
    if (result.done) {
      const removed = await native.removeStorage().then(
        () => true,
        () => false,
      );
      if (removed) {
        resetOwnStorage(pubkey);
        setEmptying(pubkey, run, { phase: 'done' });
        return;
      }
    }
    setEmptying(pubkey, run, { phase: 'left', left: result.done ? 0 : result.left });
    await new Promise<void>((resume) => {
      const timer = setTimeout(resume, wait);
      run.wake = () => {
        clearTimeout(timer);
        resume();
      };
    });
    run.wake = null;
    if (!run.over) setEmptying(pubkey, run, { phase: 'running' });
  }
}

/** Stops every emptying run (a sign-out): what was removed stays removed, nothing more goes. */
export function stopStorageEmptying(): void {
  for (const run of emptyingRuns.values()) {
    run.over = true;
    run.wake?.();
  }
  emptyingRuns.clear();
}

export function ownStorageLoader(
  supabase: SupabaseClient,
  pubkey: string,
  syncKey: Uint8Array | (() => Uint8Array),
  deps: LoaderDeps = appLoaderDeps(),
  emptying: EmptyingDeps = appEmptyingDeps(),
): OwnStorageLoader {
  // A getter follows the signed-in key through a phrase change.
  const keyNow = typeof syncKey === 'function' ? syncKey : () => syncKey;
  return {
    async load() {
      if (deps.barred()) return { use: 'ours', barred: true };
      let loaded;
      try {
        loaded = await loadRecord(supabase, pubkey, keyNow());
      } catch (error) {
        if ((error as { code?: unknown }).code === 'no-table') return { use: 'ours' };
        return { use: 'closed', why: 'no-answer' };
      }
      if (loaded === null) {
        // The wipe took the record with the rest of the service's copy; the storage still holds
        // the account's objects unless a device that met the wipe empties it.
        if (emptying.native !== null && emptying.wipesStorage() && (await dmsFiredHere(supabase, pubkey))) void emptyingAfterWipe(pubkey, emptying);
        return { use: 'ours' };
      }
      if (loaded === 'unreadable') {
        const row = await readRecordRow(supabase, pubkey).catch(() => null);
        return { use: 'closed', why: 'unreadable', ...(row ? { version: row.nonce } : {}) };
      }
      const { record, nonce } = loaded;
      if (record.state === 'active' || record.state === 'leaving') return bucketFor(pubkey, record, nonce, deps);
      if (record.state === 'left' && record.notes === 'storage') startLeftNotesBack(supabase, pubkey, record, nonce, keyNow, deps);
      return { use: 'ours', version: nonce };
    },
    async version() {
      return (await readRecordRow(supabase, pubkey))?.nonce ?? null;
    },
  };
}

installOwnStorageChoice(ownStorageChoice);
// A wipe met here pauses sync, so no pass asks where the data lives; the choice is asked afresh,
// and the loader finds the record gone and starts the emptying when the account wants it.
onWipeHold((hold) => {
  if (hold === null || !accounts.has(hold.pubkey)) return;
  resetOwnStorage(hold.pubkey);
  void ownStorageChoice(hold.pubkey);
});
installOwnStorageHooks({ forgetLookups: (since) => forgetOwnStorageMemory(since) });
