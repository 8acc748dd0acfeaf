// The calendar's dialogs: the event window (create and edit), the series question, and the read-only
// window of a subscribed calendar's event.

import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { intlLocale } from '../i18n/locales';
import { renderMarkdownSafe } from '../markdown/render';
import type { NoteRecord } from '../notes/noteRecord';
import { notesRepo } from '../notes/notesRepo';
import type { CalendarPrefs } from '../settings/pagePrefs';
import { isValidDay } from '../syntax/days';
import { Modal, ModalFooter } from '../ui/Modal';
import type { CalendarActions, Question } from './calendarActions';
import { AlertsView } from './AlertsView';
import type { Answer } from './calendarEditing';
import { CustomRepeat } from './CustomRepeat';
import { AlertRow, RepeatSelect } from './ScheduleFields';
import type { CalendarEntry } from './calendarLayout';
import { bodyEditableInWindow, draftOfItem, editChanges, newEventDraft, switchAllDay, trackersOfDraft, type EventDraft } from './calendarModel';
import { formatSchedule } from './formatSchedule';
import { defaultTimeSlot, parseTypedTime, readSchedule } from './schedule';

export type EventTarget = { kind: 'create'; day: string; time?: string; timeEnd?: string } | { kind: 'edit'; id: string; occurrence: string | null };

type Props = {
  target: EventTarget;
  item: NoteRecord | null;
  calendar: CalendarPrefs;
  folderId: string | null;
  tags: string[];
  /** The weekday the user's weeks start on (0 Sunday), for the order of the weekday choices. */
  firstWeekday: number;
  actions: CalendarActions;
  onClose: () => void;
  onSaved: () => void;
  onOpenFull: (id: string) => void;
};

