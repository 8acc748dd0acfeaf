// Colour tones of tracker values: whether a change of a series reads as good or bad, and how a day's
// value stands against the person's own usual values of that series.

import { compareTracker, isMeaningfulComparison } from './wellnessInsights';
import type { Bounds, DayRecord, SeriesValue, WellnessSeries } from './wellnessRange';

export type Tone = 'good' | 'bad' | 'warn' | 'neutral';

// Series whose rise or fall is no verdict on its own, and those where less is better.
const NO_DIRECTION = new Set(['weight', 'bodyFat', 'bpSystolic', 'bpDiastolic', 'bloodGlucose', 'respiratoryRate']);
const LESS_IS_BETTER = new Set(['caffeine', 'pain', 'screenTime', 'heartRate']);

type ToneSeries = Pick<WellnessSeries, 'id' | 'source' | 'kind' | 'min' | 'max' | 'levels'>;

/** The tone of a change: neutral when it rounds to 0 or the series has no better direction. */
export function changeTone(series: Pick<WellnessSeries, 'id' | 'source'>, difference: number, decimals = 1): Tone {
  const scale = 10 ** decimals;
  const rounded = Math.round(difference * scale) / scale;
  if (rounded === 0 || !Number.isFinite(rounded) || series.source !== 'builtin' || NO_DIRECTION.has(series.id)) return 'neutral';
  const rise = rounded > 0;
  return LESS_IS_BETTER.has(series.id) === rise ? 'bad' : 'good';
}

/** How far a series' values range: its definition's bounds when set and apart, else its numbers'. */
function spreadOf(series: ToneSeries, numbers: readonly number[]): number {
  if (series.min !== undefined && series.max !== undefined && series.max !== series.min) return series.max - series.min;
  if (numbers.length === 0) return 1;
  let low = numbers[0]!;
  let high = numbers[0]!;
  for (const value of numbers) {
    if (value < low) low = value;
    if (value > high) high = value;
  }
  return Math.max(high - low, 1e-9);
}

/**
 * The tone of one day's value against the series' values; `direction` is the sign of how the
 * series goes with mood, which decides for yes/no and custom series. Neutral without enough values.
 */
export function valueTone(series: ToneSeries, value: SeriesValue | null, points: readonly { value: SeriesValue | null }[], direction: number): Tone {
  if (value === null) return 'neutral';
  if (series.kind === 'medication') {
    const status = typeof value === 'object' && !Array.isArray(value) ? value.status : null;
    return status === 'taken' ? 'good' : status === 'missed' ? 'bad' : status === 'skipped' ? 'warn' : 'neutral';
  }
  if (series.kind === 'yesno') {
    if (direction === 0 || typeof value !== 'boolean') return 'neutral';
    if (value) return direction > 0 ? 'good' : 'bad';
    return direction < 0 ? 'good' : 'neutral';
  }
  if (series.kind === 'ordinal') {
    const levels = series.levels ?? [];
    const positions = points.map((point) => levels.indexOf(String(point.value))).filter((position) => position >= 0);
    const position = levels.indexOf(String(value));
    if (positions.length < 3 || position < 0) return 'neutral';
    const offset = position - positions.reduce((sum, next) => sum + next, 0) / positions.length;
    return offset >= 0.5 ? 'good' : offset <= -1.5 ? 'bad' : offset <= -0.5 ? 'warn' : 'neutral';
  }
  if ((series.kind === 'scale' || series.kind === 'measure') && typeof value === 'number') {
    const numbers = points.map((point) => point.value).filter((entry): entry is number => typeof entry === 'number' && Number.isFinite(entry));
    if (numbers.length < 3) return 'neutral';
    const d = value - numbers.reduce((sum, next) => sum + next, 0) / numbers.length;
    const share = Math.abs(d) / spreadOf(series, numbers);
    if (share < 0.1) return 'neutral';
    let tone = changeTone(series, d);
    if (tone === 'neutral' && series.source !== 'builtin') tone = d * direction > 0 ? 'good' : d * direction < 0 ? 'bad' : 'neutral';
    return tone === 'bad' && share < 0.25 ? 'warn' : tone;
  }
  return 'neutral';
}

/**
 * How a series goes with mood: the sign of its same-day comparison with mood over the range when
 * that comparison is meaningful, else 0 (and 0 for mood itself or without a mood series).
 */
export function moodDirection(days: readonly DayRecord[], series: WellnessSeries, mood: WellnessSeries | undefined, bounds: Bounds): number {
  if (!mood || series.id === mood.id) return 0;
  const result = compareTracker(days, series, mood, bounds, 0);
  return isMeaningfulComparison(result) && result.delta !== null ? Math.sign(result.delta) : 0;
}
