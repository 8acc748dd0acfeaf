// The schedule of a dated item: its day, end, times, repetition and alerts, kept in the item's `trackers`.
// Days are "YYYY-MM-DD" texts without a time zone and all arithmetic is on whole UTC day numbers, so no
// zone or summer-time change ever moves a day. Every calendar surface (views, files, feeds, reminders)
// reads and edits schedules only through this module.

import { dayFromNumber, dayNumber, isValidDay, isValidTime } from '../syntax/days';

export type RepeatEvery = 'day' | 'week' | 'month' | 'year';

export type RepeatRule = {
  every: RepeatEvery;
  interval: number;
  weekdays?: number[];
  monthly?: 'day' | 'weekday';
  nth?: 1 | 2 | 3 | 4 | -1;
  until?: string;
  count?: number;
  skip?: string[];
};

/** The name callers used before the module grew; the same rule. */
export type CalendarRepeat = RepeatRule;

export type AlertRule = { before: number } | { on: string; at: string } | { days: number; at: string };

export type ItemSchedule = {
  day: string;
  end?: string;
  time?: string;
  timeEnd?: string;
  repeat?: RepeatRule;
  alerts?: AlertRule[];
};

export type Trackers = Record<string, unknown>;

export const MAX_SPAN_DAYS = 366;
export const MAX_ALERTS = 5;
export const MAX_ALERT_BEFORE = 40_320;
export const MAX_ALERT_DAYS = 28;
export const MAX_INTERVAL = 999;
/** Repetition periods examined in one expansion, after the jump ahead. */
export const PERIOD_LIMIT = 20_000;

const REPEATING_TYPES = new Set(['event', 'note', 'task']);
const LAST_DAY = dayNumber('9999-12-31');

// ---------------------------------------------------------------------------------------------------
// Calendar arithmetic on day numbers (days since 1970-01-01).

/** Sunday 0 to Saturday 6. */
export function weekdayOfNumber(day: number): number {
  return (((day + 4) % 7) + 7) % 7;
}

// Integer conversions between day numbers and civil dates (proleptic Gregorian), without Date objects:
// expansion calls them for every period it looks at.
function civil(day: number): { year: number; month: number; date: number } {
  const z = day + 719_468;
  const era = Math.floor(z / 146_097);
  const doe = z - era * 146_097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36_524) - Math.floor(doe / 146_096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const date = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const month = mp < 10 ? mp + 2 : mp - 10;
  return { year: yoe + era * 400 + (month <= 1 ? 1 : 0), month, date };
}

/** Day number of a civil date; `month` counts from 0 and may run past 11 into later years. */
function fromCivil(year: number, month: number, date: number): number {
  const y0 = year + Math.floor(month / 12);
  const m = ((month % 12) + 12) % 12;
  const y = m <= 1 ? y0 - 1 : y0;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const mp = m > 1 ? m - 2 : m + 10;
  const doy = Math.floor((153 * mp + 2) / 5) + date - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146_097 + doe - 719_468;
}

function isLeapYear(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

const MONTH_LENGTHS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

/** Days in a month counted from 0 (January). */
export function monthLength(year: number, month: number): number {
  return month === 1 && isLeapYear(year) ? 29 : MONTH_LENGTHS[month]!;
}

/** Week of the month, 1 to 5, counted in sevens from the 1st. */
export function weekOfMonth(day: number): number {
  return Math.ceil(civil(day).date / 7);
}

function gcd(a: number, b: number): number {
  while (b) [a, b] = [b, a % b];
  return a;
}

// ---------------------------------------------------------------------------------------------------
// Checking.

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isInteger(value: unknown, min: number, max: number): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= min && value <= max;
}

function sortedDays(values: string[]): string[] {
  return [...new Set(values)].sort();
}

