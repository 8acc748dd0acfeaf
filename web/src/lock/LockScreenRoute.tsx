import { liftLock, unlockWithPhrase } from '../account/signInLayer';
import { markAppUnlocked } from '../authStorage/pin';
import { clearManualLock } from './appReLock';
import { duressWipe } from './duress';
import { preparePinClear, rollbackPinClear } from './pinClear';
import { loadLocalSettings, saveSettings, settingsSaveFailing } from '../settings/settingsStore';
import { LockScreen } from './LockScreen';

// The lock screen as the root shows it: answers go to the sign-in layer.

export default function LockScreenRoute() {
  return (
    <LockScreen
      onUnlock={async (phrase) => {
        const opened = await unlockWithPhrase(phrase);
        if (opened) {
          markAppUnlocked();
          clearManualLock();
        }
        return opened;
      }}
      onPinVerified={() => {
        if (liftLock()) {
          markAppUnlocked();
          clearManualLock();
        }
      }}
      onDuress={() => void duressWipe()}
      onPinReset={async (phrase) => {
        const current = loadLocalSettings();
        const prepared = await preparePinClear(current, phrase);
        if (prepared === null) return;
        saveSettings(prepared.settings);
        if (settingsSaveFailing()) rollbackPinClear(prepared, current);
      }}
    />
  );
}
