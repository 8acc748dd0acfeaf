// The custom repeat sheet over the event window: period, interval, weekdays or month mode, and the end
// of the series. It hands back a rule; the window writes it with the rest of its changes on saving.

import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { intlLocale } from '../i18n/locales';
import { weekdayOf } from '../syntax/days';
import { ModalFooter } from '../ui/Modal';
import { CalendarSheet } from './CalendarSheet';
import { customRepeatForm, customRule, offersLastDay, presetNth, readCount, readInterval, readUntil, toggleWeekday, type CustomRepeatForm, type MonthMode, type RepeatEnd } from './calendarEditing';
import { describeRepeat, weekdayName } from './formatSchedule';
import type { RepeatRule } from './schedule';

const PERIODS: Array<RepeatRule['every']> = ['day', 'week', 'month', 'year'];
const NTH_KEYS = { 1: 'first', 2: 'second', 3: 'third', 4: 'fourth', [-1]: 'last' } as const;

type Props = {
  day: string;
  current: RepeatRule | null;
  firstWeekday: number;
  onApply: (rule: RepeatRule) => void;
  onClose: () => void;
};

export function CustomRepeat({ day, current, firstWeekday, onApply, onClose }: Props) {
  const { t, i18n } = useTranslation('shell');
  const locale = intlLocale(i18n.language);
  const [form, setForm] = useState<CustomRepeatForm>(() => customRepeatForm(current, day));
  const change = (patch: Partial<CustomRepeatForm>) => setForm({ ...form, ...patch });
  const rule = customRule(form, day);
  const interval = readInterval(form.interval);
  const countBad = form.end === 'count' && readCount(form.count) === null;
  const untilBad = form.end === 'until' && readUntil(form.until, day) === null;
  const weekday = weekdayOf(day);
  const nth = form.month === 'nth' ? form.nth : presetNth(day);
  const order = Array.from({ length: 7 }, (_, index) => (firstWeekday + index) % 7);

  return (
    <CalendarSheet
      title={t('calendarView.custom.title')}
      sheet="repeat"
      onClose={onClose}
      onSubmit={() => {
        if (!rule) return;
        onApply(rule);
        onClose();
      }}
    >
      <div className="zq-cal-event-row">
        <label>
          {t('calendarView.custom.every')}
          <input
            className="zq-input zq-cal-number"
            inputMode="numeric"
            data-field="interval"
            value={form.interval}
            onChange={(event) => change({ interval: event.target.value })}
            onBlur={() => change({ interval: String(interval) })}
          />
        </label>
        <label>
          {t('calendarView.custom.period')}
          <select className="zq-input" data-field="every" value={form.every} onChange={(event) => change({ every: event.target.value as RepeatRule['every'] })}>
            {PERIODS.map((period) => (
              <option key={period} value={period}>
                {t(`calendarView.custom.unit.${period}`, { count: interval })}
              </option>
            ))}
          </select>
        </label>
      </div>
      {form.every === 'week' ? (
        <div className="zq-cal-alert-presets" role="group" aria-label={t('calendarView.custom.on')}>
          {order.map((index) => {
            const on = form.weekdays.includes(index);
            return (
              <button
                key={index}
                type="button"
                className="zq-button zq-button-quiet"
                data-weekday={index}
                aria-pressed={on}
                aria-label={weekdayName(index, locale, 'long')}
                disabled={on && form.weekdays.length === 1}
                onClick={() => change({ weekdays: toggleWeekday(form.weekdays, index) })}
              >
                {weekdayName(index, locale, 'short')}
              </button>
            );
          })}
        </div>
      ) : null}
      {form.every === 'month' ? (
        <fieldset className="zq-cal-alerts" data-field="month">
          <legend>{t('calendarView.custom.on')}</legend>
          {(['day', 'nth', ...(offersLastDay(form, day) ? ['last'] : [])] as MonthMode[]).map((mode) => (
            <label key={mode} className="zq-cal-event-check">
              <input type="radio" name="month" value={mode} checked={form.month === mode} onChange={() => change({ month: mode, nth })} />
              {mode === 'day'
                ? t('calendarView.custom.monthDay', { day: Number(day.slice(8, 10)) })
                : mode === 'nth'
                  ? t('calendarView.custom.monthNth', { nth: t(`schedule.nth.${NTH_KEYS[nth]}`), weekday: weekdayName(weekday, locale, 'long') })
                  : t('calendarView.custom.monthLast')}
            </label>
          ))}
        </fieldset>
      ) : null}
      <fieldset className="zq-cal-alerts" data-field="ends">
        <legend>{t('calendarView.custom.ends')}</legend>
        {(['never', 'until', 'count'] as RepeatEnd[]).map((end) => (
          <div key={end} className="zq-cal-event-row">
            <label className="zq-cal-event-check">
              <input type="radio" name="ends" value={end} checked={form.end === end} onChange={() => change({ end })} />
              {t(`calendarView.custom.end.${end}`)}
            </label>
            {end === 'until' && form.end === 'until' ? (
              <input
                type="date"
                className="zq-input"
                data-field="until"
                aria-label={t('calendarView.custom.end.until')}
                aria-invalid={untilBad || undefined}
                min={day}
                value={form.until}
                onChange={(event) => change({ until: event.target.value })}
                onBlur={() => {
                  const read = readUntil(form.until, day);
                  if (read) change({ until: read });
                }}
              />
            ) : null}
            {end === 'count' && form.end === 'count' ? (
              <input
                className="zq-input zq-cal-number"
                inputMode="numeric"
                data-field="count"
                aria-label={t('calendarView.custom.end.count')}
                aria-invalid={countBad || undefined}
                value={form.count}
                onChange={(event) => change({ count: event.target.value })}
              />
            ) : null}
          </div>
        ))}
        {countBad ? <p role="alert" className="zq-hint">{t('calendarView.custom.badCount')}</p> : null}
        {untilBad ? <p role="alert" className="zq-hint">{t('calendarView.event.badDay')}</p> : null}
      </fieldset>
      <p className="zq-cal-sheet-summary" data-summary="">
        {rule ? describeRepeat(rule, day, t) : '\u00a0'}
      </p>
      <ModalFooter>
        <button type="button" className="zq-button zq-button-quiet" onClick={onClose}>
          {t('common:cancel')}
        </button>
        <button type="submit" className="zq-button zq-button-primary" disabled={!rule}>
          {t('calendarView.custom.apply')}
        </button>
      </ModalFooter>
    </CalendarSheet>
  );
}
