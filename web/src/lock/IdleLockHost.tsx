import { useEffect } from 'react';
import { lockApp } from '../account/signInLayer';
import { loadLocalSettings } from '../settings/settingsStore';
import { startIdleLock } from './appReLock';

// Runs the idle lock while the main view is shown; the engine stops with the view.

function lockSettings() {
  try {
    const settings = loadLocalSettings();
    return { appLockEnabled: settings.appLockEnabled, appLockTimeoutMinutes: settings.appLockTimeoutMinutes, pinTimeoutMinutes: settings.pinTimeoutMinutes };
  } catch {
    return { appLockEnabled: false };
  }
}

export function IdleLockHost() {
  useEffect(() => startIdleLock(lockApp, { settings: lockSettings }), []);
  return null;
}
