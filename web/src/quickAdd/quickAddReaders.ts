// The readers of the quick-add parser: dates, times and repeats, each reading tokens from a position
// and answering how many it used. They change nothing; the parser decides what a reading becomes.
import { addDays, addMonths, daysInMonth, isValidDay, weekdayOf } from '../syntax/days';
import type { Token } from './quickAddTokens';
import type { EngineWords, QuickAddWords, WordKey } from './quickAddWords';

export type Readers = { words: QuickAddWords; engine: EngineWords; today: string; now?: string };

export type DateReading = { n: number; day: string; guessedYear?: boolean; weekday?: boolean; plain?: string };
export type TimeReading = { n: number; time: string; timeEnd?: string; withA?: boolean; noDigits?: boolean; midnight?: boolean; period?: DayPart };
export type RepeatReading = { n: number; repeat: QuickRepeat; day?: string };
export type DayPart = 'morning' | 'afternoon' | 'evening';
export type QuickRepeat = { every: 'day' | 'week' | 'month' | 'year'; interval: number; weekdays?: number[]; monthly?: 'day' | 'weekday'; nth?: 1 | 2 | 3 | 4 | -1; monthDay?: number };

const pad = (value: number) => String(value).padStart(2, '0');
export const clock = (hours: number, minutes: number) => `${pad(hours)}:${pad(minutes)}`;
const dayText = (year: number, month: number, date: number) => `${String(year).padStart(4, '0')}-${pad(month)}-${pad(date)}`;

export function is(r: Readers, key: WordKey, token: Token | undefined): boolean {
  return token !== undefined && !token.quoted && r.words[key].includes(token.folded);
}

/** A whole number from digits or a number word. */
export function numberOf(r: Readers, token: Token | undefined): number | null {
  if (!token || token.quoted) return null;
  if (/^\d{1,4}$/.test(token.folded)) return Number(token.folded);
  const index = r.words.numbers.indexOf(token.folded);
  return index === -1 ? null : (index % 12) + 1;
}

export type Unit = 'minute' | 'hour' | 'day' | 'week' | 'month' | 'year';
const UNITS: readonly Unit[] = ['minute', 'hour', 'day', 'week', 'month', 'year'];

export function unitOf(r: Readers, token: Token | undefined): Unit | null {
  if (!token || token.quoted) return null;
  return UNITS.find((unit) => r.words[unit].includes(token.folded)) ?? null;
}

/** A number glued to its unit ("3d", "2w", "15m"). */
export function gluedAmount(r: Readers, token: Token | undefined): { count: number; unit: Unit } | null {
  const match = token && !token.quoted ? /^(\d{1,4})(\D+)$/.exec(token.folded) : null;
  if (!match) return null;
  const unit = UNITS.find((candidate) => r.words[candidate].includes(match[2]!));
  return unit ? { count: Number(match[1]), unit } : null;
}

/** A compact amount of time in minutes ("30m", "2h", "1h30m", "1.5h"), 1 to 1,440. */
export function compactMinutes(text: string): { minutes: number; composite: boolean } | null {
  const match = /^(?:(\d{1,2}(?:[.,]\d{1,2})?)(?:h|hr|hrs))?(?:(\d{1,4})(?:m|min|mins))?$/.exec(text);
  if (!match || (match[1] === undefined && match[2] === undefined)) return null;
  const minutes = Math.round(Number((match[1] ?? '0').replace(',', '.')) * 60) + Number(match[2] ?? 0);
  if (minutes < 1 || minutes > 1440) return null;
  return { minutes, composite: (match[1] !== undefined && match[2] !== undefined) || /[.,]/.test(match[1] ?? '') };
}

// ---------------------------------------------------------------------------------------------------
// Times.

