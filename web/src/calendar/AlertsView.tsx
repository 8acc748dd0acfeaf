// The alerts sheet over the event window: the presets switched on and off, a custom lead time, a
// specific date, and the five-alert limit. It works on a copy and hands the list back on "Done".

import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { intlLocale } from '../i18n/locales';
import { isValidDay } from '../syntax/days';
import { ModalFooter } from '../ui/Modal';
import { readWholeNumber } from './calendarLayout';
import { CalendarSheet } from './CalendarSheet';
import { alertKey, alertLabel, alertsFull, ALL_DAY_PRESETS, allDayAlertTime, customAlert, sortAlerts, TIMED_PRESETS, toggleAlert, type CustomUnit } from './calendarEditing';
import { parseTypedTime, type AlertRule } from './schedule';

const TIMED_UNITS: CustomUnit[] = ['minutes', 'hours', 'days', 'weeks'];
const ALL_DAY_UNITS: CustomUnit[] = ['days', 'weeks'];

type Props = {
  day: string;
  allDay: boolean;
  alerts: AlertRule[];
  defaultAllDay: { at: string } | null;
  onApply: (alerts: AlertRule[]) => void;
  onClose: () => void;
};

/** The amount field as read: a whole number, else NaN so `customAlert` refuses it (and any out of its range). */
function readAmount(text: string): number {
  return readWholeNumber(text, 0, Number.MAX_SAFE_INTEGER) ?? NaN;
}

export function AlertsView({ day, allDay, alerts: initial, defaultAllDay, onApply, onClose }: Props) {
  const { t, i18n } = useTranslation('shell');
  const locale = intlLocale(i18n.language);
  const [alerts, setAlerts] = useState<AlertRule[]>(() => sortAlerts(initial));
  const at = allDayAlertTime(alerts, defaultAllDay);
  const [amount, setAmount] = useState('1');
  const [unit, setUnit] = useState<CustomUnit>(allDay ? 'days' : 'hours');
  const [customAt, setCustomAt] = useState(at);
  const [onDay, setOnDay] = useState(day);
  const [onAt, setOnAt] = useState(at);

  const presets: AlertRule[] = allDay ? ALL_DAY_PRESETS.map((days) => ({ days, at })) : TIMED_PRESETS.map((before) => ({ before }));
  const held = (alert: AlertRule) => alerts.some((own) => alertKey(own) === alertKey(alert));
  const full = alertsFull(alerts);

  const customTime = parseTypedTime(customAt);
  const custom = allDay && !customTime ? null : customAlert(readAmount(amount), unit, allDay, customTime ?? at);
  const amountBad = customAlert(readAmount(amount), unit, allDay, at) === null;
  const specificTime = parseTypedTime(onAt);
  const specific: AlertRule | null = isValidDay(onDay) && specificTime ? { on: onDay, at: specificTime } : null;
  const add = (alert: AlertRule | null) => {
    if (alert && !held(alert)) setAlerts(toggleAlert(alerts, alert));
  };

  return (
    <CalendarSheet
      title={t('calendarView.alertsSheet.title')}
      sheet="alerts"
      onClose={onClose}
      onSubmit={() => {
        onApply(alerts);
        onClose();
      }}
    >
      <p className="zq-cal-sheet-summary" data-summary="">
        {alerts.length === 0 ? t('calendarView.alert.none') : alerts.map((alert) => alertLabel(alert, t, locale)).join(' · ')}
      </p>
      <div className="zq-cal-alert-presets" data-presets="">
        {presets.map((alert) => {
          const on = held(alert);
          return (
            <button key={alertKey(alert)} type="button" className="zq-button zq-button-quiet" aria-pressed={on} disabled={!on && full} onClick={() => setAlerts(toggleAlert(alerts, alert))}>
              {alertLabel(alert, t, locale)}
            </button>
          );
        })}
        <button type="button" className="zq-button zq-button-quiet" data-alert-none="" onClick={() => setAlerts([])}>
          {t('calendarView.alert.none')}
        </button>
      </div>
      {alerts
        .filter((alert) => !presets.some((preset) => alertKey(preset) === alertKey(alert)))
        .map((alert) => (
          <button key={alertKey(alert)} type="button" className="zq-button zq-button-quiet" data-remove-alert={alertKey(alert)} onClick={() => setAlerts(alerts.filter((own) => alertKey(own) !== alertKey(alert)))}>
            {t('calendarView.alert.remove', { alert: alertLabel(alert, t, locale) })}
          </button>
        ))}
      <fieldset className="zq-cal-alerts" data-field="custom" disabled={full}>
        <legend>{t('calendarView.alertsSheet.custom')}</legend>
        <div className="zq-cal-event-row">
          <label>
            {t('calendarView.alertsSheet.amount')}
            <input className="zq-input zq-cal-number" inputMode="numeric" data-field="amount" aria-invalid={amountBad || undefined} value={amount} onChange={(event) => setAmount(event.target.value)} />
          </label>
          <label>
            {t('calendarView.alertsSheet.unit')}
            <select className="zq-input" data-field="unit" value={unit} onChange={(event) => setUnit(event.target.value as CustomUnit)}>
              {(allDay ? ALL_DAY_UNITS : TIMED_UNITS).map((name) => (
                <option key={name} value={name}>
                  {t(`calendarView.alertsSheet.units.${name}`)}
                </option>
              ))}
            </select>
          </label>
          {allDay ? (
            <label>
              {t('calendarView.alertsSheet.at')}
              <input className="zq-input zq-cal-number" data-field="customAt" aria-invalid={!customTime || undefined} value={customAt} onChange={(event) => setCustomAt(event.target.value)} />
            </label>
          ) : null}
          <button type="button" className="zq-button" data-add="custom" disabled={full || !custom || held(custom)} onClick={() => add(custom)}>
            {t('calendarView.alertsSheet.add')}
          </button>
        </div>
        {amountBad ? <p role="alert" className="zq-hint">{t('calendarView.alertsSheet.badAmount')}</p> : null}
      </fieldset>
      <fieldset className="zq-cal-alerts" data-field="specific" disabled={full}>
        <legend>{t('calendarView.alertsSheet.specific')}</legend>
        <div className="zq-cal-event-row">
          <label>
            {t('calendarView.event.day')}
            <input type="date" className="zq-input" data-field="onDay" aria-invalid={!isValidDay(onDay) || undefined} value={onDay} onChange={(event) => setOnDay(event.target.value)} />
          </label>
          <label>
            {t('calendarView.alertsSheet.at')}
            <input className="zq-input zq-cal-number" data-field="onAt" aria-invalid={!specificTime || undefined} value={onAt} onChange={(event) => setOnAt(event.target.value)} />
          </label>
          <button type="button" className="zq-button" data-add="specific" disabled={full || !specific || held(specific)} onClick={() => add(specific)}>
            {t('calendarView.alertsSheet.add')}
          </button>
        </div>
      </fieldset>
      {(allDay && !customTime) || !specificTime ? <p role="alert" className="zq-hint">{t('calendarView.alertsSheet.badTime')}</p> : null}
      {full ? <p className="zq-hint" data-limit="">{t('calendarView.alert.limit')}</p> : null}
      <ModalFooter>
        <button type="button" className="zq-button zq-button-quiet" onClick={onClose}>
          {t('common:cancel')}
        </button>
        <button type="submit" className="zq-button zq-button-primary">
          {t('calendarView.alertsSheet.done')}
        </button>
      </ModalFooter>
    </CalendarSheet>
  );
}
