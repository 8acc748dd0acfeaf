// The sync activity log: the last dozen passes for the status views, quiet passes folded into one
// entry with a count. Kept in local storage and removed at sign-out.
import { registerSignOutCleaner } from '../account/authStorage';
import { readJson, removeKey, writeText } from '../core/storage';

export const SYNC_LOG_KEY = 'tessellarium.syncLog';
const SYNC_LOG_LIMIT = 12;

export type SyncHalt = { reason: 'refused' | 'blocked' | 'aborted'; unreached: number };
export type SyncLogEntry = { at: number; ms: number; ok: boolean; up: number; down: number; failed: number; halted?: SyncHalt; n?: number };
export type SyncLogState = 'ok' | 'pullFailed' | 'never';

const listeners = new Set<() => void>();

function isEntry(value: unknown): value is SyncLogEntry {
  const entry = value as SyncLogEntry | null;
  return typeof entry === 'object' && entry !== null && typeof entry.at === 'number' && typeof entry.ok === 'boolean';
}

export function readSyncLog(): SyncLogEntry[] {
  const stored = readJson(SYNC_LOG_KEY);
  return Array.isArray(stored) ? stored.filter(isEntry) : [];
}

const quiet = (entry: SyncLogEntry) => entry.ok && entry.up === 0 && entry.down === 0 && entry.failed === 0 && !entry.halted;

export function recordSyncPass(entry: SyncLogEntry): void {
  const log = readSyncLog();
  const last = log[log.length - 1];
  if (last && quiet(last) && quiet(entry)) log[log.length - 1] = { ...entry, n: (last.n ?? 1) + 1 };
  else log.push(entry);
  writeText(SYNC_LOG_KEY, JSON.stringify(log.slice(-SYNC_LOG_LIMIT)));
  for (const listener of [...listeners]) listener();
}

/** "ok" when the last pass pulled cleanly, "pullFailed" when an earlier one did, else "never". */
export function syncLogState(log: readonly SyncLogEntry[]): SyncLogState {
  if (log.length === 0) return 'never';
  if (log[log.length - 1]!.ok) return 'ok';
  return log.some((entry) => entry.ok) ? 'pullFailed' : 'never';
}

export function subscribeSyncLog(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

registerSignOutCleaner('syncLog', () => removeKey(SYNC_LOG_KEY));
