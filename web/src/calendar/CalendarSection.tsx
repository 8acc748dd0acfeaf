// The calendar section of the notes view: day, week and month views and the agenda over the user's
// dated items and the subscribed calendars' events. Layout comes from calendarLayout.ts, writes from
// calendarActions.ts; this file only draws and routes pointer and drag input.

import { CaretLeft, CaretRight, Funnel } from '@phosphor-icons/react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { readText, writeText } from '../core/storage';
import { intlLocale } from '../i18n/locales';
import type { NoteRecord } from '../notes/noteRecord';
import { notesRepo } from '../notes/notesRepo';
import { passGateFor } from '../notesView/pinGate';
import { weekStartOf } from '../templates/templateEngine';
import { ContextMenu, type MenuEntry } from '../ui/ContextMenu';
import { addDays, dayNumber, localDay } from '../syntax/days';
import { createCalendarActions, dropChange, nextWeekStart, type Question } from './calendarActions';
import type { Answer } from './calendarEditing';
import {
  agendaEarlier, agendaLater, agendaOrder, agendaRows, agendaWindow, canDrag, cellChips, CALENDAR_DRAG_TYPE, CALENDAR_KINDS, clickSlot, dayTimeline, dragRange, entriesByDay,
  entryKey, HIDDEN_KINDS_KEY, ITEMS_DRAG_TYPE, isoWeek, minutesOf, monthRows, readDragPayload, readHiddenKinds, viewForDays, weekBars, weekOf, writeHiddenKinds, ALL_DAY_CHIPS,
  type CalendarEntry, type CalendarKind, type DatedSource,
} from './calendarLayout';
import { CalendarEventModal, FeedEventModal, QuestionDialog, type EventTarget } from './CalendarEventModal';
import { DayCounter } from './DayCounter';
import { ScheduleView } from './ScheduleView';
import { pageLocal, readUnseen, writeUnseen } from './reminderRuntime';
import { useFeedEvents } from './useFeedWatch';
import type { CalendarPrefs } from '../settings/pagePrefs';
import { useSettingsRecord } from '../settings/panes/useSettingsRecord';
import type { CustomHabit } from '../trackers/factorsAndHabits';
import { buildFocusEngine, type FocusEngine, type FocusMark } from '../trackers/trackerFocus';
import { liveMedications, wellnessRangeOrDefault } from '../trackers/wellnessRange';
import type { CalendarKey } from '../shortcuts/keyHandler';
import './calendar.css';

export type CalendarView = 'day' | 'week' | 'month' | 'agenda';
const VIEWS: CalendarView[] = ['day', 'week', 'month', 'agenda'];
export const CALENDAR_VIEW_KEY = 'tessellarium.calendarView';
const HOUR_PX = 48;
export const CALENDAR_TRACKERS_KEY = 'tessellarium.calendarTrackers';

// The trackers whose marks the cells show; ids of a wrong shape are dropped, a broken value shows none.
function readFocusIds(): string[] {
  try {
    const stored = JSON.parse(readText(CALENDAR_TRACKERS_KEY) ?? '[]') as unknown;
    return Array.isArray(stored) ? stored.filter((id): id is string => typeof id === 'string' && id.length >= 1 && id.length <= 64) : [];
  } catch {
    return [];
  }
}

function readView(): CalendarView {
  try {
    const stored = JSON.parse(readText(CALENDAR_VIEW_KEY) ?? 'null') as { view?: unknown } | null;
    return VIEWS.includes(stored?.view as CalendarView) ? (stored!.view as CalendarView) : 'month';
  } catch {
    return 'month';
  }
}

