import type { IndexableType } from 'dexie';
import { currentKeyEpoch, localDataKeyCopy } from '../crypto/keyRing';
import { zeroBytes } from '../crypto/encoding';
import { demoMode } from '../core/demoMode';
import { readText } from '../core/storage';
import { db, openRawDatabase, type TessellariumDatabase } from './database';
import { logEvent } from './eventLog';
import {
  LocalSealKeyMissing, isSealedRow, needsEpochReseal, needsSealing, onSealedWithOlderEpoch, resealToCurrentEpoch, sealRowForWrite,
  updateTypeGate, type SealedEnvelope,
} from './localSeal';
import { sealedTableNames } from './sealPlan';

// The background sweep: seals rows that older versions left plain, moves late-sealed fields into
// the sealed part, and re-seals everything under the current key epoch after a rotation. It works
// on a raw database instance so it sees rows exactly as stored, and one tab sweeps at a time.

export const SWEEP_LOCK = 'zq-at-rest-sweep';
export const RESEALED_EPOCH_KEY = 'atRestResealedEpoch';
export const SWEEP_CLEAN_AT_KEY = 'atRestSweepCleanAt';
export const CURRENT_PUBKEY_KEY = 'tessellarium.currentPubkey';
const PAGE_ROWS = 200;
const BATCH_ROWS = 200;
const BATCH_CHARACTERS = 2_000_000;

type Row = Record<string, unknown>;

/** Other holders of values sealed with the local key re-seal them through these after a rotation. */
export type ResealHook = () => Promise<void>;
const resealHooks = new Map<string, ResealHook>();
export function registerResealHook(name: 'editorStash' | 'settings' | 'bridge' | string, hook: ResealHook): void {
  resealHooks.set(name, hook);
}

/** Tables outside the seal plan whose owners seal their plain rows themselves, on every pass. */
export type SweepStep = (raw: TessellariumDatabase) => Promise<number>;
const sweepSteps = new Map<string, SweepStep>();
export function registerSweepStep(name: 'versionQueue' | string, step: SweepStep): void {
  sweepSteps.set(name, step);
}

/** Whether the user has a PIN on this device; the PIN module installs the real answer. */
let pinCheck: () => boolean = () => false;
export function setPinCheck(check: () => boolean): void {
  pinCheck = check;
}

let running = false;
let forced = false;
export type SweepReport = { sealed: Record<string, number>; resealed: Record<string, number>; deleted: number };

function requireKey(): void {
  const key = localDataKeyCopy();
  if (key === null) throw new LocalSealKeyMissing('key cleared mid-sweep');
  zeroBytes(key);
}

function hasKey(): boolean {
  const key = localDataKeyCopy();
  zeroBytes(key);
  return key !== null;
}

function sizeOf(row: Row): number {
  const sealed = row.sealed as SealedEnvelope<unknown> | undefined;
  if (sealed && typeof sealed.ct === 'string') return sealed.ct.length;
  if (sealed && sealed.ct instanceof Uint8Array) return sealed.ct.length;
  return String(row.body ?? '').length + String(row.title ?? '').length;
}

function batches<T extends Row>(rows: T[]): T[][] {
  const out: T[][] = [];
  let current: T[] = [];
  let characters = 0;
  for (const row of rows) {
    const size = sizeOf(row);
    if (current.length > 0 && (current.length >= BATCH_ROWS || characters + size > BATCH_CHARACTERS)) {
      out.push(current);
      current = [];
      characters = 0;
    }
    current.push(row);
    characters += size;
  }
  if (current.length > 0) out.push(current);
  return out;
}

function isKeyMissing(error: unknown): boolean {
  return error instanceof LocalSealKeyMissing;
}

async function* pages(raw: TessellariumDatabase, table: string): AsyncGenerator<Row[]> {
  let last: unknown = undefined;
  for (;;) {
    requireKey();
    const collection = last === undefined ? raw.table(table).toCollection() : raw.table(table).where(':id').above(last as IndexableType);
    const rows = (await collection.limit(PAGE_ROWS).toArray()) as Row[];
    if (rows.length === 0) return;
    yield rows;
    last = rows[rows.length - 1]![raw.table(table).schema.primKey.keyPath as string];
  }
}

