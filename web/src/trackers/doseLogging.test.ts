import { describe, expect, it } from 'vitest';
import { addDose, endOnOrAfterStart, logAsNeeded, lowSupply, markTaken, readAmount, readMaxPerDay, repeatOfChoice, setDoseStatus, toggleSkipReason } from './doseLogging';
import type { Medication, MedicationLog } from './medicationSchedule';

const clock = { today: '2026-03-10', time: '09:15', now: '2026-03-10T08:15:00.000Z' };
const taken = (medicationId: string, extra: Partial<MedicationLog> = {}): MedicationLog => ({ medicationId, status: 'taken', ts: 'old', ...extra });

describe('logging doses in the day view', () => {
  it('sets a status with the intake time only for taken doses today; the same status again removes the log', () => {
    expect(setDoseStatus([], 'm1', 'taken', '2026-03-10', clock)).toEqual([{ medicationId: 'm1', status: 'taken', at: '09:15', ts: clock.now }]);
    expect(setDoseStatus([], 'm1', 'taken', '2026-03-09', clock)).toEqual([{ medicationId: 'm1', status: 'taken', ts: clock.now }]);
    expect(setDoseStatus([taken('m1')], 'm1', 'skipped', '2026-03-10', clock)).toEqual([{ medicationId: 'm1', status: 'skipped', ts: clock.now }]);
    expect(setDoseStatus([taken('m1'), taken('m2')], 'm1', 'taken', '2026-03-10', clock)).toEqual([taken('m2')]);
  });

  it('marks a group taken without touching doses already taken', () => {
    const out = markTaken([taken('m1', { at: '07:00' }), { medicationId: 'm2', status: 'skipped' }], ['m1', 'm2', 'm3~x'], '2026-03-10', clock);
    expect(out).toEqual([taken('m1', { at: '07:00' }), { medicationId: 'm2', status: 'taken', at: '09:15', ts: clock.now }, { medicationId: 'm3~x', status: 'taken', at: '09:15', ts: clock.now }]);
  });

  it('appends an as-needed intake under a new dose id', () => {
    const once = logAsNeeded([], 'm1', '2026-03-10', clock, 'abc');
    expect(once).toEqual([{ medicationId: 'm1~abc', status: 'taken', at: '09:15', ts: clock.now }]);
    const twice = logAsNeeded(once, 'm1', '2026-03-10', clock);
    expect(twice).toHaveLength(2);
    expect(twice[1]!.medicationId).not.toBe('m1~abc');
  });

  it('sets a skip reason and removes it when chosen again', () => {
    const skipped: MedicationLog[] = [{ medicationId: 'm1', status: 'skipped', ts: 'old' }];
    const withReason = toggleSkipReason(skipped, 'm1', 'ranOut', clock);
    expect(withReason).toEqual([{ medicationId: 'm1', status: 'skipped', reason: 'ranOut', ts: clock.now }]);
    expect(toggleSkipReason(withReason, 'm1', 'ranOut', clock)).toEqual([{ medicationId: 'm1', status: 'skipped', ts: clock.now }]);
  });

  it.each<[string, Medication, number | null, unknown]>([
    ['six days left names the run-out day', { id: 'm', doses: [{ id: 'main', amount: 1 }] }, 6, { key: 'medication.lowSupplyOn', days: 6, day: '2026-03-16' }],
    ['seven days left is enough', { id: 'm' }, 7, null],
    ['no refill, no warning', { id: 'm' }, null, null],
    ['as needed uses nothing a day', { id: 'm', asNeeded: true }, 1, null],
  ])('low supply: %s', (_name, medication, remaining, expected) => {
    expect(lowSupply(medication, remaining, '2026-03-10')).toEqual(expected);
  });
});

describe('the medication editor limits', () => {
  it.each([['1,5', 1.5], ['0', 1], ['abc', 1], ['', 1], ['0.1', 0.25], ['120', 99], ['2', 2]])('reads the amount %j as %d', (text, amount) => {
    expect(readAmount(text)).toBe(amount);
  });

  it('keeps a daily maximum only for as-needed medications, 1 to 24', () => {
    expect([readMaxPerDay('3', true), readMaxPerDay('3', false), readMaxPerDay('25', true), readMaxPerDay('0', true)]).toEqual([3, undefined, undefined, undefined]);
  });

  it('adds doses at the previous amount up to six', () => {
    const two = addDose([{ id: 'main', amount: 2.5 }])!;
    expect(two[1]).toMatchObject({ amount: 2.5 });
    expect(addDose(Array.from({ length: 6 }, (_, n) => ({ id: `d${n}`, amount: 1 })))).toBeNull();
  });

  it('stores the repeat choice: daily as none, weekdays sorted, every N days held to 2..365 with after-taken', () => {
    expect(repeatOfChoice({ kind: 'daily' })).toEqual({});
    expect(repeatOfChoice({ kind: 'weekdays', weekdays: [4, 1, 4] })).toEqual({ repeat: { every: 'week', interval: 1, weekdays: [1, 4] } });
    expect(repeatOfChoice({ kind: 'everyDays', days: 400, afterTaken: true })).toEqual({ repeat: { every: 'day', interval: 365 }, afterTaken: true });
    expect(repeatOfChoice({ kind: 'everyDays', days: 1, afterTaken: false })).toEqual({ repeat: { every: 'day', interval: 2 } });
    expect([endOnOrAfterStart('2026-01-01', '2026-02-01'), endOnOrAfterStart('2026-03-01', '2026-02-01')]).toEqual(['2026-02-01', '2026-03-01']);
  });
});
