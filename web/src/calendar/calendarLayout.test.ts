import { describe, expect, it } from 'vitest';
import {
  agendaEarlier, agendaLater, agendaRows, cellChips, clickSlot, counterLine, countDays, dayAfterCount, dayTimeline, dragRange, entriesByDay, entryKey,
  isoWeek, monthRows, readCounterDays, readDragPayload, readHiddenKinds, viewForDays, weekBars, weekOf, type CalendarEntry,
} from './calendarLayout';

const timed = (id: string, time: string, timeEnd?: string, day = '2026-03-10'): CalendarEntry => ({ id, title: id, kind: 'event', day, occurrence: day, time, ...(timeEnd ? { timeEnd } : {}) });
const row = weekOf('2026-03-11', 1); // Monday 9 March to Sunday 15 March

describe('entries of dated items', () => {
  it('expands repeats, carries multi-day occurrences that began before the window, and leaves hidden kinds out', () => {
    const items = [
      { id: 'w', title: 'Weekly', type: 'event', trackers: { journalDate: '2026-03-02', repeat: { every: 'week', interval: 1 } } },
      { id: 's', title: 'Trip', type: 'event', trackers: { journalDate: '2026-03-07', dateEnd: '2026-03-10' } },
      { id: 'n', title: 'Note', type: 'note', trackers: { journalDate: '2026-03-12' } },
    ];
    const all = entriesByDay(items, row[0]!, row[6]!);
    expect(all.get('2026-03-09')!.map((entry) => entry.id).sort()).toEqual(['s', 'w']);
    expect(all.get('2026-03-10')![0]).toMatchObject({ id: 's', span: { start: '2026-03-07', end: '2026-03-10' } });
    expect(all.get('2026-03-11')).toBeUndefined();
    const hidden = entriesByDay(items, row[0]!, row[6]!, readHiddenKinds('note,bogus'));
    expect(hidden.get('2026-03-12')).toBeUndefined();
    expect(readHiddenKinds('note,bogus')).toEqual(new Set(['note']));
  });

  it('keys bars by span start and task lines by line number', () => {
    expect(entryKey({ id: 'a', occurrence: '2026-03-10', span: { start: '2026-03-08', end: '2026-03-11' } })).toBe('a|2026-03-08');
    expect(entryKey({ id: 'a', occurrence: '2026-03-10', line: 4 })).toBe('a|2026-03-10|t4');
  });
});

