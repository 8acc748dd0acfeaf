// Which doses of a medication are due on a day, from the schedule in force then, and how long a supply
// lasts. Days are "YYYY-MM-DD" texts; "now" is the device's local date and time unless passed in.

import { occurrencesBetween, type CalendarRepeat } from '../calendar/schedule';
import { addDays, daysBetween, localDay, localTime, weekdayOf } from '../syntax/days';
import { isCountingEntry } from './medicationHistory';

export type MedicationDose = { id: string; amount: number; time?: string };
export type MedicationRepeat = Omit<CalendarRepeat, 'skip'>;
export type ScheduleEntry = {
  id: string;
  changedAt: string;
  editedAt: string;
  doses: MedicationDose[];
  asNeeded?: boolean;
  maxPerDay?: number;
  repeat?: MedicationRepeat;
  afterTaken?: boolean;
  endsOn?: string;
};
export type Medication = {
  id: string;
  startedAt?: string;
  deletedAt?: string;
  asNeeded?: boolean;
  maxPerDay?: number;
  repeat?: MedicationRepeat;
  afterTaken?: boolean;
  doses?: MedicationDose[];
  endsOn?: string;
  scheduleHistory?: unknown;
  [field: string]: unknown;
};

const EPOCH_DAY = '1970-01-01';
export const DEFAULT_DOSES: readonly MedicationDose[] = [{ id: 'main', amount: 1 }];

const dosesOrDefault = (doses: MedicationDose[] | undefined): MedicationDose[] => (doses && doses.length > 0 ? doses : [...DEFAULT_DOSES]);

export function doseLogId(medicationId: string, doseId: string): string {
  return doseId === 'main' ? medicationId : `${medicationId}~${doseId}`;
}

export function medicationOfLog(logId: string): string {
  const mark = logId.indexOf('~');
  return mark < 0 ? logId : logId.slice(0, mark);
}

export function doseOfLog(logId: string): string {
  const mark = logId.indexOf('~');
  return mark < 0 ? 'main' : logId.slice(mark + 1);
}

export function newDoseId(): string {
  return crypto.randomUUID().replace(/-/g, '').slice(0, 12);
}

/** The medication's own schedule fields as an entry that applies from its start. */
export function currentScheduleEntry(medication: Medication, id = 'current', editedAt = ''): ScheduleEntry {
  const entry: ScheduleEntry = { id, changedAt: medication.startedAt ?? EPOCH_DAY, editedAt, doses: dosesOrDefault(medication.doses) };
  if (medication.asNeeded) entry.asNeeded = true;
  if (medication.maxPerDay !== undefined) entry.maxPerDay = medication.maxPerDay;
  if (medication.repeat) entry.repeat = medication.repeat;
  if (medication.afterTaken) entry.afterTaken = true;
  if (medication.endsOn) entry.endsOn = medication.endsOn;
  return entry;
}

const compareEntries = (a: ScheduleEntry, b: ScheduleEntry): number =>
  a.changedAt !== b.changedAt ? (a.changedAt < b.changedAt ? -1 : 1)
    : a.editedAt !== b.editedAt ? (a.editedAt < b.editedAt ? -1 : 1)
      : a.id < b.id ? -1 : a.id > b.id ? 1 : 0;

/** The schedule in force on a day: the latest entry applying by then, else the earliest one. */
export function scheduleOn(medication: Medication, day: string): ScheduleEntry {
  const history = (Array.isArray(medication.scheduleHistory) ? medication.scheduleHistory : [])
    .filter((entry): entry is Record<string, unknown> => typeof entry === 'object' && entry !== null)
    .filter(isCountingEntry) as unknown as ScheduleEntry[];
  if (history.length === 0) return currentScheduleEntry(medication);
  // Entries a later edit covers from an earlier day are out of the running; the latest edit never is.
  const live = history.filter((entry) => !history.some((other) => other !== entry && other.editedAt > entry.editedAt && other.changedAt <= entry.changedAt));
  const sorted = [...live].sort(compareEntries);
  const applying = sorted.filter((entry) => entry.changedAt <= day);
  const chosen = applying.length > 0 ? applying[applying.length - 1]! : sorted[0]!;
  return { ...chosen, doses: dosesOrDefault(chosen.doses) };
}

function localDayOfStamp(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso.slice(0, 10) : localDay(date);
}

