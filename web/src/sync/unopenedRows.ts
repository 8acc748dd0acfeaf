// The service rows this device could not open (a seal that fails, a payload bound to another row),
// kept in the `kv` row "unopenedRows" for the view that offers to send this device's copy again or
// to delete the note everywhere. A later pull that opens, echoes or deletes a row settles it.
import { db } from '../db/database';
import type { NoteRecord } from '../notes/noteRecord';

export const UNOPENED_ROWS_KEY = 'unopenedRows';
export const UNOPENED_ROWS_LIMIT = 10_000;

export type UnopenedRow = { id: string; nonce: string; seenAt: string; hasLocalCopy: boolean };

function isUnopenedRow(value: unknown): value is UnopenedRow {
  if (typeof value !== 'object' || value === null) return false;
  const row = value as Record<string, unknown>;
  return typeof row.id === 'string' && typeof row.nonce === 'string' && typeof row.seenAt === 'string' && typeof row.hasLocalCopy === 'boolean';
}

/** The rows waiting, oldest first; an unreadable record reads as none. */
export async function listUnopenedRows(): Promise<UnopenedRow[]> {
  const value = (await db.kv.get(UNOPENED_ROWS_KEY))?.value;
  if (typeof value !== 'string') return [];
  try {
    const parsed: unknown = JSON.parse(value);
    return Array.isArray(parsed) ? parsed.filter(isUnopenedRow) : [];
  } catch {
    return [];
  }
}

/**
 * Removes the settled ids and (re)records the failed rows, each keeping the time it was first seen
 * and noting whether a live local copy exists; the newest 10,000 are kept and an empty list removes
 * the row.
 */
export async function settleUnopened(change: { failed: readonly { id: string; nonce: string }[]; settled: readonly string[] }, now: Date = new Date()): Promise<void> {
  if (change.failed.length === 0 && change.settled.length === 0) return;
  await db.transaction('rw', db.kv, db.notes, async () => {
    const rows = await listUnopenedRows();
    if (rows.length === 0 && change.failed.length === 0) return;
    const byId = new Map(rows.map((row) => [row.id, row]));
    for (const id of change.settled) byId.delete(id);
    const locals = await db.notes.bulkGet(change.failed.map((row) => row.id));
    change.failed.forEach(({ id, nonce }, index) => {
      const local = locals[index];
      byId.set(id, { id, nonce, seenAt: byId.get(id)?.seenAt ?? now.toISOString(), hasLocalCopy: local !== undefined && local.deleted !== 1 });
    });
    const kept = [...byId.values()].sort((a, b) => (a.seenAt < b.seenAt ? -1 : a.seenAt > b.seenAt ? 1 : 0)).slice(-UNOPENED_ROWS_LIMIT);
    if (kept.length === 0) await db.kv.delete(UNOPENED_ROWS_KEY);
    else await db.kv.put({ key: UNOPENED_ROWS_KEY, value: JSON.stringify(kept) });
  });
}

/** The rows to show, those with a live local copy first, then the oldest first; `limit` of them and the total. */
export async function listUnopened(limit: number): Promise<{ total: number; rows: UnopenedRow[] }> {
  const rows = await listUnopenedRows();
  const ordered = [...rows.filter((row) => row.hasLocalCopy), ...rows.filter((row) => !row.hasLocalCopy)];
  return { total: rows.length, rows: ordered.slice(0, limit) };
}

const later = (iso: string, now: number) => new Date(Math.max(now, (Date.parse(iso) || 0) + 1)).toISOString();

/**
 * Sends this device's copy over a row it cannot open: the live local note takes the row's nonce as
 * the version it is based on and waits to go up, so the next push replaces the row. Answers false
 * (and changes nothing) when the row is not listed or the local note is missing or deleted.
 */
export async function sendMyCopyAgain(id: string, now: number = Date.now()): Promise<boolean> {
  return db.transaction('rw', db.kv, db.notes, async () => {
    const rows = await listUnopenedRows();
    const row = rows.find((entry) => entry.id === id);
    const local = await db.notes.get(id);
    if (row === undefined || local === undefined || local.deleted === 1) return false;
    await db.notes.put({ ...local, syncedNonce: row.nonce, updatedAt: later(local.updatedAt, now), dirty: 1 });
    await writeRows(rows.filter((entry) => entry.id !== id));
    return true;
  });
}

/**
 * Deletes a note this device cannot open everywhere: the local note (or, without one, an empty
 * stand-in) is marked deleted at the row's nonce and waits to go up. Answers false when the row is
 * not listed.
 */
export async function deleteEverywhere(id: string, now: number = Date.now()): Promise<boolean> {
  const done = await db.transaction('rw', db.kv, db.notes, async () => {
    const rows = await listUnopenedRows();
    const row = rows.find((entry) => entry.id === id);
    if (row === undefined) return false;
    const local = await db.notes.get(id);
    const at = new Date(now).toISOString();
    const base: NoteRecord = local ?? {
      id, title: '', body: '', tags: [], createdAt: at, updatedAt: at, dirty: 1, deleted: 1, trashed: 0, starred: 0, locked: 0, pinProtected: 0, type: 'note', folderId: null,
    };
    await db.notes.put({ ...base, syncedNonce: row.nonce, deleted: 1, dirty: 1, updatedAt: later(base.updatedAt, now) });
    await writeRows(rows.filter((entry) => entry.id !== id));
    return true;
  });
  if (done) {
    try {
      await db.editorDocCache.delete(id);
    } catch {
      // a cache row left behind is dropped with its note's next parse
    }
  }
  return done;
}

async function writeRows(rows: readonly UnopenedRow[]): Promise<void> {
  if (rows.length === 0) await db.kv.delete(UNOPENED_ROWS_KEY);
  else await db.kv.put({ key: UNOPENED_ROWS_KEY, value: JSON.stringify(rows) });
}
