// Merging two copies of one medication keeps what either device recorded about its past: dosage
// changes, refills and schedule changes are unions, and the medication then follows its latest
// schedule entry.

type Medication = Record<string, unknown>;
type Entry = Record<string, unknown>;

const SCHEDULE_FIELDS = ['asNeeded', 'maxPerDay', 'repeat', 'afterTaken', 'doses', 'endsOn'] as const;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
const entries = (value: unknown): Entry[] => (Array.isArray(value) ? value.filter(isRecord) : []);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** A schedule entry counts only with its identifying texts and a dose list. */
export function isCountingEntry(entry: Entry): boolean {
  return typeof entry.id === 'string' && typeof entry.changedAt === 'string' && typeof entry.editedAt === 'string' && Array.isArray(entry.doses);
}

function compareEntries(a: Entry, b: Entry): number {
  if (text(a.changedAt) !== text(b.changedAt)) return text(a.changedAt) < text(b.changedAt) ? -1 : 1;
  if (text(a.editedAt) !== text(b.editedAt)) return text(a.editedAt) < text(b.editedAt) ? -1 : 1;
  return text(a.id) < text(b.id) ? -1 : text(a.id) > text(b.id) ? 1 : 0;
}

/** The entry in force now; an entry is superseded by a later edit applying from an earlier day. */
export function latestScheduleEntry(history: unknown): Entry | null {
  const counting = entries(history).filter(isCountingEntry);
  const live = counting.filter(
    (entry) => !counting.some((other) => other !== entry && text(other.editedAt) > text(entry.editedAt) && text(other.changedAt) <= text(entry.changedAt)),
  );
  return live.reduce<Entry | null>((latest, entry) => (latest === null || compareEntries(entry, latest) > 0 ? entry : latest), null);
}

function isDefaultDoses(doses: unknown): boolean {
  if (!Array.isArray(doses) || doses.length !== 1) return false;
  const dose: unknown = doses[0];
  return isRecord(dose) && dose.id === 'main' && dose.amount === 1 && (dose.time === undefined || dose.time === null || dose.time === '');
}

export function applyScheduleEntry(medication: Medication, entry: Entry): Medication {
  const out: Medication = { ...medication };
  for (const field of SCHEDULE_FIELDS) delete out[field];
  for (const field of SCHEDULE_FIELDS) {
    if (entry[field] === undefined) continue;
    if (field === 'doses' && isDefaultDoses(entry.doses)) continue;
    out[field] = entry[field];
  }
  return out;
}

function stableSort<T>(list: T[], key: (item: T) => string): T[] {
  return list
    .map((item, index) => ({ item, index }))
    .sort((a, b) => (key(a.item) < key(b.item) ? -1 : key(a.item) > key(b.item) ? 1 : a.index - b.index))
    .map(({ item }) => item);
}

/** Merges the histories of the other copy into the winner's. */
export function mergeMedicationHistory(winner: Medication, other: Medication): Medication {
  const out: Medication = { ...winner };

  const winnerDosage = entries(winner.dosageHistory);
  const unmatched = new Map<string, number>();
  const dosageKey = (entry: Entry): string => JSON.stringify([entry.dosage ?? null, entry.changedAt ?? null]);
  for (const entry of winnerDosage) unmatched.set(dosageKey(entry), (unmatched.get(dosageKey(entry)) ?? 0) + 1);
  const extraDosage = entries(other.dosageHistory).filter((entry) => {
    const left = unmatched.get(dosageKey(entry)) ?? 0;
    if (left > 0) {
      unmatched.set(dosageKey(entry), left - 1);
      return false;
    }
    return true;
  });
  if (winner.dosageHistory !== undefined || extraDosage.length > 0) {
    out.dosageHistory = stableSort([...winnerDosage, ...extraDosage], (entry) => text(entry.changedAt));
  }

  const winnerRefills = entries(winner.refills);
  const refillIds = new Set(winnerRefills.map((entry) => entry.id));
  const extraRefills = entries(other.refills).filter((entry) => !refillIds.has(entry.id));
  if (winner.refills !== undefined || extraRefills.length > 0) {
    out.refills = stableSort([...winnerRefills, ...extraRefills], (entry) => text(entry.at));
  }

  const winnerSchedules = entries(winner.scheduleHistory);
  const otherSchedules = entries(other.scheduleHistory);
  if (winnerSchedules.length === 0 && otherSchedules.length > 0) {
    if (out.form === undefined && other.form !== undefined) out.form = other.form;
    if (out.color === undefined && other.color !== undefined) out.color = other.color;
  }
  const scheduleIds = new Set(winnerSchedules.map((entry) => entry.id));
  const extraSchedules = otherSchedules.filter((entry) => !scheduleIds.has(entry.id));
  if (winner.scheduleHistory !== undefined || extraSchedules.length > 0) {
    out.scheduleHistory = stableSort([...winnerSchedules, ...extraSchedules], (entry) => text(entry.changedAt));
  }
  const latest = latestScheduleEntry(out.scheduleHistory);
  return latest ? applyScheduleEntry(out, latest) : out;
}