/** Reads "9", "9:30", "9.30", "9h30", "930" (with `four`), each with an optional am or pm mark. */
export function readClock(text: string, options: { bare?: boolean; four?: boolean } = {}): { time: string; marked: boolean; withA: boolean; hour: number } | null {
  const match = /^(\d{1,2})(?:(?:[:.]|h ?)(\d{2}))?(?:\s?(am|pm|a\.m\.?|p\.m\.?|a|p))?$/.exec(text);
  const four = options.four ? /^(\d{2})(\d{2})$/.exec(text) : null;
  if (four) {
    const hours = Number(four[1]);
    const minutes = Number(four[2]);
    return hours <= 23 && minutes <= 59 ? { time: clock(hours, minutes), marked: false, withA: false, hour: hours } : null;
  }
  if (!match) return null;
  const mark = match[3]?.[0];
  // A lone number is a time only where the caller says so ("at 9", "9 o'clock").
  if (!mark && match[2] === undefined && !options.bare) return null;
  if (!mark && match[2] === undefined && /h$/.test(text)) return null;
  let hours = Number(match[1]);
  const minutes = Number(match[2] ?? 0);
  if (minutes > 59) return null;
  if (mark) {
    if (hours < 1 || hours > 12) return null;
    if (mark === 'p' && hours !== 12) hours += 12;
    if (mark === 'a' && hours === 12) hours = 0;
  }
  if (hours > 23) return null;
  return { time: clock(hours, minutes), marked: mark !== undefined, withA: mark === 'a', hour: Number(match[1]) };
}

function minutesOf(time: string): number {
  return Number(time.slice(0, 2)) * 60 + Number(time.slice(3, 5));
}

export function addMinutes(time: string, minutes: number): string {
  const total = (((minutesOf(time) + minutes) % 1440) + 1440) % 1440;
  return clock(Math.floor(total / 60), total % 60);
}

/** A start and end read together: an unmarked start before a pm end moves to pm when it stays before it. */
function rangeOf(startText: string, endText: string, bare: boolean): { time: string; timeEnd: string } | null {
  const end = readClock(endText, { bare: true });
  const start = readClock(startText, { bare: true });
  if (!start || !end || (!bare && !start.marked && !end.marked && !/[:.h]/.test(startText + endText))) return null;
  let from = start.time;
  const to = end.time;
  if (!start.marked && end.marked && /p/.test(endText)) {
    const later = addMinutes(from, 720);
    if (minutesOf(from) < 720 && minutesOf(later) < minutesOf(to)) from = later;
  }
  let timeEnd = to;
  if (minutesOf(to) < minutesOf(from) && minutesOf(to) + 720 > minutesOf(from) && !end.marked) timeEnd = addMinutes(to, 720);
  return timeEnd === from ? null : { time: from, timeEnd };
}

const RANGE = /^(\d{1,2}(?:[:.h]\d{2})?(?:am|pm|a|p)?)[-–—](\d{1,2}(?:[:.h]\d{2})?(?:am|pm|a|p)?)$/;

function periodOf(r: Readers, token: Token | undefined): DayPart | null {
  if (is(r, 'morning', token)) return 'morning';
  if (is(r, 'afternoon', token)) return 'afternoon';
  if (is(r, 'evening', token)) return 'evening';
  return null;
}

export { periodOf };

function amPm(r: Readers, token: Token | undefined): 'a' | 'p' | null {
  if (!token || token.quoted) return null;
  const text = token.folded.replace(/\./g, '');
  if (text === 'am' || r.engine.am.includes(token.folded)) return 'a';
  if (text === 'pm' || r.engine.pm.includes(token.folded)) return 'p';
  return null;
}

