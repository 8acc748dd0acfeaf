// The code prompt of the second-factor step-up: shown while `ensureLevel2` waits for a code, for
// whichever caller opened it (a sync pass the service refused, a change of sign-in factors).
import { useState, useSyncExternalStore, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '../ui/Modal';
import { cancelMfaPrompt, MFA_TEXTS, mfaPrompt, onMfaPromptChange, submitMfaCode, type MfaPromptView } from './mfaStep';

const ERROR_KEYS: ReadonlyArray<[string, string]> = [
  [MFA_TEXTS.codeShape, 'twoFactor.codeShape'],
  [MFA_TEXTS.wrongCode, 'twoFactor.wrongCode'],
  [MFA_TEXTS.offline, 'twoFactor.offline'],
  [MFA_TEXTS.noFactor, 'mfaPrompt.noFactor'],
  [MFA_TEXTS.stillNeeded, 'mfaPrompt.stillNeeded'],
];

// The view object changes only when the prompt does, so the snapshot is stable between changes.
let snapshot: MfaPromptView | null = null;
let snapshotKey = '';
function promptSnapshot(): MfaPromptView | null {
  const view = mfaPrompt();
  const key = JSON.stringify(view);
  if (key !== snapshotKey) {
    snapshotKey = key;
    snapshot = view;
  }
  return snapshot;
}

export function MfaPromptDialog() {
  const { t } = useTranslation('lock');
  const view = useSyncExternalStore(onMfaPromptChange, promptSnapshot, promptSnapshot);
  const [code, setCode] = useState('');
  if (view === null) return null;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void submitMfaCode(code.trim()).then((closed) => closed && setCode(''));
  };
  const errorKey = view.error === null ? null : (ERROR_KEYS.find(([text]) => text === view.error)?.[1] ?? 'twoFactor.wrongCode');
  return (
    <Modal title={t('mfaPrompt.title')} onClose={cancelMfaPrompt} closeOnBackdrop={false} layer={2} className="zq-mfa-prompt">
      <div data-mfa-prompt="">
        {view.wrongLogin ? (
          <p data-mfa-wrong-login="">{t('mfaPrompt.wrongLogin')}</p>
        ) : (
          <form onSubmit={submit}>
            <p>{t('mfaPrompt.body')}</p>
            <label>
              {t('twoFactor.code')}
              <input
                data-mfa-code=""
                inputMode="numeric"
                autoComplete="one-time-code"
                maxLength={6}
                value={code}
                disabled={view.busy}
                onChange={(event) => setCode(event.target.value)}
              />
            </label>
            {errorKey && (
              <p role="alert" data-mfa-error="">
                {t(errorKey)}
              </p>
            )}
            <div className="zq-actions">
              <button type="submit" className="zq-button zq-primary" data-action="verify-mfa" disabled={view.busy}>
                {t('mfaPrompt.verify')}
              </button>
            </div>
          </form>
        )}
        <div className="zq-actions">
          <button type="button" className="zq-button" data-action="cancel-mfa" onClick={cancelMfaPrompt}>
            {view.allowLocalUse ? t('mfaPrompt.skip') : t('mfaPrompt.cancel')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
