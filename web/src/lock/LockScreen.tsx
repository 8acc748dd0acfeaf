import { useEffect, useState, type FormEvent } from 'react';
import { Trans, useTranslation } from 'react-i18next';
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

// A phrase change sent while the app lock was armed finishes with the PIN that opens its record.
async function pendingChangeWith(pin: string, phrase: string): Promise<string> {
  const changed = await import('../phraseChange/appEnvironment').then((module) => module.finishChangeWithPin(pin)).catch(() => null);
  return changed ?? phrase;
}

async function checkPin(secret: string): Promise<PinCheck> {
  if (hasPinRecord()) {
    const result = await checkPinWithDuress(secret, (pin) => unlockWithPin(pin).then((answer) => (typeof answer === 'string' ? pendingChangeWith(pin, answer) : answer)), {
      sequential: true,
    });
    return result.duress ? { kind: 'duress' } : { kind: 'answer', answer: result.main };
  }
  const result = await checkPinWithDuress(secret, (pin) => verifyPin(pin), { sequential: true });
  return result.duress ? { kind: 'duress' } : { kind: 'verified', valid: result.main.valid };
}

export function LockScreen({ onUnlock, onPinVerified, onDuress, onPinReset, signInState = 'idle', onRetrySignIn }: LockScreenProps) {
  const passcode = hasPinRecord() ? pinRecordIsPasscode() : pinIsPasscode();
  const { t } = useTranslation('lock');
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
    setMessage(t(passcode ? 'screen.wrongPasscode' : 'screen.wrongPin'));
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
        setMessage(t('screen.keyringCancelled'));
        return;
      }
      if (answer === 'device-key-unavailable') {
        setDeviceKeyUnavailable(true);
        setMessage(t('screen.deviceKeyUnavailable'));
        return;
      }
      if (answer === null) return failed();
      clearPinFailures();
      if (!(await onUnlock(answer, false))) setMessage(t('screen.wrongPhrase'));
    } finally {
      setPin('');
      setBusy(false);
    }
  };

  return (
    <main className="zq-lock" data-screen="lock">
      <div className="zq-card">
        <h1>
          <Trans t={t} i18nKey="screen.title" components={{ brand: <strong className="zq-brand">Tessellarium</strong> }} />
        </h1>
        {signInState === 'busy' && <p data-sign-in-state="busy">{t('screen.signingBack')}</p>}
        {signInState === 'error' && (
          <p className="zq-tone-danger" role="alert" data-sign-in-state="error">
            {t('screen.signBackFailed')}{' '}
            <button type="button" className="zq-button" onClick={onRetrySignIn}>
              {t('screen.tryAgain')}
            </button>
          </p>
        )}
        {recovery === null ? (
          <>
            <p>{t(passcode ? 'screen.passcodeSubtitle' : 'screen.pinSubtitle')}</p>
            <form onSubmit={(event) => void submitPin(event)}>
              <input
                type="password"
                aria-label={t(passcode ? 'screen.passcodeLabel' : 'screen.pinLabel')}
                inputMode={passcode ? 'text' : 'numeric'}
                autoComplete="off"
                value={pin}
                disabled={lockout.locked || busy}
                onChange={(event) => setPin(event.target.value)}
                data-pin-input=""
              />
              <button type="submit" className="zq-button" disabled={lockout.locked || busy || pin === ''} data-action="unlock-pin">
                {busy ? t('screen.checking') : t(passcode ? 'screen.unlockPasscode' : 'screen.unlockPin')}
              </button>
            </form>
            {lockout.locked && (
              <p className="zq-tone-danger" data-lockout="">
                {t('screen.lockout', { seconds: lockout.secondsLeft })}
              </p>
            )}
            {message && (
              <p className="zq-tone-danger" role="alert" data-lock-message="">
                {message}
              </p>
            )}
            <div className="zq-lock-links">
              {!deviceKeyUnavailable && (
                <button type="button" className="zq-button zq-button-quiet" onClick={() => setRecovery('reset')} data-action="forgot">
                  {t(passcode ? 'screen.forgotPasscode' : 'screen.forgotPin')}
                </button>
              )}
              <button type="button" className="zq-button zq-button-quiet" onClick={() => setRecovery('phrase')} data-action="use-phrase">
                {t('screen.usePhrase')}
              </button>
            </div>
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
  const { t } = useTranslation('lock');
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const phrase = collapsePhrase(text);
    if (!isValidPhrase(phrase)) {
      setError(t('screen.invalidPhrase'));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      if (!(await onUnlock(phrase, true))) {
        setError(t('screen.wrongPhrase'));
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
      <h2>{t(reset ? 'screen.resetTitle' : 'screen.recoveryTitle')}</h2>
      <p>{t(reset ? 'screen.resetBody' : 'screen.recoveryBody')}</p>
      <textarea aria-label={t('screen.recoveryTitle')} value={text} autoComplete="off" spellCheck={false} onChange={(event) => setText(event.target.value)} data-phrase-input="" />
      {error && (
        <p className="zq-tone-danger" role="alert" data-lock-message="">
          {error}
        </p>
      )}
      <div className="zq-actions">
        {canCancel && (
          <button type="button" className="zq-button" onClick={onCancel}>
            {t('screen.cancel')}
          </button>
        )}
        <button type="submit" className="zq-button" disabled={busy} data-action="unlock-phrase">
          {t('screen.unlock')}
        </button>
      </div>
    </form>
  );
}
