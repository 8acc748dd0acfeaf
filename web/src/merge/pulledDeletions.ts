// Deletions pulled from the server applied to local items: what goes, what survives as a new
// item, what waits for the user (the hold) and what is refused and put back under a derived id.
// Every unsealed deletion is held, since anyone able to write the account's rows on the service
// could otherwise delete items on every device; only a deletion sealed by one of the account's
// devices applies unasked.

import Dexie from 'dexie';
import { readJson, removeKey, writeText } from '../core/storage';
import { db } from '../db/database';
import { readSideField } from '../db/localSeal';
import { typeOf, type NoteRecord } from '../notes/noteRecord';
import { healthSyncIds, rememberHealthSyncDeletions } from '../notes/notesRepo';
import { HEALTH_SYNCED_METRICS } from '../trackers/normalizeTrackers';
import { buildMergeBase, canonicalJson, fieldsOf, fingerprint, validMergeBase } from './noteMerge';

export type SealVerdict = 'valid' | 'bad' | 'none';

export const TOMBSTONE_LOG_KEY = 'tessellarium.tombstoneLog';
export const TOMBSTONE_HOLD_KEY = 'tessellarium.tombstoneHold';
export const TOMBSTONE_REFUSED_KEY = 'tessellarium.tombstoneRefused';
export const DELETION_LOG_WINDOW_MS = 86_400_000;
export const KEPT_NONCE = 'kept';

export type DeletionHold = { pubkey: string; ids: string[] };
export type RefusedDeletions = { pubkey: string; count: number };
type LogEntry = { at: number; n: number };

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const textList = (value: unknown): string[] | null => (Array.isArray(value) && value.every((entry) => typeof entry === 'string') ? value : null);

// ---------------------------------------------------------------------------------------------
// Records in local storage, shared by every tab of the account.

let heldInMemory: DeletionHold | null = null;
const listeners = new Set<() => void>();

function notify(): void {
  setTimeout(() => {
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch {
        // one broken listener must not keep the others from hearing
      }
    }
  }, 0);
}

