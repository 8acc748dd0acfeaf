// A read-only list of the account's devices, one entry per device slot, newest activity first,
// with this device marked. The notes view opens it from the deletion notice; settings reuse it.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { accountDevices, type AccountDevices } from './accountDevices';
import { deviceSlots, shortDeviceId } from './deviceSlots';

export type DeviceListProps = { load?: () => Promise<AccountDevices> };

export function DeviceList({ load = accountDevices }: DeviceListProps) {
  const { t, i18n } = useTranslation('common');
  const [state, setState] = useState<AccountDevices | 'loading' | 'failed'>('loading');
  useEffect(() => {
    let live = true;
    load().then(
      (found) => live && setState(found),
      () => live && setState('failed'),
    );
    return () => {
      live = false;
    };
  }, [load]);
  if (state === 'loading') return <p className="zq-device-list" aria-busy="true">{t('devices.loading')}</p>;
  if (state === 'failed') return <p className="zq-device-list" role="alert">{t('devices.failed')}</p>;
  const slots = deviceSlots(state.rows, state.selfDeviceId);
  if (slots.length === 0) return <p className="zq-device-list">{t('devices.empty')}</p>;
  const when = (at: string) => {
    const date = new Date(at);
    return Number.isNaN(date.getTime()) ? at : date.toLocaleString(i18n.language);
  };
  return (
    <ul className="zq-device-list" aria-label={t('devices.title')}>
      {slots.map((slot) => {
        const latest = slot.rows[0]!;
        return (
          <li key={slot.key} data-device-id={latest.device_id} data-self={slot.isSelf ? 'true' : undefined}>
            <strong>{latest.device_name || shortDeviceId(latest.device_id)}</strong>
            <span>{latest.platform}</span>
            <time dateTime={slot.lastSeenAt}>{t('devices.lastSeen', { when: when(slot.lastSeenAt) })}</time>
            {slot.isSelf ? <em>{t('devices.thisDevice')}</em> : null}
          </li>
        );
      })}
    </ul>
  );
}
