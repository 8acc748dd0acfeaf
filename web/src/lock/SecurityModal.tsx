import { useEffect, useState, useSyncExternalStore, type FormEvent } from 'react';
import { layerSnapshot, subscribe } from '../account/signInLayer';
import { authEnvironment } from '../authStorage/environment';
import { hasBioRecord } from '../authStorage/biometricRecord';
import {
  buildPinVerifier,
  checkPinWithDuress,
  clearPinState,
  hasDuressRecord,
  hasPinVerifier,
  pinIsPasscode,
  readDuressRecord,
  removeDuressRecord,
  setDuressPin,
  storePinVerifier,
  verifyPin,
} from '../authStorage/pin';
import { hasPinRecord } from '../authStorage/pinWrap';
import { isValidPasscode, PASSCODE_MAX_LENGTH, PASSCODE_MIN_LENGTH } from '../authStorage/secretKind';
import { isDesktop, operatingSystem } from '../platform/platform';
import { loadLocalSettings, settingsSaveFailing, updateSettings } from '../settings/settingsStore';
import { CLEAR_CLIPBOARD_CHOICES, setClearClipboardSeconds, useClearClipboardSeconds } from '../ui/copySecret';
import { turnAppLockOff, turnAppLockOn, type LockSettingsWriter } from './appLockToggle';
import { effectiveLockTimeout, lockNow, TIMEOUT_CHOICES } from './appReLock';

// The security settings window: the Lock tab (app lock, timeouts, clipboard) and the PIN tab
// (PIN or passcode, duress PIN). Biometric unlock and capture blocking exist only on platforms
// that support them; the Linux desktop has neither, so their sections are left out there.

export const TIMEOUT_LABELS: Record<number, string> = {
  1: '1 minute',
  5: '5 minutes',
  15: '15 minutes',
  30: '30 minutes',
  60: '1 hour',
  240: '4 hours',
  480: '8 hours',
  720: '12 hours',
};

export function timeoutLabel(minutes: number, desktop: boolean): string {
  if (minutes === -1) return desktop ? 'On app restart' : 'On browser restart';
  return TIMEOUT_LABELS[minutes] ?? `${minutes} minutes`;
}

export function clipboardLabel(seconds: number): string {
  if (seconds === 0) return 'Off';
  if (seconds < 60) return `${seconds} seconds`;
  const minutes = seconds / 60;
  return minutes === 1 ? '1 minute' : `${minutes} minutes`;
}

/** Capture blocking and biometrics: Windows, macOS and the phones; not Linux. */
export function platformHasCaptureBlock(os: string = operatingSystem): boolean {
  return os === 'Windows' || os === 'macOS' || os === 'iOS' || os === 'Android';
}

/** The settings record's part of an app lock change; a write the device could not keep throws. */
export const settingsLockWriter: LockSettingsWriter = {
  enable(record) {
    updateSettings((current) => ({ ...current, appLockEnabled: true, ...(record ?? {}) }));
    if (settingsSaveFailing() || !loadLocalSettings().appLockEnabled) throw new Error('settings not stored');
  },
  disable() {
    updateSettings((current) => ({ ...current, appLockEnabled: false, pinWrapSalt: null, pinWrapIV: null, pinWrapCiphertext: null, pinWrapIterations: null }));
    if (settingsSaveFailing() || loadLocalSettings().appLockEnabled) throw new Error('settings not stored');
  },
};

export function SecurityModal({ onClose }: { onClose: () => void }) {
  const [tab, setTab] = useState<'lock' | 'pin'>('lock');
  return (
    <div className="zq-modal" role="dialog" aria-modal="true" aria-label="Security" data-security-modal="">
      <div className="zq-card">
        <nav role="tablist">
          <button type="button" role="tab" aria-selected={tab === 'lock'} onClick={() => setTab('lock')} data-tab="lock">
            Lock
          </button>
          <button type="button" role="tab" aria-selected={tab === 'pin'} onClick={() => setTab('pin')} data-tab="pin">
            PIN
          </button>
        </nav>
        {tab === 'lock' ? <LockTab /> : <PinTab />}
        <button type="button" className="zq-button" onClick={onClose}>
          Close
        </button>
      </div>
    </div>
  );
}

