// The reminder engine's arithmetic: where alerts come from (dated items, task lines with a reminder,
// the daily check-in, medication doses, an overdue backup, birthdays, vault expiry), which coming
// alert moments are planned, their keys and notification ids, and the texts each one shows.
// Nothing here touches the page: time, settings and translations are handed in.

import { fnv1a32 } from '../core/hash';
import type { NoteRecord } from '../notes/noteRecord';
import { addDays, daysInMonth, isValidDay, isValidTime, localDay } from '../syntax/days';
import { listTaskReminders, stripReminders } from '../syntax/reminders';
import { occurrencesBetween, nextOccurrence, lastOccurrence, readSchedule, spanDays, type AlertRule, type ItemSchedule } from './schedule';
import { doseLogId, type Medication } from '../trackers/medicationSchedule';
import { contactBirthday, contactDisplayName, parseContactBody } from '../vault/contactBody';
import { itemExpiryDay, readExpiryAlerts } from '../vault/vaultItems';

export type ReminderKind = 'checkIn' | 'backup' | 'medication' | 'task' | 'birthday' | 'vault' | 'item';

export type ReminderSource = {
  id: string;
  kind: ReminderKind;
  schedule: ItemSchedule;
  title: string;
  folder?: string;
  /** PIN-protected or in a protected view: the title never shows. */
  gated: boolean;
  birthday?: { month: number; day: number };
  vaultExpiry?: string;
  taskList?: boolean;
  /** A medication's dose time, shown as its body. */
  doseTime?: string;
};

export type PlannedAlert = { key: string; nid: number; itemId: string; occurrence: string; at: number; startsAt: number };

export const PLAN_LIMIT = 64;
export const LATE_TOLERANCE_MS = 60_000;
export const LONGEST_WAIT_MS = 21_600_000;
export const SNOOZE_MS = 600_000;
export const ZONE_CHECK_MS = 60_000;
export const WINDOW_BEFORE_DAYS = 28;
export const WINDOW_AFTER_DAYS = 400;
export const ALL_DAY_TIME = '09:00';

/** The key of one alert of one occurrence: stable across plans, so fired and snoozed records find it again. */
export function alertKey(itemId: string, occurrence: string, alert: AlertRule): string {
  if ('on' in alert) return `${itemId}|${alert.on}|on@${alert.at}`;
  if ('before' in alert) return `${itemId}|${occurrence}|b${alert.before}`;
  return `${itemId}|${occurrence}|d${alert.days}@${alert.at}`;
}

/** A positive 31-bit notification id of a key (0 never: some platforms read it as "none"). */
export function nid(key: string): number {
  return fnv1a32(key) >>> 1 || 1;
}

/** The item id and occurrence day inside a key; the item id may itself hold "|". */
export function splitAlertKey(key: string): { itemId: string; occurrence: string } | null {
  const parts = key.split('|');
  if (parts.length < 3) return null;
  const occurrence = parts[parts.length - 2]!;
  if (!isValidDay(occurrence)) return null;
  return { itemId: parts.slice(0, -2).join('|'), occurrence };
}

function wallStamp(date: Date): number {
  return ((date.getFullYear() * 12 + date.getMonth()) * 31 + date.getDate()) * 1440 + date.getHours() * 60 + date.getMinutes();
}

/**
 * The instant a local wall time names. A time inside a clock-change gap does not exist; it rings
 * when the clocks jump, the first minute whose wall time is at or past it.
 */
export function localMoment(day: string, time: string): number {
  const [year, month, date] = day.split('-').map(Number) as [number, number, number];
  const [hours, minutes] = time.split(':').map(Number) as [number, number];
  const moment = new Date(year, month - 1, date, hours, minutes);
  const wanted = ((year * 12 + month - 1) * 31 + date) * 1440 + hours * 60 + minutes;
  if (wallStamp(moment) === wanted) return moment.getTime();
  let instant = moment.getTime();
  for (let step = 0; step < 240 && wallStamp(new Date(instant - 60_000)) >= wanted; step += 1) instant -= 60_000;
  return instant;
}

function birthdaysBetween(birthday: { month: number; day: number }, from: string, to: string): string[] {
  const days: string[] = [];
  for (let year = Number(from.slice(0, 4)); year <= Number(to.slice(0, 4)); year += 1) {
    const date = Math.min(birthday.day, daysInMonth(year, birthday.month));
    const day = `${String(year).padStart(4, '0')}-${String(birthday.month).padStart(2, '0')}-${String(date).padStart(2, '0')}`;
    if (day >= from && day <= to) days.push(day);
  }
  return days;
}

