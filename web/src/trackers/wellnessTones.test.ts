import { describe, expect, it } from 'vitest';
import { addDays } from '../syntax/days';
import { defaultTrackerSettings } from './trackerSettings';
import { seriesRegistry, type DayRecord, type SeriesValue, type WellnessSeries } from './wellnessRange';
import { changeTone, moodDirection, valueTone } from './wellnessTones';

const registry = seriesRegistry({
  trackerSettings: { ...defaultTrackerSettings('DE'), customTrackers: [{ id: 'cups', name: 'Cups', type: 'number', color: '#7048e8', createdAt: '2026-01-01' }] },
  medications: [{ id: 'iron' }],
});
const series = (id: string): WellnessSeries => registry.find((entry) => entry.id === id)!;
const points = (...values: (SeriesValue | null)[]) => values.map((value) => ({ value }));

describe('tones', () => {
  it.each<[string, string, number, string]>([
    ['more mood is good', 'mood', 1, 'good'],
    ['less energy is bad', 'energy', -2, 'bad'],
    ['more caffeine is bad', 'caffeine', 1, 'bad'],
    ['less pain is good', 'pain', -1, 'good'],
    ['weight has no better direction', 'weight', 3, 'neutral'],
    ['a change rounding to 0 is neutral', 'mood', 0.04, 'neutral'],
    ['a custom series has none either', 'cups', 3, 'neutral'],
  ])('change: %s', (_name, id, difference, expected) => {
    expect(changeTone(series(id), difference)).toBe(expected);
  });

  it.each<[string, string, SeriesValue, ReturnType<typeof points>, number, string]>([
    ['mood well above the usual', 'mood', 9, points(5, 5, 6), 0, 'good'],
    ['mood a little below is a warning', 'mood', 4, points(5, 6, 6, null), 0, 'warn'],
    ['mood far below is bad', 'mood', 2, points(6, 7, 8), 0, 'bad'],
    ['within a tenth of the spread is neutral', 'mood', 6, points(6, 5, 7), 0, 'neutral'],
    ['fewer than three numbers give no tone', 'mood', 10, points(2, 3, null), 0, 'neutral'],
    ['a custom number follows its mood direction', 'cups', 8, points(2, 3, 4), -1, 'bad'],
    ['a custom number without a direction is neutral', 'cups', 8, points(2, 3, 4), 0, 'neutral'],
    ['a better activity level than usual', 'activity', 'active', points('light', 'light', 'moderate'), 0, 'good'],
    ['a level well below usual', 'sleepQuality', 'terrible', points('good', 'great', 'good'), 0, 'bad'],
    ['yes on a habit that goes with a better mood', 'habit-read', true, [], 1, 'good'],
    ['no on a habit that goes with a worse mood', 'habit-read', false, [], -1, 'good'],
    ['yes without a direction', 'habit-read', true, [], 0, 'neutral'],
    ['a skipped dose', 'med-iron', { status: 'skipped', expected: 1, taken: 0, asNeeded: 0 }, [], 0, 'warn'],
    ['a missed dose', 'med-iron', { status: 'missed', expected: 1, taken: 0, asNeeded: 0 }, [], 0, 'bad'],
  ])('value: %s', (_name, id, value, shown, direction, expected) => {
    expect(valueTone(series(id), value, shown, direction)).toBe(expected);
  });

  it('takes a direction from a meaningful same-day comparison with mood only', () => {
    const start = '2026-03-01';
    // Reading on even days, with mood 8 on those days and 4 on the others.
    const days: DayRecord[] = Array.from({ length: 20 }, (_, n) => ({ date: addDays(start, n), data: { mood: n % 2 === 0 ? 8 : 4, habits: { read: n % 2 === 0 } } }));
    const bounds = { start, end: addDays(start, 19) };
    expect(moodDirection(days, series('habit-read'), series('mood'), bounds)).toBe(1);
    expect(moodDirection(days, series('mood'), series('mood'), bounds)).toBe(0);
    expect(moodDirection(days.slice(0, 12), series('habit-read'), series('mood'), { start, end: addDays(start, 11) })).toBe(0);
  });
});
