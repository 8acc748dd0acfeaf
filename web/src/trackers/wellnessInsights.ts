// Findings over the tracked journal days: the overview with its week in review, recurring mood
// patterns, and comparisons of the outcome (mood, usually) on days with and without a tracker's value.

import { addDays, dayNumber, localDay, weekdayOf } from '../syntax/days';
import { doseCounts, logsOfMedication, medicationOfLog, type Medication, type MedicationLog } from './medicationSchedule';
import type { Bounds, DayRecord, MedicationDay, SeriesValue, WellnessContext, WellnessSeries } from './wellnessRange';
import { ACTIVITY_LEVELS, answersOf, dayPositions, numbersOf, planSeriesColumns, seriesColumn, SLEEP_QUALITIES } from './wellnessRange';
import { dayNumbersOf, daysWithList, emptyColumn, inDateOrder, readColumns, type Column, type ColumnSpec } from './wellnessColumns';

const round1 = (value: number): number => Math.round(value * 10) / 10;
const mean = (values: readonly number[]): number | null => (values.length === 0 ? null : values.reduce((sum, value) => sum + value, 0) / values.length);
const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
// One empty list for every day without logs, most days of most journals.
const NO_LOGS: readonly MedicationLog[] = Object.freeze([]);
const logsOf = (day: DayRecord): readonly MedicationLog[] => (Array.isArray(day.data.medications) ? (day.data.medications as MedicationLog[]) : NO_LOGS);

export type Pattern = { type: 'day_of_week' | 'streak' | 'trend'; key: string; params: Record<string, number> };
export type MedBreakdown = { id: string; name: string; taken: number; total: number; pct: number };
export type WeekInReview = {
  startDate: string; endDate: string; daysLogged: number; avgMood: number | null; moodDelta: number | null;
  topEmotions: { key: string; count: number }[]; avgSleepHours: number | null; medAdherence: number | null; dominantActivity: { level: string } | null;
};
export type Overview = {
  trackedDays: number;
  moodTrend: { date: string; mood: number }[];
  avgMood: number | null;
  emotionFrequency: { key: string; count: number }[];
  sleepDistribution: { quality: string; count: number }[];
  avgSleepHours: number | null;
  activityDistribution: { level: string; count: number }[];
  medAdherence: number | null;
  medBreakdown: MedBreakdown[];
  weekInReview: WeekInReview | null;
  patterns: Pattern[];
  dayOfWeekMood: { day: number; avg: number; count: number }[] | null;
  moodHeatmap: Record<string, number>;
};

/** The emotions' counts over the days (only those at `at`, when given), most frequent first, then as first met. */
function emotionCounts(days: readonly DayRecord[], at?: readonly number[]): { key: string; count: number }[] {
  const counts = new Map<string, number>();
  const count = (day: DayRecord) => {
    if (Array.isArray(day.data.emotions)) for (const key of day.data.emotions) if (typeof key === 'string') counts.set(key, (counts.get(key) ?? 0) + 1);
  };
  if (at) for (const index of at) count(days[index]!);
  else for (const day of days) count(day);
  return [...counts.entries()].map(([key, count]) => ({ key, count })).sort((a, b) => b.count - a.count);
}

// The overview's numbers, read with the series that share their places.
const MOOD: ColumnSpec = { from: 'key', key: 'mood' };
const SLEEP_HOURS: ColumnSpec = { from: 'field', key: 'sleep', field: 'hours' };
const moodColumn = (days: readonly DayRecord[]): Column => readColumns(days, [MOOD])[0]!;

/**
 * The days whose dates lie from `from` to `to`: the positions `lo` to `hi` (excluded), and where
 * the list is not in date order, `take` to test each position between them.
 */
type Span = { lo: number; hi: number; take: ((index: number) => boolean) | null };
function spanOf(days: readonly DayRecord[], from: string, to: string): Span {
  if (!inDateOrder(days)) return { lo: 0, hi: days.length, take: (index) => days[index]!.date >= from && days[index]!.date <= to };
  // In date order the days of a span lie together: two searches find them.
  const firstAfter = (bound: string, orEqual: boolean): number => {
    let lo = 0;
    let hi = days.length;
    while (lo < hi) {
      const middle = (lo + hi) >> 1;
      const date = days[middle]!.date;
      if (date < bound || (orEqual && date === bound)) lo = middle + 1;
      else hi = middle;
    }
    return lo;
  };
  return { lo: firstAfter(from, false), hi: firstAfter(to, true), take: null };
}
const everyDay = (column: Column): Span => ({ lo: 0, hi: column.length, take: null });

