// The device as a restore sees it: whether it is empty and still its own, the reset that clears
// what an account leaves behind, and the settling of a restored vault as local-only and paused.
import {
  clearAccountFlags,
  clearAccountLocalState,
  clearDeviceLocalKeys,
  clearOwnerPubkey,
  clearReplacedAccount,
  CURRENT_PUBKEY_KEY,
  hasLocalData,
  readOwnerPubkey,
  setOwnerPubkey,
} from '../account/authStorage';
import { hasStoredPhrase } from '../authStorage/phraseWrap';
import { hasPinRecord } from '../authStorage/pinWrap';
import { clearPinState, hasPinVerifier } from '../authStorage/pin';
import { readText, removeKey, sessionStore, writeText } from '../core/storage';
import { db } from '../db/database';
import { waitForLocalDataLock } from '../db/localDataLock';
import { clearDeletionLogs } from '../merge/pulledDeletions';
import { settingsEnvironment } from '../settings/settingsEnvironment';
import { applyRestoredSettings, clearLocalSettings } from '../settings/settingsStore';
import { clearLocalOnlyFlagsSync, LOCAL_ONLY_OWNER_KEY, markLocalOnlyVault, NEVER_SYNCED_OWNER_KEY } from '../sync/localOnly';
import { setSyncPaused } from '../sync/syncPause';
import type { RestoreDevice } from './restoreRun';

const LAST_SYNC_KEY = 'tessellarium.lastSync';

/** A PIN verifier, a PIN record or a stored phrase: something a person set up on this device. */
export function deviceHoldsSecrets(): boolean {
  return hasPinVerifier() || hasPinRecord() || hasStoredPhrase();
}

/** This device's notes data: the notes, their copies and queues, the media caches and upload records. */
async function clearNotesData(): Promise<void> {
  const tables = [db.notes, db.replacedCopies, db.versionQueue, db.imageCache, db.attachmentCache, db.imageDedup, db.attachmentDedup, db.blobGC, db.multipartUploads, db.editorDocCache];
  await db.transaction('rw', tables, async () => {
    for (const table of tables) await table.clear();
  });
}

/**
 * Clears what an account leaves on this device; the full form also the device's own choices.
 * The desktop has no share inbox to clear, so that step cannot fail here.
 */
export async function resetDevice(full: boolean): Promise<boolean> {
  await clearNotesData();
  clearDeletionLogs();
  await clearOwnerPubkey();
  removeKey(CURRENT_PUBKEY_KEY);
  clearLocalSettings();
  await clearAccountFlags();
  clearReplacedAccount();
  await clearAccountLocalState();
  clearLocalOnlyFlagsSync();
  await db.kv.bulkDelete([LOCAL_ONLY_OWNER_KEY, NEVER_SYNCED_OWNER_KEY]);
  clearPinState();
  removeKey(LAST_SYNC_KEY);
  removeKey(LAST_SYNC_KEY, sessionStore());
  if (full) clearDeviceLocalKeys();
  return true;
}

export const appRestoreDevice: RestoreDevice = {
  waitForLock: (ms) => waitForLocalDataLock(ms),
  hasLocalData,
  owner: async () => readText(CURRENT_PUBKEY_KEY) ?? (await readOwnerPubkey()),
  recordedOwner: readOwnerPubkey,
  signOutStamp: () => settingsEnvironment().sessionToken(),
  holdsSecrets: deviceHoldsSecrets,
  reset: resetDevice,
  applySettings: (settings, stamp) => void applyRestoredSettings(settings, stamp),
  async settle(account) {
    writeText(CURRENT_PUBKEY_KEY, account);
    await setOwnerPubkey(account);
    await markLocalOnlyVault(account);
    setSyncPaused(true);
  },
};
