// One line describing an item's day, time and repetition in the interface language, and the description
// of a repeat rule on its own (the repeat editors show it above "Apply").

import { intlLocale } from '../i18n/locales';
import { dayNumber } from '../syntax/days';
import { weekOfMonth, weekdayOfNumber, type ItemSchedule, type RepeatRule } from './schedule';

/** A translator of the "shell" texts (i18next's `t` fixed to that namespace). */
export type ShellTranslator = ((key: string, options?: Record<string, unknown>) => string) & { lng?: string };

const NTH_KEYS: Record<number, string> = { 1: 'first', 2: 'second', 3: 'third', 4: 'fourth', [-1]: 'last' };

function utc(day: string): Date {
  return new Date(dayNumber(day) * 86_400_000);
}

/** The weekday's name (0 Sunday) in the locale. */
export function weekdayName(weekday: number, locale: string, width: 'short' | 'long' = 'long'): string {
  // 2023-01-01 was a Sunday.
  return new Intl.DateTimeFormat(locale, { weekday: width, timeZone: 'UTC' }).format(new Date(Date.UTC(2023, 0, 1 + weekday)));
}

function listOf(items: string[], locale: string): string {
  try {
    return new Intl.ListFormat(locale, { style: 'long', type: 'conjunction' }).format(items);
  } catch {
    return items.join(', ');
  }
}

function formatDay(day: string, locale: string, options: Intl.DateTimeFormatOptions): string {
  return new Intl.DateTimeFormat(locale, { ...options, timeZone: 'UTC' }).format(utc(day));
}

/**
 * Describes a rule for an item on `day`. The interval-1 text is used for an interval of 1, the counted
 * text (chosen by the plural category of the interval) otherwise.
 */
export function describeRepeat(rule: RepeatRule, day: string, shell: ShellTranslator, language = shell.lng ?? 'en'): string {
  const locale = intlLocale(language);
  const one = rule.interval === 1;
  const count = rule.interval;
  const own = dayNumber(day);
  const pick = (key: string, values: Record<string, unknown> = {}) => (one ? shell(`schedule.${key}`, values) : shell(`schedule.${key}Counted`, { ...values, count }));
  let text: string;
  if (rule.every === 'day') text = pick('everyDay');
  else if (rule.every === 'week') {
    const weekdays = rule.weekdays && rule.weekdays.length > 0 ? [...new Set(rule.weekdays)].sort((a, b) => a - b) : [weekdayOfNumber(own)];
    if (one && weekdays.join() === '1,2,3,4,5') text = shell('schedule.everyWeekday');
    else text = pick('everyWeek', { days: listOf(weekdays.map((weekday) => weekdayName(weekday, locale)), locale) });
  } else if (rule.every === 'month' && rule.monthly === 'weekday') {
    const week = weekOfMonth(own);
    const nth = rule.nth ?? (week > 4 ? -1 : week);
    text = pick('everyMonthNth', { nth: shell(`schedule.nth.${NTH_KEYS[nth]}`), weekday: weekdayName(weekdayOfNumber(own), locale) });
  } else if (rule.every === 'month' && rule.nth === -1) text = pick('everyMonthLast');
  else if (rule.every === 'month') text = pick('everyMonthDay', { day: Number(day.slice(8, 10)) });
  else text = pick('everyYear', { date: formatDay(day, locale, { day: 'numeric', month: 'long' }) });
  if (rule.until) return shell('schedule.until', { rule: text, date: formatDay(rule.until, locale, { day: 'numeric', month: 'long', year: 'numeric' }) });
  if (rule.count !== undefined) return shell('schedule.times', { rule: text, count: rule.count });
  return text;
}

/** One line for an item's schedule: the day or span, the times and the repetition, joined with " · ". */
export function formatSchedule(schedule: ItemSchedule, shell: ShellTranslator, language = shell.lng ?? 'en'): string {
  const locale = intlLocale(language);
  const dayOptions: Intl.DateTimeFormatOptions = { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' };
  const parts: string[] = [];
  parts.push(schedule.end ? shell('schedule.span', { start: formatDay(schedule.day, locale, dayOptions), end: formatDay(schedule.end, locale, dayOptions) }) : formatDay(schedule.day, locale, dayOptions));
  if (schedule.time) parts.push(schedule.timeEnd ? shell('schedule.timeRange', { start: schedule.time, end: schedule.timeEnd }) : schedule.time);
  if (schedule.repeat) parts.push(describeRepeat(schedule.repeat, schedule.day, shell, language));
  return parts.join(' · ');
}
