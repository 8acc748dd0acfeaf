// The rules of changing dated items from the calendar: repeat presets and their equality, alert keys,
// order, labels and the five-alert limit, the all-day switch's alert conversion, and the decision of
// which question a change or delete of one occurrence raises. Writing lives in calendarActions.ts.

import { addDays, dayNumber, daysBetween, daysInMonth, isValidDay, weekdayOf } from '../syntax/days';
import { isOccurrence, MAX_ALERT_DAYS, MAX_ALERTS, weekOfMonth, type AlertRule, type RepeatRule, type ScheduleEdit, type Trackers } from './schedule';
import { minutesOf, readWholeNumber } from './calendarLayout';

export type Translate = (key: string, options?: Record<string, unknown>) => string;

// ---------------------------------------------------------------------------------------------------
// Repeat presets.

export type PresetKey = 'never' | 'daily' | 'weekdays' | 'weekly' | 'biweekly' | 'monthlyDay' | 'monthlyLastDay' | 'monthlyNth' | 'yearly';

function isLastDayOfMonth(day: string): boolean {
  return Number(day.slice(8, 10)) === daysInMonth(Number(day.slice(0, 4)), Number(day.slice(5, 7)));
}

/** The nth of the monthly weekday preset: "last" in the last seven days from the fourth week on. */
export function presetNth(day: string): 1 | 2 | 3 | 4 | -1 {
  const week = weekOfMonth(dayNumber(day));
  const length = daysInMonth(Number(day.slice(0, 4)), Number(day.slice(5, 7)));
  if (Number(day.slice(8, 10)) > length - 7 && week >= 4) return -1;
  return Math.min(week, 4) as 1 | 2 | 3 | 4;
}

/** The presets offered for an item on `day`, in menu order. */
export function repeatPresets(day: string): Array<{ key: PresetKey; rule: RepeatRule | null }> {
  const out: Array<{ key: PresetKey; rule: RepeatRule | null }> = [
    { key: 'never', rule: null },
    { key: 'daily', rule: { every: 'day', interval: 1 } },
    { key: 'weekdays', rule: { every: 'week', interval: 1, weekdays: [1, 2, 3, 4, 5] } },
    { key: 'weekly', rule: { every: 'week', interval: 1 } },
    { key: 'biweekly', rule: { every: 'week', interval: 2 } },
    { key: 'monthlyDay', rule: { every: 'month', interval: 1, monthly: 'day' } },
  ];
  if (isLastDayOfMonth(day)) out.push({ key: 'monthlyLastDay', rule: { every: 'month', interval: 1, monthly: 'day', nth: -1 } });
  out.push({ key: 'monthlyNth', rule: { every: 'month', interval: 1, monthly: 'weekday', nth: presetNth(day) } });
  out.push({ key: 'yearly', rule: { every: 'year', interval: 1 } });
  return out;
}

/** Equal presets: same period, interval, sorted weekdays, monthly mode (absent counts as "day") and nth. */
export function sameRepeat(a: RepeatRule | null | undefined, b: RepeatRule | null | undefined): boolean {
  if (!a || !b) return !a && !b;
  const days = (rule: RepeatRule) => [...(rule.weekdays ?? [])].sort((x, y) => x - y).join();
  const monthly = (rule: RepeatRule) => (rule.every === 'month' ? (rule.monthly ?? 'day') : '');
  return a.every === b.every && a.interval === b.interval && days(a) === days(b) && monthly(a) === monthly(b) && (a.nth ?? null) === (b.nth ?? null);
}

/** The rule after choosing a preset: null when nothing changes, else the preset keeping until, count and skip. */
export function choosePreset(current: RepeatRule | null | undefined, preset: RepeatRule | null): { repeat: RepeatRule | null } | null {
  if (sameRepeat(current, preset)) return null;
  if (!preset) return { repeat: null };
  const next: RepeatRule = { ...preset };
  if (current?.until) next.until = current.until;
  if (current?.count !== undefined) next.count = current.count;
  if (current?.skip) next.skip = current.skip;
  return { repeat: next };
}

// ---------------------------------------------------------------------------------------------------
// Alerts.

