import { useEffect, useState, type FormEvent } from 'react';
import { INVALID_PHRASE_MESSAGE } from '../account/signIn';
import { checkPinWithDuress, clearPinFailures, hasPinVerifier, pinIsPasscode, pinLockStatus, recordPinFailure, verifyPin } from '../authStorage/pin';
import { hasPinRecord, pinRecordIsPasscode, unlockWithPin, type UnlockAnswer } from '../authStorage/pinWrap';
import { collapsePhrase, isValidPhrase } from '../crypto/phrase';

// The application lock: the PIN or passcode, and the recovery phrase. Biometric unlock is offered
// only where the platform has it, which the Linux desktop does not.

export const FAILURES_BEFORE_RECOVERY = 10;
export const KEYRING_CANCELLED_MESSAGE = 'Unlock your keyring, then try again.';
export const DEVICE_KEY_UNAVAILABLE_MESSAGE =
  'This device cannot open its lock right now, and what you typed is not the problem. Unlock another way below, such as your recovery phrase.';
export const WRONG_PHRASE_MESSAGE = 'That is not the recovery phrase for this account.';

export type LockScreenProps = {
  /** The phrase from the PIN wrap or the recovery form; answers whether it opened the account. */
  onUnlock: (phrase: string, recover: boolean) => Promise<boolean>;
  /** The PIN alone was right and the session only needs the lock lifted. */
  onPinVerified: () => void;
  onDuress: () => void;
  /** The recovery form in its reset form opened the account: the PIN goes. */
  onPinReset?: (phrase: string) => Promise<void>;
  signInState?: 'idle' | 'busy' | 'error';
  onRetrySignIn?: () => void;
};

type PinCheck = { kind: 'duress' } | { kind: 'answer'; answer: UnlockAnswer } | { kind: 'verified'; valid: boolean };

async function checkPin(secret: string): Promise<PinCheck> {
  if (hasPinRecord()) {
    const result = await checkPinWithDuress(secret, (pin) => unlockWithPin(pin), { sequential: true });
    return result.duress ? { kind: 'duress' } : { kind: 'answer', answer: result.main };
  }
  const result = await checkPinWithDuress(secret, (pin) => verifyPin(pin), { sequential: true });
  return result.duress ? { kind: 'duress' } : { kind: 'verified', valid: result.main.valid };
}