/** A checked copy of a rule, or null when its period or interval is invalid. Invalid optional fields drop. */
export function normalizeRepeatRule(value: unknown): RepeatRule | null {
  if (!isRecord(value)) return null;
  const every = value.every;
  if (every !== 'day' && every !== 'week' && every !== 'month' && every !== 'year') return null;
  if (!isInteger(value.interval, 1, MAX_INTERVAL)) return null;
  const rule: RepeatRule = { every, interval: value.interval };
  if (every === 'week' && Array.isArray(value.weekdays)) {
    const weekdays = [...new Set(value.weekdays.filter((day): day is number => isInteger(day, 0, 6)))].sort((a, b) => a - b);
    if (weekdays.length > 0) rule.weekdays = weekdays;
  }
  if (value.monthly === 'day' || value.monthly === 'weekday') rule.monthly = value.monthly;
  if (value.nth === 1 || value.nth === 2 || value.nth === 3 || value.nth === 4 || value.nth === -1) rule.nth = value.nth;
  if (typeof value.until === 'string' && isValidDay(value.until)) rule.until = value.until;
  if (isInteger(value.count, 1, Number.MAX_SAFE_INTEGER)) rule.count = value.count;
  if (Array.isArray(value.skip)) {
    const skip = sortedDays(value.skip.filter((day): day is string => typeof day === 'string' && isValidDay(day)));
    if (skip.length > 0) rule.skip = skip;
  }
  return rule;
}

export function normalizeAlertRule(value: unknown): AlertRule | null {
  if (!isRecord(value)) return null;
  if ('before' in value) return isInteger(value.before, 0, MAX_ALERT_BEFORE) ? { before: value.before } : null;
  if (typeof value.at !== 'string' || !isValidTime(value.at)) return null;
  if ('on' in value) return typeof value.on === 'string' && isValidDay(value.on) ? { on: value.on, at: value.at } : null;
  if ('days' in value) return isInteger(value.days, 0, MAX_ALERT_DAYS) ? { days: value.days, at: value.at } : null;
  return null;
}

export function normalizeAlerts(value: unknown): AlertRule[] {
  if (!Array.isArray(value)) return [];
  return value.map(normalizeAlertRule).filter((alert): alert is AlertRule => alert !== null).slice(0, MAX_ALERTS);
}

function itemType(type: string | null | undefined): string {
  return typeof type === 'string' && type !== '' ? type : 'note';
}

/** The trackers with every invalid schedule key removed; other tracker keys are left alone. */
export function normalizeSchedule(trackers: Trackers | null | undefined, type?: string | null): Trackers {
  const out: Trackers = { ...(trackers ?? {}) };
  const kind = itemType(type);
  const journal = kind === 'journal';
  const day = typeof out.journalDate === 'string' && isValidDay(out.journalDate) ? out.journalDate : null;
  if (day === null) delete out.journalDate;

  const end = out.dateEnd;
  if (
    journal ||
    day === null ||
    typeof end !== 'string' ||
    !isValidDay(end) ||
    dayNumber(end) <= dayNumber(day) ||
    dayNumber(end) - dayNumber(day) > MAX_SPAN_DAYS
  ) {
    delete out.dateEnd;
  }

  const time = typeof out.time === 'string' && isValidTime(out.time) ? out.time : null;
  if (time === null) delete out.time;
  if (time === null || typeof out.timeEnd !== 'string' || !isValidTime(out.timeEnd) || out.timeEnd === time) delete out.timeEnd;

  const repeat = day !== null && !journal && REPEATING_TYPES.has(kind) ? normalizeRepeatRule(out.repeat) : null;
  if (repeat) out.repeat = repeat;
  else delete out.repeat;

  const alerts = normalizeAlerts(out.alerts);
  if (alerts.length > 0) out.alerts = alerts;
  else delete out.alerts;

  if (typeof out.detachedFrom !== 'string' || out.detachedFrom === '') delete out.detachedFrom;

  const ics = out.ics;
  if (isRecord(ics) && typeof ics.uid === 'string' && ics.uid !== '') {
    out.ics = typeof ics.rid === 'string' && ics.rid !== '' ? { uid: ics.uid, rid: ics.rid } : { uid: ics.uid };
  } else {
    delete out.ics;
  }
  return out;
}

