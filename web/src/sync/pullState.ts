import { useSyncExternalStore } from 'react';
import { authEnvironment, demoScopedKey } from '../authStorage/environment';
import { isLocalTruthOnly } from './localOnly';
import { isBelowVersionFloor, isSyncBlocked, notifySyncState, readFlag, subscribeSyncState, writeFlag } from './syncPause';

// Whether this device has completed a clean pull. Restoring a backup waits for it, so the backup is
// matched against the notes already in the account rather than adding them a second time.

const pulledKey = () => demoScopedKey('tessellarium.pulledBefore');

let generation = 0;
let pulledNow = false;

/** The sync hook marks the first clean pull; a sign-out in between makes its generation stale. */
export function markPulled(passGeneration: number): void {
  if (passGeneration !== generation) return;
  const changed = !pulledNow || !readFlag(pulledKey());
  pulledNow = true;
  writeFlag(pulledKey(), true);
  if (changed) notifySyncState();
}

export function forgetPulled(): void {
  generation += 1;
  pulledNow = false;
  writeFlag(pulledKey(), false);
  notifySyncState();
}

export const pulledThisRun = (): boolean => pulledNow;
export const pulledBefore = (): boolean => pulledNow || readFlag(pulledKey());
export const pullGeneration = (): number => generation;

export type RestoreGate = 'open' | 'belowFloor' | 'paused' | 'wait';

export function restoreGate(): RestoreGate {
  if (pulledBefore() || authEnvironment().demo() || isLocalTruthOnly()) return 'open';
  if (isBelowVersionFloor()) return 'belowFloor';
  if (isSyncBlocked()) return 'paused';
  return 'wait';
}

export function useRestoreGate(): RestoreGate {
  return useSyncExternalStore(subscribeSyncState, restoreGate, restoreGate);
}

export const RESTORE_GATE_TEXT: Readonly<Record<Exclude<RestoreGate, 'open'>, string>> = {
  wait: 'Restore waits until this device is online and has completed a sync, so your backup is matched to the notes already in your account instead of adding them twice.',
  paused:
    'Restore waits for sync, so your backup is matched to the notes already in your account, and sync is paused on this device: turn off Pause sync in Settings > ID & Sync.',
  belowFloor:
    'Restore waits for sync, so your backup is matched to the notes already in your account, and this version of the app is too old to sync: update the app first.',
};
