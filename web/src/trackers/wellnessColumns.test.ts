import { describe, expect, it } from 'vitest';
import { addDays, weekdayOf } from '../syntax/days';
import { seededRandom } from '../testing/seededRandom';
import { defaultTrackerSettings } from './trackerSettings';
import { isCalendarDate } from './wellnessColumns';
import { compareAll, compareTracker, moodStreak, wellnessOverview } from './wellnessInsights';
import { buildWellnessContext, seriesColumn, seriesRegistry, type DayRecord, type JournalItem, type RangeId, type WellnessSeries } from './wellnessRange';

// Random day lists checked against plain readings of the same days: each value read with the
// series' own `read`, the next day found by stepping the date, means added one by one.

const CUSTOM = [
  { id: 'walk', name: 'Walk', type: 'yesno', color: '#0c8599', createdAt: '2024-01-01' },
  { id: 'cups', name: 'Cups', type: 'number', color: '#0c8599', createdAt: '2024-01-02' },
  { id: 'grip', name: 'Grip', type: 'pair', color: '#0c8599', createdAt: '2024-01-03' },
  { id: 'calm', name: 'Calm', type: 'scale5', color: '#0c8599', createdAt: '2024-01-04' },
];
const settings = { ...defaultTrackerSettings('US'), habits: ['read', 'outside'], customTrackers: CUSTOM, weightUnit: 'lb' as const, waterUnit: 'oz' as const };

type Case = [name: string, seed: number, from: string, length: number];
const CASES: Case[] = [
  ['a leap February and a year end, few gaps', 1, '2023-12-20', 90],
  ['a February of no leap year and month ends, many gaps', 2, '2025-01-25', 60],
  ['a century year without a leap day', 3, '2100-02-20', 20],
  ['long gaps over several years', 4, '2019-11-30', 400],
];

function randomDays(seed: number, from: string, length: number): DayRecord[] {
  const next = seededRandom(seed);
  const pick = <T,>(values: readonly T[]): T => values[Math.floor(next() * values.length)]!;
  // Mostly numbers, sometimes nothing, text, a non-finite number or a -0 where a number belongs.
  const odd = (make: () => number): unknown => pick([make, make, make, make, make, () => undefined, () => '7', () => Number.NaN, () => Infinity, () => -0])();
  const days: DayRecord[] = [];
  let date = from;
  for (let n = 0; n < length; n += 1) {
    date = addDays(date, next() < 0.3 ? 1 + Math.floor(next() * 4) : 1);
    const data: Record<string, unknown> = {
      mood: odd(() => 1 + Math.floor(next() * 10)),
      energy: odd(() => Math.floor(next() * 11)),
      steps: odd(() => Math.floor(next() * 20_000)),
      weight: odd(() => 60 + next() * 40),
      water: odd(() => Math.floor(next() * 12)),
      sleep: pick([{ hours: odd(() => 4 + next() * 5), quality: pick(['poor', 'good', 'great', 'nope']) }, 'eight hours', null]),
      bloodPressure: pick([{ systolic: odd(() => 100 + next() * 40), diastolic: odd(() => 60 + next() * 30) }, undefined]),
      activity: pick(['light', 'active', 'intense', undefined]),
      habits: pick([{ read: next() < 0.5, outside: pick([true, false, 'yes']) }, ['read'], undefined]),
      customTrackers: [
        // A tracker's first entry counts even without a number; later ones of the day do not.
        ...(next() < 0.2 ? [{ trackerId: 'cups', value: 'lots' }] : []),
        { trackerId: 'walk', value: pick([true, false, 1]) },
        { trackerId: 'cups', value: odd(() => Math.floor(next() * 6)) },
        { trackerId: 'grip', value: odd(() => 20 + next() * 30), value2: odd(() => 20 + next() * 30) },
        { trackerId: 'calm', value: odd(() => Math.floor(next() * 6)) },
        ...(next() < 0.3 ? [{ trackerId: 'someone-else', value: odd(() => next()) }, null, { value: 3 }] : []),
      ],
    };
    days.push({ date, data });
  }
  // A date twice, and one that no calendar has, as lists not made from the journal may hold them.
  days.splice(5, 0, { date: days[5]!.date, data: { mood: 2, energy: 9 } });
  days.splice(20, 0, { date: '2024-02-30', data: { mood: 4, energy: 1 } });
  return days;
}

const meanOf = (values: readonly number[]): number | null => (values.length === 0 ? null : values.reduce((sum, value) => sum + value, 0) / values.length);
function plainMedian(values: readonly number[]): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