/**
 * The checked schedule of an item, or null when it has no valid day. With `day`, the schedule as seen
 * at that occurrence: a multi-day item keeps its length from there.
 */
export function readSchedule(trackers: Trackers | null | undefined, type?: string | null, day?: string): ItemSchedule | null {
  const clean = normalizeSchedule(trackers, type);
  const own = clean.journalDate as string | undefined;
  if (!own) return null;
  const shown = day && isValidDay(day) ? day : own;
  const schedule: ItemSchedule = { day: shown };
  if (typeof clean.dateEnd === 'string') schedule.end = dayFromNumber(dayNumber(shown) + spanDays(own, clean.dateEnd));
  if (typeof clean.time === 'string') schedule.time = clean.time;
  if (typeof clean.timeEnd === 'string') schedule.timeEnd = clean.timeEnd;
  if (clean.repeat) schedule.repeat = clean.repeat as RepeatRule;
  if (clean.alerts) schedule.alerts = clean.alerts as AlertRule[];
  return schedule;
}

export function spanDays(day: string, end: string | undefined): number {
  return end ? dayNumber(end) - dayNumber(day) : 0;
}

export type CalendarCandidate = { type?: string | null; deleted?: number | boolean; trashed?: number | boolean; trackers?: Trackers | null };

/** Whether an item belongs on the calendar: alive, of a dated type, with a schedule. */
export function isCalendarItem(item: CalendarCandidate): boolean {
  if (item.deleted === 1 || item.deleted === true || item.trashed === 1 || item.trashed === true) return false;
  if (!REPEATING_TYPES.has(itemType(item.type))) return false;
  return readSchedule(item.trackers, item.type) !== null;
}

// ---------------------------------------------------------------------------------------------------
// Expansion.

type Plan = {
  rule: RepeatRule;
  start: number;
  year: number;
  month: number;
  date: number;
  weekday: number;
  /** Sorted weekdays of a weekly rule. */
  weekdays: number[];
  /** For month rules: the nth weekday (weekday mode), -1 for the last day (day mode), else 0. */
  nth: number;
  weekdayMode: boolean;
};

function plan(start: string, rule: RepeatRule): Plan {
  const first = dayNumber(start);
  const { year, month, date } = civil(first);
  const weekday = weekdayOfNumber(first);
  const weekdayMode = rule.every === 'month' && rule.monthly === 'weekday';
  let nth = 0;
  if (weekdayMode) {
    const own = Math.ceil(date / 7);
    nth = rule.nth ?? (own > 4 ? -1 : own);
  } else if (rule.every === 'month' && rule.nth === -1) {
    nth = -1;
  }
  const weekdays = rule.every === 'week' && rule.weekdays && rule.weekdays.length > 0 ? [...new Set(rule.weekdays)].sort((a, b) => a - b) : [weekday];
  return { rule, start: first, year, month, date, weekday, weekdays, nth, weekdayMode };
}

/** The nth (or last, -1) given weekday of a month. */
function nthWeekday(year: number, month: number, weekday: number, nth: number): number {
  if (nth === -1) {
    const last = fromCivil(year, month, monthLength(year, month));
    return last - ((weekdayOfNumber(last) - weekday + 7) % 7);
  }
  const first = fromCivil(year, month, 1);
  return first + ((weekday - weekdayOfNumber(first) + 7) % 7) + (nth - 1) * 7;
}

/** The days of period n, in order; an empty list when the period has none. */
function periodDays(p: Plan, n: number): number[] {
  const interval = p.rule.interval;
  switch (p.rule.every) {
    case 'day':
      return [p.start + n * interval];
    case 'week': {
      const sunday = p.start - p.weekday + n * interval * 7;
      return p.weekdays.map((weekday) => sunday + weekday);
    }
    case 'month': {
      const index = p.month + n * interval;
      const year = p.year + Math.floor(index / 12);
      const month = index % 12;
      if (p.weekdayMode) return [nthWeekday(year, month, p.weekday, p.nth)];
      if (p.nth === -1) return [fromCivil(year, month, monthLength(year, month))];
      return p.date <= monthLength(year, month) ? [fromCivil(year, month, p.date)] : [];
    }
    case 'year': {
      const year = p.year + n * interval;
      return p.date <= monthLength(year, p.month) ? [fromCivil(year, p.month, p.date)] : [];
    }
  }
}