export function LockTab() {
  const desktop = isDesktop();
  const layer = useSyncExternalStore(subscribe, layerSnapshot);
  const [settings, setSettings] = useState(() => loadLocalSettings());
  const [pin, setPin] = useState('');
  const [askPin, setAskPin] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const clipboard = useClearClipboardSeconds();
  const trusted = authEnvironment().trusted();
  const enabled = settings.appLockEnabled;
  const lockable = hasBioRecord() || hasPinRecord() || hasPinVerifier();
  const phrase = layer.account?.phrase ?? null;

  const refresh = () => setSettings(loadLocalSettings());

  const turnOn = async (event?: FormEvent) => {
    event?.preventDefault();
    if (phrase === null) return;
    setBusy(true);
    setError(null);
    const result = await turnAppLockOn(askPin ? { pin, phrase } : { phrase }, settingsLockWriter);
    setBusy(false);
    setPin('');
    if (result.ok) {
      setAskPin(false);
      refresh();
    } else if ('error' in result) {
      if (!askPin && result.error.startsWith('Enter your PIN')) setAskPin(true);
      else setError(result.error);
    }
  };

  const turnOff = async () => {
    if (phrase === null) return;
    setBusy(true);
    setError(null);
    const result = await turnAppLockOff(phrase, settingsLockWriter);
    setBusy(false);
    if (!result.ok && 'error' in result) setError(result.error);
    refresh();
  };

  const setTimeoutMinutes = (field: 'appLockTimeoutMinutes' | 'pinTimeoutMinutes', minutes: number) => {
    updateSettings((current) => ({ ...current, [field]: minutes }));
    refresh();
  };

  return (
    <section data-lock-tab="">
      <h2>App lock</h2>
      {!trusted && (
        <p className="zq-tone-danger" data-untrusted="">
          Trust this device first. The app lock keeps a copy of your recovery phrase on this device, locked under your PIN.
        </p>
      )}
      {lockable && (trusted || enabled) && (
        <label>
          <input
            type="checkbox"
            role="switch"
            checked={enabled}
            disabled={busy || phrase === null}
            onChange={(event) => void (event.target.checked ? turnOn() : turnOff())}
            data-app-lock=""
          />{' '}
          Lock the app
          <span className="zq-hint"> Asks for your PIN or fingerprint when the app opens on this device, and again after it sits idle.</span>
        </label>
      )}
      {askPin && !enabled && (
        <form onSubmit={(event) => void turnOn(event)} data-app-lock-pin="">
          <p>Enter your PIN to turn this on. It locks a copy of your recovery phrase so only your PIN can open the app.</p>
          <input type="password" aria-label="PIN" value={pin} onChange={(event) => setPin(event.target.value)} data-pin-input="" />
          <button type="submit" className="zq-button" disabled={busy || pin === ''}>
            Turn on
          </button>
        </form>
      )}
      {error && (
        <p className="zq-tone-danger" role="alert" data-lock-error="">
          {error}
        </p>
      )}
      {enabled && hasPinVerifier() && !pinIsPasscode() && !hasBioRecord() && (
        <p className="zq-hint" data-short-pin-warning="">
          With a 4-digit PIN, someone holding a copy of this device's storage could find the PIN in minutes to hours. A passcode is much harder to guess.
        </p>
      )}
      {enabled && (
        <label>
          Lock again after{' '}
          <select
            value={effectiveLockTimeout(settings)}
            onChange={(event) => setTimeoutMinutes('appLockTimeoutMinutes', Number(event.target.value))}
            data-lock-timeout=""
          >
            {TIMEOUT_CHOICES.map((minutes) => (
              <option key={minutes} value={minutes}>
                {timeoutLabel(minutes, desktop)}
              </option>
            ))}
          </select>
        </label>
      )}
      {hasPinVerifier() && (
        <label>
          Ask for the PIN again after{' '}
          <select
            value={settings.pinTimeoutMinutes === 0 ? 5 : settings.pinTimeoutMinutes}
            onChange={(event) => setTimeoutMinutes('pinTimeoutMinutes', Number(event.target.value))}
            data-pin-timeout=""
          >
            {TIMEOUT_CHOICES.map((minutes) => (
              <option key={minutes} value={minutes}>
                {timeoutLabel(minutes, desktop)}
              </option>
            ))}
          </select>
        </label>
      )}
      {desktop && (
        <label>
          Clear copied secrets after{' '}
          <select value={clipboard} onChange={(event) => setClearClipboardSeconds(Number(event.target.value))} data-clear-clipboard="">
            {CLEAR_CLIPBOARD_CHOICES.map((seconds) => (
              <option key={seconds} value={seconds}>
                {clipboardLabel(seconds)}
              </option>
            ))}
          </select>
        </label>
      )}
      {enabled && (
        <button type="button" className="zq-button" onClick={() => lockNow()} data-action="lock-now">
          Lock now
        </button>
      )}
    </section>
  );
}