/** The mean of the column's values on the days of the span, added in day order; null without any. */
function columnMean(column: Column, { lo, hi, take }: Span = everyDay(column)): number | null {
  let sum = 0;
  let count = 0;
  for (let index = lo; index < hi; index += 1) {
    const value = column[index]!;
    if (Number.isNaN(value) || (take !== null && !take(index))) continue;
    sum += value;
    count += 1;
  }
  return count === 0 ? null : sum / count;
}

/** The days of the span, in their order. */
const daysIn = (days: readonly DayRecord[], { lo, hi, take }: Span): DayRecord[] =>
  take === null ? days.slice(lo, hi) : days.filter((_, index) => index >= lo && index < hi && take(index));

/**
 * Expected and taken doses over the days, per listed medication; logs of medications no longer
 * listed count one dose each. `logged` holds where the days have logs, in day order.
 */
function adherence(days: readonly DayRecord[], logged: readonly number[], medications: readonly Medication[], withUnlisted: boolean, today: string): { breakdown: MedBreakdown[]; expected: number; taken: number } {
  const breakdown: MedBreakdown[] = [];
  let expected = 0;
  let taken = 0;
  for (const medication of medications) {
    const first = logged.find((index) => logsOfMedication(logsOf(days[index]!), medication.id).length > 0);
    if (first === undefined) continue;
    const from = [medication.startedAt ?? '', days[first]!.date].sort().at(-1)!;
    let total = 0;
    let done = 0;
    for (const day of days) {
      if (day.date < from) continue;
      const counts = doseCounts(medication, logsOf(day), day.date, { today, time: '23:59' });
      total += counts.expected;
      done += counts.taken;
    }
    if (total > 0) breakdown.push({ id: medication.id, name: String(medication.name ?? ''), taken: done, total, pct: Math.round((done / total) * 100) });
    expected += total;
    taken += done;
  }
  if (withUnlisted) {
    const listed = new Set(medications.map((medication) => medication.id));
    for (const index of logged) {
      for (const log of logsOf(days[index]!)) {
        if (listed.has(medicationOfLog(log.medicationId))) continue;
        expected += 1;
        if (log.status === 'taken') taken += 1;
      }
    }
  }
  return { breakdown, expected, taken };
}

const percent = (taken: number, expected: number): number | null => (expected > 0 ? Math.round((taken / expected) * 100) : null);

/** Consecutive days with a mood back from the day (from the day before when the day has none). */
export function moodStreak(days: readonly DayRecord[], day: string): number {
  const mood = moodColumn(days);
  const { numbers, calendar, ordered } = dayNumbersOf(days);
  // Counted in day numbers; a record whose date is no calendar date (30 February) stands for
  // itself only, so it is looked for by its text on the first day alone.
  let onTheDay = false;
  for (let index = 0; index < days.length; index += 1) if (!Number.isNaN(mood[index]) && days[index]!.date === day) onTheDay = true;
  let cursor = dayNumber(day) - 1;
  let count = onTheDay ? 1 : 0;
  const counts = (index: number): boolean => calendar[index]! && !Number.isNaN(mood[index]);
  if (ordered) {
    // Back from the end of the list, day by day, as long as each day has a record with a mood.
    let index = days.length - 1;
    for (;;) {
      while (index >= 0 && (!calendar[index] || numbers[index]! > cursor)) index -= 1;
      let found = false;
      while (index >= 0 && (!calendar[index] || numbers[index] === cursor)) {
        if (counts(index)) found = true;
        index -= 1;
      }
      if (!found) return count;
      count += 1;
      cursor -= 1;
    }
  }
  const logged = new Set<number>();
  for (let index = 0; index < days.length; index += 1) if (counts(index)) logged.add(numbers[index]!);
  while (logged.has(cursor)) {
    count += 1;
    cursor -= 1;
  }
  return count;
}

type MoodPoint = { date: string; mood: number };
function moodsOf(days: readonly DayRecord[], mood: Column): MoodPoint[] {
  const out: MoodPoint[] = [];
  for (let index = 0; index < days.length; index += 1) if (!Number.isNaN(mood[index])) out.push({ date: days[index]!.date, mood: mood[index]! });
  return out;
}

