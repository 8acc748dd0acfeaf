import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Medication } from './medicationSchedule';
import { compareAll, compareTracker, isMeaningfulComparison, moodPatterns, moodStreak, movesTogether, weekdayMeans, wellnessOverview, whatMovesMood } from './wellnessInsights';
import {
  dosageMoodWindows,
  buildWellnessContext, journalEntryOn, rangeBounds, readWellnessRange, rollingAverage, seriesRegistry, suggestedRange, summarize, trackedJournalDays, writeWellnessRange,
  type DayRecord, type JournalItem, type SeriesPoint,
} from './wellnessRange';
import { defaultTrackerSettings } from './trackerSettings';
import { addDays } from '../syntax/days';

const settings = { ...defaultTrackerSettings('DE'), habits: ['read'] };
const journal = (day: string, trackers: Record<string, unknown>, createdAt = `${day}T12:00:00.000Z`): JournalItem => ({ type: 'journal', createdAt, deleted: 0, trashed: 0, trackers: { journalDate: day, ...trackers } });
const points = (values: (SeriesPoint['value'])[]): SeriesPoint[] => values.map((value, n) => ({ date: addDays('2026-03-01', n), value }));
const registry = (medications: Medication[] = []) => seriesRegistry({ trackerSettings: settings, medications });
const byId = (id: string, medications: Medication[] = []) => registry(medications).find((series) => series.id === id)!;

afterEach(() => vi.useRealTimers());

describe('tracked days and ranges', () => {
  it('combines two entries of a day, the later one winning plain values, and skips empty, trashed and future ones', () => {
    const days = trackedJournalDays([
      journal('2026-03-02', { mood: 5, habits: { read: true }, medications: [{ medicationId: 'm', status: 'taken', ts: 'a' }] }, '2026-03-02T08:00:00.000Z'),
      journal('2026-03-02', { mood: 7, habits: { outside: false }, medications: [{ medicationId: 'n', status: 'skipped', ts: 'b' }] }, '2026-03-02T20:00:00.000Z'),
      journal('2026-03-01', { backfilled: true }),
      { ...journal('2026-03-03', { mood: 2 }), trashed: 1 },
      journal('2026-03-09', { mood: 9 }),
      { ...journal('2026-03-04', { mood: 1 }), type: 'note' },
    ], undefined, false, '2026-03-05');
    expect(days).toHaveLength(1);
    expect(days[0]!.data).toMatchObject({ mood: 7, habits: { read: true, outside: false } });
    expect((days[0]!.data.medications as unknown[]).length).toBe(2);
  });

  it('leads a day\'s reminders to its newest live journal entry, by journal date or creation day', () => {
    const items = [
      { id: 'old', ...journal('2026-03-10', {}, '2026-03-10T07:00:00.000Z') },
      { id: 'new', ...journal('2026-03-10', {}, '2026-03-10T09:00:00.000Z') },
      { id: 'gone', ...journal('2026-03-10', {}, '2026-03-10T10:00:00.000Z'), trashed: 1 },
      { id: 'note', ...journal('2026-03-10', {}, '2026-03-10T11:00:00.000Z'), type: 'note' },
    ];
    expect(journalEntryOn(items, '2026-03-10')?.id).toBe('new');
    expect(journalEntryOn(items, '2026-03-11')).toBeNull();
  });

  it.each([
    ['7d', null, { start: '2026-03-04', end: '2026-03-10' }],
    ['3mo', null, { start: '2025-12-10', end: '2026-03-10' }],
    ['all', '2026-01-15', { start: '2026-01-15', end: '2026-03-10' }],
    ['all with a future first day starts today', '2026-04-01', { start: '2026-03-10', end: '2026-03-10' }],
  ] as const)('range %s', (range, first, bounds) => {
    expect(rangeBounds(range.split(' ')[0] as '7d', first, '2026-03-10')).toEqual(bounds);
  });

  it('suggests the smallest range covering the days since the first', () => {
    expect([suggestedRange('2026-03-04', '2026-03-10'), suggestedRange('2026-03-03', '2026-03-10'), suggestedRange('2024-01-01', '2026-03-10')]).toEqual(['7d', '14d', '12mo']);
  });

  it('keeps the range under its key, reading the older key once and removing it on the next write', () => {
    const store = new Map<string, string>([['zq-wellness-range', '30d']]);
    const storage = { getItem: (key: string) => store.get(key) ?? null, setItem: (key: string, value: string) => void store.set(key, value), removeItem: (key: string) => void store.delete(key) };
    expect(readWellnessRange(storage)).toBe('30d');
    writeWellnessRange('7d', storage);
    expect([...store.entries()]).toEqual([['tessellarium.wellnessRange', '7d']]);
    store.set('tessellarium.wellnessRange', 'forever');
    expect(readWellnessRange(storage)).toBeNull();
  });

  it('counts the days of a range across a daylight-saving change on a fake clock', () => {
    vi.useFakeTimers();
    // Europe changes to summer time on 29 March 2026; the range still spans seven calendar days.
    vi.setSystemTime(new Date(2026, 2, 31, 9, 0));
    const items = Array.from({ length: 7 }, (_, n) => journal(addDays('2026-03-25', n), { mood: n + 1 }));
    const context = buildWellnessContext({ items, range: '7d', trackerSettings: settings, medications: [] });
    expect(context.bounds).toEqual({ start: '2026-03-25', end: '2026-03-31' });
    expect(context.dayCount).toBe(7);
    expect(context.seriesOf(context.byId.get('mood')!).map((point) => point.value)).toEqual([1, 2, 3, 4, 5, 6, 7]);
  });
});

