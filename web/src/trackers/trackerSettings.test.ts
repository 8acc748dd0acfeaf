import { describe, expect, it } from 'vitest';
import { defaultTrackerSettings, normalizeCustomHabits, normalizeFactors, normalizeHabitList, normalizeTrackerSettings, regionOf } from './trackerSettings';

describe('tracker settings', () => {
  it.each([
    ['US', 'lb', 'oz', 'mgdL'],
    ['GB', 'kg', 'glasses', 'mmolL'],
    ['DE', 'kg', 'glasses', 'mgdL'],
  ])('take unit defaults from the region %s', (region, weight, water, glucose) => {
    expect(defaultTrackerSettings(region)).toMatchObject({ weightUnit: weight, waterUnit: water, bloodGlucoseUnit: glucose, caffeineUnit: 'cups' });
  });

  it.each([
    ['en-US', 'US'],
    ['en-GB', 'GB'],
    ['de', 'DE'],
    ['en', 'US'],
    ['pt', 'BR'],
    ['zh-Hant', 'TW'],
    ['sr-Latn-ME', 'ME'],
    ['not a tag', ''],
    ['', ''],
  ])('reads the region of the language %j, guessing it when the tag names none', (language, region) => {
    expect(regionOf(language)).toBe(region);
  });

  it('answers for the language asked, also right after another one', () => {
    expect([regionOf('de'), regionOf('en-GB'), regionOf('de'), regionOf('es-MX')]).toEqual(['DE', 'GB', 'DE', 'MX']);
  });

  it('switches habits on for a record from before the habit list, and only then', () => {
    expect(normalizeTrackerSettings({ activeBuiltins: ['mood'] }, 'DE').activeBuiltins).toEqual(['mood', 'habits']);
    expect(normalizeTrackerSettings({ activeBuiltins: ['mood'], habits: [] }, 'DE').activeBuiltins).toEqual(['mood']);
  });

  it('replaces units outside their lists and keeps unknown entries', () => {
    const settings = normalizeTrackerSettings({ weightUnit: 'stone', waterUnit: 'l', extra: 1 }, 'DE');
    expect(settings).toMatchObject({ weightUnit: 'kg', waterUnit: 'l', extra: 1 });
  });

  it('orders habits: built-ins in their order, then own ids, without repeats', () => {
    expect(normalizeHabitList(['c-1', 'read', 'meditate', 'read', '', 'x'.repeat(65)])).toEqual(['meditate', 'read', 'c-1']);
    expect(normalizeHabitList('nope')).toEqual(['meditate', 'gratitude', 'read', 'outside']);
  });

  it('cleans factors and own habits and drops the unusable ones', () => {
    const factors = normalizeFactors([{ id: 'a', name: ' Late\u0007 coffee ' }, { id: 'a', name: 'again' }, { id: 'b', name: '   ' }]);
    expect(factors).toEqual([{ id: 'a', name: 'Late coffee', createdAt: '1970-01-01T00:00:00.000Z' }]);
    const habits = normalizeCustomHabits([{ id: 'c-1', name: 'Walk', kind: 'odd' }, { id: 'x-2', name: 'No prefix' }]);
    expect(habits).toEqual([{ id: 'c-1', name: 'Walk', kind: 'build', createdAt: '1970-01-01T00:00:00.000Z' }]);
  });
});
