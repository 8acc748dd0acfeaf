// Journal tracker values turned into day-by-day series over a chosen range: the ranges and the one
// kept in local storage, the days that were tracked (two entries of a day combined), the series
// registry, rolling averages and the summaries the statistics screens show.

import { unionTrackers } from '../merge/noteMerge';
import { addDays, daysBetween, localDay } from '../syntax/days';
import { showCaffeine, showGlucose, showWater, showWeight } from './trackerUnits';
import { doseCounts, medicationDayStatus, type Medication, type MedicationLog } from './medicationSchedule';
import { hasTrackerContent } from './trackerContent';
import type { TrackerValues } from './normalizeTrackers';
import { entryDay, type JournalItem } from './journalDay';
import type { TrackerSettings } from './trackerSettings';
import type { CustomHabit } from './factorsAndHabits';
import { habitLabel } from './factorsAndHabits';
import { shownColor, type CustomTracker } from './customTrackers';
import { emptyColumn, hasValue, isYesNoSpec, planColumns, readColumn, type Column, type ColumnSpec } from './wellnessColumns';

export const RANGE_IDS = ['7d', '14d', '30d', '3mo', '6mo', '12mo', 'all'] as const;
export type RangeId = (typeof RANGE_IDS)[number];
const RANGE_DAYS: Record<Exclude<RangeId, 'all'>, number> = { '7d': 7, '14d': 14, '30d': 30, '3mo': 91, '6mo': 182, '12mo': 365 };
export type Bounds = { start: string; end: string };

export const WELLNESS_RANGE_KEY = 'tessellarium.wellnessRange';
const OLD_WELLNESS_RANGE_KEY = 'zq-wellness-range';

const isRangeId = (value: unknown): value is RangeId => typeof value === 'string' && (RANGE_IDS as readonly string[]).includes(value);

/** A range ends today; "all" starts at the first day, or today when that is not earlier. */
export function rangeBounds(range: RangeId, firstDay: string | null, today: string): Bounds {
  if (range === 'all') return { start: firstDay !== null && firstDay < today ? firstDay : today, end: today };
  return { start: addDays(today, -(RANGE_DAYS[range] - 1)), end: today };
}

/** The smallest range covering the days since the first one, else twelve months. */
export function suggestedRange(firstDay: string, today: string): RangeId {
  const span = daysBetween(firstDay, today) + 1;
  const fits = (['7d', '14d', '30d', '3mo', '6mo'] as const).find((id) => RANGE_DAYS[id] >= span);
  return fits ?? '12mo';
}

export function previousPeriod(bounds: Bounds): Bounds {
  const days = daysBetween(bounds.start, bounds.end) + 1;
  return { start: addDays(bounds.start, -days), end: addDays(bounds.start, -1) };
}

type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem' | 'removeItem'>;
const defaultStorage = (): Storage | null => (typeof localStorage === 'undefined' ? null : localStorage);

/** The kept range, the older key read when the newer one is missing; anything else is none. */
export function readWellnessRange(storage: Storage | null = defaultStorage()): RangeId | null {
  try {
    const stored = storage?.getItem(WELLNESS_RANGE_KEY) ?? storage?.getItem(OLD_WELLNESS_RANGE_KEY) ?? null;
    return isRangeId(stored) ? stored : null;
  } catch {
    return null;
  }
}

export const wellnessRangeOrDefault = (storage: Storage | null = defaultStorage()): RangeId => readWellnessRange(storage) ?? 'all';

export function writeWellnessRange(range: RangeId, storage: Storage | null = defaultStorage()): void {
  try {
    storage?.setItem(WELLNESS_RANGE_KEY, range);
    storage?.removeItem(OLD_WELLNESS_RANGE_KEY);
  } catch {
    // A full or blocked storage keeps the range for this window only.
  }
}

export { entryDay, journalEntryOn, type JournalItem } from './journalDay';
export type DayRecord = { date: string; data: TrackerValues };

