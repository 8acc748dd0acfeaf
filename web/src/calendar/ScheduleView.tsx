// The date sheet of one calendar item at an occurrence ("Date & reminders", "Entry date" for journal
// entries): quick dates, a month to pick from, the item's day fields, times, repeat and alerts. It works
// on a copy and writes one change set through the calendar actions on "Done"; "Cancel" writes nothing.

import { CaretLeft, CaretRight } from '@phosphor-icons/react';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { intlLocale } from '../i18n/locales';
import type { NoteRecord } from '../notes/noteRecord';
import type { CalendarPrefs } from '../settings/pagePrefs';
import { addMonths, dayNumber, isValidDay } from '../syntax/days';
import { reminderTimePicks } from '../syntax/reminders';
import { Modal, ModalFooter } from '../ui/Modal';
import { AlertsView } from './AlertsView';
import type { CalendarActions } from './calendarActions';
import {
  endPick, eventStartPick, monthPick, quickPick, sheetAllDay, sheetChanges, sheetKind, taskDuePick, taskStartPick, type SheetDraft,
} from './calendarEditing';
import { minutesOf, monthRows } from './calendarLayout';
import { CustomRepeat } from './CustomRepeat';
import { AlertRow, RepeatSelect } from './ScheduleFields';
import { defaultTimeSlot, parseTypedTime, readSchedule } from './schedule';

type Props = {
  item: NoteRecord;
  occurrence: string;
  calendar: CalendarPrefs;
  /** The weekday the user's weeks start on (0 Sunday). */
  firstWeekday: number;
  actions: CalendarActions;
  onClose: () => void;
};

function draftOf(item: NoteRecord, occurrence: string): SheetDraft | null {
  const schedule = readSchedule(item.trackers, item.type, item.trackers?.repeat ? occurrence : undefined);
  if (!schedule) return null;
  return { day: schedule.day, end: schedule.end ?? null, time: schedule.time ?? null, timeEnd: schedule.timeEnd ?? null, repeat: schedule.repeat ?? null, alerts: schedule.alerts ?? [] };
}

