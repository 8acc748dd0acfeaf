// Whether the onboarding offers a restore on this device, and the finishing of a restore that a
// reload or a crash cut off while it wrote: its half-written data goes unless the person set up
// something of their own on the device meanwhile.
import { hasLocalData } from '../account/authStorage';
import { demoMode } from '../core/demoMode';
import { readText, removeKey } from '../core/storage';
import { db } from '../db/database';
import { markLeftoverWiped, webLocks, whileAlone } from '../db/localDataLock';
import { ownStorageNative, ownStorageThroughNative } from '../ownStorage/ownStoragePlatform';
import { RESTORE_KV, RESTORE_MARKER_KEY } from './restoreMarker';

const TOKEN = /^[0-9a-f]{64}$/;

export type LeftoverDevice = {
  /** A PIN verifier, a PIN record or a stored phrase. */
  holdsSecrets(): boolean;
  reset(full: boolean): Promise<boolean>;
};

/** Finishes a cut-off restore when no other page holds the local data; answers what it did. */
export async function finishLeftoverRestore(device: LeftoverDevice, locks = webLocks()): Promise<'none' | 'busy' | 'wiped' | 'kept'> {
  const marker = readText(RESTORE_MARKER_KEY);
  if (marker === null) return 'none';
  const done = await whileAlone(async () => {
    let outcome: 'wiped' | 'kept' = 'kept';
    const row = await db.kv.get(RESTORE_KV);
    if (TOKEN.test(marker) && row?.value === marker) {
      const dirty = await db.notes.where('dirty').above(0).count();
      if (!device.holdsSecrets() && dirty === 0) {
        await device.reset(false);
        markLeftoverWiped();
        outcome = 'wiped';
      }
      await db.kv.delete(RESTORE_KV);
    }
    removeKey(RESTORE_MARKER_KEY);
    return outcome;
  }, locks);
  return done ?? 'busy';
}

export type EntryDeps = LeftoverDevice & {
  demo: boolean;
  native: boolean;
  endSession(): Promise<void>;
  hasLocalData(): Promise<boolean>;
};

/** "offer" shows the restore entry, "apps" the line that it works in the apps, null nothing. */
export async function restoreEntryWith(deps: EntryDeps): Promise<'offer' | 'apps' | null> {
  if (deps.demo) return null;
  // A session an earlier page left open would keep its secret until it ran out.
  if (deps.native) await deps.endSession().catch(() => undefined);
  await finishLeftoverRestore(deps).catch(() => undefined);
  if (await deps.hasLocalData()) return null;
  return deps.native ? 'offer' : 'apps';
}

export async function restoreEntryHere(): Promise<'offer' | 'apps' | null> {
  const { deviceHoldsSecrets, resetDevice } = await import('./restoreDevice');
  return restoreEntryWith({
    demo: demoMode,
    native: ownStorageThroughNative(),
    endSession: () => ownStorageNative.restoreEnd(),
    hasLocalData,
    holdsSecrets: deviceHoldsSecrets,
    reset: resetDevice,
  });
}