export function liveMedications(list: readonly unknown[]): Medication[] {
  return list.filter((entry): entry is Medication => typeof entry === 'object' && entry !== null && typeof (entry as Medication).id === 'string' && !(entry as Medication).deletedAt);
}

type Hidden = (item: JournalItem) => boolean;
const NONE_HIDDEN: Hidden = () => false;

// The journal's list of entries is made afresh whenever an entry changes (the live query reads the
// table again), so the days made of one list, and the columns read from those days, serve every
// statistic asked of that list until the next one comes.
const daysOfItems = new WeakMap<readonly JournalItem[], WeakMap<Hidden, Map<string, DayRecord[]>>>();

/**
 * One record per day with tracker content, oldest entry first, a later entry of a day combined
 * over it. Made once per list of items, hidden test and day: a list is taken as never changing
 * once read, and the answer is shared, not to be changed by the caller.
 */
export function trackedJournalDays(items: readonly JournalItem[], hidden: Hidden = NONE_HIDDEN, includeFuture = false, today: string = localDay(new Date())): DayRecord[] {
  let perHidden = daysOfItems.get(items);
  if (!perHidden) {
    perHidden = new WeakMap();
    daysOfItems.set(items, perHidden);
  }
  let perDay = perHidden.get(hidden);
  if (!perDay) {
    perDay = new Map();
    perHidden.set(hidden, perDay);
  }
  const key = includeFuture ? 'future' : today;
  let days = perDay.get(key);
  if (!days) {
    days = readJournalDays(items, hidden, includeFuture, today);
    // Only the last day asked is kept: "today" moves on, and a day that is past needs no list.
    if (!includeFuture) for (const held of perDay.keys()) if (held !== 'future') perDay.delete(held);
    perDay.set(key, days);
  }
  return days;
}

function readJournalDays(items: readonly JournalItem[], hidden: Hidden, includeFuture: boolean, today: string): DayRecord[] {
  const byDay = new Map<string, TrackerValues>();
  const sorted = [...items].sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0));
  for (const item of sorted) {
    if ((item.type ?? 'note') !== 'journal' || item.deleted === 1 || item.trashed === 1 || hidden(item) || !hasTrackerContent(item.trackers)) continue;
    const date = entryDay(item);
    if (!includeFuture && date > today) continue;
    const earlier = byDay.get(date);
    byDay.set(date, earlier ? unionTrackers(item.trackers!, earlier) : item.trackers!);
  }
  return [...byDay.entries()].sort(([a], [b]) => (a < b ? -1 : 1)).map(([date, data]) => ({ date, data }));
}

export type SeriesKind = 'scale' | 'measure' | 'set' | 'ordinal' | 'yesno' | 'medication';
export type MedicationDay = { status: MedicationLog['status'] | null; expected: number; taken: number; asNeeded: number };
export type SeriesValue = number | boolean | string | string[] | MedicationDay;
export type WellnessSeries = {
  id: string;
  source: 'builtin' | 'custom' | 'medication' | 'unknown';
  labelKey?: string;
  name?: string;
  partKey?: string;
  part?: string;
  color: string;
  kind: SeriesKind;
  min?: number;
  max?: number;
  unit?: string;
  levels?: readonly string[];
  aggregate: 'avg' | 'sum' | 'share';
  read: (data: TrackerValues, date: string) => SeriesValue | null;
};

export const EMOTIONS = [
  'happy', 'calm', 'relaxed', 'grateful', 'loved', 'motivated', 'confident', 'productive', 'focused', 'energetic',
  'tired', 'restless', 'distracted', 'numb', 'overwhelmed', 'anxious', 'stressed', 'frustrated', 'irritable', 'sad', 'lonely', 'guilty', 'hopeless', 'angry',
] as const;
export const SLEEP_QUALITIES = ['terrible', 'poor', 'okay', 'good', 'great'] as const;
export const ACTIVITY_LEVELS = ['sedentary', 'light', 'moderate', 'active', 'intense'] as const;

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);
const list = (value: unknown): string[] | null => (Array.isArray(value) && value.length > 0 ? value.filter((entry): entry is string => typeof entry === 'string') : null);
const COLOR = '#1971c2';

