// The rules of the calendar preferences tab: the time field's reading of typed text, the half-hour
// steps it offers, the reminder-title kinds and the day alerts' choices.

import type { AlertAt, CalendarPrefs } from '../settings/pagePrefs';

const TYPED = /^(\d{1,2})(?:[:.h](\d{2}))?\s*(a\.m\.|p\.m\.|am|pm|a|p)?$/i;
const FOUR = /^(\d{2})(\d{2})$/;

/** A typed time of day as "HH:MM", or null when the text does not read as one. */
export function readTimeInput(text: string): string | null {
  const trimmed = text.trim();
  const four = FOUR.exec(trimmed);
  const match = four ? null : TYPED.exec(trimmed);
  if (!four && !match) return null;
  let hour = Number((four ?? match)![1]);
  const minute = Number((four ?? match)![2] ?? 0);
  const meridiem = match?.[3]?.toLowerCase().replace(/\./g, '');
  if (meridiem) {
    if (hour < 1 || hour > 12) return null;
    hour = (hour % 12) + (meridiem.startsWith('p') ? 12 : 0);
  }
  if (hour > 23 || minute > 59) return null;
  return `${String(hour).padStart(2, '0')}:${String(minute).padStart(2, '0')}`;
}

/** The value a time field reports for its text: a readable time that differs from the current one. */
export function timeToReport(text: string, current: string): string | null {
  const time = readTimeInput(text);
  return time !== null && time !== current ? time : null;
}

export const HALF_HOURS: readonly string[] = Array.from({ length: 48 }, (_, index) => `${String(Math.floor(index / 2)).padStart(2, '0')}:${index % 2 ? '30' : '00'}`);

export type TitleKind = keyof CalendarPrefs['reminderTitleKinds'];
export const TITLE_KINDS: readonly TitleKind[] = ['notes', 'tasks', 'birthdays', 'vault', 'medications'];
const DEFAULT_KINDS: CalendarPrefs['reminderTitleKinds'] = { notes: true, tasks: true, birthdays: true, vault: false, medications: false };

/** Switching "Show titles in reminders": on with no kind selected selects the default kinds. */
export function setReminderTitles(prefs: CalendarPrefs, on: boolean): CalendarPrefs {
  const anyKind = TITLE_KINDS.some((kind) => prefs.reminderTitleKinds[kind]);
  const kinds = on && !anyKind ? { ...DEFAULT_KINDS } : prefs.reminderTitleKinds;
  return { ...prefs, reminderTitles: on, reminderTitleKinds: kinds, privateVaultReminders: !kinds.vault };
}

/** Toggling one kind: the switch follows whether any kind is on, and vault privacy the vault kind. */
export function toggleTitleKind(prefs: CalendarPrefs, kind: TitleKind, on: boolean): CalendarPrefs {
  const kinds = { ...prefs.reminderTitleKinds, [kind]: on };
  return { ...prefs, reminderTitleKinds: kinds, reminderTitles: TITLE_KINDS.some((name) => kinds[name]), privateVaultReminders: !kinds.vault };
}

export const TIMED_CHOICES: readonly number[] = [0, 5, 10, 15, 30, 60, 120, 1440, 2880, 10_080];
export const DAY_CHOICES: readonly number[] = [0, 1, 2, 7];
export const VAULT_DAY_CHOICES: readonly number[] = [0, 1, 7, 14, 30];

/** A day alert after choosing a number of days (null for none): the current time is kept, else 09:00. */
export function chooseDays(current: AlertAt | null, days: number | null): AlertAt | null {
  if (days === null) return null;
  return { days, at: current?.at ?? '09:00' };
}