/** Whether period n of a month-day or yearly rule has its day (the month is long enough). */
function periodHasDay(p: Plan, n: number): boolean {
  if (p.rule.every === 'year') return p.date <= monthLength(p.year + n * p.rule.interval, p.month);
  const index = p.month + n * p.rule.interval;
  return p.date <= monthLength(p.year + Math.floor(index / 12), index % 12);
}

/** The first day period n could hold, to know when a walk has passed the end. */
function periodFloor(p: Plan, n: number): number {
  const interval = p.rule.interval;
  switch (p.rule.every) {
    case 'day':
      return p.start + n * interval;
    case 'week':
      return p.start - p.weekday + n * interval * 7;
    case 'month': {
      const index = p.month + n * interval;
      return fromCivil(p.year + Math.floor(index / 12), index % 12, 1);
    }
    case 'year':
      return fromCivil(p.year + n * interval, 0, 1);
  }
}

/** Whole intervals between the start's period and the period holding `day`. */
function periodsUntil(p: Plan, day: number): number {
  const interval = p.rule.interval;
  switch (p.rule.every) {
    case 'day':
      return Math.floor((day - p.start) / interval);
    case 'week':
      return Math.floor((day - weekdayOfNumber(day) - (p.start - p.weekday)) / (7 * interval));
    case 'month': {
      const { year, month } = civil(day);
      return Math.floor((year * 12 + month - (p.year * 12 + p.month)) / interval);
    }
    case 'year':
      return Math.floor((civil(day).year - p.year) / interval);
  }
}

/**
 * Occurrences after the start in periods 0 to n - 1, counted without walking them. Only month rules on
 * days 29 to 31 and yearly February 29 have periods without a day; their pattern repeats every 400 years,
 * so whole cycles are counted once and multiplied.
 */
function occurrencesInFirstPeriods(p: Plan, n: number): number {
  if (n <= 0) return 0;
  const inFirst = periodDays(p, 0).filter((day) => day > p.start).length;
  const rest = n - 1;
  if (rest === 0) return inFirst;
  const perPeriod = p.rule.every === 'week' ? p.weekdays.length : 1;
  const gappy =
    (p.rule.every === 'month' && !p.weekdayMode && p.nth !== -1 && p.date > 28) ||
    (p.rule.every === 'year' && p.month === 1 && p.date === 29);
  if (!gappy) return inFirst + rest * perPeriod;
  const cycleUnits = p.rule.every === 'month' ? 4800 : 400;
  const cycle = cycleUnits / gcd(p.rule.interval, cycleUnits);
  const countRange = (from: number, to: number): number => {
    let found = 0;
    for (let k = from; k <= to; k += 1) if (periodHasDay(p, k)) found += 1;
    return found;
  };
  if (rest <= cycle) return inFirst + countRange(1, rest);
  const whole = Math.floor(rest / cycle);
  return inFirst + whole * countRange(1, cycle) + countRange(1, rest - whole * cycle);
}

type Walk = { days: number[]; counted: number };

/**
 * Walks a rule's occurrences up to `last` (inclusive), collecting those from `first` on (skip included).
 * `counted` is the number of occurrences up to where the walk stopped, never more than `count`.
 */
function walk(p: Plan, first: number, last: number): Walk {
  const { rule } = p;
  const until = rule.until ? dayNumber(rule.until) : LAST_DAY;
  const end = Math.min(last, until, LAST_DAY);
  const limit = rule.count ?? Infinity;
  const days: number[] = [];
  if (end < p.start) return { days, counted: 0 };
  let counted = 1;
  if (p.start >= first) days.push(p.start);
  // Every day of the periods jumped over lies before both `first` and the end.
  const jump = Math.max(0, periodsUntil(p, Math.min(Math.max(first, p.start), end + 1)) - 1);
  counted += occurrencesInFirstPeriods(p, jump);
  if (counted >= limit) return { days, counted: Math.min(counted, limit) };
  for (let n = jump; n < jump + PERIOD_LIMIT; n += 1) {
    if (periodFloor(p, n) > end) break;
    for (const day of periodDays(p, n)) {
      if (day <= p.start) continue;
      if (day > end) return { days, counted };
      if (counted + 1 > limit) return { days, counted };
      counted += 1;
      if (day >= first) days.push(day);
    }
  }
  return { days, counted };
}

