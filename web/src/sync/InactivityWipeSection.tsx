// The account's inactivity switch in the settings window: whether the service deletes its copy
// after a chosen period with no device, extension or command line online, and when that would be.
// Turning it on asks first; with note bodies in the user's own storage it also asks whether that
// storage is emptied when it fires.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { layerSnapshot, serviceClient } from '../account/signInLayer';
import { HelpQuestions } from '../help/HelpQuestions';
import { ensureSyncStatusLoaded } from '../i18n';
import { notesInStorageNow, ownStorageNow } from '../ownStorage/ownStorageUse';
import { loadLocalSettings, updateSettings } from '../settings/settingsStore';
import { SwitchRow } from '../ui/Presentational';
import { DEFAULT_DMS_MONTHS, DMS_PERIODS, readInactivityWipe, setInactivityWipe, type InactivityWipe } from './inactivityWipe';

export type InactivityWipePort = {
  read: () => Promise<InactivityWipe | null>;
  write: (months: number | null) => Promise<InactivityWipe | null>;
  /** Whether this account's note bodies live in the user's own storage. */
  notesInStorage: () => boolean;
  /** Whether this device reaches that storage now. */
  storageReachable: () => boolean;
  /** The account's answer, or null when it was never asked (armed before the notes moved). */
  wipesStorage: () => boolean | null;
  setWipesStorage: (on: boolean) => void;
};

function appPort(): InactivityWipePort | null {
  const account = layerSnapshot().account;
  const client = serviceClient();
  if (account === null || account.localOnly || client === null) return null;
  return {
    read: () => readInactivityWipe(client, account.pubkey),
    write: (months) => setInactivityWipe(client, account.pubkey, months),
    notesInStorage: () => notesInStorageNow(account.pubkey),
    storageReachable: () => ownStorageNow(account.pubkey)?.use === 'bucket',
    wipesStorage: () => loadLocalSettings().dmsWipesStorage ?? null,
    setWipesStorage: (on) => void updateSettings((current) => (current.dmsWipesStorage === on ? current : { ...current, dmsWipesStorage: on })),
  };
}

/** A period in the reader's language: whole years when it divides by 12, else months. */
export function periodText(months: number, locale: string): string {
  const years = months % 12 === 0;
  return new Intl.NumberFormat(locale, { style: 'unit', unit: years ? 'year' : 'month', unitDisplay: 'long' }).format(years ? months / 12 : months);
}

