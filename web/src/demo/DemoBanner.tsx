// The demo's invitation above the notes: what the demo is, and the way out of it to a real account.
import { X } from '@phosphor-icons/react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { deployment } from '../boot/config';
import { credentialKey } from '../core/demoMode';
import { readText, sessionStore, writeText } from '../core/storage';
import '../about/about.css';

// A ".demo" key: a new visit shows the banner again.
const DISMISSED_KEY = credentialKey('tessellarium.demoBannerDismissed', true);

/** Where "Create account" leads: the web app outside the demo (its own host, or this origin's root). */
export function leaveDemoAddress(webAppHost: string = deployment.webAppHost): string {
  return webAppHost ? `https://${webAppHost}/` : '/';
}

export function DemoBanner() {
  const { t } = useTranslation('shell');
  const [dismissed, setDismissed] = useState(() => readText(DISMISSED_KEY, sessionStore()) === '1');
  if (dismissed) return null;
  return (
    <div className="zq-announcement zq-demo-banner" role="region" aria-label={t('demoBanner.title')} data-demo-banner="">
      <strong className="zq-announcement-wide">{t('demoBanner.title')}</strong>
      <strong className="zq-announcement-narrow">{t('demoBanner.titleNarrow')}</strong>
      <span className="zq-announcement-wide">{t('demoBanner.text')}</span>
      <a href={leaveDemoAddress()} data-action="leave-demo">
        {t('demoBanner.createAccount')}
      </a>
      <button
        type="button"
        aria-label={t('demoBanner.dismiss')}
        onClick={() => {
          writeText(DISMISSED_KEY, '1', sessionStore());
          setDismissed(true);
        }}
      >
        <X aria-hidden="true" size={14} />
      </button>
    </div>
  );
}