/** The days within [from, to] on which the rule, started on `start`, occurs, honouring until, count and skip. */
export function occurrencesBetween(start: string, rule: RepeatRule | null | undefined, from: string, to: string): string[] {
  if (!rule) return start >= from && start <= to ? [start] : [];
  const first = dayNumber(from);
  const last = dayNumber(to);
  if (last < first) return [];
  const skip = new Set(rule.skip ?? []);
  return walk(plan(start, rule), first, last)
    .days.map(dayFromNumber)
    .filter((day) => !skip.has(day));
}

export function isOccurrence(start: string, rule: RepeatRule | null | undefined, day: string): boolean {
  return occurrencesBetween(start, rule, day, day).length > 0;
}

/** Occurrences before `day`, skipped ones included (they count towards `count`). */
export function occurrencesBefore(start: string, rule: RepeatRule | null | undefined, day: string): number {
  const target = dayNumber(day);
  if (!rule) return dayNumber(start) < target ? 1 : 0;
  return walk(plan(start, rule), target, target - 1).counted;
}

const NEXT_WINDOWS = [62, 248, 992, 3968];

/** The first occurrence on or after `day`, or null within the search reach. */
export function nextOccurrence(start: string, rule: RepeatRule | null | undefined, day: string): string | null {
  let from = Math.max(dayNumber(day), dayNumber(start));
  for (const length of NEXT_WINDOWS) {
    const to = Math.min(from + length - 1, LAST_DAY);
    const found = occurrencesBetween(start, rule, dayFromNumber(from), dayFromNumber(to));
    if (found.length > 0) return found[0]!;
    if (to >= LAST_DAY) return null;
    from = to + 1;
  }
  return null;
}

/** The day of a bounded rule's last occurrence (skips not honoured: they still take their place), or null when endless. */
export function lastOccurrence(start: string, rule: RepeatRule | null | undefined): string | null {
  if (!rule) return start;
  const first = dayNumber(start);
  const hasUntil = rule.until !== undefined && rule.until < '9999-12-31';
  if (!hasUntil && rule.count === undefined) return null;
  const p = plan(start, rule);
  const countThrough = (day: number): number => walk(p, day + 1, day).counted;
  const limit = hasUntil ? countThrough(dayNumber(rule.until!)) : rule.count!;
  if (limit <= 0) return null;
  let low = first;
  let step = 1;
  let high = Math.min(first + step, LAST_DAY);
  while (countThrough(high) < limit) {
    if (high >= LAST_DAY) return null;
    low = high;
    step *= 2;
    high = Math.min(first + step, LAST_DAY);
  }
  if (countThrough(low) >= limit) return dayFromNumber(low);
  while (high - low > 1) {
    const middle = Math.floor((low + high) / 2);
    if (countThrough(middle) >= limit) high = middle;
    else low = middle;
  }
  return dayFromNumber(high);
}

// ---------------------------------------------------------------------------------------------------
// Editing.

export type ScheduleChanges = {
  day?: string;
  end?: string | null;
  time?: string | null;
  timeEnd?: string | null;
  repeat?: RepeatRule | null;
  alerts?: AlertRule[] | null;
};

