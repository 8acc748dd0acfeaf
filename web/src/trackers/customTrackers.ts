// The user's own trackers: making, pausing and deleting definitions, the colours they show in,
// counters that run across days until started again, and the last value logged for a tracker.

import type { TrackerValues } from './normalizeTrackers';

export type CustomTrackerType = 'scale10' | 'scale5' | 'slider100' | 'number' | 'pair' | 'counter' | 'yesno';
export type CustomTracker = {
  id: string;
  name: string;
  type: CustomTrackerType;
  color: string;
  createdAt: string;
  stoppedAt?: string;
  startFromLast?: boolean;
  icon?: string;
  pairLabels?: [string, string];
  unit?: string;
  limit?: number;
  updatedAt?: string;
  deletedAt?: string;
};
export type CustomEntry = { trackerId: string; value: boolean | string | number; value2?: number; reset?: number; ts?: string };

export const CUSTOM_TRACKER_TYPES: readonly CustomTrackerType[] = ['scale10', 'scale5', 'slider100', 'number', 'pair', 'counter', 'yesno'];
export const TRACKER_COLORS = ['#7048e8', '#0c8599', '#e8590c', '#c2255c', '#f08c00', '#1971c2', '#2f9e44', '#495057'] as const;
export const CUSTOM_TRACKERS_IN_USE_MAX = 20;
const COUNTER_MAX = 9999;

// Colours of the older palette, shown as the newer colour that took their place.
const OLD_COLORS: Record<string, string> = {
  '#716AC5': '#7048e8', '#7F77DD': '#7048e8', '#188562': '#0c8599', '#1D9E75': '#0c8599', '#C2512B': '#e8590c', '#D85A30': '#e8590c',
  '#C14C73': '#c2255c', '#D4537E': '#c2255c', '#A46714': '#f08c00', '#BA7517': '#f08c00', '#2F77BE': '#1971c2', '#378ADD': '#1971c2',
};

/** A colour of the tracker palette, older or current. */
export function isTrackerColor(color: unknown): color is string {
  return typeof color === 'string' && ((TRACKER_COLORS as readonly string[]).includes(color) || color in OLD_COLORS);
}

export function shownColor(color: string): string {
  return OLD_COLORS[color] ?? color;
}

export const inUse = (trackers: readonly CustomTracker[]): CustomTracker[] => trackers.filter((tracker) => tracker.deletedAt === undefined);

export type NewTracker = { name: string; type?: CustomTrackerType; icon?: string; startFromLast?: boolean; pairLabels?: [string, string]; unit?: string; limit?: string };

/** The list with a new tracker, or null for an empty name or when 20 are in use. */
export function addCustomTracker(list: readonly CustomTracker[], input: NewTracker, today: string, now: string = new Date().toISOString()): CustomTracker[] | null {
  const name = input.name.trim();
  if (name === '' || inUse(list).length >= CUSTOM_TRACKERS_IN_USE_MAX) return null;
  const type = input.type ?? 'scale10';
  const taken = new Set(list.map((tracker) => shownColor(tracker.color)));
  const color = TRACKER_COLORS.slice(1).find((candidate) => !taken.has(candidate)) ?? TRACKER_COLORS[1];
  const tracker: CustomTracker = { id: crypto.randomUUID(), name, type, color, createdAt: today, updatedAt: now };
  if (input.icon) tracker.icon = input.icon;
  if (input.startFromLast === false) tracker.startFromLast = false;
  if (type === 'pair') {
    const labels = (input.pairLabels ?? ['', '']).map((label) => label.trim()) as [string, string];
    if (labels.some((label) => label !== '')) tracker.pairLabels = labels;
    const unit = input.unit?.trim() ?? '';
    if (unit) tracker.unit = unit;
  }
  if (type === 'counter' && input.limit !== undefined && /^\d{1,4}$/.test(input.limit.trim())) {
    const limit = Number(input.limit.trim());
    if (limit >= 1 && limit <= COUNTER_MAX) tracker.limit = limit;
  }
  return [...list, tracker];
}

function change(list: readonly CustomTracker[], id: string, edit: (tracker: CustomTracker) => CustomTracker, now: string): CustomTracker[] {
  return list.map((tracker) => (tracker.id === id ? { ...edit(tracker), updatedAt: now } : tracker));
}

export type TrackerEdit = { name: string; icon?: string; startFromLast?: boolean; pairLabels?: [string, string]; unit?: string; limit?: string };

/**
 * The list with a tracker's name and its type's own fields changed as a new tracker takes them; the
 * type stays, since earlier entries were logged in it. Null for an empty name.
 */
