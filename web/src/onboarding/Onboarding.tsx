import { ArrowLeft, Translate } from '@phosphor-icons/react';
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { ChunkNotice } from '../app/ChunkNotice';
import { AnnouncementBanner } from '../about/AnnouncementBanner';
import { dismissOnSite, readSiteDismissed } from '../about/aboutInfo';
import { lazyModal } from '../boot/lazyWithRetry';
import { PHRASE_IMPORT_KEY, wouldReplaceOtherAccount } from '../account/authStorage';
import { PUBLISHED_PHRASE_MESSAGE } from '../account/publishedPhrases';
import { TIMEOUT_MESSAGE, signInErrorText, type SignInResult } from '../account/signIn';
import { createLocalVault, holdsLocalOnlyVault, removeOtherAccount, signInWithPhrase, storedPhrase, unlockLocally } from '../account/signInLayer';
import { hasStoredPhrase } from '../authStorage/phraseWrap';
import { canonicalPhrase, collapsePhrase, generatePhrase, isValidPhrase } from '../crypto/phrase';
import { isDesktop } from '../platform/platform';
import { isSyncPaused, setSyncPaused } from '../sync/syncPause';
import { copySecret } from '../ui/copySecret';
import { ensureOwnStorageLoaded } from '../i18n';
import { restoreEntryHere } from '../restore/restoreEntry';
import { savePhraseFile, savePhraseQr } from './phraseFile';
import { PhraseQr } from './PhraseQr';
import { CustodyScreen, HandoffScreen, type CustodyScreenProps } from './ProviderScreens';
import { localizedSignInError } from './signInMessages';

// The screens before the main view: choose how to start, create a phrase (local vault or
// account), type one in, and the sign-in step that runs what was chosen.

export type OnboardingStep = 'choose' | 'create' | 'import' | 'signin' | 'restore';
export const SIGN_IN_TIMEOUT_MS = 15_000;
export const COPIED_MS = 1_800;
export const HANDOFF_PENDING_KEY = 'tessellarium.oauth.handoffPending';
const LanguageSheet = lazyModal(() => import('../settings/LanguageSheet'));
const RestoreFromStorage = lazy(() => import('../restore/RestoreFromStorage').then((module) => ({ default: module.RestoreFromStorage })));

type Carried = { phrase: string; source: 'create' | 'import'; trustDevice: boolean; sync: boolean };

function withTimeout<T>(work: Promise<T>, ms: number): Promise<T | 'timeout'> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => resolve('timeout'), ms);
    work.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

function readSessionFlag(key: string): boolean {
  try {
    return sessionStorage.getItem(key) === '1';
  } catch {
    return false;
  }
}

function setSessionFlag(key: string, on: boolean): void {
  try {
    if (on) sessionStorage.setItem(key, '1');
    else sessionStorage.removeItem(key);
  } catch {
    // the welcome note is a nicety; nothing else reads this
  }
}

export type OnboardingProps = {
  /** The first sign-in through an outside provider asks who keeps the key; the account provider supplies the service. */
  custody?: CustodyScreenProps;
  /** The provider whose browser sign-in led here, named on the hand-off screen. */
  handoffProvider?: string | null;
};

