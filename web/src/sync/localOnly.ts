import { useSyncExternalStore } from 'react';
import { registerSignOutCleaner } from '../account/authStorage';
import { LOCAL_ONLY_OWNER_KEY } from '../account/identity';
import { authEnvironment } from '../authStorage/environment';
import { readText } from '../core/storage';
import { onLocalDataKeyChanged } from '../crypto/keyRing';
import { db } from '../db/database';
import { pulledBefore } from './pullState';
import { isSyncPaused, notifySyncState, readFlag, setSyncPaused, subscribeSyncState, writeFlag } from './syncPause';

// A local-only vault is meant never to reach the network; a never-synced one has not reached it
// yet. The flags live in local storage for quick reads; the owner rows in the database keep them
// when local storage is cleared, so a cleared browser store cannot quietly start uploading a vault
// its owner kept on this device.

export const LOCAL_ONLY_KEY = 'tessellarium.localOnly';
export const NEVER_SYNCED_KEY = 'tessellarium.neverSynced';
export { LOCAL_ONLY_OWNER_KEY };
export const NEVER_SYNCED_OWNER_KEY = 'neverSyncedOwner';
const CURSOR_KEY = 'tessellarium.lastSync';

const demo = () => authEnvironment().demo();

export function isLocalOnly(): boolean {
  return !demo() && readFlag(LOCAL_ONLY_KEY);
}

function isNeverSynced(): boolean {
  return !demo() && readFlag(NEVER_SYNCED_KEY);
}

/** The workspace keeps its data on this device only: local-only, or never synced. */
export function isLocalTruthOnly(): boolean {
  return isLocalOnly() || isNeverSynced();
}

/** Paused by the user before this device ever pulled: nothing on the service is known to be this vault's. */
export function isNeverSyncedPausedVault(): boolean {
  return !demo() && isSyncPaused() && !pulledBefore() && readText(CURSOR_KEY) === null;
}

export function isUnsyncedLocalVault(): boolean {
  return isLocalOnly() || (isNeverSynced() && isSyncPaused());
}

export function setLocalOnlyFlags(flags: { localOnly?: boolean; neverSynced?: boolean }): void {
  if (flags.localOnly !== undefined) writeFlag(LOCAL_ONLY_KEY, flags.localOnly);
  if (flags.neverSynced !== undefined) writeFlag(NEVER_SYNCED_KEY, flags.neverSynced);
  notifySyncState();
}

async function ownerOf(key: string): Promise<string | null> {
  try {
    const row = await db.kv.get(key);
    return typeof row?.value === 'string' ? row.value : null;
  } catch {
    return null;
  }
}

async function dropOwner(...keys: string[]): Promise<void> {
  try {
    await db.kv.bulkDelete(keys);
  } catch {
    // an owner row left behind only restores a flag; the next clean-up takes it
  }
}

/** A vault created without sync: both flags and both owner rows. */
export async function markLocalOnlyVault(pubkey: string): Promise<void> {
  setLocalOnlyFlags({ localOnly: true, neverSynced: true });
  await db.kv.bulkPut([
    { key: LOCAL_ONLY_OWNER_KEY, value: pubkey },
    { key: NEVER_SYNCED_OWNER_KEY, value: pubkey },
  ]);
}

/** Sync turned on: the vault stops being local-only, and with the argument it counts as synced too. */
export async function commitLocalOnlyGraduation(alsoNeverSynced: boolean): Promise<void> {
  setLocalOnlyFlags(alsoNeverSynced ? { localOnly: false, neverSynced: false } : { localOnly: false });
  await dropOwner(...(alsoNeverSynced ? [LOCAL_ONLY_OWNER_KEY, NEVER_SYNCED_OWNER_KEY] : [LOCAL_ONLY_OWNER_KEY]));
}

export async function clearNeverSynced(): Promise<void> {
  setLocalOnlyFlags({ neverSynced: false });
  await dropOwner(NEVER_SYNCED_OWNER_KEY);
}

/** The local-storage half only, for callers that cannot wait (page unload). */
export function clearLocalOnlyFlagsSync(): void {
  setLocalOnlyFlags({ localOnly: false, neverSynced: false });
}

export async function hasLocalOnlyVault(): Promise<boolean> {
  if (demo()) return false;
  if (readFlag(LOCAL_ONLY_KEY)) return true;
  if ((await ownerOf(LOCAL_ONLY_OWNER_KEY)) === null) return false;
  setLocalOnlyFlags({ localOnly: true, neverSynced: true });
  return true;
}

/** A vault with nothing on the service; when there is one, sync is paused so nothing starts uploading it. */
export async function hasUnsyncedLocalVault(): Promise<boolean> {
  if (demo()) return false;
  let unsynced = await hasLocalOnlyVault();
  if (!unsynced) {
    if (!readFlag(NEVER_SYNCED_KEY) && (await ownerOf(NEVER_SYNCED_OWNER_KEY)) !== null) setLocalOnlyFlags({ neverSynced: true });
    unsynced = readFlag(NEVER_SYNCED_KEY);
  }
  if (unsynced) setSyncPaused(true);
  return unsynced;
}

export async function isLocalOnlyFor(pubkey: string): Promise<boolean> {
  return !demo() && (await ownerOf(LOCAL_ONLY_OWNER_KEY)) === pubkey;
}

export async function isNeverSyncedFor(pubkey: string): Promise<boolean> {
  return !demo() && (await ownerOf(NEVER_SYNCED_OWNER_KEY)) === pubkey;
}

export const useLocalOnly = (): boolean => useSyncExternalStore(subscribeSyncState, isLocalOnly, isLocalOnly);
export const useLocalTruthOnly = (): boolean => useSyncExternalStore(subscribeSyncState, isLocalTruthOnly, isLocalTruthOnly);
export const useUnsyncedLocalVault = (): boolean => useSyncExternalStore(subscribeSyncState, isUnsyncedLocalVault, isUnsyncedLocalVault);

// ---- the network guard ----

export class LocalOnlyNetworkBlockedError extends Error {
  constructor() {
    super('Network request blocked in local-only mode.');
    this.name = 'LocalOnlyNetworkBlockedError';
  }
}

let allowed = 0;

export const isBackendNetworkAllowed = (): boolean => allowed > 0;

/** Lets one task reach the service while a local-only vault is being turned into a synced one. */
export async function withBackendNetworkAllowed<T>(task: () => Promise<T>): Promise<T> {
  allowed += 1;
  try {
    return await task();
  } finally {
    allowed -= 1;
  }
}

/** Throws when a request of the service or blob clients must not leave this device. */
export function assertBackendNetworkAllowed(): void {
  if (isLocalOnly() && !isBackendNetworkAllowed()) throw new LocalOnlyNetworkBlockedError();
}

registerSignOutCleaner('localOnly', async () => {
  clearLocalOnlyFlagsSync();
  await dropOwner(LOCAL_ONLY_OWNER_KEY, NEVER_SYNCED_OWNER_KEY);
});

// The owner rows are sealed, so a start whose local storage was cleared can read them, and give a
// kept vault its flags back, only once the local data key is in.
onLocalDataKeyChanged(() => void hasUnsyncedLocalVault());