export function medicationActiveOn(medication: Medication, day: string): boolean {
  if (day < (medication.startedAt ?? EPOCH_DAY)) return false;
  if (medication.endsOn && day > medication.endsOn) return false;
  return !(medication.deletedAt && day > localDayOfStamp(medication.deletedAt));
}

export function isAfterTakenSchedule(entry: Pick<ScheduleEntry, 'asNeeded' | 'afterTaken' | 'repeat'>): boolean {
  return !entry.asNeeded && entry.afterTaken === true && entry.repeat?.every === 'day' && Math.floor(entry.repeat.interval) > 1;
}

export function occursOn(start: string, rule: MedicationRepeat | undefined, day: string): boolean {
  if (!rule) return true;
  if (rule.every === 'week' && rule.weekdays && rule.weekdays.length > 0 && !rule.weekdays.includes(weekdayOf(day))) return false;
  return occurrencesBetween(start, rule, day, day).length > 0;
}

export function firstOccurrenceFrom(start: string, rule: MedicationRepeat | undefined): string {
  for (let offset = 0; offset < 7; offset += 1) if (occursOn(start, rule, addDays(start, offset))) return addDays(start, offset);
  return addDays(start, 7);
}

/** Timed doses first by time (equal times keep their order), then untimed ones in their order. */
export function sortDoses(doses: readonly MedicationDose[]): MedicationDose[] {
  const timed = doses.map((dose, index) => ({ dose, index })).filter(({ dose }) => dose.time)
    .sort((a, b) => (a.dose.time! < b.dose.time! ? -1 : a.dose.time! > b.dose.time! ? 1 : a.index - b.index)).map(({ dose }) => dose);
  return [...timed, ...doses.filter((dose) => !dose.time)];
}

export function expectedDoses(medication: Medication, day: string): MedicationDose[] {
  if (!medicationActiveOn(medication, day)) return [];
  const schedule = scheduleOn(medication, day);
  if (schedule.asNeeded || isAfterTakenSchedule(schedule)) return [];
  if (schedule.endsOn && day > schedule.endsOn) return [];
  if (!occursOn(medication.startedAt ?? EPOCH_DAY, schedule.repeat, day)) return [];
  return sortDoses(schedule.doses);
}

export function asNeededOn(medication: Medication, day: string): boolean {
  return medicationActiveOn(medication, day) && scheduleOn(medication, day).asNeeded === true;
}

/** Units used per day on average under the current schedule; 0 for an as-needed medication. */
export function dailyUse(medication: Medication): number {
  if (medication.asNeeded) return 0;
  const total = dosesOrDefault(medication.doses).reduce((sum, dose) => sum + (Number.isFinite(dose.amount) ? dose.amount : 0), 0);
  const repeat = medication.repeat;
  if (!repeat) return total;
  const interval = Math.max(1, Math.floor(repeat.interval) || 1);
  if (repeat.every === 'day') return total / interval;
  if (repeat.every === 'week') return (total * (repeat.weekdays?.length || 1)) / (7 * interval);
  return total / 30;
}

export function daysLeft(medication: Medication, remaining: number | null | undefined): number | null {
  const use = dailyUse(medication);
  if (remaining === null || remaining === undefined || !(use > 0)) return null;
  return Math.floor(remaining / use);
}

export function runOutDay(medication: Medication, remaining: number | null | undefined, day: string): string | null {
  const left = daysLeft(medication, remaining);
  return left === null ? null : addDays(day, left);
}

/** The time moved by some minutes, or null when it is not a time or leaves the day. */
export function shiftTime(time: string, minutes: number): string | null {
  const match = /^([01]\d|2[0-3]):([0-5]\d)$/.exec(time);
  if (!match || !Number.isFinite(minutes)) return null;
  const moved = Number(match[1]) * 60 + Number(match[2]) + Math.trunc(minutes);
  if (moved < 0 || moved > 23 * 60 + 59) return null;
  return `${String(Math.floor(moved / 60)).padStart(2, '0')}:${String(moved % 60).padStart(2, '0')}`;
}

export type MedicationLog = { medicationId: string; status: 'taken' | 'skipped' | 'missed'; at?: string; reason?: string; ts?: string };
export type DayLogs = { date: string; logs: MedicationLog[] };

type JournalEntry = { type?: string; deleted?: number; trashed?: number; trackers?: Record<string, unknown> | null };