describe('week rows', () => {
  const spanned = (id: string, start: string, end: string) => (day: string): CalendarEntry => ({ id, title: id, kind: 'event', day, occurrence: start, span: { start, end } });
  const byDayOf = (makers: Array<[ReturnType<typeof spanned>, string, string]>) => {
    const map = new Map<string, CalendarEntry[]>();
    for (const [make, from, to] of makers) for (const day of row) if (day >= from && day <= to) map.set(day, [...(map.get(day) ?? []), make(day)]);
    return map;
  };

  it('draws two of three bars over the same days and counts the third as hidden on each day it covers', () => {
    const map = byDayOf([
      [spanned('a', '2026-03-10', '2026-03-12'), '2026-03-10', '2026-03-12'],
      [spanned('b', '2026-03-10', '2026-03-12'), '2026-03-10', '2026-03-12'],
      [spanned('c', '2026-03-10', '2026-03-12'), '2026-03-10', '2026-03-12'],
    ]);
    const { bars, hidden } = weekBars(row, map);
    expect(bars.map((bar) => [bar.entry.id, bar.lane, bar.first, bar.last])).toEqual([['a', 0, 1, 3], ['b', 1, 1, 3]]);
    expect(hidden).toEqual([0, 1, 1, 1, 0, 0, 0]);
  });

  it('marks bars that continue past the row and reuses a lane once it is free', () => {
    const map = byDayOf([
      [spanned('long', '2026-03-05', '2026-03-18'), '2026-03-09', '2026-03-15'],
      [spanned('early', '2026-03-09', '2026-03-10'), '2026-03-09', '2026-03-10'],
      [spanned('late', '2026-03-12', '2026-03-13'), '2026-03-12', '2026-03-13'],
    ]);
    const { bars } = weekBars(row, map);
    expect(bars.find((bar) => bar.entry.id === 'long')).toMatchObject({ first: 0, last: 6, continuesLeft: true, continuesRight: true, lane: 0 });
    expect(bars.find((bar) => bar.entry.id === 'late')).toMatchObject({ lane: 1, continuesLeft: false, continuesRight: false });
  });

  it.each([
    [2, 0, 3, 2, 0],
    [3, 0, 3, 3, 0],
    [4, 0, 3, 2, 2],
    [2, 1, 3, 2, 1],
    [2, 2, 3, 2, 2],
  ])('%i chips with %i hidden bars in a cell of %i show %i and "+%i more"', (chips, hiddenBars, max, shown, more) => {
    const result = cellChips(Array.from({ length: chips }, (_, index) => index), hiddenBars, max);
    expect([result.shown.length, result.more]).toEqual([shown, more]);
  });

  it('lays out month rows from the week start with ISO week numbers', () => {
    const rows = monthRows('2026-02-14', 1);
    expect(rows[0]![0]).toBe('2026-01-26');
    expect(rows.at(-1)![6]).toBe('2026-03-01');
    expect(weekOf('2026-03-11', 0)[0]).toBe('2026-03-08');
    expect([isoWeek('2026-01-01'), isoWeek('2027-01-01'), isoWeek('2026-03-11')]).toEqual([1, 53, 11]);
  });

  // 14 March 2026 is a Saturday: the same two days share a row only when the week starts on Saturday.
  it.each([
    ['2026-03-10', '2026-03-10', 1, { view: 'day', cursor: '2026-03-10' }],
    ['2026-03-09', '2026-03-12', 1, { view: 'week', cursor: '2026-03-09' }],
    ['2026-03-12', '2026-03-09', 1, { view: 'week', cursor: '2026-03-09' }],
    ['2026-03-14', '2026-03-16', 1, { view: 'month', cursor: '2026-03-14' }],
    ['2026-03-14', '2026-03-16', 6, { view: 'week', cursor: '2026-03-14' }],
    ['2026-10-01', '2026-10-25', 1, { view: 'month', cursor: '2026-10-01' }],
    ['2026-10-20', '2027-02-03', 0, { view: 'month', cursor: '2026-10-20' }],
  ])('shows %s to %s (week from %i) in the narrowest view', (from, to, weekStart, expected) => {
    expect(viewForDays(from, to, weekStart)).toEqual(expected);
  });
});

describe('the day timeline', () => {
  const placed = (blocks: ReturnType<typeof dayTimeline>) => blocks.map((block) => [block.entry.id, block.start, block.end, block.column, block.columns]);

  it.each([
    ['10:00 without end lasts an hour', [timed('a', '10:00')], [['a', 600, 660, 0, 1]]],
    ['10:00 to 10:05 is drawn 20 minutes tall', [timed('a', '10:00', '10:05')], [['a', 600, 620, 0, 1]]],
    ['23:00 to 01:00 runs to midnight', [timed('a', '23:00', '01:00')], [['a', 1380, 1440, 0, 1]]],
    ['an end equal to the start means midnight', [timed('a', '22:00', '22:00')], [['a', 1320, 1440, 0, 1]]],
    ['23:50 without end stops at midnight', [timed('a', '23:50')], [['a', 1430, 1440, 0, 1]]],
  ])('%s', (_name, entries, expected) => {
    expect(placed(dayTimeline(entries))).toEqual(expected);
  });

  it('carries the previous day overnight entries from midnight, but not one ending at 00:00', () => {
    const previous = [timed('night', '23:00', '01:00', '2026-03-09'), timed('toMidnight', '22:00', '00:00', '2026-03-09'), timed('short', '23:00', '00:10', '2026-03-09')];
    expect(placed(dayTimeline([], previous))).toEqual([['night', 0, 60, 0, 2], ['short', 0, 20, 1, 2]]);
  });

  it('puts 09:00, 09:30 and 10:30 in one cluster of two columns, the first and third sharing column 0', () => {
    const blocks = dayTimeline([timed('c', '10:30', '11:30'), timed('a', '09:00', '10:00'), timed('b', '09:30', '11:00'), timed('d', '12:00', '13:00')]);
    expect(placed(blocks)).toEqual([['a', 540, 600, 0, 2], ['b', 570, 660, 1, 2], ['c', 630, 690, 0, 2], ['d', 720, 780, 0, 1]]);
  });

  it('leaves out multi-day entries and task lines', () => {
    const bar: CalendarEntry = { ...timed('bar', '09:00'), span: { start: '2026-03-10', end: '2026-03-11' } };
    expect(dayTimeline([bar, { ...timed('line', '09:00'), line: 3 }])).toEqual([]);
  });
});