/** A time or time range at `i`; `at` is set after an "at" word, where a bare hour reads as a time. */
export function readTime(r: Readers, tokens: readonly Token[], i: number, at = false): TimeReading | null {
  const token = tokens[i];
  if (!token || token.quoted) return null;
  if (is(r, 'at', token)) {
    const next = tokens[i + 1];
    if (unitOf(r, tokens[i + 2]) === 'day' || unitOf(r, tokens[i + 2]) === 'week') return null;
    const inner = next && is(r, 'at', next) ? null : readTime(r, tokens, i + 1, true);
    return inner ? { ...inner, n: inner.n + 1 } : null;
  }
  if (is(r, 'from', token) && at === false) {
    const range = readTime(r, tokens, i + 1, true);
    return range?.timeEnd ? { ...range, n: range.n + 1 } : null;
  }
  if (is(r, 'noon', token)) return { n: 1, time: '12:00', noDigits: true };
  if (is(r, 'midnight', token)) return { n: 1, time: '00:00', noDigits: true, midnight: true };
  if (is(r, 'halfPast', token)) {
    const hour = numberOf(r, tokens[i + 1]);
    return hour !== null && hour >= 0 && hour <= 23 ? { n: 2, time: clock(hour, 30) } : null;
  }
  const period = periodOf(r, token);
  if (period) {
    const after = readTime(r, tokens, i + 1, true);
    return after && !after.timeEnd && !after.noDigits ? { ...after, n: after.n + 1, period } : null;
  }
  const range = RANGE.exec(token.folded);
  if (range) {
    // One word never names days here: spans of days are read before times.
    const read = rangeOf(range[1]!, range[2]!, true);
    if (read) return { n: 1, ...read };
  }
  const word = numberOf(r, token);
  const text = word !== null && !/^\d/.test(token.folded) ? String(word) : token.folded;
  const mark = amPm(r, tokens[i + 1]);
  if (mark && /^\d{1,2}(?:[:.]\d{2})?$/.test(text)) {
    const read = readClock(text + mark);
    if (read) return { n: 2, time: read.time, withA: mark === 'a' };
  }
  if (is(r, 'oclock', tokens[i + 1])) {
    const read = readClock(text, { bare: true });
    if (read) return { n: 2, time: read.time };
  }
  if (periodOf(r, tokens[i + 1]) && /^\d{1,2}(?:[:.]\d{2})?$/.test(text)) {
    const read = readClock(text, { bare: true });
    if (read) return { n: 2, time: read.time, period: periodOf(r, tokens[i + 1])! };
  }
  // A range over several words: "9 - 11pm", "at 9 to 11".
  const joint = tokens[i + 1];
  if (joint && (joint.folded === '-' || joint.folded === '–' || is(r, 'to', joint)) && tokens[i + 2]) {
    const read = rangeOf(text, tokens[i + 2]!.folded, at || joint.folded !== '-');
    if (read && (at || readClock(text) || readClock(tokens[i + 2]!.folded))) return { n: 3, ...read };
  }
  const read = /^\d{1,2}h$/.test(text) ? null : readClock(text, { bare: at, four: at });
  if (read && (at || read.marked || /[:.h]/.test(text))) return { n: 1, time: read.time, withA: read.withA };
  return null;
}

// ---------------------------------------------------------------------------------------------------
// Dates.

export function weekdayIndex(r: Readers, token: Token | undefined): number | null {
  if (!token || token.quoted || token.folded.length < 2) return null;
  const word = token.folded;
  const exact = r.engine.weekdays.findIndex((names) => names.includes(word));
  if (exact !== -1) return exact;
  // A start of a name from its third letter, when only one weekday begins so ("thurs", "fre").
  if (word.length >= 3 && !/\d/.test(word)) {
    const starting = r.engine.weekdays.flatMap((names, index) => (names.some((name) => name.length > word.length && name.startsWith(word)) ? [index] : []));
    if (starting.length === 1) return starting[0]!;
  }
  // Inflected forms: the stem of a long name with up to three more letters.
  let best = -1;
  let bestLength = 0;
  r.engine.weekdayStems.forEach((stem, index) => {
    if (word.startsWith(stem) && word.length <= stem.length + 3 && stem.length > bestLength) {
      best = index % 7;
      bestLength = stem.length;
    }
  });
  return best === -1 ? null : best;
}

export function monthIndex(r: Readers, token: Token | undefined): number | null {
  if (!token || token.quoted || token.folded.length < 3) return null;
  const word = token.folded;
  const exact = r.engine.months.findIndex((names) => names.includes(word));
  if (exact !== -1) return exact;
  const prefix = r.engine.months.findIndex((names) => word.length >= 3 && names[0]!.startsWith(word));
  return prefix;
}

/** The next day (today included) with this weekday. */
function comingWeekday(today: string, weekday: number): string {
  return addDays(today, (weekday - weekdayOf(today) + 7) % 7);
}

/** The first date from today on with this month and day, within five years. */
function comingDate(today: string, month: number, date: number): string | null {
  const year = Number(today.slice(0, 4));
  for (let offset = 0; offset <= 5; offset += 1) {
    const day = dayText(year + offset, month, date);
    if (isValidDay(day) && day >= today) return day;
  }
  return null;
}

