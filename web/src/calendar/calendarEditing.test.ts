import { describe, expect, it } from 'vitest';
import {
  alertKey, alertLabel, alertSummary, changeWrite, choosePreset, convertAlerts, customAlert, customRepeatForm, customRule, deleteWrite, offersLastDay, planEdit, readInterval, repeatPresets,
  ruleAfterDelete, sameRepeat, sortAlerts, toggleAlert, toggleWeekday,
  endPick, eventStartPick, monthPick, quickPick, sheetAllDay, sheetChanges, taskDuePick, taskStartPick, type SheetDraft,
} from './calendarEditing';
import type { AlertRule, RepeatRule } from './schedule';

const t = (key: string, options?: Record<string, unknown>) => (options ? `${key}:${JSON.stringify(options)}` : key);
const weekly = { journalDate: '2026-03-02', repeat: { every: 'week', interval: 1 } as RepeatRule };

describe('repeat presets', () => {
  const keys = (day: string) => repeatPresets(day).map((preset) => preset.key);
  it.each([
    ['2026-01-31', true],
    ['2026-01-30', false],
    ['2024-02-29', true],
    ['2026-02-28', true],
  ])('the last-day preset on %s is offered: %s', (day, offered) => {
    expect(keys(day).includes('monthlyLastDay')).toBe(offered);
  });

  it.each([
    ['2026-03-24', 4],
    ['2026-03-25', -1],
    ['2026-02-22', -1],
    ['2026-02-21', 3],
    ['2026-03-01', 1],
  ])('the monthly weekday preset on %s uses nth %i', (day, nth) => {
    expect(repeatPresets(day).find((preset) => preset.key === 'monthlyNth')!.rule).toMatchObject({ monthly: 'weekday', nth });
  });

  it('treats an absent monthly mode as "day" and weekday order as irrelevant', () => {
    expect(sameRepeat({ every: 'month', interval: 1 }, { every: 'month', interval: 1, monthly: 'day' })).toBe(true);
    expect(sameRepeat({ every: 'week', interval: 1, weekdays: [3, 1] }, { every: 'week', interval: 1, weekdays: [1, 3] })).toBe(true);
    expect(sameRepeat({ every: 'week', interval: 1 }, { every: 'week', interval: 2 })).toBe(false);
    expect(sameRepeat(null, undefined)).toBe(true);
  });

  it('changes nothing for the equal preset and keeps until, count and skip for another', () => {
    const current: RepeatRule = { every: 'week', interval: 1, until: '2026-12-01', skip: ['2026-03-09'] };
    expect(choosePreset(current, { every: 'week', interval: 1 })).toBeNull();
    expect(choosePreset(current, { every: 'day', interval: 1 })).toEqual({ repeat: { every: 'day', interval: 1, until: '2026-12-01', skip: ['2026-03-09'] } });
    expect(choosePreset(current, null)).toEqual({ repeat: null });
  });
});

