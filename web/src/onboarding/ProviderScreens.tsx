import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { signInErrorText } from '../account/signIn';
import { isSyncPaused, setSyncPaused } from '../sync/syncPause';
import { localizedSignInError } from './signInMessages';

// The two screens after a sign-in through an outside provider: the hand-off (the provider's
// sign-in was verified in the browser, the phrase is still needed here) and the first-time
// choice of who keeps the encryption key.

export type CustodyMode = 'custodial' | 'self-custody';
export type CustodyAnswer = { ok: true } | { ok: false; error: string };

export function HandoffScreen({ provider, onEnterPhrase, onBack }: { provider: string | null; onEnterPhrase: () => void; onBack: () => void }) {
  const { t } = useTranslation('onboarding');
  return (
    <section data-step-body="handoff">
      <h1>{provider ? t('handoff.titleProvider', { provider }) : t('handoff.title')}</h1>
      <p>{t('handoff.body')}</p>
      <button type="button" className="zq-button" onClick={onEnterPhrase} data-action="enter-phrase">
        {t('handoff.enterPhrase')}
      </button>
      <p className="zq-hint">{t('handoff.hint')}</p>
      <button type="button" className="zq-button zq-button-quiet" onClick={onBack} data-action="back">
        {t('handoff.backToOptions')}
      </button>
    </section>
  );
}

export type CustodyScreenProps = {
  provider: string | null;
  /** The service's answer to the choice; the phrase length matters only for self-custody. */
  complete: (mode: CustodyMode, words: 12 | 24) => Promise<CustodyAnswer>;
  onSignOut: () => void;
};

export function CustodyScreen({ provider, complete, onSignOut }: CustodyScreenProps) {
  const { t } = useTranslation('onboarding');
  const [mode, setMode] = useState<CustodyMode>('custodial');
  const [words, setWords] = useState<12 | 24>(12);
  const [sync, setSync] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const confirm = async () => {
    setBusy(true);
    setError(null);
    // The pause is set first so the first sync pass already follows the choice; a failed choice puts it back.
    const pausedBefore = isSyncPaused();
    setSyncPaused(!sync);
    let answer: CustodyAnswer;
    try {
      answer = await complete(mode, words);
    } catch (failure) {
      answer = { ok: false, error: failure instanceof Error ? failure.message : '' };
    }
    if (!answer.ok) {
      setSyncPaused(pausedBefore);
      setError(localizedSignInError(t, signInErrorText(answer.error)));
    }
    setBusy(false);
  };

  return (
    <section data-step-body="custody">
      <h1>{provider ? t('custody.titleProvider', { provider }) : t('custody.title')}</h1>
      <p>{t('custody.body')}</p>
      <div role="radiogroup" aria-label={t('custody.body')}>
        <label className="zq-card zq-choice">
          <input type="radio" name="custody" checked={mode === 'custodial'} onChange={() => setMode('custodial')} data-custody="custodial" />{' '}
          <strong>{t('custody.custodialTitle')}</strong>
          <span className="zq-hint"> {t('custody.custodialBody')}</span>
        </label>
        <label className="zq-card zq-choice">
          <input type="radio" name="custody" checked={mode === 'self-custody'} onChange={() => setMode('self-custody')} data-custody="self-custody" />{' '}
          <strong>{t('custody.selfTitle')}</strong>
          <span className="zq-hint"> {t('custody.selfBody')}</span>
        </label>
      </div>
      {mode === 'self-custody' && (
        <div role="radiogroup" aria-label={t('create.length')}>
          {([12, 24] as const).map((count) => (
            <label key={count}>
              <input type="radio" name="custody-length" checked={words === count} onChange={() => setWords(count)} data-length={count} />{' '}
              {count === 12 ? t('create.words12') : t('create.words24')}
            </label>
          ))}
        </div>
      )}
      <label>
        <input type="checkbox" checked={sync} onChange={(event) => setSync(event.target.checked)} data-sync="" /> {t('create.sync')}
      </label>
      <p className="zq-hint">{sync ? t('create.syncOn') : t('create.syncOff')}</p>
      {error && (
        <p className="zq-tone-danger" role="alert" data-custody-error="">
          {error}
        </p>
      )}
      <button type="button" className="zq-button zq-button-quiet" onClick={onSignOut} disabled={busy} data-action="back">
        {t('back')}
      </button>{' '}
      <button type="button" className="zq-button" onClick={() => void confirm()} disabled={busy} data-action="confirm-custody">
        {busy ? t('custody.busy') : t('custody.confirm')}
      </button>
    </section>
  );
}
