import { useEffect } from 'react';
import { lockApp } from '../account/signInLayer';
import { loadLocalSettings } from '../settings/settingsStore';
import { installDialogHooks } from '../platform/nativeShell';
import { startIdleLock, suspendIdleLock } from './appReLock';

// Runs the idle lock while the main view is shown, paused while a native dialog is open; the
// engine stops with the view.

function lockSettings() {
  try {
    const settings = loadLocalSettings();
    return { appLockEnabled: settings.appLockEnabled, appLockTimeoutMinutes: settings.appLockTimeoutMinutes, pinTimeoutMinutes: settings.pinTimeoutMinutes };
  } catch {
    return { appLockEnabled: false };
  }
}

export function IdleLockHost() {
  useEffect(() => {
    const stop = startIdleLock(lockApp, { settings: lockSettings });
    // A long file dialog is not idleness: the lock waits until it closes.
    installDialogHooks({ holding: suspendIdleLock });
    return () => {
      installDialogHooks({ holding: () => {} });
      stop();
    };
  }, []);
  return null;
}