/** The comparison as its rules read, over the series' own readings. */
function plainCompare(days: readonly DayRecord[], series: WellnessSeries, outcome: WellnessSeries, range: { start: string; end: string }, lag: 0 | 1) {
  const inRange = (date: string) => date >= range.start && date <= range.end;
  const readings = days.map((day) => series.read(day.data, day.date));
  const inside = readings.filter((_, index) => inRange(days[index]!.date));
  const numbers = inside.filter((value): value is number => typeof value === 'number');
  const threshold = series.kind === 'scale' ? Math.floor(((series.min ?? 0) + (series.max ?? 10)) / 2) : series.kind === 'measure' ? plainMedian(numbers) : undefined;
  const sides = { a: [] as number[], b: [] as number[] };
  let excluded = 0;
  days.forEach((day, index) => {
    const value = readings[index];
    if (!inRange(day.date)) return;
    let side: 'a' | 'b' | 'x' | null = null;
    if (series.kind === 'yesno') side = value === true ? 'a' : value === false ? 'b' : null;
    else if (series.kind === 'ordinal') {
      const levels = series.levels!;
      const at = typeof value === 'string' ? levels.indexOf(value) : -1;
      side = at < 0 ? null : at >= levels.length - 2 ? 'a' : at < 2 ? 'b' : 'x';
    } else if (typeof value === 'number') side = value > threshold! ? 'a' : 'b';
    if (side === null) return;
    const target = lag === 0 ? day.date : addDays(day.date, 1);
    const paired = days.findLast((other) => other.date === target);
    const result = paired && inRange(paired.date) ? outcome.read(paired.data, paired.date) : null;
    if (side === 'x' || typeof result !== 'number') excluded += 1;
    else sides[side].push(result);
  });
  return { threshold, a: { n: sides.a.length, mean: meanOf(sides.a) }, b: { n: sides.b.length, mean: meanOf(sides.b) }, excluded };
}

describe.each(CASES)('columns over random days: %s', (_name, seed, from, length) => {
  const days = randomDays(seed, from, length);
  const registry = seriesRegistry({ trackerSettings: settings, medications: [], days });
  const mood = registry.find((series) => series.id === 'mood')!;
  const last = days.reduce((latest, day) => (day.date > latest ? day.date : latest), days[0]!.date);
  // A range that cuts the list on both sides.
  const range = { start: days[3]!.date, end: days.at(-4)!.date };
  const compared = registry.filter((series) => series.kind !== 'set' && series.kind !== 'medication' && series.id !== 'mood');

  it('reads every series as its own reader does, day by day', () => {
    for (const series of registry) expect([series.id, seriesColumn(days, series)]).toEqual([series.id, days.map((day) => series.read(day.data, day.date))]);
    expect(registry.map((series) => series.id)).toContain('someone-else');
  });

  it.each([0, 1] as const)('compares every series with mood at lag %i as the plain reading does', (lag) => {
    for (const series of compared) {
      const result = compareTracker(days, series, mood, range, lag);
      const plain = plainCompare(days, series, mood, range, lag);
      expect([series.id, result.a, result.b, result.excluded, result.rule.threshold]).toEqual([series.id, plain.a, plain.b, plain.excluded, plain.threshold]);
    }
  });

  it('gives the overview\'s means, weekdays and streak as the plain reading does', () => {
    const overview = wellnessOverview(days, [], last);
    const moods = days.flatMap((day) => (typeof day.data.mood === 'number' && Number.isFinite(day.data.mood) ? [{ date: day.date, mood: day.data.mood }] : []));
    const round1 = (value: number | null) => (value === null ? null : Math.round(value * 10) / 10);
    const hours = days.flatMap((day) => {
      const sleep = day.data.sleep as { hours?: unknown } | null;
      return typeof sleep === 'object' && sleep !== null && typeof sleep.hours === 'number' && Number.isFinite(sleep.hours) ? [sleep.hours] : [];
    });
    expect(overview.moodTrend).toEqual(moods);
    expect([overview.avgMood, overview.avgSleepHours]).toEqual([round1(meanOf(moods.map((entry) => entry.mood))), round1(meanOf(hours))]);
    const weekdays = Array.from({ length: 7 }, (_, day) => moods.filter((entry) => weekdayOf(entry.date) === day).map((entry) => entry.mood));
    expect(overview.dayOfWeekMood).toEqual(weekdays.map((values, day) => ({ day, avg: values.length > 0 ? round1(meanOf(values))! : 0, count: values.length })));
    // The week in review and the patterns find their days by date, in a list in date order as well.
    const sorted = [...days].sort((x, y) => (x.date < y.date ? -1 : x.date > y.date ? 1 : 0));
    for (const list of [days, sorted]) {
      const found = wellnessOverview(list, [], last);
      const moodsIn = (from: string, to: string) => list.flatMap((day) => (day.date >= from && day.date <= to && typeof day.data.mood === 'number' && Number.isFinite(day.data.mood) ? [day.data.mood] : []));
      const week = meanOf(moodsIn(addDays(last, -6), last));
      const before = meanOf(moodsIn(addDays(last, -13), addDays(last, -7)));
      expect(found.weekInReview).toMatchObject({
        daysLogged: list.filter((day) => day.date >= addDays(last, -6) && day.date <= last).length,
        avgMood: round1(week), moodDelta: week === null || before === null ? null : round1(week - before),
      });
      expect(found.patterns).toEqual(overview.patterns);
    }
    // The streak steps back by calendar days through the dates that have a mood, whatever the
    // order of the list.
    const logged = new Set(moods.map((entry) => entry.date));
    const reversed = [...days].reverse();
    for (const day of [last, addDays(last, 1), ...days.slice(-12).map((entry) => entry.date)]) {
      let cursor = logged.has(day) ? day : addDays(day, -1);
      let streak = 0;
      while (logged.has(cursor)) {
        streak += 1;
        cursor = addDays(cursor, -1);
      }
      expect([day, moodStreak(days, day), moodStreak(reversed, day)]).toEqual([day, streak, streak]);
    }
  });
});

