import { describe, expect, it } from 'vitest';
import {
  applyScheduleEdit,
  defaultTimeSlot,
  detachOccurrence,
  isCalendarItem,
  lastOccurrence,
  nextOccurrence,
  normalizeSchedule,
  occurrencesBefore,
  occurrencesBetween,
  parseTypedTime,
  readSchedule,
  splitSeries,
  updateSchedule,
  type RepeatRule,
} from './schedule';
import { seededRandom as seeded } from '../testing/seededRandom';

// ---------------------------------------------------------------------------------------------------
// A deliberately plain expander: every period from 0, straight from the period table, with Date objects.

const DAY = 86_400_000;
const toDate = (day: string) => new Date(`${day}T00:00:00Z`);
const toDay = (date: Date) => date.toISOString().slice(0, 10);
const lengthOf = (year: number, month: number) => new Date(Date.UTC(year, month + 1, 0)).getUTCDate();

function naivePeriod(start: Date, rule: RepeatRule, n: number): Date[] {
  const [y, m, d, wd] = [start.getUTCFullYear(), start.getUTCMonth(), start.getUTCDate(), start.getUTCDay()];
  if (rule.every === 'day') return [new Date(start.getTime() + n * rule.interval * DAY)];
  if (rule.every === 'week') {
    const sunday = start.getTime() - wd * DAY + n * rule.interval * 7 * DAY;
    const days = rule.weekdays?.length ? [...new Set(rule.weekdays)].sort() : [wd];
    return days.map((weekday) => new Date(sunday + weekday * DAY));
  }
  if (rule.every === 'year') {
    const year = y + n * rule.interval;
    return d <= lengthOf(year, m) ? [new Date(Date.UTC(year, m, d))] : [];
  }
  const year = y + Math.floor((m + n * rule.interval) / 12);
  const month = (m + n * rule.interval) % 12;
  if (rule.monthly === 'weekday') {
    const nth = rule.nth ?? (Math.ceil(d / 7) === 5 ? -1 : Math.ceil(d / 7));
    const matching: Date[] = [];
    for (let day = 1; day <= lengthOf(year, month); day += 1) {
      const date = new Date(Date.UTC(year, month, day));
      if (date.getUTCDay() === wd) matching.push(date);
    }
    return [nth === -1 ? matching[matching.length - 1]! : matching[nth - 1]!];
  }
  if (rule.nth === -1) return [new Date(Date.UTC(year, month, lengthOf(year, month)))];
  return d <= lengthOf(year, month) ? [new Date(Date.UTC(year, month, d))] : [];
}

/** The first day period n could hold: its day, Sunday, 1st of the month or January 1. */
function naiveFloor(start: Date, rule: RepeatRule, n: number): string {
  const [y, m, wd] = [start.getUTCFullYear(), start.getUTCMonth(), start.getUTCDay()];
  if (rule.every === 'day') return toDay(new Date(start.getTime() + n * rule.interval * DAY));
  if (rule.every === 'week') return toDay(new Date(start.getTime() + (n * rule.interval * 7 - wd) * DAY));
  if (rule.every === 'year') return toDay(new Date(Date.UTC(y + n * rule.interval, 0, 1)));
  return toDay(new Date(Date.UTC(y, m + n * rule.interval, 1)));
}

function naiveBetween(startDay: string, rule: RepeatRule, from: string, to: string): string[] {
  const start = toDate(startDay);
  const end = rule.until && rule.until < to ? rule.until : to;
  const out: string[] = [];
  if (startDay > end) return out;
  let counted = 1;
  if (startDay >= from && !rule.skip?.includes(startDay)) out.push(startDay);
  for (let n = 0; ; n += 1) {
    const days = naivePeriod(start, rule, n).map(toDay);
    const floor = naiveFloor(start, rule, n);
    for (const day of days) {
      if (day <= startDay) continue;
      if (day > end) return out;
      counted += 1;
      if (rule.count !== undefined && counted > rule.count) return out;
      if (day >= from && !rule.skip?.includes(day)) out.push(day);
    }
    if (floor > end) return out;
  }
}

