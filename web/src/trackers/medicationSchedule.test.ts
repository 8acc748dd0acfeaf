import { describe, expect, it } from 'vitest';
import { occurrencesBetween } from '../calendar/schedule';
import {
  afterTakenState, dailyUse, dayTotals, groupDoses, medicationsForDay, setTakenTime, splitColumns, upcomingAfterTaken, daysLeft, doseCounts, doseLogId, doseOfLog, expectedDoses, medicationDayStatus, remainingSupply, firstOccurrenceFrom, isAfterTakenSchedule, medicationActiveOn, medicationOfLog, newDoseId,
  occursOn, runOutDay, scheduleOn, shiftTime, sortDoses, type Medication, type MedicationLog,
} from './medicationSchedule';

const entry = (id: string, changedAt: string, editedAt: string, amount: number, extra: Record<string, unknown> = {}) =>
  ({ id, changedAt, editedAt, doses: [{ id: 'main', amount }], ...extra });

describe('repeat expansion', () => {
  it.each([
    ['every 2 days', '2026-03-01', { every: 'day', interval: 2 }, '2026-03-01', '2026-03-07', ['2026-03-01', '2026-03-03', '2026-03-05', '2026-03-07']],
    ['weekdays every other week', '2026-03-02', { every: 'week', interval: 2, weekdays: [1, 4] }, '2026-03-01', '2026-03-20', ['2026-03-02', '2026-03-05', '2026-03-16', '2026-03-19']],
    ['monthly on the 31st skips short months', '2026-01-31', { every: 'month', interval: 1 }, '2026-01-01', '2026-05-31', ['2026-01-31', '2026-03-31', '2026-05-31']],
    ['last Friday of the month', '2026-01-30', { every: 'month', interval: 1, monthly: 'weekday', nth: -1 }, '2026-02-01', '2026-03-31', ['2026-02-27', '2026-03-27']],
    ['second Tuesday', '2026-01-13', { every: 'month', interval: 1, monthly: 'weekday', nth: 2 }, '2026-02-01', '2026-02-28', ['2026-02-10']],
    ['leap day yearly', '2024-02-29', { every: 'year', interval: 1 }, '2024-01-01', '2028-12-31', ['2024-02-29', '2028-02-29']],
    ['count and until', '2026-03-01', { every: 'day', interval: 1, count: 3, until: '2026-03-02' }, '2026-02-01', '2026-04-01', ['2026-03-01', '2026-03-02']],
    ['count reaches past the window start', '2026-03-01', { every: 'day', interval: 1, count: 3 }, '2026-03-03', '2026-03-09', ['2026-03-03']],
    ['skipped days', '2026-03-01', { every: 'day', interval: 1, skip: ['2026-03-02'] }, '2026-03-01', '2026-03-03', ['2026-03-01', '2026-03-03']],
  ] as const)('%s', (_name, start, rule, from, to, days) => {
    expect(occurrencesBetween(start, { ...rule } as never, from, to)).toEqual(days);
  });

  it('without a rule gives the start day alone when it is within', () => {
    expect(occurrencesBetween('2026-03-01', null, '2026-03-01', '2026-03-01')).toEqual(['2026-03-01']);
    expect(occurrencesBetween('2026-03-01', null, '2026-03-02', '2026-03-09')).toEqual([]);
  });
});

