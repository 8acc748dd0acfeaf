// A one-line announcement over a surface: the first one for it that the person has not dismissed.
// The application keeps dismissals in the settings record, the onboarding pages in local storage.
import { X } from '@phosphor-icons/react';
import { useTranslation } from 'react-i18next';
import { ANNOUNCEMENTS, marketingBase, visibleAnnouncement, type Announcement } from './aboutInfo';
import { openWebPage } from './openPage';
import { clickWasRouted } from '../platform/links';
import './about.css';

export function AnnouncementBanner({ surface, dismissedIds, onDismiss, announcements = ANNOUNCEMENTS }: { surface: 'site' | 'app'; dismissedIds: readonly string[]; onDismiss: (id: string) => void; announcements?: readonly Announcement[] }) {
  const { t } = useTranslation('shell');
  const shown = visibleAnnouncement(announcements, surface, dismissedIds);
  if (!shown) return null;
  return (
    <div className="zq-announcement" role="region" aria-label={t(shown.textKey)} data-announcement={shown.id}>
      <span className="zq-announcement-wide">{t(shown.textKey)}</span>
      <span className="zq-announcement-narrow">{t(shown.textNarrowKey)}</span>
      <a
        href={`${marketingBase()}${shown.href}`}
        target="_blank"
        rel="noopener noreferrer"
        onClick={(event) => {
          event.preventDefault();
          if (!clickWasRouted(event.nativeEvent)) openWebPage(`${marketingBase()}${shown.href}`);
        }}
      >
        <span className="zq-announcement-wide">{t(shown.ctaKey)}</span>
        <span className="zq-announcement-narrow">{t(shown.ctaNarrowKey)}</span>
      </a>
      <button type="button" aria-label={t('announcements.dismiss')} onClick={() => onDismiss(shown.id)}>
        <X aria-hidden="true" size={14} />
      </button>
    </div>
  );
}
