import { readText, removeKey, writeText } from '../core/storage';

// The user's pause of sync on this device: kept in local storage as "1" or absent, so a fresh
// profile syncs. Sync passes do not start while it is set.

export const SYNC_PAUSED_KEY = 'tessellarium.syncPaused';

export function isSyncPaused(): boolean {
  return readText(SYNC_PAUSED_KEY) === '1';
}

export function setSyncPaused(on: boolean): void {
  if (on) writeText(SYNC_PAUSED_KEY, '1');
  else removeKey(SYNC_PAUSED_KEY);
}