describe('series and summaries', () => {
  it('orders the registry: built-in, custom by creation with pair members, unknown ids, medications', () => {
    const custom = [
      { id: 'p', name: 'Knee', type: 'pair', color: '#7F77DD', createdAt: '2026-02-01', pairLabels: ['L', 'R'] },
      { id: 'y', name: 'Walk', type: 'yesno', color: '#0c8599', createdAt: '2026-01-01' },
    ];
    const ids = seriesRegistry({
      trackerSettings: { ...settings, customTrackers: custom }, medications: [{ id: 'm', name: 'Iron' }],
      days: [{ date: '2026-03-01', data: { customTrackers: [{ trackerId: 'gone-tracker-id', value: 3 }] } }],
    }).map((series) => series.id);
    expect(ids.slice(0, 4)).toEqual(['mood', 'emotions', 'factors', 'habit-read']);
    expect(ids.slice(-5)).toEqual(['y', 'p~1', 'p~2', 'gone-tracker-id', 'med-m']);
  });

  it('averages the last seven days only when four hold a number', () => {
    // At most three numbers ever share a window here, so no day has an average.
    const rolled = rollingAverage(points([4, null, 6, null, null, 8, null, 2]));
    expect(rolled.map((point) => point.value)).toEqual([null, null, null, null, null, null, null, null]);
    expect(rollingAverage(points([4, 6, 8, 2]))[3]!.value).toBe(5);
  });

  it('finds the longest runs of a yes/no series, a gap ending a run', () => {
    expect(summarize(points([true, true, false, null, true]), { kind: 'yesno' })).toEqual({ kind: 'yesno', yes: 3, no: 1, unlogged: 1, longestYes: 2, longestNo: 1 });
  });

  it('gives a medication marked on no day no rate, and a rate from doses once any are expected', () => {
    expect(summarize(points([null, null]), { kind: 'medication' })).toMatchObject({ rate: null, taken: 0 });
    const days = points([null, { status: 'taken', expected: 2, taken: 2, asNeeded: 0 }, null, { status: 'missed', expected: 2, taken: 1, asNeeded: 0 }]);
    expect(summarize(days, { kind: 'medication' })).toEqual({ kind: 'medication', taken: 1, skipped: 0, missed: 1, unmarked: 1, expected: 4, takenDoses: 3, asNeeded: 0, rate: 75 });
  });

  it('counts ordinal levels and set members', () => {
    expect(summarize(points(['good', 'poor', 'good', null]), { kind: 'ordinal', levels: ['terrible', 'poor', 'okay', 'good', 'great'] })).toMatchObject({ days: 3, counts: [{ level: 'terrible', count: 0 }, { level: 'poor', count: 1 }, { level: 'okay', count: 0 }, { level: 'good', count: 2 }, { level: 'great', count: 0 }] });
    expect(summarize(points([['b', 'a'], ['a'], []]), { kind: 'set' })).toEqual({ kind: 'set', members: [{ key: 'a', count: 2 }, { key: 'b', count: 1 }], days: 2 });
  });
});

