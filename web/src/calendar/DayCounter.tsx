// The day counter, opened from a day's menu: two ends picked as dates or moved by typing a number of
// days, with the weeks, workdays and distance from today of the span.

import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { intlLocale } from '../i18n/locales';
import { isValidDay } from '../syntax/days';
import { Modal, ModalFooter } from '../ui/Modal';
import { countDays, counterLine, dayAfterCount, readCounterDays } from './calendarLayout';

type Props = { day: string; today: string; onClose: () => void };

export function DayCounter({ day, today, onClose }: Props) {
  const { t, i18n } = useTranslation('shell');
  const locale = intlLocale(i18n.language);
  const [from, setFrom] = useState(day);
  const [to, setTo] = useState(day);
  const [includeEnd, setIncludeEnd] = useState(false);
  const [typed, setTyped] = useState<string | null>(null);
  const count = countDays(from, to, includeEnd);
  const typedBad = typed !== null && readCounterDays(typed) === null;

  const pick = (end: 'from' | 'to', value: string) => {
    // A cleared or half-typed date leaves the end where it was.
    if (isValidDay(value)) (end === 'from' ? setFrom : setTo)(value);
  };
  const type = (text: string) => {
    setTyped(text);
    const days = readCounterDays(text);
    if (days !== null) setTo(dayAfterCount(from, days, includeEnd, to < from));
  };

  return (
    <Modal title={t('calendarView.counter.title')} onClose={onClose} className="zq-cal-event zq-cal-counter">
      <div className="zq-cal-event-form" data-counter="">
        <div className="zq-cal-event-row">
          <label>
            {t('calendarView.counter.from')}
            <input type="date" className="zq-input" data-field="from" value={from} onChange={(event) => pick('from', event.target.value)} />
          </label>
          <label>
            {t('calendarView.counter.to')}
            <input type="date" className="zq-input" data-field="to" value={to} onChange={(event) => pick('to', event.target.value)} />
          </label>
          <button
            type="button"
            className="zq-button zq-button-quiet"
            onClick={() => {
              setFrom(to);
              setTo(from);
            }}
          >
            {t('calendarView.counter.swap')}
          </button>
        </div>
        <div className="zq-cal-event-row">
          <label>
            {t('calendarView.counter.dayCount')}
            <input
              className="zq-input zq-cal-number"
              inputMode="numeric"
              data-field="days"
              aria-invalid={typedBad || undefined}
              value={typed ?? String(count.days)}
              onChange={(event) => type(event.target.value)}
              onBlur={() => setTyped(null)}
            />
          </label>
          <label className="zq-cal-event-check">
            <input type="checkbox" data-field="includeEnd" checked={includeEnd} onChange={(event) => setIncludeEnd(event.target.checked)} />
            {t('calendarView.counter.includeEnd')}
          </label>
        </div>
        {typedBad ? (
          <p role="alert" className="zq-hint">
            {t('calendarView.counter.badDays')}
          </p>
        ) : null}
        <p className="zq-cal-sheet-summary" data-summary="">
          {counterLine(from, to, includeEnd, today, t, locale) || '\u00a0'}
        </p>
        <ModalFooter>
          <button type="button" className="zq-button zq-button-primary" onClick={onClose}>
            {t('calendarView.counter.close')}
          </button>
        </ModalFooter>
      </div>
    </Modal>
  );
}