/** An ordinal day of the month ("15th", "15.", "1st"). */
function ordinalDay(r: Readers, tokens: readonly Token[], i: number): { date: number; n: number } | null {
  const token = tokens[i];
  if (!token || token.quoted) return null;
  const glued = /^(\d{1,2})(\D+)$/.exec(token.folded) ?? /^(\d{1,2})(\.)$/.exec(token.text);
  if (glued && r.words.ordinal.includes(glued[2]!)) {
    const date = Number(glued[1]);
    return date >= 1 && date <= 31 ? { date, n: 1 } : null;
  }
  if (/^\d{1,2}$/.test(token.folded) && is(r, 'ordinal', tokens[i + 1])) {
    const date = Number(token.folded);
    return date >= 1 && date <= 31 ? { date, n: 2 } : null;
  }
  return null;
}

export { ordinalDay };

function dayOfMonth(token: Token | undefined): number | null {
  if (!token || token.quoted) return null;
  const match = /^(\d{1,2})(?:st|nd|rd|th|\.)?$/.exec(token.folded.length > 0 ? token.text.toLowerCase() : '');
  const date = match ? Number(match[1]) : NaN;
  return date >= 1 && date <= 31 ? date : null;
}

function yearNear(r: Readers, token: Token | undefined): number | null {
  if (!token || token.quoted || !/^\d{4}$/.test(token.folded)) return null;
  const year = Number(token.folded);
  return Math.abs(year - Number(r.today.slice(0, 4))) <= 30 ? year : null;
}

function numericDate(r: Readers, text: string): DateReading | null {
  const fullYear = (year: string) => (year.length === 2 ? 2000 + Number(year) : Number(year));
  const iso = /^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})$/.exec(text);
  if (iso) {
    const day = dayText(Number(iso[1]), Number(iso[2]), Number(iso[3]));
    return isValidDay(day) ? { n: 1, day } : null;
  }
  const dotted = /^(\d{1,2})\.(\d{1,2})\.(\d{2}|\d{4})?$/.exec(text);
  if (dotted) {
    if (dotted[3]) {
      const day = dayText(fullYear(dotted[3]), Number(dotted[2]), Number(dotted[1]));
      return isValidDay(day) ? { n: 1, day } : null;
    }
    const day = comingDate(r.today, Number(dotted[2]), Number(dotted[1]));
    return day ? { n: 1, day, guessedYear: true } : null;
  }
  const slashed = /^(\d{1,2})\/(\d{1,2})(?:\/(\d{2}|\d{4}))?$/.exec(text);
  if (slashed) {
    const [first, second] = [Number(slashed[1]), Number(slashed[2])];
    const [month, date] = r.engine.order === 'mdy' ? [first, second] : [second, first];
    if (slashed[3]) {
      const day = dayText(fullYear(slashed[3]), month, date);
      return isValidDay(day) ? { n: 1, day } : null;
    }
    const day = comingDate(r.today, month, date);
    return day ? { n: 1, day, guessedYear: true } : null;
  }
  return null;
}

type CompiledPatterns = { days: RegExp[]; weeks: RegExp[]; longest: number; hasDigit: RegExp };
const compiledPatterns = new WeakMap<EngineWords, CompiledPatterns>();

function patternsOf(engine: EngineWords): CompiledPatterns {
  let compiled = compiledPatterns.get(engine);
  if (!compiled) {
    const compile = (pattern: string) => new RegExp(`^${pattern.replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace('#', '(\\d{1,4})')}$`);
    const longest = Math.max(1, ...[...engine.inDays, ...engine.inWeeks].map((pattern) => pattern.split(' ').length));
    compiled = { days: engine.inDays.map(compile), weeks: engine.inWeeks.map(compile), longest, hasDigit: /\d/ };
    compiledPatterns.set(engine, compiled);
  }
  return compiled;
}

/** The language's own "in # days" and "in # weeks" phrases ("in 3 Tagen", "3日後"). */
function inPattern(r: Readers, tokens: readonly Token[], i: number): DateReading | null {
  const patterns = patternsOf(r.engine);
  for (let size = Math.min(patterns.longest, tokens.length - i); size >= 1; size -= 1) {
    const run = tokens.slice(i, i + size);
    if (run.some((token) => token.quoted)) continue;
    const phrase = run.map((token) => token.folded).join(' ');
    if (!patterns.hasDigit.test(phrase)) return null;
    for (const [list, weeks] of [[patterns.days, false], [patterns.weeks, true]] as const) {
      for (const pattern of list) {
        const match = pattern.exec(phrase);
        if (match) return { n: size, day: addDays(r.today, Number(match[1]) * (weeks ? 7 : 1)) };
      }
    }
  }
  return null;
}