/** Sets the given fields (null removes) and normalises the result. */
export function updateSchedule(trackers: Trackers | null | undefined, type: string | null | undefined, changes: ScheduleChanges): Trackers {
  const out: Trackers = { ...(trackers ?? {}) };
  const set = (key: string, value: unknown) => {
    if (value === null) delete out[key];
    else if (value !== undefined) out[key] = value;
  };
  set('journalDate', changes.day);
  set('dateEnd', changes.end);
  set('time', changes.time);
  if (changes.time === null) delete out.timeEnd;
  set('timeEnd', changes.timeEnd);
  set('repeat', changes.repeat);
  set('alerts', changes.alerts && changes.alerts.length === 0 ? null : changes.alerts);
  return normalizeSchedule(out, type);
}

function withoutKeys(trackers: Trackers, keys: string[]): Trackers {
  const out = { ...trackers };
  for (const key of keys) delete out[key];
  return out;
}

/** Cuts the occurrence on `day` out of a series: the series skips it and a new item takes it. */
export function detachOccurrence(trackers: Trackers, seriesId: string, day: string): { series: Trackers; detached: Trackers } {
  const rule = trackers.repeat as RepeatRule | undefined;
  const own = trackers.journalDate as string;
  const series: Trackers = rule ? { ...trackers, repeat: { ...rule, skip: sortedDays([...(rule.skip ?? []), day]) } } : { ...trackers };
  const detached = withoutKeys(trackers, ['ics', 'repeat']);
  detached.journalDate = day;
  detached.detachedFrom = seriesId;
  if (typeof trackers.dateEnd === 'string') detached.dateEnd = dayFromNumber(dayNumber(day) + spanDays(own, trackers.dateEnd));
  return { series, detached };
}

/** "This and following": the series ends the day before `day` and a new series starts on it. Null when `day` is not after the first day. */
export function splitSeries(trackers: Trackers, day: string): { series: Trackers; next: Trackers } | null {
  const rule = trackers.repeat as RepeatRule | undefined;
  const own = trackers.journalDate as string | undefined;
  if (!rule || !own || day <= own) return null;
  const before = (rule.skip ?? []).filter((skipped) => skipped < day);
  const after = (rule.skip ?? []).filter((skipped) => skipped >= day);
  const ended: RepeatRule = { ...rule, until: dayFromNumber(dayNumber(day) - 1) };
  delete ended.count;
  if (before.length > 0) ended.skip = before;
  else delete ended.skip;
  const started: RepeatRule = { ...rule };
  if (rule.count !== undefined) started.count = Math.max(1, rule.count - occurrencesBefore(own, rule, day));
  if (after.length > 0) started.skip = after;
  else delete started.skip;
  const next = withoutKeys(trackers, ['detachedFrom', 'ics']);
  next.journalDate = day;
  next.repeat = started;
  if (typeof trackers.dateEnd === 'string') next.dateEnd = dayFromNumber(dayNumber(day) + spanDays(own, trackers.dateEnd));
  return { series: { ...trackers, repeat: ended }, next };
}

export type ScheduleEdit = {
  shiftDays?: number;
  day?: string;
  end?: string | null;
  time?: string | null;
  timeEnd?: string | null;
  repeat?: RepeatRule | null;
  alerts?: AlertRule[] | null;
};

function minutesOf(time: string): number {
  return Number(time.slice(0, 2)) * 60 + Number(time.slice(3, 5));
}

function timeOf(minutes: number): string {
  const wrapped = ((minutes % 1440) + 1440) % 1440;
  return `${String(Math.floor(wrapped / 60)).padStart(2, '0')}:${String(wrapped % 60).padStart(2, '0')}`;
}

const shiftDay = (day: string, days: number) => dayFromNumber(dayNumber(day) + days);