// The journal's entries as the live query lists them: one entry per day record, its day in its values.
const entriesOf = (days: readonly DayRecord[]): JournalItem[] =>
  days.map((day, index) => ({ id: `e${index}`, type: 'journal', createdAt: `${day.date}T12:00:00.000Z`, deleted: 0, trashed: 0, trackers: { ...day.data, journalDate: day.date } }));

describe.each(CASES)('statistics over a journal whose entries change: %s', (_name, seed, from, length) => {
  const items = entriesOf(randomDays(seed, from, length));
  // The last day made; the date no calendar has may lie after it, and is then a future entry.
  const today = items.at(-1)!.trackers!.journalDate as string;
  // The entry edited: mood, a habit, a level, an emotion, a custom number and a converted measure
  // changed at once, on a day inside the shorter range as well.
  const at = items.length - 10;
  const edit = (entries: readonly JournalItem[]): JournalItem[] =>
    entries.map((item, index) => {
      if (index !== at) return item;
      const trackers = item.trackers!;
      const mood = trackers.mood === 10 ? 1 : 10;
      const activity = trackers.activity === 'intense' ? 'light' : 'intense';
      return { ...item, trackers: { ...trackers, mood, activity, emotions: ['calm'], habits: { read: true, outside: false }, weight: 150, customTrackers: [{ trackerId: 'cups', value: 42 }, { trackerId: 'walk', value: true }] } };
    });

  it.each<RangeId>(['all', '3mo'])('reads the edit in range %s, after every statistic was asked of the list before it', (range) => {
    const statistics = (entries: readonly JournalItem[]) => {
      const context = buildWellnessContext({ items: entries, range, today, trackerSettings: settings, medications: [] });
      const mood = context.byId.get('mood')!;
      const compared = context.registry.filter((series) => series.kind !== 'set' && series.kind !== 'medication' && series.id !== 'mood');
      return {
        context, overview: wellnessOverview(context.inRange, [], today),
        all: ([0, 1] as const).map((lag) => compareAll(context.inRange, context.registry, mood, context.bounds, lag)),
        plain: ([0, 1] as const).map((lag) => compared.map((series) => [series.id, plainCompare(context.inRange, series, mood, context.bounds, lag)] as const)),
        ours: ([0, 1] as const).map((lag) => compared.map((series) => {
          const result = compareTracker(context.inRange, series, mood, context.bounds, lag);
          return [series.id, { threshold: result.rule.threshold, a: result.a, b: result.b, excluded: result.excluded }] as const;
        })),
      };
    };
    const before = statistics(items);
    // The same list asked again answers the same, from what was read the first time.
    const again = statistics(items);
    expect([again.overview, again.all, again.ours]).toEqual([before.overview, before.all, before.ours]);
    const after = statistics(edit(items));
    const day = items[at]!.trackers!.journalDate as string;
    expect(after.overview.moodTrend.find((entry) => entry.date === day)?.mood).toBe(edit(items)[at]!.trackers!.mood);
    expect(after.all[0]!.find((result) => result.trackerId === 'emotions')).toMatchObject({ tag: 'calm', a: { n: 1 } });
    expect(after.ours).toEqual(after.plain);
    expect(after.ours).not.toEqual(before.ours);
    // A fresh reading of the edited entries, in a list of copies, gives the same findings.
    const fresh = statistics(edit(items).map((item) => ({ ...item, trackers: structuredClone(item.trackers) })));
    expect([after.overview, after.all]).toEqual([fresh.overview, fresh.all]);
  });
});

describe('calendar dates', () => {
  it.each([
    ['2024-02-29', true], ['2023-02-29', false], ['2100-02-29', false], ['2000-02-29', true], ['2024-04-31', false],
    ['2024-12-31', true], ['2024-13-01', false], ['2024-00-10', false], ['2024-01-00', false], ['2024-1-01', false], ['0099-01-01', false],
  ])('%s is a calendar date: %s', (text, expected) => {
    expect(isCalendarDate(text)).toBe(expected);
  });
});