describe('medication schedules', () => {
  it('reads and writes dose log ids', () => {
    expect([doseLogId('m1', 'main'), doseLogId('m1', 'ab12')]).toEqual(['m1', 'm1~ab12']);
    expect([medicationOfLog('m1~ab12'), doseOfLog('m1~ab12'), medicationOfLog('m1'), doseOfLog('m1')]).toEqual(['m1', 'ab12', 'm1', 'main']);
    expect(newDoseId()).toMatch(/^[0-9a-f]{12}$/);
  });

  it('takes the entry in force on the day, a later edit from an earlier day hiding the plans it covers', () => {
    const medication: Medication = {
      id: 'm', startedAt: '2026-01-01',
      scheduleHistory: [
        entry('a', '2026-01-01', '2026-01-01T08:00:00Z', 1),
        entry('b', '2026-03-01', '2026-01-10T08:00:00Z', 2),
        entry('c', '2026-02-01', '2026-02-15T08:00:00Z', 3),
        { id: 'broken', changedAt: '2026-01-05' },
      ],
    };
    expect(scheduleOn(medication, '2026-01-20').id).toBe('a');
    expect(scheduleOn(medication, '2026-03-05').id).toBe('c');
    expect(scheduleOn({ ...medication, scheduleHistory: [entry('b', '2026-03-01', 'x', 2)] }, '2026-01-01').id).toBe('b');
    expect(scheduleOn({ id: 'm', startedAt: '2026-01-01', doses: [] }, '2026-01-01')).toEqual({ id: 'current', changedAt: '2026-01-01', editedAt: '', doses: [{ id: 'main', amount: 1 }] });
  });

  it('expects the sorted doses on days the repeat falls on while the medication is active', () => {
    const doses = [{ id: 'c', amount: 1 }, { id: 'b', amount: 1, time: '20:00' }, { id: 'main', amount: 2, time: '08:00' }, { id: 'd', amount: 1, time: '08:00' }];
    expect(sortDoses(doses).map((dose) => dose.id)).toEqual(['main', 'd', 'b', 'c']);
    const medication: Medication = { id: 'm', startedAt: '2026-03-02', endsOn: '2026-03-31', doses, repeat: { every: 'week', interval: 1, weekdays: [1, 3] } };
    expect(expectedDoses(medication, '2026-03-04').map((dose) => dose.id)).toEqual(['main', 'd', 'b', 'c']);
    expect(expectedDoses(medication, '2026-03-05')).toEqual([]);
    expect(expectedDoses(medication, '2026-03-01')).toEqual([]);
    expect(expectedDoses({ ...medication, deletedAt: '2026-03-03T12:00:00' }, '2026-03-04')).toEqual([]);
    expect(expectedDoses({ ...medication, asNeeded: true }, '2026-03-04')).toEqual([]);
    const afterTaken = { ...medication, repeat: { every: 'day' as const, interval: 3 }, afterTaken: true };
    expect(isAfterTakenSchedule(afterTaken)).toBe(true);
    expect(isAfterTakenSchedule({ ...afterTaken, repeat: { every: 'day', interval: 1 } })).toBe(false);
    expect(expectedDoses(afterTaken, '2026-03-05')).toEqual([]);
    expect([medicationActiveOn(medication, '2026-03-31'), medicationActiveOn(medication, '2026-04-01')]).toEqual([true, false]);
  });

  it('finds the first occurrence within a week of the start', () => {
    expect(firstOccurrenceFrom('2026-03-04', { every: 'week', interval: 1, weekdays: [1] })).toBe('2026-03-09');
    expect(firstOccurrenceFrom('2026-03-04', undefined)).toBe('2026-03-04');
    expect(occursOn('2026-03-04', { every: 'week', interval: 2, weekdays: [3] }, '2026-03-11')).toBe(false);
  });

  it.each([
    ['daily', { doses: [{ id: 'main', amount: 1 }, { id: 'x', amount: 0.5 }] }, 1.5],
    ['every 3 days', { doses: [{ id: 'main', amount: 3 }], repeat: { every: 'day', interval: 3 } }, 1],
    ['two weekdays every 2 weeks', { doses: [{ id: 'main', amount: 7 }], repeat: { every: 'week', interval: 2, weekdays: [1, 4] } }, 1],
    ['monthly', { doses: [{ id: 'main', amount: 3 }], repeat: { every: 'month', interval: 6 } }, 0.1],
    ['as needed', { asNeeded: true }, 0],
  ] as const)('daily use %s', (_name, fields, use) => {
    expect(dailyUse({ id: 'm', ...fields } as Medication)).toBeCloseTo(use);
  });

  it('counts the days a supply lasts and the day it runs out', () => {
    const medication: Medication = { id: 'm', doses: [{ id: 'main', amount: 2 }] };
    expect([daysLeft(medication, 9), runOutDay(medication, 9, '2026-02-27')]).toEqual([4, '2026-03-03']);
    expect([daysLeft(medication, null), daysLeft({ ...medication, asNeeded: true }, 9), runOutDay(medication, undefined, '2026-01-01')]).toEqual([null, null, null]);
  });

  it.each([
    ['08:30', 45, '09:15'], ['00:10', -10, '00:00'], ['23:50', 10, null], ['00:05', -6, null], ['24:00', 1, null], ['8:30', 1, null],
  ] as const)('shifts %s by %d minutes', (time, minutes, expected) => {
    expect(shiftTime(time, minutes)).toBe(expected);
  });
});