/** Applies a move or edit to an item's schedule; the result is normalised. */
export function applyScheduleEdit(trackers: Trackers, type: string | null | undefined, edit: ScheduleEdit): Trackers {
  let out: Trackers = { ...trackers };
  const own = typeof out.journalDate === 'string' ? out.journalDate : undefined;
  const span = own && typeof out.dateEnd === 'string' ? spanDays(own, out.dateEnd) : 0;
  if (edit.shiftDays && own) {
    const shift = edit.shiftDays;
    out.journalDate = shiftDay(own, shift);
    if (typeof out.dateEnd === 'string') out.dateEnd = shiftDay(out.dateEnd, shift);
    const rule = out.repeat as RepeatRule | undefined;
    if (rule) {
      const moved: RepeatRule = { ...rule };
      if (rule.skip) moved.skip = sortedDays(rule.skip.map((day) => shiftDay(day, shift)));
      if (rule.until) moved.until = shiftDay(rule.until, shift);
      if (rule.weekdays) moved.weekdays = [...new Set(rule.weekdays.map((day) => (((day + shift) % 7) + 7) % 7))].sort((a, b) => a - b);
      out.repeat = moved;
    }
  } else if (edit.day !== undefined) {
    out.journalDate = edit.day;
    if (span > 0) out.dateEnd = shiftDay(edit.day, span);
  }
  if (edit.end !== undefined) {
    const day = out.journalDate as string | undefined;
    if (edit.end === null || !day || edit.end <= day) delete out.dateEnd;
    else out.dateEnd = edit.end;
  }
  if (edit.time === null) {
    delete out.time;
    delete out.timeEnd;
  } else if (edit.time !== undefined) {
    const oldTime = typeof out.time === 'string' && isValidTime(out.time) ? out.time : undefined;
    const oldEnd = typeof out.timeEnd === 'string' && isValidTime(out.timeEnd) ? out.timeEnd : undefined;
    out.time = edit.time;
    if (edit.timeEnd === undefined && oldTime && oldEnd) {
      const duration = (((minutesOf(oldEnd) - minutesOf(oldTime)) % 1440) + 1440) % 1440;
      out.timeEnd = timeOf(minutesOf(edit.time) + duration);
    }
  }
  if (edit.timeEnd === null) delete out.timeEnd;
  else if (edit.timeEnd !== undefined) out.timeEnd = edit.timeEnd;
  if (edit.repeat === null) delete out.repeat;
  else if (edit.repeat !== undefined) {
    const oldSkip = (out.repeat as RepeatRule | undefined)?.skip ?? [];
    const skip = sortedDays([...oldSkip, ...(edit.repeat.skip ?? [])]);
    out.repeat = skip.length > 0 ? { ...edit.repeat, skip } : withoutKeys(edit.repeat, ['skip']);
  }
  if (edit.alerts !== undefined) {
    if (edit.alerts === null || edit.alerts.length === 0) out = withoutKeys(out, ['alerts']);
    else out.alerts = edit.alerts;
  }
  return normalizeSchedule(out, type);
}

// ---------------------------------------------------------------------------------------------------
// Times.

/** The next full hour after now, one hour long; from 23:00 on, 23:00 to 23:30. */
export function defaultTimeSlot(now: Date): { time: string; timeEnd: string } {
  const hour = now.getHours() + 1;
  if (hour >= 23) return { time: '23:00', timeEnd: '23:30' };
  return { time: timeOf(hour * 60), timeEnd: timeOf((hour + 1) * 60) };
}

const TYPED_TIME = /^(\d{1,2})(?:(?::|\.|h| h )(\d{2}))?\s*(a\.m\.|p\.m\.|am|pm|a|p)?$/i;
const TYPED_FOUR = /^(\d{2})(\d{2})\s*(a\.m\.|p\.m\.|am|pm|a|p)?$/i;

/** A typed time ("9", "9:30", "9.30", "9h30", "9 h 30", "0930", with am/pm forms) as "HH:MM", or null. */
export function parseTypedTime(text: string): string | null {
  const trimmed = text.trim();
  const match = TYPED_FOUR.exec(trimmed) ?? TYPED_TIME.exec(trimmed);
  if (!match) return null;
  let hour = Number(match[1]);
  const minute = match[2] === undefined ? 0 : Number(match[2]);
  const meridiem = match[3]?.toLowerCase().replace(/\./g, '');
  if (minute > 59) return null;
  if (meridiem) {
    if (hour < 1 || hour > 12) return null;
    const afternoon = meridiem.startsWith('p');
    hour = (hour % 12) + (afternoon ? 12 : 0);
  }
  if (hour > 23) return null;
  return timeOf(hour * 60 + minute);
}