function randomCase(random: () => number) {
  const pick = <T,>(values: readonly T[]): T => values[Math.floor(random() * values.length)]!;
  const int = (low: number, high: number) => low + Math.floor(random() * (high - low + 1));
  const addDays = (day: string, count: number) => toDay(new Date(toDate(day).getTime() + count * DAY));
  // Days 28 to 31 and February 29 are over-drawn: they are where months and years lack the day.
  const start = random() < 0.4 ? `${pick(['1996', '2000', '2004', '2023', '1999'])}-${pick(['01', '02', '03', '05', '08', '12'])}-${pick(['28', '29', '30', '31'])}` : addDays('1990-01-01', int(0, 15_000));
  const startDay = isNaN(toDate(start).getTime()) || toDay(toDate(start)) !== start ? '2000-02-29' : start;
  const every = pick(['day', 'week', 'month', 'year'] as const);
  const rule: RepeatRule = { every, interval: random() < 0.6 ? 1 : pick([2, 3, 5, 7, 12, 13, 999]) };
  if (every === 'week' && random() < 0.6) rule.weekdays = [...new Set([int(0, 6), int(0, 6), int(0, 6)])];
  if (every === 'month') {
    const mode = random();
    if (mode < 0.35) {
      rule.monthly = 'weekday';
      if (random() < 0.5) rule.nth = pick([1, 2, 3, 4, -1] as const);
    } else if (mode < 0.5) rule.nth = -1;
    else if (mode < 0.7) rule.monthly = 'day';
  }
  if (random() < 0.3) rule.count = int(1, 400);
  if (random() < 0.2) rule.until = addDays(startDay, int(0, 20_000));
  const from = addDays(startDay, random() < 0.15 ? -int(0, 400) : int(365, 40 * 365));
  const to = addDays(from, int(0, 500));
  if (random() < 0.3) {
    const inWindow = naiveBetween(startDay, rule, from, to);
    if (inWindow.length > 0) rule.skip = [inWindow[int(0, inWindow.length - 1)]!];
  }
  return { startDay, rule, from, to };
}

