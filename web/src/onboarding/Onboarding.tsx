import { Translate } from '@phosphor-icons/react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ChunkNotice } from '../app/ChunkNotice';
import { lazyModal } from '../boot/lazyWithRetry';
import { wouldReplaceOtherAccount } from '../account/authStorage';
import { PUBLISHED_PHRASE_MESSAGE } from '../account/publishedPhrases';
import { INVALID_PHRASE_MESSAGE, TIMEOUT_MESSAGE, UNEXPECTED_FAILURE_MESSAGE, signInErrorText, type SignInResult } from '../account/signIn';
import { createLocalVault, holdsLocalOnlyVault, removeOtherAccount, signInWithPhrase, storedPhrase, unlockLocally } from '../account/signInLayer';
import { hasStoredPhrase } from '../authStorage/phraseWrap';
import { canonicalPhrase, collapsePhrase, generatePhrase, isValidPhrase } from '../crypto/phrase';
import { isDesktop } from '../platform/platform';
import { copySecret } from '../ui/copySecret';
import { SAVE_FAILED_MESSAGE, savePhraseFile } from './phraseFile';

// The screens before the main view: choose how to start, create a phrase (local vault or
// account), type one in, and the sign-in step that runs what was chosen.

export type OnboardingStep = 'choose' | 'create' | 'import' | 'signin';
export const SIGN_IN_TIMEOUT_MS = 15_000;
export const COPIED_MS = 1_800;
const PHRASE_IMPORT_KEY = 'tessellarium.phraseImport';
const LanguageSheet = lazyModal(() => import('../settings/LanguageSheet'));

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

function setSessionFlag(key: string, on: boolean): void {
  try {
    if (on) sessionStorage.setItem(key, '1');
    else sessionStorage.removeItem(key);
  } catch {
    // the welcome note is a nicety; nothing else reads this
  }
}

export function Onboarding() {
  const [step, setStep] = useState<OnboardingStep>('choose');
  const [carried, setCarried] = useState<Carried | null>(null);
  const desktop = isDesktop();
  const { t } = useTranslation('shell');
  const [languageOpen, setLanguageOpen] = useState(false);

  return (
    <main className="zq-onboarding" data-screen="onboarding" data-step={step}>
      <div className="zq-card">
        <header className="zq-onboarding-header">
          <strong className="zq-brand">Tessellarium</strong>
          <button type="button" className="zq-button zq-button-quiet" onClick={() => setLanguageOpen(true)} data-open-language="">
            <Translate aria-hidden="true" size={18} />
            <span data-language-label="">{t('language')}</span>
          </button>
        </header>
        {step === 'choose' && <ChooseStep onCreate={() => setStep('create')} onImport={() => setStep('import')} />}
        {step === 'create' && (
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
        {step === 'import' && (
          <ImportStep
            onBack={() => setStep('choose')}
            onContinue={(next) => {
              setSessionFlag(PHRASE_IMPORT_KEY, true);
              setCarried(next);
              setStep('signin');
            }}
          />
        )}
        {step === 'signin' && carried && (
          <SignInStep carried={carried} desktop={desktop} onBack={() => setStep(carried.source === 'create' ? 'create' : 'import')} />
        )}
      </div>
      {languageOpen && <LanguageSheet onClose={() => setLanguageOpen(false)} />}
      <ChunkNotice />
    </main>
  );
}

// ---- choose ----

function ChooseStep({ onCreate, onImport }: { onCreate: () => void; onImport: () => void }) {
  const [canResume, setCanResume] = useState(false);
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
      setError("That didn't work. Sign in below instead.");
      return;
    }
    if (await holdsLocalOnlyVault()) {
      if (!(await unlockLocally(phrase))) setError(UNEXPECTED_FAILURE_MESSAGE);
    } else {
      const result = await signInWithPhrase(phrase, { trustDevice: true, freshVault: false, method: 'resume' });
      if (!result.ok) setError(result.error.trim() === '' ? "That didn't work. Sign in below instead." : signInErrorText(result.error));
    }
    setBusy(false);
  };

  return (
    <section data-step-body="choose">
      <h1>How do you want to start?</h1>
      {canResume && (
        <div className="zq-card zq-choice" data-resume="">
          <h2>Pick up where you left off</h2>
          <p>This device is still set up for your account.</p>
          <button type="button" className="zq-button" disabled={busy} onClick={() => void resume()} data-action="resume">
            {busy ? 'Signing in...' : 'Continue'}
          </button>
          {error && <p className="zq-tone-danger" role="alert">{error}</p>}
        </div>
      )}
      <div className="zq-card zq-choice" data-local-vault="">
        <h2>Local vault, no account</h2>
        <p className="zq-chips">
          <span>No account</span> <span>Works offline</span> <span>Zero knowledge</span>
        </p>
        <p>Offline on this device with a recovery phrase. Sync is optional.</p>
        <button type="button" className="zq-button" onClick={onCreate} data-action="create">
          Create local vault
        </button>{' '}
        <button type="button" className="zq-button" onClick={onImport} data-action="import">
          Phrase login
        </button>{' '}
        <button type="button" className="zq-button zq-button-quiet" aria-expanded={compare} onClick={() => setCompare(!compare)}>
          Compare the options
        </button>
        {compare && (
          <ul data-compare="">
            <li>Local vault: everything stays on this device; your phrase is the only key. Turn on sync later if you like.</li>
            <li>Account with sync: the same encrypted notes on every device you sign in to with your phrase.</li>
          </ul>
        )}
      </div>
      <p className="zq-strip">
        <span>Optional Swiss cloud sync</span> · <span>Encrypted on your device</span> · <span>Auditable encryption</span>
      </p>
    </section>
  );
}