describe('alerts', () => {
  it('keys and orders alerts: minutes before, then day alerts by day and later time first, then dates', () => {
    const alerts: AlertRule[] = [{ on: '2026-03-01', at: '08:00' }, { days: 1, at: '18:00' }, { days: 1, at: '09:00' }, { before: 30 }, { before: 30 }];
    expect(sortAlerts(alerts).map(alertKey)).toEqual(['b30', 'd1@18:00', 'd1@09:00', 'o2026-03-01@08:00']);
  });

  it('stops at five alerts and frees a place when one is removed', () => {
    let alerts: AlertRule[] = [];
    for (const before of [0, 5, 10, 15, 30]) alerts = toggleAlert(alerts, { before });
    expect(toggleAlert(alerts, { before: 60 })).toHaveLength(5);
    alerts = toggleAlert(alerts, { before: 5 });
    expect(toggleAlert(alerts, { before: 60 }).map(alertKey)).toEqual(['b0', 'b10', 'b15', 'b30', 'b60']);
  });

  it.each([
    [5, 'weeks', true, { days: 28, at: '08:00' }],
    [3, 'days', true, { days: 3, at: '08:00' }],
    [2, 'hours', false, { before: 120 }],
    [1, 'weeks', false, { before: 10_080 }],
    [1000, 'minutes', false, null],
    [-1, 'minutes', false, null],
  ] as const)('custom %i %s (all-day %s)', (amount, unit, allDay, expected) => {
    expect(customAlert(amount, unit, allDay, '08:00')).toEqual(expected);
  });

  it('converts on the all-day switch: minutes to rounded days at the all-day time, days to minutes, dates kept', () => {
    expect(convertAlerts([{ before: 2880 }, { before: 10 }, { on: '2026-03-01', at: '07:00' }], true, '09:00')).toEqual([{ days: 0, at: '09:00' }, { days: 2, at: '09:00' }, { on: '2026-03-01', at: '07:00' }]);
    expect(convertAlerts([{ days: 2, at: '09:00' }, { days: 0, at: '10:00' }], false, '09:00')).toEqual([{ before: 0 }, { before: 2880 }]);
    expect(convertAlerts([{ before: 10 }, { before: 20 }], true, '09:00')).toEqual([{ days: 0, at: '09:00' }]);
  });

  it.each([
    [{ before: 0 }, 'shell:calendarView.alert.atTime'],
    [{ before: 10_080 }, 'shell:calendarView.alert.weeksBefore:{"count":1}'],
    [{ before: 2880 }, 'shell:calendarView.alert.daysBefore:{"count":2}'],
    [{ before: 120 }, 'shell:calendarView.alert.hoursBefore:{"count":2}'],
    [{ before: 90 }, 'shell:calendarView.alert.minutesBefore:{"count":90}'],
    [{ days: 0, at: '09:00' }, 'shell:calendarView.alert.onDayAt:{"time":"09:00"}'],
    [{ days: 2, at: '09:00' }, 'shell:calendarView.alert.daysBeforeAt:{"count":2,"time":"09:00"}'],
    [{ on: '2026-03-10', at: '09:30' }, 'Tue, Mar 10, 2026, 09:30'],
  ] as Array<[AlertRule, string]>)('labels %j', (alert, label) => {
    expect(alertLabel(alert, t, 'en-US')).toBe(label);
  });

  it('summarises the first alert and the number of others', () => {
    expect(alertSummary([], t, 'en')).toBe('shell:calendarView.alert.none');
    expect(alertSummary([{ before: 0 }, { before: 5 }, { before: 10 }], t, 'en')).toBe('shell:calendarView.alert.atTime +2');
  });
});

describe('series questions', () => {
  it.each([
    ['a repeating item at one of its occurrences asks', weekly, '2026-03-16', {}, { kind: 'ask' }],
    ['a day that is no occurrence is ignored', weekly, '2026-03-17', { time: '10:00' }, { kind: 'ignore' }],
    ['a day that does not read is ignored', weekly, '2026-13-40', { time: '10:00' }, { kind: 'ignore' }],
    ['a change of the rule applies to the item', weekly, '2026-03-17', { repeat: null }, { kind: 'apply', base: '2026-03-17' }],
    ['without an occurrence it applies from the item day', weekly, null, { time: '10:00' }, { kind: 'apply', base: '2026-03-02' }],
    ['an item that does not repeat applies', { journalDate: '2026-03-02' }, '2026-03-02', { shiftDays: 1 }, { kind: 'apply', base: '2026-03-02' }],
  ] as const)('%s', (_name, trackers, occurrence, edit, plan) => {
    expect(planEdit(trackers as Record<string, unknown>, occurrence, edit)).toEqual(plan);
  });

  it.each([
    ['this', '2026-03-16', { kind: 'detach', day: '2026-03-16' }, { kind: 'skip', day: '2026-03-16' }],
    ['following', '2026-03-16', { kind: 'split', day: '2026-03-16' }, { kind: 'until', day: '2026-03-15' }],
    ['all', '2026-03-16', { kind: 'whole', base: '2026-03-16' }, { kind: 'trash' }],
    ['this', '2026-03-02', { kind: 'detach', day: '2026-03-02' }, { kind: 'skip', day: '2026-03-02' }],
    ['following', '2026-03-02', { kind: 'whole', base: '2026-03-02' }, { kind: 'trash' }],
    ['all', '2026-03-02', { kind: 'whole', base: '2026-03-02' }, { kind: 'trash' }],
  ] as const)('"%s" at %s changes as %j and deletes as %j', (answer, occurrence, change, remove) => {
    expect(changeWrite(answer, '2026-03-02', occurrence)).toEqual(change);
    expect(deleteWrite(answer, '2026-03-02', occurrence)).toEqual(remove);
  });

  it('a skipped occurrence is added sorted once; an end drops the count', () => {
    const rule: RepeatRule = { every: 'week', interval: 1, count: 10, skip: ['2026-03-23'] };
    expect(ruleAfterDelete(rule, { kind: 'skip', day: '2026-03-16' }).skip).toEqual(['2026-03-16', '2026-03-23']);
    expect(ruleAfterDelete(rule, { kind: 'skip', day: '2026-03-23' }).skip).toEqual(['2026-03-23']);
    expect(ruleAfterDelete(rule, { kind: 'until', day: '2026-03-15' })).toEqual({ every: 'week', interval: 1, until: '2026-03-15', skip: ['2026-03-23'] });
  });
});

