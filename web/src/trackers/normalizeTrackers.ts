// Validation of a journal entry's tracker values, applied on every read so that a value written by
// an older or foreign client never reaches a chart or an editor in a shape it cannot handle.

export type TrackerValues = Record<string, unknown>;

const NUMBER_KEYS = [
  'mood', 'sleepScore', 'heartRate', 'hrv', 'bloodOxygen', 'respiratoryRate', 'bloodGlucose', 'energy', 'focus',
  'weight', 'bodyFat', 'steps', 'water', 'screenTime', 'caffeine', 'mindfulness', 'pain', 'social',
] as const;
const SLEEP_QUALITIES = new Set(['terrible', 'poor', 'okay', 'good', 'great']);
const ACTIVITIES = new Set(['sedentary', 'light', 'moderate', 'active', 'intense']);
const SYNCED_ACTIVITIES = new Set(['light', 'moderate', 'active', 'intense']);
const MEDICATION_STATUSES = new Set(['taken', 'skipped', 'missed']);
export const HEALTH_SYNCED_METRICS = [
  'steps', 'sleep', 'heartRate', 'hrv', 'bloodPressure', 'bloodOxygen', 'respiratoryRate', 'bloodGlucose',
  'weight', 'bodyFat', 'water', 'caffeine', 'mindfulness', 'activity',
] as const;
const SYNCED = new Set<string>(HEALTH_SYNCED_METRICS);
const DAY = /^\d{4}-\d{2}-\d{2}$/;
const REMOVE = Symbol('remove');

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const text = (value: unknown): value is string => typeof value === 'string';

type Result = unknown | typeof REMOVE;

function sleep(value: unknown): Result {
  if (!isRecord(value)) return REMOVE;
  const qualityValid = text(value.quality) && SLEEP_QUALITIES.has(value.quality);
  const hours = value.hours;
  const hoursValid = finite(hours) && ((hours > 0 && hours <= 24) || (hours === 0 && qualityValid));
  if (!qualityValid && !hoursValid) return REMOVE;
  if ((qualityValid || !('quality' in value)) && (hoursValid || !('hours' in value))) return value;
  const out: Record<string, unknown> = { ...value };
  if (!hoursValid) delete out.hours;
  if (!qualityValid) delete out.quality;
  return out;
}

function bloodPressure(value: unknown): Result {
  if (!isRecord(value)) return REMOVE;
  const systolic = finite(value.systolic);
  const diastolic = finite(value.diastolic);
  if (!systolic && !diastolic) return REMOVE;
  if ((systolic || !('systolic' in value)) && (diastolic || !('diastolic' in value))) return value;
  const out: Record<string, unknown> = { ...value };
  if (!systolic) delete out.systolic;
  if (!diastolic) delete out.diastolic;
  return out;
}

function textList(value: unknown): Result {
  if (!Array.isArray(value)) return REMOVE;
  return value.every(text) ? value : value.filter(text);
}

function habits(value: unknown): Result {
  if (!isRecord(value)) return REMOVE;
  const entries = Object.entries(value);
  const kept = entries.filter(([, done]) => typeof done === 'boolean');
  return kept.length === entries.length ? value : Object.fromEntries(kept);
}

function medication(entry: unknown): boolean {
  if (!isRecord(entry) || !text(entry.medicationId) || !text(entry.status) || !MEDICATION_STATUSES.has(entry.status)) return false;
  return ['at', 'reason', 'ts'].every((key) => entry[key] === undefined || text(entry[key]));
}

function medications(value: unknown): Result {
  if (!Array.isArray(value)) return REMOVE;
  return value.every(medication) ? value : value.filter(medication);
}

function customEntry(entry: unknown): Record<string, unknown> | null {
  if (!isRecord(entry) || !text(entry.trackerId)) return null;
  const value = entry.value;
  if (!(typeof value === 'boolean' || text(value) || finite(value))) return null;
  let out = entry;
  const strip = (key: string, valid: (field: unknown) => boolean) => {
    if (key in out && !valid(out[key])) {
      if (out === entry) out = { ...entry };
      delete out[key];
    }
  };
  strip('value2', finite);
  strip('reset', (field) => finite(field) && field >= 0);
  strip('ts', text);
  return out;
}