export function CalendarEventModal({ target, item, calendar, folderId, tags, firstWeekday, actions, onClose, onSaved, onOpenFull }: Props) {
  const { t, i18n } = useTranslation('shell');
  const slot = useMemo(() => defaultTimeSlot(new Date()), []);
  const defaults = { timed: calendar.alertTimed, allDay: calendar.alertAllDay };
  const shown = useMemo(
    () => (target.kind === 'create' ? newEventDraft(target.day, slot, defaults, target.time, target.timeEnd) : item ? draftOfItem(item, target.occurrence, slot) : null),
    // The window keeps the values it opened with while it stays open.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
  const [draft, setDraft] = useState<EventDraft | null>(shown);
  const [error, setError] = useState('');
  const [sheet, setSheet] = useState<'repeat' | 'alerts' | null>(null);
  if (!draft || !shown) return null;
  const isNew = target.kind === 'create';
  const bodyEditable = bodyEditableInWindow(shown.body);
  const change = (patch: Partial<EventDraft>) => setDraft({ ...draft, ...patch });

  const setTime = (field: 'time' | 'timeEnd', text: string) => {
    const time = parseTypedTime(text);
    if (time) change({ [field]: time });
  };

  const save = async (openAfter = false) => {
    if (!isValidDay(draft.day)) {
      setError(t('calendarView.event.badDay'));
      return;
    }
    if (target.kind === 'create') {
      const created = await notesRepo.createNote(draft.title.trim(), draft.body, tags, false, 'event', folderId, { trackers: trackersOfDraft(draft) });
      onSaved();
      onClose();
      if (openAfter) onOpenFull(created.id);
      return;
    }
    if (!item) return;
    if (draft.title !== shown.title || (bodyEditable && draft.body !== shown.body)) {
      await notesRepo.updateNote(item.id, { title: draft.title.trim(), ...(bodyEditable ? { body: draft.body } : {}) });
    }
    const changes = editChanges(shown, draft);
    onClose();
    if (Object.keys(changes).length > 0 && !(openAfter && shown.repeat)) await actions.edit(item.id, target.occurrence, changes);
    onSaved();
    if (openAfter) onOpenFull(item.id);
  };

  return (
    <Modal title={isNew ? t('calendarView.event.new') : t('calendarView.event.edit')} onClose={onClose} className="zq-cal-event">
      <form
        className="zq-cal-event-form"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <input className="zq-input zq-cal-event-title" autoFocus placeholder={t('calendarView.event.addTitle')} aria-label={t('calendarView.event.addTitle')} value={draft.title} onChange={(event) => change({ title: event.target.value })} />
        <div className="zq-cal-event-row">
          <label>
            {t('calendarView.event.day')}
            <input type="date" className="zq-input" value={draft.day} onChange={(event) => isValidDay(event.target.value) && change({ day: event.target.value })} />
          </label>
          <label>
            {t('calendarView.event.endDay')}
            <input type="date" className="zq-input" value={draft.end} min={draft.day} onChange={(event) => change({ end: isValidDay(event.target.value) && event.target.value > draft.day ? event.target.value : '' })} />
          </label>
          <label className="zq-cal-event-check">
            <input type="checkbox" checked={draft.allDay} onChange={(event) => setDraft(switchAllDay(draft, event.target.checked, isNew, defaults, slot))} />
            {t('calendarView.event.allDay')}
          </label>
        </div>
        {!draft.allDay ? (
          <div className="zq-cal-event-row">
            <label>
              {t('calendarView.event.starts')}
              <input className="zq-input" key={`s${draft.time}`} defaultValue={draft.time} data-time="start" onBlur={(event) => setTime('time', event.target.value)} />
            </label>
            <label>
              {t('calendarView.event.endsAt')}
              <input className="zq-input" key={`e${draft.timeEnd}`} defaultValue={draft.timeEnd} data-time="end" onBlur={(event) => setTime('timeEnd', event.target.value)} />
            </label>
          </div>
        ) : null}
        <RepeatSelect day={draft.day} rule={draft.repeat} onChange={(repeat) => change({ repeat })} onCustom={() => setSheet('repeat')} />
        <AlertRow alerts={draft.alerts} onOpen={() => setSheet('alerts')} />
        {bodyEditable ? (
          <textarea className="zq-input" rows={4} aria-label={t('calendarView.event.body')} placeholder={t('calendarView.event.body')} value={draft.body} onChange={(event) => change({ body: event.target.value })} />
        ) : (
          <div className="zq-cal-event-rich">
            <div className="zq-markdown" dangerouslySetInnerHTML={{ __html: renderMarkdownSafe(shown.body, i18n.language) }} />
            <p className="zq-hint">{t('calendarView.event.richBody')}</p>
          </div>
        )}
        {error ? <p role="alert">{error}</p> : null}
        <ModalFooter>
          {!isNew && item ? (
            <button
              type="button"
              className="zq-button zq-button-quiet"
              onClick={() => {
                onClose();
                void actions.deleteOccurrence(item.id, target.kind === 'edit' && target.occurrence ? target.occurrence : shown.day).then(onSaved);
              }}
            >
              {t('calendarView.event.delete')}
            </button>
          ) : null}
          <button type="button" className="zq-button zq-button-quiet" onClick={() => void save(true)}>
            {t('calendarView.event.fullEditor')}
          </button>
          <button type="submit" className="zq-button zq-button-primary">
            {t('calendarView.event.save')}
          </button>
        </ModalFooter>
      </form>
      {sheet === 'repeat' ? <CustomRepeat day={draft.day} current={draft.repeat} firstWeekday={firstWeekday} onApply={(repeat) => change({ repeat })} onClose={() => setSheet(null)} /> : null}
      {sheet === 'alerts' ? (
        <AlertsView day={draft.day} allDay={draft.allDay} alerts={draft.alerts} defaultAllDay={calendar.alertAllDay} onApply={(alerts) => change({ alerts, alertsTouched: true })} onClose={() => setSheet(null)} />
      ) : null}
    </Modal>
  );
}

const ANSWERS: Answer[] = ['this', 'following', 'all'];

export function QuestionDialog({ question, onAnswer }: { question: Question; onAnswer: (answer: Answer | null) => void }) {
  const { t, i18n } = useTranslation('shell');
  const day = new Intl.DateTimeFormat(intlLocale(i18n.language), { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' }).format(new Date(`${question.day}T00:00:00Z`));
  return (
    <Modal title={question.kind === 'change' ? t('calendarView.question.change') : t('calendarView.question.delete')} onClose={() => onAnswer(null)} layer={2} className="zq-confirm-panel">
      <p>
        <strong>{question.title.trim() || t('calendarView.untitled')}</strong> · {day}
      </p>
      <ModalFooter>
        {ANSWERS.map((answer) => (
          <button key={answer} type="button" className={answer === 'this' ? 'zq-button zq-button-primary' : 'zq-button'} data-answer={answer} onClick={() => onAnswer(answer)}>
            {t(`calendarView.question.${answer}`)}
          </button>
        ))}
      </ModalFooter>
    </Modal>
  );
}

/** Links of a feed event's body become their text: nothing in a subscribed calendar is followed. */
function withoutLinks(html: string): string {
  const doc = new DOMParser().parseFromString(`<div>${html}</div>`, 'text/html');
  for (const link of [...doc.querySelectorAll('a')]) link.replaceWith(doc.createTextNode(link.textContent ?? ''));
  return doc.body.firstElementChild?.innerHTML ?? '';
}

export function FeedEventModal({ entry, item, onClose }: { entry: CalendarEntry; item: NoteRecord | null; onClose: () => void }) {
  const { t, i18n } = useTranslation('shell');
  const schedule = item ? readSchedule(item.trackers, 'event', entry.occurrence) : null;
  const body = item?.body ? withoutLinks(renderMarkdownSafe(item.body, i18n.language)) : '';
  return (
    <Modal title={entry.title.trim() || t('calendarView.untitled')} onClose={onClose} className="zq-cal-feed-event">
      <div data-feed-event="true">
        {schedule ? <p className="zq-cal-feed-when">{formatSchedule(schedule, t)}</p> : null}
        {body ? <div className="zq-markdown" dangerouslySetInnerHTML={{ __html: body }} /> : null}
        <p className="zq-hint">{t('calendarView.fromFeed', { name: entry.feed ?? '' })}</p>
      </div>
    </Modal>
  );
}
