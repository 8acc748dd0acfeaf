// The Trackers tab of the statistics: wellness (overview, week in review, what goes with mood),
// medication (adherence per medication) and mood (average, trend and patterns) over a chosen range.
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { HelpQuestions } from '../help/HelpQuestions';
import { localDay } from '../syntax/days';
import { firstTab, PaneTabs } from '../settings/panes/PaneTabs';
import { useSettingsRecord } from '../settings/panes/useSettingsRecord';
import type { CustomHabit } from './factorsAndHabits';
import { useJournalEntries } from './useJournalEntries';
import { compareAll, wellnessOverview, whatMovesMood, type Comparison, type Pattern } from './wellnessInsights';
import { WellnessExports } from './WellnessExports';
import { memberWords, seriesDisplayName } from './wellnessExports';
import { compareLabel, compareName, compareSides, compareSureness, formatSignedValue, insightSentence, type Words } from './wellnessTexts';
import { changeTone } from './wellnessTones';
import {
  buildWellnessContext, dosageMoodWindows, liveMedications, RANGE_IDS, rollingAverage, summarize, wellnessRangeOrDefault, writeWellnessRange, type Bounds, type DayRecord, type RangeId, type WellnessSeries,
} from './wellnessRange';
import type { Medication } from './medicationSchedule';
import './trackers.css';

type Tab = 'wellness' | 'medication' | 'mood';
const TABS = ['wellness', 'medication', 'mood'] as const;

/** The range's tracker data the statistics and the tracker exports share. */
export function useWellnessData(range: RangeId) {
  const { i18n, t } = useTranslation('trackers');
  const { settings } = useSettingsRecord();
  const entries = useJournalEntries();
  const medications = useMemo(() => liveMedications(settings.medications), [settings.medications]);
  const today = localDay(new Date());
  const context = useMemo(
    () =>
      entries === null
        ? null
        : buildWellnessContext({
            items: entries, range, today, trackerSettings: settings.trackerSettings, medications,
            customHabits: settings.customHabits as unknown as CustomHabit[], translate: (key) => i18n.t(key),
          }),
    [entries, range, today, settings.trackerSettings, settings.customHabits, medications, i18n],
  );
  const overview = useMemo(() => (context ? wellnessOverview(context.inRange, medications, today) : null), [context, medications, today]);
  // Worked out once per context rather than on every render of the tab.
  const comparisons = useMemo(() => (context ? compareAll(context.inRange, context.registry, context.byId.get('mood')!, context.bounds, 0) : []), [context]);
  const movers = useMemo(() => (context ? whatMovesMood(context) : []), [context]);
  const nameOf = (series: WellnessSeries): string => seriesDisplayName(series, (key) => i18n.t(key));
  const patternTexts = overview ? overview.patterns.map((pattern) => patternText(pattern, t, i18n.language)) : [];
  const language = i18n.language;
  const words = useMemo<Words>(
    () => ({
      t: (key, options) => i18n.t(key, { ns: 'trackers', ...options }),
      language,
      name: (series) => seriesDisplayName(series, (key) => i18n.t(key)),
      member: memberWords(settings.factors, (key, options) => i18n.t(key, options)),
    }),
    [settings.factors, i18n, language],
  );
  return { settings, entries, medications, context, overview, comparisons, movers, nameOf, patternTexts, words };
}