describe('the time grid', () => {
  it.each([
    [10 * 60 + 37, '10:30', '11:30'],
    [23 * 60 + 50, '23:45', '23:59'],
    [0, '00:00', '01:00'],
    [-5, '00:00', '01:00'],
  ])('a click at minute %i proposes %s to %s', (minute, time, timeEnd) => {
    expect(clickSlot(minute)).toEqual({ time, timeEnd });
  });

  it.each([
    [600, 602, '10:00', '10:15'],
    [640, 600, '10:00', '10:45'],
    [1400, 1439, '23:15', '23:59'],
  ])('a drag from %i to %i selects %s to %s', (from, to, time, timeEnd) => {
    expect(dragRange(from, to)).toEqual({ time, timeEnd });
  });

  it.each([
    ['{"id":"a","occurrence":"2026-03-10","grab":"2026-03-11"}', { id: 'a', occurrence: '2026-03-10', grab: '2026-03-11' }],
    ['{"id":"a","occurrence":"2026-03-10","grab":"2026-03-11","edge":"end"}', { id: 'a', occurrence: '2026-03-10', grab: '2026-03-11', edge: 'end' }],
    ['{"id":"a","occurrence":"2026-02-30","grab":"2026-03-11"}', null],
    ['{"id":"a","occurrence":"2026-03-10","grab":"2026-03-11","edge":"start"}', null],
    ['{"id":"","occurrence":"2026-03-10","grab":"2026-03-11"}', null],
    ['not json', null],
    ['[1]', null],
  ])('reads the drag payload %s', (text, expected) => {
    expect(readDragPayload(text)).toEqual(expected);
  });
});

describe('the day counter', () => {
  it.each([
    ['2026-03-09', '2026-03-16', false, { days: 7, weeks: 1, rest: 0, workdays: 5 }],
    ['2026-03-09', '2026-03-16', true, { days: 8, weeks: 1, rest: 1, workdays: 6 }],
    ['2026-03-16', '2026-03-09', false, { days: 7, weeks: 1, rest: 0, workdays: 5 }],
    ['2026-03-01', '2026-03-15', false, { days: 14, weeks: 2, rest: 0, workdays: 10 }],
    ['2026-03-14', '2026-03-15', true, { days: 2, weeks: 0, rest: 2, workdays: 0 }],
    ['2026-03-10', '2026-03-10', false, { days: 0, weeks: 0, rest: 0, workdays: 0 }],
  ])('from %s to %s (end day %s)', (from, to, includeEnd, expected) => {
    expect(countDays(from, to, includeEnd)).toEqual(expected);
  });

  it.each([
    [10, false, false, '2026-03-20'],
    [10, true, false, '2026-03-19'],
    [10, false, true, '2026-02-28'],
    [0, true, false, '2026-03-10'],
  ])('typing %i days (end day %s, backwards %s)', (typed, includeEnd, backwards, expected) => {
    expect(dayAfterCount('2026-03-10', typed, includeEnd, backwards)).toBe(expected);
  });

  // The translator echoes key and values, so the line shows which parts were chosen with which counts.
  const echo = (key: string, options?: Record<string, unknown>) => `${key.replace('shell:calendarView.counter.', '')}${options ? JSON.stringify(options) : ''}`;
  it.each([
    ['Monday to Monday', '2026-03-09', '2026-03-16', false, '2026-01-01', 'workdays{"count":5}'],
    ['the 1st to the 15th', '2026-03-01', '2026-03-15', false, '2026-01-01', 'weeks{"count":2} · workdays{"count":10}'],
    ['a rest after the weeks', '2026-03-01', '2026-03-18', false, '2026-01-01', 'weeksAndDays{"weeks":"weeks{\\"count\\":2}","days":"days{\\"count\\":3}"} · workdays{"count":12}'],
    ['13 days have no weeks part', '2026-03-01', '2026-03-14', false, '2026-01-01', 'workdays{"count":10}'],
    ['one end today, the other before it', '2026-03-10', '2026-03-07', false, '2026-03-10', 'workdays{"count":1} · 3 days ago'],
    ['both ends today', '2026-03-10', '2026-03-10', false, '2026-03-10', 'today'],
  ])('the result line for %s', (_, from, to, includeEnd, today, line) => {
    expect(counterLine(from, to, includeEnd, today, echo, 'en')).toBe(line);
  });

  it.each([
    ['12', 12],
    [' 0 ', 0],
    ['99999', 99_999],
    ['100000', null],
    ['-3', null],
    ['1.5', null],
    ['1e3', null],
    ['', null],
  ])('reads a typed day count %j as %j', (text, value) => {
    expect(readCounterDays(text)).toBe(value);
  });
});

