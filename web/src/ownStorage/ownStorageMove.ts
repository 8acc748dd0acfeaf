// Moving files between the maker's storage and the user's own: copying what the target lacks (3 at
// a time, each checked against the listing), removing the source copies the target holds, emptying
// a storage, and whether a move back fits the service's limits. A run stops at the first failure,
// names the side that failed and keeps everything it did.
import type { BlobBackend, BlobListEntry } from '../blobs/types';
import { runBounded } from '../core/runBounded';

export const LIST_PAGE = 1000;
export const COPY_WORKERS = 3;
export const REMOVE_BATCH = 100;
/** The largest file the service takes: 5 GB and the sealing's 40 bytes. */
export const MOST_FILE_BYTES = 5_000_000_040;

export type MoveCounts = { total: number; totalBytes: number; copied: number; copiedBytes: number; copying: number };
export type MoveStop = 'stopped' | 'offline' | 'from' | 'to';
export type MoveResult = { done: true; counts: MoveCounts } | { done: false; why: MoveStop; counts: MoveCounts; detail?: string };

class MoveStopped extends Error {
  constructor(
    readonly why: MoveStop,
    readonly detail?: string,
  ) {
    super(detail ?? why);
  }
}

/** Every object of a backend in uuid order, or null when a page fails. */
export async function listAll(backend: BlobBackend): Promise<BlobListEntry[] | null> {
  const all: BlobListEntry[] = [];
  let after: string | null = null;
  for (;;) {
    const page: BlobListEntry[] | null = await backend.list(after, LIST_PAGE).catch(() => null);
    if (page === null) return null;
    all.push(...page);
    if (page.length < LIST_PAGE) return all;
    after = page[page.length - 1]!.uuid;
  }
}

export type MoveOptions = {
  /** Only these objects move (all when absent). */
  only?: ReadonlySet<string>;
  /** A target copy of another size is replaced; without it any target copy counts as there. */
  replace?: boolean;
  /** Whether the device is online; the browser's flag when absent. */
  online?: () => boolean;
};

const browserOnline = () => typeof navigator === 'undefined' || navigator.onLine !== false;

/**
 * Copies every object of `from` (filtered by `only`) that `to` lacks, reporting counts as it goes,
 * then lists `to` again and requires every object there. A read failure or an object not as listed
 * stops with "from", a write failure with "to"; `stopped` is checked before each copy.
 */
export async function moveRun(
  from: BlobBackend,
  to: BlobBackend,
  onCounts: (counts: MoveCounts) => void,
  stopped: () => boolean,
  options: MoveOptions = {},
): Promise<MoveResult> {
  const online = options.online ?? browserOnline;
  const counts: MoveCounts = { total: 0, totalBytes: 0, copied: 0, copiedBytes: 0, copying: 0 };
  const report = () => onCounts({ ...counts });
  const stop = (why: MoveStop, detail?: string): MoveResult => ({ done: false, why, counts: { ...counts, copying: 0 }, ...(detail ? { detail } : {}) });
  const source = await listAll(from);
  if (source === null) return stop('from');
  const target = await listAll(to);
  if (target === null) return stop('to');
  const there = new Map(target.map((entry) => [entry.uuid, entry.size]));
  const moving = source.filter((entry) => options.only === undefined || options.only.has(entry.uuid));
  const needsCopy = (entry: BlobListEntry) => {
    const size = there.get(entry.uuid);
    return size === undefined || (options.replace === true && size !== entry.size);
  };
  counts.total = moving.length;
  for (const entry of moving) {
    counts.totalBytes += entry.size;
    if (!needsCopy(entry)) {
      counts.copied += 1;
      counts.copiedBytes += entry.size;
    }
  }
  report();
  const copy = async (entry: BlobListEntry) => {
    if (stopped()) throw new MoveStopped('stopped');
    if (!online()) throw new MoveStopped('offline');
    counts.copying += 1;
    report();
    try {
      const bytes = await from.get(entry.uuid).catch((error: unknown) => {
        throw new MoveStopped('from', error instanceof Error ? error.message : 'read failed');
      });
      if (bytes === null || (entry.size > 0 && bytes.length !== entry.size)) throw new MoveStopped('from', 'not as listed');
      if (there.has(entry.uuid)) {
        const removed = await to.remove([entry.uuid]).catch(() => null);
        if (removed === null || removed.failed.length > 0) throw new MoveStopped('to', 'not removed');
      }
      try {
        await to.put(entry.uuid, bytes);
      } catch (error) {
        // A copy that arrived meanwhile is the same object: names are never reused.
        if ((error as { kind?: unknown }).kind !== 'exists') throw new MoveStopped('to', error instanceof Error ? error.message : 'write failed');
      }
      counts.copied += 1;
      counts.copiedBytes += entry.size;
    } finally {
      counts.copying -= 1;
      report();
    }
  };
  try {
    await runBounded(moving.filter(needsCopy), COPY_WORKERS, copy);
  } catch (error) {
    if (error instanceof MoveStopped) return stop(error.why, error.detail);
    throw error;
  }
  const after = await listAll(to);
  if (after === null) return stop('to');
  const landed = new Set(after.map((entry) => entry.uuid));
  if (moving.some((entry) => !landed.has(entry.uuid))) return stop('to', 'not listed after the copy');
  return { done: true, counts: { ...counts, copying: 0 } };
}