/** Per weekday (0 Sunday) the sum and count of the moods, added in day order. */
function weekdayMoods(days: readonly DayRecord[], mood: Column): { day: number; sum: number; count: number }[] {
  const out = Array.from({ length: 7 }, (_, day) => ({ day, sum: 0, count: 0 }));
  const { numbers } = dayNumbersOf(days);
  for (let index = 0; index < days.length; index += 1) {
    if (Number.isNaN(mood[index])) continue;
    const slot = out[(((numbers[index]! + 4) % 7) + 7) % 7];
    if (slot === undefined) continue;
    slot.sum += mood[index]!;
    slot.count += 1;
  }
  return out;
}

export function moodPatterns(days: readonly DayRecord[], today: string = localDay(new Date())): Pattern[] {
  const mood = moodColumn(days);
  return patternsOf(days, mood, weekdayMoods(days, mood), today);
}

function patternsOf(days: readonly DayRecord[], mood: Column, weekdays: readonly { day: number; sum: number; count: number }[], today: string): Pattern[] {
  let moodDays = 0;
  for (const value of mood) if (!Number.isNaN(value)) moodDays += 1;
  if (moodDays < 5) return [];
  const overall = columnMean(mood)!;
  const out: Pattern[] = [];
  const means = weekdays.flatMap(({ day, sum, count }) => (count >= 2 ? [{ weekday: day, avg: sum / count }] : []));
  if (means.length > 0) {
    const best = means.reduce((a, b) => (b.avg > a.avg ? b : a));
    const worst = means.reduce((a, b) => (b.avg < a.avg ? b : a));
    if (best.avg - worst.avg >= 1) out.push({ type: 'day_of_week', key: 'dayOfWeek', params: { bestDay: best.weekday, bestAvg: round1(best.avg), worstDay: worst.weekday, worstAvg: round1(worst.avg) } });
  }
  const streak = moodStreak(days, today);
  if (streak >= 7) out.push({ type: 'streak', key: 'streak', params: { count: streak } });
  const recent = spanOf(days, addDays(today, -13), today);
  let recentDays = 0;
  for (let index = recent.lo; index < recent.hi; index += 1) if (!Number.isNaN(mood[index]) && (recent.take === null || recent.take(index))) recentDays += 1;
  if (moodDays >= 14 && recentDays >= 5) {
    const recentMean = columnMean(mood, recent)!;
    if (round1(Math.abs(recentMean - overall)) >= 0.8) out.push({ type: 'trend', key: 'trend', params: { recent: round1(recentMean), overall: round1(overall) } });
  }
  return out;
}

/** How many days have each level, in the levels' order; `valueOf` reads a day's level. */
function counted<T extends string>(levels: readonly T[], days: readonly DayRecord[], valueOf: (data: DayRecord['data']) => unknown): { key: T; count: number }[] {
  const counts = levels.map(() => 0);
  for (const day of days) {
    const at = levels.indexOf(valueOf(day.data) as T);
    if (at >= 0) counts[at]! += 1;
  }
  return levels.map((key, at) => ({ key, count: counts[at]! }));
}
const sleepQuality = (data: DayRecord['data']): unknown => (isRecord(data.sleep) ? data.sleep.quality : undefined);
const activityLevel = (data: DayRecord['data']): unknown => data.activity;