/** The dose logs kept on journal entries, one record per live entry with a day and logs. */
export function journalDayLogs(entries: readonly JournalEntry[]): DayLogs[] {
  const out: DayLogs[] = [];
  for (const entry of entries) {
    if (entry.type !== 'journal' || entry.deleted === 1 || entry.trashed === 1) continue;
    const date = entry.trackers?.journalDate;
    const logs = entry.trackers?.medications;
    if (typeof date !== 'string' || !Array.isArray(logs)) continue;
    const valid = logs.filter((log): log is MedicationLog => typeof log === 'object' && log !== null && typeof (log as MedicationLog).medicationId === 'string');
    if (valid.length > 0) out.push({ date, logs: valid });
  }
  return out;
}

/** Whether a dose (by its log id) was taken on a day, by any entry of that day. */
export function doseTakenOn(days: readonly DayLogs[]): (logId: string, day: string) => boolean {
  const taken = new Set<string>();
  for (const { date, logs } of days) for (const log of logs) if (log.status === 'taken') taken.add(`${log.medicationId}\n${date}`);
  return (logId, day) => taken.has(`${logId}\n${day}`);
}
export type Clock = { today: string; time: string };

function localClock(now: Date = new Date()): Clock {
  return { today: localDay(now), time: localTime(now) };
}

export function logsOfMedication(logs: readonly MedicationLog[], medicationId: string): MedicationLog[] {
  return logs.filter((log) => medicationOfLog(log.medicationId) === medicationId);
}

const logOfDose = (own: readonly MedicationLog[], medicationId: string, dose: MedicationDose) =>
  own.find((log) => log.medicationId === doseLogId(medicationId, dose.id));

/** The doses a day's record is judged by; today only those already logged or whose time has come. */
function dosesToAccount(medication: Medication, own: readonly MedicationLog[], day: string, clock: Clock): MedicationDose[] {
  const schedule = scheduleOn(medication, day);
  if (medicationActiveOn(medication, day) && isAfterTakenSchedule(schedule) && !(schedule.endsOn && day > schedule.endsOn)) {
    return own.length > 0 ? sortDoses(schedule.doses) : [];
  }
  const expected = expectedDoses(medication, day);
  if (day !== clock.today) return expected;
  return expected.filter((dose) => logOfDose(own, medication.id, dose) !== undefined || (dose.time !== undefined && dose.time < clock.time));
}

export function doseCounts(medication: Medication, logs: readonly MedicationLog[], day: string, clock: Clock = localClock()): { expected: number; taken: number } {
  const own = logsOfMedication(logs, medication.id);
  const doses = dosesToAccount(medication, own, day, clock);
  return { expected: doses.length, taken: doses.filter((dose) => logOfDose(own, medication.id, dose)?.status === 'taken').length };
}

export function medicationDayStatus(medication: Medication, logs: readonly MedicationLog[], day: string, clock: Clock = localClock()): MedicationLog['status'] | null {
  const own = logsOfMedication(logs, medication.id);
  if (own.length === 0) return null;
  const doses = dosesToAccount(medication, own, day, clock);
  if (doses.length === 0) {
    if (own.some((log) => log.status === 'taken')) return 'taken';
    if (own.some((log) => log.status === 'skipped')) return 'skipped';
    return own[0]!.status;
  }
  const statuses = doses.map((dose) => logOfDose(own, medication.id, dose)?.status);
  if (statuses.every((status) => status === 'taken')) return 'taken';
  if (statuses.every((status) => status === 'taken' || status === 'skipped')) return 'skipped';
  return 'missed';
}

type Refill = { id: string; at: string; count: number };

/** Units left since the latest refill, or null without one. */
export function remainingSupply(medication: Medication, days: readonly DayLogs[]): number | null {
  const refills = (Array.isArray(medication.refills) ? medication.refills : [])
    .filter((refill): refill is Refill => typeof refill === 'object' && refill !== null && typeof (refill as Refill).at === 'string' && Number.isFinite((refill as Refill).count));
  if (refills.length === 0) return null;
  const latest = refills.reduce((a, b) => (b.at > a.at ? b : a));
  const at = new Date(latest.at);
  const refillClock = Number.isNaN(at.getTime()) ? { today: latest.at.slice(0, 10), time: '00:00' } : localClock(at);
  let used = 0;
  for (const { date, logs } of days) {
    if (!date || date < refillClock.today) continue;
    const schedule = scheduleOn(medication, date);
    for (const log of logsOfMedication(logs, medication.id)) {
      if (log.status !== 'taken') continue;
      if (date === refillClock.today && !(log.at !== undefined && log.at >= refillClock.time)) continue;
      const dose = schedule.doses.find((entry) => entry.id === doseOfLog(log.medicationId));
      used += dose?.amount ?? schedule.doses[0]?.amount ?? 1;
    }
  }
  return Math.max(0, Math.round((latest.count - used) * 100) / 100);
}