describe('a day\'s record of doses', () => {
  const twice: Medication = { id: 'm', startedAt: '2026-03-01', doses: [{ id: 'main', amount: 1, time: '08:00' }, { id: 'eve', amount: 2, time: '20:00' }] };
  const log = (dose: string, status: MedicationLog['status'], at?: string): MedicationLog => ({ medicationId: dose === 'main' ? 'm' : `m~${dose}`, status, ...(at ? { at } : {}) });
  const past = { today: '2026-03-20', time: '12:00' };

  it.each([
    ['no log', [], null, { expected: 2, taken: 0 }],
    ['both taken', [log('main', 'taken'), log('eve', 'taken')], 'taken', { expected: 2, taken: 2 }],
    ['one taken, one skipped', [log('main', 'taken'), log('eve', 'skipped')], 'skipped', { expected: 2, taken: 1 }],
    ['one taken, one without a log', [log('main', 'taken')], 'missed', { expected: 2, taken: 1 }],
    ['another medication\'s log only', [{ medicationId: 'other', status: 'taken' as const }], null, { expected: 2, taken: 0 }],
  ] as const)('%s', (_name, logs, status, counts) => {
    expect(medicationDayStatus(twice, logs, '2026-03-10', past)).toBe(status);
    expect(doseCounts(twice, logs, '2026-03-10', past)).toEqual(counts);
  });

  it('counts today only the doses already logged or whose time has come', () => {
    const today = { today: '2026-03-10', time: '12:00' };
    expect(doseCounts(twice, [], '2026-03-10', today)).toEqual({ expected: 1, taken: 0 });
    expect(medicationDayStatus(twice, [log('main', 'taken')], '2026-03-10', today)).toBe('taken');
    expect(doseCounts(twice, [log('eve', 'taken', '11:00')], '2026-03-10', today)).toEqual({ expected: 2, taken: 1 });
  });

  it('judges an as-needed day by its logs alone', () => {
    const asNeeded = { ...twice, asNeeded: true };
    expect(medicationDayStatus(asNeeded, [log('x1', 'skipped'), log('x2', 'missed')], '2026-03-10', past)).toBe('skipped');
    expect(medicationDayStatus(asNeeded, [log('x1', 'missed'), log('x2', 'taken')], '2026-03-10', past)).toBe('taken');
    expect(doseCounts(asNeeded, [log('x1', 'taken')], '2026-03-10', past)).toEqual({ expected: 0, taken: 0 });
  });

  it('counts the supply used since the latest refill, on the refill day only from its time on', () => {
    const refillAt = new Date(2026, 2, 10, 9, 0).toISOString();
    const medication: Medication = { ...twice, refills: [{ id: 'old', at: new Date(2026, 1, 1).toISOString(), count: 99 }, { id: 'r', at: refillAt, count: 30 }] };
    const days = [
      { date: '2026-03-09', logs: [log('main', 'taken', '08:00')] },
      { date: '2026-03-10', logs: [log('main', 'taken', '08:00'), log('eve', 'taken', '20:00')] },
      { date: '2026-03-11', logs: [log('main', 'taken'), log('eve', 'skipped'), log('gone', 'taken')] },
    ];
    // 2 (evening of the refill day) + 1 (morning) + 1 (a dose the schedule lacks counts the first dose's amount).
    expect(remainingSupply(medication, days)).toBe(26);
    expect(remainingSupply({ ...medication, refills: [{ id: 'r', at: refillAt, count: 1 }] }, days)).toBe(0);
    expect(remainingSupply(twice, days)).toBeNull();
  });
});

describe('every N days after the last intake', () => {
  const weekly: Medication = { id: 'w', startedAt: '2026-03-01', endsOn: '2026-03-25', repeat: { every: 'day', interval: 7 }, afterTaken: true };
  const taken = (date: string) => ({ date, logs: [{ medicationId: 'w', status: 'taken' as const }] });

  it.each([
    ['due on the start day before any intake', '2026-03-01', [], { lastTaken: null, dueDay: '2026-03-01', overdueDays: 0, daysUntil: 0, nextDay: '2026-03-01', takenOnDay: false, dueNow: true }],
    ['taken, next one a week later', '2026-03-03', [taken('2026-03-03')], { lastTaken: null, dueDay: '2026-03-01', overdueDays: 0, daysUntil: 7, nextDay: '2026-03-10', takenOnDay: true, dueNow: true }],
    ['waiting between intakes', '2026-03-06', [taken('2026-03-03')], { lastTaken: '2026-03-03', dueDay: '2026-03-10', overdueDays: 0, daysUntil: 4, nextDay: '2026-03-10', takenOnDay: false, dueNow: false }],
    ['overdue', '2026-03-12', [taken('2026-03-03')], { lastTaken: '2026-03-03', dueDay: '2026-03-10', overdueDays: 2, daysUntil: 0, nextDay: '2026-03-10', takenOnDay: false, dueNow: true }],
    ['no next day past the end', '2026-03-20', [taken('2026-03-20')], { lastTaken: null, dueDay: '2026-03-01', overdueDays: 0, daysUntil: 0, nextDay: null, takenOnDay: true, dueNow: true }],
  ] as const)('%s', (_name, day, days, expected) => {
    expect(afterTakenState(weekly, day, days.map((entry) => ({ ...entry, logs: [...entry.logs] })))).toEqual({ interval: 7, ...expected });
  });

  it('is nothing for other schedules and outside the active days; an earlier day than today is not due late', () => {
    expect(afterTakenState({ ...weekly, afterTaken: false }, '2026-03-05', [])).toBeNull();
    expect(afterTakenState(weekly, '2026-03-26', [])).toBeNull();
    expect(afterTakenState(weekly, '2026-03-12', [taken('2026-03-03')], undefined, '2026-03-14')!.dueNow).toBe(false);
  });
});