/** The overview of the tracked days; without days every field is empty, zero or null. */
export function wellnessOverview(days: readonly DayRecord[], medications: readonly Medication[], today: string = localDay(new Date())): Overview {
  const [mood, hours] = readColumns(days, [MOOD, SLEEP_HOURS]) as [Column, Column];
  const moodTrend = moodsOf(days, mood);
  const avg = columnMean(mood);
  const sleepMean = columnMean(hours);
  const med = adherence(days, daysWithList(days, 'medications'), medications, true, today);
  const weekStart = addDays(today, -6);
  const inWeek = spanOf(days, weekStart, today);
  const week = daysIn(days, inWeek);
  let weekInReview: WeekInReview | null = null;
  if (week.length > 0) {
    const weekMood = columnMean(mood, inWeek);
    const beforeMood = columnMean(mood, spanOf(days, addDays(today, -13), addDays(today, -7)));
    const weekMed = adherence(week, week.flatMap((day, index) => (logsOf(day).length > 0 ? [index] : [])), medications, false, today);
    const activities = week.map((day) => day.data.activity).filter((value): value is string => typeof value === 'string');
    const activityCounts = new Map<string, number>();
    for (const level of activities) activityCounts.set(level, (activityCounts.get(level) ?? 0) + 1);
    const dominant = [...activityCounts.entries()].reduce<[string, number] | null>((best, entry) => (best === null || entry[1] > best[1] ? entry : best), null);
    const weekHours = columnMean(hours, inWeek);
    weekInReview = {
      startDate: weekStart, endDate: today, daysLogged: week.length,
      avgMood: weekMood === null ? null : round1(weekMood),
      moodDelta: weekMood === null || beforeMood === null ? null : round1(weekMood - beforeMood),
      topEmotions: emotionCounts(week).slice(0, 5),
      avgSleepHours: weekHours === null ? null : round1(weekHours),
      medAdherence: percent(weekMed.taken, weekMed.expected),
      dominantActivity: dominant ? { level: dominant[0] } : null,
    };
  }
  const weekdays = weekdayMoods(days, mood);
  // Without a prototype the record starts as a dictionary: some years of dates as keys would
  // otherwise be added one shape at a time, at many times the cost.
  const moodHeatmap: Record<string, number> = Object.create(null) as Record<string, number>;
  for (const entry of moodTrend) moodHeatmap[entry.date] = entry.mood;
  return {
    trackedDays: days.length,
    moodTrend,
    avgMood: avg === null ? null : round1(avg),
    emotionFrequency: emotionCounts(days, daysWithList(days, 'emotions')),
    sleepDistribution: counted(SLEEP_QUALITIES, days, sleepQuality).map(({ key, count }) => ({ quality: key, count })),
    avgSleepHours: sleepMean === null ? null : round1(sleepMean),
    activityDistribution: counted(ACTIVITY_LEVELS, days, activityLevel).map(({ key, count }) => ({ level: key, count })),
    medAdherence: percent(med.taken, med.expected),
    medBreakdown: med.breakdown,
    weekInReview,
    patterns: patternsOf(days, mood, weekdays, today),
    dayOfWeekMood: moodTrend.length >= 7 ? rounded(weekdays) : null,
    moodHeatmap,
  };
}

// Each value's weekday is worked out once; sums run in the order of the points, as a mean of the
// collected values would add them.
function weekdayMeansOf<T extends { date: string }>(points: readonly T[], valueOf: (point: T) => unknown): { day: number; sum: number; count: number }[] {
  const out = Array.from({ length: 7 }, (_, day) => ({ day, sum: 0, count: 0 }));
  for (const point of points) {
    const value = valueOf(point);
    if (typeof value !== 'number') continue;
    const slot = out[weekdayOf(point.date)];
    if (slot === undefined) continue;
    slot.sum += value;
    slot.count += 1;
  }
  return out;
}

const rounded = (sums: { day: number; sum: number; count: number }[]): { day: number; avg: number; count: number }[] =>
  sums.map(({ day, sum, count }) => ({ day, avg: count > 0 ? round1(sum / count) : 0, count }));

/** Per weekday (0 Sunday) the mean of the numbers (0 without days) and their count. */
export function weekdayMeans(points: readonly { date: string; value: SeriesValue | null }[]): { day: number; avg: number; count: number }[] {
  return rounded(weekdayMeansOf(points, (point) => point.value));
}

export type RuleKind = 'yesno' | 'halves' | 'median' | 'levels' | 'tag' | 'medication';
export type Comparison = {
  trackerId: string;
  outcomeId: string;
  range: Bounds;
  lag: 0 | 1;
  rule: { kind: RuleKind; threshold?: number };
  a: { n: number; mean: number | null };
  b: { n: number; mean: number | null };
  delta: number | null;
  excluded: number;
  tag?: string;
  shortfall?: { side: 'a' | 'b'; days: number };
};

export const COMPARE_MIN_DAYS = 7;

