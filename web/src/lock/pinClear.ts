import { authEnvironment, type SignOutStamp } from '../authStorage/environment';
import { applySyncedPinVerifier, clearPinState, pinIsPasscode, readDuressRecord, restoreDuressRecord, type DuressRecord } from '../authStorage/pin';
import { forgetPhrase, hasStoredPhrase, persistPhrase } from '../authStorage/phraseWrap';
import { applySyncedPinWrap, removePinRecord } from '../authStorage/pinWrap';
import { isPasscodeSalt } from '../authStorage/secretKind';
import type { UserSettings } from '../settings/userSettings';

// Clearing the PIN with the recovery phrase. When the PIN wrap holds the device's only copy of
// the phrase, the phrase is stored first, so clearing never leaves the device without a way in.

export type PreparedPinClear = {
  settings: UserSettings;
  wrotePhrase: boolean;
  since: SignOutStamp;
  priorDuress: DuressRecord | null;
};

export async function preparePinClear(settings: UserSettings, phrase: string, stillCurrent: () => boolean = () => true): Promise<PreparedPinClear | null> {
  const since = authEnvironment().signOutStamp();
  let wrotePhrase = false;
  if (!hasStoredPhrase()) {
    if (!(await persistPhrase(phrase))) return null;
    wrotePhrase = true;
  }
  if (!stillCurrent()) {
    if (wrotePhrase) forgetPhrase();
    return null;
  }
  const priorDuress = readDuressRecord();
  removePinRecord();
  clearPinState();
  return {
    settings: {
      ...settings,
      pinSalt: null,
      pinHash: null,
      pinIterations: null,
      pinWrapSalt: null,
      pinWrapIV: null,
      pinWrapCiphertext: null,
      pinWrapIterations: null,
      appLockEnabled: false,
    },
    wrotePhrase,
    since,
    priorDuress,
  };
}

/** Puts back what the clearing removed when its settings could not be saved. */
export function rollbackPinClear(prepared: PreparedPinClear, synced: UserSettings): void {
  applySyncedPinVerifier(synced);
  if (synced.pinWrapSalt && synced.pinWrapIV && synced.pinWrapCiphertext) {
    applySyncedPinWrap({
      pinWrapSalt: synced.pinWrapSalt,
      pinWrapIV: synced.pinWrapIV,
      pinWrapCiphertext: synced.pinWrapCiphertext,
      ...(synced.pinWrapIterations === null ? {} : { pinWrapIterations: synced.pinWrapIterations }),
    });
  }
  if (prepared.priorDuress && isPasscodeSalt(prepared.priorDuress.salt) === pinIsPasscode()) restoreDuressRecord(prepared.priorDuress);
  if (prepared.wrotePhrase) forgetPhrase();
}
