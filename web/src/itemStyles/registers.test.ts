import { describe, expect, it } from 'vitest';
import { MAX_TIME_MS, mergeRegisters, nextStamp, normalizeRegisters, registerWinner, type Register } from './registers';

const NOW = Date.parse('2026-06-01T00:00:00.000Z');
const DAY = 86_400_000;
const at = (ms: number): string => new Date(ms).toISOString();

describe('register winner', () => {
  const t = '2026-05-01T00:00:00.000Z';
  const later = '2026-05-01T00:00:00.001Z';
  it.each<[string, Register, Register, Register]>([
    ['later time wins', { v: 'a', at: later }, { v: 'b', at: t }, { v: 'a', at: later }],
    ['same time: greater text wins', { v: 'blue', at: t }, { v: 'red', at: t }, { v: 'red', at: t }],
    ['same time: a value beats a clear', { v: null, at: t }, { v: 'red', at: t }, { v: 'red', at: t }],
    ['at the end of time a clear wins', { v: 'red', at: at(MAX_TIME_MS) }, { v: null, at: at(MAX_TIME_MS) }, { v: null, at: at(MAX_TIME_MS) }],
    ['same value: greater stamp text', { v: 'x', at: '2026-05-01T00:00:00Z' }, { v: 'x', at: t }, { v: 'x', at: '2026-05-01T00:00:00Z' }],
  ])('%s, in either order', (_name, a, b, expected) => {
    expect(registerWinner(a, b)).toEqual(expected);
    expect(registerWinner(b, a)).toEqual(expected);
  });
});

describe('register maps', () => {
  it('merges key by key and forgets clears older than 180 days', () => {
    const local = { a: { v: 'x', at: at(NOW - 10 * DAY) }, old: { v: null, at: at(NOW - 181 * DAY) }, recent: { v: null, at: at(NOW - 179 * DAY) } };
    const server = { a: { v: null, at: at(NOW - 5 * DAY) }, b: { v: 'y', at: at(NOW - DAY) } };
    expect(mergeRegisters(local, server, NOW)).toEqual({
      a: { v: null, at: at(NOW - 5 * DAY) },
      b: { v: 'y', at: at(NOW - DAY) },
      recent: { v: null, at: at(NOW - 179 * DAY) },
    });
  });

  it('normalises by key test and length bound', () => {
    const map = {
      good: { v: 'abc', at: at(NOW) },
      long: { v: 'abcdef', at: at(NOW) },
      empty: { v: '', at: at(NOW) },
      badTime: { v: 'a', at: 'never' },
      BAD: { v: 'a', at: at(NOW) },
      cleared: { v: null, at: at(NOW) },
    };
    expect(Object.keys(normalizeRegisters(map, (key) => /^[a-z]+$/i.test(key) && key !== 'BAD', 5, NOW))).toEqual(['good', 'cleared']);
    expect(normalizeRegisters('not a map', () => true, 5, NOW)).toEqual({});
  });

  it('stamps after the previous write even when this clock is behind', () => {
    expect(nextStamp(at(NOW - 1), NOW)).toBe(at(NOW));
    expect(nextStamp(at(NOW + 5000), NOW)).toBe(at(NOW + 5001));
    expect(nextStamp(at(MAX_TIME_MS), NOW)).toBe(at(MAX_TIME_MS));
    expect(nextStamp(null, NOW)).toBe(at(NOW));
  });
});