// A comparison pass asks for the same outcome on the same days once per series and lag, and for
// the same median at both lags: each is worked out once per list of days and series instead.
// One object per list holds them all, so that collection sees a single weak entry per list
// rather than chains of weak maps. The list of days lives as long as the journal's entries do;
// what is worked out from the values is kept per series object, that is for one registry (one
// context), and goes with it.
// Where each day's outcome is read (-1 for nowhere), and whether each day is in the range.
type Pairing = readonly number[];
type Inside = readonly boolean[];
type DaysCache = {
  same?: Pairing;
  next?: Pairing;
  inside: Map<string, Inside>;
  medians: WeakMap<WellnessSeries, Map<Inside, number>>;
  paired: WeakMap<WellnessSeries, Map<Pairing, Map<Inside, Column>>>;
  members: WeakMap<readonly (SeriesValue | null)[], SetMembers>;
};
const daysCaches = new WeakMap<readonly DayRecord[], DaysCache>();
function cacheOf(days: readonly DayRecord[]): DaysCache {
  let found = daysCaches.get(days);
  if (!found) {
    found = { inside: new Map(), medians: new WeakMap(), paired: new WeakMap(), members: new WeakMap() };
    daysCaches.set(days, found);
  }
  return found;
}

/** Each day's outcome number, read on the paired day when that day is inside the range. */
function pairedOutcome(cache: DaysCache, outcome: WellnessSeries, outcomes: Column, pairing: Pairing, inside: Inside): Column {
  let perPairing = cache.paired.get(outcome);
  if (!perPairing) {
    perPairing = new Map();
    cache.paired.set(outcome, perPairing);
  }
  let perInside = perPairing.get(pairing);
  if (!perInside) {
    perInside = new Map();
    perPairing.set(pairing, perInside);
  }
  let found = perInside.get(inside);
  if (!found) {
    found = emptyColumn(pairing.length);
    for (let index = 0; index < pairing.length; index += 1) {
      const at = pairing[index]!;
      if (at >= 0 && inside[at]) found[index] = outcomes[at]!;
    }
    perInside.set(inside, found);
  }
  return found;
}

const DIGIT_0 = 48;
const twoDigits = (text: string, at: number): number => (text.charCodeAt(at) - DIGIT_0) * 10 + (text.charCodeAt(at + 1) - DIGIT_0);

/**
 * Whether `later` is the day after `date` in the same month, both yyyy-mm-dd: the same year and
 * month, a month of 1 to 12 and days 1 to 27 and one more, where stepping a day never leaves the month.
 */
function isNextInMonth(date: string, later: string): boolean {
  if (date.length !== 10 || later.length !== 10) return false;
  for (let at = 0; at < 8; at += 1) {
    const code = date.charCodeAt(at);
    if (code !== later.charCodeAt(at)) return false;
    if (at !== 4 && at !== 7 && (code < DIGIT_0 || code > DIGIT_0 + 9)) return false;
  }
  if (date[4] !== '-' || date[7] !== '-') return false;
  const month = twoDigits(date, 5);
  const day = twoDigits(date, 8);
  const next = twoDigits(later, 8);
  const digits = (text: string) => text.charCodeAt(8) >= DIGIT_0 && text.charCodeAt(8) <= DIGIT_0 + 9 && text.charCodeAt(9) >= DIGIT_0 && text.charCodeAt(9) <= DIGIT_0 + 9;
  return month >= 1 && month <= 12 && digits(date) && digits(later) && day >= 1 && day <= 27 && next === day + 1;
}

/**
 * Where each day's outcome is read: the day itself, or with lag 1 the next day; -1 without a
 * record. The outcome's day counts only inside the range: it is when its record is.
 */
function pairingOf(days: readonly DayRecord[], lag: 0 | 1): Pairing {
  const perDays = cacheOf(days);
  const key = lag === 1 ? 'next' : 'same';
  let found = perDays[key];
  if (!found) {
    const positions = dayPositions(days);
    found = days.map((day, index) => {
      if (lag === 0) return positions.get(day.date) ?? -1;
      // In a list in date order the next day's record mostly follows; then its own date is the
      // key, and no date needs to be built.
      const after = days[index + 1]?.date;
      return positions.get(after !== undefined && isNextInMonth(day.date, after) ? after : addDays(day.date, 1)) ?? -1;
    });
    perDays[key] = found;
  }
  return found;
}

/** Whether each day is inside the range. */
function insideOf(days: readonly DayRecord[], range: Bounds): Inside {
  const perRange = cacheOf(days).inside;
  const key = `${range.start}/${range.end}`;
  let found = perRange.get(key);
  if (!found) {
    found = days.map((day) => day.date >= range.start && day.date <= range.end);
    perRange.set(key, found);
  }
  return found;
}

function median(values: readonly number[]): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