export type AfterTakenState = {
  interval: number;
  lastTaken: string | null;
  dueDay: string;
  overdueDays: number;
  daysUntil: number;
  nextDay: string | null;
  takenOnDay: boolean;
  dueNow: boolean;
};

const allTaken = (medication: Medication, logs: readonly MedicationLog[], doses: readonly MedicationDose[]): boolean => {
  const own = logsOfMedication(logs, medication.id);
  return doses.every((dose) => logOfDose(own, medication.id, dose)?.status === 'taken');
};

/** Where an "every N days after the last intake" medication stands on a day, or null for other schedules. */
export function afterTakenState(medication: Medication, day: string, days: readonly DayLogs[], dayLogs?: readonly MedicationLog[], today?: string): AfterTakenState | null {
  const schedule = scheduleOn(medication, day);
  if (!medicationActiveOn(medication, day) || !isAfterTakenSchedule(schedule) || (schedule.endsOn && day > schedule.endsOn)) return null;
  const interval = Math.floor(schedule.repeat!.interval);
  const start = medication.startedAt ?? EPOCH_DAY;
  const lastTaken = days
    .filter(({ date }) => date && date < day && date >= start)
    .filter(({ date, logs }) => allTaken(medication, logs, scheduleOn(medication, date).doses))
    .reduce<string | null>((latest, { date }) => (latest === null || date > latest ? date : latest), null);
  const dueDay = lastTaken ? addDays(lastTaken, interval) : start;
  const logs = dayLogs ?? days.find(({ date }) => date === day)?.logs ?? [];
  const takenOnDay = allTaken(medication, logs, schedule.doses);
  const overdueDays = !takenOnDay && day > dueDay ? daysBetween(dueDay, day) : 0;
  const next = takenOnDay ? addDays(day, interval) : dueDay;
  const end = schedule.endsOn ?? medication.endsOn;
  const nextDay = end && next > end ? null : next;
  const daysUntil = nextDay === null ? 0 : takenOnDay ? interval : Math.max(0, daysBetween(day, dueDay));
  const dueNow = day === dueDay || ((today === undefined || day === today) && day > dueDay) || logsOfMedication(logs, medication.id).length > 0;
  return { interval, lastTaken, dueDay, overdueDays, daysUntil, nextDay, takenOnDay, dueNow };
}

export type DayMedication = { medication: Medication; doses: MedicationDose[]; asNeeded?: true; afterTaken?: AfterTakenState };

/** The day's medication list over the live medications, in their order. */
export function medicationsForDay(medications: readonly Medication[], logs: readonly MedicationLog[], day: string, days: readonly DayLogs[], today?: string): DayMedication[] {
  const out: DayMedication[] = [];
  for (const medication of medications) {
    if (medication.deletedAt) continue;
    const active = medicationActiveOn(medication, day);
    const schedule = scheduleOn(medication, day);
    if (active && schedule.asNeeded) {
      out.push({ medication, doses: [], asNeeded: true });
      continue;
    }
    if (active && isAfterTakenSchedule(schedule) && !(schedule.endsOn && day > schedule.endsOn)) {
      const state = afterTakenState(medication, day, days, logs, today);
      if (state?.dueNow) out.push({ medication, doses: sortDoses(schedule.doses), afterTaken: state });
      continue;
    }
    const expected = expectedDoses(medication, day);
    if (expected.length > 0) {
      out.push({ medication, doses: expected });
      continue;
    }
    const own = logsOfMedication(logs, medication.id);
    if (own.length === 0) continue;
    const known = dosesOrDefault(medication.doses);
    const ids = own.map((log) => doseOfLog(log.medicationId));
    if (ids.every((id) => known.some((dose) => dose.id === id))) out.push({ medication, doses: sortDoses(known.filter((dose) => ids.includes(dose.id))) });
    else out.push({ medication, doses: [], asNeeded: true });
  }
  return out;
}

