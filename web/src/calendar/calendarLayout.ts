// What the calendar draws where: entries of dated items per day, multi-day bars in week rows, day-cell
// chips with their overflow, the timeline of one day with its clusters and columns, the time-grid steps,
// the day counter and the agenda's windows. Pure arithmetic on "YYYY-MM-DD" days and minutes, so the
// month, week, day and agenda views agree on lanes, columns and counts.

import { addDays, dayNumber, daysBetween, isValidDay, weekdayOf } from '../syntax/days';
import { occurrencesBetween, readSchedule, spanDays, type ItemSchedule, type Trackers } from './schedule';

export type CalendarKind = 'event' | 'note' | 'task' | 'journal' | 'contact' | 'vault';
export const CALENDAR_KINDS: readonly CalendarKind[] = ['event', 'note', 'task', 'journal', 'contact', 'vault'];

/** One drawn occurrence of an item on a day. */
export type CalendarEntry = {
  id: string;
  title: string;
  kind: CalendarKind;
  /** The day this entry is drawn on. */
  day: string;
  /** The occurrence (first day) it belongs to. */
  occurrence: string;
  time?: string;
  timeEnd?: string;
  span?: { start: string; end: string };
  line?: number;
  repeating?: boolean;
  /** The name of the subscribed calendar a read-only feed event comes from. */
  feed?: string;
};

export const BAR_LANES = 2;
export const DEFAULT_LENGTH_MINUTES = 60;
export const SHORTEST_MINUTES = 20;
export const GRID_STEP_MINUTES = 15;
export const LATEST_START = 23 * 60 + 45;
export const LATEST_END = 23 * 60 + 59;
export const ALL_DAY_CHIPS = 3;
export const COUNTER_LIMIT_DAYS = 99_999;
export const DAY_MINUTES = 1440;

export const HIDDEN_KINDS_KEY = 'tessellarium.calendarHiddenKinds';
export const CALENDAR_DRAG_TYPE = 'application/x-tessellarium-calendar';
/** Items dragged from a list: a JSON array of their ids. */
export const ITEMS_DRAG_TYPE = 'application/x-tessellarium-items';

/** The key of one drawn bar or chip. */
export function entryKey(entry: Pick<CalendarEntry, 'id' | 'span' | 'occurrence' | 'line'>): string {
  const base = `${entry.id}|${entry.span?.start ?? entry.occurrence ?? ''}`;
  return entry.line === undefined ? base : `${base}|t${entry.line}`;
}

/** The kinds the user hid; unknown words in the stored list are dropped. */
export function readHiddenKinds(stored: string | null): Set<CalendarKind> {
  if (!stored) return new Set();
  return new Set(stored.split(',').filter((word): word is CalendarKind => (CALENDAR_KINDS as readonly string[]).includes(word)));
}

export function writeHiddenKinds(kinds: ReadonlySet<CalendarKind>): string {
  return CALENDAR_KINDS.filter((kind) => kinds.has(kind)).join(',');
}

export function minutesOf(time: string): number {
  return Number(time.slice(0, 2)) * 60 + Number(time.slice(3, 5));
}

export function timeOfMinutes(minutes: number): string {
  return `${String(Math.floor(minutes / 60)).padStart(2, '0')}:${String(minutes % 60).padStart(2, '0')}`;
}

// ---------------------------------------------------------------------------------------------------
// Entries.

export type DatedSource = { id: string; title: string; type?: string | null; trackers?: Trackers | null; feed?: string };

function kindOf(type: string | null | undefined): CalendarKind {
  if (type === 'event' || type === 'task' || type === 'journal' || type === 'contact' || type === 'vault') return type;
  return 'note';
}

/**
 * Entries per day from `from` to `to` (both included) for items with a schedule; a multi-day occurrence
 * that began before `from` still shows on the days it covers. Hidden kinds are left out.
 */
