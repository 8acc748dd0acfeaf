import { describe, expect, it } from 'vitest';
import {
  addCustomTracker, counterSetValue, counterStartAgain, counterText, counterTotal, deleteCustomTracker, inUse, latestLoggedValue, pauseCustomTracker,
  resumeCustomTracker, shownColor, TRACKER_COLORS, type CustomTracker,
} from './customTrackers';
import { normalizeTrackers, type TrackerValues } from './normalizeTrackers';
import { contentTrackers, hasTrackerContent, hasUserTrackerContent, healthSyncStatus } from './trackerContent';
import { showBloodPressure, showCaffeine, showGlucose, showWater, showWeight, storeCaffeine, storeGlucose, storeWater, storeWeight } from './trackerUnits';

const NOW = '2026-03-10T12:00:00.000Z';

describe('units', () => {
  it.each([
    ['70 kg in pounds', () => showWeight(70, 'lb'), 154.3],
    ['154.3 lb stored', () => storeWeight(154.3, 'lb'), 69.989],
    ['an out-of-range weight is refused', () => storeWeight(19, 'kg'), null],
    ['pounds above 662 are refused', () => storeWeight(663, 'lb'), null],
    ['2 glasses in litres', () => showWater(2, 'l'), 0.5],
    ['2 glasses in ounces', () => showWater(2, 'oz'), 17],
    ['17 oz stored in glasses', () => storeWater(17, 'oz'), 2.01],
    ['1.5 l stored in glasses', () => storeWater(1.5, 'l'), 6],
    ['2 cups in mg', () => showCaffeine(2, 'mg'), 190],
    ['200 mg stored in cups', () => storeCaffeine(200, 'mg'), 2.11],
    ['100 mg/dL in mmol/L', () => showGlucose(100, 'mmolL'), 5.5],
    ['5.5 mmol/L stored', () => storeGlucose(5.5, 'mmolL'), 99.1],
  ])('%s', (_name, run, expected) => {
    expect(run()).toBe(expected);
  });

  it('shows blood pressure with a dash for a missing part', () => {
    expect([showBloodPressure({ systolic: 120, diastolic: 80 }), showBloodPressure({ diastolic: 80 })]).toEqual(['120/80', '-/80']);
  });
});

describe('reading stored values', () => {
  it.each<[string, TrackerValues, TrackerValues]>([
    ['a text mood is dropped, the rest kept', { mood: '7', energy: 4 }, { energy: 4 }],
    ['sleep of 30 hours is dropped', { sleep: { hours: 30 } }, {}],
    ['no hours with a quality is kept', { sleep: { hours: 0, quality: 'poor' } }, { sleep: { hours: 0, quality: 'poor' } }],
    ['no hours alone is dropped', { sleep: { hours: 0 } }, {}],
    ['a negative reset is stripped, the value kept', { customTrackers: [{ trackerId: 'c', value: 3, reset: -1, ts: NOW }] }, { customTrackers: [{ trackerId: 'c', value: 3, ts: NOW }] }],
  ])('%s', (_name, stored, read) => {
    expect(normalizeTrackers(stored)).toEqual(read);
  });
});

describe('custom trackers', () => {
  const tracker = (id: string, extra: Partial<CustomTracker> = {}): CustomTracker => ({ id, name: id, type: 'scale10', color: TRACKER_COLORS[1], createdAt: '2026-01-01', ...extra });

  it('makes a tracker with the first free colour after the first, and only the fields its type uses', () => {
    const list = addCustomTracker([tracker('a')], { name: '  Knee ', type: 'pair', pairLabels: [' L ', ''], unit: ' cm ', limit: '5' }, '2026-03-10', NOW)!;
    expect(list[1]).toMatchObject({ name: 'Knee', type: 'pair', color: TRACKER_COLORS[2], createdAt: '2026-03-10', updatedAt: NOW, pairLabels: ['L', ''], unit: 'cm' });
    expect(list[1]).not.toHaveProperty('limit');
    const counter = addCustomTracker([], { name: 'Cups', type: 'counter', limit: '12', unit: 'x' }, '2026-03-10', NOW)!;
    expect(counter[0]).toMatchObject({ type: 'counter', limit: 12, color: TRACKER_COLORS[1] });
    expect(counter[0]).not.toHaveProperty('unit');
    expect(addCustomTracker([], { name: 'Big', type: 'counter', limit: '10000' }, '2026-03-10', NOW)![0]).not.toHaveProperty('limit');
    const everyColor = TRACKER_COLORS.map((color, n) => tracker(`t${n}`, { color }));
    expect(addCustomTracker(everyColor, { name: 'x' }, '2026-03-10', NOW)!.at(-1)!.color).toBe(TRACKER_COLORS[1]);
  });

  it('refuses an empty name and a 21st tracker in use; a deleted one frees a place', () => {
    const full = Array.from({ length: 20 }, (_, n) => tracker(`t${n}`));
    expect(addCustomTracker([], { name: '  ' }, '2026-03-10', NOW)).toBeNull();
    expect(addCustomTracker(full, { name: 'one more' }, '2026-03-10', NOW)).toBeNull();
    const freed = deleteCustomTracker(full, 't3', NOW);
    expect(freed[3]).toMatchObject({ deletedAt: NOW, updatedAt: NOW });
    expect(inUse(freed)).toHaveLength(19);
    expect(addCustomTracker(freed, { name: 'one more' }, '2026-03-10', NOW)).toHaveLength(21);
  });

  it('pauses and resumes', () => {
    const paused = pauseCustomTracker([tracker('a')], 'a', NOW);
    expect(paused[0]).toMatchObject({ stoppedAt: NOW, updatedAt: NOW });
    expect(resumeCustomTracker(paused, 'a', '2026-03-11T00:00:00.000Z')[0]).not.toHaveProperty('stoppedAt');
  });

  it.each([['#716AC5', '#7048e8'], ['#1D9E75', '#0c8599'], ['#D85A30', '#e8590c'], ['#C14C73', '#c2255c'], ['#BA7517', '#f08c00'], ['#378ADD', '#1971c2'], ['#123456', '#123456']])(
    'shows the older colour %s as %s', (old, shown) => expect(shownColor(old)).toBe(shown),
  );
});