describe('the agenda', () => {
  const today = '2026-03-10';
  const map = new Map<string, CalendarEntry[]>([
    ['2026-03-08', [timed('past', '09:00', undefined, '2026-03-08')]],
    ['2026-03-12', [timed('b', '14:00', undefined, '2026-03-12'), { ...timed('allday', '', undefined, '2026-03-12'), time: undefined }, { ...timed('bar', '', undefined, '2026-03-12'), time: undefined, span: { start: '2026-03-12', end: '2026-03-13' } }, timed('a', '08:00', undefined, '2026-03-12')]],
    ['2026-03-13', [timed('m', '10:00', undefined, '2026-03-13')]],
    ['2026-03-20', [timed('later', '09:00', undefined, '2026-03-20')]],
  ]);

  it('lists today even when empty, a gap line only for more than one empty day, and orders bars, all-day, then times', () => {
    const rows = agendaRows(map, '2026-03-07', '2026-03-25', today);
    const shape = rows.map((r) => ('gap' in r ? `gap ${r.gap}` : `${r.day} ${r.entries.map((entry) => entry.id).join(',')}`));
    expect(shape).toEqual(['2026-03-08 past', '2026-03-10 ', '2026-03-12 bar,allday,a,b', '2026-03-13 m', 'gap 6', '2026-03-20 later']);
  });

  it('with a search keeps matching entries only, forces no today and shows no gaps', () => {
    const rows = agendaRows(map, '2026-03-07', '2026-03-25', today, 'LAT');
    expect(rows).toEqual([{ day: '2026-03-20', entries: [map.get('2026-03-20')![0]] }]);
  });

  it('grows by 60 days to at most 1,098 days after today', () => {
    expect(agendaLater(today, '2026-05-09')).toBe('2026-07-08');
    expect(agendaLater(today, '2029-03-01')).toBe('2029-03-12');
  });

  it('shows 90 earlier days, reaches 14 days past the next earlier entry when those are empty, and stops at 1,098 days', () => {
    expect(agendaEarlier(today, '2026-03-03', (day) => day === '2026-02-01')).toBe('2025-12-03');
    expect(agendaEarlier(today, '2026-03-03', (day) => day === '2025-06-01')).toBe('2025-05-18');
    expect(agendaEarlier(today, '2026-03-03', () => false)).toBe('2025-12-03');
    expect(agendaEarlier(today, '2023-03-20', (day) => day === '2022-01-01')).toBe('2023-03-08');
    expect(agendaEarlier(today, '2023-03-08', () => true)).toBeNull();
  });
});