describe('insights', () => {
  const run = (n: number, make: (index: number) => Record<string, unknown>, from = '2026-03-01'): DayRecord[] =>
    Array.from({ length: n }, (_, index) => ({ date: addDays(from, index), data: make(index) }));
  const range = { start: '2026-01-01', end: '2026-12-31' };
  const mood = byId('mood');

  it('leaves the difference out with six days against eight, naming the side short of seven', () => {
    const days = run(14, (n) => ({ mood: n < 6 ? 8 : 4, habits: { read: n < 6 } }));
    const result = compareTracker(days, byId('habit-read'), mood, range);
    expect(result).toMatchObject({ rule: { kind: 'yesno' }, a: { n: 6, mean: 8 }, b: { n: 8, mean: 4 }, delta: null, shortfall: { side: 'a', days: 1 } });
    expect(isMeaningfulComparison(result)).toBe(false);
  });

  it('splits a 0 to 10 scale at 5 and reads the outcome of the next day with lag 1', () => {
    const days = run(16, (n) => ({ energy: n % 2 === 0 ? 5 : 6, mood: n % 2 === 0 ? 3 : 7 }));
    const same = compareTracker(days, byId('energy'), mood, range);
    expect(same).toMatchObject({ rule: { kind: 'halves', threshold: 5 }, a: { n: 8, mean: 7 }, b: { n: 8, mean: 3 }, delta: 4 });
    expect(isMeaningfulComparison(same)).toBe(true);
    const next = compareTracker(days, byId('energy'), mood, range, 1);
    // The last day has no next day in the range and is left out.
    expect(next).toMatchObject({ a: { n: 7, mean: 3 }, b: { n: 8, mean: 7 }, excluded: 1 });
  });

  it('pairs each day with the next calendar day\'s record at lag 1 across gaps, month and year ends, a leap day, a date that does not exist and one logged twice', () => {
    const dates = ['2023-12-30', '2023-12-31', '2024-01-01', '2024-01-27', '2024-01-28', '2024-01-30', '2024-02-28', '2024-02-29', '2024-02-30', '2024-03-01', '2024-03-01', '2024-03-02', '2024-03-09', '2024-03-10', '2024-04-30', '2024-05-01', '2024-05-27', '2024-05-29'];
    const days: DayRecord[] = dates.map((date, n) => ({ date, data: { mood: n + 1, energy: n % 3 === 0 ? 2 : 8 } }));
    // The plain reading: the outcome of the last record dated the next day, when there is one.
    const sides = { a: [] as number[], b: [] as number[] };
    let excluded = 0;
    days.forEach((day) => {
      const next = days.findLast((other) => other.date === addDays(day.date, 1));
      if (!next) excluded += 1;
      else sides[(day.data.energy as number) > 5 ? 'a' : 'b'].push(next.data.mood as number);
    });
    const meanOf = (values: number[]) => values.reduce((sum, value) => sum + value, 0) / values.length;
    const result = compareTracker(days, byId('energy'), mood, { start: '2023-01-01', end: '2024-12-31' }, 1);
    expect(result).toMatchObject({ a: { n: sides.a.length, mean: meanOf(sides.a) }, b: { n: sides.b.length, mean: meanOf(sides.b) }, excluded });
    expect(sides.a.length + sides.b.length).toBe(10);
  });

  it.each([
    ['an odd count', [5, 1, 4, 2, 3], 3],
    ['an even count', [8, 1, 7, 2], 4.5],
    ['ties around the middle', [0, 3, 4, 3, 0, 4], 3],
    ['a logged -0 before 0, kept as it came', [0, -0, 5], -0],
  ])('splits a measure at the median of the days in range: %s', (_, steps, threshold) => {
    // A day before the range with a large value stays out of the median.
    const days = [{ date: '2025-12-31', data: { steps: 1000, mood: 5 } }, ...run(steps.length, (n) => ({ steps: steps[n], mood: 5 }))];
    expect(compareTracker(days, byId('steps'), mood, range).rule.threshold).toBe(threshold);
  });

  it('leaves the middle level of five out of an ordinal comparison', () => {
    const levels = ['terrible', 'poor', 'okay', 'good', 'great'];
    const days = run(10, (n) => ({ sleep: { quality: levels[n % 5] }, mood: n % 5 }));
    expect(compareTracker(days, byId('sleepQuality'), mood, range)).toMatchObject({ rule: { kind: 'levels' }, a: { n: 4, mean: 3.5 }, b: { n: 4, mean: 0.5 }, excluded: 2 });
  });

  it('needs a tag for a set, and compares every logged member when asked for all', () => {
    const days = run(4, (n) => ({ emotions: n % 2 === 0 ? ['calm'] : ['sad', 'zest'], mood: n }));
    expect(() => compareTracker(days, byId('emotions'), mood, range)).toThrow('compare: a set tracker needs a tag');
    const emotionResults = compareAll(days, registry(), mood, range).filter((result) => result.trackerId === 'emotions');
    expect(emotionResults.map((result) => result.tag).sort()).toEqual(['calm', 'sad', 'zest']);
  });

  it('lists what moves mood: meaningful results at either lag, once per series, without emotions or series that move with mood', () => {
    // Reading lifts mood the same day; energy is logged as mood itself (moves together); the
    // emotions name the mood; steps are the same every day (no difference); coffee lifts the next
    // day's mood only, by less than reading.
    const items = Array.from({ length: 28 }, (_, n) => journal(addDays('2026-03-01', n), {
      mood: n % 2 === 0 ? 8 : 4,
      energy: n % 2 === 0 ? 8 : 4,
      emotions: n % 2 === 0 ? ['calm'] : ['sad'],
      steps: 5000,
      habits: { read: n % 2 === 0 },
    }));
    const context = buildWellnessContext({ items, range: 'all', today: '2026-03-28', trackerSettings: settings, medications: [] });
    const movers = whatMovesMood(context);
    expect(movers.map((result) => [result.trackerId, result.tag ?? null, result.lag])).toEqual([['habit-read', null, 0]]);
    expect(movers[0]!.delta).toBe(4);
    // Without the rules the list would hold energy, the emotions and reading at the next day too.
    const everything = [0, 1].flatMap((lag) => compareAll(context.inRange, context.registry, context.byId.get('mood')!, context.bounds, lag as 0 | 1)).filter(isMeaningfulComparison);
    expect(new Set(everything.map((result) => result.trackerId))).toEqual(new Set(['habit-read', 'energy', 'emotions']));
  });

  it('finds weekday patterns, a seven-day streak and weekday means', () => {
    // 2026-03-01 is a Sunday: Sundays 9, Saturdays 3, other days 6.
    const days = run(14, (n) => ({ mood: n % 7 === 0 ? 9 : n % 7 === 6 ? 3 : 6 }));
    const patterns = moodPatterns(days, '2026-03-14');
    expect(patterns).toContainEqual({ type: 'day_of_week', key: 'dayOfWeek', params: { bestDay: 0, bestAvg: 9, worstDay: 6, worstAvg: 3 } });
    expect(patterns).toContainEqual({ type: 'streak', key: 'streak', params: { count: 14 } });
    expect(moodStreak(days.slice(0, 7), '2026-03-08')).toBe(7);
    expect(moodStreak(days.slice(0, 6), '2026-03-08')).toBe(0);
    expect(weekdayMeans(days.map((day) => ({ date: day.date, value: day.data.mood as number })))[0]).toEqual({ day: 0, avg: 9, count: 2 });
  });

  it('gives the overview adherence from dose counts, and the week in review against the week before', () => {
    const medication: Medication = { id: 'm', name: 'Iron', startedAt: '2026-03-01' };
    const days = run(14, (n) => ({ mood: n < 7 ? 4 : 6, medications: [{ medicationId: 'm', status: n % 2 === 0 ? 'taken' : 'missed' }] }));
    const overview = wellnessOverview(days, [medication], '2026-03-14');
    expect(overview.medAdherence).toBe(50);
    expect(overview.medBreakdown).toEqual([{ id: 'm', name: 'Iron', taken: 7, total: 14, pct: 50 }]);
    expect(overview.weekInReview).toMatchObject({ startDate: '2026-03-08', daysLogged: 7, avgMood: 6, moodDelta: 2 });
    expect(wellnessOverview([], [medication], '2026-03-14')).toMatchObject({ trackedDays: 0, avgMood: null, medAdherence: null, weekInReview: null, patterns: [] });
  });

  it('says two series move together only with fourteen shared days and |r| of 0.6', () => {
    const a = points(Array.from({ length: 14 }, (_, n) => n));
    const b = points(Array.from({ length: 14 }, (_, n) => 2 * n + (n % 3)));
    expect(movesTogether(a, b)).toBe(true);
    expect(movesTogether(a.slice(1), b)).toBe(false);
    expect(movesTogether(a, points(Array.from({ length: 14 }, () => 5)))).toBe(false);
  });
});


