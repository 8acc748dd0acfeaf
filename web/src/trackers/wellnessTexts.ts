// The words of the wellness comparisons: how a rule, its two sides and its finding read, and how a
// series' numbers and changes are written with their unit.

import type { Comparison } from './wellnessInsights';
import type { WellnessSeries } from './wellnessRange';

export type Translate = (key: string, options?: Record<string, unknown>) => string;

/** What the texts need from the screen: its translator and language, and how series and members are named. */
export type Words = {
  t: Translate;
  language: string;
  name: (series: WellnessSeries) => string;
  member: (series: WellnessSeries, key: string) => string;
};

type UnitSeries = Pick<WellnessSeries, 'source' | 'unit'>;

// Whole units carry no meaningful tenth: nobody reads a change of 0.3 steps or beats.
const WHOLE_UNITS = new Set(['steps', 'bpm', 'mmHg']);

function unitText(series: UnitSeries, t: Translate): string {
  const unit = series.unit ?? '';
  // A custom tracker's unit is the person's own text; a built-in one is a word of ours.
  if (unit === '' || unit === '%' || series.source !== 'builtin') return unit;
  return t(`trackers:units.${unit}`);
}

/** A number of a series with at most `decimals` decimals, in the language's digits and with the series' unit. */
export function formatSeriesNumber(series: UnitSeries, value: number, decimals: number, t: Translate, language: string): string {
  const number = new Intl.NumberFormat(language, { maximumFractionDigits: decimals }).format(value);
  const unit = unitText(series, t);
  return unit === '' ? number : unit === '%' ? `${number}%` : `${number} ${unit}`;
}

/** A change with its sign always written ("+" also for no change), whole for steps, beats and pressure. */
export function formatSignedValue(series: UnitSeries, difference: number, t: Translate, language: string): string {
  const decimals = WHOLE_UNITS.has(series.unit ?? '') ? 0 : 1;
  const scale = 10 ** decimals;
  const magnitude = Math.round(Math.abs(difference) * scale) / scale;
  // A difference that rounds away is no fall, so it reads "+0" rather than "-0".
  const sign = difference < 0 && magnitude > 0 ? '-' : '+';
  return sign + formatSeriesNumber(series, magnitude, decimals, t, language);
}

// The k top and bottom levels an ordinal comparison puts on its sides, as compareTracker chose them.
function levelSides(series: WellnessSeries): { top: readonly string[]; bottom: readonly string[] } {
  const levels = series.levels ?? [];
  const k = Math.min(2, Math.floor(levels.length / 2));
  return { top: levels.slice(levels.length - k), bottom: levels.slice(0, k) };
}

function ruleParams(result: Comparison, series: WellnessSeries, words: Words) {
  const { top, bottom } = levelSides(series);
  const label = (key: string) => words.member(series, key);
  return {
    threshold: result.rule.threshold === undefined ? '' : formatSeriesNumber(series, result.rule.threshold, 1, words.t, words.language),
    top: top.map(label).join(', '),
    bottom: bottom.map(label).join(', '),
    tag: result.tag === undefined ? '' : label(result.tag),
    name: words.name(series),
  };
}

/** The name a comparison is listed under: the series, and for a list series the member compared. */
export function compareName(result: Comparison, series: WellnessSeries, words: Words): string {
  const name = words.name(series);
  return result.tag === undefined ? name : `${name}: ${words.member(series, result.tag)}`;
}

/** How the days were split, as "days with vs without" and the like. */
export function compareRuleText(result: Comparison, series: WellnessSeries, words: Words): string {
  return words.t(`trackers:stats.effects.rule.${result.rule.kind}`, ruleParams(result, series, words));
}

/** The two sides' headings, the "a" side first. */
export function compareSides(result: Comparison, series: WellnessSeries, words: Words): [string, string] {
  const params = ruleParams(result, series, words);
  const { t } = words;
  switch (result.rule.kind) {
    case 'levels':
      return [params.top, params.bottom];
    case 'medication':
      return [t('trackers:stats.effects.side.taken'), t('trackers:stats.effects.side.missed')];
    case 'yesno':
    case 'tag':
      return [t('trackers:stats.effects.side.with', { name: result.rule.kind === 'tag' ? params.tag : params.name }), t('trackers:stats.effects.side.without')];
    default:
      return [t('trackers:stats.effects.side.above', params), t('trackers:stats.effects.side.atOrBelow', params)];
  }
}

/** The short label of the "a" side, for a row or a bar. */
export function compareLabel(result: Comparison, series: WellnessSeries, words: Words): string {
  const params = ruleParams(result, series, words);
  switch (result.rule.kind) {
    case 'yesno':
      return params.name;
    case 'tag':
      return params.tag;
    case 'medication':
      return words.t('trackers:stats.label.taken', params);
    case 'levels':
      return words.t('trackers:stats.label.levels', { name: params.name, levels: params.top.toLocaleLowerCase(words.language) });
    default:
      return words.t('trackers:stats.label.above', params);
  }
}

// German writes every noun with a capital, so a name inside a sentence keeps its case there.
const NOUNS_CAPITALISED = new Set(['de']);

/** The finding in one sentence; empty while either side is too short to have a mean. */
export function insightSentence(result: Comparison, series: WellnessSeries, outcome: WellnessSeries, words: Words): string {
  if (result.a.mean === null || result.b.mean === null) return '';
  const params = ruleParams(result, series, words);
  const lower = (text: string) => (NOUNS_CAPITALISED.has(words.language.split('-')[0]!) ? text : text.toLocaleLowerCase(words.language));
  const mean = (value: number) => new Intl.NumberFormat(words.language, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(value);
  return words.t(`trackers:stats.insights.${result.rule.kind}${result.lag === 1 ? 'NextDay' : ''}`, {
    ...params,
    outcome: lower(words.name(outcome)),
    tag: lower(params.tag),
    top: lower(params.top),
    bottom: lower(params.bottom),
    a: mean(result.a.mean),
    b: mean(result.b.mean),
  });
}

/** How sure a comparison is, by its smaller side: three dots from 30 days, two from 14, else one. */
export function compareSureness(result: Comparison, t: Translate): { dots: 1 | 2 | 3; text: string } {
  const fewer = Math.min(result.a.n, result.b.n);
  const dots = fewer >= 30 ? 3 : fewer >= 14 ? 2 : 1;
  return { dots, text: t(dots === 1 ? 'trackers:stats.sureEarly' : 'trackers:stats.sureDays', { a: result.a.n, b: result.b.n }) };
}