export function InactivityWipeSection({ port: given }: { port?: InactivityWipePort | null }) {
  const { t, i18n, ready } = useTranslation('syncStatus');
  // Read once: the section belongs to the account open when it was shown.
  const [port] = useState(() => (given === undefined ? appPort() : given));
  const [state, setState] = useState<InactivityWipe | 'loading' | 'failed'>('loading');
  const [chosen, setChosen] = useState<number>(DEFAULT_DMS_MONTHS);
  const [asking, setAsking] = useState(false);
  const [emptyToo, setEmptyToo] = useState(false);
  const [busy, setBusy] = useState(false);
  const [saveFailed, setSaveFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);

  useEffect(() => void ensureSyncStatusLoaded(), []);
  useEffect(() => {
    if (port === null) return;
    let live = true;
    setState('loading');
    port.read().then(
      (found) => live && setState(found ?? 'failed'),
      () => live && setState('failed'),
    );
    return () => {
      live = false;
    };
  }, [port, attempt]);

  if (port === null || !ready) return null;
  const write = async (months: number | null, afterwards?: () => void) => {
    setBusy(true);
    setSaveFailed(false);
    try {
      const next = await port.write(months).catch(() => null);
      if (next === null) {
        setSaveFailed(true);
        return;
      }
      afterwards?.();
      setState(next);
    } finally {
      setBusy(false);
    }
  };

  const heading = (
    <>
      <h3>{t('dmsSettings.title')}</h3>
      <p className="zq-hint">{t('dmsSettings.tab')}</p>
    </>
  );
  if (state === 'loading') {
    return (
      <section data-setting="me.dms" data-dms-settings="loading" aria-busy="true">
        {heading}
      </section>
    );
  }
  if (state === 'failed') {
    return (
      <section data-setting="me.dms" data-dms-settings="failed">
        {heading}
        <p role="alert">{t('dmsSettings.loadFailed')}</p>
        <button type="button" className="zq-button" data-dms-settings-action="retry" onClick={() => setAttempt((n) => n + 1)}>
          {t('dmsSettings.retry')}
        </button>
      </section>
    );
  }

  const armed = state.months !== null;
  const months = state.months ?? chosen;
  const period = (value: number) => periodText(value, i18n.language);
  const notesThere = port.notesInStorage();
  // Only a device that reaches the storage could empty it, so only such a device asks.
  const storageAsk = notesThere && port.storageReachable();
  const wipes = port.wipesStorage();
  const deletesOn = state.deletesOn === null ? null : new Date(state.deletesOn);
  return (
    <section data-setting="me.dms" data-dms-settings={armed ? 'on' : 'off'}>
      {heading}
      <SwitchRow
        label={t('dmsSettings.switch')}
        checked={armed || asking}
        onChange={(on) => {
          if (busy) return;
          if (!on && asking) return setAsking(false);
          if (on) {
            setEmptyToo(port.wipesStorage() === true);
            return setAsking(true);
          }
          void write(null);
        }}
      />
      <label className="zq-setting-row">
        {t('dmsSettings.deleteAfter')}{' '}
        <select
          value={months}
          disabled={busy}
          data-dms-period=""
          onChange={(event) => {
            const next = Number(event.target.value);
            // An armed switch takes a new period at once; an off one keeps it for turning on.
            if (armed) void write(next);
            else setChosen(next);
          }}
        >
          {DMS_PERIODS.map((value) => (
            <option key={value} value={value}>
              {period(value)}
            </option>
          ))}
        </select>
      </label>
      <p className="zq-hint">{t('dmsSettings.deleteAfterHint')}</p>
      <HelpQuestions surface="dms" />
      {asking && (
        <div className="zq-callout" role="alertdialog" aria-label={t('dmsSettings.confirmTitle')} data-dms-confirm-on="">
          <strong>{t('dmsSettings.confirmTitle')}</strong>
          <p>{t('dmsSettings.confirmBody', { period: period(months) })}</p>
          {storageAsk && (
            <label>
              <input type="checkbox" checked={emptyToo} data-dms-empty-storage="" onChange={(event) => setEmptyToo(event.target.checked)} /> {t('dmsSettings.emptyStorage')}
            </label>
          )}
          <div className="zq-own-storage-actions">
            <button
              type="button"
              className="zq-button zq-button-danger"
              disabled={busy}
              data-dms-settings-action="turn-on"
              onClick={() =>
                void write(months, () => {
                  // The answer belongs to this arming: storage emptying follows the switch it was asked with.
                  if (storageAsk) port.setWipesStorage(emptyToo);
                  setAsking(false);
                })
              }
            >
              {t('dmsSettings.turnOn')}
            </button>
            <button type="button" className="zq-button" disabled={busy} onClick={() => setAsking(false)}>
              {t('dmsSettings.cancel')}
            </button>
          </div>
        </div>
      )}
      {saveFailed && (
        <p className="zq-tone-danger" role="alert" data-dms-save-failed="">
          {t('dmsSettings.saveFailed')}
        </p>
      )}
      {armed && (
        <dl className="zq-dms-timer">
          <dt>{t('dmsSettings.timer')}</dt>
          <dd data-dms-timer="">
            {period(state.months!)}
            <p className="zq-hint">{t('dmsSettings.timerHint')}</p>
          </dd>
          {deletesOn !== null && !Number.isNaN(deletesOn.getTime()) && (
            <>
              <dt>{t('dmsSettings.deletesOn')}</dt>
              <dd data-dms-deletes-on={state.deletesOn}>
                {deletesOn.toLocaleDateString(i18n.language)}
                <p className="zq-hint">{t('dmsSettings.deletesOnHint')}</p>
              </dd>
            </>
          )}
        </dl>
      )}
      {notesThere && !storageAsk && (
        <p className="zq-hint" data-dms-storage="unreachable">
          {t('dmsSettings.storageUnreachable')}
        </p>
      )}
      {armed && storageAsk && wipes === true && (
        <p className="zq-hint" data-dms-storage="emptied">
          {t('dmsSettings.storageEmptied')}
        </p>
      )}
      {armed && storageAsk && wipes === null && (
        <p className="zq-hint" data-dms-storage="armed-before">
          {t('dmsSettings.storageArmedBefore')}
        </p>
      )}
      <div className="zq-callout">
        <strong>{t('dmsSettings.factsTitle')}</strong>
        <ul>
          <li>{t('dmsSettings.factKeep')}</li>
          <li>{t('dmsSettings.factNoWarning')}</li>
        </ul>
      </div>
    </section>
  );
}
