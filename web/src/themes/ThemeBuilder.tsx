// The theme builder: a floating panel where six colours make a theme, with the derived colours,
// the contrast checks and their repairs; the app behind it shows the result while it is open.
import { Check, Warning, X } from '@phosphor-icons/react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useCopy } from '../ui/copySecret';
import { BUILTIN_THEME_CODES } from './builtinThemeCodes';
import { CUSTOM_THEME_LIMIT, newThemeId } from './customThemes';
import { currentTheme, forcePreviewMode, pickTheme, previewTheme, type ThemeScope } from './theme';
import {
  colorOf, CREDIT_PATTERN, deriveTheme, fixAll, fixKey, OVERRIDE_KEYS, parseThemeCode, removeCredit, resetOverride, sanitizeThemeName, SEED_KEYS,
  setLogoMode, setThemeColor, suggestFromAccent, summarizeChecks, themeChecks, writeThemeCode, type Check as ContrastCheck, type ColorKey, type Mode,
  type ParsedTheme, type SeedKey,
} from './themeCode';
import { snapshotOf } from './themeEntries';

export interface BuilderTarget {
  id?: string;
  code?: string;
  name?: string;
  space?: ThemeScope;
  icon?: string;
}

export interface ThemeBuilderProps {
  target: BuilderTarget;
  canSave: boolean;
  hasRoom: (id: string) => boolean;
  onSave: (id: string, code: string) => void;
  onClose: () => void;
}

const NAME_FIELD_MAX = 20;
const CREDIT_FIELD_MAX = 40;
const COPY_TICK_MS = 1500;
const SAVE_TICK_MS = 1400;
const DEFAULT_NAME = 'My theme';

/** The theme the builder starts from: the target's code, else the choice in force for the mode shown. */
function startingTheme(target: BuilderTarget): ParsedTheme {
  const given = target.code ? parseThemeCode(target.code) : null;
  let theme = given;
  if (!theme) {
    const state = currentTheme();
    const mode = state.shown;
    const resolved = mode === 'light' ? state.light : state.dark;
    const code = resolved.snapshot?.code ?? BUILTIN_THEME_CODES[mode][resolved.choice] ?? BUILTIN_THEME_CODES[mode].default ?? '';
    const current = parseThemeCode(code) ?? parseThemeCode(BUILTIN_THEME_CODES.light.default ?? '');
    if (!current) throw new Error('the default theme code does not parse');
    theme = { ...removeCredit(current), name: DEFAULT_NAME };
  }
  const named = target.name ? sanitizeThemeName(target.name) : null;
  return named ? { ...theme, name: named } : theme;
}

function HexField({ label, value, warn, onChange }: { label: string; value: string; warn: boolean; onChange: (hex: string) => void }) {
  const [draft, setDraft] = useState(value.slice(1));
  useEffect(() => setDraft(value.slice(1)), [value]);
  return (
    <label className={warn ? 'zq-theme-color zq-theme-warn' : 'zq-theme-color'} data-color-field={label}>
      <input type="color" value={value.toLowerCase()} aria-label={label} onChange={(event) => onChange(event.target.value.toUpperCase())} />
      <span>{label}</span>
      <input
        className="zq-input"
        value={draft}
        aria-label={`${label} (hex)`}
        maxLength={7}
        spellCheck={false}
        onChange={(event) => {
          const text = event.target.value.trim();
          setDraft(text);
          const digits = text.startsWith('#') ? text.slice(1) : text;
          if (/^[0-9A-Fa-f]{6}$/.test(digits)) onChange(`#${digits.toUpperCase()}`);
        }}
      />
      {warn ? <Warning size={14} aria-hidden="true" /> : null}
    </label>
  );
}

