// The PIN gate in front of the recovery phrase and the key-custody change, and the form that
// clears a forgotten PIN with the recovery phrase. The sign-in layer hands in what belongs to it:
// the duress action and the preparation and roll-back of a PIN clearing.

import { useCallback, useEffect, useState, type FormEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { equalBytes, utf8Bytes } from '../crypto/encoding';
import { collapsePhrase } from '../crypto/phrase';
import {
  checkPinWithDuress,
  clearPinFailures,
  holdPin,
  markPinUnlocked,
  pinIsPasscode,
  pinLockStatus,
  pinVerifierFingerprint,
  pinWindowExpired,
  recordPinFailure,
  verifyPin,
} from './pin';
import type englishSecurity from '../i18n/bundles/en/security.json';
import { isSecretComplete, type SecretKind } from './secretKind';

/** Dotted paths to every text of a bundle, so a misspelt key fails to compile instead of showing the key. */
type TextKey<Tree, Prefix extends string = ''> = {
  [Name in keyof Tree & string]: Tree[Name] extends string ? `${Prefix}${Name}` : TextKey<Tree[Name], `${Prefix}${Name}.`>;
}[keyof Tree & string];
type SecurityKey = TextKey<typeof englishSecurity>;

function useSecurityText() {
  const { t } = useTranslation('security');
  return useCallback((key: SecurityKey, values: Record<string, unknown> = {}) => t(key, values) as string, [t]);
}

export type PinRecovery<Settings> = {
  phrase: string;
  userSettings: Settings;
  /** Saves the settings (synced to every device); true when they are in force. */
  onSettingsChange: (next: Settings, previous: Settings) => Promise<boolean> | boolean;
  onCleared: () => void;
  /** The sign-in layer's preparation: keeps the phrase on the device if the PIN wrap was its only copy. */
  preparePinClear: (settings: Settings, phrase: string) => Promise<{ settings: Settings } | null>;
  rollbackPinClear: (phrase: string, prepared: { settings: Settings }) => void | Promise<void>;
};

export type PhrasePinGateProps<Settings> = {
  pubkey: string;
  pinCredential: string | null;
  hasPin: boolean;
  pinTimeoutMinutes: number;
  onCancel: () => void;
  /** The line under the heading; null for a gate in front of protected items, where the heading says it all. */
  prompt?: 'phraseGate.enterToView' | 'phraseGate.enterToChangeCustody' | null;
  recovery?: PinRecovery<Settings>;
  /** The sign-in layer's duress action; true when it ran. */
  onDuress?: () => Promise<boolean>;
  children: ReactNode;
};

export function PhrasePinGate<Settings>(props: PhrasePinGateProps<Settings>) {
  const key = [props.pubkey, props.pinCredential ?? '', props.hasPin ? '1' : '0', props.pinTimeoutMinutes].join('|');
  return <GateInstance key={key} {...props} />;
}

function GateInstance<Settings>({
  hasPin,
  pinTimeoutMinutes,
  onCancel,
  prompt = 'phraseGate.enterToView',
  recovery,
  onDuress,
  children,
}: PhrasePinGateProps<Settings>) {
  const text = useSecurityText();
  const [unlocked, setUnlocked] = useState(() => !hasPin || !pinWindowExpired(pinTimeoutMinutes));
  const [secret, setSecret] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [lockedFor, setLockedFor] = useState(() => pinLockStatus().secondsLeft);
  const [recovering, setRecovering] = useState(false);
  const passcode = pinIsPasscode();
  const kind: SecretKind = passcode ? 'passcode' : 'pin';

  useEffect(() => holdPin(), []);

  useEffect(() => {
    if (!unlocked || !hasPin || pinTimeoutMinutes <= 0) return;
    const check = () => {
      if (pinWindowExpired(pinTimeoutMinutes)) setUnlocked(false);
    };
    const timer = setInterval(check, 1000);
    window.addEventListener('focus', check);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', check);
    };
  }, [unlocked, hasPin, pinTimeoutMinutes]);

  useEffect(() => {
    if (lockedFor <= 0) return;
    const timer = setInterval(() => {
      const status = pinLockStatus();
      setLockedFor(status.secondsLeft);
      if (!status.locked) setError(null);
    }, 1000);
    return () => clearInterval(timer);
  }, [lockedFor]);

  if (unlocked) return <>{children}</>;
  if (recovering && recovery) {
    return <PinRecoveryForm kind={kind} {...recovery} onCancel={() => setRecovering(false)} />;
  }

  const submit = async (event?: FormEvent, typed: string = secret) => {
    event?.preventDefault();
    if (busy || !isSecretComplete(kind, typed)) return;
    const status = pinLockStatus();
    if (status.locked) {
      setLockedFor(status.secondsLeft);
      setError(text('lockScreen.tooManyAttempts', { seconds: status.secondsLeft }));
      return;
    }
    setBusy(true);
    try {
      const fingerprint = pinVerifierFingerprint();
      const result = await checkPinWithDuress(typed, verifyPin);
      if (result.duress && onDuress && (await onDuress())) {
        clearPinFailures();
        return;
      }
      if (pinVerifierFingerprint() !== fingerprint) {
        setSecret('');
        return;
      }
      if (!result.duress && result.main.valid) {
        clearPinFailures();
        markPinUnlocked();
        setUnlocked(true);
        return;
      }
      const failure = recordPinFailure();
      setLockedFor(failure.secondsLeft);
      setError(
        failure.locked
          ? text('lockScreen.tooManyAttempts', { seconds: failure.secondsLeft })
          : text(passcode ? 'lockScreen.incorrectPasscodeRetry' : 'lockScreen.incorrectPinRetry'),
      );
      setSecret('');
    } catch {
      setError(text(passcode ? 'phraseGate.checkFailedPasscode' : 'phraseGate.checkFailed'));
    } finally {
      setBusy(false);
    }
  };

  const subtitle = prompt === null ? null : passcode ? (`${prompt}Passcode` as const) : prompt;
  return (
    <form className="pin-gate" onSubmit={submit} aria-busy={busy}>
      <h2>{text(passcode ? 'protectedGate.passcodeRequired' : 'protectedGate.pinRequired')}</h2>
      {subtitle !== null && <p>{text(subtitle)}</p>}
      <input
        type="password"
        autoFocus
        autoComplete="off"
        inputMode={passcode ? 'text' : 'numeric'}
        maxLength={passcode ? 256 : 4}
        aria-label={text(passcode ? 'protectedGate.passcodeRequired' : 'protectedGate.pinRequired')}
        value={secret}
        onChange={(event) => {
          const value = passcode ? event.target.value : event.target.value.replace(/[^0-9]/g, '');
          setSecret(value);
          if (!passcode && value.length === 4) void submit(undefined, value);
        }}
      />
      {error ? <p role="alert">{error}</p> : null}
      {lockedFor > 0 ? <p>{text('protectedGate.lockedFor', { seconds: lockedFor })}</p> : null}
      <div className="pin-gate-actions">
        <button type="button" onClick={onCancel}>
          {text('cancel')}
        </button>
        <button type="submit" disabled={busy || !isSecretComplete(kind, secret)}>
          {busy ? text('lockScreen.checking') : text('lockScreen.unlock')}
        </button>
      </div>
      {recovery ? <PinRecoveryLink kind={kind} onClick={() => setRecovering(true)} /> : null}
    </form>
  );
}

