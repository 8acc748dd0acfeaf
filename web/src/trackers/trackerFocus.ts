// The tracker focus of the calendar: which trackers can be picked, and for each day the marks of the
// picked ones, with the value's words and a tone against the person's own usual values.

import { counterText, counterTotal, type CustomTracker } from './customTrackers';
import type { CustomHabit } from './factorsAndHabits';
import type { Medication } from './medicationSchedule';
import type { TrackerSettings } from './trackerSettings';
import { memberWords, seriesDisplayName } from './wellnessExports';
import { formatSeriesNumber, type Translate } from './wellnessTexts';
import { moodDirection, valueTone, type Tone } from './wellnessTones';
import {
  buildWellnessContext, entryDay, type DayRecord, type JournalItem, type MedicationDay, type RangeId, type SeriesValue, type WellnessSeries,
} from './wellnessRange';

export type FocusAnswer = 'yes' | 'no' | 'any';

/**
 * Whether a logged value counts for the focus: nothing logged never does; yes/no by the answer
 * asked; a list when it holds anything, or, asked for one member, by whether it holds that member.
 */
export function matchesValue(value: SeriesValue | null | undefined, { answer = 'yes', tag }: { answer?: FocusAnswer; tag?: string } = {}): boolean {
  if (value === null || value === undefined) return false;
  if (typeof value === 'boolean') return answer === 'any' || value === (answer === 'yes');
  if (Array.isArray(value)) {
    if (value.length === 0) return false;
    if (tag === undefined || answer === 'any') return true;
    return value.includes(tag) === (answer === 'yes');
  }
  return true;
}

/** The other half of a two-part tracker (blood pressure, a custom pair), else null. */
export function partnerOf(id: string): string | null {
  if (id === 'bpSystolic') return 'bpDiastolic';
  if (id === 'bpDiastolic') return 'bpSystolic';
  if (id.endsWith('~1')) return `${id.slice(0, -2)}~2`;
  if (id.endsWith('~2')) return `${id.slice(0, -2)}~1`;
  return null;
}

// The half a pair is listed and named by; the other one only joins its text.
const isSecondHalf = (id: string): boolean => id === 'bpDiastolic' || id.endsWith('~2');
const firstHalf = (id: string): string => (isSecondHalf(id) ? partnerOf(id)! : id);

export type FocusChoice = { id: string; name: string; lastDay: string; stopped: boolean };
export type FocusMark = { id: string; name: string; text: string; tone: Tone; color: string; entryId: string | null; members?: string[] };

export type FocusInput = {
  notes: readonly (JournalItem & { id: string })[];
  isGated: (item: JournalItem) => boolean;
  trackerSettings: TrackerSettings;
  medications: readonly Medication[];
  customHabits?: readonly CustomHabit[];
  factors: readonly { id?: unknown; name?: unknown }[];
  rangeId: RangeId;
  t: Translate;
  language: string;
  today?: string;
};

export type FocusEngine = {
  /** Trackers with a value in the range: active ones first, then by their last day, newest first. */
  choices: FocusChoice[];
  /** The marks of a day for the picked trackers, in the order picked; none outside the range. */
  marksOn: (day: string, ids: readonly string[]) => FocusMark[];
};