// ---- create ----

function CreateStep({ desktop, onBack, onContinue }: { desktop: boolean; onBack: () => void; onContinue: (carried: Carried) => void }) {
  const [length, setLength] = useState<12 | 24>(12);
  const [phrase, setPhrase] = useState(() => generatePhrase(12));
  const [shown, setShown] = useState(false);
  const [stored, setStored] = useState(false);
  const [sync, setSync] = useState(false);
  const [trust, setTrust] = useState(true);
  const [copied, setCopied] = useState(false);
  const [saveFailed, setSaveFailed] = useState(false);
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

  const download = async () => {
    const outcome = await savePhraseFile(phrase);
    if (outcome === 'saved') setSaveFailed(false);
    else if (outcome === 'failed') setSaveFailed(true);
  };

  return (
    <section data-step-body="create">
      <button type="button" className="zq-button zq-button-quiet" onClick={onBack} data-action="back">
        Back
      </button>
      <h1>Your recovery phrase</h1>
      <div role="radiogroup" aria-label="Phrase length">
        {([12, 24] as const).map((count) => (
          <label key={count}>
            <input type="radio" name="phrase-length" checked={length === count} onChange={() => changeLength(count)} data-length={count} /> {count} words
          </label>
        ))}
      </div>
      <p>
        These words are the <strong>only</strong> way into your notes. Lose them and your future data is gone.
      </p>
      {shown ? (
        <div data-phrase-shown="">
          <ol className="zq-phrase-grid" data-phrase-words="">
            {words.map((word, index) => (
              <li key={`${index}-${word}`}>{word}</li>
            ))}
          </ol>
          <button type="button" className="zq-button" onClick={() => setShown(false)}>
            Hide phrase
          </button>
        </div>
      ) : (
        <div data-phrase-hidden="">
          <h2>Your phrase is hidden</h2>
          <p>Anyone who reads these {words.length} words can open your notes. Make sure nobody is looking over your shoulder.</p>
          <button type="button" className="zq-button" onClick={() => setShown(true)} data-action="show-phrase">
            Show my phrase
          </button>
        </div>
      )}
      <p>
        <button type="button" className="zq-button" onClick={() => void copy()} data-action="copy">
          {copied ? 'Copied' : 'Copy'}
        </button>{' '}
        <button type="button" className="zq-button" onClick={() => void download()} data-action="download-txt">
          Download .txt
        </button>
      </p>
      {saveFailed && <p className="zq-tone-danger" role="alert">{SAVE_FAILED_MESSAGE}</p>}
      <label>
        <input type="checkbox" checked={stored} onChange={(event) => setStored(event.target.checked)} data-stored="" /> I've stored my phrase safely.
      </label>
      <label>
        <input type="checkbox" checked={sync} onChange={(event) => setSync(event.target.checked)} data-sync="" /> Sync across devices
      </label>
      <p className="zq-hint">
        {sync
          ? 'Encrypted on your device, ciphertext stored in Switzerland. Your phrase restores your data.'
          : 'Off: works offline. Your notes stay encrypted on this device and are not synced to our servers. Turn on sync later in Settings > ID & Sync.'}
      </p>
      <label>
        <input
          type="checkbox"
          checked={trustForced || trust}
          disabled={trustForced}
          onChange={(event) => setTrust(event.target.checked)}
          data-trust=""
        />{' '}
        Trust this device
      </label>
      <p className="zq-hint">
        {trustForced
          ? 'Always on while sync is off, so your notes stay on this device after you close the app.'
          : 'Stay signed in after closing the browser. Uncheck on shared computers.'}
      </p>
      <button
        type="button"
        className="zq-button"
        disabled={!stored}
        onClick={() => onContinue({ phrase, source: 'create', sync, trustDevice: trustForced || trust })}
        data-action="continue"
      >
        Continue
      </button>
    </section>
  );
}

