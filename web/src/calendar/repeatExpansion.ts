// Which days a repeating item falls on. Days are "YYYY-MM-DD" texts; the arithmetic is on whole days in
// UTC so that no time zone or summer-time change moves a day.

import { dayFromNumber, dayNumber } from '../syntax/days';

export type CalendarRepeat = {
  every: 'day' | 'week' | 'month' | 'year';
  interval: number;
  weekdays?: number[];
  monthly?: 'day' | 'weekday';
  nth?: 1 | 2 | 3 | 4 | -1;
  until?: string;
  count?: number;
  skip?: string[];
};

const DAY_MS = 86_400_000;
// Beyond this many occurrences a count or an open-ended walk stops; a rule with an interval of 1 day
// reaches it after more than a century.
const WALK_LIMIT = 50_000;

function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month + 1, 0)).getUTCDate();
}

/** The day of the nth (or last, -1) given weekday of a month, or null when the month has no such day. */
function nthWeekday(year: number, month: number, weekday: number, nth: number): number | null {
  if (nth === -1) {
    const last = daysInMonth(year, month);
    const lastWeekday = new Date(Date.UTC(year, month, last)).getUTCDay();
    return last - ((lastWeekday - weekday + 7) % 7);
  }
  const firstWeekday = new Date(Date.UTC(year, month, 1)).getUTCDay();
  const day = 1 + ((weekday - firstWeekday + 7) % 7) + (nth - 1) * 7;
  return day <= daysInMonth(year, month) ? day : null;
}

/** The occurrences in order from the start, each as a day number, up to `last` (inclusive). */
function* walk(start: string, rule: CalendarRepeat, last: number): Generator<number> {
  const interval = Math.max(1, Math.floor(rule.interval) || 1);
  const first = dayNumber(start);
  const startDate = new Date(first * DAY_MS);
  const [year, month, date] = [startDate.getUTCFullYear(), startDate.getUTCMonth(), startDate.getUTCDate()];
  for (let step = 0; step < WALK_LIMIT; step += 1) {
    let candidates: number[];
    if (rule.every === 'day') candidates = [first + step * interval];
    else if (rule.every === 'week') {
      const weekStart = first - startDate.getUTCDay() + step * interval * 7;
      const weekdays = rule.weekdays && rule.weekdays.length > 0 ? [...new Set(rule.weekdays)].sort((a, b) => a - b) : [startDate.getUTCDay()];
      candidates = weekdays.map((weekday) => weekStart + weekday);
    } else {
      const months = rule.every === 'month' ? step * interval : step * interval * 12;
      const targetYear = year + Math.floor((month + months) / 12);
      const targetMonth = (month + months) % 12;
      let day: number | null;
      if (rule.every === 'month' && rule.monthly === 'weekday') {
        const nth = rule.nth ?? (Math.ceil(date / 7) as 1 | 2 | 3 | 4);
        day = nthWeekday(targetYear, targetMonth, startDate.getUTCDay(), Math.min(nth, 5) > 4 ? -1 : nth);
      } else {
        day = date <= daysInMonth(targetYear, targetMonth) ? date : null;
      }
      candidates = day === null ? [] : [Date.UTC(targetYear, targetMonth, day) / DAY_MS];
    }
    for (const candidate of candidates) {
      if (candidate < first) continue;
      if (candidate > last) return;
      yield candidate;
    }
  }
}

/** The days within [from, to] on which the rule, started on `start`, occurs. */
export function occurrencesBetween(start: string, rule: CalendarRepeat | null | undefined, from: string, to: string): string[] {
  if (!rule) return start >= from && start <= to ? [start] : [];
  const until = rule.until ? dayNumber(rule.until) : Infinity;
  const first = dayNumber(from);
  const last = Math.min(dayNumber(to), until);
  const skip = new Set(rule.skip ?? []);
  const out: string[] = [];
  let counted = 0;
  for (const occurrence of walk(start, rule, last)) {
    counted += 1;
    if (rule.count !== undefined && counted > rule.count) break;
    const day = dayFromNumber(occurrence);
    if (occurrence >= first && !skip.has(day)) out.push(day);
  }
  return out;
}
