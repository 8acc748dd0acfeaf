// The PIN in front of protected items and sections. One right entry keeps them open for the PIN
// timeout of the settings; with no PIN anywhere there is nothing to ask, so they are open. The
// verifier the settings record carries is this device's too; where the record names a PIN that
// this device cannot read, they stay shut. The list asks through its gate interface; this host
// answers by showing the PIN prompt.
import { useEffect, useState } from 'react';
import { PhrasePinGate } from '../authStorage/PhrasePinGate';
import { applySyncedPinVerifier, hasPinVerifier, pinVerifierFingerprint, pinWindowExpired } from '../authStorage/pin';
import { installPinGate, PIN_WINDOW_OPENED_EVENT, type PinGate } from '../notesView/pinGate';
import { loadLocalSettings, onSettingsChanged } from '../settings/settingsStore';
import type { UserSettings } from '../settings/userSettings';
import { Modal } from '../ui/Modal';
import { duressWipe } from './duress';

function pinTimeoutMinutes(): number {
  const minutes = loadLocalSettings().pinTimeoutMinutes;
  return Number.isFinite(minutes) && minutes > 0 ? minutes : 5;
}

function settingsNamePin(): boolean {
  try {
    const settings = loadLocalSettings();
    return !!settings.pinSalt || !!settings.pinHash;
  } catch {
    // a record that cannot be read may name one
    return true;
  }
}

export function protectedItemsOpen(minutes: number = pinTimeoutMinutes()): boolean {
  if (hasPinVerifier()) return !pinWindowExpired(minutes);
  return !settingsNamePin();
}

/** Takes the verifier of the settings record as this device's when it differs; a record without one changes nothing. */
export function adoptSettingsVerifier(): void {
  let settings: UserSettings;
  try {
    settings = loadLocalSettings();
  } catch {
    return;
  }
  if (!settings.pinSalt || !settings.pinHash) return;
  if (pinVerifierFingerprint() === `${settings.pinSalt}:${settings.pinHash}`) return;
  applySyncedPinVerifier(settings);
}

/** A gate that shows its prompt through `show` and answers once the prompt is done. */
export function createProtectedItemsGate(show: (done: (passed: boolean) => void) => void): PinGate {
  return {
    isUnlocked: () => protectedItemsOpen(),
    ask: () => (protectedItemsOpen() ? Promise.resolve(true) : new Promise<boolean>((resolve) => show(resolve))),
  };
}

function Passed({ onPassed }: { onPassed: () => void }) {
  useEffect(onPassed, [onPassed]);
  return null;
}

export function ProtectedItemsGate() {
  const [pending, setPending] = useState<((passed: boolean) => void)[]>([]);
  useEffect(() => {
    adoptSettingsVerifier();
    const stopAdopting = onSettingsChanged(adoptSettingsVerifier);
    installPinGate(createProtectedItemsGate((done) => setPending((current) => [...current, done])));
    return () => {
      stopAdopting();
      installPinGate(null);
    };
  }, []);
  if (pending.length === 0) return null;
  // Every question waiting gets the one answer the user gives.
  const finish = (passed: boolean) => {
    for (const done of pending) done(passed);
    setPending([]);
    if (passed) window.dispatchEvent(new Event(PIN_WINDOW_OPENED_EVENT));
  };
  return (
    <Modal onClose={() => finish(false)}>
      <PhrasePinGate pubkey="" pinCredential={null} hasPin pinTimeoutMinutes={pinTimeoutMinutes()} onCancel={() => finish(false)} prompt={null} onDuress={() => duressWipe()}>
        <Passed onPassed={() => finish(true)} />
      </PhrasePinGate>
    </Modal>
  );
}