/** A date at `i`, with an "on" word allowed in front. */
export function readDate(r: Readers, tokens: readonly Token[], i: number): DateReading | null {
  const token = tokens[i];
  if (!token || token.quoted) return null;
  const { today } = r;
  if (is(r, 'on', token) && !is(r, 'on', tokens[i + 1])) {
    const ordinal = token.folded === 'the' ? ordinalDay(r, tokens, i + 1) : null;
    if (ordinal) {
      const next = tokens[i + 1 + ordinal.n];
      const month = monthIndex(r, next) ?? (is(r, 'on', next) ? monthIndex(r, tokens[i + 2 + ordinal.n]) : null);
      if (month === null) {
        const date = Array.from({ length: 13 }, (_, offset) => addMonths(`${today.slice(0, 8)}01`, offset)).map((first) => `${first.slice(0, 8)}${pad(ordinal.date)}`).find((day) => isValidDay(day) && day >= today);
        return date ? { n: 1 + ordinal.n, day: date } : null;
      }
    }
    const inner = readDate(r, tokens, i + 1);
    return inner ? { ...inner, n: inner.n + 1 } : null;
  }
  for (const [offset, phrases] of r.engine.near) if (phrases.includes(token.folded)) return { n: 1, day: addDays(today, offset) };
  if (token.folded === 'tod') return { n: 1, day: today, plain: r.engine.todayWord };
  if (token.folded === 'tom' || token.folded === 'tmrw') return { n: 1, day: addDays(today, 1), plain: r.engine.tomorrowWord };
  if (is(r, 'dayAfter', token)) return { n: 1, day: addDays(today, 2) };
  if (r.engine.nextWeek.includes(token.folded)) return { n: 1, day: addDays(today, 7 - ((weekdayOf(today) + 6) % 7)) };
  if (is(r, 'endOfMonth', token)) return { n: 1, day: `${today.slice(0, 8)}${pad(daysInMonth(Number(today.slice(0, 4)), Number(today.slice(5, 7))))}` };
  const next = tokens[i + 1];
  if (is(r, 'next', token)) {
    const unit = unitOf(r, next);
    if (unit === 'month') return { n: 2, day: `${addMonths(`${today.slice(0, 8)}01`, 1)}` };
    if (unit === 'year') return { n: 2, day: `${Number(today.slice(0, 4)) + 1}-01-01` };
    if (unit === 'week') return { n: 2, day: addDays(today, 7 - ((weekdayOf(today) + 6) % 7)) };
    const weekday = weekdayIndex(r, next);
    if (weekday !== null) {
      const monday = addDays(today, 7 - ((weekdayOf(today) + 6) % 7));
      return { n: 2, day: addDays(monday, (weekday + 6) % 7) };
    }
    return null;
  }
  if (is(r, 'this', token)) {
    if (is(r, 'weekend', next)) return { n: 2, day: weekdayOf(today) === 0 ? today : comingWeekday(today, 6) };
    const weekday = weekdayIndex(r, next);
    return weekday === null ? null : { n: 2, day: comingWeekday(today, weekday), weekday: true };
  }
  if (is(r, 'last', token)) {
    const weekday = weekdayIndex(r, next);
    return weekday === null ? null : { n: 2, day: addDays(today, -(((weekdayOf(today) - weekday + 6) % 7) + 1)) };
  }
  if (is(r, 'in', token)) {
    const count = numberOf(r, next);
    const unit = count === null ? gluedAmount(r, next)?.unit : unitOf(r, tokens[i + 2]);
    const amount = count ?? gluedAmount(r, next)?.count;
    const used = count === null ? 2 : 3;
    if (amount !== undefined && amount !== null && unit) {
      if (unit === 'day') return { n: used, day: addDays(today, amount) };
      if (unit === 'week') return { n: used, day: addDays(today, amount * 7) };
      if (unit === 'month') return { n: used, day: addMonths(today, amount) };
      if (unit === 'year') return { n: used, day: addMonths(today, amount * 12) };
    }
  }
  const pattern = inPattern(r, tokens, i);
  if (pattern) return pattern;
  const nth = /^([1-5])(\D+)$/.exec(token.folded);
  if (nth) {
    const weekday = weekdayIndex(r, { ...token, folded: nth[2]! });
    if (weekday !== null) return { n: 1, day: addDays(comingWeekday(addDays(today, 1), weekday), (Number(nth[1]) - 1) * 7) };
  }
  const weekday = weekdayIndex(r, token);
  if (weekday !== null) {
    if (is(r, 'next', next)) return { n: 2, day: addDays(comingWeekday(today, weekday), 7) };
    return { n: 1, day: comingWeekday(today, weekday), weekday: true };
  }
  const numeric = numericDate(r, token.text.toLowerCase());
  if (numeric) return numeric;
  // Day and month names in either order, with an optional year.
  const month = monthIndex(r, token);
  if (month !== null) {
    const ofWord = is(r, 'on', next) ? 1 : 0;
    const date = dayOfMonth(tokens[i + 1 + ofWord]);
    if (date !== null) return withYear(r, tokens, i + 2 + ofWord, month + 1, date, 2 + ofWord);
    return null;
  }
  const date = dayOfMonth(token) ?? ordinalDay(r, tokens, i)?.date ?? null;
  if (date !== null) {
    const ordinal = ordinalDay(r, tokens, i);
    const skip = ordinal && ordinal.n === 2 ? 1 : 0;
    const ofWord = is(r, 'on', tokens[i + 1 + skip]) ? 1 : 0;
    const named = monthIndex(r, tokens[i + 1 + skip + ofWord]);
    if (named !== null) return withYear(r, tokens, i + 2 + skip + ofWord, named + 1, date, 2 + skip + ofWord);
  }
  return null;
}

