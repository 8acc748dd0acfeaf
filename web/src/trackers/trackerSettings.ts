// Which trackers the user logs, in which units, the habit list, the user's own trackers, habits and
// factors: the tracker part of the settings record, read back into valid shapes on every load.

import { isTrackerColor, TRACKER_COLORS } from './customTrackers';

export type WeightUnit = 'kg' | 'lb';
export type WaterUnit = 'glasses' | 'l' | 'oz';
export type CaffeineUnit = 'cups' | 'mg';
export type BloodGlucoseUnit = 'mgdL' | 'mmolL';

export interface TrackerSettings {
  activeBuiltins: string[];
  customTrackers: Record<string, unknown>[];
  archivedMedications: unknown[];
  habits: string[];
  weightUnit: WeightUnit;
  waterUnit: WaterUnit;
  caffeineUnit: CaffeineUnit;
  bloodGlucoseUnit: BloodGlucoseUnit;
  [key: string]: unknown;
}

export const BUILTIN_HABITS = [
  'meditate', 'pray', 'gratitude', 'meTime', 'read', 'learn', 'creative', 'outside', 'stretch', 'nap', 'eatWell', 'cook', 'tidy',
  'smoke', 'alcohol', 'cannabis', 'drugs', 'porn', 'gambling', 'impulseBuy', 'gaming', 'doomscroll',
] as const;
export const DEFAULT_HABITS = ['meditate', 'gratitude', 'read', 'outside'];
export const DEFAULT_ACTIVE_BUILTINS = ['mood', 'sleep', 'energy', 'activity', 'medication'];
const CUSTOM_TRACKER_TYPES = new Set(['scale10', 'scale5', 'slider100', 'number', 'pair', 'counter', 'yesno']);
const POUND_REGIONS = new Set(['US', 'LR', 'MM']);
const MMOL_REGIONS = new Set(['GB', 'CA', 'AU', 'NZ', 'IE', 'NL', 'SE', 'NO', 'DK', 'FI', 'CH', 'CN', 'HK', 'SG', 'MY', 'ZA', 'RU', 'UA', 'CZ', 'SK']);
const EPOCH = '1970-01-01T00:00:00.000Z';
const FACTOR_MAX = 400;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
const nonEmptyText = (value: unknown): value is string => typeof value === 'string' && value.length > 0;

// The default settings ask at start-up, several times over; the answer is kept for its tag.
let lastRegion: { language: string; region: string } | null = null;

/**
 * The region of a language tag, guessed from the language when the tag names none ("de" is
 * Germany). Guessing loads locale data, slow on a first call, so a tag that names its region is
 * read as it stands.
 */
export function regionOf(language: string): string {
  if (lastRegion?.language === language) return lastRegion.region;
  let region: string;
  try {
    const locale = new Intl.Locale(language);
    region = locale.region ?? locale.maximize().region ?? '';
  } catch {
    region = '';
  }
  lastRegion = { language, region };
  return region;
}

/** The browser locale's region, which decides the unit defaults. */
export function browserRegion(): string {
  return regionOf(typeof navigator === 'undefined' ? 'en' : navigator.language);
}

export function defaultTrackerSettings(region: string = browserRegion()): TrackerSettings {
  const weightUnit: WeightUnit = POUND_REGIONS.has(region) ? 'lb' : 'kg';
  return {
    activeBuiltins: [...DEFAULT_ACTIVE_BUILTINS],
    customTrackers: [],
    archivedMedications: [],
    habits: [...DEFAULT_HABITS],
    weightUnit,
    waterUnit: weightUnit === 'lb' ? 'oz' : 'glasses',
    caffeineUnit: 'cups',
    bloodGlucoseUnit: MMOL_REGIONS.has(region) ? 'mmolL' : 'mgdL',
  };
}

/** Chosen built-in habits in built-in order, then the user's own habit ids, without repeats. */
export function normalizeHabitList(value: unknown): string[] {
  if (!Array.isArray(value)) return [...DEFAULT_HABITS];
  const chosen = new Set(value.filter((entry): entry is string => typeof entry === 'string'));
  const builtins = BUILTIN_HABITS.filter((id) => chosen.has(id));
  const builtinSet = new Set<string>(BUILTIN_HABITS);
  const custom = [...chosen].filter((id) => id.length >= 1 && id.length <= 64 && !builtinSet.has(id));
  return [...builtins, ...custom];
}