export function ScheduleView({ item, occurrence, calendar, firstWeekday, actions, onClose }: Props) {
  const { t, i18n } = useTranslation('shell');
  const locale = intlLocale(i18n.language);
  const kind = sheetKind(item.type);
  const slot = useMemo(() => defaultTimeSlot(new Date()), []);
  const picks = useMemo(() => reminderTimePicks(new Date(), calendar.alertAllDay?.at ?? '09:00'), [calendar.alertAllDay]);
  // The sheet keeps the values it opened with while it stays open.
  const [shown] = useState(() => draftOf(item, occurrence));
  const [draft, setDraft] = useState<SheetDraft | null>(shown);
  const [touched, setTouched] = useState({ repeat: false, alerts: false });
  const [month, setMonth] = useState(() => `${(shown?.day ?? occurrence).slice(0, 7)}-01`);
  const [times, setTimes] = useState({ time: shown?.time ?? '', timeEnd: shown?.timeEnd ?? '' });
  const [sheet, setSheet] = useState<'repeat' | 'alerts' | null>(null);
  if (!draft || !shown) return null;

  // Typed times are read as they are typed; one that does not read blocks "Done" and says so.
  const typedTime = times.time === '' ? null : parseTypedTime(times.time);
  const typedEnd = times.timeEnd === '' ? null : parseTypedTime(times.timeEnd);
  const timeBad = draft.time !== null && (typedTime === null || (times.timeEnd !== '' && typedEnd === null));
  const current = { ...draft, time: draft.time === null ? null : typedTime, timeEnd: draft.time === null ? null : typedEnd };
  // Every choice starts from the times as typed, so picking a day never loses them.
  const base = timeBad ? draft : current;
  const change = (next: SheetDraft) => {
    setDraft(next);
    if (next.time !== base.time || next.timeEnd !== base.timeEnd) setTimes({ time: next.time ?? '', timeEnd: next.timeEnd ?? '' });
  };
  const pickDay = (next: SheetDraft) => {
    change(next);
    setMonth(`${next.day.slice(0, 7)}-01`);
  };

  const isEvent = kind === 'event';
  const removable = kind === 'task' || (item.type ?? 'note') === 'note' || item.type === '';
  const showsEnd = isEvent || draft.timeEnd !== null;
  const title = kind === 'journal' ? t('calendarView.schedule.entryDate') : t('calendarView.schedule.title');

  const save = async () => {
    if (timeBad) return;
    const changes = sheetChanges(shown, current, touched);
    onClose();
    if (Object.keys(changes).length > 0) await actions.edit(item.id, occurrence, changes);
  };

  const dateField = (label: string, field: string, value: string, onPick: (day: string) => void, extra?: { min?: string }) => (
    <label>
      {label}
      <input type="date" className="zq-input" data-field={field} value={value} min={extra?.min} onChange={(event) => isValidDay(event.target.value) && onPick(event.target.value)} />
    </label>
  );

  const inRange = (day: string) => day >= draft.day && day <= (draft.end ?? draft.day);
  const monthTitle = new Intl.DateTimeFormat(locale, { month: 'long', year: 'numeric', timeZone: 'UTC' }).format(new Date(dayNumber(month) * 86_400_000));
  const rows = monthRows(month, firstWeekday);
  const longDay = new Intl.DateTimeFormat(locale, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' });
  const stepMonth = (direction: number) => setMonth(addMonths(month, direction));
  const length = current.time && current.timeEnd ? ((minutesOf(current.timeEnd) - minutesOf(current.time) + 1440) % 1440) : null;

  return (
    <Modal title={title} onClose={onClose} className="zq-cal-event zq-cal-schedule">
      <form
        className="zq-cal-event-form"
        data-sheet="schedule"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <div className="zq-cal-alert-presets" data-quick="">
          {picks.map((pick) => (
            <button key={pick.key} type="button" className="zq-button zq-button-quiet" data-quick={pick.key} onClick={() => pickDay(quickPick(base, pick))}>
              {t(`calendarView.schedule.${pick.key}`)}
            </button>
          ))}
        </div>
        <div className="zq-cal-schedule-month" data-month={month.slice(0, 7)}>
          <div className="zq-cal-event-row">
            <button type="button" className="zq-button zq-button-quiet" aria-label={t('calendarView.previous')} onClick={() => stepMonth(-1)}>
              <CaretLeft aria-hidden />
            </button>
            <span className="zq-cal-sheet-summary">{monthTitle}</span>
            <button type="button" className="zq-button zq-button-quiet" aria-label={t('calendarView.next')} onClick={() => stepMonth(1)}>
              <CaretRight aria-hidden />
            </button>
          </div>
          <div className="zq-cal-schedule-days" role="grid" aria-label={monthTitle}>
            {rows.map((row) => (
              <div key={row[0]} role="row" className="zq-cal-schedule-week">
                {row.map((day) => (
                  <button
                    key={day}
                    type="button"
                    role="gridcell"
                    className="zq-button zq-button-quiet"
                    data-day={day}
                    data-outside={day.slice(0, 7) !== month.slice(0, 7) || undefined}
                    aria-pressed={inRange(day)}
                    aria-label={longDay.format(new Date(dayNumber(day) * 86_400_000))}
                    onClick={() => change(monthPick(kind, base, day))}
                  >
                    {Number(day.slice(8, 10))}
                  </button>
                ))}
              </div>
            ))}
          </div>
        </div>
        <div className="zq-cal-event-row">
          {kind === 'task' ? (
            <>
              <label>
                {t('calendarView.schedule.startDate')}
                <input
                  type="date"
                  className="zq-input"
                  data-field="start"
                  value={draft.end ? draft.day : ''}
                  onChange={(event) => pickDay(taskStartPick(base, isValidDay(event.target.value) ? event.target.value : null))}
                />
              </label>
              {draft.end ? (
                <button type="button" className="zq-button zq-button-quiet" data-field="noStart" onClick={() => pickDay(taskStartPick(base, null))}>
                  {t('calendarView.schedule.none')}
                </button>
              ) : null}
              {dateField(t('calendarView.schedule.dueDate'), 'due', draft.end ?? draft.day, (day) => pickDay(taskDuePick(base, day)))}
            </>
          ) : isEvent ? (
            <>
              {dateField(t('calendarView.event.starts'), 'starts', draft.day, (day) => pickDay(eventStartPick(base, day)))}
              <label>
                {t('calendarView.schedule.ends')}
                <input type="date" className="zq-input" data-field="ends" value={draft.end ?? draft.day} min={draft.day} onChange={(event) => change(endPick(base, isValidDay(event.target.value) ? event.target.value : null))} />
              </label>
              {!draft.end ? <span className="zq-hint">{t('calendarView.schedule.sameDay')}</span> : null}
            </>
          ) : (
            <>
              {dateField(kind === 'journal' ? t('calendarView.schedule.entryDate') : t('calendarView.event.day'), 'day', draft.day, (day) => pickDay(monthPick(kind, base, day)))}
              {draft.end ? dateField(t('calendarView.schedule.ends'), 'ends', draft.end, (day) => change(endPick(base, day)), { min: draft.day }) : null}
            </>
          )}
        </div>
        <div className="zq-cal-event-row">
          {draft.time !== null || isEvent ? (
            <label className="zq-cal-event-check">
              <input type="checkbox" data-field="allDay" checked={draft.time === null} onChange={(event) => change(sheetAllDay(kind, base, event.target.checked, slot))} />
              {t('calendarView.event.allDay')}
            </label>
          ) : (
            <button type="button" className="zq-button zq-button-quiet" data-field="addTime" onClick={() => change(sheetAllDay(kind, base, false, slot))}>
              {t('calendarView.schedule.addTime')}
            </button>
          )}
          {draft.time !== null ? (
            <>
              <label>
                {showsEnd ? t('calendarView.event.starts') : t('calendarView.schedule.time')}
                <input className="zq-input zq-cal-number" data-time="start" aria-invalid={typedTime === null || undefined} value={times.time} onChange={(event) => setTimes({ ...times, time: event.target.value })} />
              </label>
              {showsEnd ? (
                <label>
                  {t('calendarView.event.endsAt')}
                  <input className="zq-input zq-cal-number" data-time="end" aria-invalid={(times.timeEnd !== '' && typedEnd === null) || undefined} value={times.timeEnd} onChange={(event) => setTimes({ ...times, timeEnd: event.target.value })} />
                </label>
              ) : null}
              {length !== null ? (
                <span className="zq-hint" data-length="">
                  {length >= 60 ? t('calendarView.schedule.length', { hours: Math.floor(length / 60), minutes: length % 60 }) : t('calendarView.schedule.lengthMinutes', { minutes: length })}
                </span>
              ) : null}
            </>
          ) : null}
        </div>
        {timeBad ? <p role="alert" className="zq-hint">{t('calendarView.alertsSheet.badTime')}</p> : null}
        {kind !== 'journal' ? (
          <RepeatSelect
            day={draft.day}
            rule={draft.repeat}
            onChange={(repeat) => {
              setDraft({ ...draft, repeat });
              setTouched({ ...touched, repeat: true });
            }}
            onCustom={() => setSheet('repeat')}
          />
        ) : null}
        <AlertRow alerts={draft.alerts} onOpen={() => setSheet('alerts')} />
        <ModalFooter>
          {removable ? (
            <button
              type="button"
              className="zq-button zq-button-quiet"
              data-remove=""
              onClick={() => {
                onClose();
                void actions.removeDate(item.id);
              }}
            >
              {t('calendarView.menu.removeFromCalendar')}
            </button>
          ) : null}
          <button type="button" className="zq-button zq-button-quiet" onClick={onClose}>
            {t('common:cancel')}
          </button>
          <button type="submit" className="zq-button zq-button-primary" disabled={timeBad}>
            {t('calendarView.alertsSheet.done')}
          </button>
        </ModalFooter>
      </form>
      {sheet === 'repeat' ? (
        <CustomRepeat
          day={draft.day}
          current={draft.repeat}
          firstWeekday={firstWeekday}
          onApply={(repeat) => {
            setDraft({ ...draft, repeat });
            setTouched({ ...touched, repeat: true });
          }}
          onClose={() => setSheet(null)}
        />
      ) : null}
      {sheet === 'alerts' ? (
        <AlertsView
          day={draft.day}
          allDay={draft.time === null}
          alerts={draft.alerts}
          defaultAllDay={calendar.alertAllDay}
          onApply={(alerts) => {
            setDraft({ ...draft, alerts });
            setTouched({ ...touched, alerts: true });
          }}
          onClose={() => setSheet(null)}
        />
      ) : null}
    </Modal>
  );
}