function builtin(id: string, kind: SeriesKind, read: WellnessSeries['read'], extra: Partial<WellnessSeries> = {}): WellnessSeries {
  const aggregate = kind === 'scale' || kind === 'measure' ? 'avg' : 'share';
  return { id, source: 'builtin', labelKey: `trackers:labels.${id}`, color: COLOR, kind, aggregate, read, ...extra };
}
function withoutLabelKey(series: WellnessSeries): WellnessSeries {
  const { labelKey: _unused, ...rest } = series;
  return rest;
}
// Where a series' value lies, for the series read for a whole list of days at once.
const specs = new WeakMap<WellnessSeries, ColumnSpec>();
function withSpec(series: WellnessSeries, spec: ColumnSpec): WellnessSeries {
  specs.set(series, spec);
  return series;
}
// Series whose reading of a day is the same in every registry (it depends on no setting): their
// values are kept with the days, by id, like the columns.
const sameInEveryRegistry = new WeakSet<WellnessSeries>();
function fixedReading(series: WellnessSeries): WellnessSeries {
  sameInEveryRegistry.add(series);
  return series;
}
const scale = (id: string, min: number, max: number) => withSpec(builtin(id, 'scale', (data) => num(data[id]), { min, max }), { from: 'key', key: id });
const measure = (id: string, unit: string, extra: Partial<WellnessSeries> = {}) => withSpec(builtin(id, 'measure', (data) => num(data[id]), { unit, ...extra }), { from: 'key', key: id });

type CustomEntry = { trackerId: string; value: unknown; value2?: unknown };
function entryOf(data: TrackerValues, id: string): CustomEntry | undefined {
  return Array.isArray(data.customTrackers) ? (data.customTrackers as CustomEntry[]).find((entry) => entry?.trackerId === id) : undefined;
}

const idsOfDays = new WeakMap<readonly DayRecord[], ReadonlySet<string>>();

/** The custom tracker ids of the days' lists in the order they first appear, day by day. */
function customIds(days: readonly DayRecord[]): ReadonlySet<string> {
  const held = idsOfDays.get(days);
  if (held) return held;
  const ids = new Set<string>();
  // Lists mostly repeat yesterday's ids in yesterday's order: an id met there is known already.
  const last: unknown[] = [];
  for (const day of days) {
    const entries = day.data.customTrackers;
    if (!Array.isArray(entries)) continue;
    for (let position = 0; position < entries.length; position += 1) {
      const id = (entries[position] as CustomEntry | null | undefined)?.trackerId;
      if (typeof id !== 'string' || last[position] === id) continue;
      last[position] = id;
      ids.add(id);
    }
  }
  idsOfDays.set(days, ids);
  return ids;
}

export type RegistryInput = {
  trackerSettings: TrackerSettings;
  medications: readonly Medication[];
  customHabits?: readonly CustomHabit[];
  days?: readonly DayRecord[];
  translate?: (key: string) => string;
};

