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

/** Runs the gate only when one of the items needs it. */
export async function passGateFor(items: readonly { pinProtected?: number }[], reason: PinReason): Promise<boolean> {
  if (!items.some((item) => item.pinProtected === 1) || gate.isUnlocked()) return true;
  return gate.ask(reason);
}
