import { useEffect, useState, useSyncExternalStore, type FormEvent } from 'react';
import { accountTwoFactorService, TwoFactorTab, type TwoFactorService } from './TwoFactorTab';
import { isSyncPaused } from '../sync/syncPause';
import { useLocalOnly } from '../sync/localOnly';
import { LocalOnlyNotice } from '../sync/LocalOnlyNotice';
import { useTranslation } from 'react-i18next';
import { layerSnapshot, subscribe } from '../account/signInLayer';
import { authEnvironment } from '../authStorage/environment';
import { hasBioRecord } from '../authStorage/biometricRecord';
import {
  checkPinWithDuress,
  clearPinState,
  hasDuressRecord,
  hasPinVerifier,
  pinIsPasscode,
  readDuressRecord,
  removeDuressRecord,
  setDuressPin,
  verifyPin,
} from '../authStorage/pin';
import { hasPinRecord } from '../authStorage/pinWrap';
import { isValidPasscode, PASSCODE_MAX_LENGTH, PASSCODE_MIN_LENGTH } from '../authStorage/secretKind';
import { HelpQuestions } from '../help/HelpQuestions';
import { isDesktop, operatingSystem } from '../platform/platform';
import { loadLocalSettings, replacePinCredentials, saveSettings, settingsSaveFailing, updateSettings } from '../settings/settingsStore';
import { CLEAR_CLIPBOARD_CHOICES, setClearClipboardSeconds, useClearClipboardSeconds } from '../ui/copySecret';
import { INCORRECT_PIN, SAVE_CHANGE_FAILED, SAVE_PHRASE_FAILED, turnAppLockOff, turnAppLockOn, type LockSettingsWriter } from './appLockToggle';
import { effectiveLockTimeout, lockNow, TIMEOUT_CHOICES } from './appReLock';
import { changePin, type PinSettingsWriter } from './pinChange';
import { AccountPhraseTab } from './PhraseTab';

// The security settings window: the Lock tab (app lock, timeouts, clipboard) and the PIN tab
// (PIN or passcode, duress PIN). Biometric unlock and capture blocking exist only on platforms
// that support them; the Linux desktop has neither, so their sections are left out there.

type Translate = (key: string, values?: Record<string, unknown>) => string;

/** Every choice has its own text, so each language words its own units. */
export function timeoutLabel(minutes: number, desktop: boolean, t: Translate): string {
  if (minutes === -1) return t(desktop ? 'timeout.appRestart' : 'timeout.browserRestart');
  return t(`timeout.m${minutes}`);
}

export function clipboardLabel(seconds: number, t: Translate): string {
  return t(seconds === 0 ? 'clipboard.off' : `clipboard.s${seconds}`);
}