function withYear(r: Readers, tokens: readonly Token[], at: number, month: number, date: number, n: number): DateReading | null {
  const year = yearNear(r, tokens[at]);
  if (year !== null) {
    const day = dayText(year, month, date);
    return isValidDay(day) ? { n: n + 1, day } : null;
  }
  const day = comingDate(r.today, month, date);
  return day ? { n, day, guessedYear: true } : null;
}

// ---------------------------------------------------------------------------------------------------
// Repeats.

function ordinalNumber(r: Readers, token: Token | undefined): number | null {
  if (!token || token.quoted) return null;
  const match = /^(\d{1,3})(\D+)$/.exec(token.folded);
  if (match && r.words.ordinal.includes(match[2]!)) return Number(match[1]);
  return null;
}

/** "on the 15th", "on the last friday", "on the 2nd tuesday", with or without "on" and "the". */
export function readMonthlyRule(r: Readers, tokens: readonly Token[], i: number): { n: number; rule: Pick<QuickRepeat, 'monthly' | 'nth' | 'weekdays' | 'monthDay'> } | null {
  let at = i;
  while (is(r, 'on', tokens[at]) && at - i < 2) at += 1;
  const last = is(r, 'last', tokens[at]);
  const nth = last ? -1 : ordinalNumber(r, tokens[at]);
  if (nth === null) return null;
  const weekday = weekdayIndex(r, tokens[at + 1]);
  if (weekday !== null && (nth === -1 || (nth >= 1 && nth <= 4))) {
    return { n: at + 2 - i, rule: { monthly: 'weekday', nth: nth as QuickRepeat['nth'], weekdays: [weekday] } };
  }
  if (!last && nth >= 1 && nth <= 31) return { n: at + 1 - i, rule: { monthly: 'day', monthDay: nth } };
  return null;
}

const SIMPLE: Array<[WordKey, QuickRepeat]> = [
  ['daily', { every: 'day', interval: 1 }],
  ['weekly', { every: 'week', interval: 1 }],
  ['monthly', { every: 'month', interval: 1 }],
  ['yearly', { every: 'year', interval: 1 }],
  ['biweekly', { every: 'week', interval: 2 }],
  ['quarterly', { every: 'month', interval: 3 }],
];