export function PinRecoveryLink({ kind, onClick }: { kind: SecretKind; onClick: () => void }) {
  const text = useSecurityText();
  return (
    <button type="button" className="link-button" onClick={onClick}>
      {text(kind === 'passcode' ? 'pinRecovery.forgotPasscode' : 'pinRecovery.forgotPin')}
    </button>
  );
}

/** Same normalisation as sign-in, then a comparison whose time does not depend on where texts differ. */
export function samePhrase(typed: string, phrase: string): boolean {
  return equalBytes(utf8Bytes(collapsePhrase(typed)), utf8Bytes(collapsePhrase(phrase)));
}

export function PinRecoveryForm<Settings>({
  kind,
  phrase,
  userSettings,
  onSettingsChange,
  onCleared,
  onCancel,
  preparePinClear,
  rollbackPinClear,
}: PinRecovery<Settings> & { kind: SecretKind; onCancel: () => void }) {
  const text = useSecurityText();
  const [typed, setTyped] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const passcode = kind === 'passcode';

  const confirm = async (event?: FormEvent) => {
    event?.preventDefault();
    if (busy || typed.trim() === '') return;
    if (!samePhrase(typed, phrase)) {
      setError(text('pinRecovery.wrongPhrase'));
      return;
    }
    setBusy(true);
    try {
      const prepared = await preparePinClear(userSettings, phrase).catch(() => null);
      if (!prepared) {
        setError(text('appLock.phraseNotSaved'));
        return;
      }
      let saved = false;
      try {
        saved = await onSettingsChange(prepared.settings, userSettings);
      } catch {
        saved = false;
      }
      if (saved) {
        onCleared();
        return;
      }
      await rollbackPinClear(phrase, prepared);
      setError(text('pinTab.changeNotSaved'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form className="pin-recovery" onSubmit={confirm} aria-busy={busy}>
      <p>{text(passcode ? 'pinRecovery.introPasscode' : 'pinRecovery.intro')}</p>
      <textarea
        autoFocus
        spellCheck={false}
        autoComplete="off"
        placeholder="word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 word11 word12"
        value={typed}
        onChange={(event) => setTyped(event.target.value)}
      />
      <p>{text(passcode ? 'pinRecovery.consequencePasscode' : 'pinRecovery.consequence')}</p>
      {error ? <p role="alert">{error}</p> : null}
      <div className="pin-gate-actions">
        <button type="button" onClick={onCancel}>
          {text('cancel')}
        </button>
        <button type="submit" disabled={busy || typed.trim() === ''}>
          {text(passcode ? 'pinRecovery.clearPasscode' : 'pinRecovery.clearPin')}
        </button>
      </div>
    </form>
  );
}
