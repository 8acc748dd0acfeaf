import { describe, expect, it } from 'vitest';
import { readDoneStamp, readTaskPriority, setDoneStamp, setTaskPriority, setTrackerPriority } from './taskTokens';

describe('task priority', () => {
  it.each([
    ['buy milk :p[4]', null],
    ['buy milk :p[1 ]', null],
    ['done :p[1] :p[3]', 1],
    ['x :p[3]', 3],
  ])('reads %s', (text, priority) => {
    expect(readTaskPriority(text)).toBe(priority);
  });

  it.each([
    ['done :p[1] :p[3]', 2, 'done :p[2]'],
    ['done  :p[1] later', null, 'done later'],
    ['task   ', 3, 'task :p[3]'],
    ['', 1, ':p[1]'],
    ['keep :p[9]', 1, 'keep :p[9] :p[1]'],
  ] as const)('places on %j', (text, priority, expected) => {
    expect(setTaskPriority(text, priority)).toBe(expected);
  });

  it('removes the key from trackers and drops an empty record', () => {
    expect(setTrackerPriority({ priority: 2 }, null)).toBeUndefined();
    expect(setTrackerPriority({ mood: 3 }, 1)).toEqual({ mood: 3, priority: 1 });
  });
});

describe('done stamp', () => {
  it.each([
    ['a :done[2024-02-29]', { day: '2024-02-29' }],
    ['a :done[2025-02-29] :done[2025-01-02 07:05]', { day: '2025-01-02', time: '07:05' }],
    ['a :done[2025-01-02 24:00]', null],
  ])('reads %s', (text, stamp) => {
    expect(readDoneStamp(text)).toEqual(stamp);
  });

  it('collapses the line before appending and replaces an existing stamp', () => {
    expect(setDoneStamp('a   b ', { day: '2025-03-04' })).toBe('a b :done[2025-03-04]');
    expect(setDoneStamp('a :done[2025-03-04] b', { day: '2025-03-05', time: '10:00' })).toBe('a :done[2025-03-05 10:00] b');
    expect(setDoneStamp('a :done[2025-03-04]', null)).toBe('a');
  });
});