function customTrackers(value: unknown): Result {
  if (!Array.isArray(value)) return REMOVE;
  let changed = false;
  const out: unknown[] = [];
  for (const entry of value) {
    const cleaned = customEntry(entry);
    if (cleaned !== entry) changed = true;
    if (cleaned) out.push(cleaned);
  }
  return changed ? out : value;
}

function syncedValueValid(metric: string, value: unknown): boolean {
  if (metric === 'activity') return text(value) && SYNCED_ACTIVITIES.has(value);
  if (metric === 'bloodPressure') return isRecord(value) && finite(value.systolic) && finite(value.diastolic);
  return finite(value);
}

function syncRecordValid(metric: string, record: unknown): boolean {
  if (!isRecord(record)) return false;
  if (!text(record.w) || record.w.length < 1 || record.w.length > 64) return false;
  if (!syncedValueValid(metric, record.v)) return false;
  if (record.open !== undefined && record.open !== true) return false;
  return record.c === undefined || record.c === true;
}

function healthSync(value: unknown): Result {
  if (!isRecord(value)) return REMOVE;
  const entries = Object.entries(value);
  const kept = entries.filter(([key, record]) => !SYNCED.has(key) || syncRecordValid(key, record));
  if (kept.length === 0) return REMOVE;
  return kept.length === entries.length ? value : Object.fromEntries(kept);
}

const number = (value: unknown): Result => (finite(value) ? value : REMOVE);
const VALIDATORS: Record<string, (value: unknown) => Result> = {
  ...Object.fromEntries(NUMBER_KEYS.map((key) => [key, number])),
  sleep,
  bloodPressure,
  activity: (value) => (text(value) && ACTIVITIES.has(value) ? value : REMOVE),
  emotions: textList,
  factors: textList,
  habits,
  medications,
  customTrackers,
  healthSync,
  journalDate: (value) => (text(value) && DAY.test(value) ? value : REMOVE),
  backfilled: (value) => (typeof value === 'boolean' ? value : REMOVE),
  weekReflection: (value) => (text(value) ? value : REMOVE),
};

/** The validated values: the same object when nothing needed to change. */
export function normalizeTrackers(values: TrackerValues): TrackerValues {
  if (!isRecord(values)) return values;
  let out: TrackerValues | null = null;
  for (const [key, validate] of Object.entries(VALIDATORS)) {
    if (!(key in values)) continue;
    const result = validate(values[key]);
    if (result === values[key]) continue;
    out ??= { ...values };
    if (result === REMOVE) delete out[key];
    else out[key] = result;
  }
  return out ?? values;
}

function metricValue(values: TrackerValues | null | undefined, metric: string): unknown {
  if (!values) return undefined;
  if (metric === 'sleep') return isRecord(values.sleep) ? values.sleep.hours : undefined;
  return values[metric];
}

/**
 * Marks synced values the user removed, so the next report of the health store does not bring them
 * back; a value present again loses the mark.
 */
export function markClearedSyncValues(previous: TrackerValues | null | undefined, next: TrackerValues): TrackerValues {
  if (!isRecord(next) || !isRecord(next.healthSync)) return next;
  const oldSync = previous && isRecord(previous.healthSync) ? previous.healthSync : {};
  let sync: Record<string, unknown> | null = null;
  for (const metric of HEALTH_SYNCED_METRICS) {
    const record = next.healthSync[metric];
    if (!isRecord(record)) continue;
    const oldRecord = oldSync[metric];
    const cleared =
      metricValue(next, metric) === undefined &&
      (record.c === true || metricValue(previous, metric) !== undefined || (isRecord(oldRecord) && oldRecord.c === true));
    if (cleared === (record.c === true)) continue;
    sync ??= { ...next.healthSync };
    const updated: Record<string, unknown> = { ...record };
    if (cleared) updated.c = true;
    else delete updated.c;
    sync[metric] = updated;
  }
  return sync ? { ...next, healthSync: sync } : next;
}
