import Dexie from 'dexie';
import { db, type DayLedgerRow } from './database';

// The per-day writing ledger behind the statistics views: words, edits, creations and the hours
// they happened in. Writes run one after another on their own chain, outside the caller's
// transaction, so a notes transaction is never widened to this table and a failure here never
// fails the write it records.

export type LedgerChange = { kind: 'create'; body: string } | { kind: 'edit'; prevBody: string; nextBody: string };

export function countWords(text: string): number {
  const words = text.match(/\S+/g);
  return words ? words.length : 0;
}

function pad(value: number): string {
  return String(value).padStart(2, '0');
}

export function localDay(at: Date): string {
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

function emptyRow(date: string): DayLedgerRow {
  return { date, words: 0, edits: 0, creates: 0, hours: new Array<number>(24).fill(0) };
}

function wordDelta(change: LedgerChange): number {
  if (change.kind === 'create') return countWords(change.body);
  if (change.prevBody === change.nextBody) return 0;
  return countWords(change.nextBody) - countWords(change.prevBody);
}

let chain: Promise<void> = Promise.resolve();

export function recordWrite(change: LedgerChange, at: Date = new Date()): Promise<void> {
  const run = async () => {
    const date = localDay(at);
    await Dexie.ignoreTransaction(() =>
      db.transaction('rw', db.dayLedger, async () => {
        const row = (await db.dayLedger.get(date)) ?? emptyRow(date);
        delete row.estimated;
        row.words += wordDelta(change);
        row.edits += 1;
        if (change.kind === 'create') row.creates += 1;
        const hours = Array.isArray(row.hours) && row.hours.length === 24 ? [...row.hours] : new Array<number>(24).fill(0);
        hours[at.getHours()] = (hours[at.getHours()] ?? 0) + 1;
        row.hours = hours;
        await db.dayLedger.put(row);
      }),
    );
  };
  chain = chain.then(run).catch(() => {});
  return chain;
}

/** Waits for every write queued so far. */
export function ledgerSettled(): Promise<void> {
  return chain;
}

export async function ledgerRange(from: string, to: string): Promise<DayLedgerRow[]> {
  await chain;
  return db.dayLedger.where('date').between(from, to, true, true).toArray();
}

export async function firstLedgerDate(): Promise<string | null> {
  await chain;
  const [first] = await db.dayLedger.orderBy('date').limit(1).primaryKeys();
  return first ?? null;
}

export async function firstMeasuredLedgerDate(): Promise<string | null> {
  await chain;
  const rows = await db.dayLedger.orderBy('date').toArray();
  return rows.find((row) => !row.estimated)?.date ?? null;
}

type LedgerNote = { body?: string; createdAt?: string; updatedAt?: string; deleted?: number };

/** Estimates the ledger from existing notes, once, into an empty table. */
export async function backfillLedger(notes: readonly LedgerNote[]): Promise<boolean> {
  await chain;
  if ((await db.dayLedger.count()) > 0) return false;
  const rows = new Map<string, DayLedgerRow>();
  const rowFor = (at: Date) => {
    const date = localDay(at);
    let row = rows.get(date);
    if (!row) {
      row = { ...emptyRow(date), estimated: true };
      rows.set(date, row);
    }
    return row;
  };
  for (const note of notes) {
    if (note.deleted === 1 || !note.createdAt) continue;
    const created = new Date(note.createdAt);
    if (Number.isNaN(created.getTime())) continue;
    const row = rowFor(created);
    row.words += countWords(note.body ?? '');
    row.creates += 1;
    row.edits += 1;
    row.hours[created.getHours()]! += 1;
    const updated = note.updatedAt ? new Date(note.updatedAt) : null;
    if (updated && !Number.isNaN(updated.getTime()) && localDay(updated) !== localDay(created)) {
      const later = rowFor(updated);
      later.edits += 1;
      later.hours[updated.getHours()]! += 1;
    }
  }
  if (rows.size === 0) return false;
  await db.dayLedger.bulkPut([...rows.values()]);
  return true;
}
