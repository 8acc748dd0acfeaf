import { authEnvironment, demoScopedKey } from '../authStorage/environment';
import { PHRASE_KEY } from '../authStorage/phraseWrap';
import { pinLockStatus, recordPinFailure, clearPinFailures, verifyPin, pinVerifierFingerprint } from '../authStorage/pin';
import { buildPinWrap, hasPinRecord, isPinWrapSealed, pinWrapOpensHere, removePinRecord, sealForDevice, storePinWrap, type PinWrapRecord } from '../authStorage/pinWrap';
import { dropBrowserWrapKeyIfUnused, persistPhrase, takePhraseCopies } from '../authStorage/phraseWrap';

// Turning the app lock on or off. Each writes a key record and a setting; both succeed or the
// device is left as it was.

export const SAVE_CHANGE_FAILED = 'This device could not save the change, so nothing was changed. Try again.';
export const SAVE_PHRASE_FAILED = 'This device could not save your recovery phrase, so nothing was changed. Try again.';
export const INCORRECT_PIN = 'Incorrect PIN.';

export type ToggleResult = { ok: true } | { ok: false; error: string } | { ok: false; aborted: true };

/** The settings record's side: each write throws when the record could not be stored. */
export interface LockSettingsWriter {
  enable(record: PinWrapRecord | null): void;
  disable(): void;
}

/**
 * With the lock on, the PIN wrap is the only stored copy of the phrase: a copy the device key
 * alone opens would let anyone at this desktop session past the lock. The copy goes once the PIN
 * wrap is stored, and comes back when the setting cannot be saved.
 */
function enableWithoutPhraseCopy(writer: LockSettingsWriter, record: PinWrapRecord | null): void {
  const restore = takePhraseCopies();
  try {
    writer.enable(record);
  } catch (error) {
    restore();
    throw error;
  }
  void dropBrowserWrapKeyIfUnused();
  // The session is sealed from now on; the store learns it at once, not at the next refresh.
  authEnvironment().trustStore.recheckSeal?.();
}

/** The PIN record fields have to go along when the wrap was built here. */
export async function turnAppLockOn(input: { pin?: string; phrase: string }, writer: LockSettingsWriter): Promise<ToggleResult> {
  if (hasPinRecord() && isPinWrapSealed() && (await pinWrapOpensHere())) {
    try {
      enableWithoutPhraseCopy(writer, null);
    } catch {
      return { ok: false, error: SAVE_CHANGE_FAILED };
    }
    return { ok: true };
  }
  if (input.pin === undefined) return { ok: false, error: 'Enter your PIN to turn this on. It locks a copy of your recovery phrase so only your PIN can open the app.' };
  const lockout = pinLockStatus();
  if (lockout.locked) return { ok: false, error: `Too many attempts. Try again in ${lockout.secondsLeft}s.` };
  const fingerprint = pinVerifierFingerprint();
  const stamp = authEnvironment().signOutStamp();
  const { valid } = await verifyPin(input.pin);
  if (!valid) {
    const status = recordPinFailure();
    return { ok: false, error: status.locked ? `Too many attempts. Try again in ${status.secondsLeft}s.` : INCORRECT_PIN };
  }
  clearPinFailures();
  let undo: (() => void) | null = null;
  try {
    const record = await buildPinWrap(input.phrase, input.pin);
    // A PIN changed on another device meanwhile makes this one stale: nothing happens.
    if (pinVerifierFingerprint() !== fingerprint) return { ok: false, aborted: true };
    const seal = await sealForDevice(record);
    undo = storePinWrap(record, stamp, seal);
    enableWithoutPhraseCopy(writer, record);
    return { ok: true };
  } catch {
    undo?.();
    return { ok: false, error: SAVE_CHANGE_FAILED };
  }
}

/** The phrase goes back under the device wrap first; only then is the PIN-wrapped copy removed. */
export async function turnAppLockOff(phrase: string, writer: LockSettingsWriter): Promise<ToggleResult> {
  const store = authEnvironment().trustStore;
  const key = demoScopedKey(PHRASE_KEY);
  const before = store.getItem(key);
  if (!(await persistPhrase(phrase))) return { ok: false, error: SAVE_PHRASE_FAILED };
  try {
    writer.disable();
  } catch {
    // The lock stays on, so the copy the PIN does not guard goes again.
    try {
      if (before === null) store.removeItem(key);
      else store.setItem(key, before);
    } catch {
      // the next start reads what is there; the lock setting is unchanged either way
    }
    return { ok: false, error: SAVE_CHANGE_FAILED };
  }
  removePinRecord();
  authEnvironment().trustStore.recheckSeal?.();
  return { ok: true };
}
