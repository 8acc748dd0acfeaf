// Stands in for a screen that a later version provides. It says so plainly and offers only
// what truly works here: choosing the language.
import { Translate } from '@phosphor-icons/react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ChunkNotice } from '../app/ChunkNotice';
import { lazyModal } from '../boot/lazyWithRetry';

const LanguageSheet = lazyModal(() => import('../settings/LanguageSheet'));

export type MissingPart = 'lock' | 'onboarding' | 'notes' | 'window';

export default function NotAvailableScreen({ part }: { part: MissingPart }) {
  const { t } = useTranslation('shell');
  const [languageOpen, setLanguageOpen] = useState(false);
  return (
    <main className="zq-not-available" data-screen={`not-available-${part}`}>
      <div className="zq-card">
        <h1>{t('notAvailable.title')}</h1>
        <p>{t(`notAvailable.${part}`)}</p>
        <button type="button" className="zq-button" onClick={() => setLanguageOpen(true)} data-open-language="">
          <Translate aria-hidden="true" size={18} />
          <span>{t('language')}</span>
        </button>
      </div>
      {languageOpen && <LanguageSheet onClose={() => setLanguageOpen(false)} />}
      <ChunkNotice />
    </main>
  );
}
