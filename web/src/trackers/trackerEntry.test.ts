import { describe, expect, it } from 'vitest';
import { addCustomTracker, editCustomTracker, type CustomTracker } from './customTrackers';
import { counterStep, customEntryOf, numberField, readCustomNumber, readField, readTyped, shownText, withCustomEntry, type Units } from './trackerEntry';

const METRIC: Units = { weightUnit: 'kg', waterUnit: 'glasses', caffeineUnit: 'cups', bloodGlucoseUnit: 'mgdL' };
const US: Units = { weightUnit: 'lb', waterUnit: 'oz', caffeineUnit: 'mg', bloodGlucoseUnit: 'mmolL' };

describe('typed numbers', () => {
  it.each([
    ['', { kind: 'clear' }],
    ['  ', { kind: 'clear' }],
    ['72', { kind: 'value', value: 72 }],
    ['72,5', { kind: 'value', value: 72.5 }],
    [' -3.25 ', { kind: 'value', value: -3.25 }],
    ['1e3', { kind: 'bad' }],
    ['Infinity', { kind: 'bad' }],
    ['0x10', { kind: 'bad' }],
    ['7.', { kind: 'bad' }],
    ['1.2.3', { kind: 'bad' }],
    ['12 kg', { kind: 'bad' }],
    ['<b>5</b>', { kind: 'bad' }],
  ])('%j reads as %j', (text, expected) => {
    expect(readTyped(text)).toEqual(expected);
  });
});

describe('built-in fields in the person units', () => {
  it.each<[string, string, Units, string, ReturnType<typeof readField>]>([
    ['154.3 lb is stored as kilograms', 'weight', US, '154.3', { kind: 'value', value: 69.989 }],
    ['70 kg is kept', 'weight', METRIC, '70', { kind: 'value', value: 70 }],
    ['19 kg is below the weight range', 'weight', METRIC, '19', { kind: 'bad' }],
    ['663 lb is above it', 'weight', US, '663', { kind: 'bad' }],
    ['1,5 l of water is 6 glasses', 'water', { ...METRIC, waterUnit: 'l' }, '1,5', { kind: 'value', value: 6 }],
    ['171 oz is past the water field', 'water', US, '171', { kind: 'bad' }],
    ['200 mg of caffeine in cups', 'caffeine', US, '200', { kind: 'value', value: 2.11 }],
    ['5.5 mmol/L stored as mg/dL', 'bloodGlucose', US, '5.5', { kind: 'value', value: 99.1 }],
    ['1 mmol/L is below the glucose field', 'bloodGlucose', US, '1', { kind: 'bad' }],
    ['half a step is refused', 'steps', METRIC, '1000.5', { kind: 'bad' }],
    ['negative steps are refused', 'steps', METRIC, '-5', { kind: 'bad' }],
    ['a systolic pressure of 300 is refused', 'systolic', METRIC, '300', { kind: 'bad' }],
    ['a diastolic pressure of 80 is kept', 'diastolic', METRIC, '80', { kind: 'value', value: 80 }],
    ['25 hours of sleep are refused', 'sleepHours', METRIC, '25', { kind: 'bad' }],
    ['an emptied field clears', 'heartRate', METRIC, '', { kind: 'clear' }],
  ])('%s', (_name, id, units, text, expected) => {
    expect(readField(numberField(id, units)!, text)).toEqual(expected);
  });

  it('shows a stored value in the chosen unit and nothing for a value that does not read', () => {
    expect(shownText(numberField('weight', US)!, 70)).toBe('154.3');
    expect(shownText(numberField('water', US)!, 2)).toBe('17');
    expect(shownText(numberField('weight', US)!, '70')).toBe('');
    expect(numberField('mood', METRIC)).toBeNull();
  });
});

describe('custom tracker entries', () => {
  it.each<[CustomTracker['type'], string, ReturnType<typeof readCustomNumber>]>([
    ['slider100', '100', { kind: 'value', value: 100 }],
    ['slider100', '101', { kind: 'bad' }],
    ['slider100', '50.5', { kind: 'bad' }],
    ['number', '-12,5', { kind: 'value', value: -12.5 }],
    ['number', '12345678901', { kind: 'bad' }],
    ['pair', 'abc', { kind: 'bad' }],
  ])('%s takes %j as %j', (type, text, expected) => {
    expect(readCustomNumber(type, text)).toEqual(expected);
  });

  it('replaces or removes one tracker entry and leaves the others, skipping entries that do not read', () => {
    const list = [{ trackerId: 'a', value: 3 }, null, { trackerId: 'b', value: true }];
    expect(customEntryOf(list, 'b')).toEqual({ trackerId: 'b', value: true });
    expect(withCustomEntry(list, 'a', { trackerId: 'a', value: 4 })).toEqual([null, { trackerId: 'b', value: true }, { trackerId: 'a', value: 4 }]);
    expect(withCustomEntry(list, 'a', null)).toEqual([null, { trackerId: 'b', value: true }]);
    expect(withCustomEntry('broken', 'a', null)).toEqual([]);
  });

  it('steps a counter from the day value, never below nothing, and keeps a start-again mark', () => {
    expect(counterStep('c', undefined, 1, 't')).toEqual({ trackerId: 'c', value: 1, ts: 't' });
    expect(counterStep('c', { trackerId: 'c', value: 1 }, -1, 't')).toBeNull();
    expect(counterStep('c', undefined, -1, 't')).toBeNull();
    expect(counterStep('c', { trackerId: 'c', value: 2, reset: 0 }, 1, 't')).toEqual({ trackerId: 'c', value: 3, reset: 1, ts: 't' });
    expect(counterStep('c', { trackerId: 'c', value: 9999 }, 1, 't')).toEqual({ trackerId: 'c', value: 9999, ts: 't' });
  });
});

describe('editing a custom tracker', () => {
  const made = (input: Parameters<typeof addCustomTracker>[1]) => addCustomTracker([], input, '2026-03-01', 'then')!;

  it('renames and changes its type fields, keeping its id, type, colour and pause', () => {
    const [pair] = made({ name: 'Pressure', type: 'pair', pairLabels: ['Up', 'Down'], unit: 'mmHg' });
    const paused = { ...pair!, stoppedAt: 'paused' };
    const [edited] = editCustomTracker([paused], pair!.id, { name: ' Arm ', pairLabels: ['', ''], unit: '' }, 'now')!;
    expect(edited).toEqual({ id: pair!.id, name: 'Arm', type: 'pair', color: pair!.color, createdAt: '2026-03-01', stoppedAt: 'paused', updatedAt: 'now' });
  });

  it('drops a limit that does not read and refuses an empty name or an unknown id', () => {
    const [counter] = made({ name: 'Cups', type: 'counter', limit: '8' });
    expect(counter!.limit).toBe(8);
    expect(editCustomTracker([counter!], counter!.id, { name: 'Cups', limit: '0' }, 'now')![0]!.limit).toBeUndefined();
    expect(editCustomTracker([counter!], counter!.id, { name: '  ', limit: '8' }, 'now')).toBeNull();
    expect(editCustomTracker([counter!], 'other', { name: 'Cups' }, 'now')).toBeNull();
  });
});