export type PlanOptions = {
  /** The time of {before} alerts of all-day items. */
  allDayTime?: string;
};

/**
 * The coming alert moments of the sources, soonest first, at most 64 in all and per source. An
 * alert more than a minute past is not planned; a snoozed key rings at its snooze time instead.
 */
export function planAlerts(sources: readonly ReminderSource[], now: number, snoozes: Readonly<Record<string, number>>, options: PlanOptions = {}): PlannedAlert[] {
  const allDay = options.allDayTime && isValidTime(options.allDayTime) ? options.allDayTime : ALL_DAY_TIME;
  const today = localDay(new Date(now));
  const from = addDays(today, -WINDOW_BEFORE_DAYS);
  const to = addDays(today, WINDOW_AFTER_DAYS);
  const earliest = now - LATE_TOLERANCE_MS;
  const planned: PlannedAlert[] = [];
  const keys = new Set<string>();
  const byId = new Map(sources.map((source) => [source.id, source]));

  for (const source of sources) {
    const { schedule } = source;
    const alerts = schedule.alerts ?? [];
    const startOf = (day: string) => localMoment(day, schedule.time ?? '00:00');
    let count = 0;
    const add = (key: string, occurrence: string, at: number) => {
      if (at < earliest || keys.has(key)) return;
      keys.add(key);
      count += 1;
      planned.push({ key, nid: nid(key), itemId: source.id, occurrence, at, startsAt: startOf(occurrence) });
    };
    for (const alert of alerts) {
      if (!('on' in alert) || count >= PLAN_LIMIT) continue;
      const key = alertKey(source.id, alert.on, alert);
      const at = snoozes[key] ?? localMoment(alert.on, alert.at);
      const span = spanDays(schedule.day, schedule.end);
      const occurrence = nextOccurrence(schedule.day, schedule.repeat, addDays(alert.on, -span)) ?? lastOccurrence(schedule.day, schedule.repeat) ?? schedule.day;
      add(key, occurrence, at);
    }
    const relative = alerts.filter((alert) => !('on' in alert));
    if (relative.length === 0) continue;
    const days = source.birthday ? birthdaysBetween(source.birthday, from, to) : occurrencesBetween(schedule.day, schedule.repeat, from, to);
    for (const day of days) {
      if (count >= PLAN_LIMIT) break;
      for (const alert of relative) {
        if (count >= PLAN_LIMIT) break;
        const key = alertKey(source.id, day, alert);
        let at = snoozes[key];
        if (at === undefined) {
          at = 'days' in alert
            ? localMoment(addDays(day, -alert.days), alert.at)
            : localMoment(day, schedule.time ?? allDay) - ('before' in alert ? alert.before : 0) * 60_000;
        }
        add(key, day, at);
      }
    }
  }

  for (const [key, at] of Object.entries(snoozes)) {
    if (keys.has(key) || at < earliest) continue;
    const place = splitAlertKey(key);
    const source = place ? byId.get(place.itemId) : undefined;
    if (!place || !source || source.schedule.repeat?.skip?.includes(place.occurrence)) continue;
    keys.add(key);
    planned.push({ key, nid: nid(key), itemId: source.id, occurrence: place.occurrence, at, startsAt: localMoment(place.occurrence, source.schedule.time ?? '00:00') });
  }

  planned.sort((a, b) => a.at - b.at || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  return planned.slice(0, PLAN_LIMIT);
}

/** The day of the last planned alert when the plan is full (later alerts wait for a later plan), else null. */
export function planHorizon(plan: readonly PlannedAlert[]): string | null {
  return plan.length >= PLAN_LIMIT ? localDay(new Date(plan[plan.length - 1]!.at)) : null;
}

// ---------------------------------------------------------------------------------------------------
// Sources.

export type NoteSourceContext = {
  protectedViews: readonly string[];
  isGated: (note: NoteRecord) => boolean;
  folderName: (folderId: string | null) => string | undefined;
  titleOf: (note: NoteRecord) => string;
};

const TEXT_TYPES = new Set(['note', 'task', 'journal', 'event', 'template', 'file']);
const alive = (note: NoteRecord) => note.deleted !== 1 && note.trashed !== 1 && note.archived !== 1;

/** The task text a reminder id is made from: reminder and done marks removed, spaces collapsed. */
function taskIdentity(text: string): string {
  return stripReminders(text).replace(/:done\[[^\]]*\]/g, '').replace(/\s+/g, ' ').trim();
}