export const TIMED_PRESETS = [0, 5, 10, 15, 30, 60, 120, 1440, 2880, 10_080] as const;
export const ALL_DAY_PRESETS = [0, 1, 2, 7] as const;
export const DEFAULT_ALERT_TIME = '09:00';

export function alertKey(alert: AlertRule): string {
  if ('before' in alert) return `b${alert.before}`;
  if ('on' in alert) return `o${alert.on}@${alert.at}`;
  return `d${alert.days}@${alert.at}`;
}

function alertRank(alert: AlertRule): number {
  if ('before' in alert) return alert.before;
  if ('on' in alert) return 1_000_000 + minutesOf(alert.at);
  return alert.days * 1440 + (1440 - minutesOf(alert.at));
}

/** The alerts sorted in their kept order, duplicates (by key) dropped. */
export function sortAlerts(alerts: readonly AlertRule[]): AlertRule[] {
  const seen = new Set<string>();
  return alerts.filter((alert) => !seen.has(alertKey(alert)) && seen.add(alertKey(alert))).sort((a, b) => alertRank(a) - alertRank(b));
}

/** Switches one alert on or off; adding past five alerts changes nothing. */
export function toggleAlert(alerts: readonly AlertRule[], alert: AlertRule): AlertRule[] {
  const key = alertKey(alert);
  if (alerts.some((held) => alertKey(held) === key)) return alerts.filter((held) => alertKey(held) !== key);
  if (alerts.length >= MAX_ALERTS) return [...alerts];
  return sortAlerts([...alerts, alert]);
}

export function alertsFull(alerts: readonly AlertRule[]): boolean {
  return alerts.length >= MAX_ALERTS;
}

export type CustomUnit = 'minutes' | 'hours' | 'days' | 'weeks';
const UNIT_MINUTES: Record<CustomUnit, number> = { minutes: 1, hours: 60, days: 1440, weeks: 10_080 };

/** The alert of the "Custom" form; null for a number outside 0 to 999. */
export function customAlert(amount: number, unit: CustomUnit, allDay: boolean, at: string): AlertRule | null {
  if (!Number.isInteger(amount) || amount < 0 || amount > 999) return null;
  if (allDay) return { days: Math.min(MAX_ALERT_DAYS, unit === 'weeks' ? amount * 7 : amount), at };
  return { before: amount * UNIT_MINUTES[unit] };
}

/** The time of all-day presets: the item's first day alert, else the default all-day alert's, else 09:00. */
export function allDayAlertTime(alerts: readonly AlertRule[], defaultAllDay: { at: string } | null | undefined): string {
  const first = alerts.find((alert): alert is { days: number; at: string } => 'days' in alert);
  return first?.at ?? defaultAllDay?.at ?? DEFAULT_ALERT_TIME;
}

/** Converts alerts for the all-day switch; {on, at} stays and duplicates drop. */
export function convertAlerts(alerts: readonly AlertRule[], toAllDay: boolean, allDayAt: string): AlertRule[] {
  const converted = alerts.map((alert): AlertRule => {
    if (toAllDay && 'before' in alert) return { days: Math.round(alert.before / 1440), at: allDayAt };
    if (!toAllDay && 'days' in alert) return { before: alert.days * 1440 };
    return alert;
  });
  return sortAlerts(converted);
}