/** After-taken medications not due now, with days to go, soonest first. */
export function upcomingAfterTaken(medications: readonly Medication[], day: string, days: readonly DayLogs[], logs: readonly MedicationLog[], today?: string): DayMedication[] {
  return medications
    .filter((medication) => !medication.deletedAt)
    .map((medication, order) => ({ medication, order, state: afterTakenState(medication, day, days, logs, today) }))
    .filter(({ state }) => state !== null && !state.dueNow && state.daysUntil > 0 && state.nextDay !== null)
    .sort((a, b) => a.state!.daysUntil - b.state!.daysUntil || a.order - b.order)
    .map(({ medication, state }) => ({ medication, doses: sortDoses(scheduleOn(medication, day).doses), afterTaken: state! }));
}

export function dayTotals(list: readonly DayMedication[], logs: readonly MedicationLog[]): { doses: number; taken: number } {
  let doses = 0;
  let taken = 0;
  for (const entry of list) {
    if (entry.asNeeded) continue;
    const own = logsOfMedication(logs, entry.medication.id);
    doses += entry.doses.length;
    taken += entry.doses.filter((dose) => logOfDose(own, entry.medication.id, dose)?.status === 'taken').length;
  }
  return { doses, taken };
}

export type DoseGroup = 'morning' | 'afternoon' | 'evening' | 'anytime';
export type DoseRow = { medication: Medication; dose: MedicationDose; position: number; doseCount: number; logId: string; group: DoseGroup; afterTaken?: AfterTakenState };
const GROUP_ORDER: readonly DoseGroup[] = ['morning', 'afternoon', 'evening', 'anytime'];

function groupOf(time: string | undefined): DoseGroup {
  if (!time) return 'anytime';
  if (time < '12:00') return 'morning';
  return time < '17:00' ? 'afternoon' : 'evening';
}

/** The scheduled doses of the day's list as rows by time of day; empty groups are left out. */
export function groupDoses(list: readonly DayMedication[]): { group: DoseGroup; rows: DoseRow[] }[] {
  const rows: DoseRow[] = list.filter((entry) => !entry.asNeeded).flatMap((entry) => entry.doses.map((dose, position) => ({
    medication: entry.medication, dose, position, doseCount: entry.doses.length, logId: doseLogId(entry.medication.id, dose.id), group: groupOf(dose.time),
    ...(entry.afterTaken ? { afterTaken: entry.afterTaken } : {}),
  })));
  const timed = rows.map((row, index) => ({ row, index })).filter(({ row }) => row.dose.time)
    .sort((a, b) => (a.row.dose.time! < b.row.dose.time! ? -1 : a.row.dose.time! > b.row.dose.time! ? 1 : a.index - b.index)).map(({ row }) => row);
  const ordered = [...timed, ...rows.filter((row) => !row.dose.time)];
  return GROUP_ORDER.map((group) => ({ group, rows: ordered.filter((row) => row.group === group) })).filter(({ rows: inGroup }) => inGroup.length > 0);
}

/** Two columns of groups as even as their rows allow (each group weighs its rows + 1); one with fewer than two. */
export function splitColumns<T extends { rows: readonly unknown[] }>(groups: readonly T[]): T[][] {
  if (groups.length < 2) return [[...groups]];
  const weights = groups.map((group) => group.rows.length + 1);
  const total = weights.reduce((sum, weight) => sum + weight, 0);
  let best = 1;
  let bestGap = Infinity;
  let left = 0;
  for (let split = 1; split < groups.length; split += 1) {
    left += weights[split - 1]!;
    const gap = Math.abs(total - 2 * left);
    if (gap < bestGap) {
      bestGap = gap;
      best = split;
    }
  }
  return [groups.slice(0, best), groups.slice(best)];
}

/** Sets (or, with null, removes) the intake time of the first taken log with the id. */
export function setTakenTime(logs: readonly MedicationLog[], logId: string, time: string | null, now: string = new Date().toISOString()): MedicationLog[] {
  if (time !== null && shiftTime(time, 0) === null) return [...logs];
  const index = logs.findIndex((log) => log.medicationId === logId && log.status === 'taken');
  if (index < 0 || (logs[index]!.at ?? null) === time) return [...logs];
  const changed: MedicationLog = { ...logs[index]!, ts: now };
  if (time === null) delete changed.at;
  else changed.at = time;
  return logs.map((log, position) => (position === index ? changed : log));
}
