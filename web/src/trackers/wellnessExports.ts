// The four ways tracker data leaves the statistics screen: the raw days as JSON, a spreadsheet as
// CSV, a printable report for a doctor and a prompt for a chat assistant. All are pure text
// builders; the screen writes them through the save-file service.

import { escapeHtml } from '../markdown/inline';
import { daysBetween, weekdayOf } from '../syntax/days';
import { TRACKER_COLORS } from './customTrackers';
import type { Medication } from './medicationSchedule';
import type { Overview } from './wellnessInsights';
import { compareAll, isMeaningfulComparison, type Comparison } from './wellnessInsights';
import {
  dosageMoodWindows, EMOTIONS, rollingAverage, summarize, trackedJournalDays, type DayRecord, type JournalItem, type MedicationDay, type SeriesPoint, type SeriesValue, type WellnessContext, type WellnessSeries,
} from './wellnessRange';

export const wellnessFileNames = (today: string) => ({
  json: { name: `tessellarium-wellness-${today}.json`, type: 'application/json' },
  csv: { name: `tessellarium-wellness-${today}.csv`, type: 'text/csv;charset=utf-8' },
  report: { name: `tessellarium-doctor-report-${today}.html`, type: 'text/html' },
});

type Definitions = { customTrackers: readonly Record<string, unknown>[]; medications: readonly Medication[]; factors: readonly Record<string, unknown>[] };
const orNull = (value: unknown): unknown => (value === undefined ? null : value);

/** The JSON text (version 2): range, definitions and the tracked days in the range without health-sync records. */
export function wellnessJson(items: readonly JournalItem[], from: string | null, to: string | null, hidden: ((item: JournalItem) => boolean) | undefined, definitions: Definitions, today: string): string {
  const days = trackedJournalDays(items, hidden, true, today).filter((day) => (from === null || day.date >= from) && (to === null || day.date <= to));
  const customTrackers = definitions.customTrackers.map((tracker) => ({
    id: tracker.id, name: tracker.name, type: tracker.type,
    ...(tracker.type === 'pair' ? { pairLabels: orNull(tracker.pairLabels), unit: orNull(tracker.unit) } : {}),
    ...(tracker.type === 'counter' ? { limit: orNull(tracker.limit) } : {}),
    stoppedAt: orNull(tracker.stoppedAt), deletedAt: orNull(tracker.deletedAt),
  }));
  const medications = definitions.medications.map((medication) => ({
    id: medication.id, name: orNull(medication.name), dosage: orNull(medication.dosage), startedAt: orNull(medication.startedAt),
    dosageHistory: Array.isArray(medication.dosageHistory) ? medication.dosageHistory : [], form: orNull(medication.form), asNeeded: medication.asNeeded === true,
    maxPerDay: orNull(medication.maxPerDay), repeat: orNull(medication.repeat), doses: orNull(medication.doses), endsOn: orNull(medication.endsOn),
    scheduleHistory: Array.isArray(medication.scheduleHistory) ? medication.scheduleHistory : [], refills: Array.isArray(medication.refills) ? medication.refills : [],
    deletedAt: orNull(medication.deletedAt),
  }));
  const factors = definitions.factors.map((factor) => ({ id: factor.id, name: factor.name, deletedAt: orNull(factor.deletedAt) }));
  const entries = days.map((day) => {
    const { healthSync: _sync, ...rest } = day.data;
    return { date: day.date, ...rest };
  });
  const range = { from: from ?? days[0]?.date ?? null, to: to ?? days.at(-1)?.date ?? null };
  return JSON.stringify({ version: 2, generated: today, range, definitions: { customTrackers, medications, factors }, entries }, null, 2);
}

