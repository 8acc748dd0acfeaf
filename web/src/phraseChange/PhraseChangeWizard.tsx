// The wizard that replaces the recovery phrase: what stays and what goes, the PIN, the new phrase
// and its word check, then the change itself with its lost-answer and sign-in states. It cannot be
// closed while the change runs or its outcome is open.
import { useEffect, useRef, useState } from 'react';
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import { PhraseView } from '../lock/PhraseView';
import { PhraseWordCheck, usePhraseWordCheck } from '../lock/PhraseWordCheck';
import type { ChangeResult } from './changeController';
import { PhraseChangeError, changeNeedsPin, type ChangeActor, type ChangeState, type KeepChoice, type PreparedChange } from './phraseChange';

export type WizardStep = 'loading' | 'blocked' | 'intro' | 'pin' | 'phrase' | 'check' | 'running' | 'failed' | 'unknown' | 'sign_in' | 'done';

/** What the wizard needs of the app; the settings window hands in the app's, tests their fakes. */
export type WizardDeps = {
  online: () => boolean;
  demo: boolean;
  pinIsPasscode: () => boolean;
  pinLockSeconds: () => number;
  actor: () => Promise<ChangeActor | null>;
  readState: (actor: ChangeActor) => Promise<ChangeState>;
  newPhrase: (words: 12 | 24) => string;
  prepare: (actor: ChangeActor, state: ChangeState, input: { phrase: string; pin?: string; replaceSettings?: boolean }) => Promise<PreparedChange>;
  discard: (prepared: PreparedChange) => void;
  change: (prepared: PreparedChange, keep: KeepChoice, state: ChangeState) => Promise<ChangeResult>;
  continueChange: (prepared: PreparedChange) => Promise<ChangeResult>;
  leave: () => void;
};

const PIN_CODES = new Set(['pin_wrong', 'pin_required', 'pin_locked']);

/** The wizard's text for a failure word: the word's own where it has one, else "The phrase did not change." */
export function failureText(code: string, t: TFunction<'security'>): string {
  if (code.startsWith('mfa_') || code === 'phrase_change_keep_factor') return t('phraseChange.failMfa');
  const own: Record<string, string> = {
    phrase_change_too_many: 'phraseChange.failTooMany',
    phrase_change_settings_moved: 'phraseChange.failSettingsMoved',
    phrase_change_conflict: 'phraseChange.failConflict',
    key_ring_incomplete: 'phraseChange.failRingIncomplete',
    biometric_required: 'phraseChange.failBioRequired',
    biometric_cannot_bind: 'phraseChange.failBioCannotBind',
    settings_unsynced: 'phraseChange.unsynced',
    phrase_change_storage_moved: 'phraseChange.failStorageMoved',
    storage_unreadable: 'phraseChange.failStorageUnreadable',
    phrase_change_unavailable_now: 'phraseChange.failUnavailable',
    account_unavailable: 'phraseChange.failUnavailable',
    settings_unavailable: 'phraseChange.failUnavailable',
    storage_unavailable: 'phraseChange.failUnavailable',
  };
  return t(own[code] ?? 'phraseChange.failed');
}

const codeOf = (error: unknown): string => (error instanceof PhraseChangeError ? error.code : 'phrase_change_failed');

