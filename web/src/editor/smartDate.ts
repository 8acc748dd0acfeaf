import { addDays, addMonths, isValidDay, localDay, weekdayOf } from '../syntax/days';

// Date phrases typed after "/" ("tomorrow", "fri", "next week", "in 3 days", "2025-03-04"), read
// relative to today. A weekday name, with or without "next", means the coming such day after today.

const WEEKDAYS = ['sunday', 'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];
const UNITS: Record<string, 'd' | 'w' | 'm' | 'y'> = { d: 'd', day: 'd', days: 'd', w: 'w', week: 'w', weeks: 'w', m: 'm', month: 'm', months: 'm', y: 'y', year: 'y', years: 'y' };

function weekdayIndex(word: string): number | null {
  if (word.length < 3) return null;
  const index = WEEKDAYS.findIndex((name) => name.startsWith(word));
  return index === -1 ? null : index;
}

function shift(day: string, count: number, unit: 'd' | 'w' | 'm' | 'y'): string {
  if (unit === 'd') return addDays(day, count);
  if (unit === 'w') return addDays(day, count * 7);
  return addMonths(day, unit === 'm' ? count : count * 12);
}

/** The day ("YYYY-MM-DD") a date phrase names, or null when the text is no date phrase. */
export function readDatePhrase(text: string, now: Date = new Date()): string | null {
  const phrase = text.trim().toLowerCase().replace(/\s+/g, ' ');
  if (phrase === '') return null;
  const today = localDay(now);
  if (/^\d{4}-\d{2}-\d{2}$/.test(phrase)) return isValidDay(phrase) ? phrase : null;
  if (phrase === 'today' || phrase === 'now') return today;
  if (phrase === 'tomorrow' || phrase === 'tmr') return addDays(today, 1);
  if (phrase === 'yesterday') return addDays(today, -1);
  const relative = /^(?:in )?(\d{1,3}) ?([a-z]+)(?: (ago))?$/.exec(phrase) ?? /^\+(\d{1,3})([dwmy])()$/.exec(phrase);
  if (relative && (phrase.startsWith('in ') || phrase.startsWith('+') || relative[3] === 'ago')) {
    const unit = UNITS[relative[2] ?? ''];
    if (!unit) return null;
    const count = Number(relative[1]);
    return shift(today, relative[3] === 'ago' ? -count : count, unit);
  }
  const next = /^next (week|month|year)$/.exec(phrase);
  if (next) return shift(today, 1, next[1] === 'week' ? 'w' : next[1] === 'month' ? 'm' : 'y');
  const named = /^(?:(next|last) )?([a-z]+)$/.exec(phrase);
  const weekday = named ? weekdayIndex(named[2] ?? '') : null;
  if (named && weekday !== null) {
    const current = weekdayOf(today);
    if (named[1] === 'last') return addDays(today, -(((current - weekday + 6) % 7) + 1));
    const ahead = ((weekday - current + 6) % 7) + 1;
    return addDays(today, ahead);
  }
  return null;
}