/** A spreadsheet cell: formula starts defused with "'", texts with quotes, commas or line breaks quoted. */
export function csvCell(text: string): string {
  const safe = /^[=+\-@\t\r]/.test(text) ? `'${text}` : text;
  return /["\r\n,]/.test(safe) ? `"${safe.replace(/"/g, '""')}"` : safe;
}

const UNIT_IN_HEADER = new Set(['h', 'bpm', 'mmHg', 'kg', 'lb']);
export type CsvLabels = { date: string; series: (series: WellnessSeries) => string; level: (series: WellnessSeries, level: string) => string; factors?: readonly { id: string; name: string }[] };

/** A series as the reader sees it named: its own name or its words, with the part it shows. */
export function seriesDisplayName(series: WellnessSeries, translate: (key: string) => string): string {
  const base = series.name ?? (series.labelKey ? translate(series.labelKey) : series.id);
  return series.part ? `${base} · ${series.part}` : series.partKey ? `${base} · ${translate(series.partKey)}` : base;
}

/** A level of a series as written in the files: emotions capitalised, other levels as stored. */
export function seriesLevelLabel(series: WellnessSeries, key: string): string {
  if (series.id === 'emotions' && (EMOTIONS as readonly string[]).includes(key)) return key.charAt(0).toUpperCase() + key.slice(1);
  return key;
}

/**
 * A list member or a level in the reader's words: a factor by its name, an emotion and a sleep or
 * activity level by their texts, anything else as the files write it.
 */
export function memberWords(factors: readonly { id?: unknown; name?: unknown }[], translate: (key: string, options?: Record<string, unknown>) => string): (series: WellnessSeries, key: string) => string {
  const factorNames = new Map<string, string>();
  for (const factor of factors) if (typeof factor.id === 'string' && typeof factor.name === 'string') factorNames.set(factor.id, factor.name);
  return (series, key) =>
    series.id === 'factors'
      ? (factorNames.get(key) ?? key)
      : series.id === 'emotions'
        ? translate(`trackers:emotions.${key}`, { defaultValue: seriesLevelLabel(series, key) })
        : series.kind === 'ordinal'
          ? translate(`trackers:levels.${key}`, { defaultValue: key })
          : seriesLevelLabel(series, key);
}

type SeriesColumn = { header: string; kind: WellnessSeries['kind'] | 'factor'; cells: string[] };

// One column per series (one per factor used) with a cell per day; columns with nothing logged are dropped.
function seriesColumns(days: readonly DayRecord[], registry: readonly WellnessSeries[], labels: CsvLabels): SeriesColumn[] {
  const columns: SeriesColumn[] = [];
  for (const series of registry) {
    const values = days.map((day) => series.read(day.data, day.date));
    if (series.id === 'factors') {
      for (const factor of labels.factors ?? []) {
        const cells = values.map((value) => (Array.isArray(value) && value.includes(factor.id) ? '1' : '0'));
        if (cells.includes('1')) columns.push({ header: factor.name, kind: 'factor', cells });
      }
      continue;
    }
    let cells: string[];
    if (series.kind === 'set') cells = values.map((value) => (Array.isArray(value) ? value.map((key) => labels.level(series, key)).join('; ') : ''));
    else if (series.kind === 'yesno') cells = values.map((value) => (value === true ? '1' : value === false ? '0' : ''));
    else if (series.kind === 'medication') cells = values.map((value) => (value as MedicationDay | null)?.status ?? '');
    else if (series.kind === 'ordinal') cells = values.map((value) => (typeof value === 'string' ? labels.level(series, value) : ''));
    else cells = values.map((value) => (typeof value === 'number' ? String(value) : ''));
    if (cells.every((cell) => cell === '')) continue;
    const unit = series.unit && UNIT_IN_HEADER.has(series.unit) ? ` (${series.unit})` : '';
    columns.push({ header: `${labels.series(series)}${unit}`, kind: series.kind, cells });
  }
  return columns;
}

/** One day's logged values as label and value rows, in the CSV's order and words; yes and no spelled out. */
export function trackerDayRows(day: DayRecord, registry: readonly WellnessSeries[], labels: CsvLabels & { yes: string; no: string }): { label: string; value: string }[] {
  return seriesColumns([day], registry, labels)
    .filter((column) => column.cells[0] !== '')
    .map((column) => ({
      label: column.header,
      value: column.kind === 'yesno' || column.kind === 'factor' ? (column.cells[0] === '1' ? labels.yes : labels.no) : column.cells[0]!,
    }));
}

/** The CSV text: a date column, then one column per series (one per factor used), empty columns dropped. */
export function wellnessCsv(days: readonly DayRecord[], registry: readonly WellnessSeries[], labels: CsvLabels): string {
  const columns = seriesColumns(days, registry, labels);
  const lines = [[labels.date, ...columns.map((column) => column.header)], ...days.map((day, row) => [day.date, ...columns.map((column) => column.cells[row]!)])];
  return `\uFEFF${lines.map((line) => line.map(csvCell).join(',')).join('\r\n')}\r\n`;
}

export type ReportContext = {
  wellness: WellnessContext;
  language: string;
  rtl: boolean;
  today: string;
  seriesName: (series: WellnessSeries) => string;
  /** A list member or a level in the reader's words (emotions and levels translated, factors by name). */
  memberLabel: (series: WellnessSeries, key: string) => string;
  ruleText: (result: Comparison) => string;
  /** The finding of a comparison as one sentence, the next day's in its own words. */
  insightText: (result: Comparison) => string;
  patternTexts: readonly string[];
};
type Translate = (key: string, values?: Record<string, unknown>) => string;

type TrackerRow = { name: string; days: number; average: string; low: string; high: string; yes?: number; points: readonly SeriesPoint[]; series: WellnessSeries };
const rangeText = (row: TrackerRow): string => (row.yes === undefined ? `${row.low} / ${row.high}` : '-');

function trackerRows(context: ReportContext, t: Translate): TrackerRow[] {
  const rows: TrackerRow[] = [];
  for (const series of context.wellness.registry) {
    if (series.id === 'mood' || series.kind === 'medication' || series.kind === 'set') continue;
    const points = context.wellness.seriesOf(series);
    const summary = summarize(points, series);
    const name = context.seriesName(series);
    if (summary.kind === 'numeric' && summary.count > 0) {
      const average = series.aggregate === 'sum' ? t('trackers:report.inTotal', { value: summary.sum }) : (Math.round(summary.average! * 10) / 10).toString();
      rows.push({ name, days: summary.count, average, low: String(summary.lowest), high: String(summary.highest), points, series });
    } else if (summary.kind === 'yesno' && summary.yes + summary.no > 0) {
      rows.push({ name, days: summary.yes + summary.no, average: t('trackers:report.yesOn', { days: summary.yes }), low: '', high: '', yes: summary.yes, points, series });
    } else if (summary.kind === 'ordinal' && summary.days > 0) {
      const most = [...summary.counts].sort((a, b) => b.count - a.count)[0]!;
      const logged = points.filter((point) => typeof point.value === 'string');
      const label = (value: SeriesValue | null) => context.memberLabel(series, String(value));
      rows.push({ name, days: summary.days, average: label(most.level), low: label(logged[0]!.value), high: label(logged.at(-1)!.value), points, series });
    }
  }
  return rows;
}

// Ranges beyond half a year have too many days for 110 pixels: their lines follow weekly means.
const WEEKLY_AFTER_DAYS = 182;

/** A 110 by 18 line of a series over the range: numbers as they are, yes as 1 and no as 0, levels by their place. */
export function sparkline(points: readonly SeriesPoint[], series: Pick<WellnessSeries, 'levels' | 'color'>): string {
  const levels = series.levels ?? [];
  const numberOf = (value: SeriesValue | null): number | null =>
    typeof value === 'number' && Number.isFinite(value) ? value : typeof value === 'boolean' ? Number(value) : typeof value === 'string' && levels.includes(value) ? levels.indexOf(value) : null;
  let values = points.map((point) => numberOf(point.value));
  if (points.length > WEEKLY_AFTER_DAYS) {
    const weeks: (number | null)[] = [];
    for (let start = 0; start < values.length; start += 7) {
      const week = values.slice(start, start + 7).filter((value): value is number => value !== null);
      weeks.push(week.length === 0 ? null : week.reduce((sum, value) => sum + value, 0) / week.length);
    }
    values = weeks;
  }
  const present = values.flatMap((value, index) => (value === null ? [] : [[index, value] as const]));
  if (present.length === 0) return '';
  const low = Math.min(...present.map(([, value]) => value));
  const span = Math.max(...present.map(([, value]) => value)) - low || 1;
  const x = (index: number) => (values.length === 1 ? 55 : (index / (values.length - 1)) * 110);
  const line = present.map(([index, value]) => `${x(index).toFixed(2)},${(17 - ((value - low) / span) * 16).toFixed(2)}`).join(' ');
  const colour = /^#[0-9a-f]{3,8}$/i.test(series.color) ? series.color : '#555';
  return `<svg width="110" height="18" viewBox="0 0 110 18"><polyline points="${line}" fill="none" stroke="${colour}" stroke-width="1.2"/></svg>`;
}

function meaningful(context: ReportContext): { result: Comparison; lag: 0 | 1 }[] {
  const mood = context.wellness.byId.get('mood');
  if (!mood) return [];
  return ([0, 1] as const).flatMap((lag) =>
    compareAll(context.wellness.inRange, context.wellness.registry, mood, context.wellness.bounds, lag).filter(isMeaningfulComparison).map((result) => ({ result, lag })));
}

const one = (value: number | null): string => (value === null ? '-' : (Math.round(value * 10) / 10).toFixed(1));

/** The printable report: every inserted text escaped; the page opens the print dialog when it loads. */
export function doctorReport(overview: Overview, medications: readonly Medication[], t: Translate, context: ReportContext): string {
  // Single quotes too, so no inserted text can close an attribute of either kind.
  const e = (text: string) => escapeHtml(text).replace(/'/g, '&#39;');
  const { wellness } = context;
  const parts: string[] = [];
  parts.push(`<h1>${e(t('trackers:report.title'))}</h1>`);
  parts.push(`<p class="meta">${e(t('trackers:report.meta', { date: context.today, from: wellness.bounds.start, to: wellness.bounds.end, days: wellness.inRange.length }))}<br>${e(t('trackers:report.logged', { logged: wellness.inRange.length, days: wellness.dayCount }))}</p>`);
  parts.push(`<h2>${e(t('trackers:stats.tabs.wellness'))}</h2><table><tr><th>${e(t('trackers:report.metric'))}</th><th>${e(t('trackers:report.value'))}</th></tr>`);
  parts.push(`<tr><td>${e(t('trackers:report.avgMood'))}</td><td>${overview.avgMood === null ? '-' : `${e(one(overview.avgMood))}/10`}</td></tr>`);
  parts.push(`<tr><td>${e(t('trackers:report.avgSleep'))}</td><td>${overview.avgSleepHours === null ? '-' : `${e(String(overview.avgSleepHours))} h`}</td></tr>`);
  parts.push(`<tr><td>${e(t('trackers:stats.adherence'))}</td><td>${overview.medAdherence === null ? '-' : e(String(overview.medAdherence))}%</td></tr>`);
  parts.push(`<tr><td>${e(t('trackers:report.daysTracked'))}</td><td>${wellness.inRange.length}</td></tr></table>`);
  const mood = wellness.byId.get('mood');
  if (mood && overview.moodTrend.length > 0) {
    const points = wellness.seriesOf(mood);
    const average = rollingAverage(points);
    const width = 640 / Math.max(1, points.length);
    const bars = points.map((point, index) => (typeof point.value === 'number'
      ? `<rect x="${(index * width).toFixed(2)}" y="${(110 - point.value * 10).toFixed(2)}" width="${Math.max(1, width - 1).toFixed(2)}" height="${(point.value * 10).toFixed(2)}" fill="${moodColor(point.value)}"/>`
      : '')).join('');
    const line = average.map((point, index) => (point.value === null ? null : `${(index * width + width / 2).toFixed(2)},${(110 - point.value * 10).toFixed(2)}`)).filter(Boolean).join(' ');
    parts.push(`<h2>${e(t('trackers:report.moodChart'))}</h2><svg width="640" height="110" viewBox="0 0 640 110">${bars}<polyline points="${line}" fill="none" stroke="#333" stroke-width="1.5"/></svg>`);
    // A dose change is marked under the day it took effect, so mood before and after can be read off the bars.
    const changes = dosageMoodWindows(wellness.inRange, medications, wellness.bounds);
    if (changes.length > 0) {
      const marks = changes.map((change) => {
        const left = ((daysBetween(wellness.bounds.start, change.date) + 0.5) / wellness.dayCount) * 100;
        return `<span data-dose-change style="position:absolute;left:${left.toFixed(2)}%;transform:translateX(-50%);color:${TRACKER_COLORS[2]};font-size:10px">&#9650;</span>`;
      });
      parts.push(`<div style="position:relative;width:640px;height:14px">${marks.join('')}</div>`);
    }
    parts.push(`<p class="meta">${e(t('trackers:report.legend'))}</p>`);
  }
  const rows = trackerRows(context, t);
  if (rows.length > 0) {
    parts.push(`<h2>${e(t('trackers:day.title'))}</h2><table><tr><th>${e(t('trackers:report.tracker'))}</th><th>${e(t('trackers:report.days'))}</th><th>${e(t('trackers:report.average'))}</th><th>${e(t('trackers:report.lowHigh'))}</th><th>${e(t('trackers:report.history'))}</th></tr>`);
    for (const row of rows) parts.push(`<tr><td>${e(row.name)}</td><td>${row.days}</td><td>${e(row.average)}</td><td>${e(rangeText(row))}</td><td>${sparkline(row.points, row.series)}</td></tr>`);
    parts.push('</table>');
  }
  const found = mood && overview.moodTrend.length > 0 ? meaningful(context) : [];
  if (found.length > 0) {
    parts.push(`<h2>${e(t('trackers:report.withWithout'))}</h2><table><tr><th>${e(t('trackers:report.factor'))}</th><th>${e(t('trackers:report.rule'))}</th><th>${e(t('trackers:report.with'))}</th><th>${e(t('trackers:report.without'))}</th><th>${e(t('trackers:report.difference'))}</th><th>${e(t('trackers:report.days'))}</th></tr>`);
    for (const { result, lag } of found) {
      const series = wellness.byId.get(result.trackerId)!;
      const name = result.tag ? `${context.seriesName(series)}: ${result.tag}` : context.seriesName(series);
      const signed = `${result.delta! >= 0 ? '+' : '−'}${Math.abs(result.delta!).toFixed(1)}`;
      parts.push(`<tr><td>${e(lag === 1 ? t('trackers:report.nextDay', { name }) : name)}</td><td>${e(context.ruleText(result))}</td><td>${one(result.a.mean)}</td><td>${one(result.b.mean)}</td><td>${signed}</td><td>${result.a.n} / ${result.b.n}</td></tr>`);
    }
    parts.push(`</table><p class="meta">${e(t('trackers:report.observation'))}</p>`);
  }
  if (overview.medBreakdown.length > 0) {
    parts.push(`<h2>${e(t('trackers:stats.adherence'))}</h2><p class="meta">${e(t('trackers:report.adherenceNote'))}</p><table><tr><th>${e(t('trackers:report.medication'))}</th><th>${e(t('trackers:report.takenDoses'))}</th><th>${e(t('trackers:report.rate'))}</th><th>${e(t('trackers:report.doseChanges'))}</th></tr>`);
    for (const row of overview.medBreakdown) {
      const changes = doseChanges(medications.find((medication) => medication.id === row.id), t).map(e).join('<br>');
      parts.push(`<tr><td>${e(row.name)}</td><td>${row.taken}/${row.total}</td><td>${row.pct}%</td><td>${changes}</td></tr>`);
    }
    parts.push('</table>');
    for (const series of wellness.registry) {
      if (series.kind !== 'medication') continue;
      const points = wellness.seriesOf(series);
      if (points.some((point) => point.value !== null)) parts.push(`<h4>${e(context.seriesName(series))}</h4>${medicationChart(points, wellness.dayCount)}`);
    }
    const windows = dosageMoodWindows(wellness.inRange, medications, wellness.bounds).filter((window) => window.before.days >= 7 && window.after.days >= 7);
    if (windows.length > 0) {
      const line = (window: (typeof windows)[number]) =>
        `${window.date} ${window.name} ${window.dosage}: ${t('trackers:report.doseWindow', { before: one(window.before.mean), nBefore: window.before.days, after: one(window.after.mean), nAfter: window.after.days })}`;
      parts.push(`<ul>${windows.map((window) => `<li>${e(line(window))}</li>`).join('')}</ul>`);
    }
  }
  if (context.patternTexts.length > 0) parts.push(`<h2>${e(t('trackers:report.patterns'))}</h2><ul>${context.patternTexts.map((text) => `<li>${e(text)}</li>`).join('')}</ul>`);
  parts.push(`<footer>${e(t('trackers:report.footer'))}</footer>`);
  return `<!DOCTYPE html><html lang="${e(context.language)}" dir="${context.rtl ? 'rtl' : 'ltr'}"><head><meta charset="utf-8"><title>${e(t('trackers:report.documentTitle'))}</title><style>${REPORT_STYLE}</style></head><body>${parts.join('')}<script>window.addEventListener('load', function () { window.print(); });</script></body></html>`;
}

