import { useEffect, useRef, useState } from 'react';
import { liftLock, unlockWithPhrase } from '../account/signInLayer';
import { markAppUnlocked } from '../authStorage/pin';
import { loadLocalSettings, saveSettings, settingsSaveFailing } from '../settings/settingsStore';
import { clearManualLock } from './appReLock';
import { duressWipe } from './duress';
import { LockScreen } from './LockScreen';
import { preparePinClear, rollbackPinClear } from './pinClear';

// The lock screen as the root shows it: answers go to the sign-in layer. A phrase that is this
// account's but whose sign-in fails (offline after a restart) keeps the screen with a retry.

function unlocked(): void {
  markAppUnlocked();
  clearManualLock();
}

export default function LockScreenRoute() {
  const [signInState, setSignInState] = useState<'idle' | 'busy' | 'error'>('idle');
  const pending = useRef<string | null>(null);
  // The reminders kept as the lock engaged ring from here; their code loads after the screen shows.
  useEffect(() => {
    let stop: (() => void) | null = null;
    let left = false;
    void import('../calendar/reminderRuntime').then(({ ringWhileLocked }) => {
      if (!left) stop = ringWhileLocked();
    });
    return () => {
      left = true;
      stop?.();
    };
  }, []);

  const open = async (phrase: string): Promise<boolean> => {
    setSignInState('busy');
    const outcome = await unlockWithPhrase(phrase);
    // A replaced phrase was announced to the screens of that state; here it simply does not open.
    if (outcome === 'wrong' || outcome === 'replaced') {
      setSignInState('idle');
      return false;
    }
    if (outcome === 'signInFailed') {
      pending.current = phrase;
      setSignInState('error');
      return true;
    }
    pending.current = null;
    setSignInState('idle');
    unlocked();
    return true;
  };

  return (
    <LockScreen
      onUnlock={open}
      onPinVerified={() => {
        if (liftLock()) unlocked();
      }}
      onDuress={() => void duressWipe()}
      onPinReset={async (phrase) => {
        const current = loadLocalSettings();
        const prepared = await preparePinClear(current, phrase);
        if (prepared === null) return;
        saveSettings(prepared.settings);
        if (settingsSaveFailing()) rollbackPinClear(prepared, current);
      }}
      signInState={signInState}
      onRetrySignIn={() => {
        if (pending.current !== null) void open(pending.current);
      }}
    />
  );
}