export function ThemeBuilder({ target, canSave, hasRoom, onSave, onClose }: ThemeBuilderProps) {
  const { t } = useTranslation('settings');
  const { copy } = useCopy();
  const [id] = useState(() => target.id ?? newThemeId());
  const [theme, setTheme] = useState<ParsedTheme>(() => startingTheme(target));
  const [nameField, setNameField] = useState(() => (target.code || target.name ? theme.name : ''));
  const [credit, setCredit] = useState(() => theme.author ?? '');
  const [copied, setCopied] = useState(false);
  const [saved, setSaved] = useState<string | null>(null);
  const [tick, setTick] = useState(false);
  const [full, setFull] = useState(false);
  const panel = useRef<HTMLDivElement | null>(null);

  const cleanName = nameField.trim() === '' ? DEFAULT_NAME : sanitizeThemeName(nameField);
  const nameValid = nameField.trim() === '' || cleanName !== null;
  const creditValid = credit === '' || CREDIT_PATTERN.test(credit);
  const working = useMemo<ParsedTheme>(() => {
    const next: ParsedTheme = { ...theme, name: cleanName ?? DEFAULT_NAME };
    if (credit !== '' && creditValid) next.author = credit;
    else delete next.author;
    return next;
  }, [theme, cleanName, credit, creditValid]);
  const derived = useMemo(() => deriveTheme(working), [working]);
  const checks = useMemo(() => themeChecks(working, derived), [working, derived]);
  const summary = summarizeChecks(checks);
  const snapshot = useMemo(() => snapshotOf(id, working, target.icon), [id, working, target.icon]);
  const code = snapshot.code;
  const allPass = summary.state === 'pass';

  // The app behind the panel shows the theme being built, in its mode.
  useEffect(() => {
    const other: Mode = snapshot.mode === 'light' ? 'dark' : 'light';
    previewTheme(other, null);
    previewTheme(snapshot.mode, snapshot);
    if (currentTheme().effective !== snapshot.mode) forcePreviewMode(snapshot.mode);
    else forcePreviewMode(null);
  }, [snapshot]);
  useEffect(
    () => () => {
      previewTheme('light', null);
      previewTheme('dark', null);
      forcePreviewMode(null);
    },
    [],
  );
  useEffect(() => panel.current?.focus(), []);

  const edit = (change: (current: ParsedTheme) => ParsedTheme) => {
    const next = change(working);
    if (next === working) return;
    // An edit that dropped the credit clears the credit field that still shows it.
    if (working.author && !next.author) setCredit('');
    setTheme(next);
  };
  const failedFix = (key: ColorKey) => checks.some((entry) => !entry.pass && entry.fix === key);
  const seedWarn = (key: SeedKey) => failedFix(key) || (key === 'background' && checks.some((entry) => !entry.pass && entry.fix === null));
  const moreWarn = OVERRIDE_KEYS.some((key) => failedFix(key));
  const checkLabel = (check: ContrastCheck) => t(`themes.checks.${check.id}`);

  const save = () => {
    if (!hasRoom(id)) {
      setFull(true);
      return;
    }
    pickTheme(snapshot.mode, snapshot, target.space ?? 'all');
    onSave(id, code);
    setSaved(code);
    setTick(true);
    setTimeout(() => setTick(false), SAVE_TICK_MS);
  };

  return (
    <div
      ref={panel}
      className="zq-theme-builder"
      role="dialog"
      aria-label={t('themes.builderTitle')}
      tabIndex={-1}
      data-theme-builder=""
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          event.stopPropagation();
          onClose();
        }
      }}
    >
      <header className="zq-theme-builder-head">
        <h3>{t('themes.builderTitle')}</h3>
        <button type="button" className="zq-icon-button" aria-label={t('themes.close')} onClick={onClose}>
          <X size={16} aria-hidden="true" />
        </button>
      </header>
      <div className="zq-theme-builder-body">
        <div className="zq-theme-seeds">
          {SEED_KEYS.map((key) => (
            <HexField key={key} label={t(`themes.seeds.${key}`)} value={working.seeds[key]} warn={seedWarn(key)} onChange={(hex) => edit((current) => setThemeColor(current, key, hex))} />
          ))}
        </div>
        <details className="zq-theme-more">
          <summary>
            {t('themes.moreColors')} {moreWarn ? <Warning size={14} aria-label={t('themes.needsFix')} /> : null}
          </summary>
          {OVERRIDE_KEYS.map((key) => (
            <div key={key} className="zq-theme-override">
              <HexField label={t(`themes.overrides.${key}`)} value={colorOf(working, key, derived)} warn={failedFix(key)} onChange={(hex) => edit((current) => setThemeColor(current, key, hex))} />
              {working.overrides[key] ? (
                <button type="button" className="zq-link-button" onClick={() => edit((current) => resetOverride(current, key))}>
                  {t('themes.reset')}
                </button>
              ) : null}
            </div>
          ))}
        </details>
        <div className="zq-theme-row" role="group" aria-label={t('themes.logo')}>
          <span>{t('themes.logo')}</span>
          <button type="button" className={working.logo ? 'zq-segment' : 'zq-segment zq-selected'} aria-pressed={!working.logo} onClick={() => edit((current) => setLogoMode(current, null))}>
            {t('themes.logoAccent')}
          </button>
          <button type="button" className={working.logo ? 'zq-segment zq-selected' : 'zq-segment'} aria-pressed={Boolean(working.logo)} onClick={() => edit((current) => setLogoMode(current, 'original'))}>
            {t('themes.logoOriginal')}
          </button>
        </div>
        <div className="zq-theme-row" role="group" aria-label={t('themes.fillFromAccent')}>
          <span>{t('themes.fillFromAccent')}</span>
          {(['light', 'dark'] as const).map((mode) => (
            <button key={mode} type="button" className="zq-segment" data-suggest={mode} onClick={() => edit((current) => suggestFromAccent(current, mode))}>
              {t(`panes.design.modes.${mode}`)}
            </button>
          ))}
        </div>
        <div className="zq-theme-contrast" data-contrast={summary.state} role="status">
          {summary.state === 'pass' ? (
            <span>
              <Check size={14} aria-hidden="true" /> {t('themes.contrastPassed')}
            </span>
          ) : null}
          {summary.state === 'one' ? (
            <span>
              {t('themes.oneHard', { label: checkLabel(summary.check) })}{' '}
              <button type="button" className="zq-button" onClick={() => summary.check.fix && edit((current) => fixKey(current, summary.check.fix as ColorKey))}>
                {t('themes.fix')}
              </button>
            </span>
          ) : null}
          {summary.state === 'many' ? (
            <span>
              {t('themes.manyHard', { count: summary.count })}{' '}
              <button type="button" className="zq-button" onClick={() => edit(fixAll)}>
                {t('themes.fixAll')}
              </button>
            </span>
          ) : null}
          {summary.state === 'background' ? <span>{summary.check.id === 'sides' ? t('themes.sides') : derived.mode === 'dark' ? t('themes.darker') : t('themes.lighter')}</span> : null}
        </div>
        <details className="zq-theme-details">
          <summary>{t('themes.details')}</summary>
          <ul>
            {checks.map((entry) => (
              <li key={entry.id} data-check={entry.id} data-pass={entry.pass}>
                {entry.pass ? <Check size={12} aria-hidden="true" /> : <Warning size={12} aria-hidden="true" />} {checkLabel(entry)}
                {entry.ratio !== null ? ` ${entry.ratio.toFixed(1)}:1` : ''}
                {!entry.pass && entry.fix ? (
                  <button type="button" className="zq-link-button" onClick={() => edit((current) => fixKey(current, entry.fix as ColorKey))}>
                    {t('themes.fix')}
                  </button>
                ) : null}
              </li>
            ))}
          </ul>
          <p className="zq-hint">{t('themes.ratioHint')}</p>
        </details>
        <label className="zq-theme-field">
          <span>{t('themes.name')}</span>
          <input className="zq-input" value={nameField} maxLength={NAME_FIELD_MAX} placeholder={t('themes.namePlaceholder')} onChange={(event) => setNameField(event.target.value)} />
        </label>
        {!nameValid ? (
          <p className="zq-error" role="alert">
            {t('themes.badName')}
          </p>
        ) : null}
        <label className="zq-theme-field">
          <span>{t('themes.credit')}</span>
          <span className="zq-theme-at">@</span>
          <input className="zq-input" value={credit} maxLength={CREDIT_FIELD_MAX} spellCheck={false} onChange={(event) => setCredit(event.target.value.replace(/^@/, ''))} />
        </label>
        {!creditValid ? (
          <p className="zq-error" role="alert">
            {t('themes.badCredit')}
          </p>
        ) : null}
        {full ? (
          <p className="zq-error" role="alert">
            {t('themes.limit', { max: CUSTOM_THEME_LIMIT })}
          </p>
        ) : null}
        {!allPass ? <p className="zq-hint">{t('themes.saveWhenPassing')}</p> : null}
      </div>
      <footer className="zq-theme-builder-foot">
        <button
          type="button"
          className="zq-button"
          disabled={!nameValid || !creditValid}
          onClick={() => {
            void copy(writeThemeCode(working))
              .then(() => {
                setCopied(true);
                setTimeout(() => setCopied(false), COPY_TICK_MS);
              })
              .catch(() => {});
          }}
        >
          {copied ? <Check size={14} aria-hidden="true" /> : null} {t('themes.copyCode')}
        </button>
        {saved !== code ? (
          <button type="button" className="zq-button" onClick={onClose}>
            {t('themes.cancel')}
          </button>
        ) : null}
        <button type="button" className="zq-button zq-button-primary" data-theme-save="" disabled={!canSave || !nameValid || !creditValid || !allPass} onClick={save}>
          {tick ? <Check size={14} aria-hidden="true" /> : null} {t('themes.save')}
        </button>
      </footer>
    </div>
  );
}