describe('the day view lists', () => {
  const daily: Medication = { id: 'd', startedAt: '2026-03-01', doses: [{ id: 'main', amount: 1, time: '18:00' }, { id: 'am', amount: 1, time: '07:30' }] };
  const untimed: Medication = { id: 'u', startedAt: '2026-03-01' };
  const asNeeded: Medication = { id: 'p', startedAt: '2026-03-01', asNeeded: true };
  const mondays: Medication = { id: 'mo', startedAt: '2026-03-02', repeat: { every: 'week', interval: 1, weekdays: [1] }, doses: [{ id: 'main', amount: 1, time: '13:00' }] };
  const weekly: Medication = { id: 'w', startedAt: '2026-03-01', repeat: { every: 'day', interval: 7 }, afterTaken: true };
  const gone: Medication = { ...untimed, id: 'g', deletedAt: '2026-03-01T00:00:00Z' };
  const all = [daily, untimed, asNeeded, mondays, weekly, gone];
  const history = [{ date: '2026-03-01', logs: [{ medicationId: 'w', status: 'taken' as const }] }];

  it('lists what the day holds: scheduled doses, as-needed ones, after-taken ones when due, logged extras', () => {
    // Tuesday: no Monday dose; the weekly one is due again on the 8th.
    const tuesday = medicationsForDay(all, [{ medicationId: 'mo', status: 'taken' }], '2026-03-03', history);
    expect(tuesday.map((entry) => [entry.medication.id, entry.doses.map((dose) => dose.id), entry.asNeeded ?? false])).toEqual([
      ['d', ['am', 'main'], false], ['u', ['main'], false], ['p', [], true], ['mo', ['main'], false],
    ]);
    expect(medicationsForDay(all, [{ medicationId: 'mo~x', status: 'taken' }], '2026-03-03', history).at(-1)).toMatchObject({ medication: { id: 'mo' }, asNeeded: true });
    expect(medicationsForDay(all, [], '2026-03-08', history).map((entry) => entry.medication.id)).toEqual(['d', 'u', 'p', 'w']);
    expect(upcomingAfterTaken(all, '2026-03-03', history, []).map((entry) => [entry.medication.id, entry.afterTaken?.daysUntil])).toEqual([['w', 5]]);
  });

  it('groups doses by time of day and totals what was taken', () => {
    const list = medicationsForDay(all, [], '2026-03-02', history);
    const groups = groupDoses(list);
    expect(groups.map(({ group, rows }) => [group, rows.map((row) => row.logId)])).toEqual([
      ['morning', ['d~am']], ['afternoon', ['mo']], ['evening', ['d']], ['anytime', ['u']],
    ]);
    expect(dayTotals(list, [{ medicationId: 'd~am', status: 'taken' }, { medicationId: 'u', status: 'skipped' }, { medicationId: 'p', status: 'taken' }])).toEqual({ doses: 4, taken: 1 });
  });

  it.each([
    [[1], [[1]]],
    [[1, 1], [[1], [1]]],
    [[5, 1, 1, 1], [[5], [1, 1, 1]]],
    [[1, 1, 1, 1], [[1, 1], [1, 1]]],
    [[2, 1, 2], [[2], [1, 2]]],
  ])('splits groups of %j rows into %j', (sizes, expected) => {
    const groups = sizes.map((size) => ({ rows: Array.from({ length: size }) }));
    expect(splitColumns(groups).map((column) => column.map((group) => group.rows.length))).toEqual(expected);
  });

  it('sets and clears the intake time of a taken log only', () => {
    const logs: MedicationLog[] = [{ medicationId: 'd', status: 'skipped' }, { medicationId: 'd', status: 'taken', at: '08:00', ts: 'old' }];
    expect(setTakenTime(logs, 'd', '09:15', 'now')[1]).toEqual({ medicationId: 'd', status: 'taken', at: '09:15', ts: 'now' });
    expect(setTakenTime(logs, 'd', null, 'now')[1]).toEqual({ medicationId: 'd', status: 'taken', ts: 'now' });
    expect(setTakenTime(logs, 'd', '08:00', 'now')).toEqual(logs);
    expect(setTakenTime(logs, 'd', '25:00', 'now')).toEqual(logs);
    expect(setTakenTime(logs, 'x', '09:00', 'now')).toEqual(logs);
  });
});