/** The app lock toggle answers in English; the texts it gives have keys. */
function toggleErrorText(error: string, t: Translate): string {
  if (error === INCORRECT_PIN) return t('appLock.incorrectPin');
  if (error === SAVE_CHANGE_FAILED) return t('appLock.changeNotSaved');
  if (error === SAVE_PHRASE_FAILED) return t('appLock.phraseNotSaved');
  const seconds = /^Too many attempts\. Try again in (\d+)s\.$/.exec(error)?.[1];
  if (seconds !== undefined) return t('screen.lockout', { seconds: Number(seconds) });
  return error;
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

/** The settings record's part of a PIN change: the verifier and the new wrap land together or the record stays. */
export const settingsPinWriter: PinSettingsWriter = {
  save(verifier, wrap) {
    const previous = loadLocalSettings();
    const next = { ...previous, ...verifier, ...(wrap ?? {}) };
    if (!replacePinCredentials(next, previous, (record) => saveSettings(record))) throw new Error('settings not stored');
    if (!settingsSaveFailing()) return;
    saveSettings(previous);
    throw new Error('settings not stored');
  },
};

export type SecurityTab = 'lock' | 'pin' | 'twoFactor' | 'phrase';

/** The security settings' tab strip and the shown tab, in the settings window or the modal. */
export function SecurityTabs({ initialTab = 'lock' }: { initialTab?: SecurityTab }) {
  const { t } = useTranslation('lock');
  const [tab, setTab] = useState<SecurityTab>(initialTab);
  const [twoFactor, setTwoFactor] = useState<TwoFactorService | null | undefined>(undefined);
  const localOnly = useLocalOnly();
  useEffect(() => {
    if (tab !== 'twoFactor' || twoFactor !== undefined || localOnly) return;
    let live = true;
    void accountTwoFactorService()
      .catch(() => null)
      .then((service) => {
        if (live) setTwoFactor(service);
      });
    return () => {
      live = false;
    };
  }, [tab, twoFactor, localOnly]);
  return (
    <>
      <nav role="tablist">
        <button type="button" role="tab" aria-selected={tab === 'lock'} onClick={() => setTab('lock')} data-tab="lock">
          {t('modal.lockTab')}
        </button>
        <button type="button" role="tab" aria-selected={tab === 'pin'} onClick={() => setTab('pin')} data-tab="pin">
          {t('modal.pinTab')}
        </button>
        <button type="button" role="tab" aria-selected={tab === 'twoFactor'} onClick={() => setTab('twoFactor')} data-tab="two-factor">
          {t('modal.twoFactorTab')}
        </button>
        <button type="button" role="tab" aria-selected={tab === 'phrase'} onClick={() => setTab('phrase')} data-tab="phrase">
          {t('modal.phraseTab')}
        </button>
      </nav>
      {tab === 'lock' ? (
        <LockTab />
      ) : tab === 'pin' ? (
        <PinTab />
      ) : tab === 'phrase' ? (
        <div data-setting="security.phrase">
          <AccountPhraseTab onCancel={() => setTab('lock')} />
          <HelpQuestions surface="phrase" />
        </div>
      ) : (
        <div data-setting="security.twoFactor">
          {localOnly ? <LocalOnlyNotice feature="twoFactor" /> : twoFactor === undefined ? null : <TwoFactorTab service={twoFactor} />}
          <HelpQuestions surface="twoFactor" />
        </div>
      )}
    </>
  );
}

export function LockTab() {
  const { t } = useTranslation('lock');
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
      else setError(toggleErrorText(result.error, t));
    }
  };

  const turnOff = async () => {
    if (phrase === null) return;
    setBusy(true);
    setError(null);
    const result = await turnAppLockOff(phrase, settingsLockWriter);
    setBusy(false);
    if (!result.ok && 'error' in result) setError(toggleErrorText(result.error, t));
    refresh();
  };

  const setTimeoutMinutes = (field: 'appLockTimeoutMinutes' | 'pinTimeoutMinutes', minutes: number) => {
    updateSettings((current) => ({ ...current, [field]: minutes }));
    refresh();
  };

  return (
    <section data-lock-tab="">
      <h2>{t('appLock.title')}</h2>
      {!trusted && (
        <p className="zq-tone-danger" data-untrusted="">
          {t('appLock.untrusted')}
        </p>
      )}
      {lockable && (trusted || enabled) && (
        <label data-setting="security.appLock">
          <input
            type="checkbox"
            role="switch"
            checked={enabled}
            disabled={busy || phrase === null}
            onChange={(event) => void (event.target.checked ? turnOn() : turnOff())}
            data-app-lock=""
          />{' '}
          {t('appLock.switch')}
          <span className="zq-hint"> {t('appLock.switchHint')}</span>
        </label>
      )}
      {askPin && !enabled && (
        <form onSubmit={(event) => void turnOn(event)} data-app-lock-pin="">
          <p>{t('appLock.enterPin')}</p>
          <input type="password" aria-label={t('screen.pinLabel')} value={pin} onChange={(event) => setPin(event.target.value)} data-pin-input="" />
          <button type="submit" className="zq-button" disabled={busy || pin === ''}>
            {t('appLock.turnOn')}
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
          {t('appLock.shortPinWarning')}
        </p>
      )}
      {enabled && (
        <label data-setting="security.relockAfter">
          {t('appLock.lockAfter')}{' '}
          <select
            value={effectiveLockTimeout(settings)}
            onChange={(event) => setTimeoutMinutes('appLockTimeoutMinutes', Number(event.target.value))}
            data-lock-timeout=""
          >
            {TIMEOUT_CHOICES.map((minutes) => (
              <option key={minutes} value={minutes}>
                {timeoutLabel(minutes, desktop, t)}
              </option>
            ))}
          </select>
        </label>
      )}
      {hasPinVerifier() && (
        <label data-setting="security.reaskAfter">
          {t('appLock.pinAfter')}{' '}
          <select
            value={settings.pinTimeoutMinutes === 0 ? 5 : settings.pinTimeoutMinutes}
            onChange={(event) => setTimeoutMinutes('pinTimeoutMinutes', Number(event.target.value))}
            data-pin-timeout=""
          >
            {TIMEOUT_CHOICES.map((minutes) => (
              <option key={minutes} value={minutes}>
                {timeoutLabel(minutes, desktop, t)}
              </option>
            ))}
          </select>
        </label>
      )}
      {desktop && (
        <label data-setting="security.clearClipboard">
          {t('appLock.clearClipboard')}{' '}
          <select value={clipboard} onChange={(event) => setClearClipboardSeconds(Number(event.target.value))} data-clear-clipboard="">
            {CLEAR_CLIPBOARD_CHOICES.map((seconds) => (
              <option key={seconds} value={seconds}>
                {clipboardLabel(seconds, t)}
              </option>
            ))}
          </select>
        </label>
      )}
      {enabled && (
        <button type="button" className="zq-button" onClick={() => lockNow()} data-action="lock-now">
          {t('appLock.lockNow')}
        </button>
      )}
    </section>
  );
}