describe('expansion', () => {
  it('matches a walk of every period from the start on seeded random rules and far windows', () => {
    for (let seed = 1; seed <= 1500; seed += 1) {
      const { startDay, rule, from, to } = randomCase(seeded(seed));
      const expected = naiveBetween(startDay, rule, from, to);
      const actual = occurrencesBetween(startDay, rule, from, to);
      if (JSON.stringify(actual) !== JSON.stringify(expected)) {
        expect({ seed, startDay, rule, from, to, actual }).toEqual({ seed, startDay, rule, from, to, actual: expected });
      }
    }
  });

  it.each([
    ['monthly on January 31 skips shorter months', '2025-01-31', { every: 'month', interval: 1 }, '2025-01-01', '2025-08-31', ['2025-01-31', '2025-03-31', '2025-05-31', '2025-07-31', '2025-08-31']],
    ['monthly on January 31, count 3', '2025-01-31', { every: 'month', interval: 1, count: 3 }, '2025-01-01', '2026-12-31', ['2025-01-31', '2025-03-31', '2025-05-31']],
    ['yearly February 29 in leap years only', '2000-02-29', { every: 'year', interval: 1 }, '2095-01-01', '2105-12-31', ['2096-02-29', '2104-02-29']],
    ['yearly February 29, count counts only leap years', '2020-02-29', { every: 'year', interval: 1, count: 3 }, '2020-01-01', '2040-12-31', ['2020-02-29', '2024-02-29', '2028-02-29']],
    ['weekdays [1, 3] every 2 weeks from a Wednesday', '2026-01-07', { every: 'week', interval: 2, weekdays: [1, 3] }, '2026-01-01', '2026-02-04', ['2026-01-07', '2026-01-19', '2026-01-21', '2026-02-02', '2026-02-04']],
    ['fifth Thursday repeats on the last Thursday', '2026-01-29', { every: 'month', interval: 1, monthly: 'weekday' }, '2026-01-01', '2026-04-30', ['2026-01-29', '2026-02-26', '2026-03-26', '2026-04-30']],
    ['last day of the month in day mode', '2026-01-31', { every: 'month', interval: 1, monthly: 'day', nth: -1 }, '2026-01-01', '2026-04-30', ['2026-01-31', '2026-02-28', '2026-03-31', '2026-04-30']],
    ['skipped days still count', '2026-03-01', { every: 'day', interval: 1, count: 3, skip: ['2026-03-02'] }, '2026-03-01', '2026-03-31', ['2026-03-01', '2026-03-03']],
    ['until is the last day that may hold one', '2026-03-01', { every: 'week', interval: 1, until: '2026-03-15' }, '2026-01-01', '2026-12-31', ['2026-03-01', '2026-03-08', '2026-03-15']],
    ['a window before the start', '2026-03-01', { every: 'day', interval: 1 }, '2026-01-01', '2026-02-28', []],
    ['a start off its own weekdays is still the first occurrence', '2026-03-03', { every: 'week', interval: 1, weekdays: [5], count: 2 }, '2026-03-01', '2026-03-31', ['2026-03-03', '2026-03-06']],
  ] as const)('%s', (_name, start, rule, from, to, days) => {
    expect(occurrencesBetween(start, rule as RepeatRule, from, to)).toEqual(days);
  });

  it('jumps ahead: a daily rule from 1900 still occurs in 2100 and counts exactly', () => {
    expect(occurrencesBetween('1900-01-01', { every: 'day', interval: 1 }, '2100-06-01', '2100-06-03')).toEqual(['2100-06-01', '2100-06-02', '2100-06-03']);
    // 1,000 monthly occurrences on the 31st end after 1,000 long months, far past any period walk from the start.
    const last = lastOccurrence('1900-01-31', { every: 'month', interval: 1, count: 1000 });
    expect(naiveBetween('1900-01-31', { every: 'month', interval: 1, count: 1000 }, '2000-01-01', '2200-12-31').at(-1)).toBe(last);
    expect(occurrencesBetween('1900-01-31', { every: 'month', interval: 1, count: 1000 }, last!, '2300-01-01')).toEqual([last]);
  });

  it('examines at most 20,000 periods after the jump', () => {
    const days = occurrencesBetween('2000-01-01', { every: 'day', interval: 1 }, '2000-01-01', '2099-12-31');
    expect(days).toHaveLength(20_000);
    expect(days.at(-1)).toBe('2054-10-03');
  });

  it('finds the next, the last and the number before', () => {
    const weekly: RepeatRule = { every: 'week', interval: 1, count: 5 };
    expect(nextOccurrence('2026-01-05', weekly, '2026-01-06')).toBe('2026-01-12');
    expect(nextOccurrence('2026-01-05', weekly, '2026-03-01')).toBeNull();
    expect(nextOccurrence('2000-02-29', { every: 'year', interval: 1 }, '2001-01-01')).toBe('2004-02-29');
    expect(nextOccurrence('2026-01-05', null, '2026-01-01')).toBe('2026-01-05');
    expect(lastOccurrence('2026-01-05', weekly)).toBe('2026-02-02');
    expect(lastOccurrence('2026-01-05', { every: 'day', interval: 3, until: '2026-01-19' })).toBe('2026-01-17');
    expect(lastOccurrence('2026-01-05', { every: 'day', interval: 1 })).toBeNull();
    expect(occurrencesBefore('2026-01-05', weekly, '2026-01-19')).toBe(2);
    expect(occurrencesBefore('2026-01-05', weekly, '2027-01-01')).toBe(5);
  });
});

// ---------------------------------------------------------------------------------------------------