/** Sources of one note: each open task line whose reminder has a time, and its own schedule's alerts. */
export function noteSources(note: NoteRecord, context: NoteSourceContext): ReminderSource[] {
  if (!alive(note)) return [];
  const type = note.type ?? 'note';
  const gated = context.isGated(note);
  const folder = context.folderName(note.folderId);
  const sources: ReminderSource[] = [];
  if (type !== 'template' && TEXT_TYPES.has(type) && note.body.includes(':remind[')) {
    const seen = new Map<string, number>();
    for (const line of listTaskReminders(note.body)) {
      const { reminder } = line;
      if (!reminder.time) continue;
      const text = taskIdentity(line.text);
      const index = seen.get(text) ?? 0;
      seen.set(text, index + 1);
      const schedule: ItemSchedule = reminder.alertDay
        ? { day: reminder.day, alerts: [{ on: reminder.alertDay, at: reminder.time }] }
        : { day: reminder.day, time: reminder.time, alerts: [{ before: 0 }] };
      sources.push({
        id: `task:${note.id}:${fnv1a32(text).toString(36)}|${index}`,
        kind: 'task', schedule, title: text, folder: context.titleOf(note), gated,
      });
    }
  }
  if (type === 'template') return sources;
  const schedule = readSchedule(note.trackers, type);
  if (schedule?.alerts && schedule.alerts.length > 0) {
    sources.push({ id: note.id, kind: 'item', schedule, title: context.titleOf(note), folder, gated, taskList: type === 'task' || undefined });
  }
  return sources;
}

/** A day alert of the calendar settings: so many days before, at a time. */
export type DayAlert = { days: number; at: string };

/**
 * Each live contact's yearly birthday with the birthday alert. Protected contacts ring nothing:
 * even the generic words would tell when someone's birthday is.
 */
export function birthdaySources(items: readonly NoteRecord[], alert: DayAlert | null, context: NoteSourceContext): ReminderSource[] {
  if (alert === null) return [];
  const sources: ReminderSource[] = [];
  for (const item of items) {
    if (item.type !== 'contact' || !alive(item) || context.isGated(item)) continue;
    const contact = parseContactBody(item.body);
    const birthday = contactBirthday(contact);
    if (birthday === null) continue;
    const name = contactDisplayName(item.title, contact);
    sources.push({
      id: item.id, kind: 'birthday', gated: false, title: name === '' ? context.titleOf(item) : name, folder: context.folderName(item.folderId),
      birthday: { month: birthday.month, day: birthday.day },
      // The ringing days come from `birthday`; the schedule's day is only its first, in a leap year.
      schedule: { day: `2000-${String(birthday.month).padStart(2, '0')}-${String(Math.min(birthday.day, daysInMonth(2000, birthday.month))).padStart(2, '0')}`, alerts: [alert] },
    });
  }
  return sources;
}

/** Each live vault item with an expiry day: its own expiry alerts, else the vault-expiry setting's alert. */
export function vaultExpirySources(items: readonly NoteRecord[], fallback: DayAlert | null, context: NoteSourceContext): ReminderSource[] {
  const sources: ReminderSource[] = [];
  for (const item of items) {
    if (!alive(item)) continue;
    const expiry = itemExpiryDay(item);
    if (expiry === null) continue;
    const own = readExpiryAlerts(item.trackers);
    const alerts = own.length > 0 ? own : fallback ? [fallback] : [];
    if (alerts.length === 0) continue;
    sources.push({
      id: item.id, kind: 'vault', gated: context.isGated(item), title: context.titleOf(item), folder: context.folderName(item.folderId),
      vaultExpiry: expiry, schedule: { day: expiry, alerts },
    });
  }
  return sources;
}

/** The daily check-in, from tomorrow once today's is done or skipped. */
export function checkInSource(time: string | null, doneToday: boolean, today: string): ReminderSource | null {
  if (time === null || !isValidTime(time)) return null;
  return {
    id: 'check-in', kind: 'checkIn', title: '', gated: false,
    schedule: { day: doneToday ? addDays(today, 1) : today, time, repeat: { every: 'day', interval: 1 }, alerts: [{ before: 0 }] },
  };
}

/** One alert when the next automatic backup is late: the last good one plus its period. */
export function backupSource(lastGood: number | null, periodMs: number): ReminderSource | null {
  if (lastGood === null || !Number.isFinite(lastGood) || periodMs <= 0) return null;
  const due = new Date(lastGood + periodMs);
  const pad = (value: number) => String(value).padStart(2, '0');
  return {
    id: 'backup-overdue', kind: 'backup', title: '', gated: false,
    schedule: { day: localDay(due), time: `${pad(due.getHours())}:${pad(due.getMinutes())}`, alerts: [{ before: 0 }] },
  };
}

/**
 * One source per timed dose of each medication whose reminders are on: daily (or on its own
 * repetition from its start), until its end; today's dose already taken does not ring.
 */
