// What the day view writes into a journal entry's dose logs, and the limits the medication editor
// holds its fields to. Every function returns a new list; the logs passed in are not touched.

import { localDay, localTime } from '../syntax/days';
import { daysLeft, doseLogId, logsOfMedication, newDoseId, runOutDay, type DayMedication, type Medication, type MedicationDose, type MedicationLog } from './medicationSchedule';

export const SKIP_REASONS = ['forgot', 'ranOut', 'sideEffects', 'doctor', 'other'] as const;
export type SkipReason = (typeof SKIP_REASONS)[number];
export type Clock = { today: string; time: string; now: string };

export function clockOf(date: Date = new Date()): Clock {
  return { today: localDay(date), time: localTime(date), now: date.toISOString() };
}

/** The logs with the dose's status set; choosing the status it already has removes the log. */
export function setDoseStatus(logs: readonly MedicationLog[], logId: string, status: MedicationLog['status'], day: string, clock: Clock): MedicationLog[] {
  const existing = logs.find((log) => log.medicationId === logId);
  const rest = logs.filter((log) => log.medicationId !== logId);
  if (existing?.status === status) return rest;
  const log: MedicationLog = { medicationId: logId, status, ts: clock.now };
  if (status === 'taken' && day === clock.today) log.at = clock.time;
  return [...rest, log];
}

/** A taken log for every listed dose not taken yet (a time-of-day group, or one medication). */
export function markTaken(logs: readonly MedicationLog[], logIds: readonly string[], day: string, clock: Clock): MedicationLog[] {
  let out = [...logs];
  for (const logId of logIds) {
    if (out.some((log) => log.medicationId === logId && log.status === 'taken')) continue;
    out = setDoseStatus(out, logId, 'taken', day, clock);
  }
  return out;
}

/** An as-needed intake: one more taken log under a new dose id. */
export function logAsNeeded(logs: readonly MedicationLog[], medicationId: string, day: string, clock: Clock, doseId: string = newDoseId()): MedicationLog[] {
  const log: MedicationLog = { medicationId: doseLogId(medicationId, doseId), status: 'taken', ts: clock.now };
  if (day === clock.today) log.at = clock.time;
  return [...logs, log];
}

/** Sets the skip reason of a log; the same reason again removes it. */
export function toggleSkipReason(logs: readonly MedicationLog[], logId: string, reason: SkipReason, clock: Clock): MedicationLog[] {
  return logs.map((log) => {
    if (log.medicationId !== logId) return log;
    const next: MedicationLog = { ...log, ts: clock.now };
    if (log.reason === reason) delete next.reason;
    else next.reason = reason;
    return next;
  });
}

export const LOW_SUPPLY_DAYS = 7;
export type LowSupply = { key: 'medication.lowSupplyOn' | 'medication.lowSupply'; days: number; day?: string };

/** The low-supply warning when fewer than 7 days are left, else null. */
export function lowSupply(medication: Medication, remaining: number | null, day: string): LowSupply | null {
  const left = daysLeft(medication, remaining);
  if (left === null || left >= LOW_SUPPLY_DAYS) return null;
  const out = runOutDay(medication, remaining, day);
  return out ? { key: 'medication.lowSupplyOn', days: left, day: out } : { key: 'medication.lowSupply', days: left };
}

/** The log ids a medication of the day's list stands for (as-needed ones have none). */
export function logIdsOf(entry: DayMedication): string[] {
  return entry.asNeeded ? [] : entry.doses.map((dose) => doseLogId(entry.medication.id, dose.id));
}

export const asNeededCount = (logs: readonly MedicationLog[], medicationId: string): number =>
  logsOfMedication(logs, medicationId).filter((log) => log.status === 'taken').length;

// The medication editor's limits.
export const MAX_DOSE_TIMES = 6;
export const AMOUNT_RANGE = { min: 0.25, max: 99 } as const;

/** A typed amount (a decimal comma allowed) clamped to 0.25 to 99; unreadable or 0 gives 1. */
export function readAmount(text: string): number {
  const value = Number(text.trim().replace(',', '.'));
  if (!Number.isFinite(value) || value === 0 || text.trim() === '') return 1;
  return Math.min(AMOUNT_RANGE.max, Math.max(AMOUNT_RANGE.min, value));
}

/** A whole number of 1 to 24 for as-needed medications; otherwise none. */
export function readMaxPerDay(text: string, asNeeded: boolean): number | undefined {
  if (!asNeeded) return undefined;
  const value = Math.floor(Number(text));
  return Number.isFinite(value) && value >= 1 && value <= 24 ? value : undefined;
}

/** The doses with one more, at the previous dose's amount; null past six. */
export function addDose(doses: readonly MedicationDose[]): MedicationDose[] | null {
  if (doses.length >= MAX_DOSE_TIMES) return null;
  return [...doses, { id: doses.length === 0 ? 'main' : newDoseId(), amount: doses[doses.length - 1]?.amount ?? 1 }];
}

export type RepeatChoice = { kind: 'daily' } | { kind: 'weekdays'; weekdays: number[] } | { kind: 'everyDays'; days: number; afterTaken: boolean };

/** The stored repeat and after-taken flag of the editor's choice; every N days holds N to 2..365. */
export function repeatOfChoice(choice: RepeatChoice): { repeat?: Medication['repeat']; afterTaken?: true } {
  if (choice.kind === 'daily') return {};
  if (choice.kind === 'weekdays') return { repeat: { every: 'week', interval: 1, weekdays: [...new Set(choice.weekdays)].sort((a, b) => a - b) } };
  const days = Number.isFinite(choice.days) ? Math.min(365, Math.max(2, Math.floor(choice.days))) : 2;
  return { repeat: { every: 'day', interval: days }, ...(choice.afterTaken ? { afterTaken: true as const } : {}) };
}

/** An end day before the start is replaced by the start. */
export function endOnOrAfterStart(endsOn: string | undefined, startedAt: string): string | undefined {
  return endsOn !== undefined && endsOn < startedAt ? startedAt : endsOn;
}
