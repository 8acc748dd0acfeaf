// The About window: the screen of the "about-window" route, for a host that opens it in a small
// window of its own. Escape and Ctrl+W (Cmd+W on a Mac) close it; its buttons open the maker's pages.
import { Check, Copy } from '@phosphor-icons/react';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { deployment } from '../boot/config';
import { appVersion } from '../core/version';
import { operatingSystem, platformKind } from '../platform/platform';
import { useCopy } from '../ui/copySecret';
import { makerPages, versionDetails } from './aboutInfo';
import { openWebPage } from './openPage';
import './about.css';

/** Whether a key press asks the window to close. */
export function closesWindow(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>, apple: boolean): boolean {
  if (event.key === 'Escape') return true;
  const modifier = apple ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
  return modifier && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'w';
}

export default function AboutWindow() {
  const { t, i18n } = useTranslation('settings');
  const { copied, copy } = useCopy();
  const pages = makerPages(i18n.language);
  useEffect(() => {
    const apple = /Mac/i.test(navigator.platform);
    const onKey = (event: KeyboardEvent) => {
      if (!closesWindow(event, apple)) return;
      event.preventDefault();
      window.close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  const buttons = [
    ['home', pages.home],
    ['downloads', pages.downloads],
    ['themes', pages.themes],
    ['changelog', pages.changelog],
    ['helpCenter', pages.help],
  ] as const;
  return (
    <main className="zq-about-window" data-screen="about">
      <img src="/icon-192.png" alt="" width={88} height={88} />
      <h1>Tessellarium</h1>
      <p className="zq-about-row">
        <span data-version-details="">{t('about.versionLine', { version: appVersion })}</span>
        <button type="button" className="zq-about-copy" aria-label={t('about.copy')} onClick={() => void copy(versionDetails(platformKind, operatingSystem), 'version').catch(() => undefined)}>
          {copied === 'version' ? <Check aria-hidden="true" size={16} /> : <Copy aria-hidden="true" size={16} />}
        </button>
      </p>
      <p className="zq-hint">{t('about.madeBy', { maker: deployment.makerName })}</p>
      <nav className="zq-about-buttons">
        {buttons.map(([key, href]) => (
          <button key={key} type="button" className="zq-button" onClick={() => openWebPage(href)}>
            {t(`about.${key}`)}
          </button>
        ))}
      </nav>
    </main>
  );
}