export function medicationSources(
  medications: readonly Medication[], enabled: readonly string[], today: string, taken: (logId: string, day: string) => boolean,
): ReminderSource[] {
  const sources: ReminderSource[] = [];
  for (const medication of medications) {
    if (typeof medication !== 'object' || medication === null || typeof medication.id !== 'string') continue;
    if (!enabled.includes(medication.id) || medication.deletedAt || medication.asNeeded) continue;
    const name = typeof medication.name === 'string' ? medication.name : '';
    const start = medication.startedAt && isValidDay(medication.startedAt.slice(0, 10)) ? medication.startedAt.slice(0, 10) : today;
    for (const dose of Array.isArray(medication.doses) ? medication.doses : []) {
      if (typeof dose !== 'object' || dose === null || typeof dose.id !== 'string' || typeof dose.time !== 'string' || !dose.time || !isValidTime(dose.time)) continue;
      const skip = [addDays(today, -1), today].filter((day) => taken(doseLogId(medication.id, dose.id), day));
      const until = medication.endsOn && isValidDay(medication.endsOn) ? { until: medication.endsOn } : {};
      sources.push({
        id: `medication:${medication.id}:${dose.id}`, kind: 'medication', title: name, gated: false, doseTime: dose.time,
        schedule: { day: start, time: dose.time, alerts: [{ before: 0 }], repeat: { ...(medication.repeat ?? { every: 'day', interval: 1 }), ...until, skip } },
      });
    }
  }
  return sources;
}

// ---------------------------------------------------------------------------------------------------
// Texts.

export type TitleSettings = {
  reminderTitles: boolean;
  reminderTitleKinds: { notes: boolean; tasks: boolean; birthdays: boolean; vault: boolean; medications: boolean };
};

export type ReminderTexts = { title: string; body: string };
type Translate = (key: string, values?: Record<string, unknown>) => string;

function titleKind(source: ReminderSource): keyof TitleSettings['reminderTitleKinds'] {
  if (source.kind === 'task' || source.taskList) return 'tasks';
  if (source.kind === 'birthday') return 'birthdays';
  if (source.kind === 'vault') return 'vault';
  if (source.kind === 'medication') return 'medications';
  return 'notes';
}

/**
 * The notification's title and body. Titles show only when the settings allow them for the kind
 * and the source is not gated; without them (and always for the lock screen) the generic words.
 */
export function alertTexts(
  source: ReminderSource, alert: PlannedAlert, settings: TitleSettings | null, translate: Translate, locale: string | undefined, now: number,
): ReminderTexts {
  const showTitle = settings !== null && settings.reminderTitles && settings.reminderTitleKinds[titleKind(source)] && !source.gated;
  const untitled = (text: string) => (text.trim() === '' ? translate('shell:reminders.untitled') : text);
  const dateOf = (day: string) => {
    const [year, month, date] = day.split('-').map(Number) as [number, number, number];
    return new Date(year, month - 1, date);
  };
  switch (source.kind) {
    case 'checkIn':
      return { title: translate('shell:reminders.checkIn'), body: '' };
    case 'backup':
      return { title: translate('shell:reminders.backupDue'), body: '' };
    case 'medication':
      return { title: showTitle && source.title.trim() !== '' ? source.title : translate('shell:reminders.medication'), body: source.doseTime ?? '' };
    case 'vault': {
      const day = source.vaultExpiry ?? alert.occurrence;
      const body = day === localDay(new Date(now))
        ? translate('shell:reminders.expiresToday')
        : translate('shell:reminders.expiresOn', { date: new Intl.DateTimeFormat(locale, { dateStyle: 'medium' }).format(dateOf(day)) });
      return { title: showTitle ? untitled(source.title) : translate('shell:reminders.vaultExpires'), body };
    }
    default: {
      const today = alert.occurrence === localDay(new Date(now));
      const time = source.schedule.time;
      let body: string;
      if (time) {
        const clock = new Intl.DateTimeFormat(locale, { timeStyle: 'short' }).format(new Date(alert.startsAt));
        body = today ? clock : `${new Intl.DateTimeFormat(locale, { dateStyle: 'medium' }).format(dateOf(alert.occurrence))} ${clock}`;
      } else {
        body = new Intl.DateTimeFormat(locale, today ? { weekday: 'long' } : { dateStyle: 'medium' }).format(dateOf(alert.occurrence));
      }
      if (!showTitle) return { title: translate('shell:reminders.reminder'), body };
      return { title: untitled(source.title), body: source.folder ? `${body} · ${source.folder}` : body };
    }
  }
}
