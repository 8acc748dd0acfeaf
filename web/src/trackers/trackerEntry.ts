// What a journal day's entry fields accept: the built-in trackers a person can switch on, the number
// each field takes in the unit it is shown in, and the value of a custom tracker of each type.
// A typed text either clears the value, becomes the stored value, or is refused with its limits.

import { counterSetValue, type CustomEntry, type CustomTracker } from './customTrackers';
import {
  DIASTOLIC_RANGE, ENTRY_STEPS, SYSTOLIC_RANGE, WEIGHT_KG_RANGE, WEIGHT_LB_RANGE,
  showCaffeine, showGlucose, showWater, showWeight, storeCaffeine, storeGlucose, storeWater, storeWeight,
} from './trackerUnits';
import type { TrackerSettings } from './trackerSettings';

/** The built-in trackers in the order the settings list them and a journal day shows them. */
export const BUILTIN_TRACKERS = [
  'mood', 'energy', 'focus', 'pain', 'social', 'sleep', 'activity', 'factors', 'habits', 'medication',
  'weight', 'water', 'caffeine', 'bloodGlucose', 'bloodPressure', 'steps', 'heartRate', 'hrv', 'bloodOxygen',
  'respiratoryRate', 'sleepScore', 'bodyFat', 'screenTime', 'mindfulness',
] as const;
export type BuiltinTracker = (typeof BUILTIN_TRACKERS)[number];

/** The built-in trackers answered by tapping one level; the rest are typed. */
export const BUILTIN_SCALES: Partial<Record<BuiltinTracker, { min: number; max: number }>> = {
  energy: { min: 0, max: 10 },
  focus: { min: 0, max: 10 },
  pain: { min: 0, max: 10 },
  social: { min: 0, max: 5 },
};

export type Units = Pick<TrackerSettings, 'weightUnit' | 'waterUnit' | 'caffeineUnit' | 'bloodGlucoseUnit'>;

/** A typed field: its limits and step in the shown unit, and how a shown number is stored and read back. */
export type NumberField = {
  min: number;
  max: number;
  step: number;
  whole: boolean;
  unit: string;
  quick?: readonly number[];
  placeholder?: string;
  store: (shown: number) => number;
  show: (stored: number) => number;
};

const same = (value: number) => value;
const plain = (min: number, max: number, unit: string, whole = true, step = 1): NumberField => ({ min, max, step, whole, unit, store: same, show: same });

/** The typed built-in fields in the person's units; null for a tracker that is not typed. */
export function numberField(id: string, units: Units): NumberField | null {
  switch (id) {
    case 'weight': {
      const range = units.weightUnit === 'lb' ? WEIGHT_LB_RANGE : WEIGHT_KG_RANGE;
      return {
        ...range, step: 0.1, whole: false, unit: units.weightUnit,
        store: (shown) => storeWeight(shown, units.weightUnit) ?? Number.NaN,
        show: (stored) => showWeight(stored, units.weightUnit),
      };
    }
    case 'water': {
      const steps = ENTRY_STEPS.water[units.waterUnit];
      return { ...steps, whole: false, unit: units.waterUnit, store: (shown) => storeWater(shown, units.waterUnit), show: (stored) => showWater(stored, units.waterUnit) };
    }
    case 'caffeine': {
      const steps = ENTRY_STEPS.caffeine[units.caffeineUnit];
      return { ...steps, whole: false, unit: units.caffeineUnit, store: (shown) => storeCaffeine(shown, units.caffeineUnit), show: (stored) => showCaffeine(stored, units.caffeineUnit) };
    }
    case 'bloodGlucose': {
      const steps = ENTRY_STEPS.bloodGlucose[units.bloodGlucoseUnit];
      return {
        ...steps, whole: false, unit: units.bloodGlucoseUnit,
        store: (shown) => storeGlucose(shown, units.bloodGlucoseUnit), show: (stored) => showGlucose(stored, units.bloodGlucoseUnit),
      };
    }
    case 'steps': return plain(0, 200000, 'steps');
    case 'heartRate': return plain(20, 250, 'bpm');
    case 'hrv': return plain(1, 300, 'ms');
    case 'bloodOxygen': return plain(50, 100, '%', false);
    case 'respiratoryRate': return plain(4, 60, 'breathsPerMin', false);
    case 'sleepScore': return plain(0, 100, '');
    case 'bodyFat': return plain(1, 75, '%', false, 0.1);
    case 'screenTime': return plain(0, 24, 'h', false, 0.25);
    case 'mindfulness': return plain(0, 1440, 'min');
    case 'sleepHours': return plain(0, 24, 'h', false, 0.25);
    case 'systolic': return plain(SYSTOLIC_RANGE.min, SYSTOLIC_RANGE.max, 'mmHg');
    case 'diastolic': return plain(DIASTOLIC_RANGE.min, DIASTOLIC_RANGE.max, 'mmHg');
    default: return null;
  }
}