describe('counters', () => {
  const day = (journalDate: string, value: number, reset?: number): TrackerValues => ({
    journalDate, customTrackers: [{ trackerId: 'c', value, ...(reset === undefined ? {} : { reset }), ts: NOW }],
  });
  const entries = [day('2026-03-05', 2), day('2026-03-04', 5, 1), day('2026-03-03', 9), day('2026-03-02', 4)];

  it.each([
    ['sums back to a start-again day, which counts up to its reset', '2026-03-05', undefined, 2 + 1],
    ['counts only days on or before the day', '2026-03-03', undefined, 9 + 4],
    ['the day\'s own entry replaces the stored one', '2026-03-05', { trackerId: 'c', value: 7 }, 7 + 1],
    ['an own entry started again ends the walk at once', '2026-03-05', { trackerId: 'c', value: 3, reset: 0 }, 0],
  ] as const)('%s', (_name, on, own, total) => {
    expect(counterTotal('c', entries, on, own)).toBe(total);
  });

  it('writes a value, keeping a start-again mark within the new value, and starts again', () => {
    expect(counterSetValue('c', { trackerId: 'c', value: 5, reset: 1 }, 8, NOW)).toEqual({ trackerId: 'c', value: 8, reset: 4, ts: NOW });
    expect(counterSetValue('c', { trackerId: 'c', value: 5, reset: 1 }, 2, NOW)).toEqual({ trackerId: 'c', value: 2, reset: 0, ts: NOW });
    expect(counterSetValue('c', { trackerId: 'c', value: 5 }, 0, NOW)).toBeNull();
    expect(counterSetValue('c', undefined, 12345.6, NOW)).toEqual({ trackerId: 'c', value: 9999, ts: NOW });
    expect(counterStartAgain('c', undefined, NOW)).toEqual({ trackerId: 'c', value: 0, reset: 0, ts: NOW });
    expect([counterText(3, 10), counterText(3, undefined)]).toEqual(['3/10', '3']);
  });

  it('finds the newest logged number by journal day', () => {
    const read = (values: TrackerValues) => values.weight;
    expect(latestLoggedValue([{ journalDate: '2026-03-01', weight: 70 }, { journalDate: '2026-03-03', weight: 'x' }, { journalDate: '2026-03-02', weight: 71 }], read)).toBe(71);
    expect(latestLoggedValue([{ journalDate: '2026-03-01' }], read)).toBeNull();
  });
});

describe('tracker content', () => {
  const synced = { healthSync: { steps: { w: 'phone', v: 900 }, sleep: { w: 'phone', v: 7 } } };
  it.each<[string, TrackerValues, boolean, boolean]>([
    ['only meta keys', { journalDate: '2026-03-01', backfilled: true, time: '09:00', font: 'serif' }, false, false],
    ['empty lists and maps', { emotions: [], habits: {} }, false, false],
    ['a mood', { mood: 5 }, true, true],
    ['steps as the health store gave them', { ...synced, steps: 900 }, true, false],
    ['steps the person changed', { ...synced, steps: 1200 }, true, true],
    ['synced sleep hours', { ...synced, sleep: { hours: 7 } }, true, false],
    ['synced sleep with a quality', { ...synced, sleep: { hours: 7, quality: 'good' } }, true, true],
  ])('%s', (_name, values, any, user) => {
    expect([hasTrackerContent(values), hasUserTrackerContent(values)]).toEqual([any, user]);
  });

  it('leaves the week reflection out when asked, and strips the keys whose change is no edit', () => {
    expect(hasTrackerContent({ weekReflection: 'ok' }, false)).toBe(false);
    expect(contentTrackers({ journalDate: 'd', backfilled: true, healthSync: {}, font: 'f', mood: 3 })).toEqual({ mood: 3 });
  });

  it('has no health store on this platform', () => {
    expect(healthSyncStatus()).toEqual({ available: false, platform: 'unsupported', reason: 'disabled' });
  });
});
