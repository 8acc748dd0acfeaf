import { addDays, addMonths, dayNumber, daysBetween, isValidDay, isValidTime, localDay, monthsBetween, weekdayOf } from './days';
import { scanFenceLine, type OpenFence } from './fence';
import { collapseSpaces, placeToken } from './taskTokens';

// Reminder tokens ":remind[...]" on task lines: the grammar, its canonical writing and the next-day rule.

export { isValidDay } from './days';

export type RepeatUnit = 'd' | 'w' | 'm' | 'y';
export type RepeatRule = { mode: 'after' | 'schedule'; interval: number; unit: RepeatUnit; weekdays?: number[] };
export type ReminderSpec = { start?: string; day: string; alertDay?: string; time?: string; repeat?: RepeatRule };

const WEEKDAY_NAMES = ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat'] as const;
const INTERVAL = '([1-9]\\d{0,2})';
const BODY = /^[a-z0-9: +,.@-]{10,96}$/;
const TOKEN = /:remind\[([^\]]*)\]/g;

/** Every ":remind[…]" token of a text, valid or not, its body in group 1: the one way to find them. */
export const reminderTokens = (): RegExp => new RegExp(TOKEN.source, 'g');
const MAX_SPAN = 366;

function parseDays(list: string): number[] | null {
  const names = list.split(',');
  if (names.length < 1 || names.length > 7) return null;
  const days = new Set<number>();
  for (const name of names) {
    const index = (WEEKDAY_NAMES as readonly string[]).indexOf(name);
    if (index < 0) return null;
    days.add(index);
  }
  return [...days].sort((a, b) => a - b);
}

export function parseRepeatRule(text: string): RepeatRule | null {
  const after = new RegExp(`^\\+${INTERVAL}([dwmy])$`).exec(text);
  if (after) return { mode: 'after', interval: Number(after[1]), unit: after[2] as RepeatUnit };
  switch (text) {
    case 'daily': return { mode: 'schedule', interval: 1, unit: 'd' };
    case 'weekdays': return { mode: 'schedule', interval: 1, unit: 'w', weekdays: [1, 2, 3, 4, 5] };
    case 'weekly': return { mode: 'schedule', interval: 1, unit: 'w' };
    case 'monthly': return { mode: 'schedule', interval: 1, unit: 'm' };
    case 'yearly': return { mode: 'schedule', interval: 1, unit: 'y' };
  }
  const weekly = /^weekly ([a-z,]+)$/.exec(text);
  if (weekly) {
    const weekdays = parseDays(weekly[1]!);
    return weekdays ? { mode: 'schedule', interval: 1, unit: 'w', weekdays } : null;
  }
  const every = new RegExp(`^every ${INTERVAL}([dwmy])(?: ([a-z,]+))?$`).exec(text);
  if (!every) return null;
  const unit = every[2] as RepeatUnit;
  if (every[3] === undefined) return { mode: 'schedule', interval: Number(every[1]), unit };
  if (unit !== 'w') return null;
  const weekdays = parseDays(every[3]);
  return weekdays ? { mode: 'schedule', interval: Number(every[1]), unit, weekdays } : null;
}

export function parseReminderBody(body: string): ReminderSpec | null {
  if (!BODY.test(body)) return null;
  const match = /^(?:(\d{4}-\d{2}-\d{2})\.\.)?(\d{4}-\d{2}-\d{2})(?:(?: @(\d{4}-\d{2}-\d{2}))? (\d{2}:\d{2}))?(?: (.+))?$/.exec(body);
  if (!match) return null;
  const [, start, day, alertDay, time, ruleText] = match;
  if (!isValidDay(day!)) return null;
  const spec: ReminderSpec = { day: day! };
  if (start !== undefined) {
    if (!isValidDay(start)) return null;
    const span = daysBetween(start, day!);
    if (span <= 0 || span > MAX_SPAN) return null;
    spec.start = start;
  }
  if (time !== undefined) {
    if (!isValidTime(time)) return null;
    if (alertDay !== undefined) {
      if (!isValidDay(alertDay)) return null;
      if (alertDay !== day) spec.alertDay = alertDay;
    }
    spec.time = time;
  }
  if (ruleText !== undefined) {
    const repeat = parseRepeatRule(ruleText);
    if (!repeat) return null;
    spec.repeat = repeat;
  }
  return spec;
}

