import { authEnvironment } from '../authStorage/environment';
import { buildPinVerifier, pinVerifierFingerprint, storePinVerifier, type PinVerifier } from '../authStorage/pin';
import { buildPinWrap, hasPinRecord, openPinWrapRecord, sealForDevice, storePinWrap, type PinWrapRecord } from '../authStorage/pinWrap';

// Setting or changing the PIN or passcode. Where this device keeps the phrase wrapped under the
// PIN (the app lock), the phrase is wrapped again under the new secret: a verifier changed alone
// would leave the lock screen opening with the old PIN only. Verifier, wrap and settings record
// change together or not at all.

/** The settings record's side; throws when the record could not be stored (and is left as it was). */
export interface PinSettingsWriter {
  save(verifier: PinVerifier, wrap: PinWrapRecord | null): void;
}

/**
 * "saved"; "failed" when the device could not store a part (nothing changed) or the phrase needed
 * for the wrap is not at hand; "aborted" when the PIN changed elsewhere or the session ended while
 * the new records were built (nothing changed either).
 */
export type PinChangeResult = 'saved' | 'failed' | 'aborted';

export async function changePin(input: { secret: string; phrase: string | null }, writer: PinSettingsWriter): Promise<PinChangeResult> {
  const environment = authEnvironment();
  const stamp = environment.signOutStamp();
  const fingerprint = pinVerifierFingerprint();
  const rewrap = hasPinRecord();
  if (rewrap && input.phrase === null) return 'failed';
  const verifier = await buildPinVerifier(input.secret);
  let wrap: PinWrapRecord | null = null;
  let seal: string | null = null;
  if (rewrap) {
    wrap = await buildPinWrap(input.phrase!, input.secret);
    // A wrap the new secret does not open would shut the user out at the next lock.
    if ((await openPinWrapRecord(wrap, input.secret)) !== input.phrase) return 'failed';
    seal = await sealForDevice(wrap);
  }
  if (pinVerifierFingerprint() !== fingerprint || environment.signedOutSince(stamp)) return 'aborted';
  const undoVerifier = storePinVerifier(verifier);
  if (undoVerifier === null) return 'failed';
  let undoWrap: (() => void) | null = null;
  try {
    if (wrap !== null) undoWrap = storePinWrap(wrap, stamp, seal);
    writer.save(verifier, wrap);
    return 'saved';
  } catch {
    undoWrap?.();
    undoVerifier();
    return 'failed';
  }
}