export function buildFocusEngine({ notes, isGated, trackerSettings, medications, customHabits = [], factors, rangeId, t, language, today }: FocusInput): FocusEngine {
  const context = buildWellnessContext({
    items: notes, hidden: isGated, range: rangeId, trackerSettings, medications, customHabits, translate: (key) => t(key), ...(today ? { today } : {}),
  });
  const custom = new Map((trackerSettings.customTrackers as unknown as CustomTracker[]).map((tracker) => [tracker.id, tracker]));
  const byDate = new Map(context.inRange.map((day) => [day.date, day]));

  // A custom tracker is stopped once paused or deleted (deleted medications are not listed at all).
  const stopped = (series: WellnessSeries): boolean => {
    const tracker = custom.get(series.id.replace(/~[12]$/, ''));
    return tracker !== undefined && (tracker.deletedAt !== undefined || tracker.stoppedAt !== undefined);
  };
  const nameOf = (series: WellnessSeries): string => {
    if (series.id === 'bpSystolic' || series.id === 'bpDiastolic') return t('trackers:labels.bloodPressure');
    if (series.source === 'custom' && partnerOf(series.id) !== null) return series.name ?? series.id;
    return seriesDisplayName(series, (key) => t(key));
  };

  const choices: FocusChoice[] = [];
  for (const series of context.registry) {
    if (isSecondHalf(series.id)) continue;
    const points = context.seriesOf(series);
    let lastDay: string | null = null;
    for (const point of points) if (matchesValue(point.value, { answer: 'any' })) lastDay = point.date;
    if (lastDay !== null) choices.push({ id: series.id, name: nameOf(series), lastDay, stopped: stopped(series) });
  }
  choices.sort((a, b) => Number(a.stopped) - Number(b.stopped) || (a.lastDay < b.lastDay ? 1 : a.lastDay > b.lastDay ? -1 : 0));

  // The newest-created journal entry with trackers of each day: where a mark leads.
  const entryOfDay = new Map<string, { id: string; createdAt: string }>();
  for (const item of notes) {
    if ((item.type ?? 'note') !== 'journal' || item.deleted === 1 || item.trashed === 1 || isGated(item) || !item.trackers) continue;
    const day = entryDay(item);
    const held = entryOfDay.get(day);
    if (!held || item.createdAt > held.createdAt) entryOfDay.set(day, { id: item.id, createdAt: item.createdAt });
  }
  const counterDays = context.days.map((day) => ({ ...day.data, journalDate: day.date })).reverse();

  const directions = new Map<string, number>();
  const directionOf = (series: WellnessSeries): number => {
    let direction = directions.get(series.id);
    if (direction === undefined) {
      direction = moodDirection(context.inRange, series, context.byId.get('mood'), context.bounds);
      directions.set(series.id, direction);
    }
    return direction;
  };

  const number = (series: WellnessSeries, value: number, decimals: number) => formatSeriesNumber(series, value, decimals, t, language);
  // Only lists reach this: factors by name, emotions by their words.
  const memberLabel = memberWords(factors, t);
  const valueText = (series: WellnessSeries, value: SeriesValue, day: DayRecord): string => {
    const partner = partnerOf(series.id);
    if (partner !== null && typeof value === 'number') {
      const second = context.byId.get(partner);
      const other = second?.read(day.data, day.date);
      const secondValue = typeof other === 'number' ? other : null;
      const plain = (entry: number | null, decimals: number) =>
        entry === null ? '-' : new Intl.NumberFormat(language, { maximumFractionDigits: decimals, minimumFractionDigits: decimals }).format(entry);
      if (second?.unit) return `${plain(value, 0)}/${secondValue === null ? '-' : number(second, secondValue, 1)}`;
      const unit = custom.get(series.id.slice(0, -2))?.unit;
      return `${plain(value, 1)}/${plain(secondValue, 1)}${unit ? ` ${unit}` : ''}`;
    }
    const tracker = custom.get(series.id);
    if (tracker?.type === 'counter') return counterText(counterTotal(tracker.id, counterDays, day.date), tracker.limit);
    if (typeof value === 'boolean') return t(value ? 'trackers:day.yes' : 'trackers:day.no');
    if (typeof value === 'number') {
      if (series.kind === 'scale') return `${new Intl.NumberFormat(language, { maximumFractionDigits: 1 }).format(value)}/${series.max ?? 10}`;
      return number(series, value, 1);
    }
    if (Array.isArray(value)) return value.map((key) => memberLabel(series, key)).join(', ');
    if (typeof value === 'string') return series.kind === 'ordinal' ? t(`trackers:levels.${value}`, { defaultValue: value }) : value;
    const status = (value as MedicationDay).status;
    return t(`trackers:focus.status.${status ?? 'none'}`);
  };

  return {
    choices,
    marksOn: (date, ids) => {
      const day = byDate.get(date);
      if (!day) return [];
      const marks: FocusMark[] = [];
      for (const id of ids) {
        const series = context.byId.get(firstHalf(id));
        if (!series) continue;
        const value = series.read(day.data, day.date);
        if (value === null || !matchesValue(value, { answer: 'yes' })) continue;
        const text = valueText(series, value, day);
        const direction = series.source === 'builtin' && series.kind !== 'yesno' ? 0 : directionOf(series);
        marks.push({
          id: series.id,
          name: nameOf(series),
          text,
          tone: valueTone(series, value, context.seriesOf(series), direction),
          color: series.color,
          entryId: entryOfDay.get(date)?.id ?? null,
          ...(Array.isArray(value) ? { members: value.map((key) => memberLabel(series, key)) } : {}),
        });
      }
      return marks;
    },
  };
}