function useToday(): { today: string; minute: number } {
  const read = () => {
    const now = new Date();
    return { today: localDay(now), minute: now.getHours() * 60 + now.getMinutes() };
  };
  const [now, setNow] = useState(read);
  useEffect(() => {
    const timer = setInterval(() => setNow(read()), 60_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

export type CalendarSectionProps = {
  items: readonly NoteRecord[];
  calendar: CalendarPrefs;
  weekStart: 'auto' | 'mon' | 'sun' | 'sat';
  folderId: string | null;
  tags: string[];
  /** Whether an item's title is hidden behind the PIN. */
  isHidden: (item: NoteRecord) => boolean;
  onOpen: (id: string) => void;
  onChanged: () => void;
  /** Days to bring into view (from the quick switcher); they stay marked until the user moves on. */
  show?: { from: string; to: string } | null;
  /** The days asked for are shown; the request can be dropped. */
  onShown?: () => void;
  /** Opens quick add with the day filled in. */
  onQuickAdd?: (day: string) => void;
  /** Where the calendar's single keys reach it while it is shown. */
  keys?: { current: ((key: CalendarKey) => void) | null };
};

const WEEK_START_NUMBER = { mon: 1, sun: 0, sat: 6 } as const;

export function CalendarSection({ items, calendar, weekStart, folderId, tags, isHidden, onOpen, onChanged, show = null, onShown, onQuickAdd, keys }: CalendarSectionProps) {
  const { t, i18n } = useTranslation('shell');
  const locale = intlLocale(i18n.language);
  const { today, minute } = useToday();
  const [view, setViewState] = useState<CalendarView>(readView);
  const [cursor, setCursor] = useState(today);
  const [hidden, setHidden] = useState(() => readHiddenKinds(readText(HIDDEN_KINDS_KEY)));
  const [calendarsMenu, setCalendarsMenu] = useState<DOMRect | null>(null);
  const [question, setQuestion] = useState<{ question: Question; answer: (value: Answer | null) => void } | null>(null);
  const [target, setTarget] = useState<EventTarget | null>(null);
  const [feedEntry, setFeedEntry] = useState<CalendarEntry | null>(null);
  const [counterDay, setCounterDay] = useState<string | null>(null);
  const [scheduleOf, setScheduleOf] = useState<{ id: string; occurrence: string } | null>(null);
  const [menu, setMenu] = useState<{ entries: MenuEntry[]; point: { x: number; y: number } } | null>(null);
  const feeds = useFeedEvents();
  const [unseenVersion, setUnseenVersion] = useState(0);
  // Items whose alert rang today and that were not opened since; read again with the minute tick.
  const unseen = useMemo(() => {
    void unseenVersion;
    void minute;
    return readUnseen(pageLocal, Date.now());
  }, [unseenVersion, minute]);
  const openUnseen = (id: string) => {
    writeUnseen(pageLocal, readUnseen(pageLocal, Date.now()).filter((held) => held !== id), Date.now());
    setUnseenVersion((value) => value + 1);
    onOpen(id);
  };
  const firstDay = weekStart === 'auto' ? weekStartOf(locale) : WEEK_START_NUMBER[weekStart];

  const setView = (next: CalendarView) => {
    setViewState(next);
    writeText(CALENDAR_VIEW_KEY, JSON.stringify({ view: next }));
  };
  const [marked, setMarked] = useState<{ from: string; to: string } | null>(null);
  // Before paint, so the asked-for days replace the stored view without a frame of it.
  useLayoutEffect(() => {
    if (!show) return;
    const shown = viewForDays(show.from, show.to, firstDay);
    setCursor(shown.cursor);
    setView(shown.view);
    setMarked(show.from <= show.to ? show : { from: show.to, to: show.from });
    onShown?.();
    // A request is taken once, when it arrives.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [show]);
  const isMarked = (day: string) => (marked !== null && day >= marked.from && day <= marked.to ? 'true' : undefined);
  const toggleKind = (kind: CalendarKind) => {
    const next = new Set(hidden);
    if (next.has(kind)) next.delete(kind);
    else next.add(kind);
    setHidden(next);
    writeText(HIDDEN_KINDS_KEY, writeHiddenKinds(next));
  };

  const byId = useMemo(() => new Map(items.map((item) => [item.id, item])), [items]);
  const [focusIds, setFocusIds] = useState(readFocusIds);
  const { settings } = useSettingsRecord();
  // Built only while marks are shown or being picked: it reads every journal day of the range.
  const focus = useMemo<FocusEngine | null>(
    () =>
      focusIds.length === 0 && calendarsMenu === null
        ? null
        : buildFocusEngine({
            notes: items, isGated: (item) => isHidden(item as NoteRecord), trackerSettings: settings.trackerSettings, medications: liveMedications(settings.medications),
            customHabits: settings.customHabits as unknown as CustomHabit[], factors: settings.factors, rangeId: wellnessRangeOrDefault(),
            t: (key, options) => i18n.t(key, options), language: locale, today,
          }),
    [focusIds.length, calendarsMenu, items, isHidden, settings, i18n, locale, today],
  );
  const toggleFocus = (id: string) => {
    const next = focusIds.includes(id) ? focusIds.filter((held) => held !== id) : [...focusIds, id];
    setFocusIds(next);
    writeText(CALENDAR_TRACKERS_KEY, JSON.stringify(next));
  };
  const sources = useMemo<DatedSource[]>(() => {
    const own = items
      .filter((item) => item.trashed !== 1 && item.deleted !== 1 && item.trackers)
      .map((item) => ({ id: item.id, title: isHidden(item) ? t('calendarView.locked') : item.title, type: item.type, trackers: item.trackers }));
    const fromFeeds = feeds.flatMap((feed) => feed.items.map((item) => ({ id: item.id, title: item.title, type: 'event', trackers: item.trackers, feed: feed.name })));
    return [...own, ...fromFeeds];
  }, [items, feeds, isHidden, t]);
  const feedBodies = useMemo(() => new Map(feeds.flatMap((feed) => feed.items.map((item) => [item.id, item] as const))), [feeds]);

  const actions = useMemo(
    () =>
      createCalendarActions({
        getNote: notesRepo.getNote,
        updateNote: (id, patch) => notesRepo.updateNote(id, patch),
        trashNote: notesRepo.trashNote,
        detachCopy: notesRepo.detachCopy,
        ask: (asked) => new Promise<Answer | null>((resolve) => setQuestion({ question: asked, answer: resolve })),
        passPin: (item) => passGateFor([item], 'unlock'),
        changed: onChanged,
      }),
    [onChanged],
  );

  const range = useMemo(() => {
    if (view === 'day') return { from: cursor, to: cursor, days: [cursor] };
    if (view === 'week') {
      const days = weekOf(cursor, firstDay);
      return { from: days[0]!, to: days[6]!, days };
    }
    const rows = monthRows(cursor, firstDay);
    return { from: rows[0]![0]!, to: rows.at(-1)![6]!, days: rows.flat() };
  }, [view, cursor, firstDay]);
  const byDay = useMemo(() => entriesByDay(sources, addDays(range.from, -1), range.to, hidden), [sources, range, hidden]);

  const step = (direction: number) => {
    setMarked(null);
    if (view === 'day') setCursor(addDays(cursor, direction));
    else if (view === 'week') setCursor(addDays(cursor, 7 * direction));
    else {
      const date = new Date(Date.UTC(Number(cursor.slice(0, 4)), Number(cursor.slice(5, 7)) - 1 + direction, 1));
      setCursor(date.toISOString().slice(0, 10));
    }
  };

  const goToday = () => {
    setMarked(null);
    setCursor(today);
  };
  const newEvent = () => setTarget({ kind: 'create', day: view === 'month' || view === 'agenda' ? today : cursor });
  const chooseView = (next: CalendarView) => {
    setMarked(null);
    setView(next);
  };
  // Re-pointed with every render so a key acts on the view as it is drawn now.
  useEffect(() => {
    if (!keys) return;
    keys.current = (key) => {
      if (key === 'today') goToday();
      else if (key === 'new') newEvent();
      else chooseView(key);
    };
    return () => {
      keys.current = null;
    };
  });

  const heading = useMemo(() => {
    const date = new Date(dayNumber(cursor) * 86_400_000);
    if (view === 'day') return new Intl.DateTimeFormat(locale, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' }).format(date);
    return new Intl.DateTimeFormat(locale, { month: 'long', year: 'numeric', timeZone: 'UTC' }).format(date);
  }, [cursor, view, locale]);

  const openEntry = (entry: CalendarEntry) => {
    if (entry.feed !== undefined) setFeedEntry(entry);
    else if (entry.kind === 'event') setTarget({ kind: 'edit', id: entry.id, occurrence: entry.repeating ? entry.occurrence : null });
    else onOpen(entry.id);
  };

  const entryMenu = (entry: CalendarEntry, point: { x: number; y: number }) => {
    if (entry.feed !== undefined || entry.line !== undefined) return;
    const item = byId.get(entry.id);
    if (!item) return;
    const entries: MenuEntry[] = [];
    if (entry.kind === 'contact') entries.push({ kind: 'item', id: 'open', label: t('calendarView.menu.openContact'), onSelect: () => onOpen(entry.id) });
    else if (entry.kind === 'vault') entries.push({ kind: 'item', id: 'open', label: t('calendarView.menu.openVault'), onSelect: () => onOpen(entry.id) });
    else {
      if (entry.repeating) entries.push({ kind: 'header', label: longDay(entry.occurrence, locale) });
      entries.push({
        kind: 'item',
        id: 'schedule',
        label: item.type === 'journal' ? t('calendarView.menu.entryDate') : t('calendarView.menu.dateReminders'),
        onSelect: () => setScheduleOf({ id: entry.id, occurrence: entry.occurrence }),
      });
      const move = (id: string, label: string, day: string) => {
        if (day !== entry.occurrence) entries.push({ kind: 'item', id, label, onSelect: () => void actions.edit(entry.id, entry.occurrence, dropChange(entry.occurrence, day)) });
      };
      move('today', t('calendarView.menu.moveToday'), today);
      move('tomorrow', t('calendarView.menu.moveTomorrow'), addDays(today, 1));
      move('nextWeek', t('calendarView.menu.moveNextWeek'), nextWeekStart(today, firstDay));
      if (entry.kind === 'event') {
        entries.push({ kind: 'separator' });
        entries.push({ kind: 'item', id: 'duplicate', label: t('calendarView.menu.duplicate'), onSelect: () => void notesRepo.duplicateNote(entry.id).then(onChanged) });
        entries.push({ kind: 'item', id: 'delete', label: t('calendarView.menu.deleteEvent'), onSelect: () => void actions.deleteOccurrence(entry.id, entry.occurrence) });
      } else if (entry.kind === 'note' || entry.kind === 'task') {
        entries.push({ kind: 'separator' });
        entries.push({
          kind: 'item',
          id: 'remove',
          label: t('calendarView.menu.removeFromCalendar'),
          onSelect: () => void actions.removeDate(entry.id),
        });
      }
    }
    setMenu({ entries, point });
  };

  const dayMenu = (day: string, point: { x: number; y: number }) => {
    setMenu({
      point,
      entries: [
        { kind: 'item', id: 'new', label: t('calendarView.menu.newEventOnDay'), onSelect: () => setTarget({ kind: 'create', day }) },
        ...(onQuickAdd ? [{ kind: 'item', id: 'quickAdd', label: t('calendarView.menu.quickAdd'), onSelect: () => onQuickAdd(day) } as MenuEntry] : []),
        {
          kind: 'item',
          id: 'show',
          label: t('calendarView.menu.showDay'),
          onSelect: () => {
            setCursor(day);
            setView('day');
          },
        },
        { kind: 'item', id: 'count', label: t('calendarView.menu.countDays'), onSelect: () => setCounterDay(day) },
      ],
    });
  };

  const dragStart = (entry: CalendarEntry, grab: string, edge?: 'end') => (event: DragEvent) => {
    event.stopPropagation();
    event.dataTransfer.setData(CALENDAR_DRAG_TYPE, JSON.stringify({ id: entry.id, occurrence: entry.occurrence, grab, ...(edge ? { edge } : {}) }));
    event.dataTransfer.effectAllowed = 'move';
  };
  const acceptDrag = (event: DragEvent) => {
    if (event.dataTransfer.types.includes(CALENDAR_DRAG_TYPE) || event.dataTransfer.types.includes(ITEMS_DRAG_TYPE)) {
      event.preventDefault();
      event.dataTransfer.dropEffect = 'move';
    }
  };
  const drop = (day: string, time?: string) => (event: DragEvent) => {
    event.preventDefault();
    const payload = readDragPayload(event.dataTransfer.getData(CALENDAR_DRAG_TYPE));
    if (payload) {
      const dragged = sources.find((source) => source.id === payload.id);
      if (!dragged || dragged.feed !== undefined) return;
      void actions.edit(payload.id, payload.occurrence, dropChange(payload.grab, day, time, payload.edge));
      return;
    }
    const ids = readItemIds(event.dataTransfer.getData(ITEMS_DRAG_TYPE));
    if (ids.length > 0) void actions.scheduleItems(ids, day, time);
  };

  const chip = (entry: CalendarEntry, day: string) => (
    <button
      type="button"
      key={entryKey(entry)}
      className="zq-cal-chip"
      data-kind={entry.kind}
      data-feed={entry.feed !== undefined ? 'true' : undefined}
      data-entry={entry.id}
      draggable={canDrag(entry)}
      onDragStart={canDrag(entry) ? dragStart(entry, day) : undefined}
      onClick={(event) => {
        event.stopPropagation();
        openEntry(entry);
      }}
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
        entryMenu(entry, { x: event.clientX, y: event.clientY });
      }}
    >
      {entry.time ? <span className="zq-cal-chip-time">{entry.time}</span> : null}
      <span className="zq-cal-chip-title">{entry.title || t('calendarView.untitled')}</span>
    </button>
  );

  // The month shows every single-day entry in its cells; the day and week views keep timed ones on the grid.
  const weekRow = (days: string[], maxChips: number, showNumbers: boolean, allDayOnly = false) => {
    const { bars, hidden: hiddenBars } = weekBars(days, byDay);
    return (
      <div className="zq-cal-week-row" key={days[0]}>
        {showNumbers && calendar.weekNumbers ? <div className="zq-cal-weeknum">{isoWeek(days[0]!)}</div> : null}
        <div className="zq-cal-row-grid">
          {days.map((day, column) => {
            const chips = agendaOrder((byDay.get(day) ?? []).filter((entry) => !entry.span && !(allDayOnly && entry.time)));
            const { shown, more } = cellChips(chips, hiddenBars[column]!, maxChips);
            return (
              <div
                key={day}
                className="zq-cal-cell"
                data-day={day}
                data-today={day === today ? 'true' : undefined}
                data-marked={isMarked(day)}
                data-outside={view === 'month' && day.slice(0, 7) !== cursor.slice(0, 7) ? 'true' : undefined}
                style={{ gridColumn: column + 1 }}
                onDragOver={acceptDrag}
                onDrop={drop(day)}
                onDoubleClick={() => setTarget({ kind: 'create', day })}
                onContextMenu={(event) => {
                  event.preventDefault();
                  dayMenu(day, { x: event.clientX, y: event.clientY });
                }}
              >
                {view === 'month' ? (
                  <button type="button" className="zq-cal-daynum" onClick={() => { setCursor(day); setView('day'); }}>
                    {Number(day.slice(8, 10))}
                  </button>
                ) : null}
                <div className="zq-cal-bar-space" />
                {focus && focusIds.length > 0 ? <DayMarks marks={focus.marksOn(day, focusIds)} onOpen={onOpen} /> : null}
                {shown.map((entry) => chip(entry, day))}
                {more > 0 ? (
                  <button type="button" className="zq-cal-more" onClick={() => { setCursor(day); setView('day'); }}>
                    {t('calendarView.more', { count: more })}
                  </button>
                ) : null}
              </div>
            );
          })}
          {bars.map((bar) => (
            <div
              key={bar.key}
              className="zq-cal-bar"
              data-kind={bar.entry.kind}
              data-entry={bar.entry.id}
              data-continues-left={bar.continuesLeft ? 'true' : undefined}
              data-continues-right={bar.continuesRight ? 'true' : undefined}
              style={{ gridColumn: `${bar.first + 1} / ${bar.last + 2}`, top: `calc(var(--zq-cal-bar-top) + ${bar.lane} * 22px)` }}
              draggable={canDrag(bar.entry)}
              onDragStart={canDrag(bar.entry) ? dragStart(bar.entry, days[bar.first]!) : undefined}
              onClick={() => openEntry(bar.entry)}
              onContextMenu={(event) => {
                event.preventDefault();
                entryMenu(bar.entry, { x: event.clientX, y: event.clientY });
              }}
            >
              <span className="zq-cal-bar-title">{bar.entry.title || t('calendarView.untitled')}</span>
              {!bar.continuesRight && canDrag(bar.entry) ? (
                <span className="zq-cal-bar-end" title={t('calendarView.endHandle')} draggable onDragStart={dragStart(bar.entry, days[bar.last]!, 'end')} />
              ) : null}
            </div>
          ))}
        </div>
      </div>
    );
  };

  return (
    <section className="zq-calendar" aria-label={t('calendarView.label')} data-view={view}>
      <header className="zq-cal-toolbar">
        <button type="button" className="zq-button" onClick={goToday}>
          {t('calendarView.today')}
        </button>
        <button type="button" className="zq-icon-button" aria-label={t('calendarView.previous')} onClick={() => step(-1)} disabled={view === 'agenda'}>
          <CaretLeft size={16} className="zq-flip-rtl" />
        </button>
        <button type="button" className="zq-icon-button" aria-label={t('calendarView.next')} onClick={() => step(1)} disabled={view === 'agenda'}>
          <CaretRight size={16} className="zq-flip-rtl" />
        </button>
        <h2 className="zq-cal-heading">{view === 'agenda' ? t('calendarView.views.agenda') : heading}</h2>
        <div className="zq-cal-views" role="tablist" aria-label={t('calendarView.viewsLabel')}>
          {VIEWS.map((name) => (
            <button key={name} type="button" role="tab" aria-selected={view === name} data-view-button={name} onClick={() => chooseView(name)}>
              {t(`calendarView.views.${name}`)}
            </button>
          ))}
        </div>
        <button type="button" className="zq-button" onClick={(event) => setCalendarsMenu(event.currentTarget.getBoundingClientRect())}>
          <Funnel size={14} aria-hidden="true" /> {t('calendarView.calendars')}
        </button>
        <button type="button" className="zq-button zq-button-primary" onClick={newEvent}>
          {t('calendarView.newEvent')}
        </button>
      </header>
      {unseen.some((id) => byId.has(id)) ? (
        <div className="zq-cal-unseen" role="region" aria-label={t('calendarView.unseen')} data-unseen="">
          <span>{t('calendarView.unseen')}</span>
          {unseen
            .filter((id) => byId.has(id))
            .map((id) => (
              <button key={id} type="button" className="zq-cal-chip" data-unseen-item={id} onClick={() => openUnseen(id)}>
                {isHidden(byId.get(id)!) ? t('calendarView.locked') : byId.get(id)!.title || t('calendarView.untitled')}
              </button>
            ))}
        </div>
      ) : null}
      {view === 'month' ? (
        <div className="zq-cal-month">
          <div className="zq-cal-weekdays" data-numbers={calendar.weekNumbers ? 'true' : undefined}>
            {calendar.weekNumbers ? <div className="zq-cal-weeknum" /> : null}
            {range.days.slice(0, 7).map((day) => (
              <div key={day}>{new Intl.DateTimeFormat(locale, { weekday: 'short', timeZone: 'UTC' }).format(new Date(dayNumber(day) * 86_400_000))}</div>
            ))}
          </div>
          {monthRows(cursor, firstDay).map((days) => weekRow(days, ALL_DAY_CHIPS, true))}
        </div>
      ) : view === 'agenda' ? (
        <Agenda sources={sources} hidden={hidden} today={today} locale={locale} chip={chip} />
      ) : (
        <TimeGrid
          days={range.days}
          byDay={byDay}
          today={today}
          minute={minute}
          hourStart={calendar.hourStart}
          locale={locale}
          allDayRow={weekRow(range.days, ALL_DAY_CHIPS, false, true)}
          onCreate={(day, time, timeEnd) => setTarget({ kind: 'create', day, time, timeEnd })}
          onDayMenu={dayMenu}
          onDragOver={acceptDrag}
          onDrop={drop}
          block={(entry, day) => chip(entry, day)}
        />
      )}
      {calendarsMenu ? (
        <ContextMenu
          anchor={{ top: calendarsMenu.top, left: calendarsMenu.left, bottom: calendarsMenu.bottom, right: calendarsMenu.right, width: calendarsMenu.width, height: calendarsMenu.height }}
          label={t('calendarView.calendars')}
          onClose={() => setCalendarsMenu(null)}
          entries={[
            ...CALENDAR_KINDS.map((kind): MenuEntry => ({ kind: 'item', id: kind, label: t(`calendarView.kinds.${kind}`), checked: !hidden.has(kind), onSelect: () => toggleKind(kind) })),
            ...(feeds.length > 0 ? [{ kind: 'separator' } as MenuEntry, ...feeds.map((feed): MenuEntry => ({ kind: 'header', label: feed.name }))] : []),
            { kind: 'separator' } as MenuEntry,
            { kind: 'header', label: i18n.t('trackers:focus.title') } as MenuEntry,
            ...(focus && focus.choices.length > 0
              ? focus.choices.map((choice): MenuEntry => ({ kind: 'item', id: `focus:${choice.id}`, label: choice.name, checked: focusIds.includes(choice.id), onSelect: () => toggleFocus(choice.id) }))
              : [{ kind: 'header', label: i18n.t('trackers:focus.empty') } as MenuEntry]),
          ]}
        />
      ) : null}
      {menu ? <ContextMenu entries={menu.entries} point={menu.point} onClose={() => setMenu(null)} label={t('calendarView.label')} /> : null}
      {question ? (
        <QuestionDialog
          question={question.question}
          onAnswer={(answer) => {
            question.answer(answer);
            setQuestion(null);
          }}
        />
      ) : null}
      {target ? (
        <CalendarEventModal
          target={target}
          item={target.kind === 'edit' ? byId.get(target.id) ?? null : null}
          calendar={calendar}
          folderId={folderId}
          tags={tags}
          firstWeekday={firstDay}
          actions={actions}
          onClose={() => setTarget(null)}
          onSaved={onChanged}
          onOpenFull={onOpen}
        />
      ) : null}
      {scheduleOf && byId.get(scheduleOf.id) ? (
        <ScheduleView item={byId.get(scheduleOf.id)!} occurrence={scheduleOf.occurrence} calendar={calendar} firstWeekday={firstDay} actions={actions} onClose={() => setScheduleOf(null)} />
      ) : null}
      {counterDay ? <DayCounter day={counterDay} today={today} onClose={() => setCounterDay(null)} /> : null}
      {feedEntry ? <FeedEventModal entry={feedEntry} item={feedBodies.get(feedEntry.id) ?? null} onClose={() => setFeedEntry(null)} /> : null}
    </section>
  );
}

function readItemIds(text: string): string[] {
  try {
    const value = JSON.parse(text) as unknown;
    return Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string') : [];
  } catch {
    return [];
  }
}

export function longDay(day: string, locale: string): string {
  return new Intl.DateTimeFormat(locale, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' }).format(new Date(dayNumber(day) * 86_400_000));
}

type TimeGridProps = {
  days: string[];
  byDay: ReadonlyMap<string, readonly CalendarEntry[]>;
  today: string;
  minute: number;
  hourStart: string;
  locale: string;
  allDayRow: React.ReactNode;
  onCreate: (day: string, time: string, timeEnd: string) => void;
  onDayMenu: (day: string, point: { x: number; y: number }) => void;
  onDragOver: (event: DragEvent) => void;
  onDrop: (day: string, time?: string) => (event: DragEvent) => void;
  block: (entry: CalendarEntry, day: string) => React.ReactNode;
};

function TimeGrid({ days, byDay, today, minute, hourStart, locale, allDayRow, onCreate, onDayMenu, onDragOver, onDrop, block }: TimeGridProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const [selecting, setSelecting] = useState<{ day: string; from: number; to: number } | null>(null);
  useLayoutEffect(() => {
    if (scroller.current) scroller.current.scrollTop = (minutesOf(hourStart) / 60) * HOUR_PX;
  }, [hourStart, days.length]);
  const minuteAt = (event: { clientY: number; currentTarget: Element }) => ((event.clientY - event.currentTarget.getBoundingClientRect().top) / HOUR_PX) * 60;
  const finish = useCallback(() => {
    if (!selecting) return;
    const slot = Math.abs(selecting.to - selecting.from) < 15 ? clickSlot(selecting.from) : dragRange(selecting.from, selecting.to);
    setSelecting(null);
    onCreate(selecting.day, slot.time, slot.timeEnd);
  }, [selecting, onCreate]);
  return (
    <div className="zq-cal-timegrid">
      <div className="zq-cal-grid-head" style={{ gridTemplateColumns: `56px repeat(${days.length}, 1fr)` }}>
        <div />
        {days.map((day) => (
          <div key={day} className="zq-cal-grid-day" data-today={day === today ? 'true' : undefined}>
            {new Intl.DateTimeFormat(locale, { weekday: 'short', day: 'numeric', timeZone: 'UTC' }).format(new Date(dayNumber(day) * 86_400_000))}
          </div>
        ))}
      </div>
      <div className="zq-cal-allday">{allDayRow}</div>
      <div className="zq-cal-grid-scroll" ref={scroller}>
        <div className="zq-cal-grid-body" style={{ gridTemplateColumns: `56px repeat(${days.length}, 1fr)`, height: 24 * HOUR_PX }}>
          <div className="zq-cal-hours">
            {Array.from({ length: 24 }, (_, hour) => (
              <div key={hour} style={{ height: HOUR_PX }}>{hour === 0 ? '' : `${String(hour).padStart(2, '0')}:00`}</div>
            ))}
          </div>
          {days.map((day) => {
            const blocks = dayTimeline(byDay.get(day) ?? [], byDay.get(addDays(day, -1)) ?? []);
            return (
              <div
                key={day}
                className="zq-cal-column"
                data-day={day}
                onPointerDown={(event: ReactPointerEvent<HTMLDivElement>) => {
                  if (event.button !== 0 || event.target !== event.currentTarget) return;
                  const at = minuteAt(event);
                  event.currentTarget.setPointerCapture?.(event.pointerId);
                  setSelecting({ day, from: at, to: at });
                }}
                onPointerMove={(event) => selecting && selecting.day === day && setSelecting({ ...selecting, to: minuteAt(event) })}
                onPointerUp={finish}
                onContextMenu={(event) => {
                  if (event.target !== event.currentTarget) return;
                  event.preventDefault();
                  onDayMenu(day, { x: event.clientX, y: event.clientY });
                }}
                onDragOver={onDragOver}
                onDrop={(event) => {
                  const slot = clickSlot(minuteAt(event));
                  onDrop(day, slot.time)(event);
                }}
              >
                {selecting && selecting.day === day ? (
                  <div className="zq-cal-selection" style={selectionStyle(selecting.from, selecting.to)} />
                ) : null}
                {blocks.map((placed) => (
                  <div
                    key={`${entryKey(placed.entry)}|${placed.start}`}
                    className="zq-cal-block"
                    style={{ top: (placed.start / 60) * HOUR_PX, height: ((placed.end - placed.start) / 60) * HOUR_PX, left: `${(placed.column / placed.columns) * 100}%`, width: `${100 / placed.columns}%` }}
                  >
                    {block(placed.entry, day)}
                  </div>
                ))}
                {day === today ? <div className="zq-cal-now" style={{ top: (minute / 60) * HOUR_PX }} aria-hidden="true" /> : null}
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}

function selectionStyle(from: number, to: number) {
  const slot = Math.abs(to - from) < 15 ? clickSlot(from) : dragRange(from, to);
  const start = minutesOf(slot.time);
  return { top: (start / 60) * HOUR_PX, height: ((minutesOf(slot.timeEnd) - start) / 60) * HOUR_PX };
}

type AgendaProps = {
  sources: DatedSource[];
  hidden: ReadonlySet<CalendarKind>;
  today: string;
  locale: string;
  chip: (entry: CalendarEntry, day: string) => React.ReactNode;
};

function Agenda({ sources, hidden, today, locale, chip }: AgendaProps) {
  const { t } = useTranslation('shell');
  const [search, setSearch] = useState('');
  const [window, setWindow] = useState(() => agendaWindow(today, false));
  const searching = search.trim() !== '';
  const shown = searching ? agendaWindow(today, true) : window;
  const byDay = useMemo(() => entriesByDay(sources, shown.from, shown.to, hidden), [sources, shown.from, shown.to, hidden]);
  const rows = useMemo(() => agendaRows(byDay, shown.from, shown.to, today, search), [byDay, shown.from, shown.to, today, search]);
  const relative = new Intl.RelativeTimeFormat(locale, { numeric: 'auto' });
  const earlier = () => {
    const wide = entriesByDay(sources, addDays(today, -1098), window.from, hidden);
    const next = agendaEarlier(today, window.from, (day) => (wide.get(day)?.length ?? 0) > 0);
    if (next) setWindow({ ...window, from: next });
  };
  return (
    <div
      className="zq-cal-agenda"
      onScroll={(event) => {
        const box = event.currentTarget;
        if (!searching && box.scrollTop + box.clientHeight > box.scrollHeight - 200) {
          const to = agendaLater(today, window.to);
          if (to !== window.to) setWindow({ ...window, to });
        }
      }}
    >
      <input type="search" className="zq-input" data-search-field placeholder={t('calendarView.agendaSearch')} value={search} onChange={(event) => setSearch(event.target.value)} aria-label={t('calendarView.agendaSearch')} />
      {!searching ? (
        <button type="button" className="zq-button zq-button-quiet" onClick={earlier}>
          {t('calendarView.showEarlier')}
        </button>
      ) : null}
      {searching && rows.length === 0 ? <p className="zq-cal-empty">{t('calendarView.noMatches')}</p> : null}
      {rows.map((row) =>
        'gap' in row ? (
          <p key={`gap-${row.after}`} className="zq-cal-gap">
            {t('calendarView.nothingFor', { count: row.gap })}
          </p>
        ) : (
          <div key={row.day} className="zq-cal-agenda-day" data-past={row.day < today ? 'true' : undefined} data-today={row.day === today ? 'true' : undefined}>
            <h3>
              {Math.abs(dayNumber(row.day) - dayNumber(today)) <= 1 ? `${capitalise(relative.format(dayNumber(row.day) - dayNumber(today), 'day'), locale)} · ` : ''}
              {longDay(row.day, locale)}
            </h3>
            {row.entries.length === 0 ? <p className="zq-cal-empty">{t('calendarView.nothingToday')}</p> : row.entries.map((entry) => chip(entry, row.day))}
          </div>
        ),
      )}
    </div>
  );
}

// A day's tracker marks: each names its tracker and value and leads to the day's journal entry.
function DayMarks({ marks, onOpen }: { marks: FocusMark[]; onOpen: (id: string) => void }) {
  if (marks.length === 0) return null;
  return (
    <div className="zq-cal-marks">
      {marks.map((mark) => (
        <button
          key={mark.id}
          type="button"
          className="zq-cal-mark"
          data-mark={mark.id}
          data-tone={mark.tone}
          style={{ borderInlineStartColor: mark.color }}
          title={`${mark.name}: ${mark.text}`}
          disabled={mark.entryId === null}
          onClick={(event) => {
            event.stopPropagation();
            if (mark.entryId) onOpen(mark.entryId);
          }}
        >
          {mark.text}
        </button>
      ))}
    </div>
  );
}

function capitalise(text: string, locale: string): string {
  return text.charAt(0).toLocaleUpperCase(locale) + text.slice(1);
}

export default CalendarSection;