export function Onboarding({ custody, handoffProvider = null }: OnboardingProps = {}) {
  const [step, setStep] = useState<OnboardingStep>('choose');
  // Read at mount and removed after, so the hand-off shows once even when the mount is repeated.
  const [handoff, setHandoff] = useState(() => readSessionFlag(HANDOFF_PENDING_KEY));
  useEffect(() => setSessionFlag(HANDOFF_PENDING_KEY, false), []);
  const [carried, setCarried] = useState<Carried | null>(null);
  const desktop = isDesktop();
  const { t } = useTranslation('onboarding');
  const [languageOpen, setLanguageOpen] = useState(false);
  const [siteDismissed, setSiteDismissed] = useState(readSiteDismissed);

  return (
    <main className="zq-onboarding" data-screen="onboarding" data-step={step}>
      <AnnouncementBanner
        surface="site"
        dismissedIds={siteDismissed}
        onDismiss={(id) => {
          dismissOnSite(id);
          setSiteDismissed(readSiteDismissed());
        }}
      />
      <div className="zq-card">
        <header className="zq-onboarding-header">
          <strong className="zq-brand">Tessellarium</strong>
          <button type="button" className="zq-button zq-button-quiet" onClick={() => setLanguageOpen(true)} data-open-language="">
            <Translate aria-hidden="true" size={18} />
            <span data-language-label="">{t('language')}</span>
          </button>
        </header>
        {custody && <CustodyScreen {...custody} />}
        {!custody && handoff && (
          <HandoffScreen
            provider={handoffProvider}
            onEnterPhrase={() => {
              setHandoff(false);
              setStep('import');
            }}
            onBack={() => {
              setHandoff(false);
              setStep('choose');
            }}
          />
        )}
        {!custody && !handoff && step === 'choose' && <ChooseStep onCreate={() => setStep('create')} onImport={() => setStep('import')} onRestore={() => setStep('restore')} />}
        {!custody && !handoff && step === 'restore' && (
          <Suspense fallback={null}>
            <RestoreFromStorage onBack={() => setStep('choose')} />
          </Suspense>
        )}
        {!custody && !handoff && step === 'create' && (
          <CreateStep
            desktop={desktop}
            onBack={() => setStep('choose')}
            onContinue={(next) => {
              setSessionFlag(PHRASE_IMPORT_KEY, false);
              setCarried(next);
              setStep('signin');
            }}
          />
        )}
        {!custody && !handoff && step === 'import' && (
          <ImportStep
            onBack={() => setStep('choose')}
            onContinue={(next) => {
              setSessionFlag(PHRASE_IMPORT_KEY, true);
              setCarried(next);
              setStep('signin');
            }}
          />
        )}
        {!custody && !handoff && step === 'signin' && carried && (
          <SignInStep carried={carried} desktop={desktop} onBack={() => setStep(carried.source === 'create' ? 'create' : 'import')} />
        )}
      </div>
      {languageOpen && <LanguageSheet onClose={() => setLanguageOpen(false)} />}
      <ChunkNotice />
    </main>
  );
}

// ---- choose ----

