// The generator's dialog: password, passphrase, username and alias tabs over the synced settings,
// a fresh value on every change, and "Use" handing the value to the form that opened it.
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { bip39WordlistLangForLocale, BIP39_WORDS, loadBip39Wordlist } from '../crypto/phrase';
import { activeLocale } from '../i18n';
import { loadLocalSettings, updateSettings } from '../settings/settingsStore';
import { Modal } from '../ui/Modal';
import { useCopy } from '../ui/copySecret';
import { generateAlias, generateSecret, generateUsername, passphraseEntropyBits, passwordEntropyBits, strengthLabel } from './generator';
import { normalizePasswordOptions, type PasswordGeneratorOptions } from './options';

export type GeneratorTab = 'password' | 'passphrase' | 'username' | 'alias';
const TABS: readonly GeneratorTab[] = ['password', 'passphrase', 'username', 'alias'];

export interface GeneratorDialogProps {
  /** The tab shown first. */
  tab: GeneratorTab;
  /** The site the value is for (aliases take its name). */
  siteHint?: string;
  /** Absent when the dialog only shows values to copy (the vault's "Generator" entry). */
  onUse?: (value: string, tab: GeneratorTab) => void;
  onClose: () => void;
}

/** The generator's word list in the settings' language. */
export function useWordList(options: PasswordGeneratorOptions): readonly string[] {
  const lang = options.passphraseLanguage === 'auto' ? (bip39WordlistLangForLocale(activeLocale()) ?? 'en') : options.passphraseLanguage;
  const [words, setWords] = useState<readonly string[]>(BIP39_WORDS);
  useEffect(() => {
    let current = true;
    loadBip39Wordlist(lang).then(
      (list) => current && setWords(list),
      () => current && setWords(BIP39_WORDS),
    );
    return () => {
      current = false;
    };
  }, [lang]);
  return words;
}