describe('custom repeat', () => {
  it('starts weekly on the day\'s weekday without an end, or from the current rule with its skip list', () => {
    // 2026-03-25 is a Wednesday in the last seven days of March.
    expect(customRule(customRepeatForm(null, '2026-03-25'), '2026-03-25')).toEqual({ every: 'week', interval: 1, weekdays: [3] });
    const current: RepeatRule = { every: 'month', interval: 2, monthly: 'weekday', nth: 2, count: 4, skip: ['2026-05-13'] };
    const form = customRepeatForm(current, '2026-03-11');
    expect(form).toMatchObject({ every: 'month', interval: '2', month: 'nth', nth: 2, end: 'count', count: '4' });
    expect(customRule(form, '2026-03-11')).toEqual(current);
  });

  it.each([
    ['day', { every: 'month', month: 'day' }, { every: 'month', interval: 1, monthly: 'day' }],
    ['the nth weekday', { every: 'month', month: 'nth', nth: -1 }, { every: 'month', interval: 1, monthly: 'weekday', nth: -1 }],
    ['the last day', { every: 'month', month: 'last' }, { every: 'month', interval: 1, monthly: 'day', nth: -1 }],
    ['yearly, weekdays dropped', { every: 'year' }, { every: 'year', interval: 1 }],
  ] as const)('stores the month option %s', (_, patch, rule) => {
    expect(customRule({ ...customRepeatForm(null, '2026-01-31'), ...patch }, '2026-01-31')).toEqual(rule);
  });

  it('offers "The last day" on a month\'s last day or when the rule already uses it', () => {
    expect(offersLastDay(customRepeatForm(null, '2026-01-31'), '2026-01-31')).toBe(true);
    expect(offersLastDay(customRepeatForm(null, '2026-01-30'), '2026-01-30')).toBe(false);
    expect(offersLastDay(customRepeatForm({ every: 'month', interval: 1, monthly: 'day', nth: -1 }, '2026-01-30'), '2026-01-30')).toBe(true);
  });

  it.each([
    ['12', 12],
    ['999', 999],
    ['1000', 1],
    ['0', 1],
    ['-2', 1],
    ['2.5', 1],
    ['abc', 1],
  ])('reads the interval %j as %i', (text, interval) => {
    expect(readInterval(text)).toBe(interval);
  });

  it.each([
    ['a date after the day', { end: 'until', until: '2026-04-20' }, { until: '2026-04-20' }],
    ['a date before the day becomes the day', { end: 'until', until: '2026-03-01' }, { until: '2026-03-10' }],
    ['a count', { end: 'count', count: '25' }, { count: 25 }],
  ] as const)('keeps the end for %s', (_, patch, end) => {
    expect(customRule({ ...customRepeatForm(null, '2026-03-10'), ...patch }, '2026-03-10')).toMatchObject(end);
  });

  it.each([
    ['no date', { end: 'until', until: '' }],
    ['a date that is none', { end: 'until', until: '2026-02-30' }],
    ['a count of 0', { end: 'count', count: '0' }],
    ['a count of 1000', { end: 'count', count: '1000' }],
    ['a count that is not a number', { end: 'count', count: '10x' }],
  ] as const)('gives no rule for %s', (_, patch) => {
    expect(customRule({ ...customRepeatForm(null, '2026-03-10'), ...patch }, '2026-03-10')).toBeNull();
  });

  it('defaults the end date to 30 days on and the count to 10', () => {
    expect(customRepeatForm(null, '2026-03-10')).toMatchObject({ until: '2026-04-09', count: '10', end: 'never' });
  });

  it('toggles weekdays in order and keeps the last one', () => {
    expect(toggleWeekday([3], 1)).toEqual([1, 3]);
    expect(toggleWeekday([1, 3], 3)).toEqual([1]);
    expect(toggleWeekday([1], 1)).toEqual([1]);
  });
});

