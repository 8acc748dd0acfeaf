import { describe, expect, it } from 'vitest';
import { normalizeCalendarPrefs } from '../settings/pagePrefs';
import { chooseDays, readTimeInput, setReminderTitles, timeToReport, toggleTitleKind } from './calendarSettings';

describe('the time field', () => {
  it.each([
    ['9', '09:00'], ['9:30', '09:30'], ['9.30', '09:30'], ['9h30', '09:30'], ['0930', '09:30'], ['7pm', '19:00'], ['7 p.m.', '19:00'],
    ['12am', '00:00'], ['12pm', '12:00'], ['12 a', '00:00'], ['23:59', '23:59'],
    ['25', null], ['9:', null], ['13pm', null], ['0am', null], ['9:60', null], ['2400', null], ['9 h 30', null], ['', null], ['nine', null],
  ])('reads %j as %s', (text, expected) => {
    expect(readTimeInput(text)).toBe(expected);
  });

  it('reports only a readable time that differs from the current value', () => {
    expect(timeToReport('9', '07:00')).toBe('09:00');
    expect(timeToReport('09:00', '09:00')).toBeNull();
    expect(timeToReport('25', '07:00')).toBeNull();
  });
});

describe('reminder titles and day alerts', () => {
  const prefs = normalizeCalendarPrefs(undefined);

  it('switching off the only selected kind turns titles off; switching titles on again selects the defaults', () => {
    let next = { ...prefs, reminderTitleKinds: { notes: true, tasks: false, birthdays: false, vault: false, medications: false } };
    next = toggleTitleKind(next, 'notes', false);
    expect(next.reminderTitles).toBe(false);
    next = setReminderTitles(next, true);
    expect(next.reminderTitleKinds).toEqual({ notes: true, tasks: true, birthdays: true, vault: false, medications: false });
    expect(next.reminderTitles).toBe(true);
  });

  it('keeps vault privacy the opposite of the vault kind', () => {
    expect(toggleTitleKind(prefs, 'vault', true).privateVaultReminders).toBe(false);
    expect(toggleTitleKind(prefs, 'vault', false).privateVaultReminders).toBe(true);
  });

  it('choosing days keeps the current time, else 09:00; none stores null', () => {
    expect(chooseDays(null, 2)).toEqual({ days: 2, at: '09:00' });
    expect(chooseDays({ days: 0, at: '07:30' }, 7)).toEqual({ days: 7, at: '07:30' });
    expect(chooseDays({ days: 0, at: '07:30' }, null)).toBeNull();
  });
});
