// The quota banner: the push was refused because the account is over its storage or item limit.
// After 90 days over the storage limit the service pauses sync; that notice cannot be dismissed.
// "View usage" opens the sync panel at the account's storage usage.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { openStorageUsage } from './SyncPanel';

export const QUOTA_GRACE_DAYS = 90;
const DAY_MS = 86_400_000;

export type QuotaState = {
  /** The reason of the last refusal, null when the last pass met none. */
  refused: 'storage' | 'noteCount' | null;
  /** When the account went over its storage limit (the service's time), null when it is not over. */
  exceededSince: string | null;
  /** The service's item limit, null before it is known. */
  maxNotes: number | null;
};

/** Whole days left before sync pauses, 0 once the grace is over; null when the account is not over. */
export function quotaDaysLeft(exceededSince: string | null, now: number): number | null {
  if (exceededSince === null) return null;
  const since = Date.parse(exceededSince);
  if (Number.isNaN(since)) return null;
  const daysOver = Math.max(0, Math.floor((now - since) / DAY_MS));
  return Math.max(0, QUOTA_GRACE_DAYS - daysOver);
}

export function QuotaBanner({ quota, now = Date.now() }: { quota: QuotaState; now?: number }) {
  const { t } = useTranslation('notes');
  const [dismissed, setDismissed] = useState<string | null>(null);
  const daysLeft = quotaDaysLeft(quota.exceededSince, now);
  if (quota.refused === null && daysLeft === null) return null;
  const paused = daysLeft === 0;
  const shown = `${quota.refused ?? ''}|${daysLeft ?? ''}`;
  if (!paused && dismissed === shown) return null;
  const lines: string[] = [];
  if (paused) {
    lines.push(t('quotaBanner.paused'));
  } else {
    if (quota.refused === 'noteCount') {
      lines.push(t('quotaBanner.itemLimit'));
      if (quota.maxNotes !== null) lines.push(t('quotaBanner.itemLimitCount', { count: quota.maxNotes }));
    } else if (quota.refused === 'storage') {
      lines.push(t('quotaBanner.storageFull'), t('quotaBanner.deletedSpace'));
    }
    if (daysLeft !== null) lines.push(t('quotaBanner.daysLeft', { count: daysLeft }));
  }
  return (
    <section className="zq-note-notice" role={paused ? 'alert' : 'status'} data-quota-banner={paused ? 'paused' : (quota.refused ?? 'over')}>
      {lines.map((line) => (
        <p key={line}>{line}</p>
      ))}
      <button type="button" data-quota-open="" onClick={openStorageUsage}>
        {t('quotaBanner.open')}
      </button>
      {paused ? null : (
        <button type="button" onClick={() => setDismissed(shown)}>
          {t('syncBanner.dismiss')}
        </button>
      )}
    </section>
  );
}
