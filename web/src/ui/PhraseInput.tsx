// The recovery-phrase field: masked while typed, revealed for at most a minute, cleared after
// two idle minutes so a phrase never lingers on an unattended screen.
import { Eye, EyeSlash } from '@phosphor-icons/react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useCaptureShield } from './captureShield';
import { isValidPhrase, wordStates } from './phraseWords';

export { isValidPhrase } from './phraseWords';

export const PHRASE_REVEAL_MS = 60_000;
export const PHRASE_IDLE_CLEAR_MS = 120_000;

export interface PhraseInputProps {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  autoFocus?: boolean;
  disabled?: boolean;
  tone?: 'app' | 'auth' | 'washi';
}

const mask = (text: string) => text.replace(/\S/g, '•');

export function PhraseInput({ value, onChange, placeholder, autoFocus, disabled, tone = 'app' }: PhraseInputProps) {
  const { t } = useTranslation('auth');
  const [revealedUntil, setRevealedUntil] = useState<number | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [clearedIdle, setClearedIdle] = useState(false);
  const lastChange = useRef(Date.now());
  const states = wordStates(value);
  const revealed = revealedUntil !== null;
  useCaptureShield(revealed && states.length > 0);

  const endReveal = useCallback(() => setRevealedUntil(null), []);

  const checkIdle = useCallback(() => {
    const current = Date.now();
    setNow(current);
    if (value !== '' && current - lastChange.current >= PHRASE_IDLE_CLEAR_MS) {
      setRevealedUntil(null);
      setClearedIdle(true);
      onChange('');
    }
  }, [value, onChange]);

  useEffect(() => {
    if (revealedUntil !== null && now >= revealedUntil) setRevealedUntil(null);
  }, [now, revealedUntil]);

  useEffect(() => {
    if (value === '' && !revealed) return;
    const timer = setInterval(checkIdle, 1000);
    const onVisibility = () => {
      if (document.hidden) setRevealedUntil(null);
      checkIdle();
    };
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('focus', checkIdle);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('focus', checkIdle);
    };
  }, [value, revealed, checkIdle]);

  const toggleReveal = () => {
    lastChange.current = Date.now();
    if (revealed) endReveal();
    else {
      const start = Date.now();
      setNow(start);
      setRevealedUntil(start + PHRASE_REVEAL_MS);
    }
  };

  const anyInvalid = states.some((state) => !state.valid);
  const complete = isValidPhrase(value);
  const secondsLeft = revealedUntil === null ? 0 : Math.max(0, Math.ceil((revealedUntil - now) / 1000));
  const statusTone = anyInvalid ? 'danger' : complete ? 'success' : 'neutral';

  return (
    <div className={`zq-phrase zq-phrase-${tone}${revealed ? ' zq-phrase-revealed' : ''}`}>
      <div className="zq-phrase-field">
        {!revealed && (
          <div className="zq-phrase-mask" aria-hidden="true">
            {mask(value)}
          </div>
        )}
        <textarea
          aria-label={t('phrase.label')}
          value={value}
          placeholder={placeholder}
          autoFocus={autoFocus}
          disabled={disabled}
          spellCheck={false}
          autoCapitalize="none"
          autoComplete="off"
          autoCorrect="off"
          data-zq-no-sheet-drag=""
          onCopy={(event) => !revealed && event.preventDefault()}
          onCut={(event) => !revealed && event.preventDefault()}
          onFocus={checkIdle}
          onChange={(event) => {
            lastChange.current = Date.now();
            setClearedIdle(false);
            onChange(event.target.value);
          }}
        />
      </div>
      {states.length > 0 && (
        <ol className={states.length > 24 ? 'zq-phrase-chips zq-phrase-chips-many' : 'zq-phrase-chips'}>
          {states.map((state, index) => (
            <li key={index} className={state.valid ? 'zq-chip' : 'zq-chip zq-chip-danger'} data-valid={state.valid}>
              <span className="zq-chip-number">{index + 1}</span>
              {revealed ? state.word : mask(state.word)}
            </li>
          ))}
        </ol>
      )}
      <div className="zq-phrase-controls">
        <button type="button" className="zq-button zq-button-quiet" onClick={toggleReveal} disabled={disabled}>
          {revealed ? <EyeSlash aria-hidden="true" /> : <Eye aria-hidden="true" />}
          <span>{revealed ? t('phrase.hide', { seconds: secondsLeft }) : t('phrase.show')}</span>
        </button>
        {revealed && (
          <span
            className="zq-phrase-bar"
            style={{ transform: `scaleX(${secondsLeft / (PHRASE_REVEAL_MS / 1000)})` }}
            aria-hidden="true"
          />
        )}
      </div>
      <p className={`zq-phrase-status zq-tone-${statusTone}`} role="status">
        {states.length > 0 ? t('phrase.wordCount', { count: states.length }) : t('phrase.masked')} ·{' '}
        {t('phrase.clearsIdle')}
      </p>
      {anyInvalid && <p className="zq-phrase-error zq-tone-danger">{t('phrase.invalid')}</p>}
      {clearedIdle && value === '' && <p className="zq-phrase-cleared">{t('phrase.clearedIdle')}</p>}
    </div>
  );
}
