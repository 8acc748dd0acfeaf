// The About pane of the settings window: what the program is, the latest release, the version
// details with a copy button, and the maker's pages; a second tab lists places to review it.
import { Check, Copy } from '@phosphor-icons/react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { deployment } from '../boot/config';
import { operatingSystem, platformKind } from '../platform/platform';
import { HelpQuestions } from '../help/HelpQuestions';
import { useCopy } from '../ui/copySecret';
import { bugReportUrl, LATEST_RELEASE, makerPages, versionDetails } from './aboutInfo';
import { ExternalLink } from './ExternalLink';
import { UpdateSection } from '../updates/UpdateSection';
import { updatesEnabled } from '../updates/updates';
import './about.css';

type Tab = 'about' | 'rating';

const REVIEW_SITES = [
  { id: 'alternativeTo', name: 'AlternativeTo', href: 'https://alternativeto.net/' },
  { id: 'productHunt', name: 'Product Hunt', href: 'https://www.producthunt.com/' },
  { id: 'flathub', name: 'Flathub', href: 'https://flathub.org/' },
] as const;


export function AboutModal({ initialTab = 'about', embedded = true, onClose }: { initialTab?: Tab; embedded?: boolean; onClose?: () => void }) {
  const { t, i18n } = useTranslation('settings');
  const [tab, setTab] = useState<Tab>(initialTab);
  const { copied, copy } = useCopy();
  const pages = makerPages(i18n.language);
  const details = versionDetails(platformKind, operatingSystem);
  const releaseDate = new Intl.DateTimeFormat(i18n.language, { dateStyle: 'long', timeZone: 'UTC' }).format(new Date(`${LATEST_RELEASE.date}T00:00:00Z`));
  const body = (
    <section className="zq-about" data-about-pane="">
      <div className="zq-pane-tabs" role="tablist">
        {(['about', 'rating'] as const).map((id) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} className={`zq-pane-tab${tab === id ? ' zq-selected' : ''}`} onClick={() => setTab(id)}>
            {t(`about.tabs.${id}`)}
          </button>
        ))}
      </div>
      {tab === 'about' ? (
        <>
          <p>{t('about.intro')}</p>
          <div className="zq-about-card" data-latest-release="">
            <h3>{t('about.whatsNew')}</h3>
            <p>
              <ExternalLink href={pages.changelog}>{`v${LATEST_RELEASE.version} - ${releaseDate}: ${t('about.latestTitle')}`}</ExternalLink>
            </p>
            <p className="zq-hint">{t('about.seeAll')}</p>
          </div>
          <div className="zq-about-row">
            <h3>{t('about.version')}</h3>
            <span data-version-details="">{details}</span>
            <button type="button" className="zq-about-copy" aria-label={t('about.copy')} onClick={() => void copy(details, 'version').catch(() => undefined)}>
              {copied === 'version' ? <Check aria-hidden="true" size={16} /> : <Copy aria-hidden="true" size={16} />}
              <span>{copied === 'version' ? t('about.copied') : t('about.copy')}</span>
            </button>
          </div>
          <p>
            <ExternalLink href={pages.roadmap}>{t('about.roadmap')}</ExternalLink>
          </p>
          {updatesEnabled() && <UpdateSection />}
          <h3>{t('about.feedback')}</h3>
          <p className="zq-about-links">
            <ExternalLink href={bugReportUrl(platformKind, operatingSystem)}>{t('about.reportBug')}</ExternalLink>
            <ExternalLink href={deployment.issueTrackerUrl}>{t('about.issues')}</ExternalLink>
          </p>
          <h3>{t('about.dataStorage')}</h3>
          <p>{t('about.dataStorageText')}</p>
          <HelpQuestions surface="about" />
          <p className="zq-about-links">
            <ExternalLink href={pages.help}>{t('about.helpCenter')}</ExternalLink>
            {deployment.privacyUrl !== '' && <ExternalLink href={deployment.privacyUrl}>{t('about.privacy')}</ExternalLink>}
            {deployment.termsUrl !== '' && <ExternalLink href={deployment.termsUrl}>{t('about.terms')}</ExternalLink>}
          </p>
        </>
      ) : (
        <>
          <p>{t('about.ratingIntro')}</p>
          <ul className="zq-about-reviews">
            {REVIEW_SITES.map((site) => (
              <li key={site.id}>
                <ExternalLink href={site.href}>{site.name}</ExternalLink>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
  if (embedded) return body;
  return (
    <div className="zq-modal" role="dialog" aria-label={t('about.tabs.about')}>
      {body}
      {onClose && (
        <button type="button" onClick={onClose}>
          {t('about.close')}
        </button>
      )}
    </div>
  );
}

