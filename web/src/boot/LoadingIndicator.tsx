import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { loadingGate } from './loadingGate';

/** Invisible for the shared 400 ms delay, then fades in. */
export function LoadingIndicator() {
  const { t } = useTranslation();
  const [visible, setVisible] = useState(false);
  useEffect(() => {
    const wait = loadingGate.mount();
    const timer = setTimeout(() => setVisible(true), wait);
    return () => {
      clearTimeout(timer);
      loadingGate.unmount();
    };
  }, []);
  return (
    <div className={`zq-loading${visible ? ' zq-loading-visible' : ''}`} role="status" aria-live="polite">
      <span className="zq-spinner" aria-hidden="true" />
      <span className="zq-visually-hidden">{t('loading')}</span>
    </div>
  );
}
