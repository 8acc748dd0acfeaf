// Shown when another device changed the account's recovery phrase: the phrase this device holds no
// longer opens the account. The notes on the device stay; the new phrase signs in again and what
// did not sync yet goes up then. Signing out here keeps the notes for the next sign-in.
import { useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { adoptNewPhrase, type AdoptOutcome } from '../account/adoptNewPhrase';
import { layerSnapshot, signOut, subscribe } from '../account/signInLayer';
import { PhraseInput } from '../ui/PhraseInput';

type Failure = Exclude<AdoptOutcome, { ok: true }>['reason'];

export default function PhraseReplacedScreen() {
  const { t } = useTranslation('auth');
  const layer = useSyncExternalStore(subscribe, layerSnapshot);
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<{ reason: Failure; error?: string } | null>(null);
  const holdsAccount = layer.account !== null;

  const adopt = async (switchConfirmed: boolean) => {
    setBusy(true);
    setFailure(null);
    try {
      const outcome = await adoptNewPhrase(text, { switchConfirmed });
      if (!outcome.ok) setFailure({ reason: outcome.reason, ...(outcome.error ? { error: outcome.error } : {}) });
    } finally {
      setBusy(false);
    }
  };

  const message = (reason: Failure, error?: string): string => {
    if (reason === 'invalid') return t('phrase.invalid');
    if (reason === 'published') return t('replaced.published');
    if (reason === 'replaced') return t('replaced.replacedToo');
    return error ?? t('replaced.failed');
  };

  return (
    <main className="zq-onboarding" data-screen="phrase-replaced">
      <section className="zq-card">
        <h1>{t('replaced.title')}</h1>
        <p>{t('replaced.body')}</p>
        {holdsAccount && <p data-notes-stay="">{t('replaced.notesStay')}</p>}
        <PhraseInput value={text} onChange={setText} autoFocus disabled={busy} />
        {failure?.reason === 'switch' ? (
          <div role="alertdialog" aria-label={t('replaced.switchTitle')} data-replaced-switch="">
            <p>
              <strong>{t('replaced.switchTitle')}</strong>
            </p>
            <p>{t('replaced.switchBody')}</p>
            <button type="button" className="zq-button zq-button-danger" disabled={busy} onClick={() => void adopt(true)} data-action="confirm-switch">
              {t('replaced.switch')}
            </button>
            <button type="button" className="zq-button" disabled={busy} onClick={() => setFailure(null)} data-action="cancel-switch">
              {t('replaced.cancel')}
            </button>
          </div>
        ) : (
          failure && (
            <p className="zq-tone-danger" role="alert" data-replaced-error={failure.reason}>
              {message(failure.reason, failure.error)}
            </p>
          )
        )}
        <button
          type="button"
          className="zq-button zq-button-primary"
          disabled={busy || text.trim() === ''}
          onClick={() => void adopt(false)}
          data-action="adopt-phrase"
        >
          {busy ? t('replaced.busy') : t('replaced.continue')}
        </button>
        <button type="button" className="zq-button zq-button-quiet" disabled={busy} onClick={() => void signOut()} data-action="sign-out">
          {t('replaced.signOut')}
        </button>
      </section>
    </main>
  );
}
