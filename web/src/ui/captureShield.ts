// Views that show a secret in plain text raise a shield while they show it; on the desktop the
// capture block counts the shields and blocks screen capture while any is up. Until the desktop
// services register their shield (and in a plain browser, where nothing can block capture), raising
// one does nothing.
import { useEffect } from 'react';

/** Raises one shield; the returned function lowers it. */
export type CaptureShieldHook = () => () => void;

let shieldHook: CaptureShieldHook | null = null;

/** Installs the shield; the returned function removes it again. */
export function registerCaptureShield(hook: CaptureShieldHook): () => void {
  shieldHook = hook;
  return () => {
    if (shieldHook === hook) shieldHook = null;
  };
}

/** Keeps a shield up while `active` is true and the view is mounted. */
export function useCaptureShield(active: boolean): void {
  useEffect(() => {
    if (!active || !shieldHook) return undefined;
    return shieldHook();
  }, [active]);
}