// A day's dose status as a colour: taken green, skipped orange, missed red, nothing due or logged grey.
const STATUS_COLOURS: Record<string, string> = { taken: '#2f9e44', skipped: '#f08c00', missed: '#e03131' };
const statusColour = (value: SeriesValue | null): string | null => {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  return value.status ? (STATUS_COLOURS[value.status] ?? '#dee2e6') : '#dee2e6';
};

/**
 * A medication's days across the range, 640 wide: a strip of one cell per day for a month or less,
 * else a calendar of week columns, each day a cell in its weekday's row. Days without a value stay blank.
 */
export function medicationChart(points: readonly SeriesPoint[], dayCount: number): string {
  const cells: string[] = [];
  if (dayCount <= 31) {
    const width = 640 / Math.max(1, dayCount);
    points.forEach((point, index) => {
      const colour = statusColour(point.value);
      if (colour) cells.push(`<rect x="${(index * width).toFixed(2)}" y="0" width="${Math.max(1, width - 1).toFixed(2)}" height="14" fill="${colour}"/>`);
    });
    return `<svg width="640" height="14" viewBox="0 0 640 14" data-medication-strip>${cells.join('')}</svg>`;
  }
  const first = points[0] ? weekdayOf(points[0].date) : 0;
  const width = 640 / Math.ceil((dayCount + first) / 7);
  const height = 110 / 7;
  points.forEach((point, index) => {
    const colour = statusColour(point.value);
    const slot = index + first;
    if (colour) cells.push(`<rect x="${(Math.floor(slot / 7) * width).toFixed(2)}" y="${((slot % 7) * height).toFixed(2)}" width="${Math.max(1, width - 1).toFixed(2)}" height="${(height - 1).toFixed(2)}" fill="${colour}"/>`);
  });
  return `<svg width="640" height="110" viewBox="0 0 640 110" data-medication-calendar>${cells.join('')}</svg>`;
}