/** The series in order: built-in, custom (by creation), pair members, unknown trackers, medications. */
export function seriesRegistry({ trackerSettings, medications, customHabits = [], days = [], translate = (key) => key }: RegistryInput): WellnessSeries[] {
  const { weightUnit, waterUnit, caffeineUnit, bloodGlucoseUnit } = trackerSettings;
  const sleep = (data: TrackerValues) => (isRecord(data.sleep) ? data.sleep : null);
  const inRecord = (id: string, key: string, field: string, unit: string, extra: Partial<WellnessSeries>) =>
    withSpec(builtin(id, 'measure', (data) => (isRecord(data[key]) ? num(data[key][field]) : null), { unit, ...extra }), { from: 'field', key, field });
  const converted = (id: string, unit: string, show: (value: number) => number) => {
    const read = (data: TrackerValues) => {
      const value = num(data[id]);
      return value === null ? null : show(value);
    };
    return withSpec(builtin(id, 'measure', read, { unit }), { from: 'key', key: id, unit: { name: unit, show } });
  };
  const out: WellnessSeries[] = [
    scale('mood', 1, 10),
    fixedReading(builtin('emotions', 'set', (data) => list(data.emotions), { levels: EMOTIONS })),
    fixedReading(builtin('factors', 'set', (data) => list(data.factors))),
    ...trackerSettings.habits.map((habit) => {
      const done = (habits: unknown): boolean | null => (isRecord(habits) && typeof habits[habit] === 'boolean' ? habits[habit] : null);
      return withSpec(withoutLabelKey(builtin(`habit-${habit}`, 'yesno', (data) => done(data.habits), { name: habitLabel(habit, customHabits, translate) })), { from: 'habit', habit });
    }),
    measure('mindfulness', 'min'),
    scale('focus', 0, 10),
    scale('pain', 0, 10),
    scale('social', 0, 5),
    inRecord('sleepHours', 'sleep', 'hours', 'h', { labelKey: 'trackers:labels.sleepHours' }),
    fixedReading(builtin('sleepQuality', 'ordinal', (data) => {
      const quality = sleep(data)?.quality;
      return typeof quality === 'string' && (SLEEP_QUALITIES as readonly string[]).includes(quality) ? quality : null;
    }, { levels: SLEEP_QUALITIES, labelKey: 'trackers:labels.sleepQuality' })),
    scale('sleepScore', 0, 100),
    measure('heartRate', 'bpm'),
    measure('hrv', 'ms'),
    inRecord('bpSystolic', 'bloodPressure', 'systolic', 'mmHg', { labelKey: 'trackers:labels.bpSystolic' }),
    inRecord('bpDiastolic', 'bloodPressure', 'diastolic', 'mmHg', { labelKey: 'trackers:labels.bpDiastolic' }),
    measure('bloodOxygen', '%'),
    measure('respiratoryRate', 'breathsPerMin'),
    converted('bloodGlucose', bloodGlucoseUnit, (value) => showGlucose(value, bloodGlucoseUnit)),
    fixedReading(builtin('activity', 'ordinal', (data) => (typeof data.activity === 'string' && (ACTIVITY_LEVELS as readonly string[]).includes(data.activity) ? data.activity : null), { levels: ACTIVITY_LEVELS })),
    converted('weight', weightUnit, (value) => showWeight(value, weightUnit)),
    measure('bodyFat', '%'),
    scale('energy', 0, 10),
    measure('steps', 'steps'),
    converted('water', waterUnit, (value) => showWater(value, waterUnit)),
    converted('caffeine', caffeineUnit, (value) => showCaffeine(value, caffeineUnit)),
    measure('screenTime', 'h'),
  ];
  const custom = [...(trackerSettings.customTrackers as unknown as CustomTracker[])].sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0));
  const known = new Set<string>();
  // A custom series is read from its entry in the day's list: a number in one of its fields, or its answer.
  const fromEntries = (base: Omit<WellnessSeries, 'read'>, id: string, field: 'value' | 'value2' = 'value'): WellnessSeries => {
    const yesno = base.kind === 'yesno';
    const read = (data: TrackerValues) => {
      const value = entryOf(data, id)?.[field];
      return yesno ? (typeof value === 'boolean' ? value : null) : num(value);
    };
    return withSpec({ ...base, read }, { from: 'custom', id, field, ...(yesno ? { yesno } : {}) });
  };
  for (const tracker of custom) {
    known.add(tracker.id);
    const base = { source: 'custom' as const, name: tracker.name, color: shownColor(tracker.color) };
    if (tracker.type === 'yesno') out.push(fromEntries({ ...base, id: tracker.id, kind: 'yesno', aggregate: 'share' }, tracker.id));
    else if (tracker.type === 'pair') {
      ([1, 2] as const).forEach((part) => {
        const label = tracker.pairLabels?.[part - 1];
        out.push(fromEntries({
          ...base, id: `${tracker.id}~${part}`, kind: 'measure', aggregate: 'avg', ...(tracker.unit ? { unit: tracker.unit } : {}),
          ...(label ? { part: label } : { partKey: part === 1 ? 'trackers:config.pairFirst' : 'trackers:config.pairSecond' }),
        }, tracker.id, part === 1 ? 'value' : 'value2'));
      });
    } else if (tracker.type === 'number' || tracker.type === 'counter') {
      out.push(fromEntries({ ...base, id: tracker.id, kind: 'measure', aggregate: 'sum', ...(tracker.unit ? { unit: tracker.unit } : {}) }, tracker.id));
    } else {
      const max = tracker.type === 'scale5' ? 5 : tracker.type === 'slider100' ? 100 : 10;
      out.push(fromEntries({ ...base, id: tracker.id, kind: 'scale', min: 0, max, aggregate: 'avg' }, tracker.id));
    }
  }
  const unknown = [...customIds(days)].filter((id) => !known.has(id));
  for (const id of unknown) {
    out.push(fromEntries({ id, source: 'unknown', labelKey: 'trackers:labels.unknown', name: id.slice(0, 8), color: '#868e96', kind: 'measure', aggregate: 'avg' }, id));
  }
  for (const medication of medications) {
    out.push({
      id: `med-${medication.id}`, source: 'medication', name: String(medication.name ?? ''), color: typeof medication.color === 'string' ? medication.color : COLOR,
      kind: 'medication', aggregate: 'share',
      read: (data, date) => {
        const logs = (Array.isArray(data.medications) ? data.medications : []) as MedicationLog[];
        const status = medicationDayStatus(medication, logs, date);
        const counts = doseCounts(medication, logs, date);
        const asNeeded = logs.filter((log) => log.medicationId.split('~')[0] === medication.id && log.status === 'taken').length;
        if (status === null && counts.expected === 0) return null;
        return { status, expected: counts.expected, taken: counts.taken, asNeeded: medication.asNeeded ? asNeeded : 0 };
      },
    });
  }
  return out;
}

