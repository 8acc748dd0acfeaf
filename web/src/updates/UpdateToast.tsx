// The desktop program's update toast. Mounting it starts the update checks; it shows the current
// offer, nothing when there is none. A required update cannot be dismissed.
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { UpdateToastCard } from '../ui/UpdateToastCard';
import { copyScoopCommand, dismissUpdateOffer, openChangelog, openDownloads, restartToInstall, startUpdateScheduling, useUpdateOffer, useUpdateState } from './updates';

export function UpdateToast() {
  const { t } = useTranslation('common');
  const offer = useUpdateOffer();
  const state = useUpdateState();
  useEffect(() => startUpdateScheduling(), []);
  if (offer === null) return null;
  const required = offer.mode === 'download' && offer.required === true;
  const restarting = offer.mode === 'restart' && state.phase === 'restarting';
  const action =
    offer.mode === 'restart'
      ? { label: t('update.restart'), onClick: () => void restartToInstall(), busy: restarting }
      : offer.mode === 'scoop'
        ? { label: t('update.copyCommand'), onClick: () => void copyScoopCommand() }
        : { label: t('update.download'), onClick: openDownloads };
  return (
    <UpdateToastCard
      tone={required ? 'warning' : 'info'}
      title={required ? t('update.required') : t('update.available')}
      version={offer.version}
      {...(required ? {} : { onChangelog: openChangelog })}
      action={action}
      {...(required || restarting ? {} : { onDismiss: dismissUpdateOffer })}
      marker={{ 'data-update-toast': offer.mode }}
    />
  );
}