function secretFormError(kind: 'pin' | 'passcode', secret: string): string | null {
  if (kind === 'pin') return /^\d{4}$/.test(secret) ? null : 'Enter 4 digits.';
  return isValidPasscode(secret) ? null : `Use ${PASSCODE_MIN_LENGTH} or more characters, not only numbers, at most ${PASSCODE_MAX_LENGTH}.`;
}

export function PinTab() {
  const layer = useSyncExternalStore(subscribe, layerSnapshot);
  const [kind, setKind] = useState<'pin' | 'passcode'>(() => (pinIsPasscode() ? 'passcode' : 'pin'));
  const [current, setCurrent] = useState('');
  const [secret, setSecret] = useState('');
  const [confirm, setConfirm] = useState('');
  const [duress, setDuress] = useState('');
  const [duressConfirm, setDuressConfirm] = useState('');
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [, setRevision] = useState(0);
  const hasPin = hasPinVerifier();
  const word = kind === 'passcode' ? 'Passcode' : 'PIN';
  const syncs = layer.account !== null && !layer.account.localOnly;

  // Another window of this profile may change the PIN kind or the duress PIN.
  useEffect(() => {
    const refresh = () => {
      setKind(pinIsPasscode() ? 'passcode' : 'pin');
      setRevision((count) => count + 1);
    };
    window.addEventListener('storage', refresh);
    return () => window.removeEventListener('storage', refresh);
  }, []);

  const removePin = async () => {
    setError(null);
    setNotice(null);
    if (!(await verifyPin(current)).valid) return setError(`Incorrect ${word}.`);
    const phrase = layer.account?.phrase;
    if (loadLocalSettings().appLockEnabled) {
      if (!phrase) return;
      const off = await turnAppLockOff(phrase, settingsLockWriter);
      if (!off.ok) return setError('error' in off ? off.error : null);
    }
    clearPinState();
    updateSettings((settings) => ({ ...settings, pinSalt: null, pinHash: null, pinIterations: null }));
    setCurrent('');
    setNotice(`${word} removed.`);
    setRevision((count) => count + 1);
  };

  const savePin = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setNotice(null);
    const formError = secretFormError(kind, secret);
    if (formError) return setError(formError);
    if (secret !== confirm) return setError(`The ${word}s do not match.`);
    if (hasPin && !(await verifyPin(current)).valid) return setError(`Incorrect ${word}.`);
    const duressRecord = readDuressRecord();
    if (duressRecord !== null) {
      const probe = await setDuressProbe(secret);
      if (probe) return setError('Main PIN cannot match your active duress PIN.');
    }
    const kindChanged = hasPin && pinIsPasscode() !== (kind === 'passcode');
    const verifier = await buildPinVerifier(secret);
    if (storePinVerifier(verifier) === null) return setError('This device could not save the change, so nothing was changed. Try again.');
    updateSettings((settings) => ({ ...settings, ...verifier }));
    if (kindChanged && hasDuressRecord()) {
      removeDuressRecord();
      setNotice(
        kind === 'pin'
          ? 'Your previous duress passcode was cleared when you switched to a 4-digit PIN. Set a new duress PIN below.'
          : 'Your previous duress PIN was cleared when you switched to a passcode. Set a new duress passcode below.',
      );
    } else {
      setNotice(`${word} saved.`);
    }
    setCurrent('');
    setSecret('');
    setConfirm('');
    setRevision((count) => count + 1);
  };

  const saveDuress = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setNotice(null);
    const duressKind = pinIsPasscode() ? 'passcode' : 'pin';
    const formError = secretFormError(duressKind, duress);
    if (formError) return setError(formError);
    if (duress !== duressConfirm) return setError('The PINs do not match.');
    if ((await verifyPin(duress)).valid) return setError('Duress PIN must be different from your main PIN.');
    if (!(await setDuressPin(duress))) return setError('This device could not save the change, so nothing was changed. Try again.');
    setDuress('');
    setDuressConfirm('');
    setNotice('Duress PIN saved.');
  };

  return (
    <section data-pin-tab="">
      <div role="radiogroup" aria-label="Kind">
        <label>
          <input type="radio" checked={kind === 'pin'} onChange={() => setKind('pin')} data-kind="pin" /> 4-digit PIN
        </label>
        <label>
          <input type="radio" checked={kind === 'passcode'} onChange={() => setKind('passcode')} data-kind="passcode" /> Passcode
        </label>
      </div>
      <form onSubmit={(event) => void savePin(event)} data-pin-form="">
        {hasPin && <input type="password" aria-label={`Current ${word}`} value={current} onChange={(event) => setCurrent(event.target.value)} data-current="" />}
        <input type="password" aria-label={`New ${word}`} value={secret} onChange={(event) => setSecret(event.target.value)} data-new="" />
        <input type="password" aria-label={`Confirm ${word}`} value={confirm} onChange={(event) => setConfirm(event.target.value)} data-confirm="" />
        <button type="submit" className="zq-button" data-action="save-pin">
          Save
        </button>
        {hasPin && (
          <button type="button" className="zq-button zq-button-danger" onClick={() => void removePin()} data-action="remove-pin">
            Remove {word}
          </button>
        )}
      </form>
      {hasPin && (
        <section data-duress="">
          <h3>Duress PIN</h3>
          {!syncs ? (
            <p className="zq-hint">Duress PIN requires cloud sync so your notes can be recovered after signing out.</p>
          ) : !authEnvironment().trusted() ? null : (
            <>
              {!loadLocalSettings().appLockEnabled && <p className="zq-hint">The duress PIN works at the lock screen, which shows only while the app lock is on.</p>}
              <form onSubmit={(event) => void saveDuress(event)} data-duress-form="">
                <input type="password" aria-label="Duress PIN" value={duress} onChange={(event) => setDuress(event.target.value)} data-duress-new="" />
                <input type="password" aria-label="Confirm duress PIN" value={duressConfirm} onChange={(event) => setDuressConfirm(event.target.value)} data-duress-confirm="" />
                <button type="submit" className="zq-button" data-action="save-duress">
                  Save duress PIN
                </button>
              </form>
              {hasDuressRecord() && (
                <button
                  type="button"
                  className="zq-button"
                  onClick={() => {
                    removeDuressRecord();
                    setNotice('Duress PIN removed.');
                  }}
                  data-action="remove-duress"
                >
                  Remove duress PIN
                </button>
              )}
            </>
          )}
        </section>
      )}
      {notice && <p data-pin-notice="">{notice}</p>}
      {error && (
        <p className="zq-tone-danger" role="alert" data-pin-error="">
          {error}
        </p>
      )}
    </section>
  );
}

/** Whether a secret equals the active duress PIN, checked through the duress record itself. */
async function setDuressProbe(secret: string): Promise<boolean> {
  const result = await checkPinWithDuress(secret, async () => null, { sequential: true });
  return result.duress;
}