export type SeriesPoint = { date: string; value: SeriesValue | null };

// The screens, the comparisons (both lags) and the exports ask for the same series over the same
// list of days again and again: each series is read once per list and kept beside it, the lists
// being made once per context and never changed afterwards.
// Kept per series object, so that the values of a registry no longer in use go with it.
const columns = new WeakMap<readonly DayRecord[], WeakMap<WellnessSeries, readonly (SeriesValue | null)[]>>();
const fixedColumns = new WeakMap<readonly DayRecord[], Map<string, readonly (SeriesValue | null)[]>>();
const lastOfDate = new WeakMap<readonly DayRecord[], Map<string, number>>();

/** The series' value on each of the days, in their order. */
export function seriesColumn(days: readonly DayRecord[], series: WellnessSeries): readonly (SeriesValue | null)[] {
  let perSeries = columns.get(days);
  if (!perSeries) {
    perSeries = new WeakMap();
    columns.set(days, perSeries);
  }
  let values = perSeries.get(series);
  if (!values) {
    const spec = specs.get(series);
    if (spec) {
      const column = readColumn(days, spec);
      const yesno = isYesNoSpec(spec);
      values = column.map((value, index) => (!hasValue(column, index) ? null : yesno ? value === 1 : value));
    } else if (sameInEveryRegistry.has(series)) {
      let fixed = fixedColumns.get(days);
      if (!fixed) {
        fixed = new Map();
        fixedColumns.set(days, fixed);
      }
      values = fixed.get(series.id);
      if (!values) {
        values = days.map((day) => series.read(day.data, day.date));
        fixed.set(series.id, values);
      }
    } else values = days.map((day) => series.read(day.data, day.date));
    perSeries.set(series, values);
  }
  return values;
}

// Columns worked out from a series' values where its spec does not give them.
const derived = new WeakMap<readonly (SeriesValue | null)[], { numbers?: Column; answers?: Column }>();
function derive(values: readonly (SeriesValue | null)[], kind: 'numbers' | 'answers'): Column {
  let found = derived.get(values);
  if (!found) {
    found = {};
    derived.set(values, found);
  }
  let column = found[kind];
  if (!column) {
    // A NaN stands for no value: a series' own NaN, which no reader gives, is none as well.
    column = emptyColumn(values.length);
    for (let index = 0; index < values.length; index += 1) {
      const value = values[index];
      if (kind === 'numbers' ? typeof value === 'number' : typeof value === 'boolean') column[index] = Number(value);
    }
    found[kind] = column;
  }
  return column;
}

