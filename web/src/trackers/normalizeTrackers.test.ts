import { describe, expect, it } from 'vitest';
import { markClearedSyncValues, normalizeTrackers } from './normalizeTrackers';

describe('normalizeTrackers', () => {
  it.each([
    ['a mood given as text', { mood: '7' }, {}],
    ['sleep beyond a day', { sleep: { hours: 30 } }, {}],
    ['no sleep hours with a quality', { sleep: { hours: 0, quality: 'poor' } }, { sleep: { hours: 0, quality: 'poor' } }],
    ['no sleep hours alone', { sleep: { hours: 0 } }, {}],
    ['a bad sleep quality part', { sleep: { hours: 7, quality: 'meh' } }, { sleep: { hours: 7 } }],
    ['half a blood pressure', { bloodPressure: { systolic: 120, diastolic: 'x' } }, { bloodPressure: { systolic: 120 } }],
    ['an unknown activity', { activity: 'walking' }, {}],
    ['mixed emotions', { emotions: ['happy', 3] }, { emotions: ['happy'] }],
    ['habit values', { habits: { read: true, walk: 'yes' } }, { habits: { read: true } }],
    ['medication entries', { medications: [{ medicationId: 'm', status: 'taken' }, { medicationId: 'm', status: 'maybe' }] }, { medications: [{ medicationId: 'm', status: 'taken' }] }],
    ['a negative reset', { customTrackers: [{ trackerId: 't', value: 4, reset: -1 }, { trackerId: 't', value: {} }] }, { customTrackers: [{ trackerId: 't', value: 4 }] }],
    ['a bad sync record', { healthSync: { steps: { w: '', v: 3 }, source: 'apple' } }, { healthSync: { source: 'apple' } }],
    ['an empty sync map', { healthSync: { steps: { w: 'p', v: 'x' } } }, {}],
    ['a bad day and flags', { journalDate: '2026-1-1', backfilled: 'yes', weekReflection: 4 }, {}],
    ['keys it does not own', { login: { user: 'a' }, repeat: 'daily' }, { login: { user: 'a' }, repeat: 'daily' }],
  ])('%s', (_, input, output) => {
    expect(normalizeTrackers(input)).toEqual(output);
  });

  it('returns the same object when everything is valid', () => {
    const values = { mood: 7, sleep: { hours: 8, quality: 'good' }, healthSync: { steps: { w: 'phone', v: 10, c: true } } };
    expect(normalizeTrackers(values)).toBe(values);
  });
});

describe('markClearedSyncValues', () => {
  const sync = { steps: { w: 'phone', v: 5000 } };
  it('marks a synced value the user deleted, and unmarks it when a value returns', () => {
    const cleared = markClearedSyncValues({ steps: 5000, healthSync: sync }, { healthSync: sync });
    expect(cleared.healthSync).toEqual({ steps: { w: 'phone', v: 5000, c: true } });
    const back = markClearedSyncValues(cleared, { steps: 10, healthSync: cleared.healthSync });
    expect(back.healthSync).toEqual(sync);
  });

  it('keeps a clear mark while the value stays away, and changes nothing without sync data', () => {
    const marked = { healthSync: { steps: { w: 'phone', v: 1, c: true } } };
    expect(markClearedSyncValues({}, marked)).toBe(marked);
    const plain = { mood: 3 };
    expect(markClearedSyncValues({ mood: 2 }, plain)).toBe(plain);
    const neverHad = { healthSync: sync };
    expect(markClearedSyncValues({}, neverHad)).toBe(neverHad);
  });
});