function ChooseStep({ onCreate, onImport, onRestore }: { onCreate: () => void; onImport: () => void; onRestore: () => void }) {
  const { t } = useTranslation('onboarding');
  const { t: tStorage } = useTranslation('ownStorage');
  const [canResume, setCanResume] = useState(false);
  const [restoreEntry, setRestoreEntry] = useState<'offer' | 'apps' | null>(null);

  useEffect(() => {
    let live = true;
    void restoreEntryHere()
      .then(async (entry) => {
        if (entry === 'apps') await ensureOwnStorageLoaded().catch(() => undefined);
        if (live) setRestoreEntry(entry);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [compare, setCompare] = useState(false);

  useEffect(() => {
    let live = true;
    // Whether the device holds a phrase, not whether it opens without asking: a wrap under a
    // keyring that needs unlocking opens only through Continue, which may prompt.
    const check = () => {
      if (live) setCanResume(hasStoredPhrase());
    };
    check();
    const onVisible = () => {
      if (document.visibilityState === 'visible') check();
    };
    window.addEventListener('focus', check);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      live = false;
      window.removeEventListener('focus', check);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, []);

  const resume = async () => {
    setBusy(true);
    setError(null);
    const phrase = await storedPhrase(true);
    if (phrase === null) {
      setBusy(false);
      setError(t('choose.resumeFailed'));
      return;
    }
    if (await holdsLocalOnlyVault()) {
      if (!(await unlockLocally(phrase))) setError(t('errors.unexpected'));
    } else {
      const result = await signInWithPhrase(phrase, { trustDevice: true, freshVault: false, method: 'resume' });
      if (!result.ok) setError(result.error.trim() === '' ? t('choose.resumeFailed') : localizedSignInError(t, signInErrorText(result.error)));
    }
    setBusy(false);
  };

  return (
    <section data-step-body="choose">
      <h1>{t('choose.title')}</h1>
      {canResume && (
        <div className="zq-card zq-choice" data-resume="">
          <h2>{t('choose.resumeTitle')}</h2>
          <p>{t('choose.resumeBody')}</p>
          <button type="button" className="zq-button" disabled={busy} onClick={() => void resume()} data-action="resume">
            {busy ? t('choose.signingIn') : t('continue')}
          </button>
          {error && <p className="zq-tone-danger" role="alert">{error}</p>}
        </div>
      )}
      <div className="zq-card zq-choice" data-local-vault="">
        <h2>{t('choose.localTitle')}</h2>
        <ul className="zq-tag-chips" data-chips="">
          <li>{t('choose.chipNoAccount')}</li>
          <li>{t('choose.chipOffline')}</li>
          <li>{t('choose.chipZeroKnowledge')}</li>
        </ul>
        <p>{t('choose.localBody')}</p>
        <div className="zq-actions">
          <button type="button" className="zq-button zq-button-primary" onClick={onCreate} data-action="create">
            {t('choose.createLocal')}
          </button>
          <button type="button" className="zq-button" onClick={onImport} data-action="import">
            {t('choose.phraseLogin')}
          </button>
          {restoreEntry === 'offer' && (
            <button type="button" className="zq-button" onClick={onRestore} data-action="restore">
              {t('choose.restore')}
            </button>
          )}
          <button type="button" className="zq-button zq-button-quiet" aria-expanded={compare} onClick={() => setCompare(!compare)}>
            {t('choose.compare')}
          </button>
        </div>
        {restoreEntry === 'apps' && (
          <p className="zq-dim" data-restore-apps="">
            {tStorage('restore.apps')}
          </p>
        )}
        {compare && (
          <ul data-compare="">
            <li>{t('choose.compareLocal')}</li>
            <li>{t('choose.compareAccount')}</li>
          </ul>
        )}
      </div>
      <ul className="zq-strip">
        <li>{t('choose.stripSync')}</li>
        <li>{t('choose.stripEncrypted')}</li>
        <li>{t('choose.stripAuditable')}</li>
      </ul>
    </section>
  );
}

// ---- create ----

function CreateStep({ desktop, onBack, onContinue }: { desktop: boolean; onBack: () => void; onContinue: (carried: Carried) => void }) {
  const { t } = useTranslation('onboarding');
  const [length, setLength] = useState<12 | 24>(12);
  const [phrase, setPhrase] = useState(() => generatePhrase(12));
  const [shown, setShown] = useState(false);
  const [stored, setStored] = useState(false);
  const [sync, setSync] = useState(false);
  const [trust, setTrust] = useState(true);
  const [copied, setCopied] = useState(false);
  // A failed save stays reported until that same file is saved.
  const [saveFailed, setSaveFailed] = useState<{ text: boolean; qr: boolean }>({ text: false, qr: false });
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (copiedTimer.current && clearTimeout(copiedTimer.current)), []);

  const words = phrase.split(' ');
  const trustForced = desktop && !sync;

  const changeLength = (next: 12 | 24) => {
    if (next === length) return;
    setLength(next);
    setPhrase(generatePhrase(next));
    setStored(false);
    setShown(false);
  };

  const copy = async () => {
    try {
      await copySecret(phrase);
    } catch {
      return;
    }
    setCopied(true);
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  const download = async (file: 'text' | 'qr') => {
    const outcome = await (file === 'text' ? savePhraseFile(phrase) : savePhraseQr(phrase));
    if (outcome === 'cancelled') return;
    setSaveFailed((current) => ({ ...current, [file]: outcome === 'failed' }));
  };

  return (
    <section data-step-body="create">
      <button type="button" className="zq-button zq-button-quiet zq-back-button" onClick={onBack} data-action="back">
        <ArrowLeft aria-hidden="true" size={16} className="zq-flip-rtl" />
        {t('back')}
      </button>
      <h1>{t('create.title')}</h1>
      <div role="radiogroup" className="zq-length-choice" aria-label={t('create.length')}>
        {([12, 24] as const).map((count) => (
          <label key={count} className="zq-length-option">
            <input type="radio" name="phrase-length" checked={length === count} onChange={() => changeLength(count)} data-length={count} /> {count === 12 ? t('create.words12') : t('create.words24')}
          </label>
        ))}
      </div>
      <p>
        <Trans t={t} i18nKey="create.warning" components={{ strong: <strong /> }} />
      </p>
      {shown ? (
        <div data-phrase-shown="">
          <ol className="zq-phrase-grid" data-phrase-words="">
            {words.map((word, index) => (
              <li key={`${index}-${word}`}>{word}</li>
            ))}
          </ol>
          <PhraseQr phrase={phrase} label={t('create.qrAlt')} />
          <button type="button" className="zq-button" onClick={() => setShown(false)} data-action="hide-phrase">
            {t('create.hide')}
          </button>
        </div>
      ) : (
        <div data-phrase-hidden="">
          <h2>{t('create.hiddenTitle')}</h2>
          <p>{t('create.hiddenBody', { count: words.length })}</p>
          <button type="button" className="zq-button" onClick={() => setShown(true)} data-action="show-phrase">
            {t('create.show')}
          </button>
        </div>
      )}
      <div className="zq-actions">
        <button type="button" className="zq-button" onClick={() => void copy()} data-action="copy">
          {copied ? t('create.copied') : t('create.copy')}
        </button>
        <button type="button" className="zq-button" onClick={() => void download('text')} data-action="download-txt">
          {t('create.downloadTxt')}
        </button>
        <button type="button" className="zq-button" onClick={() => void download('qr')} data-action="download-qr">
          {t('create.downloadQr')}
        </button>
      </div>
      {(saveFailed.text || saveFailed.qr) && <p className="zq-tone-danger" role="alert">{t('create.saveFailed')}</p>}
      <label className="zq-check-row">
        <input type="checkbox" checked={stored} onChange={(event) => setStored(event.target.checked)} data-stored="" /> {t('create.stored')}
      </label>
      <label className="zq-check-row">
        <input type="checkbox" checked={sync} onChange={(event) => setSync(event.target.checked)} data-sync="" /> {t('create.sync')}
      </label>
      <p className="zq-hint">
        {sync ? t('create.syncOn') : t('create.syncOff')}
      </p>
      <label className="zq-check-row">
        <input
          type="checkbox"
          checked={trustForced || trust}
          disabled={trustForced}
          onChange={(event) => setTrust(event.target.checked)}
          data-trust=""
        />{' '}
        {t('create.trust')}
      </label>
      <p className="zq-hint">
        {trustForced ? t('create.trustForced') : t('create.trustHint')}
      </p>
      <button
        type="button"
        className="zq-button zq-button-primary zq-continue"
        disabled={!stored}
        onClick={() => onContinue({ phrase, source: 'create', sync, trustDevice: trustForced || trust })}
        data-action="continue"
      >
        {t('continue')}
      </button>
    </section>
  );
}

// ---- import ----

function ImportStep({ onBack, onContinue }: { onBack: () => void; onContinue: (carried: Carried) => void }) {
  const { t } = useTranslation('onboarding');
  const [text, setText] = useState('');
  const [trust, setTrust] = useState(true);
  const [error, setError] = useState<string | null>(null);

  const submit = () => {
    const phrase = collapsePhrase(text);
    if (!isValidPhrase(phrase)) {
      setError(t('errors.invalidPhrase'));
      return;
    }
    onContinue({ phrase, source: 'import', sync: true, trustDevice: trust });
  };

  return (
    <section data-step-body="import">
      <button type="button" className="zq-button zq-button-quiet zq-back-button" onClick={onBack} data-action="back">
        <ArrowLeft aria-hidden="true" size={16} className="zq-flip-rtl" />
        {t('back')}
      </button>
      <h1>{t('import.title')}</h1>
      <p>{t('import.body')}</p>
      <textarea
        aria-label={t('import.label')}
        value={text}
        autoComplete="off"
        spellCheck={false}
        onChange={(event) => {
          setText(event.target.value);
          setError(null);
        }}
        data-phrase-input=""
      />
      {error && <p className="zq-tone-danger" role="alert">{error}</p>}
      <label className="zq-check-row">
        <input type="checkbox" checked={trust} onChange={(event) => setTrust(event.target.checked)} data-trust="" /> {t('create.trust')}
      </label>
      <p className="zq-hint">{t('create.trustHint')}</p>
      <button type="button" className="zq-button zq-button-primary zq-continue" disabled={canonicalPhrase(text) === ''} onClick={submit} data-action="continue">
        {t('continue')}
      </button>
    </section>
  );
}

// ---- sign in ----

function SignInStep({ carried, desktop, onBack }: { carried: Carried; desktop: boolean; onBack: () => void }) {
  const { t } = useTranslation('onboarding');
  const [error, setError] = useState<string | null>(null);
  const [askSwitch, setAskSwitch] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const switchConfirmed = useRef(false);

  const run = useCallback(async () => {
    setError(null);
    const localCreate = carried.source === 'create' && !carried.sync && desktop;
    if (!localCreate && !switchConfirmed.current && (await wouldReplaceOtherAccount(carried.phrase).catch(() => false))) {
      setAskSwitch(true);
      return;
    }
    // Only the create step asks about sync; its answer becomes the device's pause, undone if the sign-in fails.
    const syncChoice = carried.source === 'create' ? carried.sync : null;
    const pausedBefore = isSyncPaused();
    if (syncChoice !== null) setSyncPaused(!syncChoice);
    // A sign-in still running at the time-out is undone when it lands: the error shown stands.
    const gaveUp = new AbortController();
    const work: Promise<SignInResult> = localCreate
      ? createLocalVault(carried.phrase)
      : signInWithPhrase(carried.phrase, { trustDevice: carried.trustDevice, freshVault: carried.source === 'create', signal: gaveUp.signal });
    let result: SignInResult | 'timeout';
    try {
      result = await withTimeout(work, SIGN_IN_TIMEOUT_MS);
    } catch (failure) {
      result = { ok: false, error: failure instanceof Error ? failure.message : '' };
    }
    if (result === 'timeout') gaveUp.abort();
    if (syncChoice !== null && (result === 'timeout' || !result.ok)) setSyncPaused(pausedBefore);
    if (result === 'timeout') setError(TIMEOUT_MESSAGE);
    else if (!result.ok) setError(signInErrorText(result.error, typeof navigator === 'undefined' ? true : navigator.onLine !== false));
  }, [carried, desktop]);

  // One run per attempt, even where a development build mounts the step twice.
  const ranAttempt = useRef(-1);
  useEffect(() => {
    if (ranAttempt.current === attempt) return;
    ranAttempt.current = attempt;
    void run();
  }, [run, attempt]);

  if (askSwitch) {
    return (
      <section data-step-body="switch" role="dialog" aria-modal="true">
        <h1>{t('signIn.switchTitle')}</h1>
        <p>{t('signIn.switchBody')}</p>
        <button type="button" className="zq-button" onClick={onBack}>
          {t('cancel')}
        </button>{' '}
        <button
          type="button"
          className="zq-button zq-button-danger"
          onClick={() => {
            switchConfirmed.current = true;
            setAskSwitch(false);
            void removeOtherAccount().finally(() => setAttempt((count) => count + 1));
          }}
          data-action="switch"
        >
          {t('signIn.switch')}
        </button>
      </section>
    );
  }

  if (error) {
    return (
      <section data-step-body="signin-error">
        <p className="zq-tone-danger zq-banner" role="alert" data-sign-in-error="">
          {localizedSignInError(t, error)}
        </p>
        <button type="button" className="zq-button" onClick={onBack} data-action="back">
          {t('back')}
        </button>{' '}
        {error !== PUBLISHED_PHRASE_MESSAGE && (
          <button type="button" className="zq-button" onClick={() => setAttempt((count) => count + 1)} data-action="retry">
            {t('tryAgain')}
          </button>
        )}
      </section>
    );
  }

  return (
    <section data-step-body="signin" aria-busy="true">
      <p>{t('signIn.busy')}</p>
    </section>
  );
}