function secretFormError(kind: 'pin' | 'passcode', secret: string, t: Translate): string | null {
  if (kind === 'pin') return /^\d{4}$/.test(secret) ? null : t('pin.enterDigits');
  return isValidPasscode(secret) ? null : t('pin.passcodeForm', { min: PASSCODE_MIN_LENGTH, max: PASSCODE_MAX_LENGTH });
}

export function PinTab() {
  const { t } = useTranslation('lock');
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
  const passcode = kind === 'passcode';
  // The same rule the duress record itself follows: a vault that never syncs cannot be recovered after a wipe.
  const syncs = layer.account !== null && authEnvironment().vaultSyncs();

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
    if (!(await verifyPin(current)).valid) return setError(t(passcode ? 'pin.incorrectPasscode' : 'appLock.incorrectPin'));
    const phrase = layer.account?.phrase;
    if (loadLocalSettings().appLockEnabled) {
      if (!phrase) return;
      const off = await turnAppLockOff(phrase, settingsLockWriter);
      if (!off.ok) return setError('error' in off ? toggleErrorText(off.error, t) : null);
    }
    clearPinState();
    updateSettings((settings) => ({ ...settings, pinSalt: null, pinHash: null, pinIterations: null }));
    setCurrent('');
    setNotice(t(passcode ? 'pin.removedPasscode' : 'pin.removedPin'));
    setRevision((count) => count + 1);
  };

  const savePin = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setNotice(null);
    const formError = secretFormError(kind, secret, t);
    if (formError) return setError(formError);
    if (secret !== confirm) return setError(t(passcode ? 'pin.mismatchPasscode' : 'pin.mismatchPin'));
    if (hasPin && !(await verifyPin(current)).valid) return setError(t(passcode ? 'pin.incorrectPasscode' : 'appLock.incorrectPin'));
    const duressRecord = readDuressRecord();
    if (duressRecord !== null) {
      const probe = await setDuressProbe(secret);
      if (probe) return setError(t('pin.matchesDuress'));
    }
    const kindChanged = hasPin && pinIsPasscode() !== (kind === 'passcode');
    const changed = await changePin({ secret, phrase: layer.account?.phrase ?? null }, settingsPinWriter);
    // A PIN changed meanwhile on another device wins; this entry is dropped without a word.
    if (changed === 'aborted') return;
    if (changed === 'failed') return setError(t('appLock.changeNotSaved'));
    if (kindChanged && hasDuressRecord()) {
      removeDuressRecord();
      setNotice(t(kind === 'pin' ? 'pin.duressClearedForPin' : 'pin.duressClearedForPasscode'));
    } else {
      setNotice(t(passcode ? 'pin.savedPasscode' : 'pin.savedPin'));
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
    const formError = secretFormError(duressKind, duress, t);
    if (formError) return setError(formError);
    if (duress !== duressConfirm) return setError(t('pin.mismatchPin'));
    if ((await verifyPin(duress)).valid) return setError(t('pin.duressSameAsMain'));
    if (!(await setDuressPin(duress))) return setError(t('appLock.changeNotSaved'));
    setDuress('');
    setDuressConfirm('');
    setNotice(t('pin.duressSaved'));
  };

  return (
    <section data-pin-tab="">
      <div role="radiogroup" aria-label={t('pin.kind')} data-setting="security.pin">
        <label>
          <input type="radio" checked={kind === 'pin'} onChange={() => setKind('pin')} data-kind="pin" /> {t('pin.kindPin')}
        </label>
        <label>
          <input type="radio" checked={kind === 'passcode'} onChange={() => setKind('passcode')} data-kind="passcode" /> {t('pin.kindPasscode')}
        </label>
      </div>
      <form onSubmit={(event) => void savePin(event)} data-pin-form="" data-setting="security.setPin">
        {hasPin && <input type="password" aria-label={t(passcode ? 'pin.currentPasscode' : 'pin.currentPin')} value={current} onChange={(event) => setCurrent(event.target.value)} data-current="" />}
        <input type="password" aria-label={t(passcode ? 'pin.newPasscode' : 'pin.newPin')} value={secret} onChange={(event) => setSecret(event.target.value)} data-new="" />
        <input type="password" aria-label={t(passcode ? 'pin.confirmPasscode' : 'pin.confirmPin')} value={confirm} onChange={(event) => setConfirm(event.target.value)} data-confirm="" />
        <button type="submit" className="zq-button" data-action="save-pin">
          {t('pin.save')}
        </button>
        {hasPin && (
          <button type="button" className="zq-button zq-button-danger" onClick={() => void removePin()} data-action="remove-pin" data-setting="security.removePin">
            {t(passcode ? 'pin.removePasscode' : 'pin.removePin')}
          </button>
        )}
      </form>
      {hasPin && (
        <section data-duress="" data-setting="security.duressPin">
          <h3>{t('pin.duressTitle')}</h3>
          {!syncs ? (
            <p className="zq-hint">{t('pin.duressNeedsSync')}</p>
          ) : !authEnvironment().trusted() ? null : (
            <>
              {isSyncPaused() && (
                <p className="zq-warning" role="alert" data-duress-sync-paused="">
                  {t('pin.duressSyncPaused')}
                </p>
              )}
              {!loadLocalSettings().appLockEnabled && (
                <p className="zq-hint" data-duress-lock-off="">
                  {t('pin.duressNeedsLock')}
                </p>
              )}
              <form onSubmit={(event) => void saveDuress(event)} data-duress-form="">
                <input type="password" aria-label={t('pin.duressTitle')} value={duress} onChange={(event) => setDuress(event.target.value)} data-duress-new="" />
                <input type="password" aria-label={t('pin.duressConfirm')} value={duressConfirm} onChange={(event) => setDuressConfirm(event.target.value)} data-duress-confirm="" />
                <button type="submit" className="zq-button" data-action="save-duress">
                  {t('pin.saveDuress')}
                </button>
              </form>
              {hasDuressRecord() && (
                <button
                  type="button"
                  className="zq-button"
                  onClick={() => {
                    removeDuressRecord();
                    setNotice(t('pin.duressRemoved'));
                  }}
                  data-action="remove-duress"
                >
                  {t('pin.removeDuress')}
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