function weekdayList(r: Readers, tokens: readonly Token[], i: number): { n: number; weekdays: number[] } | null {
  const weekdays: number[] = [];
  let at = i;
  for (;;) {
    const weekday = weekdayIndex(r, tokens[at]);
    if (weekday === null) break;
    weekdays.push(weekday);
    at += 1;
    if ((is(r, 'and', tokens[at]) || tokens[at]?.folded === ',') && weekdayIndex(r, tokens[at + 1]) !== null) at += 1;
    else if (tokens[at - 1]!.text.endsWith(',')) continue;
    else break;
  }
  return weekdays.length > 0 ? { n: at - i, weekdays: [...new Set(weekdays)].sort((a, b) => a - b) } : null;
}

/** A repeat at `i`: the simple words with an optional monthly rule, or "every" with what follows. */
export function readRepeat(r: Readers, tokens: readonly Token[], i: number): RepeatReading | null {
  const token = tokens[i];
  if (!token || token.quoted) return null;
  for (const [key, repeat] of SIMPLE) {
    if (!is(r, key, token)) continue;
    const rule = repeat.every === 'month' ? readMonthlyRule(r, tokens, i + 1) : null;
    return rule ? { n: 1 + rule.n, repeat: { ...repeat, ...rule.rule } } : { n: 1, repeat: { ...repeat } };
  }
  if (!is(r, 'every', token) && token.folded !== 'ev') return null;
  const next = tokens[i + 1];
  if (is(r, 'weekday', next)) return { n: 2, repeat: { every: 'week', interval: 1, weekdays: [1, 2, 3, 4, 5] } };
  if (is(r, 'last', next)) {
    const weekday = weekdayIndex(r, tokens[i + 2]);
    if (weekday !== null) return { n: 3, repeat: { every: 'month', interval: 1, monthly: 'weekday', nth: -1, weekdays: [weekday] } };
  }
  const other = is(r, 'other', next) ? 2 : ordinalNumber(r, next);
  const count = other ?? numberOf(r, next);
  const unitAt = count === null ? i + 1 : i + 2;
  const unit = unitOf(r, tokens[unitAt]);
  if (unit === 'day' || unit === 'week' || unit === 'month' || unit === 'year') {
    const interval = count ?? 1;
    if (interval >= 1 && interval <= 999) return { n: unitAt + 1 - i, repeat: { every: unit, interval } };
  }
  if (other !== null && count !== null) {
    const days = weekdayList(r, tokens, i + 2);
    if (days && other === 2 && is(r, 'other', next)) return { n: 2 + days.n, repeat: { every: 'week', interval: 2, weekdays: days.weekdays } };
    if (ordinalNumber(r, next) !== null && !days && other <= 31) return { n: 2, repeat: { every: 'month', interval: 1, monthly: 'day', monthDay: other } };
  }
  const days = weekdayList(r, tokens, i + 1);
  if (days) return { n: 1 + days.n, repeat: { every: 'week', interval: 1, weekdays: days.weekdays } };
  return null;
}

/** The first day on or after `from` on which a repeat falls. */
export function firstOccurrence(repeat: QuickRepeat, from: string): string {
  if (repeat.every === 'week' && repeat.weekdays) {
    for (let offset = 0; offset < 7; offset += 1) if (repeat.weekdays.includes(weekdayOf(addDays(from, offset)))) return addDays(from, offset);
  }
  if (repeat.every === 'month' && repeat.monthly === 'day' && repeat.monthDay) {
    for (let offset = 0; offset < 24; offset += 1) {
      const first = addMonths(`${from.slice(0, 8)}01`, offset);
      const day = `${first.slice(0, 8)}${pad(repeat.monthDay)}`;
      if (isValidDay(day) && day >= from) return day;
    }
  }
  if (repeat.every === 'month' && repeat.monthly === 'weekday' && repeat.weekdays && repeat.nth) {
    for (let offset = 0; offset < 24; offset += 1) {
      const first = addMonths(`${from.slice(0, 8)}01`, offset);
      const day = nthWeekday(first, repeat.weekdays[0]!, repeat.nth);
      if (day >= from) return day;
    }
  }
  return from;
}

function nthWeekday(firstOfMonth: string, weekday: number, nth: number): string {
  if (nth > 0) return addDays(comingWeekday(firstOfMonth, weekday), (nth - 1) * 7);
  const year = Number(firstOfMonth.slice(0, 4));
  const month = Number(firstOfMonth.slice(5, 7));
  const last = dayText(year, month, daysInMonth(year, month));
  return addDays(last, -((weekdayOf(last) - weekday + 7) % 7));
}