function formatRule(rule: RepeatRule): string {
  const interval = Math.min(999, Math.max(1, Math.floor(rule.interval)));
  if (rule.mode === 'after') return `+${interval}${rule.unit}`;
  const days = rule.weekdays && rule.weekdays.length > 0 ? [...new Set(rule.weekdays)].sort((a, b) => a - b) : null;
  const dayText = days ? days.map((day) => WEEKDAY_NAMES[day]).join(',') : '';
  if (interval === 1) {
    if (rule.unit === 'd') return 'daily';
    if (rule.unit === 'm') return 'monthly';
    if (rule.unit === 'y') return 'yearly';
    if (days && days.join() === '1,2,3,4,5') return 'weekdays';
    return days ? `weekly ${dayText}` : 'weekly';
  }
  return `every ${interval}${rule.unit}${days && rule.unit === 'w' ? ` ${dayText}` : ''}`;
}

export function formatReminderBody(spec: ReminderSpec): string {
  let text = spec.day;
  if (spec.start !== undefined) {
    const span = daysBetween(spec.start, spec.day);
    if (span > 0 && span <= MAX_SPAN) text = `${spec.start}..${spec.day}`;
  }
  if (spec.time !== undefined) text += spec.alertDay !== undefined && spec.alertDay !== spec.day ? ` @${spec.alertDay} ${spec.time}` : ` ${spec.time}`;
  if (spec.repeat) text += ` ${formatRule(spec.repeat)}`;
  return text;
}

export const reminderToken = (spec: ReminderSpec): string => `:remind[${formatReminderBody(spec)}]`;

const validReminder = (match: RegExpExecArray): boolean => parseReminderBody(match[1]!) !== null;

export function readReminder(text: string): ReminderSpec | null {
  for (const match of text.matchAll(reminderTokens())) {
    const spec = parseReminderBody(match[1]!);
    if (spec) return spec;
  }
  return null;
}

export function setReminder(text: string, spec: ReminderSpec | null): string {
  return placeToken(text, TOKEN, validReminder, spec === null ? null : reminderToken(spec));
}

export function stripReminders(text: string): string {
  let changed = false;
  const result = text.replace(reminderTokens(), (whole: string, body: string) => {
    if (parseReminderBody(body) === null) return whole;
    changed = true;
    return '';
  });
  return changed ? collapseSpaces(result) : text;
}

const OPEN_TASK = /^(?:[ \t]*>[ \t]?)*[ \t]*[-*+][ \t]+\[ \][ \t]+(.*)$/;

export type TaskReminder = { lineIdx: number; text: string; reminder: ReminderSpec };

export function listTaskReminders(body: string): TaskReminder[] {
  if (!body.includes(':remind[')) return [];
  const found: TaskReminder[] = [];
  let fence: OpenFence | null = null;
  body.split('\n').forEach((rawLine, lineIdx) => {
    const line = rawLine.replace(/\r$/, '');
    const scan = scanFenceLine(fence, line);
    const inside = fence !== null || scan.isFence;
    fence = scan.fence;
    if (inside) return;
    const task = OPEN_TASK.exec(line.replace(/&nbsp;/g, ' '));
    if (!task) return;
    const reminder = readReminder(task[1]!);
    if (reminder) found.push({ lineIdx, text: task[1]!, reminder });
  });
  return found;
}

function weekStart(day: string): number {
  return dayNumber(day) - weekdayOf(day);
}

