import { useEffect, useState } from 'react';
import { SECURITY_CLEAR_EVENT } from '../authStorage/pin';
import { isInLockedSection, type NoteRecord } from '../notes/noteRecord';

// The PIN gate as the list sees it. The phrase-and-PIN module installs the real gate; until it
// does, protected items stay shut: asking is refused rather than waved through.
export type PinReason = 'delete' | 'unlock' | 'export';

export interface PinGate {
  /** Whether protected items are open for this session right now. */
  isUnlocked(): boolean;
  /** Asks for the PIN; true once the user proved it. */
  ask(reason: PinReason): Promise<boolean>;
}

const closedGate: PinGate = {
  isUnlocked: () => false,
  ask: async () => false,
};

let gate: PinGate = closedGate;

export function installPinGate(next: PinGate | null): void {
  gate = next ?? closedGate;
}

export function pinGate(): PinGate {
  return gate;
}

export type Guardable = { pinProtected?: number; type?: NoteRecord['type']; trashed?: number };

/** Whether the item is behind the PIN: protected itself, or of a section the settings lock (the trash among them). */
export function isGuarded(item: Guardable, lockedSections: readonly string[]): boolean {
  if (item.pinProtected === 1) return true;
  if (lockedSections.length === 0) return false;
  return isInLockedSection({ type: item.type ?? 'note', trashed: item.trashed === 1 ? 1 : 0 }, lockedSections);
}

/** Runs the gate only when one of the items needs it. */
export async function passGateFor(items: readonly Guardable[], reason: PinReason, lockedSections: readonly string[] = []): Promise<boolean> {
  if (!items.some((item) => isGuarded(item, lockedSections)) || gate.isUnlocked()) return true;
  return gate.ask(reason);
}

const RECHECK_MS = 10_000;
/** Sent by the gate when a PIN was given, so what waits on the window opens at once. */
export const PIN_WINDOW_OPENED_EVENT = 'zq-pin-window-opened';

/** Whether protected items are open now; re-read every few seconds, so an expired PIN window shuts them. */
export function usePinWindowOpen(): boolean {
  const [open, setOpen] = useState(() => gate.isUnlocked());
  useEffect(() => {
    const recheck = () => setOpen(gate.isUnlocked());
    const timer = setInterval(recheck, RECHECK_MS);
    window.addEventListener(SECURITY_CLEAR_EVENT, recheck);
    window.addEventListener(PIN_WINDOW_OPENED_EVENT, recheck);
    return () => {
      clearInterval(timer);
      window.removeEventListener(SECURITY_CLEAR_EVENT, recheck);
      window.removeEventListener(PIN_WINDOW_OPENED_EVENT, recheck);
    };
  }, []);
  return open;
}