/**
 * Removes, 100 at a time, the objects of `from` that `to` holds at the same size, and those in `keep`
 * that `to` lacks; `confirm` is asked before each batch and a "no" or `stopped` ends the run.
 * Answers what was removed and what is left, or null when a listing failed.
 */
export async function removeHeld(
  from: BlobBackend,
  to: BlobBackend,
  keep: ReadonlySet<string>,
  stopped: () => boolean,
  confirm: (uuids: readonly string[]) => Promise<boolean>,
): Promise<{ removed: number; left: number } | null> {
  const source = await listAll(from);
  const target = source === null ? null : await listAll(to);
  if (source === null || target === null) return null;
  const there = new Map(target.map((entry) => [entry.uuid, entry.size]));
  const removable = source
    .filter((entry) => (there.has(entry.uuid) ? there.get(entry.uuid) === entry.size : keep.has(entry.uuid)))
    .map((entry) => entry.uuid);
  let removed = 0;
  for (let start = 0; start < removable.length; start += REMOVE_BATCH) {
    const batch = removable.slice(start, start + REMOVE_BATCH);
    if (stopped() || !(await confirm(batch))) break;
    const answer = await from.remove(batch).catch(() => ({ removed: [] as string[], failed: batch }));
    removed += answer.removed.length;
  }
  return { removed, left: removable.length - removed };
}

/** Removes every object of a backend, 100 at a time: done when nothing is left, else how many stay. */
export async function emptyRun(backend: BlobBackend): Promise<{ done: boolean; left: number }> {
  const all = await listAll(backend);
  if (all === null) return { done: false, left: -1 };
  let left = all.length;
  for (let start = 0; start < all.length; start += REMOVE_BATCH) {
    const batch = all.slice(start, start + REMOVE_BATCH).map((entry) => entry.uuid);
    const answer = await backend.remove(batch).catch(() => ({ removed: [] as string[], failed: batch }));
    left -= answer.removed.length;
  }
  return { done: left === 0, left };
}

export type BackLimits = { maxBytes: number | null; usedBytes: number };
export type BackFit = { fits: boolean; needBytes: number; roomBytes: number | null; tooLarge: string[] };

/**
 * Whether files (and `extraBytes` of note data and waiting uploads) fit the service on the way back:
 * the account's room after what it already uses, and no file over the service's largest.
 */
export function fitsBack(files: readonly BlobListEntry[], others: readonly BlobListEntry[], extraBytes: number, limits: BackLimits): BackFit {
  const already = new Set(others.map((entry) => entry.uuid));
  const coming = files.filter((entry) => !already.has(entry.uuid));
  const needBytes = coming.reduce((sum, entry) => sum + entry.size, 0) + Math.max(0, extraBytes);
  const roomBytes = limits.maxBytes === null ? null : Math.max(0, limits.maxBytes - limits.usedBytes);
  const tooLarge = coming.filter((entry) => entry.size > MOST_FILE_BYTES).map((entry) => entry.uuid);
  return { fits: tooLarge.length === 0 && (roomBytes === null || needBytes <= roomBytes), needBytes, roomBytes, tooLarge };
}