/** The k-th smallest of the first `length` values (counted from 0), those reordered around it. */
function select(values: Float64Array, length: number, k: number): number {
  let left = 0;
  let right = length - 1;
  while (left < right) {
    const pivot = values[(left + right) >> 1]!;
    let i = left;
    let j = right;
    while (i <= j) {
      while (values[i]! < pivot) i += 1;
      while (values[j]! > pivot) j -= 1;
      if (i <= j) {
        const swap = values[i]!;
        values[i] = values[j]!;
        values[j] = swap;
        i += 1;
        j -= 1;
      }
    }
    if (k <= j) right = j;
    else if (k >= i) left = i;
    else break;
  }
  return values[k]!;
}

/** The median of the first `length` values (at least one), as `median` gives it, those reordered. */
function middleOf(values: Float64Array, length: number): number {
  const middle = length >> 1;
  const upper = select(values, length, middle);
  if (length % 2 === 1) return upper;
  // Everything before the middle is now no larger than it: the lower middle is their largest.
  let lower = values[0]!;
  for (let index = 1; index < middle; index += 1) if (values[index]! > lower) lower = values[index]!;
  return (lower + upper) / 2;
}

// The numbers a median is selected from. One buffer serves every median: a typed array made per
// series costs Chromium more, in its memory bookkeeping and collection, than the selection itself.
let scratch = new Float64Array(0);

/** The median of the column's numbers on the days inside the range. */
function medianInRange(cache: DaysCache, series: WellnessSeries, column: Column, inside: Inside): number {
  let perRange = cache.medians.get(series);
  if (!perRange) {
    perRange = new Map();
    cache.medians.set(series, perRange);
  }
  let found = perRange.get(inside);
  if (found === undefined) {
    if (scratch.length < column.length) scratch = new Float64Array(column.length);
    const numbers = scratch;
    let count = 0;
    let negativeZero = false;
    for (let index = 0; index < column.length; index += 1) {
      const value = column[index]!;
      if (!inside[index] || Number.isNaN(value)) continue;
      numbers[count] = value;
      count += 1;
      if (value === 0 && 1 / value < 0) negativeZero = true;
    }
    // Selecting the middle is quicker than sorting; it may pick a -0 where the sort would pick a
    // 0 (or the other way), which only a logged -0 can tell apart.
    if (negativeZero) found = median(Array.from(numbers.subarray(0, count)));
    else found = count === 0 ? 0 : middleOf(numbers, count);
    perRange.set(inside, found);
  }
  return found;
}

// A set's days with a list, and for each member the days whose list holds it.
type SetMembers = { listed: boolean[]; holding: Map<unknown, boolean[]> };
function setMembers(days: readonly DayRecord[], series: WellnessSeries): SetMembers {
  const cache = cacheOf(days).members;
  // Kept with the values: an index of them, as long-lived as they are.
  const values = seriesColumn(days, series);
  let found = cache.get(values);
  if (!found) {
    found = { listed: values.map((value) => Array.isArray(value) && value.length > 0), holding: new Map() };
    for (let index = 0; index < values.length; index += 1) {
      const value = values[index];
      if (!found.listed[index]) continue;
      for (const key of value as unknown[]) {
        let holding = found.holding.get(key);
        if (!holding) {
          holding = values.map(() => false);
          found.holding.set(key, holding);
        }
        holding[index] = true;
      }
    }
    cache.set(values, found);
  }
  return found;
}

const NOT_COUNTED = 0, SIDE_A = 1, SIDE_B = 2, LEFT_OUT = 3;

type Sums = { sumA: number; sumB: number; countA: number; countB: number; excluded: number };

/**
 * The sides' outcome sums over a column of numbers split at the threshold (`split`) or of yes (1)
 * and no answers, in day order; the common comparisons, kept to one tight loop.
 */
function columnSums(column: Column, split: boolean, threshold: number, inside: Inside, paired: Column): Sums {
  let sumA = 0, sumB = 0, countA = 0, countB = 0, excluded = 0;
  for (let index = 0; index < column.length; index += 1) {
    const value = column[index]!;
    if (!inside[index] || Number.isNaN(value)) continue;
    const result = paired[index]!;
    if (Number.isNaN(result)) excluded += 1;
    else if (split ? value > threshold : value === 1) {
      sumA += result;
      countA += 1;
    } else {
      sumB += result;
      countB += 1;
    }
  }
  return { sumA, sumB, countA, countB, excluded };
}