export type Typed = { kind: 'clear' } | { kind: 'value'; value: number } | { kind: 'bad' };

/**
 * A typed number: empty text clears the value; a number with "." or "," as its decimal mark is
 * read; anything else (letters, "1e3", a second mark, "Infinity") is refused.
 */
export function readTyped(text: string): Typed {
  const trimmed = text.trim();
  if (trimmed === '') return { kind: 'clear' };
  if (!/^-?\d+([.,]\d+)?$/.test(trimmed)) return { kind: 'bad' };
  return { kind: 'value', value: Number(trimmed.replace(',', '.')) };
}

/** The stored value of a typed field, `clear`, or `bad` when it is not a number within the field's limits. */
export function readField(field: NumberField, text: string): Typed {
  const typed = readTyped(text);
  if (typed.kind !== 'value') return typed;
  const { value } = typed;
  if (value < field.min || value > field.max || (field.whole && !Number.isInteger(value))) return { kind: 'bad' };
  const stored = field.store(value);
  return Number.isFinite(stored) ? { kind: 'value', value: stored } : { kind: 'bad' };
}

/** A stored number as its field shows it, or empty text for no value. */
export function shownText(field: NumberField, stored: unknown): string {
  return typeof stored === 'number' && Number.isFinite(stored) ? String(field.show(stored)) : '';
}

/** The levels a custom scale offers, or null for a type that is not tapped. */
export function customLevels(type: CustomTracker['type']): number[] | null {
  if (type === 'scale10') return Array.from({ length: 10 }, (_, n) => n + 1);
  if (type === 'scale5') return Array.from({ length: 5 }, (_, n) => n + 1);
  return null;
}

/** What a typed custom tracker accepts: the slider 0 to 100, a number or a pair member any finite number up to 9 digits. */
export function readCustomNumber(type: CustomTracker['type'], text: string): Typed {
  const typed = readTyped(text);
  if (typed.kind !== 'value') return typed;
  if (type === 'slider100') return Number.isInteger(typed.value) && typed.value >= 0 && typed.value <= 100 ? typed : { kind: 'bad' };
  return Math.abs(typed.value) < 1e9 ? typed : { kind: 'bad' };
}

const isEntryOf = (trackerId: string) => (entry: unknown): entry is CustomEntry =>
  typeof entry === 'object' && entry !== null && (entry as CustomEntry).trackerId === trackerId;

/** The day's entry of a custom tracker, if any. */
export function customEntryOf(list: unknown, trackerId: string): CustomEntry | undefined {
  return Array.isArray(list) ? list.find(isEntryOf(trackerId)) : undefined;
}

/** The day's custom entries with this tracker's entry replaced, or removed for null; other entries untouched. */
export function withCustomEntry(list: unknown, trackerId: string, entry: CustomEntry | null): unknown[] {
  const rest = Array.isArray(list) ? list.filter((item) => !isEntryOf(trackerId)(item)) : [];
  return entry === null ? rest : [...rest, entry];
}

/** A counter's entry after a step of +1 or −1 from the day's own value, held at 0 and 9,999. */
export function counterStep(trackerId: string, old: CustomEntry | undefined, delta: 1 | -1, ts: string): CustomEntry | null {
  const current = typeof old?.value === 'number' && Number.isFinite(old.value) ? Math.max(0, Math.floor(old.value)) : 0;
  return counterSetValue(trackerId, old, current + delta, ts);
}
