import { clearAccountLocalState, clearSyncServiceSession } from '../account/authStorage';
import { signOut } from '../account/signInLayer';
import { clearPinState } from '../authStorage/pin';
import { removePinRecord } from '../authStorage/pinWrap';
import { authLog } from '../core/authLog';
import { clearLocalSettings } from '../settings/settingsStore';
import { deleteDatabase } from '../db/database';

// The duress PIN: typed at the lock screen it signs the account out of this device and removes
// everything local, then starts the page over. It never opens the account first.

export interface DuressSteps {
  signOut: () => Promise<void>;
  wipeLocal: () => Promise<void>;
  reload: () => void;
}

const realSteps: DuressSteps = {
  signOut: () => signOut({ wipe: true }),
  wipeLocal: async () => {
    removePinRecord();
    clearPinState();
    clearLocalSettings();
    clearSyncServiceSession();
    await clearAccountLocalState();
    await deleteDatabase(false);
  },
  reload: () => window.location.reload(),
};

let running: Promise<boolean> | null = null;

/** True when it ran; a second call while one runs joins it. */
export function duressWipe(steps: DuressSteps = realSteps): Promise<boolean> {
  running ??= (async () => {
    authLog('auth:duress');
    try {
      await steps.signOut();
    } catch {
      // the local wipe matters more than a clean sign-out
    }
    try {
      await steps.wipeLocal();
    } finally {
      steps.reload();
    }
    return true;
  })();
  return running;
}

/** Test reach. */
export function resetDuress(): void {
  running = null;
}