/**
 * The outcome's mean on the days of group a against group b. A set tracker needs a tag and fails
 * with "compare: a set tracker needs a tag" without one.
 */
export function compareTracker(days: readonly DayRecord[], series: WellnessSeries, outcome: WellnessSeries, range: Bounds, lag: 0 | 1 = 0, tag?: string): Comparison {
  if (series.kind === 'set' && !tag) throw new Error('compare: a set tracker needs a tag');
  const inside = insideOf(days, range);
  const cache = cacheOf(days);
  const paired = pairedOutcome(cache, outcome, numbersOf(days, outcome), pairingOf(days, lag), inside);
  let rule: Comparison['rule'];
  // Yes/no answers, numbers split at a threshold and set members are read from typed columns; the
  // levels and medication days, rarer, go through a call per day.
  let column: Column | null = null;
  let threshold = 0;
  let split = false;
  let members: SetMembers | null = null;
  let holding: boolean[] | undefined;
  let values: readonly (SeriesValue | null)[] = [];
  let group: (value: SeriesValue) => number = () => NOT_COUNTED;
  if (series.kind === 'yesno') {
    rule = { kind: 'yesno' };
    column = answersOf(days, series);
  } else if (series.kind === 'scale') {
    threshold = Math.floor(((series.min ?? 0) + (series.max ?? 10)) / 2);
    rule = { kind: 'halves', threshold };
    column = numbersOf(days, series);
    split = true;
  } else if (series.kind === 'measure') {
    column = numbersOf(days, series);
    threshold = medianInRange(cache, series, column, inside);
    rule = { kind: 'median', threshold };
    split = true;
  } else if (series.kind === 'set') {
    rule = { kind: 'tag' };
    members = setMembers(days, series);
    holding = members.holding.get(tag);
  } else if (series.kind === 'ordinal') {
    const levels = series.levels ?? [];
    const k = Math.min(2, Math.floor(levels.length / 2));
    rule = { kind: 'levels' };
    values = seriesColumn(days, series);
    group = (value) => {
      const index = typeof value === 'string' ? levels.indexOf(value) : -1;
      if (index < 0) return NOT_COUNTED;
      return index >= levels.length - k ? SIDE_A : index < k ? SIDE_B : LEFT_OUT;
    };
  } else {
    rule = { kind: 'medication' };
    values = seriesColumn(days, series);
    group = (value) => {
      const status = (value as MedicationDay | null)?.status;
      return status === 'taken' ? SIDE_A : status === 'missed' ? SIDE_B : LEFT_OUT;
    };
  }
  const sums = column !== null ? columnSums(column, split, threshold, inside, paired) : null;
  // Sums kept in day order, as the mean of the collected values would add them.
  let sumA = sums?.sumA ?? 0, sumB = sums?.sumB ?? 0, countA = sums?.countA ?? 0, countB = sums?.countB ?? 0, excluded = sums?.excluded ?? 0;
  for (let index = 0; sums === null && index < days.length; index += 1) {
    if (!inside[index]) continue;
    let side: number;
    if (members !== null) {
      if (!members.listed[index]) continue;
      side = holding !== undefined && holding[index] ? SIDE_A : SIDE_B;
    } else {
      const value = values[index];
      if (value === null || value === undefined) continue;
      side = group(value);
      if (side === NOT_COUNTED) continue;
    }
    const result = paired[index]!;
    if (side === LEFT_OUT || Number.isNaN(result)) {
      excluded += 1;
      continue;
    }
    if (side === SIDE_A) {
      sumA += result;
      countA += 1;
    } else {
      sumB += result;
      countB += 1;
    }
  }
  const a = { n: countA, mean: countA === 0 ? null : sumA / countA };
  const b = { n: countB, mean: countB === 0 ? null : sumB / countB };
  const enough = a.n >= COMPARE_MIN_DAYS && b.n >= COMPARE_MIN_DAYS;
  const out: Comparison = { trackerId: series.id, outcomeId: outcome.id, range, lag, rule, a, b, delta: enough ? a.mean! - b.mean! : null, excluded };
  if (tag !== undefined) out.tag = tag;
  if (!enough) {
    const side = a.n <= b.n ? 'a' : 'b';
    out.shortfall = { side, days: COMPARE_MIN_DAYS - Math.min(a.n, b.n) };
  }
  return out;
}