export function editCustomTracker(list: readonly CustomTracker[], id: string, input: TrackerEdit, now: string = new Date().toISOString()): CustomTracker[] | null {
  const name = input.name.trim();
  const target = list.find((tracker) => tracker.id === id);
  if (name === '' || !target) return null;
  const made = addCustomTracker([], { ...input, type: target.type }, target.createdAt, now);
  if (!made) return null;
  const { id: _newId, color: _color, createdAt: _created, updatedAt: _updated, ...fields } = made[0]!;
  return change(list, id, ({ icon: _icon, startFromLast: _start, pairLabels: _labels, unit: _unit, limit: _limit, ...kept }) => ({ ...kept, ...fields }), now);
}

export function pauseCustomTracker(list: readonly CustomTracker[], id: string, now: string = new Date().toISOString()): CustomTracker[] {
  return change(list, id, (tracker) => ({ ...tracker, stoppedAt: now }), now);
}

export function resumeCustomTracker(list: readonly CustomTracker[], id: string, now: string = new Date().toISOString()): CustomTracker[] {
  return change(list, id, ({ stoppedAt: _stopped, ...tracker }) => tracker, now);
}

export function deleteCustomTracker(list: readonly CustomTracker[], id: string, now: string = new Date().toISOString()): CustomTracker[] {
  return change(list, id, (tracker) => ({ ...tracker, deletedAt: now }), now);
}

/** A counter quantity: a finite number above 0 cut to a whole number and to 9,999, anything else 0. */
export function counterQuantity(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.min(COUNTER_MAX, Math.floor(value)) : 0;
}

export type JournalDay = { journalDate?: unknown; customTrackers?: unknown };

function entryOf(values: JournalDay, trackerId: string): CustomEntry | undefined {
  if (!Array.isArray(values.customTrackers)) return undefined;
  return values.customTrackers.find((entry): entry is CustomEntry => typeof entry === 'object' && entry !== null && (entry as CustomEntry).trackerId === trackerId);
}

/**
 * The running total of a counter on a day: the day's own entry, then earlier days newest first,
 * each once, until an entry that was started again there.
 */
export function counterTotal(trackerId: string, entriesNewestFirst: readonly JournalDay[], day: string, own?: CustomEntry | null): number {
  let total = 0;
  const seen = new Set<string>();
  const walk = (entry: CustomEntry | undefined): boolean => {
    if (!entry) return false;
    const value = counterQuantity(entry.value);
    if (typeof entry.reset === 'number' && Number.isFinite(entry.reset)) {
      total += Math.min(counterQuantity(entry.reset) || 0, value);
      return true;
    }
    total += value;
    return false;
  };
  if (own !== undefined && own !== null) {
    seen.add(day);
    if (walk(own)) return total;
  }
  for (const values of entriesNewestFirst) {
    const date = values.journalDate;
    if (typeof date !== 'string' || date > day || seen.has(date)) continue;
    seen.add(date);
    if (walk(entryOf(values, trackerId))) break;
  }
  return total;
}

/** The day's entry after writing v; null means no entry (0 without a start-again mark). */
export function counterSetValue(trackerId: string, old: CustomEntry | undefined, value: number, ts: string): CustomEntry | null {
  const v = counterQuantity(value);
  if (old && typeof old.reset === 'number') {
    const reset = Math.max(0, Math.min(v, v - counterQuantity(old.value) + old.reset));
    return { trackerId, value: v, reset, ts };
  }
  return v === 0 ? null : { trackerId, value: v, ts };
}

export function counterStartAgain(trackerId: string, old: CustomEntry | undefined, ts: string): CustomEntry {
  return { trackerId, value: old ? counterQuantity(old.value) : 0, reset: 0, ts };
}

export function counterText(total: number, limit: number | undefined): string {
  return limit === undefined ? String(total) : `${total}/${limit}`;
}

/** The newest finite number the reader finds, over entries newest journal day first. */
export function latestLoggedValue(entries: readonly TrackerValues[], read: (values: TrackerValues) => unknown): number | null {
  const sorted = [...entries].sort((a, b) => String(b.journalDate ?? '').localeCompare(String(a.journalDate ?? '')));
  for (const values of sorted) {
    const value = read(values);
    if (typeof value === 'number' && Number.isFinite(value)) return value;
  }
  return null;
}

/** Whether a new entry of this tracker starts from the last logged value. */
export function startsFromLast(tracker: CustomTracker): boolean {
  return (tracker.type === 'number' || tracker.type === 'slider100' || tracker.type === 'pair') && tracker.startFromLast !== false;
}