/** Calls the listener on the next tick after every change of the hold or the refused count. */
export function subscribeDeletionGuard(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

function storedHold(): DeletionHold | null | undefined {
  const value = readJson(TOMBSTONE_HOLD_KEY);
  if (value === null) return undefined;
  if (!isRecord(value) || typeof value.pubkey !== 'string') return null;
  const ids = textList(value.ids);
  return ids ? { pubkey: value.pubkey, ids } : null;
}

/** The hold as stored (else as last remembered), or null. */
export function currentHold(): DeletionHold | null {
  const stored = storedHold();
  if (stored === undefined) return heldInMemory;
  return stored;
}

/** The held ids of that account. */
export function heldDeletions(pubkey: string): string[] {
  const hold = currentHold();
  return hold && hold.pubkey === pubkey ? [...hold.ids] : [];
}

/** The held ids of whichever account holds some. */
export function anyHeldDeletions(): string[] {
  return [...(currentHold()?.ids ?? [])];
}

function writeHold(hold: DeletionHold | null): void {
  heldInMemory = hold;
  if (hold) writeText(TOMBSTONE_HOLD_KEY, JSON.stringify(hold));
  else removeKey(TOMBSTONE_HOLD_KEY);
  notify();
}

export function clearHold(): void {
  writeHold(null);
}

export function refusedDeletions(): RefusedDeletions | null {
  const value = readJson(TOMBSTONE_REFUSED_KEY);
  if (!isRecord(value) || typeof value.pubkey !== 'string' || typeof value.count !== 'number' || !(value.count > 0)) return null;
  return { pubkey: value.pubkey, count: Math.floor(value.count) };
}

export function countRefused(pubkey: string, n: number): void {
  if (n <= 0) return;
  const stored = refusedDeletions();
  const count = (stored && stored.pubkey === pubkey ? stored.count : 0) + n;
  writeText(TOMBSTONE_REFUSED_KEY, JSON.stringify({ pubkey, count }));
  notify();
}

export function clearRefused(): void {
  removeKey(TOMBSTONE_REFUSED_KEY);
  notify();
}

function logEntries(pubkey: string, now: number): LogEntry[] {
  const value = readJson(TOMBSTONE_LOG_KEY);
  if (!isRecord(value) || value.pubkey !== pubkey || !Array.isArray(value.deletes)) return [];
  return value.deletes.filter((entry): entry is LogEntry => isRecord(entry) && typeof entry.at === 'number' && typeof entry.n === 'number'
    && entry.at <= now && now - entry.at < DELETION_LOG_WINDOW_MS);
}

/** Unsealed deletions applied for that account within the last 24 hours. */
export function unsealedDeletionsToday(pubkey: string, now = Date.now()): number {
  return logEntries(pubkey, now).reduce((sum, entry) => sum + entry.n, 0);
}

function logApplied(pubkey: string, n: number, now: number): void {
  if (n <= 0) return;
  writeText(TOMBSTONE_LOG_KEY, JSON.stringify({ pubkey, deletes: [...logEntries(pubkey, now), { at: now, n }] }));
}

/** Forgets the log of applied deletions and the refused count; the hold stays. */
export function forgetDeletionRecords(): void {
  removeKey(TOMBSTONE_LOG_KEY);
  clearRefused();
}

/** Forgets the log of applied deletions, the refused count and the hold. */
export function clearDeletionLogs(): void {
  forgetDeletionRecords();
  writeHold(null);
}

/** Runs after the caller's transaction commits, so a rolled-back batch leaves no record behind. */
function afterCommit(run: () => void): void {
  const transaction = Dexie.currentTransaction;
  if (transaction) transaction.on('complete', run);
  else run();
}

/**
 * The mass-delete guard: the ids of unsealed deletions to hold. Every one is held (with the
 * account's earlier held ids) until the user decides; an empty list holds nothing.
 */
export function guardDeletions(pubkey: string, ids: readonly string[]): string[] {
  if (ids.length === 0) return [];
  const old = heldDeletions(pubkey);
  const hold: DeletionHold = { pubkey, ids: [...new Set([...old, ...ids])] };
  afterCommit(() => writeHold(hold));
  return [...ids];
}

// ---------------------------------------------------------------------------------------------
// Copies.

/** The id a refused item is kept under: each hexadecimal digit one higher (f becomes 0), hyphens kept. */
export function derivedId(id: string): string {
  return id.toLowerCase().replace(/[0-9a-f]/g, (digit) => ((parseInt(digit, 16) + 1) % 16).toString(16));
}

/** The item as a new, never-synced one with a fresh id. */
export function localCopy(record: NoteRecord): NoteRecord {
  const copy: NoteRecord & { syncBaseSealed?: unknown } = { ...record, id: crypto.randomUUID(), dirty: 1 };
  delete copy.syncedNonce;
  delete copy.syncBase;
  // The stored base is sealed to the old id; the copy has none.
  delete copy.syncBaseSealed;
  return copy;
}

/** The item kept under its derived id, with a base of its own fields so the next push creates it. */
export function keptCopy(record: NoteRecord): NoteRecord {
  return { ...record, id: derivedId(record.id), syncedNonce: KEPT_NONCE, syncBase: buildMergeBase(fieldsOf(record), KEPT_NONCE), dirty: 1 };
}

const mergeFieldsPrint = (record: NoteRecord): string => canonicalJson(fieldsOf(record));

const ALLOWED_HEALTH_DAY_KEYS = new Set(['journalDate', 'backfilled', 'healthSync']);

/** A journal day the health sync made and nobody touched: only synced values, nothing of the user's. */
export function isEmptyHealthSyncDay(record: NoteRecord): boolean {
  if (typeOf(record) !== 'journal' || record.body !== '' || record.tags.length > 0 || record.starred === 1 || record.folderId) return false;
  const base = validMergeBase(record.syncBase ?? readSideField('notes', record as unknown as Record<string, unknown>), record.syncedNonce);
  if (!base || base.f.title !== fingerprint(record.title)) return false;
  const trackers = record.trackers;
  if (!trackers || !isRecord(trackers.healthSync)) return false;
  const sync = trackers.healthSync;
  for (const [key, value] of Object.entries(trackers)) {
    if (value === undefined || ALLOWED_HEALTH_DAY_KEYS.has(key)) continue;
    if (!(HEALTH_SYNCED_METRICS as readonly string[]).includes(key)) return false;
    const entry = sync[key];
    const synced = key === 'sleep' ? (isRecord(value) ? value.hours : undefined) : value;
    if (!isRecord(entry) || canonicalJson(synced) !== canonicalJson(entry.v)) return false;
    if (key === 'sleep' && isRecord(value) && Object.keys(value).some((part) => part !== 'hours')) return false;
  }
  return true;
}

/** Nothing of this device's own would be lost by deleting it. */
export function isCleanForDeletion(record: NoteRecord | undefined): record is NoteRecord {
  if (!record || record.deleted === 1) return false;
  return record.dirty === 0 || record.trashed === 1 || isEmptyHealthSyncDay(record);
}

/** Puts refused items back under their derived ids; inside the caller's transaction over notes. */
export async function keepRefused(ids: readonly string[]): Promise<void> {
  const rows = (await db.notes.bulkGet([...ids])).filter((row): row is NoteRecord => row !== undefined && row.deleted !== 1);
  if (rows.length === 0) return;
  const atDerived = await db.notes.bulkGet(rows.map((row) => derivedId(row.id)));
  const added: NoteRecord[] = [];
  rows.forEach((row, index) => {
    const there = atDerived[index];
    if (!there) added.push(keptCopy(row));
    else if (there.deleted === 1 || mergeFieldsPrint(there) !== mergeFieldsPrint(row)) added.push(localCopy(row));
    // the same item already kept there by an earlier refusal: nothing to add
  });
  if (added.length > 0) await db.notes.bulkPut(added);
  await db.notes.bulkDelete(rows.map((row) => row.id));
}

/** Removes items the server deleted; unsynced work on them survives as a new item. */
async function removeApplied(ids: readonly string[], rows: (NoteRecord | undefined)[]): Promise<void> {
  const copies: NoteRecord[] = [];
  const forgotten: string[] = [];
  for (const row of rows) {
    if (!row) continue;
    const ownWork = row.dirty !== 0 && row.deleted !== 1 && row.trashed !== 1 && !isEmptyHealthSyncDay(row);
    if (ownWork) copies.push(localCopy(row));
    else forgotten.push(...healthSyncIds(row));
  }
  if (copies.length > 0) await db.notes.bulkPut(copies);
  if (forgotten.length > 0) await rememberHealthSyncDeletions(forgotten);
  if (ids.length > 0) await db.notes.bulkDelete([...ids]);
}

// ---------------------------------------------------------------------------------------------
// Applying a pulled batch and the user's decision.

/**
 * Applies one pull pass's deletions in the caller's transaction over `notes` and `kv`; answers
 * how many ids were removed or refused and adds the removed ids to `applied`. A failure throws
 * and so rolls the caller's transaction back, every item untouched.
 */
export async function applyPulledDeletions(pubkey: string, ids: readonly string[], verdicts: Readonly<Record<string, SealVerdict | undefined>>, applied: string[]): Promise<number> {
  const unique = [...new Set(ids)];
  const rows = await db.notes.bulkGet(unique);
  const refused: string[] = [];
  const unsealed: string[] = [];
  unique.forEach((id, index) => {
    if (!isCleanForDeletion(rows[index])) return;
    const verdict = verdicts[id] ?? 'none';
    if (verdict === 'bad') refused.push(id);
    else if (verdict === 'none') unsealed.push(id);
  });
  const held = new Set(guardDeletions(pubkey, unsealed));
  if (refused.length > 0) {
    await keepRefused(refused);
    afterCommit(() => countRefused(pubkey, refused.length));
  }
  const refusedSet = new Set(refused);
  const removed = unique.filter((id) => !held.has(id) && !refusedSet.has(id));
  await removeApplied(removed, removed.map((id) => rows[unique.indexOf(id)]));
  applied.push(...removed);
  return removed.length + refused.length;
}

/** The user chose to keep the held items: each goes back under its derived id, and the hold ends. */
export async function keepHeldDeletions(pubkey: string): Promise<void> {
  const ids = heldDeletions(pubkey);
  if (ids.length > 0) await db.transaction('rw', db.notes, db.kv, () => keepRefused(ids));
  clearHold();
}

/** The user confirmed the held deletions: they are applied, and the hold ends. */
export async function applyHeldDeletions(pubkey: string, now = Date.now()): Promise<void> {
  const ids = heldDeletions(pubkey);
  if (ids.length > 0) {
    await db.transaction('rw', db.notes, db.kv, async () => {
      const rows = await db.notes.bulkGet(ids);
      await removeApplied(ids, rows);
    });
    logApplied(pubkey, ids.length, now);
  }
  clearHold();
}