describe('normalizeSchedule', () => {
  const alert = (before: number) => ({ before });
  it.each([
    ['a span of 366 days is kept', { journalDate: '2026-01-01', dateEnd: '2027-01-02' }, 'event', { journalDate: '2026-01-01', dateEnd: '2027-01-02' }],
    ['a span of 367 days is dropped', { journalDate: '2026-01-01', dateEnd: '2027-01-03' }, 'event', { journalDate: '2026-01-01' }],
    ['an end on the day is dropped', { journalDate: '2026-01-01', dateEnd: '2026-01-01' }, 'event', { journalDate: '2026-01-01' }],
    ['journal entries never span or repeat', { journalDate: '2026-01-01', dateEnd: '2026-01-03', repeat: { every: 'day', interval: 1 } }, 'journal', { journalDate: '2026-01-01' }],
    ['an impossible day takes the end and rule with it', { journalDate: '2026-02-30', dateEnd: '2026-03-03', repeat: { every: 'day', interval: 1 }, mood: 3 }, 'event', { mood: 3 }],
    ['an end time equal to the start is dropped', { journalDate: '2026-01-01', time: '09:00', timeEnd: '09:00' }, 'note', { journalDate: '2026-01-01', time: '09:00' }],
    ['an end time without a start is dropped', { journalDate: '2026-01-01', time: '24:00', timeEnd: '10:00' }, 'note', { journalDate: '2026-01-01' }],
    ['a sixth alert and one past four weeks are dropped', { journalDate: '2026-01-01', alerts: [alert(40_321), alert(1), alert(2), alert(3), alert(4), alert(5), alert(6)] }, 'task', { journalDate: '2026-01-01', alerts: [alert(1), alert(2), alert(3), alert(4), alert(5)] }],
    ['dated and day alerts are checked', { journalDate: '2026-01-01', alerts: [{ on: '2026-01-01', at: '08:00' }, { days: 29, at: '08:00' }, { days: 28, at: '8:00' }, { days: 28, at: '08:00' }] }, 'task', { journalDate: '2026-01-01', alerts: [{ on: '2026-01-01', at: '08:00' }, { days: 28, at: '08:00' }] }],
    ['an interval of 1,000 drops the rule', { journalDate: '2026-01-01', repeat: { every: 'day', interval: 1000 } }, 'event', { journalDate: '2026-01-01' }],
    ['contacts do not repeat', { journalDate: '2026-01-01', repeat: { every: 'day', interval: 1 } }, 'contact', { journalDate: '2026-01-01' }],
    ['a missing type counts as a note', { journalDate: '2026-01-01', repeat: { every: 'week', interval: 1, weekdays: [3, 1, 3, 9], skip: ['2026-02-01', 'x', '2026-01-15'] } }, undefined, { journalDate: '2026-01-01', repeat: { every: 'week', interval: 1, weekdays: [1, 3], skip: ['2026-01-15', '2026-02-01'] } }],
  ] as const)('%s', (_name, trackers, type, expected) => {
    expect(normalizeSchedule(trackers as never, type)).toEqual(expected);
  });

  it('reads a schedule at an occurrence and tells calendar items apart', () => {
    expect(readSchedule({ journalDate: '2026-01-01', dateEnd: '2026-01-03', time: '09:00' }, 'event', '2026-02-10')).toEqual({ day: '2026-02-10', end: '2026-02-12', time: '09:00' });
    expect(readSchedule({ journalDate: 'soon' }, 'event')).toBeNull();
    const dated = { trackers: { journalDate: '2026-01-01' }, deleted: 0, trashed: 0 };
    expect([isCalendarItem(dated), isCalendarItem({ ...dated, trashed: 1 }), isCalendarItem({ ...dated, type: 'journal' }), isCalendarItem({ ...dated, trackers: {} })]).toEqual([true, false, false, false]);
  });

  it('updates set and remove keys, an empty alert list removing them', () => {
    const base = { journalDate: '2026-01-01', time: '09:00', timeEnd: '10:00', alerts: [{ before: 10 }], other: 1 };
    expect(updateSchedule(base, 'event', { time: null, alerts: [], end: '2026-01-04' })).toEqual({ journalDate: '2026-01-01', dateEnd: '2026-01-04', other: 1 });
  });
});

