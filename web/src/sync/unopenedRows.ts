// The service rows this device could not open (a seal that fails, a payload bound to another row),
// kept in the `kv` row "unopenedRows" for the view that offers to send this device's copy again or
// to delete the note everywhere. A later pull that opens, echoes or deletes a row settles it.
import { db } from '../db/database';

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