/** The next date a reminder falls on after `from` (a completion day for after-mode rules). */
export function nextReminderDay(spec: ReminderSpec, from: string): string | null {
  const rule = spec.repeat;
  if (!rule) return null;
  const interval = Math.min(999, Math.max(1, Math.floor(rule.interval)));
  if (rule.mode === 'after') {
    if (rule.unit === 'd') return addDays(from, interval);
    if (rule.unit === 'w') return addDays(from, 7 * interval);
    return addMonths(from, rule.unit === 'm' ? interval : 12 * interval);
  }
  const anchor = spec.day;
  const reference = from > anchor ? from : anchor;
  if (rule.unit === 'd') {
    const steps = Math.floor(daysBetween(anchor, reference) / interval) + 1;
    return addDays(anchor, steps * interval);
  }
  if (rule.unit === 'm' || rule.unit === 'y') {
    const step = rule.unit === 'm' ? interval : 12 * interval;
    const tries = rule.unit === 'm' ? 24 : 12;
    let count = Math.max(1, Math.floor(monthsBetween(anchor, reference) / step));
    for (let attempt = 0; attempt < tries; attempt += 1, count += 1) {
      const candidate = addMonths(anchor, count * step);
      if (candidate > reference) return candidate;
    }
    return addMonths(anchor, (count + 1) * step);
  }
  const weekdays = rule.weekdays && rule.weekdays.length > 0 ? [...new Set(rule.weekdays)].sort((a, b) => a - b) : [weekdayOf(anchor)];
  const anchorWeek = weekStart(anchor);
  const weeks = Math.floor((weekStart(reference) - anchorWeek) / 7);
  let round = Math.max(0, Math.floor(weeks / interval));
  for (let iteration = 0; iteration < 500; iteration += 1, round += 1) {
    const week = anchorWeek + round * interval * 7;
    for (const weekday of weekdays) {
      const candidate = addDays('1970-01-01', week + weekday);
      if (candidate > reference) return candidate;
    }
  }
  return addDays(reference, 7 * interval);
}

function shifted(spec: ReminderSpec, day: string, keepAlert: (alertDay: string) => boolean): ReminderSpec {
  const distance = daysBetween(spec.day, day);
  const next: ReminderSpec = { ...spec, day };
  if (spec.start !== undefined) next.start = addDays(spec.start, distance);
  delete next.alertDay;
  if (spec.alertDay !== undefined) {
    const alertDay = addDays(day, daysBetween(spec.day, spec.alertDay));
    if (alertDay !== day && keepAlert(alertDay)) next.alertDay = alertDay;
  }
  return next;
}

export function advanceReminder(spec: ReminderSpec, from: string): ReminderSpec {
  const day = nextReminderDay(spec, from);
  return day === null ? spec : shifted(spec, day, () => true);
}

export function moveReminder(spec: ReminderSpec, newDay: string): ReminderSpec {
  return shifted(spec, newDay, (alertDay) => alertDay > newDay);
}

export type DayPick = { key: 'today' | 'tomorrow' | 'nextWeek'; day: string };
export type TimePick = { key: 'laterToday' | 'tomorrow' | 'nextWeek'; day: string; time: string };

function nextMonday(today: string): string {
  const weekday = weekdayOf(today);
  return addDays(today, weekday === 0 ? 1 : 8 - weekday);
}

export function reminderDayPicks(now: Date): DayPick[] {
  const today = localDay(now);
  return [
    { key: 'today', day: today },
    { key: 'tomorrow', day: addDays(today, 1) },
    { key: 'nextWeek', day: nextMonday(today) },
  ];
}

export function reminderTimePicks(now: Date, defaultTime = '09:00'): TimePick[] {
  const today = localDay(now);
  const time = isValidTime(defaultTime) ? defaultTime : '09:00';
  const picks: TimePick[] = [];
  // A part-started hour counts as the next one, so "later today" is always at least two hours away.
  const hour = now.getHours() + (now.getMinutes() > 0 ? 1 : 0);
  if (hour <= 20) {
    const later = Math.min(21, hour + 2);
    picks.push({ key: 'laterToday', day: today, time: `${String(later).padStart(2, '0')}:00` });
  }
  picks.push({ key: 'tomorrow', day: addDays(today, 1), time }, { key: 'nextWeek', day: nextMonday(today), time });
  return picks;
}
