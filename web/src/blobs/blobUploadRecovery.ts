// The bookkeeping of waiting uploads in the dedup tables: a removal claims a waiting row so an
// upload finishing meanwhile does not put it back, and an upload puts a row back only when no
// removal claimed it.
import type { Table } from 'dexie';
import type { DedupRow } from '../db/database';

/** A claim holds this long; a removal that takes longer lets uploads act again. */
export const REMOVAL_CLAIM_MS = 300_000;
/** An upload does not restore a row a removal claimed within this time. */
export const RESTORE_GUARD_MS = 600_000;

export type DedupTable = Table<DedupRow, string>;

/**
 * Marks the waiting row of `uuid` as being removed, at `clock()`; true when this call holds the claim
 * (the row still waits with this call's mark, younger than `REMOVAL_CLAIM_MS`). The same clock must
 * give the times later handed to `restoreIfNotRemoving`.
 */
export async function claimRemoval(table: DedupTable, uuid: string, clock: () => number = Date.now): Promise<boolean> {
  return table.db.transaction('rw', table, async () => {
    const row = (await table.where('uuid').equals(uuid).toArray()).find((entry) => entry.pendingUpload === 1);
    if (!row) return false;
    const mark = clock();
    await table.update(row.hash, { removingAt: mark });
    const after = await table.get(row.hash);
    return after?.pendingUpload === 1 && after.removingAt === mark && clock() - mark < REMOVAL_CLAIM_MS;
  });
}

/**
 * Puts the rows of `uuid` back with `patch` and without a removal mark, unless a removal claimed
 * them within `RESTORE_GUARD_MS` of `at`; true when a row was put back.
 */
export async function restoreIfNotRemoving(table: DedupTable, uuid: string, at: number, patch: Partial<DedupRow>): Promise<boolean> {
  return table.db.transaction('rw', table, async () => {
    const rows = await table.where('uuid').equals(uuid).toArray();
    if (rows.length === 0) return false;
    if (rows.some((row) => typeof row.removingAt === 'number' && at - row.removingAt < RESTORE_GUARD_MS)) return false;
    for (const row of rows) {
      const { removingAt: _dropped, ...rest } = row;
      await table.put({ ...rest, ...patch, hash: row.hash, uuid: row.uuid });
    }
    return true;
  });
}

/** Changes the rows of `uuid` that still wait to upload; answers how many changed. */
export async function patchPending(table: DedupTable, uuid: string, patch: Partial<DedupRow>): Promise<number> {
  return table.db.transaction('rw', table, async () => {
    const waiting = (await table.where('uuid').equals(uuid).toArray()).filter((row) => row.pendingUpload === 1);
    for (const row of waiting) await table.update(row.hash, patch);
    return waiting.length;
  });
}