/** The series' numbers on the days, in their order (a yes or no is no number). */
export function numbersOf(days: readonly DayRecord[], series: WellnessSeries): Column {
  const spec = specs.get(series);
  return spec && !isYesNoSpec(spec) ? readColumn(days, spec) : derive(seriesColumn(days, series), 'numbers');
}

/** The series' yes (1) and no (0) answers on the days, in their order. */
export function answersOf(days: readonly DayRecord[], series: WellnessSeries): Column {
  const spec = specs.get(series);
  return spec && isYesNoSpec(spec) ? readColumn(days, spec) : derive(seriesColumn(days, series), 'answers');
}

/** Reads the columns of every series that has one together, at the first column asked of the days. */
export function planSeriesColumns(days: readonly DayRecord[], registry: readonly WellnessSeries[]): void {
  planColumns(days, registry.flatMap((series) => specs.get(series) ?? []));
}

/** Where each date stands in the days; of two records of one date, the later one. */
export function dayPositions(days: readonly DayRecord[]): ReadonlyMap<string, number> {
  let found = lastOfDate.get(days);
  if (!found) {
    found = new Map(days.map((day, index) => [day.date, index]));
    lastOfDate.set(days, found);
  }
  return found;
}

// Every series of a context walks the same bounds; their dates are worked out once.
let walked: { start: string; end: string; dates: readonly string[] } | null = null;
function datesOf(bounds: Bounds): readonly string[] {
  if (walked?.start !== bounds.start || walked.end !== bounds.end) {
    const dates: string[] = [];
    for (let date = bounds.start; date <= bounds.end; date = addDays(date, 1)) dates.push(date);
    walked = { start: bounds.start, end: bounds.end, dates };
  }
  return walked.dates;
}

/** One point per day from the start to the end of the bounds. */
export function seriesFor(days: readonly DayRecord[], series: WellnessSeries, bounds: Bounds): SeriesPoint[] {
  const at = dayPositions(days);
  const values = seriesColumn(days, series);
  return datesOf(bounds).map((date) => {
    const index = at.get(date);
    return { date, value: index === undefined ? null : values[index]! };
  });
}

/** Each day's mean of the numbers in the last `window` days, when at least `minimum` exist. */
export function rollingAverage(points: readonly SeriesPoint[], window = 7, minimum = 4): { date: string; value: number | null }[] {
  return points.map((point, index) => {
    const numbers = points.slice(Math.max(0, index - window + 1), index + 1).map((entry) => entry.value).filter((value): value is number => typeof value === 'number');
    return { date: point.date, value: numbers.length >= minimum ? numbers.reduce((sum, value) => sum + value, 0) / numbers.length : null };
  });
}

export const hasData = (points: readonly SeriesPoint[]): boolean => points.some((point) => point.value !== null && !(Array.isArray(point.value) && point.value.length === 0));

export type Summary =
  | { kind: 'yesno'; yes: number; no: number; unlogged: number; longestYes: number; longestNo: number }
  | { kind: 'medication'; taken: number; skipped: number; missed: number; unmarked: number; expected?: number; takenDoses?: number; asNeeded?: number; rate: number | null }
  | { kind: 'ordinal'; counts: { level: string; count: number }[]; days: number }
  | { kind: 'set'; members: { key: string; count: number }[]; days: number }
  | { kind: 'numeric'; average: number | null; sum: number; count: number; lowest: number | null; highest: number | null; latest: number | null };