describe('series edits', () => {
  const daily: RepeatRule = { every: 'day', interval: 1 };

  it('detaches the 3rd occurrence of a daily series into its own item', () => {
    const series = { journalDate: '2026-03-01', dateEnd: '2026-03-02', repeat: { ...daily, skip: ['2026-03-09'] }, ics: { uid: 'u' } };
    const { series: kept, detached } = detachOccurrence(series, 'series-id', '2026-03-03');
    expect(occurrencesBetween('2026-03-01', kept.repeat as RepeatRule, '2026-03-01', '2026-03-04')).toEqual(['2026-03-01', '2026-03-02', '2026-03-04']);
    expect((kept.repeat as RepeatRule).skip).toEqual(['2026-03-03', '2026-03-09']);
    expect(detached).toEqual({ journalDate: '2026-03-03', dateEnd: '2026-03-04', detachedFrom: 'series-id' });
  });

  it('splits a 10-occurrence series at its 4th into 3 and 7', () => {
    const series = { journalDate: '2026-03-01', repeat: { ...daily, interval: 2, count: 10, skip: ['2026-03-03', '2026-03-11'] }, detachedFrom: 'x' };
    const split = splitSeries(series, '2026-03-07')!;
    const all = (trackers: Record<string, unknown>) => {
      const rule = { ...(trackers.repeat as RepeatRule) };
      delete rule.skip;
      return occurrencesBetween(trackers.journalDate as string, rule, '2026-01-01', '2027-01-01');
    };
    expect(all(split.series)).toEqual(['2026-03-01', '2026-03-03', '2026-03-05']);
    expect(all(split.next)).toHaveLength(7);
    expect(split.series.repeat).toEqual({ every: 'day', interval: 2, until: '2026-03-06', skip: ['2026-03-03'] });
    expect(split.next).toEqual({ journalDate: '2026-03-07', repeat: { every: 'day', interval: 2, count: 7, skip: ['2026-03-11'] } });
    expect(splitSeries(series, '2026-03-01')).toBeNull();
  });

  it.each([
    [
      'a move shifts the day, end, skips, until and weekdays',
      { journalDate: '2026-03-06', dateEnd: '2026-03-07', repeat: { every: 'week', interval: 1, weekdays: [5, 6], until: '2026-05-01', skip: ['2026-03-13'] } },
      { shiftDays: 3 },
      { journalDate: '2026-03-09', dateEnd: '2026-03-10', repeat: { every: 'week', interval: 1, weekdays: [1, 2], until: '2026-05-04', skip: ['2026-03-16'] } },
    ],
    ['a new day carries the span', { journalDate: '2026-03-06', dateEnd: '2026-03-08' }, { day: '2026-04-01' }, { journalDate: '2026-04-01', dateEnd: '2026-04-03' }],
    ['a new end before the day removes it', { journalDate: '2026-03-06', dateEnd: '2026-03-08' }, { end: '2026-03-01' }, { journalDate: '2026-03-06' }],
    ['a new time keeps an overnight length', { journalDate: '2026-03-06', time: '22:00', timeEnd: '01:30' }, { time: '23:00' }, { journalDate: '2026-03-06', time: '23:00', timeEnd: '02:30' }],
    ['a null time removes both', { journalDate: '2026-03-06', time: '22:00', timeEnd: '23:00' }, { time: null }, { journalDate: '2026-03-06' }],
    [
      'a new rule keeps both skip lists',
      { journalDate: '2026-03-06', repeat: { every: 'day', interval: 1, skip: ['2026-03-08'] } },
      { repeat: { every: 'week', interval: 1, skip: ['2026-03-20'] } },
      { journalDate: '2026-03-06', repeat: { every: 'week', interval: 1, skip: ['2026-03-08', '2026-03-20'] } },
    ],
  ] as const)('%s', (_name, trackers, edit, expected) => {
    expect(applyScheduleEdit(trackers as never, 'event', edit as never)).toEqual(expected);
  });
});

describe('times', () => {
  it.each([
    ['9', '09:00'], ['9:30', '09:30'], ['9.30', '09:30'], ['9h30', '09:30'], ['9 h 30', '09:30'], ['0930', '09:30'],
    ['12am', '00:00'], ['12 pm', '12:00'], ['1:15 p.m.', '13:15'], ['7P', '19:00'], ['11 A.M.', '11:00'], ['2359', '23:59'],
    ['13pm', null], ['0am', null], ['24', null], ['9:60', null], ['2400', null], ['9:3', null], ['noon', null], ['', null],
  ])('%j reads as %j', (text, expected) => {
    expect(parseTypedTime(text)).toBe(expected);
  });

  it.each([
    ['2026-03-06T09:10:00', { time: '10:00', timeEnd: '11:00' }],
    ['2026-03-06T21:59:00', { time: '22:00', timeEnd: '23:00' }],
    ['2026-03-06T22:00:00', { time: '23:00', timeEnd: '23:30' }],
    ['2026-03-06T23:40:00', { time: '23:00', timeEnd: '23:30' }],
  ])('the default slot at %s', (now, slot) => {
    expect(defaultTimeSlot(new Date(now))).toEqual(slot);
  });
});