/** Seals (or moves late fields of) the given rows, re-read inside one transaction per batch. */
async function sealBatches(raw: TessellariumDatabase, table: string, rows: Row[], adjust: (row: Row) => Row = (row) => row): Promise<number> {
  const pk = raw.table(table).schema.primKey.keyPath as string;
  let count = 0;
  for (const batch of batches(rows)) {
    requireKey();
    await raw.transaction('rw', raw.table(table), async () => {
      updateTypeGate(raw.core.schema);
      const fresh = await raw.table(table).bulkGet(batch.map((row) => row[pk] as IndexableType));
      const writes: Row[] = [];
      for (const stored of fresh as (Row | undefined)[]) {
        if (!stored) continue;
        const row = adjust(stored);
        if (!needsSealing(table, row) && row === stored) continue;
        try {
          writes.push(needsSealing(table, row) ? sealRowForWrite(table, row) : row);
        } catch (error) {
          if (isKeyMissing(error) || !isSealedRow(row)) throw error;
          logEvent('seal:move-skipped', { message: table });
        }
      }
      if (writes.length > 0) await raw.table(table).bulkPut(writes);
      count += writes.length;
    });
  }
  return count;
}

async function sealNotes(raw: TessellariumDatabase, pinned: Set<string>, ids: Set<string>): Promise<number> {
  const pending: Row[] = [];
  for await (const rows of pages(raw, 'notes')) {
    for (const row of rows) {
      ids.add(String(row.id));
      if (row.pinProtected === 1) pinned.add(String(row.id));
      if (needsSealing('notes', row)) pending.push(row);
    }
  }
  return sealBatches(raw, 'notes', pending);
}

async function sealReplacedCopies(raw: TessellariumDatabase, pinned: Set<string>, ids: Set<string>): Promise<number> {
  const markOrphans = pinCheck();
  const mustProtect = (row: Row) => row.pinProtected !== true && (pinned.has(String(row.noteId)) || (markOrphans && !ids.has(String(row.noteId))));
  const pending: Row[] = [];
  for await (const rows of pages(raw, 'replacedCopies')) {
    for (const row of rows) if (needsSealing('replacedCopies', row) || mustProtect(row)) pending.push(row);
  }
  return sealBatches(raw, 'replacedCopies', pending, (row) => (mustProtect(row) ? { ...row, pinProtected: true } : row));
}

async function dropPlainEditorDocs(raw: TessellariumDatabase): Promise<number> {
  requireKey();
  const plain = (await raw.editorDocCache.toArray()).filter((row) => !isSealedRow(row)).map((row) => row.noteId);
  await raw.editorDocCache.bulkDelete(plain);
  return plain.length;
}

async function sealOneByOne(raw: TessellariumDatabase, table: 'imageCache' | 'attachmentCache'): Promise<number> {
  requireKey();
  const keys = (await raw.table(table).toCollection().primaryKeys()) as string[];
  let count = 0;
  for (const key of keys) {
    requireKey();
    await raw.transaction('rw', raw.table(table), async () => {
      const row = (await raw.table(table).get(key)) as Row | undefined;
      if (!row || isSealedRow(row)) return;
      await raw.table(table).put(sealRowForWrite(table, row));
      count += 1;
    });
  }
  return count;
}

async function sealLedger(raw: TessellariumDatabase): Promise<number> {
  requireKey();
  let count = 0;
  await raw.transaction('rw', raw.dayLedger, async () => {
    const plain = (await raw.dayLedger.toArray()).filter((row) => !isSealedRow(row));
    if (plain.length > 0) await raw.dayLedger.bulkPut(plain.map((row) => sealRowForWrite('dayLedger', row)));
    count = plain.length;
  });
  return count;
}

function resealMarker(): { text: string; account: string | null } {
  const account = readText(CURRENT_PUBKEY_KEY);
  return { text: JSON.stringify({ account, epoch: currentKeyEpoch() }), account };
}

async function resealTable(raw: TessellariumDatabase, table: string): Promise<number> {
  const pk = raw.table(table).schema.primKey.keyPath as string;
  const slice = table === 'imageCache' || table === 'attachmentCache' ? 1 : PAGE_ROWS;
  requireKey();
  const keys = await raw.table(table).toCollection().primaryKeys();
  const pending: Row[] = [];
  for (let start = 0; start < keys.length; start += slice) {
    requireKey();
    const rows = (await raw.table(table).bulkGet(keys.slice(start, start + slice))) as (Row | undefined)[];
    for (const row of rows) if (row && needsEpochReseal(table, row)) pending.push(row);
  }
  let count = 0;
  const groups = slice === 1 ? pending.map((row) => [row]) : batches(pending);
  for (const batch of groups) {
    requireKey();
    await raw.transaction('rw', raw.table(table), async () => {
      updateTypeGate(raw.core.schema);
      const fresh = (await raw.table(table).bulkGet(batch.map((row) => row[pk] as IndexableType))) as (Row | undefined)[];
      const writes: Row[] = [];
      for (const row of fresh) {
        if (!row) continue;
        try {
          const resealed = resealToCurrentEpoch(table, row);
          if (resealed) writes.push(resealed);
        } catch (error) {
          if (isKeyMissing(error)) throw error;
          logEvent('seal:reseal-skipped', { message: table });
        }
      }
      if (writes.length > 0) await raw.table(table).bulkPut(writes);
      count += writes.length;
    });
  }
  return count;
}