export function WellnessPane({ initialTab }: { initialTab?: string }) {
  const { t, i18n } = useTranslation('trackers');
  const [tab, setTab] = useState<Tab>(() => firstTab('stats', TABS, initialTab));
  const [range, setRange] = useState<RangeId>(() => wellnessRangeOrDefault());
  const { settings, entries, medications, context, overview, comparisons, movers, nameOf, patternTexts, words } = useWellnessData(range);
  const number = (value: number | null) => (value === null ? '–' : new Intl.NumberFormat(i18n.language, { maximumFractionDigits: 1 }).format(value));

  return (
    <div className="zq-wellness" data-setting="stats.trackers">
      <PaneTabs pane="stats" label={t('stats.title')} current={tab} onChange={setTab} tabs={TABS.map((id) => ({ id, label: t(`stats.tabs.${id}`) }))} />
      <RangeChoice range={range} onChange={setRange} />
      {context === null || overview === null ? null : context.inRange.length === 0 ? (
        <p className="zq-hint">{t('stats.noData')}</p>
      ) : (
        <>
          <p data-tracked-days={overview.trackedDays}>{t('stats.trackedDays', { days: overview.trackedDays })}</p>
          <WellnessExports
            context={context}
            overview={overview}
            entries={entries ?? []}
            medications={medications}
            factors={settings.factors}
            customTrackers={settings.trackerSettings.customTrackers}
            seriesName={nameOf}
            patternTexts={patternTexts}
            words={words}
          />
          {tab === 'wellness' && (
            <WellnessTab
              comparisons={comparisons}
              movers={movers}
              seriesOf={(id) => context.byId.get(id)!}
              words={words}
              number={number}
              overview={overview}
            />
          )}
          {tab === 'medication' && (
            <section data-setting="stats.medication">
              <h3>{t('stats.adherence')}</h3>
              <p data-adherence={overview.medAdherence ?? ''}>{overview.medAdherence === null ? t('stats.noDoses') : t('stats.adherenceValue', { pct: overview.medAdherence })}</p>
              <div className="zq-wellness-cards">
                {context.registry
                  .filter((series) => series.kind === 'medication')
                  .map((series) => {
                    const summary = summarize(context.seriesOf(series), series);
                    if (summary.kind !== 'medication') return null;
                    const row = overview.medBreakdown.find((entry) => `med-${entry.id}` === series.id);
                    return (
                      <div key={series.id} className="zq-wellness-card" data-med-summary={series.id.slice(4)}>
                        <h4>{nameOf(series)}</h4>
                        <p>{summary.rate === null ? t('stats.noDoses') : t('stats.adherenceValue', { pct: summary.rate })}</p>
                        <p>{t('stats.medDays', { taken: summary.taken, skipped: summary.skipped, missed: summary.missed })}</p>
                        {row && <p>{t('stats.doses', { taken: row.taken, total: row.total })}</p>}
                      </div>
                    );
                  })}
              </div>
              <DosageMood days={context.inRange} medications={settings.medications} bounds={context.bounds} number={number} />
            </section>
          )}
          {tab === 'mood' && (
            <section data-setting="stats.patterns">
              <h3>{t('stats.moodAverage', { value: number(overview.avgMood) })}</h3>
              <div className="zq-wellness-bar" aria-hidden="true">
                {rollingAverage(context.seriesOf(context.byId.get('mood')!)).map((point) => (
                  <span key={point.date} style={{ height: `${((point.value ?? 0) / 10) * 100}%` }} />
                ))}
              </div>
              {overview.patterns.map((pattern) => (
                <p key={pattern.key} data-pattern={pattern.key}>
                  {patternText(pattern, t, i18n.language)}
                </p>
              ))}
              {overview.dayOfWeekMood && (
                <ul>
                  {overview.dayOfWeekMood.map((entry) => (
                    <li key={entry.day}>
                      {weekdayName(entry.day, i18n.language)}: {entry.count > 0 ? number(entry.avg) : '–'}
                    </li>
                  ))}
                </ul>
              )}
            </section>
          )}
        </>
      )}
      <HelpQuestions surface="wellness" />
    </div>
  );
}

/** The range the tracker figures cover, kept for the next visit. */
export function RangeChoice({ range, onChange }: { range: RangeId; onChange: (range: RangeId) => void }) {
  const { t } = useTranslation('trackers');
  return (
    <label className="zq-tracker-row">
      {t('stats.range')}
      <select
        value={range}
        data-wellness-range=""
        onChange={(event) => {
          const next = event.target.value as RangeId;
          writeWellnessRange(next);
          onChange(next);
        }}
      >
        {RANGE_IDS.map((id) => (
          <option key={id} value={id}>
            {t(`stats.ranges.${id}`)}
          </option>
        ))}
      </select>
    </label>
  );
}

function weekdayName(day: number, language: string): string {
  // 2023-01-01 was a Sunday.
  return new Intl.DateTimeFormat(language, { weekday: 'long', timeZone: 'UTC' }).format(new Date(Date.UTC(2023, 0, 1 + day)));
}

export function patternText(pattern: Pattern, t: (key: string, options?: Record<string, unknown>) => string, language: string): string {
  if (pattern.key === 'dayOfWeek') {
    return t('stats.patterns.dayOfWeek', { ...pattern.params, best: weekdayName(pattern.params.bestDay!, language), worst: weekdayName(pattern.params.worstDay!, language) });
  }
  // The streak length is shown as a plain number, not a plural count.
  const streak = pattern.params['count'];
  if (pattern.key === 'streak') return t('stats.patterns.streak', { days: streak });
  return t(`stats.patterns.${pattern.key}`, pattern.params);
}

