// The PIN in front of protected items and sections. One right entry keeps them open for the PIN
// timeout of the settings; without a PIN on this device there is nothing to ask, so they are open.
// The list asks through its gate interface; this host answers by showing the PIN prompt.
import { useEffect, useState } from 'react';
import { PhrasePinGate } from '../authStorage/PhrasePinGate';
import { hasPinVerifier, pinWindowExpired } from '../authStorage/pin';
import { installPinGate, type PinGate } from '../notesView/pinGate';
import { loadLocalSettings } from '../settings/settingsStore';
import { Modal } from '../ui/Modal';
import { duressWipe } from './duress';

function pinTimeoutMinutes(): number {
  const minutes = loadLocalSettings().pinTimeoutMinutes;
  return Number.isFinite(minutes) && minutes > 0 ? minutes : 5;
}

export function protectedItemsOpen(minutes: number = pinTimeoutMinutes()): boolean {
  return !hasPinVerifier() || !pinWindowExpired(minutes);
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
    installPinGate(createProtectedItemsGate((done) => setPending((current) => [...current, done])));
    return () => installPinGate(null);
  }, []);
  if (pending.length === 0) return null;
  // Every question waiting gets the one answer the user gives.
  const finish = (passed: boolean) => {
    for (const done of pending) done(passed);
    setPending([]);
  };
  return (
    <Modal onClose={() => finish(false)}>
      <PhrasePinGate pubkey="" pinCredential={null} hasPin pinTimeoutMinutes={pinTimeoutMinutes()} onCancel={() => finish(false)} prompt={null} onDuress={() => duressWipe()}>
        <Passed onPassed={() => finish(true)} />
      </PhrasePinGate>
    </Modal>
  );
}