export function GeneratorDialog({ tab: firstTab, siteHint = '', onUse, onClose }: GeneratorDialogProps) {
  const { t } = useTranslation('vault');
  const [tab, setTab] = useState<GeneratorTab>(firstTab);
  const [options, setOptions] = useState(() => normalizePasswordOptions(loadLocalSettings().pwGen));
  const [round, setRound] = useState(0);
  const words = useWordList(options);
  const { copied, copy } = useCopy();

  const change = (patch: Partial<PasswordGeneratorOptions>) => {
    const next = normalizePasswordOptions({ ...options, ...patch });
    setOptions(next);
    updateSettings((current) => ({ ...current, pwGen: next }));
  };

  const value = useMemo(() => {
    void round;
    if (tab === 'password') return generateSecret({ ...options, mode: 'password' }, words);
    if (tab === 'passphrase') return generateSecret({ ...options, mode: 'passphrase' }, words);
    if (tab === 'username') return generateUsername({ ...options, usernameKind: 'words' }, words, siteHint);
    return generateAlias(options, words, siteHint);
  }, [tab, options, words, siteHint, round]);

  const bits = tab === 'password' ? passwordEntropyBits(options) : tab === 'passphrase' ? passphraseEntropyBits({ ...options, mode: 'passphrase' }, words) : null;
  const number = (key: keyof PasswordGeneratorOptions, min: number, max: number) => (
    <label className="zq-gen-row">
      <span>{t(`generator.${key}`)}</span>
      <input type="number" min={min} max={max} value={options[key] as number} onChange={(event) => change({ [key]: Number(event.target.value) })} />
    </label>
  );
  const toggle = (key: keyof PasswordGeneratorOptions) => (
    <label className="zq-gen-row">
      <input type="checkbox" checked={options[key] as boolean} onChange={(event) => change({ [key]: event.target.checked })} />
      <span>{t(`generator.${key}`)}</span>
    </label>
  );

  return (
    <Modal title={t('generator.title')} onClose={onClose} className="zq-generator">
      <div role="tablist" className="zq-gen-tabs">
        {TABS.map((name) => (
          <button key={name} type="button" role="tab" aria-selected={tab === name} onClick={() => setTab(name)}>
            {t(`generator.tab.${name}`)}
          </button>
        ))}
      </div>
      <output className="zq-gen-value" aria-label={t('generator.value')} data-testid="generated-value">
        {value === '' ? t('generator.aliasNeedsAddress') : value}
      </output>
      {bits !== null && <p className="zq-gen-strength">{t(`generator.strength.${strengthLabel(bits)}`)} · {t('generator.bits', { count: Math.round(bits) })}</p>}
      <div className="zq-gen-options">
        {tab === 'password' && (
          <>
            {number('length', 8, 128)}
            {toggle('lowercase')}
            {toggle('uppercase')}
            {toggle('numbers')}
            {options.numbers && number('exactNumbers', 0, 9)}
            {toggle('symbols')}
            {options.symbols && number('exactSymbols', 0, 9)}
          </>
        )}
        {tab === 'passphrase' && (
          <>
            {number('words', 3, 20)}
            <label className="zq-gen-row">
              <span>{t('generator.separator')}</span>
              <select value={options.separator} onChange={(event) => change({ separator: event.target.value })}>
                {['-', '.', '_', ' '].map((separator) => <option key={separator} value={separator}>{separator === ' ' ? t('generator.blank') : separator}</option>)}
              </select>
            </label>
            <label className="zq-gen-row">
              <span>{t('generator.passphraseCapitalize')}</span>
              <select value={options.passphraseCapitalize} onChange={(event) => change({ passphraseCapitalize: event.target.value as PasswordGeneratorOptions['passphraseCapitalize'] })}>
                {(['none', 'one', 'all', 'upper', 'random'] as const).map((choice) => <option key={choice} value={choice}>{t(`generator.capitalize.${choice}`)}</option>)}
              </select>
            </label>
            {number('passphraseNumbers', 0, 9)}
            {number('passphraseSymbols', 0, 9)}
          </>
        )}
        {tab === 'username' && (
          <>
            {number('usernameWords', 1, 4)}
            {toggle('usernameCapitalize')}
            {toggle('usernameNumber')}
            {toggle('usernameSymbol')}
          </>
        )}
        {tab === 'alias' && (
          <>
            <label className="zq-gen-row">
              <span>{t('generator.aliasStyle')}</span>
              <select value={options.aliasStyle} onChange={(event) => change({ aliasStyle: event.target.value as PasswordGeneratorOptions['aliasStyle'] })}>
                <option value="plus">{t('generator.aliasPlus')}</option>
                <option value="catchall">{t('generator.aliasCatchall')}</option>
              </select>
            </label>
            {options.aliasStyle === 'plus' ? (
              <label className="zq-gen-row">
                <span>{t('generator.aliasEmail')}</span>
                <input type="email" value={options.aliasEmail} onChange={(event) => change({ aliasEmail: event.target.value })} />
              </label>
            ) : (
              <label className="zq-gen-row">
                <span>{t('generator.aliasDomain')}</span>
                <input value={options.aliasDomain} onChange={(event) => change({ aliasDomain: event.target.value })} />
              </label>
            )}
            {toggle('aliasUseSite')}
            {toggle('aliasRandom')}
          </>
        )}
      </div>
      <div className="zq-gen-actions">
        <button type="button" onClick={() => setRound((count) => count + 1)}>{t('generator.again')}</button>
        <button type="button" disabled={value === ''} onClick={() => void copy(value, 'value', { secret: tab === 'password' || tab === 'passphrase' })}>
          {copied === 'value' ? t('form.copied') : t('form.copy')}
        </button>
        {onUse && (
          <button type="button" className="zq-primary" disabled={value === ''} onClick={() => onUse(value, tab)}>
            {t('generator.use')}
          </button>
        )}
      </div>
    </Modal>
  );
}
