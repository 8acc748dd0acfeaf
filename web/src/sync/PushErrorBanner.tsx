// The banner of notes the last pass could not push; a dismissed banner stays hidden until the
// count or the last message changes.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { PushError } from './pushFailures';
import { bannerErrors } from './useSync';

export function PushErrorBanner({ errors }: { errors: readonly PushError[] }) {
  const { t } = useTranslation('notes');
  const { count, last } = bannerErrors(errors);
  const shown = `${count}|${last ?? ''}`;
  const [dismissed, setDismissed] = useState<string | null>(null);
  if (count === 0 || dismissed === shown) return null;
  return (
    <section className="zq-note-notice" role="status" data-push-errors="">
      <p>{t('syncBanner.failed', { count })}</p>
      {last ? <p>{t('syncBanner.lastError', { message: last })}</p> : null}
      <button type="button" onClick={() => setDismissed(shown)}>
        {t('syncBanner.dismiss')}
      </button>
    </section>
  );
}
