// Text about to be replaced by text that did not come from this device's editor (a merged or
// server body, a restore, an overwriting import) is kept for 30 days as a sealed replaced copy,
// listed beside the item's versions and restorable as a new item. Nothing is kept in the demo.

import { demoMode } from '../core/demoMode';
import { db, type ReplacedCopyRow } from '../db/database';
import type { NoteRecord } from '../notes/noteRecord';
import { createNote } from '../notes/notesRepo';

export const REPLACED_COPY_DAYS = 30;
export const REPLACED_COPY_MS = REPLACED_COPY_DAYS * 86_400_000;
export const MAX_COPIES_PER_ITEM = 10;
const DAY_MS = 86_400_000;

export type ReplacedCopy = {
  id: string;
  noteId: string;
  at: string;
  was: string;
  title: string;
  body: string;
  tags: string[];
  trackers?: Record<string, unknown>;
  type: string;
  pinProtected?: true;
  by?: string;
};

type Source = Pick<NoteRecord, 'id' | 'title' | 'body' | 'tags' | 'updatedAt' | 'pinProtected' | 'trackers' | 'type'>;

const toTime = (text: unknown): number => (typeof text === 'string' ? Date.parse(text) : Number.NaN);
const cutoff = (now: Date): string => new Date(now.getTime() - REPLACED_COPY_MS).toISOString();

function copyRow(row: ReplacedCopyRow): ReplacedCopy | null {
  if (typeof row.title !== 'string' || typeof row.body !== 'string' || !Number.isFinite(toTime(row.at))) return null;
  const copy: ReplacedCopy = {
    id: row.id, noteId: row.noteId, at: row.at, was: typeof row.was === 'string' ? row.was : row.at, title: row.title, body: row.body,
    tags: Array.isArray(row.tags) ? [...row.tags] : [], type: typeof row.type === 'string' ? row.type : 'note',
  };
  if (row.trackers !== undefined) copy.trackers = row.trackers;
  if (row.pinProtected === true || row.pinProtected === 1) copy.pinProtected = true;
  if (typeof row.by === 'string') copy.by = row.by;
  return copy;
}

function newCopy(record: Source, now: Date, by: string | undefined): ReplacedCopy {
  const copy: ReplacedCopy = {
    id: crypto.randomUUID(), noteId: record.id, at: now.toISOString(), was: record.updatedAt, title: record.title, body: record.body,
    tags: [...record.tags], type: record.type ?? 'note',
  };
  if (record.trackers !== undefined) copy.trackers = structuredClone(record.trackers);
  if (record.pinProtected === 1) copy.pinProtected = true;
  if (by !== undefined) copy.by = by;
  return copy;
}

const newestFirst = (a: ReplacedCopy, b: ReplacedCopy): number => toTime(b.at) - toTime(a.at);

/** The item's copies, newest first, with rows that cannot be read left out. */
async function copiesOf(noteId: string): Promise<ReplacedCopy[]> {
  const rows = await db.replacedCopies.where('noteId').equals(noteId).toArray();
  return rows.map(copyRow).filter((copy): copy is ReplacedCopy => copy !== null).sort(newestFirst);
}

/** Which existing copies go before a new one is added, so the item keeps at most ten. */
export function copiesToPrune(existing: readonly ReplacedCopy[], added: Pick<ReplacedCopy, 'by'>, now: Date): string[] {
  const sorted = [...existing].sort(newestFirst);
  if (sorted.length < MAX_COPIES_PER_ITEM) return [];
  const newest = sorted[0]!;
  // A burst of unattributed copies replaces its own latest one rather than pushing out old history.
  if (added.by === undefined && newest.by === undefined && now.getTime() - toTime(newest.at) < DAY_MS) {
    return [newest.id, ...sorted.slice(MAX_COPIES_PER_ITEM).map((copy) => copy.id)];
  }
  return sorted.slice(MAX_COPIES_PER_ITEM - 1).map((copy) => copy.id);
}

async function addCopy(copy: ReplacedCopy, existing: ReplacedCopy[], now: Date): Promise<void> {
  const pruned = copiesToPrune(existing, copy, now);
  if (pruned.length > 0) await db.replacedCopies.bulkDelete(pruned);
  await db.replacedCopies.put(copy as ReplacedCopyRow);
}

async function dropExpired(now: Date): Promise<void> {
  await db.replacedCopies.where('at').below(cutoff(now)).delete();
}

/** Keeps the old text of every pair whose title or body changes, unless a copy of it is already kept. */
export async function keepReplacedCopies(pairs: readonly { old: Source; next: Pick<NoteRecord, 'title' | 'body'> }[], now = new Date()): Promise<number> {
  if (demoMode) return 0;
  const changed = pairs.filter(({ old, next }) => old.title !== next.title || old.body !== next.body);
  if (changed.length === 0) return 0;
  return db.transaction('rw', db.replacedCopies, async () => {
    await dropExpired(now);
    let kept = 0;
    for (const { old } of changed) {
      const existing = await copiesOf(old.id);
      if (existing.some((copy) => copy.title === old.title && copy.body === old.body)) continue;
      await addCopy(newCopy(old, now, undefined), existing, now);
      kept += 1;
    }
    return kept;
  });
}

/** Keeps the item's current text before it is overwritten, unless the same text is kept already. */
export async function keepCurrentText(record: Source, now = new Date(), options: { by?: string } = {}): Promise<boolean> {
  if (demoMode) return false;
  const trackers = JSON.stringify(record.trackers ?? null);
  return db.transaction('rw', db.replacedCopies, async () => {
    await dropExpired(now);
    const existing = await copiesOf(record.id);
    if (existing.some((copy) => copy.title === record.title && copy.body === record.body && JSON.stringify(copy.trackers ?? null) === trackers)) return false;
    await addCopy(newCopy(record, now, options.by), existing, now);
    return true;
  });
}

/** The item's copies kept within the last 30 days, newest first. */
export async function listReplacedCopies(noteId: string, now = new Date()): Promise<ReplacedCopy[]> {
  if (demoMode) return [];
  const since = toTime(cutoff(now));
  return (await copiesOf(noteId)).filter((copy) => toTime(copy.at) >= since);
}

/** Copies kept within the last 30 days whose item is gone or deleted, newest first. */
export async function listCopiesOfGoneNotes(now = new Date()): Promise<ReplacedCopy[]> {
  if (demoMode) return [];
  const rows = await db.replacedCopies.where('at').aboveOrEqual(cutoff(now)).toArray();
  const copies = rows.map(copyRow).filter((copy): copy is ReplacedCopy => copy !== null);
  const noteIds = [...new Set(copies.map((copy) => copy.noteId))];
  const notes = await db.notes.bulkGet(noteIds);
  const gone = new Set(noteIds.filter((_, index) => !notes[index] || notes[index]!.deleted === 1));
  return copies.filter((copy) => gone.has(copy.noteId)).sort(newestFirst);
}

/** A new item from a copy: its title, body, tags and type, PIN-protected as the copy was, then its trackers. */
export async function restoreCopyAsNote(copy: ReplacedCopy): Promise<NoteRecord> {
  const created = await createNote(copy.title, copy.body, copy.tags, false, copy.type, null, { counted: false, pinProtected: copy.pinProtected === true });
  if (copy.trackers === undefined) return created;
  const withTrackers: NoteRecord = { ...created, trackers: structuredClone(copy.trackers) };
  await db.notes.update(created.id, { trackers: withTrackers.trackers });
  return withTrackers;
}
