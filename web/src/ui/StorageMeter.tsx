import { ArrowClockwise, CaretDown } from '@phosphor-icons/react';
import { useState, type ReactNode } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { STORAGE_WARNING_PERCENT, percentText, ringPercent, sizeParts, usedPercent } from './storageMeter';

export const REFRESH_SPIN_MIN_MS = 600;

function useSize() {
  const { t } = useTranslation();
  return (bytes: number) => {
    const parts = sizeParts(bytes);
    return t(`storage.${parts.unit}`, { value: parts.value });
  };
}

export function StorageRing({ used, max, size = 'large', onClick }: { used: number; max: number; size?: 'large' | 'compact' | 'button'; onClick?: () => void }) {
  const sizeText = useSize();
  if (!(max > 0)) return null;
  const percent = usedPercent(used, max);
  const radius = 15.9155;
  const ring = (
    <svg viewBox="0 0 36 36" className={`zq-ring zq-ring-${size}${percent > STORAGE_WARNING_PERCENT ? ' zq-ring-warning' : ''}`} aria-hidden="true">
      <circle cx="18" cy="18" r={radius} className="zq-ring-track" />
      <circle cx="18" cy="18" r={radius} className="zq-ring-fill" strokeDasharray={`${ringPercent(percent)} 100`} />
    </svg>
  );
  if (size === 'button') {
    return (
      <button type="button" className="zq-icon-button" onClick={onClick} aria-label={percentText(percent)}>
        {ring}
      </button>
    );
  }
  return (
    <div className={`zq-storage zq-storage-${size}`}>
      {ring}
      <div>
        <strong>{percentText(percent)}</strong>{' '}
        <span className="zq-dim">
          {sizeText(used)}{' '}
          <Trans i18nKey="storage.of" values={{ max: sizeText(max) }} components={{ max: <span /> }} />
        </span>
      </div>
    </div>
  );
}

export const StorageMeter = StorageRing;

export function StorageBar({ used, max, onRefresh }: { used: number; max: number; onRefresh?: () => Promise<void> }) {
  const { t } = useTranslation();
  const sizeText = useSize();
  const [spinning, setSpinning] = useState(false);
  if (!(max > 0)) return null;
  const percent = usedPercent(used, max);
  const strip = (text: string) => text.replace('.0 ', ' ');
  return (
    <div className="zq-storage-bar" title={t('storage.used', { percent: Math.round(percent), used: strip(sizeText(used)), max: strip(sizeText(max)) })}>
      <div className="zq-storage-bar-track">
        <div className={`zq-storage-bar-fill${percent > STORAGE_WARNING_PERCENT ? ' zq-warning' : ''}`} style={{ width: `${percent}%` }} />
      </div>
      {onRefresh && (
        <button
          type="button"
          className={`zq-icon-button${spinning ? ' zq-spin' : ''}`}
          aria-label={t('refresh')}
          onClick={async () => {
            setSpinning(true);
            const started = Date.now();
            try {
              await onRefresh();
            } finally {
              setTimeout(() => setSpinning(false), Math.max(0, REFRESH_SPIN_MIN_MS - (Date.now() - started)));
            }
          }}
        >
          <ArrowClockwise aria-hidden="true" />
        </button>
      )}
    </div>
  );
}

export function StorageSection({ title, badge, children, defaultOpen = false }: { title: ReactNode; badge?: ReactNode; children: ReactNode; defaultOpen?: boolean }) {
  const [open, setOpen] = useState(defaultOpen);
  return (
    <section className="zq-storage-section">
      <button type="button" className="zq-disclosure" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span>{title}</span>
        {badge !== undefined && <span className="zq-badge">{badge}</span>}
        <CaretDown aria-hidden="true" className={open ? 'zq-rotated' : undefined} />
      </button>
      {open && <div className="zq-storage-section-body">{children}</div>}
    </section>
  );
}