export function summarize(points: readonly SeriesPoint[], series: Pick<WellnessSeries, 'kind' | 'levels'>): Summary {
  if (series.kind === 'yesno') {
    let yes = 0, no = 0, unlogged = 0, longestYes = 0, longestNo = 0, runYes = 0, runNo = 0;
    for (const { value } of points) {
      runYes = value === true ? runYes + 1 : 0;
      runNo = value === false ? runNo + 1 : 0;
      if (value === true) yes += 1;
      else if (value === false) no += 1;
      else unlogged += 1;
      longestYes = Math.max(longestYes, runYes);
      longestNo = Math.max(longestNo, runNo);
    }
    return { kind: 'yesno', yes, no, unlogged, longestYes, longestNo };
  }
  if (series.kind === 'medication') {
    const days = points.map((point) => point.value as MedicationDay | null);
    const first = days.findIndex((day) => day !== null && day.status !== null);
    const counts = { taken: 0, skipped: 0, missed: 0, unmarked: 0 };
    let expected = 0, takenDoses = 0, asNeeded = 0, doseData = false;
    days.forEach((day, index) => {
      if (day?.status) counts[day.status] += 1;
      else if (first >= 0 && index > first) counts.unmarked += 1;
      if (first >= 0 && index >= first && day && (day.expected > 0 || day.asNeeded > 0)) {
        doseData = true;
        expected += day.expected;
        takenDoses += day.taken;
        asNeeded += day.asNeeded;
      }
    });
    if (doseData) return { kind: 'medication', ...counts, expected, takenDoses, asNeeded, rate: expected > 0 ? Math.round((takenDoses / expected) * 100) : null };
    const marked = counts.taken + counts.skipped + counts.missed;
    return { kind: 'medication', ...counts, rate: marked > 0 ? Math.round((counts.taken / marked) * 100) : null };
  }
  if (series.kind === 'ordinal') {
    const values = points.map((point) => point.value).filter((value): value is string => typeof value === 'string');
    return { kind: 'ordinal', counts: (series.levels ?? []).map((level) => ({ level, count: values.filter((value) => value === level).length })), days: values.length };
  }
  if (series.kind === 'set') {
    const sets = points.map((point) => point.value).filter((value): value is string[] => Array.isArray(value) && value.length > 0);
    const counts = new Map<string, number>();
    for (const set of sets) for (const key of new Set(set)) counts.set(key, (counts.get(key) ?? 0) + 1);
    const members = [...counts.entries()].map(([key, count]) => ({ key, count })).sort((a, b) => b.count - a.count || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
    return { kind: 'set', members, days: sets.length };
  }
  const numbers = points.map((point) => point.value).filter((value): value is number => typeof value === 'number');
  const sum = numbers.reduce((total, value) => total + value, 0);
  return {
    kind: 'numeric', average: numbers.length > 0 ? sum / numbers.length : null, sum, count: numbers.length,
    lowest: numbers.length > 0 ? Math.min(...numbers) : null, highest: numbers.length > 0 ? Math.max(...numbers) : null, latest: numbers.at(-1) ?? null,
  };
}

export type WellnessContext = {
  days: DayRecord[];
  inRange: DayRecord[];
  registry: WellnessSeries[];
  bounds: Bounds;
  range: RangeId;
  dayCount: number;
  firstDay: string | null;
  seriesOf: (series: WellnessSeries) => SeriesPoint[];
  byId: Map<string, WellnessSeries>;
};

export type ContextInput = Omit<RegistryInput, 'days'> & { items: readonly JournalItem[]; hidden?: (item: JournalItem) => boolean; range: RangeId; today?: string };

const rangesOfDays = new WeakMap<readonly DayRecord[], Map<string, DayRecord[]>>();

/**
 * The days inside the bounds: the same list as long as the days and bounds are the same, and the
 * days themselves when the bounds hold them all, so that the columns read for one serve the next.
 */
function daysInRange(days: DayRecord[], bounds: Bounds): DayRecord[] {
  let perBounds = rangesOfDays.get(days);
  if (!perBounds) {
    perBounds = new Map();
    rangesOfDays.set(days, perBounds);
  }
  const key = `${bounds.start}/${bounds.end}`;
  let inRange = perBounds.get(key);
  if (!inRange) {
    const inside = days.filter((day) => day.date >= bounds.start && day.date <= bounds.end);
    inRange = inside.length === days.length ? days : inside;
    perBounds.set(key, inRange);
  }
  return inRange;
}

export function buildWellnessContext({ items, hidden, range, today = localDay(new Date()), ...registryInput }: ContextInput): WellnessContext {
  const days = trackedJournalDays(items, hidden, false, today);
  const firstDay = days[0]?.date ?? null;
  const bounds = rangeBounds(range, firstDay, today);
  const inRange = daysInRange(days, bounds);
  const registry = seriesRegistry({ ...registryInput, days });
  planSeriesColumns(inRange, registry);
  const cache = new Map<string, SeriesPoint[]>();
  return {
    days, inRange, registry, bounds, range, firstDay, dayCount: daysBetween(bounds.start, bounds.end) + 1,
    byId: new Map(registry.map((series) => [series.id, series])),
    seriesOf: (series) => {
      let points = cache.get(series.id);
      if (!points) {
        points = seriesFor(inRange, series, bounds);
        cache.set(series.id, points);
      }
      return points;
    },
  };
}


export type MoodWindow = { mean: number | null; days: number };
export type DosageWindow = { medicationId: string; name: string; dosage: string; date: string; before: MoodWindow; after: MoodWindow };

const DOSAGE_WINDOW_DAYS = 14;
const dayOfStamp = (stamp: unknown): string | null => {
  if (typeof stamp !== 'string') return null;
  if (/^\d{4}-\d{2}-\d{2}$/.test(stamp)) return stamp;
  const date = new Date(stamp);
  return Number.isNaN(date.getTime()) ? null : localDay(date);
};

/**
 * Mood around each dosage change of each medication inside the range (its start when it has no
 * dosage history): the mean mood of the 14 days before the change, not reaching before the range,
 * and of the 14 days from it, ending before the next change, at the deletion day or the range end.
 */
export function dosageMoodWindows(days: readonly DayRecord[], medications: readonly Medication[], bounds: Bounds): DosageWindow[] {
  const moods = days
    .map((day) => ({ date: day.date, mood: num(day.data.mood) }))
    .filter((entry): entry is { date: string; mood: number } => entry.mood !== null);
  const window = (from: string, to: string): MoodWindow => {
    let sum = 0;
    let count = 0;
    for (const entry of moods) {
      if (entry.date < from || entry.date > to) continue;
      sum += entry.mood;
      count += 1;
    }
    return { mean: count === 0 ? null : sum / count, days: count };
  };
  const out: DosageWindow[] = [];
  for (const medication of medications) {
    const history = Array.isArray(medication.dosageHistory) ? (medication.dosageHistory as unknown[]) : [];
    const changes = history
      .filter(isRecord)
      .map((entry) => ({ dosage: typeof entry.dosage === 'string' ? entry.dosage : '', date: dayOfStamp(entry.changedAt) }))
      .filter((entry): entry is { dosage: string; date: string } => entry.date !== null)
      .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
    if (changes.length === 0) {
      const start = dayOfStamp(medication.startedAt);
      if (start !== null) changes.push({ dosage: typeof medication.dosage === 'string' ? medication.dosage : '', date: start });
    }
    const deleted = dayOfStamp(medication.deletedAt);
    changes.forEach((change, index) => {
      if (change.date < bounds.start || change.date > bounds.end) return;
      const beforeFrom = addDays(change.date, -DOSAGE_WINDOW_DAYS);
      const ends = [addDays(change.date, DOSAGE_WINDOW_DAYS - 1), bounds.end];
      const next = changes.slice(index + 1).find((later) => later.date > change.date);
      if (next) ends.push(addDays(next.date, -1));
      if (deleted !== null) ends.push(deleted);
      out.push({
        medicationId: medication.id,
        name: String(medication.name ?? ''),
        dosage: change.dosage,
        date: change.date,
        before: window(beforeFrom < bounds.start ? bounds.start : beforeFrom, addDays(change.date, -1)),
        after: window(change.date, ends.reduce((a, b) => (a < b ? a : b))),
      });
    });
  }
  return out;
}