// ---- import ----

function ImportStep({ onBack, onContinue }: { onBack: () => void; onContinue: (carried: Carried) => void }) {
  const [text, setText] = useState('');
  const [trust, setTrust] = useState(true);
  const [error, setError] = useState<string | null>(null);

  const submit = () => {
    const phrase = collapsePhrase(text);
    if (!isValidPhrase(phrase)) {
      setError(INVALID_PHRASE_MESSAGE);
      return;
    }
    onContinue({ phrase, source: 'import', sync: true, trustDevice: trust });
  };

  return (
    <section data-step-body="import">
      <button type="button" className="zq-button zq-button-quiet" onClick={onBack} data-action="back">
        Back
      </button>
      <h1>Phrase login</h1>
      <p>Paste or type your recovery phrase, or scan a sign-in QR from another device.</p>
      <textarea
        aria-label="Recovery phrase"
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
      <label>
        <input type="checkbox" checked={trust} onChange={(event) => setTrust(event.target.checked)} data-trust="" /> Trust this device
      </label>
      <p className="zq-hint">Stay signed in after closing the browser. Uncheck on shared computers.</p>
      <button type="button" className="zq-button" disabled={canonicalPhrase(text) === ''} onClick={submit} data-action="continue">
        Continue
      </button>
    </section>
  );
}

// ---- sign in ----

function SignInStep({ carried, desktop, onBack }: { carried: Carried; desktop: boolean; onBack: () => void }) {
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
    const work: Promise<SignInResult> = localCreate
      ? createLocalVault(carried.phrase)
      : signInWithPhrase(carried.phrase, { trustDevice: carried.trustDevice, freshVault: carried.source === 'create' });
    let result: SignInResult | 'timeout';
    try {
      result = await withTimeout(work, SIGN_IN_TIMEOUT_MS);
    } catch (failure) {
      result = { ok: false, error: failure instanceof Error ? failure.message : '' };
    }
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
        <h1>Switch accounts on this device?</h1>
        <p>Another account is signed in here. Switching removes it from this device. Its synced notes are safe. Anything not synced is lost.</p>
        <button type="button" className="zq-button" onClick={onBack}>
          Cancel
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
          Switch account
        </button>
      </section>
    );
  }

  if (error) {
    return (
      <section data-step-body="signin-error">
        <p className="zq-tone-danger zq-banner" role="alert" data-sign-in-error="">
          {error}
        </p>
        <button type="button" className="zq-button" onClick={onBack} data-action="back">
          Back
        </button>{' '}
        {error !== PUBLISHED_PHRASE_MESSAGE && (
          <button type="button" className="zq-button" onClick={() => setAttempt((count) => count + 1)} data-action="retry">
            Try again
          </button>
        )}
      </section>
    );
  }

  return (
    <section data-step-body="signin" aria-busy="true">
      <p>Signing in…</p>
    </section>
  );
}