function WellnessTab({ comparisons, movers, seriesOf, words, number, overview }: { comparisons: Comparison[]; movers: Comparison[]; seriesOf: (id: string) => WellnessSeries; words: Words; number: (value: number | null) => string; overview: ReturnType<typeof wellnessOverview> }) {
  const { t } = useTranslation('trackers');
  const week = overview.weekInReview;
  const shown = comparisons.slice(0, 8);
  const mood = seriesOf('mood');
  return (
    <section data-setting="stats.wellness">
      {week && (
        <div className="zq-wellness-card" data-week-review="">
          <h4>{t('stats.week')}</h4>
          <p>{t('stats.weekDays', { days: week.daysLogged })}</p>
          <p>{t('stats.moodAverage', { value: number(week.avgMood) })}</p>
          {week.moodDelta !== null && (
            <p data-week-delta={week.moodDelta} data-tone={changeTone(mood, week.moodDelta)}>
              {t('stats.weekDelta', { delta: formatSignedValue(mood, week.moodDelta, words.t, words.language) })}
            </p>
          )}
          {week.medAdherence !== null && <p>{t('stats.adherenceValue', { pct: week.medAdherence })}</p>}
        </div>
      )}
      <h3>{t('stats.withMood')}</h3>
      {shown.length === 0 && <p className="zq-hint">{t('stats.noData')}</p>}
      <ul className="zq-wellness-compare">
        {shown.map((result) => {
          // Bars share one scale, at least one point of mood, so a small difference looks small.
          const scale = Math.max(1, ...shown.map((entry) => Math.abs(entry.delta ?? 0)));
          const series = seriesOf(result.trackerId);
          const outcome = seriesOf(result.outcomeId);
          const sure = compareSureness(result, t);
          return (
            <li
              key={`${result.trackerId}:${result.tag ?? ''}`}
              data-compare={result.trackerId}
              data-tone={result.delta === null ? 'neutral' : changeTone(outcome, result.delta)}
            >
              <strong>{compareName(result, series, words)}</strong>{' '}
              {result.delta === null ? (
                t('stats.needsDays', { days: result.shortfall?.days ?? 0 })
              ) : (
                <>
                  <span data-delta="">{formatSignedValue(outcome, result.delta, words.t, words.language)}</span>{' '}
                  <span data-insight="">{insightSentence(result, series, outcome, words)}</span>{' '}
                  <CompareSides result={result} series={series} words={words} number={number} scale={scale} />{' '}
                  <span className="zq-hint" data-sure={sure.dots} title={sure.text}>
                    {'●'.repeat(sure.dots) + '○'.repeat(3 - sure.dots)} {sure.text}
                  </span>
                </>
              )}
            </li>
          );
        })}
      </ul>
      {movers.length > 0 && (
        <>
          <h3>{t('stats.movesMood')}</h3>
          <ul className="zq-wellness-movers" data-movers="">
            {movers.map((result) => {
              const series = seriesOf(result.trackerId);
              const outcome = seriesOf(result.outcomeId);
              return (
                <li key={`${result.trackerId}:${result.tag ?? ''}`} data-mover={result.trackerId} data-lag={result.lag} data-tone={changeTone(outcome, result.delta!)}>
                  <strong>{compareName(result, series, words)}</strong> <span data-delta="">{formatSignedValue(outcome, result.delta!, words.t, words.language)}</span>{' '}
                  <span data-insight="">{insightSentence(result, series, outcome, words)}</span>
                </li>
              );
            })}
          </ul>
        </>
      )}
    </section>
  );
}

// The two sides' means under their headings, and a bar of the difference named by the "a" side.
function CompareSides({ result, series, words, number, scale }: { result: Comparison; series: WellnessSeries; words: Words; number: (value: number | null) => string; scale: number }) {
  const [a, b] = compareSides(result, series, words);
  const delta = result.delta ?? 0;
  return (
    <span className="zq-wellness-sides" data-sides="">
      <span className="zq-wellness-bar" role="img" aria-label={compareLabel(result, series, words)} data-bar={delta >= 0 ? 'up' : 'down'} style={{ inlineSize: `${((Math.abs(delta) / scale) * 100).toFixed(1)}%` }} />
      <span className="zq-hint">
        {a}: {number(result.a.mean)} · {b}: {number(result.b.mean)}
      </span>
    </span>
  );
}

/** Mood in the two weeks before and from each dosage change in the range, deleted medications included. */
function DosageMood({ days, medications, bounds, number }: { days: readonly DayRecord[]; medications: readonly unknown[]; bounds: Bounds; number: (value: number | null) => string }) {
  const { t } = useTranslation('trackers');
  const windows = useMemo(
    () => dosageMoodWindows(days, medications.filter((entry): entry is Medication => typeof entry === 'object' && entry !== null && typeof (entry as Medication).id === 'string'), bounds),
    [days, medications, bounds],
  );
  if (windows.length === 0) return null;
  return (
    <>
      <h3>{t('stats.dosageTitle')}</h3>
      <ul>
        {windows.map((entry) => (
          <li key={`${entry.medicationId}-${entry.date}`} data-dosage-window={`${entry.medicationId} ${entry.date}`}>
            {t('stats.dosageWindow', {
              name: entry.name, dosage: entry.dosage || t('report.unknownDose'), date: entry.date,
              before: number(entry.before.mean), beforeDays: entry.before.days, after: number(entry.after.mean), afterDays: entry.after.days,
            })}
          </li>
        ))}
      </ul>
    </>
  );
}
