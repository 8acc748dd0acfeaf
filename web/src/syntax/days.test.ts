import { describe, expect, it } from 'vitest';
import { addDays, dayFromNumber, dayNumber, weekdayOf } from './days';

// What the arithmetic must agree with: the Date-based reading and writing of a day.
const DAY_MS = 86_400_000;
const byDate = (day: string): number => {
  const [year, month, date] = day.split('-').map(Number);
  return Math.round(Date.UTC(year!, month! - 1, date!) / DAY_MS);
};
const textByDate = (count: number): string => new Date(count * DAY_MS).toISOString().slice(0, 10);

describe('day numbers', () => {
  it('agree with Date on every day from 1890 to 2110 and on a spread over years 0000 to 9999', () => {
    const counts: number[] = [];
    for (let count = byDate('1890-01-01'); count <= byDate('2110-12-31'); count += 1) counts.push(count);
    for (let count = byDate('0000-01-01'); count <= byDate('9999-12-31'); count += 97) counts.push(count);
    const wrong = counts.filter((count) => dayFromNumber(count) !== textByDate(count) || dayNumber(textByDate(count)) !== byDate(textByDate(count)));
    expect(wrong).toEqual([]);
  });

  it.each([
    ['a day past the month\'s end rolls over', '2024-02-30'],
    ['day zero is the last of the month before', '2024-03-00'],
    ['a two-digit year is read as 19xx', '0050-06-15'],
    ['year 100 is the first read as written', '0100-03-01'],
    ['month 13', '2024-13-01'],
    ['month 00', '2024-00-10'],
    ['one-digit parts', '2024-1-5'],
    ['a day of 99', '2023-12-99'],
  ])('%s as Date reads it (%s)', (_, day) => {
    expect(dayNumber(day)).toBe(byDate(day));
  });

  it.each([
    ['before year 0', byDate('0000-01-01') - 1],
    ['after year 9999', byDate('9999-12-31') + 1],
    ['part of a day', 19_000.5],
  ])('writes a day %s as Date does', (_, count) => {
    expect(dayFromNumber(count)).toBe(textByDate(count));
  });

  it('steps across a leap day and a century that is not a leap year, and names weekdays', () => {
    expect([addDays('2024-02-28', 1), addDays('2024-02-29', 1), addDays('1900-02-28', 1), addDays('2000-02-28', 1), addDays('2026-01-01', -1)]).toEqual(['2024-02-29', '2024-03-01', '1900-03-01', '2000-02-29', '2025-12-31']);
    expect([weekdayOf('1970-01-01'), weekdayOf('2026-03-01'), weekdayOf('1600-01-01')]).toEqual([4, 0, 6]);
  });
});
