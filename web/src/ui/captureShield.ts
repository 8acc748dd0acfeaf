// Views that show a secret in plain text turn the screen-capture block on while they show it.
// The capture-block module registers its hook here when it lands; until then the hook does
// nothing, so no view may claim that a shield is up.
export type CaptureShieldHook = (active: boolean) => void;

let shieldHook: CaptureShieldHook = () => {};

export function registerCaptureShield(hook: CaptureShieldHook): void {
  shieldHook = hook;
}

export function useCaptureShield(active: boolean): void {
  shieldHook(active);
}
