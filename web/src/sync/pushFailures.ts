// The notes the last pass could not push, for the status views: replaced by each pass, merged into
// when a pass halted before it reached every note.
import { TOO_LARGE_MESSAGE } from './syncErrors';

export type PushFailure = { id: string; reason: 'too_large' | 'other'; message: string; at: number };
export type PushError = { id: string; message: string };

let failures = new Map<string, PushFailure>();
let lastHalt: { at: number; halted: boolean } | null = null;
const listeners = new Set<() => void>();

export function recordPushFailures(errors: readonly PushError[], now: number, halted: boolean): void {
  const next = halted ? new Map(failures) : new Map<string, PushFailure>();
  for (const error of errors) {
    next.set(error.id, { id: error.id, reason: error.message === TOO_LARGE_MESSAGE ? 'too_large' : 'other', message: error.message, at: now });
  }
  const same =
    next.size === failures.size &&
    [...next].every(([id, entry]) => failures.get(id)?.message === entry.message && failures.get(id)?.reason === entry.reason);
  lastHalt = halted ? { at: now, halted } : lastHalt;
  if (same) return;
  failures = next;
  for (const listener of [...listeners]) listener();
}

export function pushFailures(): ReadonlyMap<string, PushFailure> {
  return failures;
}

export function lastPushHalt(): { at: number; halted: boolean } | null {
  return lastHalt;
}

export function subscribePushFailures(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
