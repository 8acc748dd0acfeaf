import { liftLock, unlockWithPhrase } from '../account/signInLayer';
import { markAppUnlocked } from '../authStorage/pin';
import { duressWipe } from './duress';
import { LockScreen } from './LockScreen';

// The lock screen as the root shows it: answers go to the sign-in layer.

export default function LockScreenRoute() {
  return (
    <LockScreen
      onUnlock={async (phrase) => {
        const opened = await unlockWithPhrase(phrase);
        if (opened) markAppUnlocked();
        return opened;
      }}
      onPinVerified={() => {
        if (liftLock()) markAppUnlocked();
      }}
      onDuress={() => void duressWipe()}
    />
  );
}
