// Whether a journal entry's tracker values hold anything a person logged, as opposed to the keys
// that only date, place or schedule the item, and values a health store filled in by itself.

import type { TrackerValues } from './normalizeTrackers';

const META_KEYS = new Set([
  'journalDate', 'backfilled', 'healthSync', 'font', 'dateEnd', 'time', 'timeEnd', 'repeat', 'alerts', 'detachedFrom', 'ics', 'clipSource', 'location', 'template',
]);
const NOT_CONTENT = ['journalDate', 'backfilled', 'healthSync', 'font'];

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function filled(value: unknown): boolean {
  if (value === undefined || value === null || value === '') return false;
  if (Array.isArray(value)) return value.length > 0;
  if (isRecord(value)) return Object.keys(value).length > 0;
  return true;
}

const same = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);

const isContent = (values: TrackerValues, key: string, withReflection: boolean): boolean =>
  !META_KEYS.has(key) && (withReflection || key !== 'weekReflection') && filled(values[key]);

function contentKeys(values: TrackerValues | null | undefined, withReflection: boolean): string[] {
  if (!isRecord(values)) return [];
  return Object.keys(values).filter((key) => isContent(values, key, withReflection));
}

// Keys most entries fill: one of them with a value answers without listing the entry's keys.
const USUAL_CONTENT = ['mood', 'habits', 'sleep', 'emotions', 'customTrackers', 'medications'];

/** Whether any key other than the meta keys holds a value. */
export function hasTrackerContent(values: TrackerValues | null | undefined, withReflection = true): boolean {
  // Asked of every journal entry when the statistics open: the first key with a value answers.
  if (!isRecord(values)) return false;
  for (const key of USUAL_CONTENT) if (Object.prototype.propertyIsEnumerable.call(values, key) && isContent(values, key, withReflection)) return true;
  return Object.keys(values).some((key) => isContent(values, key, withReflection));
}

/** The same, but a value the health store gave counts only once the person changed it. */
export function hasUserTrackerContent(values: TrackerValues | null | undefined, withReflection = true): boolean {
  const sync = isRecord(values?.healthSync) ? values.healthSync : {};
  return contentKeys(values, withReflection).some((key) => {
    const record = sync[key];
    if (!isRecord(record) || record.c === true) return true;
    const value = values![key];
    if (key === 'sleep' && isRecord(value)) return value.quality !== undefined || (value.hours !== undefined && !same(value.hours, record.v));
    return !same(value, record.v);
  });
}

/** The values without the keys whose change is no edit of the entry. */
export function contentTrackers(values: TrackerValues | null | undefined): TrackerValues {
  const out: TrackerValues = { ...(values ?? {}) };
  for (const key of NOT_CONTENT) delete out[key];
  return out;
}

export type HealthSyncStatus = { available: boolean; platform: string; reason: string };

/** The desktop has no phone health store: the bridge says so without asking the host. */
export function healthSyncStatus(): HealthSyncStatus {
  return { available: false, platform: 'unsupported', reason: 'disabled' };
}
