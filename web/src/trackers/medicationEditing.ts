// Changes to the medication list from the medication editor. A schedule change is kept as a dated entry of
// the schedule history, so past days keep being judged by the plan that held then.

import { localDay } from '../syntax/days';
import { applyScheduleEntry, isCountingEntry, latestScheduleEntry } from './medicationHistory';
import { currentScheduleEntry, DEFAULT_DOSES, type Medication, type ScheduleEntry } from './medicationSchedule';

type Clock = { today: string; now: string };

function localClock(date: Date = new Date()): Clock {
  return { today: localDay(date), now: date.toISOString() };
}

const cleanName = (name: string): string => name.trim().slice(0, 50);
const cleanDosage = (dosage: string): string => dosage.trim().slice(0, 30);

export function addMedication(list: readonly Medication[], name: string, dosage: string, clock: Clock = localClock()): Medication[] {
  const cleaned = cleanName(name);
  if (cleaned === '') return [...list];
  const dose = cleanDosage(dosage);
  const medication: Medication = {
    id: crypto.randomUUID(),
    name: cleaned,
    dosage: dose,
    timing: 'morning',
    startedAt: clock.today,
    updatedAt: clock.now,
    scheduleHistory: [{ id: crypto.randomUUID(), changedAt: clock.today, editedAt: clock.now, doses: [...DEFAULT_DOSES] }],
  };
  if (dose) medication.dosageHistory = [{ dosage: dose, changedAt: clock.today }];
  return [...list, medication];
}

export function deleteMedication(list: readonly Medication[], id: string, clock: Clock = localClock()): Medication[] {
  return list.map((medication) => (medication.id === id ? { ...medication, deletedAt: clock.now, updatedAt: clock.now } : medication));
}

/** What decides whether two versions of a medication follow the same plan. */
export function scheduleSignature(medication: Medication): string {
  const current = currentScheduleEntry(medication);
  return JSON.stringify([current.doses, current.asNeeded === true, current.maxPerDay ?? null, current.repeat ?? null, current.afterTaken === true, current.endsOn ?? null]);
}

function scheduleEntryOf(medication: Medication, id: string, changedAt: string, editedAt: string): ScheduleEntry {
  return { ...currentScheduleEntry(medication, id, editedAt), changedAt };
}

export type MedicationChanges = Partial<Record<'form' | 'color' | 'startedAt' | 'timing' | 'asNeeded' | 'maxPerDay' | 'repeat' | 'afterTaken' | 'doses' | 'endsOn', unknown>>;

export function updateMedication(
  list: readonly Medication[],
  id: string,
  name: string,
  dosage: string,
  changes: MedicationChanges,
  refillCount: number | null,
  restart: boolean,
  clock: Clock = localClock(),
): Medication[] {
  const cleaned = cleanName(name);
  const old = list.find((medication) => medication.id === id);
  if (cleaned === '' || !old) return [...list];
  const dose = cleanDosage(dosage);
  let next: Medication = { ...old, name: cleaned, dosage: dose };
  for (const [field, value] of Object.entries(changes)) {
    if (field === 'startedAt' && value === undefined) continue;
    if (value === undefined || value === null) delete next[field];
    else next[field] = value;
  }
  const oldStart = old.startedAt ?? '1970-01-01';
  const start = next.startedAt ?? oldStart;
  if (['name', 'dosage', 'form', 'color', 'startedAt'].some((field) => JSON.stringify(next[field] ?? null) !== JSON.stringify(old[field] ?? null))) next.updatedAt = clock.now;

  if (restart) {
    next.dosageHistory = dose ? [{ dosage: dose, changedAt: start }] : [];
    const entry = scheduleEntryOf(next, crypto.randomUUID(), start, clock.now);
    next.scheduleHistory = [entry];
    next = applyScheduleEntry(next, entry as unknown as Record<string, unknown>) as Medication;
  } else {
    const dosageHistory = Array.isArray(old.dosageHistory) ? [...(old.dosageHistory as { dosage: string; changedAt: string }[])] : [];
    if (start !== oldStart && dosageHistory[0]?.changedAt === oldStart) dosageHistory[0] = { ...dosageHistory[0], changedAt: start };
    if (dose !== (old.dosage ?? '')) dosageHistory.push({ dosage: dose, changedAt: clock.today });
    if (dosageHistory.length > 0 || old.dosageHistory !== undefined) next.dosageHistory = dosageHistory;
    if (scheduleSignature(next) !== scheduleSignature(old)) {
      const kept = (Array.isArray(old.scheduleHistory) ? old.scheduleHistory : [])
        .filter((entry): entry is Record<string, unknown> => typeof entry === 'object' && entry !== null && isCountingEntry(entry as Record<string, unknown>));
      const history: Record<string, unknown>[] = kept.length > 0
        ? kept
        : [scheduleEntryOf(old, crypto.randomUUID(), oldStart, typeof old.updatedAt === 'string' ? old.updatedAt : '') as unknown as Record<string, unknown>];
      const changedAt = clock.today > start ? clock.today : start;
      const entry = scheduleEntryOf(next, crypto.randomUUID(), changedAt, clock.now) as unknown as Record<string, unknown>;
      next.scheduleHistory = [...history.filter((other) => other.changedAt !== changedAt), entry];
      next = applyScheduleEntry(next, latestScheduleEntry(next.scheduleHistory)!) as Medication;
    }
  }
  if (refillCount !== null && Number.isFinite(refillCount) && refillCount >= 0) {
    next.refills = [...(Array.isArray(old.refills) ? old.refills : []), { id: crypto.randomUUID(), at: clock.now, count: refillCount }];
  }
  return list.map((medication) => (medication.id === id ? next : medication));
}
