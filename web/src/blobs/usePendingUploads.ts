// What the status views show of waiting uploads: how many wait, how many wait for room, how many
// were refused for good, and whether one blob waits for room. A local-only vault uploads nothing,
// so everything reads zero there.
import { liveQuery } from 'dexie';
import { useEffect, useState } from 'react';
import { db, type DedupRow } from '../db/database';
import { useLocalOnly } from '../sync/localOnly';

export type PendingBlobCounts = { count: number; blocked: number; refused: number };

const ZERO: PendingBlobCounts = { count: 0, blocked: 0, refused: 0 };
const blocked = (row: DedupRow) => row.pendingUpload === 1 && (row.quotaBlocked === 1 || row.quotaBlocked === true);

async function allDedupRows(): Promise<DedupRow[]> {
  const [images, attachments] = await Promise.all([db.imageDedup.toArray(), db.attachmentDedup.toArray()]);
  return [...images, ...attachments];
}

/** Counts over both dedup tables. */
export async function pendingBlobCounts(): Promise<PendingBlobCounts> {
  const rows = await allDedupRows();
  return {
    count: rows.filter((row) => row.pendingUpload === 1).length,
    blocked: rows.filter(blocked).length,
    refused: rows.filter((row) => row.pendingUpload === 2).length,
  };
}

/** The uuids waiting for room. */
export async function quotaBlockedBlobs(): Promise<string[]> {
  return [...new Set((await allDedupRows()).filter(blocked).map((row) => row.uuid))].sort();
}

/** Follows a query of the local database; `fallback` until it answers, and on failure. */
function useLocalQuery<T>(query: () => Promise<T>, fallback: T, off: boolean, deps: unknown[]): T {
  const [value, setValue] = useState<T>(fallback);
  useEffect(() => {
    if (off) {
      setValue(fallback);
      return;
    }
    const subscription = liveQuery(query).subscribe({
      next: (next) => setValue(next),
      error: (error: unknown) => {
        console.warn('[syncStatus] pending blob query failed:', error instanceof Error ? error.message : error);
        setValue(fallback);
      },
    });
    return () => subscription.unsubscribe();
    // The query is rebuilt from `deps`; `fallback` is a constant of each caller.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [off, ...deps]);
  return value;
}

export function usePendingBlobCounts(): PendingBlobCounts {
  return useLocalQuery(pendingBlobCounts, ZERO, useLocalOnly(), []);
}

const NONE: string[] = [];

export function useQuotaBlockedBlobs(): string[] {
  return useLocalQuery(quotaBlockedBlobs, NONE, useLocalOnly(), []);
}

export function useBlobQuotaBlocked(uuid: string): boolean {
  const query = async () => (await allDedupRows()).some((row) => row.uuid === uuid && blocked(row));
  return useLocalQuery(query, false, useLocalOnly(), [uuid]);
}