export function PhraseChangeWizard({ deps, onClose }: { deps: WizardDeps; onClose: () => void }) {
  const { t } = useTranslation('security');
  const [step, setStep] = useState<WizardStep>('loading');
  const [message, setMessage] = useState('');
  const [words, setWords] = useState<12 | 24>(12);
  const [phrase, setPhrase] = useState(() => deps.newPhrase(12));
  const [pin, setPin] = useState('');
  const [pinError, setPinError] = useState('');
  const [running, setRunning] = useState<'preparing' | 'changing'>('preparing');
  const [keptFactors, setKeptFactors] = useState<string[]>([]);
  const [replaceSettings, setReplaceSettings] = useState(false);
  const [hadConnections, setHadConnections] = useState(false);
  const actor = useRef<ChangeActor | null>(null);
  const state = useRef<ChangeState | null>(null);
  const prepared = useRef<PreparedChange | null>(null);
  const check = usePhraseWordCheck(phrase);
  const needsPin = state.current !== null && changeNeedsPin(state.current);
  const total = needsPin ? 4 : 3;

  const load = async (): Promise<boolean> => {
    setStep('loading');
    if (!deps.online()) {
      setMessage(t('phraseChange.offline'));
      setStep('blocked');
      return false;
    }
    const current = await deps.actor();
    if (current === null) {
      setMessage(t('phraseChange.readFailed'));
      setStep('blocked');
      return false;
    }
    try {
      const read = await deps.readState(current);
      actor.current = current;
      state.current = read;
      setKeptFactors((kept) => (kept.length > 0 ? kept : read.factors.map((factor) => factor.id)));
      setHadConnections(read.connections.length > 0);
      setStep('intro');
      return true;
    } catch (error) {
      setMessage(codeOf(error) === 'settings_unsynced' ? t('phraseChange.unsynced') : t('phraseChange.readFailed'));
      setStep('blocked');
      return false;
    }
  };

  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => void load(), []);

  const dropPrepared = () => {
    if (prepared.current !== null) deps.discard(prepared.current);
    prepared.current = null;
  };

  const close = () => {
    if (step === 'running') return;
    if (step === 'unknown' || step === 'sign_in') deps.leave();
    else dropPrepared();
    onClose();
  };

  const settle = (result: ChangeResult) => {
    if (result.ok) {
      prepared.current = null;
      setStep('done');
    } else if (result.reason === 'unknown') setStep('unknown');
    else if (result.reason === 'sign_in') setStep('sign_in');
    else {
      prepared.current = null;
      if (result.code === 'phrase_change_settings_moved') setReplaceSettings(true);
      setMessage(failureText(result.code, t));
      setStep('failed');
    }
  };

  const run = async () => {
    if (actor.current === null || state.current === null) return;
    setStep('running');
    setRunning('preparing');
    dropPrepared();
    try {
      prepared.current = await deps.prepare(actor.current, state.current, {
        phrase,
        ...(changeNeedsPin(state.current) ? { pin } : {}),
        ...(replaceSettings ? { replaceSettings: true } : {}),
      });
    } catch (error) {
      const code = codeOf(error);
      if (PIN_CODES.has(code)) {
        const seconds = deps.pinLockSeconds();
        setPinError(code === 'pin_locked' ? t('phraseChange.pinLocked', { seconds }) : deps.pinIsPasscode() ? t('phraseChange.passcodeWrong') : t('phraseChange.pinWrong'));
        setPin('');
        setStep('pin');
        return;
      }
      setMessage(failureText(code, t));
      setStep('failed');
      return;
    }
    setRunning('changing');
    const kept: KeepChoice = { logins: state.current.logins.map((login) => login.id), factors: keptFactors };
    settle(await deps.change(prepared.current, kept, state.current));
  };

  const again = async () => {
    if (prepared.current === null) return;
    setStep('running');
    setRunning('changing');
    settle(await deps.continueChange(prepared.current));
  };

  // A retry reads the account again and prepares anew; the words were checked already.
  const retry = async () => {
    if (await load()) await run();
  };

  const choose = (next: 12 | 24) => {
    setWords(next);
    setPhrase(deps.newPhrase(next));
    check.reset();
  };

  const stepNumber = { intro: 1, pin: 2, phrase: needsPin ? 3 : 2, check: total } as Partial<Record<WizardStep, number>>;
  const closable = step !== 'running' && step !== 'unknown' && step !== 'sign_in';
  const factors = state.current?.factors ?? [];

  return (
    <div className="zq-phrase-change" role="dialog" aria-modal="true" aria-label={t('phraseChange.title')} data-phrase-change={step}>
      <h2>{t('phraseChange.title')}</h2>
      {stepNumber[step] !== undefined && <p className="zq-muted">{t('phraseChange.step', { step: stepNumber[step], total })}</p>}

      {step === 'loading' && <p role="status">{t('phraseChange.loading')}</p>}
      {(step === 'blocked' || step === 'failed') && (
        <p className="zq-callout" role="alert" data-change-message="">
          {message}
        </p>
      )}

      {step === 'intro' && (
        <>
          <p>{t('phraseChange.introStays')}</p>
          {factors.length > 0 && (
            <fieldset>
              <legend>{t('phraseChange.keepFactors')}</legend>
              {factors.map((factor) => {
                const ticked = keptFactors.includes(factor.id);
                return (
                  <label key={factor.id}>
                    <input
                      type="checkbox"
                      checked={ticked}
                      // The account keeps at least one factor: the last ticked box stays ticked.
                      disabled={ticked && keptFactors.length === 1}
                      onChange={() => setKeptFactors((kept) => (ticked ? kept.filter((id) => id !== factor.id) : [...kept, factor.id]))}
                      data-keep-factor={factor.id}
                    />
                    {factor.name ?? t('phraseChange.factorUnnamed')}
                  </label>
                );
              })}
            </fieldset>
          )}
          {hadConnections && <p data-change-connections="">{t('phraseChange.connectionsGo')}</p>}
          {(state.current?.signInPasskeys ?? 0) > 0 && <p>{t('phraseChange.passkeysStop')}</p>}
          <fieldset className="zq-phrase-length" data-phrase-length="">
            <legend>{t('phraseChange.lengthLabel')}</legend>
            {([12, 24] as const).map((length) => (
              <label key={length}>
                <input type="radio" name="phrase-length" checked={words === length} onChange={() => choose(length)} data-words={length} />
                {t('phraseChange.words', { words: length })}
              </label>
            ))}
          </fieldset>
        </>
      )}

      {step === 'pin' && (
        <label className="zq-field">
          <span>{deps.pinIsPasscode() ? t('phraseChange.passcode') : t('phraseChange.pin')}</span>
          <input type="password" value={pin} autoComplete="off" onChange={(event) => setPin(event.target.value)} data-change-pin="" />
          {pinError !== '' && (
            <span className="zq-error" role="alert" data-pin-error="">
              {pinError}
            </span>
          )}
        </label>
      )}

      {step === 'phrase' && (
        <>
          <PhraseView phrase={phrase} hideDismiss />
          <p>{t('phraseChange.phraseNote')}</p>
        </>
      )}

      {step === 'check' && (
        <>
          <p>{t('phraseChange.check')}</p>
          <PhraseWordCheck check={check} />
          {deps.demo && <p className="zq-callout">{t('phraseChange.demo')}</p>}
        </>
      )}

      {step === 'running' && (
        <p role="status" data-change-running={running}>
          {running === 'preparing' ? t('phraseChange.preparing') : t('phraseChange.changing')} {t('phraseChange.keepOpen')}
        </p>
      )}

      {step === 'unknown' && (
        <>
          <h3>{t('phraseChange.unknownTitle')}</h3>
          <p>{t('phraseChange.unknownText')}</p>
        </>
      )}

      {step === 'sign_in' && (
        <>
          <h3>{t('phraseChange.signInTitle')}</h3>
          <p>{t('phraseChange.signInText')}</p>
        </>
      )}

      {step === 'done' && (
        <>
          <h3>{t('phraseChange.doneTitle')}</h3>
          <p>{t('phraseChange.doneReencrypt')}</p>
          {hadConnections && <p>{t('phraseChange.doneConnections')}</p>}
          <p>{t('phraseChange.doneDevices')}</p>
          {factors.length === 0 && <p>{t('phraseChange.doneTwoFactor')}</p>}
        </>
      )}

      <div className="zq-actions">
        {closable && (
          <button type="button" className="zq-button zq-button-quiet" onClick={close} data-action="close-change">
            {step === 'done' ? t('phraseChange.close') : t('cancel')}
          </button>
        )}
        {step === 'intro' && (
          <button type="button" className="zq-button" onClick={() => setStep(needsPin ? 'pin' : 'phrase')} data-action="change-next">
            {t('phraseChange.next')}
          </button>
        )}
        {step === 'pin' && (
          <button type="button" className="zq-button" disabled={!/^\S{4,}$/.test(pin)} onClick={() => setStep('phrase')} data-action="change-next">
            {t('phraseChange.next')}
          </button>
        )}
        {step === 'phrase' && (
          <button type="button" className="zq-button" onClick={() => setStep('check')} data-action="change-next">
            {t('phraseChange.next')}
          </button>
        )}
        {step === 'check' && (
          <button type="button" className="zq-button" disabled={!check.correct || deps.demo} onClick={() => void run()} data-action="change-run">
            {t('phraseChange.start')}
          </button>
        )}
        {step === 'failed' && (
          <button type="button" className="zq-button" onClick={() => void retry()} data-action="change-retry">
            {t('phraseChange.retry')}
          </button>
        )}
        {(step === 'unknown' || step === 'sign_in') && (
          <button type="button" className="zq-button" onClick={() => void again()} data-action="change-again">
            {step === 'unknown' ? t('phraseChange.checkAgain') : t('phraseChange.retry')}
          </button>
        )}
      </div>
    </div>
  );
}