export function LockScreen({ onUnlock, onPinVerified, onDuress, onPinReset, signInState = 'idle', onRetrySignIn }: LockScreenProps) {
  const passcode = hasPinRecord() ? pinRecordIsPasscode() : pinIsPasscode();
  const word = passcode ? 'passcode' : 'PIN';
  const hasPin = hasPinRecord() || hasPinVerifier();
  const [pin, setPin] = useState('');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [deviceKeyUnavailable, setDeviceKeyUnavailable] = useState(false);
  const [lockout, setLockout] = useState(() => pinLockStatus());
  const [recovery, setRecovery] = useState<null | 'phrase' | 'reset'>(() =>
    !hasPin || pinLockStatus().attempts >= FAILURES_BEFORE_RECOVERY ? 'phrase' : null,
  );

  useEffect(() => {
    if (!lockout.locked) return;
    const timer = setInterval(() => setLockout(pinLockStatus()), 1_000);
    return () => clearInterval(timer);
  }, [lockout.locked]);

  const failed = () => {
    const status = recordPinFailure();
    setLockout(pinLockStatus());
    if (status.attempts >= FAILURES_BEFORE_RECOVERY) {
      setRecovery('phrase');
      return;
    }
    setMessage(`Incorrect ${word}. Try again.`);
  };

  const submitPin = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || pin === '' || pinLockStatus().locked) return;
    setBusy(true);
    setMessage(null);
    try {
      const check = await checkPin(pin);
      if (check.kind === 'duress') {
        onDuress();
        return;
      }
      if (check.kind === 'verified') {
        if (!check.valid) return failed();
        clearPinFailures();
        onPinVerified();
        return;
      }
      const answer = check.answer;
      if (answer === 'keyring-cancelled') {
        setMessage(KEYRING_CANCELLED_MESSAGE);
        return;
      }
      if (answer === 'device-key-unavailable') {
        setDeviceKeyUnavailable(true);
        setMessage(DEVICE_KEY_UNAVAILABLE_MESSAGE);
        return;
      }
      if (answer === null) return failed();
      clearPinFailures();
      if (!(await onUnlock(answer, false))) setMessage(WRONG_PHRASE_MESSAGE);
    } finally {
      setPin('');
      setBusy(false);
    }
  };

  return (
    <main className="zq-lock" data-screen="lock">
      <div className="zq-card">
        <h1>
          Unlock <strong className="zq-brand">Tessellarium</strong>
        </h1>
        {signInState === 'busy' && <p data-sign-in-state="busy">Unlocked. Signing you back in…</p>}
        {signInState === 'error' && (
          <p className="zq-tone-danger" role="alert" data-sign-in-state="error">
            Unlocked, but signing you back in did not work - check your connection.{' '}
            <button type="button" className="zq-button" onClick={onRetrySignIn}>
              Try again
            </button>
          </p>
        )}
        {recovery === null ? (
          <>
            <p>{passcode ? 'Enter your passcode to continue.' : 'Enter your PIN to continue.'}</p>
            <form onSubmit={(event) => void submitPin(event)}>
              <input
                type="password"
                aria-label={passcode ? 'Passcode' : 'PIN'}
                inputMode={passcode ? 'text' : 'numeric'}
                autoComplete="off"
                value={pin}
                disabled={lockout.locked || busy}
                onChange={(event) => setPin(event.target.value)}
                data-pin-input=""
              />
              <button type="submit" className="zq-button" disabled={lockout.locked || busy || pin === ''} data-action="unlock-pin">
                {busy ? 'Checking...' : `Unlock with ${word}`}
              </button>
            </form>
            {lockout.locked && (
              <p className="zq-tone-danger" data-lockout="">
                Too many attempts. Try again in {lockout.secondsLeft}s.
              </p>
            )}
            {message && (
              <p className="zq-tone-danger" role="alert" data-lock-message="">
                {message}
              </p>
            )}
            {!deviceKeyUnavailable && (
              <button type="button" className="zq-button zq-button-quiet" onClick={() => setRecovery('reset')} data-action="forgot">
                Forgot your {word}?
              </button>
            )}{' '}
            <button type="button" className="zq-button zq-button-quiet" onClick={() => setRecovery('phrase')} data-action="use-phrase">
              Use your recovery phrase
            </button>
          </>
        ) : (
          <RecoveryForm
            reset={recovery === 'reset'}
            canCancel={hasPin && pinLockStatus().attempts < FAILURES_BEFORE_RECOVERY}
            onCancel={() => setRecovery(null)}
            onUnlock={onUnlock}
            onPinReset={onPinReset}
          />
        )}
      </div>
    </main>
  );
}

function RecoveryForm({
  reset,
  canCancel,
  onCancel,
  onUnlock,
  onPinReset,
}: {
  reset: boolean;
  canCancel: boolean;
  onCancel: () => void;
  onUnlock: LockScreenProps['onUnlock'];
  onPinReset: LockScreenProps['onPinReset'];
}) {
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const phrase = collapsePhrase(text);
    if (!isValidPhrase(phrase)) {
      setError(INVALID_PHRASE_MESSAGE);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      if (!(await onUnlock(phrase, true))) {
        setError(WRONG_PHRASE_MESSAGE);
        return;
      }
      clearPinFailures();
      if (reset) await onPinReset?.(phrase);
    } finally {
      setBusy(false);
    }
  };

  return (
    <form onSubmit={(event) => void submit(event)} data-recovery-form="">
      <h2>{reset ? 'Reset your PIN' : 'Recovery phrase'}</h2>
      <p>{reset ? 'Enter your recovery phrase. It unlocks the app and clears the PIN.' : 'Enter your recovery phrase to unlock.'}</p>
      <textarea aria-label="Recovery phrase" value={text} autoComplete="off" spellCheck={false} onChange={(event) => setText(event.target.value)} data-phrase-input="" />
      {error && (
        <p className="zq-tone-danger" role="alert" data-lock-message="">
          {error}
        </p>
      )}
      {canCancel && (
        <button type="button" className="zq-button" onClick={onCancel}>
          Cancel
        </button>
      )}{' '}
      <button type="submit" className="zq-button" disabled={busy} data-action="unlock-phrase">
        Unlock
      </button>
    </form>
  );
}
