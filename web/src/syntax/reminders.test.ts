import { describe, expect, it } from 'vitest';
import {
  advanceReminder, formatReminderBody, listTaskReminders, moveReminder, nextReminderDay, parseReminderBody,
  readReminder, reminderDayPicks, reminderTimePicks, setReminder, stripReminders, type ReminderSpec,
} from './reminders';

describe('reminder grammar', () => {
  it.each([
    ['2025-02-29', null],
    ['2024-02-29 09:00 every 2w mon,fri', { day: '2024-02-29', time: '09:00', repeat: { mode: 'schedule', interval: 2, unit: 'w', weekdays: [1, 5] } }],
    ['2024-03-01..2024-03-01', null],
    ['2024-01-01..2024-03-01', { start: '2024-01-01', day: '2024-03-01' }],
    ['2023-01-01..2024-03-01', null],
    ['2024-03-01 Daily', null],
    ['2024-03-01 every 3d mon', null],
    ['2024-03-01 +0d', null],
    ['2024-03-01 +12w', { day: '2024-03-01', repeat: { mode: 'after', interval: 12, unit: 'w' } }],
    ['2024-03-01 weekly fri,mon,mon', { day: '2024-03-01', repeat: { mode: 'schedule', interval: 1, unit: 'w', weekdays: [1, 5] } }],
    ['2024-03-01 @2024-02-28 08:30', { day: '2024-03-01', alertDay: '2024-02-28', time: '08:30' }],
    ['2024-03-01 @2024-03-01 08:30', { day: '2024-03-01', time: '08:30' }],
    ['2024-03-01 24:00', null],
  ])('parses %s', (body, spec) => {
    expect(parseReminderBody(body)).toEqual(spec);
  });

  it.each([
    '2024-02-29 09:00 every 2w mon,fri',
    '2024-01-01..2024-03-01 @2024-02-28 08:30 weekdays',
    '2024-03-01 weekly sun,sat',
    '2024-03-01 monthly',
    '2024-03-01 every 3m',
    '2024-03-01 +2y',
  ])('writes %s back unchanged', (body) => {
    expect(formatReminderBody(parseReminderBody(body)!)).toBe(body);
  });

  it('clamps intervals when writing', () => {
    expect(formatReminderBody({ day: '2024-03-01', repeat: { mode: 'schedule', interval: 5000, unit: 'd' } })).toBe('2024-03-01 every 999d');
    expect(formatReminderBody({ day: '2024-03-01', repeat: { mode: 'schedule', interval: 0.5, unit: 'w', weekdays: [1, 2, 3, 4, 5] } })).toBe('2024-03-01 weekdays');
  });

  it('reads the first valid token and rewrites only valid ones', () => {
    const line = 'call :remind[2025-02-29] :remind[2025-03-01 10:00]';
    expect(readReminder(line)).toEqual({ day: '2025-03-01', time: '10:00' });
    expect(setReminder(line, { day: '2025-04-01' })).toBe('call :remind[2025-02-29] :remind[2025-04-01]');
    expect(stripReminders(line)).toBe('call :remind[2025-02-29]');
    expect(setReminder('call  ', { day: '2025-04-01' })).toBe('call :remind[2025-04-01]');
  });

  it('lists open task reminders outside fences, through quotes', () => {
    const body = [
      '- [ ] a :remind[2025-01-01]',
      '- [x] done :remind[2025-01-01]',
      '```',
      '- [ ] code :remind[2025-01-01]',
      '```',
      '> - [ ]&nbsp;quoted :remind[2025-01-02 10:00]',
      '* [ ] bad :remind[2025-13-01]',
    ].join('\n');
    expect(listTaskReminders(body).map((entry) => [entry.lineIdx, entry.reminder.day])).toEqual([[0, '2025-01-01'], [5, '2025-01-02']]);
  });
});

describe('next reminder day', () => {
  const rule = (body: string): ReminderSpec => parseReminderBody(body)!;
  it.each([
    ['2025-01-31 monthly', '2025-02-01', '2025-02-28'],
    ['2024-12-31 every 2m', '2025-01-05', '2025-02-28'],
    ['2025-01-01 +1w', '2025-03-06', '2025-03-13'],
    ['2025-01-01 every 3d', '2025-01-07', '2025-01-10'],
    ['2025-01-01 every 3d', '2024-12-01', '2025-01-04'],
    ['2024-02-29 yearly', '2024-03-01', '2025-02-28'],
    ['2025-01-06 weekly', '2025-01-06', '2025-01-13'],
    ['2025-01-06 every 2w mon,fri', '2025-01-10', '2025-01-20'],
    ['2025-01-06 weekdays', '2025-01-10', '2025-01-13'],
    ['2025-01-31 +1m', '2025-01-31', '2025-02-28'],
  ])('%s from %s', (body, from, next) => {
    expect(nextReminderDay(rule(body), from)).toBe(next);
  });

  it('has none without a rule', () => {
    expect(nextReminderDay({ day: '2025-01-01' }, '2025-01-01')).toBeNull();
  });

  it('advance keeps the span and alert offset; move drops an alert that is not after the new day', () => {
    const spec = rule('2025-01-03..2025-01-06 @2025-01-05 09:00 weekly');
    expect(advanceReminder(spec, '2025-01-06')).toMatchObject({ start: '2025-01-10', day: '2025-01-13', alertDay: '2025-01-12' });
    expect(moveReminder(spec, '2025-02-01').alertDay).toBeUndefined();
    expect(moveReminder(rule('2025-01-06 @2025-01-08 09:00'), '2025-02-01').alertDay).toBe('2025-02-03');
  });
});

describe('popover picks', () => {
  it('offers next Monday and later today within bounds', () => {
    expect(reminderDayPicks(new Date(2025, 0, 5, 10)).map((pick) => pick.day)).toEqual(['2025-01-05', '2025-01-06', '2025-01-06']);
    expect(reminderDayPicks(new Date(2025, 0, 8, 10))[2]!.day).toBe('2025-01-13');
    expect(reminderTimePicks(new Date(2025, 0, 8, 10, 15))[0]).toEqual({ key: 'laterToday', day: '2025-01-08', time: '13:00' });
    expect(reminderTimePicks(new Date(2025, 0, 8, 20, 30)).map((pick) => pick.key)).toEqual(['tomorrow', 'nextWeek']);
    expect(reminderTimePicks(new Date(2025, 0, 8, 8), 'bad')[1]!.time).toBe('09:00');
  });
});
