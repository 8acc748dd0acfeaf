import { useTranslation } from 'react-i18next';
import { InfoCard } from '../ui/Presentational';

// Shown in place of an online feature while the vault stays on this device.

export const LOCAL_ONLY_FEATURES = ['multiDevice', 'keyCustody', 'cloudStorage', 'twoFactor', 'phraseChange', 'burnLinks'] as const;
export type LocalOnlyFeature = (typeof LOCAL_ONLY_FEATURES)[number];

/** `feature` is one of the named features, or a feature's own title for those named elsewhere. */
export function LocalOnlyNotice({ feature, onOpenSync }: { feature: LocalOnlyFeature | { title: string }; onOpenSync?: () => void }) {
  const { t } = useTranslation('common');
  const name = typeof feature === 'string' ? t(`localOnly.features.${feature}`) : feature.title;
  return (
    <div data-local-only-notice="">
      <InfoCard tone="info" title={t('localOnly.title')}>
        <p>{t('localOnly.body', { feature: name })}</p>
        {onOpenSync && (
          <button type="button" className="zq-button" onClick={onOpenSync}>
            {t('localOnly.action')}
          </button>
        )}
      </InfoCard>
    </div>
  );
}