/** Every series but unknown ones and the outcome; sets once per member logged. Results with a delta first, largest first. */
export function compareAll(days: readonly DayRecord[], registry: readonly WellnessSeries[], outcome: WellnessSeries, range: Bounds, lag: 0 | 1 = 0): Comparison[] {
  // Every series is asked for; their columns come in one pass.
  planSeriesColumns(days, [outcome, ...registry]);
  const inside = insideOf(days, range);
  const results: Comparison[] = [];
  for (const series of registry) {
    if (series.source === 'unknown' || series.id === outcome.id) continue;
    if (series.kind !== 'set') {
      results.push(compareTracker(days, series, outcome, range, lag));
      continue;
    }
    const members = new Set<unknown>();
    const values = seriesColumn(days, series);
    for (let index = 0; index < values.length; index += 1) {
      const value = values[index];
      if (inside[index] && Array.isArray(value)) for (const key of value) members.add(key);
    }
    const levels = series.levels ?? [];
    const ordered = [...levels.filter((level) => members.has(level)), ...[...members].filter((key) => !levels.includes(key as string))] as string[];
    for (const tag of ordered) results.push(compareTracker(days, series, outcome, range, lag, tag));
  }
  const withDelta = results.filter((result) => result.delta !== null).sort((x, y) => Math.abs(y.delta!) - Math.abs(x.delta!));
  const without = results.filter((result) => result.delta === null).sort((x, y) => (x.shortfall?.days ?? 0) - (y.shortfall?.days ?? 0));
  return [...withDelta, ...without];
}

export function isMeaningfulComparison(result: Comparison): boolean {
  return result.a.n >= COMPARE_MIN_DAYS && result.b.n >= COMPARE_MIN_DAYS && result.delta !== null && Math.abs(result.delta) >= 0.5;
}

/**
 * What moves mood: every series against mood at both lags over the range, only the meaningful
 * results, without the emotions (mood's own words) and without series that merely move together
 * with mood; largest difference first, one result per series and tag.
 */
export function whatMovesMood(context: WellnessContext): Comparison[] {
  const mood = context.byId.get('mood');
  if (!mood) return [];
  const together = new Map<string, boolean>();
  const movesWithMood = (id: string): boolean => {
    let known = together.get(id);
    if (known === undefined) {
      const series = context.byId.get(id);
      known = series !== undefined && movesTogether(context.seriesOf(series), context.seriesOf(mood));
      together.set(id, known);
    }
    return known;
  };
  const results = [0, 1].flatMap((lag) => compareAll(context.inRange, context.registry, mood, context.bounds, lag as 0 | 1));
  const kept = results
    .filter((result) => isMeaningfulComparison(result) && result.trackerId !== 'emotions' && !movesWithMood(result.trackerId))
    .sort((x, y) => Math.abs(y.delta!) - Math.abs(x.delta!));
  const seen = new Set<string>();
  return kept.filter((result) => {
    const key = `${result.trackerId}\u0000${result.tag ?? ''}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/** The scale and measure series other than unknown ones and the given one. */
export function outcomeCandidates(registry: readonly WellnessSeries[], seriesId: string): WellnessSeries[] {
  return registry.filter((series) => (series.kind === 'scale' || series.kind === 'measure') && series.source !== 'unknown' && series.id !== seriesId);
}

/** Pearson correlation of paired numbers, null when either side does not vary. */
export function pearson(xs: readonly number[], ys: readonly number[]): number | null {
  const mx = mean(xs)!;
  const my = mean(ys)!;
  let sxy = 0, sxx = 0, syy = 0;
  for (let index = 0; index < xs.length; index += 1) {
    const dx = xs[index]! - mx;
    const dy = ys[index]! - my;
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  return sxx === 0 || syy === 0 ? null : sxy / Math.sqrt(sxx * syy);
}

/** Whether two series move together: 14 shared days or more and |r| of at least 0.6. */
export function movesTogether(first: readonly { date: string; value: SeriesValue | null }[], second: readonly { date: string; value: SeriesValue | null }[]): boolean {
  const other = new Map(second.map((point) => [point.date, point.value]));
  const xs: number[] = [];
  const ys: number[] = [];
  for (const point of first) {
    const value = other.get(point.date);
    if (typeof point.value === 'number' && typeof value === 'number') {
      xs.push(point.value);
      ys.push(value);
    }
  }
  if (xs.length < 14) return false;
  const r = pearson(xs, ys);
  return r !== null && Math.abs(r) >= 0.6;
}