const REPORT_STYLE = [
  'body{font-family:sans-serif;font-size:13px;max-width:700px;margin:40px auto}', 'h1{font-size:20px}', 'h2{font-size:15px;border-bottom:1px solid #ddd}',
  'h3{font-size:13px}', 'h4{font-size:12px}', 'table{border-collapse:collapse}', 'td,th{border:1px solid #ccc;padding:4px 8px;font-size:12px}',
  '.meta{font-size:11px;color:#777}', 'footer{font-size:10px;border-top:1px solid #ddd;margin-top:20px}', '@media print{body{margin:0;padding:20px}}',
].join('');

function moodColor(mood: number): string {
  if (mood <= 2) return '#e03131';
  if (mood <= 4) return '#f08c00';
  if (mood <= 6) return '#fab005';
  if (mood <= 8) return '#2f9e44';
  return '#1971c2';
}

/** The prompt text for a chat assistant, over the same figures as the report. */
export function assistantPrompt(overview: Overview, medications: readonly Medication[], t: Translate, context: ReportContext): string {
  const { wellness } = context;
  const lines: string[] = [t('trackers:prompt.intro'), '', `## ${t('trackers:stats.tabs.wellness')}`];
  const bullet = (text: string) => lines.push(`- ${text}`);
  bullet(t('trackers:prompt.period', { from: wellness.bounds.start, to: wellness.bounds.end }));
  bullet(t('trackers:report.logged', { logged: wellness.inRange.length, days: wellness.dayCount }));
  if (overview.avgMood !== null) bullet(t('trackers:prompt.avgMood', { mood: overview.avgMood }));
  if (overview.avgSleepHours !== null) bullet(t('trackers:prompt.avgSleep', { hours: overview.avgSleepHours }));
  if (overview.medAdherence !== null) bullet(t('trackers:prompt.adherence', { pct: overview.medAdherence }));
  const emotions = wellness.byId.get('emotions');
  if (emotions && overview.emotionFrequency.length > 0) {
    const list = overview.emotionFrequency.slice(0, 8).map((entry) => `${context.memberLabel(emotions, entry.key)} (${entry.count}x)`);
    bullet(t('trackers:prompt.topEmotions', { list: list.join(', ') }));
  }
  const mood = wellness.byId.get('mood');
  if (mood && overview.moodTrend.length > 0) {
    const points = wellness.seriesOf(mood);
    const average = rollingAverage(points);
    lines.push('', `## ${t('trackers:prompt.moodByDay')}`, `| ${t('trackers:prompt.date')} | ${t('trackers:day.mood')} | ${t('trackers:prompt.average')} |`, '|------|------|------|');
    points.forEach((point, index) => {
      if (typeof point.value !== 'number') return;
      const avg = average[index]!.value;
      lines.push(`| ${point.date} | ${point.value}/10 | ${avg === null ? '' : (Math.round(avg * 10) / 10).toString()} |`);
    });
  }
  const rows = trackerRows(context, t);
  if (rows.length > 0) {
    lines.push('', `## ${t('trackers:day.title')}`);
    for (const row of rows) {
      bullet(row.yes === undefined
        ? t('trackers:prompt.trackerRow', { name: row.name, avg: row.average, low: row.low, high: row.high, days: row.days })
        : t('trackers:prompt.trackerYes', { name: row.name, yes: row.yes, days: row.days }));
    }
  }
  if (overview.medBreakdown.length > 0) {
    lines.push('', `## ${t('trackers:stats.adherence')}`);
    for (const row of overview.medBreakdown) bullet(t('trackers:prompt.medRow', { name: row.name, taken: row.taken, total: row.total, pct: row.pct }));
    const dated = medications.filter((medication) => (Array.isArray(medication.dosageHistory) && medication.dosageHistory.length > 0) || typeof medication.startedAt === 'string');
    if (dated.length > 0) {
      lines.push('', `### ${t('trackers:prompt.timeline')}`);
      for (const medication of dated) {
        const [start, ...later] = doseChanges(medication, t);
        bullet(`${String(medication.name ?? '')}: ${start}`);
        lines.push(...later.map((line) => `  - ${line}`));
      }
    }
  }
  const found = meaningful(context);
  if (found.length > 0 || context.patternTexts.length > 0) {
    lines.push('', `## ${t('trackers:report.patterns')}`);
    for (const { result } of found) bullet(context.insightText(result));
    for (const text of context.patternTexts) bullet(text);
  }
  lines.push('', `## ${t('trackers:prompt.howTitle')}`);
  const steps = (['one', 'two', 'three', 'four', 'five', 'six'] as const).map((key) => t(`trackers:prompt.how.${key}`));
  // A custom tracker that went with mood is the person's own idea of a cause: ask for it by name.
  const asked = new Set<string>();
  for (const { result } of found) {
    const series = wellness.byId.get(result.trackerId);
    if (series?.source !== 'custom' || asked.has(series.id)) continue;
    asked.add(series.id);
    steps.push(t('trackers:prompt.alsoCheck', { name: context.seriesName(series) }));
  }
  steps.forEach((text, index) => lines.push(`${index + 1}. ${text}`));
  lines.push('', '---', t('trackers:report.footer'));
  return lines.join('\n');
}

/** "Started" with the first dosage, then a line per later change. */
function doseChanges(medication: Medication | undefined, t: Translate): string[] {
  if (!medication) return [];
  const history = (Array.isArray(medication.dosageHistory) ? medication.dosageHistory : []) as { dosage?: unknown; changedAt?: unknown }[];
  const first = history[0];
  const dosage = typeof first?.dosage === 'string' && first.dosage ? first.dosage : typeof medication.dosage === 'string' && medication.dosage ? medication.dosage : t('trackers:report.unknownDose');
  const lines = [t('trackers:report.started', { dosage, date: typeof first?.changedAt === 'string' ? first.changedAt : (medication.startedAt ?? '') })];
  for (const change of history.slice(1)) lines.push(t('trackers:report.changed', { dosage: String(change.dosage ?? ''), date: String(change.changedAt ?? '') }));
  return lines;
}
