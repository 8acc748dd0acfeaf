import { addDays, addMonths, isValidDay, localDay, weekdayOf } from '../syntax/days';
import { foldForSearch } from '../textMatching';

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

/**
 * The day ("YYYY-MM-DD") a date phrase names, or null when the text is no date phrase. English
 * phrases are read in every language; with a `locale`, that language's own words are read too.
 */
export function readDatePhrase(text: string, now: Date = new Date(), locale?: string): string | null {
  return readEnglishPhrase(text, now) ?? (locale === undefined ? null : readLocalPhrase(text, now, locale));
}

function readEnglishPhrase(text: string, now: Date): string | null {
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

// The language's own words come from the platform's date formatting, so every language the program
// speaks reads its "tomorrow", "in 3 days" and weekday names without a word list of ours: a phrase
// names the day whose formatted text it is (case, accents and spacing aside).
type RelativeUnit = 'day' | 'week' | 'month' | 'year';
const RELATIVE_UNITS: readonly RelativeUnit[] = ['day', 'week', 'month', 'year'];
const SHIFT_UNIT: Record<RelativeUnit, 'd' | 'w' | 'm' | 'y'> = { day: 'd', week: 'w', month: 'm', year: 'y' };

const foldPhrase = (text: string) => foldForSearch(text).replace(/[\s.,]+/g, ' ').trim();

function relativeFormats(locale: string): Intl.RelativeTimeFormat[] {
  try {
    const latin = `${new Intl.Locale(locale).baseName}-u-nu-latn`;
    return [new Intl.RelativeTimeFormat(latin, { numeric: 'auto' }), new Intl.RelativeTimeFormat(latin, { numeric: 'always' })];
  } catch {
    return [];
  }
}

function readLocalPhrase(text: string, now: Date, locale: string): string | null {
  const phrase = foldPhrase(text);
  if (phrase === '') return null;
  const formats = relativeFormats(locale);
  if (formats.length === 0) return null;
  const today = localDay(now);
  const number = /\d{1,3}/.exec(phrase);
  // Without a number: the words the language has for near days ("heute", "übermorgen", "next week").
  const counts = number ? [Number(number[0]), -Number(number[0])] : [0, 1, -1, 2, -2];
  for (const unit of RELATIVE_UNITS) {
    for (const count of counts) {
      if (!number && unit !== 'day' && Math.abs(count) !== 1) continue;
      if (formats.some((format) => foldPhrase(format.format(count, unit)) === phrase)) return shift(today, count, SHIFT_UNIT[unit]);
    }
  }
  if (number) return null;
  // A weekday name, whole or from its third letter, is the coming such day, as in English.
  const names = localWeekdays(locale);
  const matching = names.filter((name) => name === phrase || (phrase.length >= 3 && name.startsWith(phrase)));
  if (matching.length !== 1) return null;
  const weekday = names.indexOf(matching[0]!);
  const ahead = ((weekday - weekdayOf(today) + 6) % 7) + 1;
  return addDays(today, ahead);
}

function localWeekdays(locale: string): string[] {
  try {
    const format = new Intl.DateTimeFormat(locale, { weekday: 'long', timeZone: 'UTC' });
    // 4 January 1970 was a Sunday.
    return Array.from({ length: 7 }, (_, day) => foldPhrase(format.format(Date.UTC(1970, 0, 4 + day))));
  } catch {
    return [];
  }
}