export function entriesByDay(items: readonly DatedSource[], from: string, to: string, hidden: ReadonlySet<CalendarKind> = new Set()): Map<string, CalendarEntry[]> {
  const out = new Map<string, CalendarEntry[]>();
  if (!isValidDay(from) || !isValidDay(to) || to < from) return out;
  const push = (day: string, entry: CalendarEntry) => {
    const list = out.get(day);
    if (list) list.push(entry);
    else out.set(day, [entry]);
  };
  for (const item of items) {
    const kind = kindOf(item.type);
    if (hidden.has(kind)) continue;
    const schedule: ItemSchedule | null = readSchedule(item.trackers, item.type);
    if (!schedule) continue;
    const length = spanDays(schedule.day, schedule.end);
    for (const occurrence of occurrencesBetween(schedule.day, schedule.repeat, addDays(from, -length), to)) {
      const base: CalendarEntry = { id: item.id, title: item.title, kind, day: occurrence, occurrence };
      if (schedule.time) base.time = schedule.time;
      if (schedule.timeEnd) base.timeEnd = schedule.timeEnd;
      if (schedule.repeat) base.repeating = true;
      if (item.feed !== undefined) base.feed = item.feed;
      if (length > 0) {
        const span = { start: occurrence, end: addDays(occurrence, length) };
        for (let offset = 0; offset <= length; offset += 1) {
          const day = addDays(occurrence, offset);
          if (day >= from && day <= to) push(day, { ...base, day, span });
        }
      } else if (occurrence >= from) push(occurrence, base);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Week rows: bars and chips.

export type WeekBar = { key: string; entry: CalendarEntry; first: number; last: number; lane: number; continuesLeft: boolean; continuesRight: boolean };

/** Multi-day bars of one week row in at most two lanes, and per column the number of bars left out. */
export function weekBars(days: readonly string[], byDay: ReadonlyMap<string, readonly CalendarEntry[]>): { bars: WeekBar[]; hidden: number[] } {
  const seen = new Map<string, { entry: CalendarEntry; first: number }>();
  days.forEach((day, column) => {
    for (const entry of byDay.get(day) ?? []) {
      if (!entry.span) continue;
      const key = entryKey(entry);
      if (!seen.has(key)) seen.set(key, { entry, first: entry.span.start < days[0]! ? 0 : column });
    }
  });
  const lanes: Array<Array<[number, number]>> = Array.from({ length: BAR_LANES }, () => []);
  const bars: WeekBar[] = [];
  const hidden = days.map(() => 0);
  for (const [key, { entry, first }] of seen) {
    const span = entry.span!;
    const endColumn = days.indexOf(span.end);
    const last = endColumn >= 0 ? endColumn : days.length - 1;
    const lane = lanes.findIndex((used) => used.every(([a, b]) => b < first || a > last));
    if (lane < 0) {
      for (let column = first; column <= last; column += 1) hidden[column]! += 1;
      continue;
    }
    lanes[lane]!.push([first, last]);
    bars.push({ key, entry, first, last, lane, continuesLeft: span.start < days[first]!, continuesRight: span.end > days[last]! });
  }
  return { bars, hidden };
}

/** The single-day chips of a cell that fit `max`, and the "+n more" count (remaining chips plus hidden bars). */
export function cellChips<T>(chips: readonly T[], hiddenBars: number, max: number): { shown: T[]; more: number } {
  // Hidden bars still need their "+n more" line; it takes the room they would have taken.
  if (chips.length + hiddenBars <= max) return { shown: [...chips], more: hiddenBars };
  const room = Math.max(0, max - 1);
  const shown = chips.slice(0, room);
  return { shown, more: chips.length - shown.length + hiddenBars };
}

// ---------------------------------------------------------------------------------------------------
// The timeline of one day.

export type TimelineBlock = { entry: CalendarEntry; start: number; end: number; column: number; columns: number };

function drawnEnd(start: number, end: number): number {
  return Math.min(DAY_MINUTES, Math.max(end, start + SHORTEST_MINUTES));
}

/**
 * Timed entries of `today` placed in minutes, with the overnight part of the previous day's entries, grouped
 * into clusters of overlapping entries that share their column count.
 */
export function dayTimeline(today: readonly CalendarEntry[], previous: readonly CalendarEntry[] = []): TimelineBlock[] {
  const blocks: Array<{ entry: CalendarEntry; start: number; end: number }> = [];
  for (const entry of today) {
    if (!entry.time || entry.span || entry.line !== undefined) continue;
    const start = minutesOf(entry.time);
    let end = entry.timeEnd ? minutesOf(entry.timeEnd) : start + DEFAULT_LENGTH_MINUTES;
    if (end <= start) end = DAY_MINUTES;
    blocks.push({ entry, start, end: drawnEnd(start, end) });
  }
  for (const entry of previous) {
    if (!entry.time || !entry.timeEnd || entry.span || entry.line !== undefined) continue;
    const end = minutesOf(entry.timeEnd);
    if (end < minutesOf(entry.time) && end > 0) blocks.push({ entry, start: 0, end: drawnEnd(0, end) });
  }
  blocks.sort((a, b) => a.start - b.start || b.end - b.start - (a.end - a.start));
  const out: TimelineBlock[] = [];
  let cluster: TimelineBlock[] = [];
  let clusterEnd = -1;
  const close = () => {
    const columns = cluster.reduce((most, block) => Math.max(most, block.column + 1), 0);
    for (const block of cluster) block.columns = columns;
    out.push(...cluster);
    cluster = [];
  };
  for (const block of blocks) {
    if (cluster.length > 0 && block.start >= clusterEnd) close();
    const running = new Set(cluster.filter((other) => other.end > block.start).map((other) => other.column));
    let column = 0;
    while (running.has(column)) column += 1;
    cluster.push({ ...block, column, columns: 0 });
    clusterEnd = Math.max(clusterEnd, block.end);
  }
  if (cluster.length > 0) close();
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Time grid.

/** The 15-minute step under a pointer at `minute` of the day (rounded down, at most 23:45). */
export function gridStep(minute: number): number {
  const step = Math.floor(Math.max(0, minute) / GRID_STEP_MINUTES) * GRID_STEP_MINUTES;
  return Math.min(LATEST_START, step);
}

/** The event a click proposes: the step under the pointer, 60 minutes long, ending at 23:59 at the latest. */
export function clickSlot(minute: number): { time: string; timeEnd: string } {
  const start = gridStep(minute);
  return { time: timeOfMinutes(start), timeEnd: timeOfMinutes(Math.min(LATEST_END, start + DEFAULT_LENGTH_MINUTES)) };
}

/** A dragged range between two pointer minutes in 15-minute steps, at least one step long. */
export function dragRange(fromMinute: number, toMinute: number): { time: string; timeEnd: string } {
  const a = gridStep(Math.min(fromMinute, toMinute));
  const b = Math.max(a + GRID_STEP_MINUTES, Math.ceil(Math.max(fromMinute, toMinute) / GRID_STEP_MINUTES) * GRID_STEP_MINUTES);
  return { time: timeOfMinutes(a), timeEnd: timeOfMinutes(Math.min(LATEST_END, b)) };
}

/** The drag payload of an entry, or null for entries that cannot be dragged. */
export type DragPayload = { id: string; occurrence: string; grab: string; edge?: 'end' };

export function canDrag(entry: CalendarEntry): boolean {
  return entry.feed === undefined && entry.kind !== 'contact' && entry.kind !== 'vault' && entry.line === undefined;
}

/** Reads a dropped payload; anything that is not one answers null. */
export function readDragPayload(text: string): DragPayload | null {
  try {
    const value = JSON.parse(text) as unknown;
    if (typeof value !== 'object' || value === null) return null;
    const { id, occurrence, grab, edge } = value as Record<string, unknown>;
    if (typeof id !== 'string' || id === '' || typeof occurrence !== 'string' || !isValidDay(occurrence) || typeof grab !== 'string' || !isValidDay(grab)) return null;
    if (edge !== undefined && edge !== 'end') return null;
    return edge === 'end' ? { id, occurrence, grab, edge } : { id, occurrence, grab };
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------------------------------------------
// Day counter.

export type DayCount = { days: number; weeks: number; rest: number; workdays: number };

export function countDays(from: string, to: string, includeEnd: boolean): DayCount {
  const early = from <= to ? from : to;
  const late = from <= to ? to : from;
  // The counted days run from the earlier end, so they are also the days whose weekdays are checked.
  const days = daysBetween(early, late) + (includeEnd ? 1 : 0);
  let workdays = Math.floor(days / 7) * 5;
  const start = weekdayOf(early);
  for (let offset = 0; offset < days % 7; offset += 1) {
    const weekday = (start + offset) % 7;
    if (weekday >= 1 && weekday <= 5) workdays += 1;
  }
  return { days, weeks: Math.floor(days / 7), rest: days % 7, workdays };
}

/** The day `typed` days from `anchor`, backwards when `backwards`; the end day counts when included. */
export function dayAfterCount(anchor: string, typed: number, includeEnd: boolean, backwards: boolean): string {
  const n = Math.min(COUNTER_LIMIT_DAYS, Math.max(0, Math.floor(typed) - (includeEnd ? 1 : 0)));
  return addDays(anchor, backwards ? -n : n);
}

/** A typed whole number from `min` to `max` (digits only, spaces around allowed), else null. */
export function readWholeNumber(text: string, min: number, max: number): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const value = Number(text);
  return value >= min && value <= max ? value : null;
}

/** A typed number of days as read: a whole number 0 to the counter's limit, else null. */
export function readCounterDays(text: string): number | null {
  return readWholeNumber(text, 0, COUNTER_LIMIT_DAYS);
}

/**
 * The counter's result line: the weeks part from 14 days on, the workdays when there are days, and the
 * other end's distance from today when one end is today, joined with " · ".
 */
export function counterLine(from: string, to: string, includeEnd: boolean, today: string, t: (key: string, options?: Record<string, unknown>) => string, locale: string): string {
  const count = countDays(from, to, includeEnd);
  const parts: string[] = [];
  if (count.days >= 14) {
    const weeks = t('shell:calendarView.counter.weeks', { count: count.weeks });
    const days = t('shell:calendarView.counter.days', { count: count.rest });
    parts.push(count.rest > 0 ? t('shell:calendarView.counter.weeksAndDays', { weeks, days }) : weeks);
  }
  if (count.days > 0) parts.push(t('shell:calendarView.counter.workdays', { count: count.workdays }));
  const other = from === today ? to : to === today ? from : null;
  if (other !== null) parts.push(new Intl.RelativeTimeFormat(locale, { numeric: 'auto' }).format(daysBetween(today, other), 'day'));
  return parts.join(' · ');
}

// ---------------------------------------------------------------------------------------------------
// Agenda.

export const AGENDA_BEFORE = 7;
export const AGENDA_AFTER = 60;
export const AGENDA_STEP_AFTER = 60;
export const AGENDA_STEP_BEFORE = 90;
export const AGENDA_LIMIT = 1098;
export const AGENDA_SEARCH_DAYS = 732;
export const AGENDA_EARLIER_MARGIN = 14;

export type AgendaRow = { day: string; entries: CalendarEntry[] } | { gap: number; after: string };

/** Agenda order within a day: multi-day, then all-day, then timed by time. */
export function agendaOrder(entries: readonly CalendarEntry[]): CalendarEntry[] {
  const rank = (entry: CalendarEntry) => (entry.span ? 0 : entry.time ? 2 : 1);
  return [...entries].sort((a, b) => rank(a) - rank(b) || (a.time ?? '').localeCompare(b.time ?? ''));
}

/**
 * The rows of the agenda from `from` to `to`: days with entries, today even when empty, and between two
 * listed days more than one empty day apart a gap line with the number of empty days. With a search
 * text only matching entries count, today is not forced and no gap lines show.
 */
export function agendaRows(byDay: ReadonlyMap<string, readonly CalendarEntry[]>, from: string, to: string, today: string, search = ''): AgendaRow[] {
  const needle = search.trim().toLocaleLowerCase();
  const rows: AgendaRow[] = [];
  let previous: string | null = null;
  for (let day = from; day <= to; day = addDays(day, 1)) {
    let entries = byDay.get(day) ?? [];
    if (needle) entries = entries.filter((entry) => entry.title.toLocaleLowerCase().includes(needle));
    if (entries.length === 0 && (needle || day !== today)) continue;
    if (!needle && previous !== null) {
      const gap = daysBetween(previous, day) - 1;
      if (gap > 1) rows.push({ gap, after: previous });
    }
    rows.push({ day, entries: agendaOrder(entries) });
    previous = day;
  }
  return rows;
}

/** The first agenda window around today, or the search window. */
export function agendaWindow(today: string, searching: boolean): { from: string; to: string } {
  if (searching) return { from: addDays(today, -AGENDA_SEARCH_DAYS), to: addDays(today, AGENDA_SEARCH_DAYS) };
  return { from: addDays(today, -AGENDA_BEFORE), to: addDays(today, AGENDA_AFTER) };
}

/** The end after scrolling near it: 60 more days, never past 1,098 days after today. */
export function agendaLater(today: string, to: string): string {
  const limit = addDays(today, AGENDA_LIMIT);
  const next = addDays(to, AGENDA_STEP_AFTER);
  return next > limit ? limit : next;
}

/**
 * The start after "Show earlier": 90 days before the current start, or when those hold nothing, 14 days
 * before the next earlier day with entries; never more than 1,098 days before today. Null when nothing
 * earlier can be shown.
 */
export function agendaEarlier(today: string, from: string, hasEntries: (day: string) => boolean): string | null {
  const limit = addDays(today, -AGENDA_LIMIT);
  if (from <= limit) return null;
  const stepped = addDays(from, -AGENDA_STEP_BEFORE);
  const floor = stepped < limit ? limit : stepped;
  for (let day = addDays(from, -1); day >= floor; day = addDays(day, -1)) if (hasEntries(day)) return floor;
  for (let day = addDays(floor, -1); day >= limit; day = addDays(day, -1)) {
    if (hasEntries(day)) {
      const reach = addDays(day, -AGENDA_EARLIER_MARGIN);
      return reach < limit ? limit : reach;
    }
  }
  return floor;
}

/** Days of the week row that holds `day`, starting on `weekStart` (0 Sunday … 6 Saturday). */
export function weekOf(day: string, weekStart: number): string[] {
  const back = (weekdayOf(day) - weekStart + 7) % 7;
  const first = addDays(day, -back);
  return Array.from({ length: 7 }, (_, index) => addDays(first, index));
}

/** The week rows of the month view for the month holding `day`. */
export function monthRows(day: string, weekStart: number): string[][] {
  const first = `${day.slice(0, 7)}-01`;
  const rows: string[][] = [];
  let row = weekOf(first, weekStart);
  while (rows.length === 0 || row[0]!.slice(0, 7) === day.slice(0, 7)) {
    rows.push(row);
    row = weekOf(addDays(row[6]!, 1), weekStart);
  }
  return rows;
}

type ShownDays = { view: 'day' | 'week' | 'month'; cursor: string };

/**
 * The narrowest view that shows every day from `from` to `to` (ends in either order): a single day in
 * the day view, days of one week row in the week view, else the month of the first day, whose grid
 * holds as much of a longer span as one screen can.
 */
export function viewForDays(from: string, to: string, weekStart: number): ShownDays {
  const first = from <= to ? from : to;
  const last = from <= to ? to : from;
  if (first === last) return { view: 'day', cursor: first };
  if (weekOf(first, weekStart).includes(last)) return { view: 'week', cursor: first };
  return { view: 'month', cursor: first };
}

/** ISO 8601 week number of a day. */
export function isoWeek(day: string): number {
  const number = dayNumber(day);
  const weekday = (weekdayOf(day) + 6) % 7;
  const thursday = number - weekday + 3;
  const yearStart = dayNumber(`${addDaysYear(thursday)}-01-01`);
  return Math.floor((thursday - yearStart) / 7) + 1;
}

function addDaysYear(number: number): string {
  return addDays('1970-01-01', number).slice(0, 4);
}
