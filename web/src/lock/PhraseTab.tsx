// The recovery phrase in the security settings: behind the PIN, the phrase view with its backups,
// the way to key custody where it is offered, and why nobody can guess a phrase.
import { useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { layerSnapshot, subscribe } from '../account/signInLayer';
import { hasPinVerifier, pinVerifierFingerprint } from '../authStorage/pin';
import { loadLocalSettings } from '../settings/settingsStore';
import { CustodySection } from '../custody/CustodySection';
import { PhrasePinGate, type PinRecovery } from '../authStorage/PhrasePinGate';
import { demoMode } from '../core/demoMode';
import { PhraseView } from './PhraseView';
import { PhraseChangeWizard, type WizardDeps } from '../phraseChange/PhraseChangeWizard';
import { reencryptProgress, subscribeReencryptProgress } from '../sync/reencryptPass';

export type PhraseTabProps<Settings> = {
  phrase: string;
  pubkey: string;
  pinTimeoutMinutes: number;
  hasPin: boolean;
  pinCredential: string | null;
  onCancel: () => void;
  onOpenCustody?: () => void;
  onChangePhrase?: () => void;
  onOpenTwoFactor?: () => void;
  onOpenSync?: () => void;
  recovery?: PinRecovery<Settings>;
  demo?: boolean;
};

/** How many phrases of this length exist, as a power of two: each word carries 11 bits, a 32nd of them checksum. */
export function phraseGuessBits(words: number): number {
  return Math.round((words * 32) / 3);
}

export function PhraseTab<Settings>({ phrase, pubkey, pinTimeoutMinutes, hasPin, pinCredential, onCancel, onOpenCustody, onChangePhrase, recovery, demo = demoMode }: PhraseTabProps<Settings>) {
  const { t } = useTranslation('security');
  const words = phrase.trim().split(/\s+/).length;
  const percent = useSyncExternalStore(subscribeReencryptProgress, reencryptProgress, reencryptProgress);
  return (
    <PhrasePinGate pubkey={pubkey} pinCredential={pinCredential} hasPin={hasPin} pinTimeoutMinutes={pinTimeoutMinutes} onCancel={onCancel} {...(recovery ? { recovery } : {})}>
      <div className="zq-phrase-tab" data-phrase-tab="">
        {demo && (
          <p className="zq-callout" data-demo-phrase="">
            {t('phraseTab.demoWarning')}
          </p>
        )}
        <PhraseView phrase={phrase} gated hasPin={hasPin} showCallout hideDismiss />
        {percent !== null && (
          <p className="zq-muted" data-reencrypt-progress={percent}>
            {t('phraseTab.reencrypting', { percent })}
          </p>
        )}
        {onChangePhrase && (
          <button type="button" className="zq-button zq-button-quiet" onClick={onChangePhrase} data-action="change-phrase">
            {t('phraseChange.open')}
          </button>
        )}
        {onOpenCustody && (
          <button type="button" className="zq-button zq-button-quiet" onClick={onOpenCustody} data-action="open-custody">
            {t('phraseTab.custody')}
          </button>
        )}
        <details className="zq-phrase-guess" data-phrase-guess="">
          <summary>{t('phraseTab.guessTitle')}</summary>
          <p>
            {t('phraseTab.guessCount', { words })} <strong data-guess-bits="">2^{phraseGuessBits(words)}</strong>
          </p>
          <p>{words <= 12 ? t('phraseTab.guessTime12') : t('phraseTab.guessTimeLong')}</p>
        </details>
      </div>
    </PhrasePinGate>
  );
}

function pinTimeoutMinutes(): number {
  const minutes = loadLocalSettings().pinTimeoutMinutes;
  return Number.isFinite(minutes) && minutes > 0 ? minutes : 5;
}

/** The tab as the security window shows it: the signed-in account's phrase and this device's PIN. */
export function AccountPhraseTab({ onCancel }: { onCancel: () => void }) {
  const layer = useSyncExternalStore(subscribe, layerSnapshot);
  const [custodyOpen, setCustodyOpen] = useState(false);
  const [changing, setChanging] = useState(false);
  const [wizardDeps, setWizardDeps] = useState<WizardDeps | null>(null);
  const account = layer.account;
  if (account === null || account.phrase === '') return null;
  const hasPin = hasPinVerifier();
  // Custody needs the sync service; a vault kept on this device has no copy anywhere else.
  const custodyOffered = !account.localOnly && !demoMode;
  if (custodyOpen && custodyOffered) return <CustodySection onClose={() => setCustodyOpen(false)} />;
  if (changing && wizardDeps !== null) return <PhraseChangeWizard deps={wizardDeps} onClose={() => setChanging(false)} />;
  // The change is loaded on demand: most sessions never open it.
  const openChange = () => {
    void import('../phraseChange/appEnvironment').then((module) => {
      setWizardDeps(module.appWizardDeps());
      setChanging(true);
    });
  };
  return (
    <PhraseTab
      {...(custodyOffered ? { onOpenCustody: () => setCustodyOpen(true), onChangePhrase: openChange } : {})}
      phrase={account.phrase}
      pubkey={account.pubkey}
      pinTimeoutMinutes={pinTimeoutMinutes()}
      hasPin={hasPin}
      pinCredential={hasPin ? pinVerifierFingerprint() : null}
      onCancel={onCancel}
    />
  );
}