async function resealEpoch(raw: TessellariumDatabase, report: SweepReport): Promise<void> {
  if (currentKeyEpoch() <= 1) return;
  const marker = resealMarker();
  const stored = (await raw.kv.get(RESEALED_EPOCH_KEY))?.value;
  if (!forced && marker.account !== null && stored === marker.text) return;
  forced = false;
  try {
    for (const table of sealedTableNames) report.resealed[table] = await resealTable(raw, table);
    for (const hook of resealHooks.values()) await hook();
    if (marker.account !== null) await raw.kv.put({ key: RESEALED_EPOCH_KEY, value: marker.text });
  } catch (error) {
    forced = true;
    throw error;
  }
}

async function pass(raw: TessellariumDatabase): Promise<SweepReport> {
  const report: SweepReport = { sealed: {}, resealed: {}, deleted: 0 };
  const pinned = new Set<string>();
  const ids = new Set<string>();
  let notesError: unknown = null;
  try {
    report.sealed.notes = await sealNotes(raw, pinned, ids);
  } catch (error) {
    if (isKeyMissing(error)) throw error;
    notesError = error;
  }
  report.sealed.replacedCopies = await sealReplacedCopies(raw, pinned, ids);
  if (notesError) throw notesError;
  report.deleted = await dropPlainEditorDocs(raw);
  report.sealed.imageCache = await sealOneByOne(raw, 'imageCache');
  report.sealed.attachmentCache = await sealOneByOne(raw, 'attachmentCache');
  report.sealed.dayLedger = await sealLedger(raw);
  for (const [name, step] of sweepSteps) {
    requireKey();
    report.sealed[name] = await step(raw);
  }
  await resealEpoch(raw, report);
  await raw.kv.put({ key: SWEEP_CLEAN_AT_KEY, value: new Date().toISOString() });
  return report;
}

async function sweepWithRetry(name: string): Promise<SweepReport | null> {
  let raw = openRawDatabase(name);
  try {
    return await pass(raw);
  } catch {
    raw.close();
    raw = openRawDatabase(name);
    try {
      return await pass(raw);
    } catch (error) {
      logEvent('seal:sweep-stopped', { message: error instanceof Error ? error.message : String(error) });
      return null;
    }
  } finally {
    raw.close();
  }
}

/** Runs one sweep unless one is running, this is the demo, no key is held or another tab sweeps. */
export async function runAtRestSweep(options: { force?: boolean; name?: string } = {}): Promise<SweepReport | null> {
  const name = options.name ?? db.name;
  if (running || demoMode || !hasKey()) return null;
  if (options.force) forced = true;
  running = true;
  try {
    const locks = typeof navigator === 'undefined' ? undefined : navigator.locks;
    if (!locks) return await sweepWithRetry(name);
    return await locks.request(SWEEP_LOCK, { ifAvailable: true }, async (lock) => (lock ? sweepWithRetry(name) : null));
  } finally {
    running = false;
  }
}

export function isSweepRunning(): boolean {
  return running;
}

// Triggers: the notes view asks for a sweep shortly after it first mounts, and a row that opened
// only with an older epoch's key asks for a forced re-seal soon, at most once a minute.
export const SWEEP_AFTER_MOUNT_MS = 4_000;
export const SWEEP_AFTER_OLDER_EPOCH_MS = 3_000;
export const SWEEP_MIN_INTERVAL_MS = 60_000;
let scheduled: ReturnType<typeof setTimeout> | null = null;
let lastScheduledStart = -Infinity;

function schedule(delay: number): void {
  if (scheduled !== null) return;
  scheduled = setTimeout(() => {
    scheduled = null;
    lastScheduledStart = Date.now();
    void runAtRestSweep();
  }, delay);
}

export function startSweepAfterMount(): void {
  schedule(SWEEP_AFTER_MOUNT_MS);
}

onSealedWithOlderEpoch(() => {
  if (running || scheduled !== null || Date.now() - lastScheduledStart < SWEEP_MIN_INTERVAL_MS) return;
  forced = true;
  schedule(SWEEP_AFTER_OLDER_EPOCH_MS);
});