function weekdayAndDate(day: string, locale: string): string {
  return new Intl.DateTimeFormat(locale, { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric', timeZone: 'UTC' }).format(new Date(dayNumber(day) * 86_400_000));
}

/** The label of one alert, from the "calendarView.alert" texts. */
export function alertLabel(alert: AlertRule, t: Translate, locale: string): string {
  if ('on' in alert) return `${weekdayAndDate(alert.on, locale)}, ${alert.at}`;
  if ('days' in alert) return alert.days === 0 ? t('shell:calendarView.alert.onDayAt', { time: alert.at }) : t('shell:calendarView.alert.daysBeforeAt', { count: alert.days, time: alert.at });
  const m = alert.before;
  if (m === 0) return t('shell:calendarView.alert.atTime');
  if (m % 10_080 === 0) return t('shell:calendarView.alert.weeksBefore', { count: m / 10_080 });
  if (m % 1440 === 0) return t('shell:calendarView.alert.daysBefore', { count: m / 1440 });
  if (m % 60 === 0) return t('shell:calendarView.alert.hoursBefore', { count: m / 60 });
  return t('shell:calendarView.alert.minutesBefore', { count: m });
}

/** The "Alert" row: the first label, " +n" for the rest, or "None". */
export function alertSummary(alerts: readonly AlertRule[], t: Translate, locale: string): string {
  if (alerts.length === 0) return t('shell:calendarView.alert.none');
  const first = alertLabel(alerts[0]!, t, locale);
  return alerts.length > 1 ? `${first} +${alerts.length - 1}` : first;
}

// ---------------------------------------------------------------------------------------------------
// Series questions.

export type Answer = 'this' | 'following' | 'all';

/** What a change of an item at an occurrence does before any question is answered. */
export type EditPlan = { kind: 'ignore' } | { kind: 'apply'; base: string } | { kind: 'ask' };

export function planEdit(trackers: Trackers | undefined, occurrence: string | null, edit: ScheduleEdit): EditPlan {
  const own = typeof trackers?.journalDate === 'string' ? trackers.journalDate : undefined;
  const rule = trackers?.repeat as RepeatRule | undefined;
  if (occurrence !== null && !isValidDay(occurrence)) return { kind: 'ignore' };
  if (rule && own && occurrence !== null && edit.repeat === undefined && !isOccurrence(own, rule, occurrence)) return { kind: 'ignore' };
  if (!rule || edit.repeat !== undefined || occurrence === null) return { kind: 'apply', base: occurrence ?? own ?? '' };
  return { kind: 'ask' };
}

/** How an answered change is written: on a detached copy, on a split-off series, or on the whole item. */
export type ChangeWrite = { kind: 'detach'; day: string } | { kind: 'split'; day: string } | { kind: 'whole'; base: string };

export function changeWrite(answer: Answer, first: string, occurrence: string): ChangeWrite {
  if (answer === 'this') return { kind: 'detach', day: occurrence };
  if (answer === 'following' && occurrence > first) return { kind: 'split', day: occurrence };
  return { kind: 'whole', base: occurrence };
}

/** How an answered delete is written. */
export type DeleteWrite = { kind: 'trash' } | { kind: 'skip'; day: string } | { kind: 'until'; day: string };

export function deleteWrite(answer: Answer, first: string, occurrence: string): DeleteWrite {
  if (answer === 'all' || (answer === 'following' && occurrence <= first)) return { kind: 'trash' };
  if (answer === 'this') return { kind: 'skip', day: occurrence };
  return { kind: 'until', day: addDays(occurrence, -1) };
}

/** The rule after deleting with "This occurrence" or "This and following". */
export function ruleAfterDelete(rule: RepeatRule, write: DeleteWrite): RepeatRule {
  if (write.kind === 'skip') return { ...rule, skip: [...new Set([...(rule.skip ?? []), write.day])].sort() };
  if (write.kind === 'until') {
    const next: RepeatRule = { ...rule, until: write.day };
    delete next.count;
    return next;
  }
  return rule;
}

// ---------------------------------------------------------------------------------------------------
// Custom repeat.

export type MonthMode = 'day' | 'nth' | 'last';
export type RepeatEnd = 'never' | 'until' | 'count';

/** The custom repeat form's fields; texts stay as typed so a field can refuse them in place. */
export type CustomRepeatForm = {
  every: RepeatRule['every'];
  interval: string;
  weekdays: number[];
  month: MonthMode;
  nth: 1 | 2 | 3 | 4 | -1;
  end: RepeatEnd;
  until: string;
  count: string;
  skip?: string[];
};

const CUSTOM_UNTIL_DAYS = 30;
const CUSTOM_COUNT_DEFAULT = 10;
const CUSTOM_MAX = 999;

/** The form for an item on `day`, from its rule, else weekly on the day's weekday without an end. */
export function customRepeatForm(current: RepeatRule | null | undefined, day: string): CustomRepeatForm {
  const weekday = weekdayOf(day);
  const rule = current ?? { every: 'week' as const, interval: 1, weekdays: [weekday], monthly: 'day' as const };
  const month: MonthMode = rule.monthly === 'weekday' ? 'nth' : rule.nth === -1 ? 'last' : 'day';
  return {
    every: rule.every,
    interval: String(rule.interval),
    weekdays: rule.weekdays && rule.weekdays.length > 0 ? [...rule.weekdays].sort((a, b) => a - b) : [weekday],
    month,
    nth: rule.monthly === 'weekday' && rule.nth ? rule.nth : presetNth(day),
    end: rule.until ? 'until' : rule.count !== undefined ? 'count' : 'never',
    until: rule.until ?? addDays(day, CUSTOM_UNTIL_DAYS),
    count: String(rule.count ?? CUSTOM_COUNT_DEFAULT),
    ...(rule.skip ? { skip: rule.skip } : {}),
  };
}

/** Whether the month options include "The last day": on a month's last day, or when the rule uses it. */
export function offersLastDay(form: CustomRepeatForm, day: string): boolean {
  return isLastDayOfMonth(day) || form.month === 'last';
}

/** The interval as read: a whole number 1 to 999, anything else counts as 1. */
export function readInterval(text: string): number {
  return readWholeNumber(text, 1, CUSTOM_MAX) ?? 1;
}

/** The number of times as read, or null for anything but a whole number 1 to 999. */
export function readCount(text: string): number | null {
  return readWholeNumber(text, 1, CUSTOM_MAX);
}

/** The end date as read: a day before `day` becomes `day`; an unreadable date is null. */
export function readUntil(text: string, day: string): string | null {
  if (!isValidDay(text)) return null;
  return text < day ? day : text;
}

/** Switches a weekday; the last one selected stays. */
export function toggleWeekday(weekdays: readonly number[], weekday: number): number[] {
  if (weekdays.includes(weekday)) return weekdays.length > 1 ? weekdays.filter((held) => held !== weekday) : [...weekdays];
  return [...weekdays, weekday].sort((a, b) => a - b);
}

/** The rule the form describes, or null while an end field holds something that does not read. */
export function customRule(form: CustomRepeatForm, day: string): RepeatRule | null {
  const rule: RepeatRule = { every: form.every, interval: readInterval(form.interval) };
  if (form.every === 'week') rule.weekdays = [...form.weekdays].sort((a, b) => a - b);
  if (form.every === 'month') {
    rule.monthly = form.month === 'nth' ? 'weekday' : 'day';
    if (form.month === 'nth') rule.nth = form.nth;
    if (form.month === 'last') rule.nth = -1;
  }
  if (form.end === 'until') {
    const until = readUntil(form.until, day);
    if (!until) return null;
    rule.until = until;
  }
  if (form.end === 'count') {
    const count = readCount(form.count);
    if (count === null) return null;
    rule.count = count;
  }
  if (form.skip) rule.skip = form.skip;
  return rule;
}

// ---------------------------------------------------------------------------------------------------
// The schedule sheet: what a picked day, a quick date or the all-day switch does to the shown schedule.

/** How the sheet treats an item's days: an entry date, a task's start and due, an event's range, or one day. */
export type SheetKind = 'journal' | 'task' | 'event' | 'other';

export function sheetKind(type: string | null | undefined): SheetKind {
  if (type === 'journal' || type === 'task' || type === 'event') return type;
  return 'other';
}

/** The sheet's working copy of a schedule at the shown occurrence. */
export type SheetDraft = { day: string; end: string | null; time: string | null; timeEnd: string | null; repeat: RepeatRule | null; alerts: AlertRule[] };

/** The draft moved to `day`, keeping its length. */
function moveTo(draft: SheetDraft, day: string): SheetDraft {
  return { ...draft, day, end: draft.end ? addDays(day, daysBetween(draft.day, draft.end)) : null };
}

/** A day picked on the month calendar: a task with a start takes a later day as due, else items move there. */
export function monthPick(kind: SheetKind, draft: SheetDraft, picked: string): SheetDraft {
  if (kind === 'task' && draft.end) {
    if (picked > draft.day) return { ...draft, end: picked };
    return { ...draft, day: picked, end: null };
  }
  return kind === 'journal' ? { ...draft, day: picked, end: null } : moveTo(draft, picked);
}

/** A task's "Start date": before the due date it starts the range, else the range goes; null removes the start. */
export function taskStartPick(draft: SheetDraft, picked: string | null): SheetDraft {
  const due = draft.end ?? draft.day;
  if (picked === null) return { ...draft, day: due, end: null };
  return picked < due ? { ...draft, day: picked, end: due } : { ...draft, day: picked, end: null };
}

/** A task's "Due date": after a start it ends the range; otherwise the task moves to that day alone. */
export function taskDuePick(draft: SheetDraft, picked: string): SheetDraft {
  if (draft.end && picked > draft.day) return { ...draft, end: picked };
  return { ...draft, day: picked, end: null };
}

/** "Starts" of an event: before the end it moves the start only; any other day moves the event, dropping the range. */
export function eventStartPick(draft: SheetDraft, picked: string): SheetDraft {
  if (draft.end && picked < draft.end) return { ...draft, day: picked };
  return { ...draft, day: picked, end: null };
}

/** "Ends" of an item: a day after the start sets the end; any other day leaves one day. */
export function endPick(draft: SheetDraft, picked: string | null): SheetDraft {
  return { ...draft, end: picked !== null && picked > draft.day ? picked : null };
}

/** A quick date: the item moves there at that time; an item without alerts rings at the time. */
export function quickPick(draft: SheetDraft, pick: { day: string; time: string }): SheetDraft {
  const moved = moveTo(draft, pick.day);
  let timeEnd = draft.timeEnd;
  if (draft.time && draft.timeEnd) timeEnd = timeOfMinutes(minutesOf(pick.time) + ((minutesOf(draft.timeEnd) - minutesOf(draft.time) + 1440) % 1440));
  return { ...moved, time: pick.time, timeEnd: draft.time ? timeEnd : null, alerts: draft.alerts.length > 0 ? draft.alerts : [{ before: 0 }] };
}

function timeOfMinutes(minutes: number): string {
  const wrapped = ((minutes % 1440) + 1440) % 1440;
  return `${String(Math.floor(wrapped / 60)).padStart(2, '0')}:${String(wrapped % 60).padStart(2, '0')}`;
}

/** "All day" on drops the time; off (or "Add time") gives events the default slot, other items its start. */
export function sheetAllDay(kind: SheetKind, draft: SheetDraft, allDay: boolean, slot: { time: string; timeEnd: string }): SheetDraft {
  if (allDay) return { ...draft, time: null, timeEnd: null };
  if (draft.time) return draft;
  return { ...draft, time: slot.time, timeEnd: kind === 'event' ? slot.timeEnd : null };
}

/** The change set from the shown schedule to the sheet's draft; repeat and alerts only when touched. */
export function sheetChanges(shown: SheetDraft, draft: SheetDraft, touched: { repeat: boolean; alerts: boolean }): ScheduleEdit {
  const changes: ScheduleEdit = {};
  const shift = daysBetween(shown.day, draft.day);
  if (shift !== 0) changes.shiftDays = shift;
  const keptEnd = shown.end ? addDays(draft.day, daysBetween(shown.day, shown.end)) : null;
  const newEnd = draft.end && draft.end > draft.day ? draft.end : null;
  if (newEnd !== keptEnd) changes.end = newEnd;
  if (draft.time === null) {
    if (shown.time !== null) changes.time = null;
  } else if (draft.time !== shown.time || draft.timeEnd !== shown.timeEnd) {
    changes.time = draft.time;
    changes.timeEnd = draft.timeEnd;
  }
  if (touched.repeat && (!sameRepeat(shown.repeat, draft.repeat) || (shown.repeat?.until ?? '') !== (draft.repeat?.until ?? '') || shown.repeat?.count !== draft.repeat?.count)) {
    changes.repeat = draft.repeat;
  }
  if (touched.alerts && shown.alerts.map(alertKey).join() !== draft.alerts.map(alertKey).join()) changes.alerts = draft.alerts.length > 0 ? draft.alerts : null;
  return changes;
}