describe('the schedule sheet', () => {
  const draft = (day: string, end: string | null = null, extra: Partial<SheetDraft> = {}): SheetDraft => ({ day, end, time: null, timeEnd: null, repeat: null, alerts: [], ...extra });
  const range = (result: SheetDraft) => [result.day, result.end];

  it.each([
    ['task with a start, later day becomes due', () => monthPick('task', draft('2026-03-05', '2026-03-07'), '2026-03-10'), ['2026-03-05', '2026-03-10']],
    ['task with a start, its start day drops the range', () => monthPick('task', draft('2026-03-05', '2026-03-07'), '2026-03-05'), ['2026-03-05', null]],
    ['task with a start, earlier day moves it without a range', () => monthPick('task', draft('2026-03-05', '2026-03-07'), '2026-03-01'), ['2026-03-01', null]],
    ['task without a start moves', () => monthPick('task', draft('2026-03-05'), '2026-03-09'), ['2026-03-09', null]],
    ['event keeps its length when moved', () => monthPick('event', draft('2026-03-05', '2026-03-07'), '2026-03-30'), ['2026-03-30', '2026-04-01']],
    ['journal entry changes its entry date', () => monthPick('journal', draft('2026-03-05'), '2026-02-27'), ['2026-02-27', null]],
    ['start before the due date keeps the due date', () => taskStartPick(draft('2026-03-05'), '2026-03-02'), ['2026-03-02', '2026-03-05']],
    ['start on the due date drops the range', () => taskStartPick(draft('2026-03-02', '2026-03-05'), '2026-03-05'), ['2026-03-05', null]],
    ['start after the due date drops the range', () => taskStartPick(draft('2026-03-02', '2026-03-05'), '2026-03-08'), ['2026-03-08', null]],
    ['no start moves the task to its due date', () => taskStartPick(draft('2026-03-02', '2026-03-05'), null), ['2026-03-05', null]],
    ['due after the start ends the range', () => taskDuePick(draft('2026-03-02', '2026-03-05'), '2026-03-09'), ['2026-03-02', '2026-03-09']],
    ['due on or before the start moves the task alone', () => taskDuePick(draft('2026-03-02', '2026-03-05'), '2026-03-01'), ['2026-03-01', null]],
    ['event start before its end keeps the end', () => eventStartPick(draft('2026-03-02', '2026-03-05'), '2026-03-04'), ['2026-03-04', '2026-03-05']],
    ['event start on its end moves it and drops the range', () => eventStartPick(draft('2026-03-02', '2026-03-05'), '2026-03-05'), ['2026-03-05', null]],
    ['end after the start', () => endPick(draft('2026-03-02'), '2026-03-04'), ['2026-03-02', '2026-03-04']],
    ['end on the start day is the same day', () => endPick(draft('2026-03-02', '2026-03-04'), '2026-03-02'), ['2026-03-02', null]],
  ])('%s', (_name, run, expected) => {
    expect(range(run())).toEqual(expected);
  });

  it('a quick date moves, sets the time, keeps a length and gives an item without alerts one at the time', () => {
    expect(quickPick(draft('2026-03-02', '2026-03-03'), { day: '2026-03-09', time: '09:00' })).toMatchObject({ day: '2026-03-09', end: '2026-03-10', time: '09:00', timeEnd: null, alerts: [{ before: 0 }] });
    const timed = draft('2026-03-02', null, { time: '23:00', timeEnd: '00:30', alerts: [{ before: 15 }] });
    expect(quickPick(timed, { day: '2026-03-02', time: '17:00' })).toMatchObject({ time: '17:00', timeEnd: '18:30', alerts: [{ before: 15 }] });
  });

  it('all day off gives events the slot and other items only its start; on drops both times', () => {
    const slot = { time: '10:00', timeEnd: '11:00' };
    expect(sheetAllDay('event', draft('2026-03-02'), false, slot)).toMatchObject({ time: '10:00', timeEnd: '11:00' });
    expect(sheetAllDay('task', draft('2026-03-02'), false, slot)).toMatchObject({ time: '10:00', timeEnd: null });
    expect(sheetAllDay('event', draft('2026-03-02', null, { time: '08:00', timeEnd: '09:00' }), true, slot)).toMatchObject({ time: null, timeEnd: null });
  });

  it('writes one change set of what differs, and repeat and alerts only when they were touched', () => {
    const shown = draft('2026-03-02', '2026-03-04', { time: '09:00', timeEnd: '10:00', repeat: { every: 'week', interval: 1 }, alerts: [{ before: 10 }] });
    const untouched = { repeat: false, alerts: false };
    expect(sheetChanges(shown, shown, untouched)).toEqual({});
    expect(sheetChanges(shown, monthPick('event', shown, '2026-03-09'), untouched)).toEqual({ shiftDays: 7 });
    expect(sheetChanges(shown, endPick(shown, null), untouched)).toEqual({ end: null });
    expect(sheetChanges(shown, { ...shown, time: '11:00' }, untouched)).toEqual({ time: '11:00', timeEnd: '10:00' });
    expect(sheetChanges(shown, { ...shown, time: null, timeEnd: null }, untouched)).toEqual({ time: null });
    const edited = { ...shown, repeat: { every: 'day' as const, interval: 1 }, alerts: [] };
    expect(sheetChanges(shown, edited, untouched)).toEqual({});
    expect(sheetChanges(shown, edited, { repeat: true, alerts: true })).toEqual({ repeat: { every: 'day', interval: 1 }, alerts: null });
  });
});