describe('mood around dosage changes', () => {
  // Mood 4 every day before 10 March and 8 from then on, with no mood on 12 March.
  const days = Array.from({ length: 50 }, (_, n) => addDays('2026-02-10', n))
    .filter((date) => date !== '2026-03-12')
    .map((date) => ({ date, data: { mood: date < '2026-03-10' ? 4 : 8 } }));
  const march = { start: '2026-03-01', end: '2026-03-31' };
  const twoChanges: Medication = { id: 'm', name: 'Iron', dosageHistory: [{ dosage: '20 mg', changedAt: '2026-03-10' }, { dosage: '10 mg', changedAt: '2026-03-01' }] };

  it.each<[string, Medication[], { start: string; end: string }, [string, string, number | null, number, number | null, number][]]>([
    ['the range start cuts the days before; the next change ends the days after; a day without mood is not counted', [twoChanges], march, [
      ['10 mg', '2026-03-01', null, 0, 4, 9],
      ['20 mg', '2026-03-10', 4, 9, 8, 13],
    ]],
    ['a range reaching back takes the full 14 days before', [twoChanges], { start: '2026-02-01', end: '2026-03-31' }, [
      ['10 mg', '2026-03-01', 4, 14, 4, 9],
      ['20 mg', '2026-03-10', 4, 14, 8, 13],
    ]],
    ['the deletion day and the range end close the days after', [{ ...twoChanges, deletedAt: '2026-03-15T12:00:00' }], { start: '2026-03-05', end: '2026-03-31' }, [
      ['20 mg', '2026-03-10', 4, 5, 8, 5],
    ]],
    ['without history the start counts, with the current dosage', [{ id: 'n', name: 'Zinc', dosage: '5 mg', startedAt: '2026-03-20' }, { id: 'o', startedAt: '2026-01-01' }], { start: '2026-03-01', end: '2026-03-25' }, [
      ['5 mg', '2026-03-20', (4 * 4 + 9 * 8) / 13, 13, 8, 6],
    ]],
  ])('%s', (_name, medications, bounds, expected) => {
    const windows = dosageMoodWindows(days, medications, bounds);
    expect(windows.map((entry) => [entry.dosage, entry.date, entry.before.mean, entry.before.days, entry.after.mean, entry.after.days])).toEqual(expected);
  });
});
