import { Check } from '@phosphor-icons/react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { deployment } from '../boot/config';
import { HelpQuestions } from '../help/HelpQuestions';
import { SUPPORTED_LOCALES, chooseLanguage, languageSetting } from '../i18n';
import { Modal } from '../ui/Modal';
import { SwitchRow } from '../ui/Presentational';

// Flags drawn as regional-indicator pairs; English shows the United States flag.
const FLAG_REGIONS: Record<string, string> = {
  en: 'US', de: 'DE', fr: 'FR', it: 'IT', es: 'ES', nl: 'NL', pl: 'PL', 'pt-PT': 'PT', 'pt-BR': 'BR',
  ja: 'JP', ko: 'KR', 'zh-CN': 'CN', 'zh-TW': 'TW', ca: 'AD', cs: 'CZ', sk: 'SK', tr: 'TR', sv: 'SE',
  ar: 'SA', uk: 'UA', ru: 'RU', th: 'TH',
};

export function flagOf(locale: string): string {
  const region = FLAG_REGIONS[locale] ?? '';
  return Array.from(region, (letter) => String.fromCodePoint(0x1f1e6 + letter.charCodeAt(0) - 65)).join('');
}

export function localesByNativeName() {
  const collator = new Intl.Collator('en');
  return [...SUPPORTED_LOCALES].sort((a, b) => collator.compare(a.nativeName, b.nativeName));
}

export interface LanguageSheetProps {
  onClose: () => void;
  /** The device spell-check preference, when its owner provides it. */
  spellCheck?: { value: boolean; onChange: (value: boolean) => void };
}

export default function LanguageSheet({ onClose, spellCheck }: LanguageSheetProps) {
  const { t } = useTranslation('settings');
  const [choice, setChoice] = useState(languageSetting);
  const pick = (value: string) => {
    setChoice(value);
    void chooseLanguage(value);
  };
  const entries = [{ code: 'system', label: t('language.automatic'), flag: '' }, ...localesByNativeName().map((locale) => ({ code: locale.code, label: locale.nativeName, flag: flagOf(locale.code) }))];
  return (
    <Modal title={t('language.title')} onClose={onClose} className="zq-language-sheet">
      {spellCheck && <SwitchRow setting="language.spellCheck" label={t('language.spellCheck')} checked={spellCheck.value} onChange={spellCheck.onChange} />}
      <div role="radiogroup" aria-label={t('language.title')} className="zq-language-grid" data-setting="language.language">
        {entries.map((entry) => (
          <button
            key={entry.code}
            type="button"
            role="radio"
            aria-checked={entry.code === choice}
            lang={entry.code === 'system' ? undefined : entry.code}
            className={entry.code === choice ? 'zq-language zq-selected' : 'zq-language'}
            onClick={() => pick(entry.code)}
          >
            {entry.flag && <span className="zq-flag" aria-hidden="true">{entry.flag}</span>}
            <span>{entry.label}</span>
            {entry.code === choice && <Check aria-hidden="true" />}
          </button>
        ))}
      </div>
      <p data-setting="language.reportMistake">
        <a href={deployment.translationIssueUrl} target="_blank" rel="noopener noreferrer">
          {t('language.reportMistake')}
        </a>
      </p>
      <HelpQuestions surface="language" />
    </Modal>
  );
}