export function normalizeCustomTrackers(value: unknown): Record<string, unknown>[] {
  if (!Array.isArray(value)) return [];
  const out: Record<string, unknown>[] = [];
  for (const entry of value) {
    if (!isRecord(entry) || !nonEmptyText(entry.id) || !nonEmptyText(entry.name) || !CUSTOM_TRACKER_TYPES.has(String(entry.type))) continue;
    const tracker: Record<string, unknown> = { ...entry };
    if (!isTrackerColor(tracker.color)) tracker.color = TRACKER_COLORS[0];
    if (typeof tracker.createdAt !== 'string') tracker.createdAt = EPOCH;
    if (tracker.pairLabels !== undefined) {
      const labels = tracker.pairLabels;
      if (Array.isArray(labels) && labels.length === 2 && labels.every((label) => typeof label === 'string')) {
        tracker.pairLabels = labels.map((label: string) => label.slice(0, 16));
      } else delete tracker.pairLabels;
    }
    if (tracker.unit !== undefined) {
      if (typeof tracker.unit === 'string') tracker.unit = tracker.unit.slice(0, 10);
      else delete tracker.unit;
    }
    if (tracker.limit !== undefined) {
      const limit = tracker.limit;
      if (!(typeof limit === 'number' && Number.isInteger(limit) && limit >= 1 && limit <= 9999)) delete tracker.limit;
    }
    out.push(tracker);
  }
  return out;
}

function cleanLabel(text: string, max: number): string {
  // eslint-disable-next-line no-control-regex
  return text.replace(/[\u0000-\u001f\u007f]/g, ' ').replace(/\s+/g, ' ').trim().slice(0, max);
}

export function normalizeFactors(value: unknown): Record<string, unknown>[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: Record<string, unknown>[] = [];
  for (const entry of value) {
    if (!isRecord(entry) || !nonEmptyText(entry.id) || seen.has(entry.id) || typeof entry.name !== 'string') continue;
    const name = cleanLabel(entry.name, 40);
    if (!name) continue;
    seen.add(entry.id);
    const factor: Record<string, unknown> = { id: entry.id, name, createdAt: typeof entry.createdAt === 'string' ? entry.createdAt : EPOCH };
    if (typeof entry.group === 'string' && cleanLabel(entry.group, 40)) factor.group = cleanLabel(entry.group, 40);
    if (typeof entry.updatedAt === 'string') factor.updatedAt = entry.updatedAt;
    if (typeof entry.deletedAt === 'string') factor.deletedAt = entry.deletedAt;
    out.push(factor);
    if (out.length >= FACTOR_MAX) break;
  }
  return out;
}

export function normalizeCustomHabits(value: unknown): Record<string, unknown>[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: Record<string, unknown>[] = [];
  for (const entry of value) {
    if (!isRecord(entry) || typeof entry.id !== 'string' || !entry.id.startsWith('c-') || seen.has(entry.id)) continue;
    const name = typeof entry.name === 'string' ? entry.name.replace(/\s+/g, ' ').trim().slice(0, 60) : '';
    if (!name) continue;
    seen.add(entry.id);
    const habit: Record<string, unknown> = {
      id: entry.id,
      name,
      kind: entry.kind === 'watch' ? 'watch' : 'build',
      createdAt: typeof entry.createdAt === 'string' ? entry.createdAt : EPOCH,
    };
    const short = typeof entry.short === 'string' ? entry.short.replace(/\s+/g, ' ').trim().slice(0, 24) : '';
    if (short) habit.short = short;
    if (typeof entry.updatedAt === 'string') habit.updatedAt = entry.updatedAt;
    if (typeof entry.deletedAt === 'string') habit.deletedAt = entry.deletedAt;
    out.push(habit);
  }
  return out;
}

function pick<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

export function normalizeTrackerSettings(value: unknown, region: string = browserRegion()): TrackerSettings {
  const defaults = defaultTrackerSettings(region);
  if (!isRecord(value)) return defaults;
  const out: TrackerSettings = { ...value, ...defaults };
  if (Array.isArray(value.activeBuiltins)) {
    const active = [...new Set(value.activeBuiltins.filter((entry): entry is string => typeof entry === 'string'))];
    // Older writers had no habits tracker and no habit list; such a record gets habits switched on.
    if (!active.includes('habits') && !Object.hasOwn(value, 'habits')) active.push('habits');
    out.activeBuiltins = active;
  }
  out.customTrackers = normalizeCustomTrackers(value.customTrackers);
  out.archivedMedications = Array.isArray(value.archivedMedications) ? value.archivedMedications : [];
  out.habits = normalizeHabitList(Object.hasOwn(value, 'habits') ? value.habits : undefined);
  out.weightUnit = pick(value.weightUnit, ['kg', 'lb'], defaults.weightUnit);
  out.waterUnit = pick(value.waterUnit, ['glasses', 'l', 'oz'], defaults.waterUnit);
  out.caffeineUnit = pick(value.caffeineUnit, ['cups', 'mg'], defaults.caffeineUnit);
  out.bloodGlucoseUnit = pick(value.bloodGlucoseUnit, ['mgdL', 'mmolL'], defaults.bloodGlucoseUnit);
  return out;
}
