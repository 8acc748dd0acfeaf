import { hasBioRecord } from '../authStorage/biometricRecord';
import { registerLocalDataProbe } from '../account/authStorage';
import { hasDuressRecord, hasPinVerifier } from '../authStorage/pin';
import { hasStoredPhrase } from '../authStorage/phraseWrap';
import { hasPinRecord } from '../authStorage/pinWrap';
import { registerUnlockRecordSource } from '../boot/lockAtStart';
import { loadLocalSettings } from '../settings/settingsStore';
import { effectiveLockTimeout } from './appReLock';

// Tells the start-up which unlock records this device holds, so a restart with the app lock on
// opens at the lock screen; and tells the account's local-data check about the same records, so
// signing another account in over them asks first.

function lockSettings() {
  try {
    return loadLocalSettings();
  } catch {
    return null;
  }
}

export function registerUnlockRecords(): void {
  registerLocalDataProbe('pin-verifier', hasPinVerifier);
  registerLocalDataProbe('duress', hasDuressRecord);
  registerLocalDataProbe('pin-wrap', hasPinRecord);
  registerLocalDataProbe('biometric', hasBioRecord);
  registerUnlockRecordSource({
    biometricEnrolled: hasBioRecord,
    pinWrapStored: hasPinRecord,
    pinRecordStored: hasPinVerifier,
    phraseCopyStored: hasStoredPhrase,
    appLockEnabled: () => lockSettings()?.appLockEnabled === true,
    appLockTimeoutMinutes: () => {
      const settings = lockSettings();
      return settings === null ? 5 : effectiveLockTimeout(settings);
    },
  });
}
