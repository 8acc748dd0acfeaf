// A track's chart under its map: elevation, pace or speed, heart rate and power along the distance, the
// stat chips and the splits. Pointing at the chart tells the map where that sample lies.
import { useMemo, useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { loadLocalSettings } from '../settings/settingsStore';
import {
  formatSplitDuration,
  formatTrackDistance,
  formatTrackDuration,
  formatTrackElevation,
  formatTrackPace,
  formatTrackSpeed,
  formatTrackTemp,
  effectiveAvgSpeedMs,
  type Track,
  type TrackPoint,
} from './geoTrack';
import { trackSplits } from './geoTrackIO';
import { CHART_HEIGHT, CHART_WIDTH, chartModes, chartSeries, cumulativeDistances, nearestSample, prefersPace, type ChartMode } from './trackChart';

export type TrackElevationChartProps = {
  track: Track;
  onScrub?: (point: TrackPoint | null) => void;
  onHighlightSegment?: (points: TrackPoint[] | null) => void;
  compact?: boolean;
};

type Tab = ChartMode | 'splits';

export function TrackElevationChart({ track, onScrub, onHighlightSegment, compact = false }: TrackElevationChartProps): ReactElement | null {
  const { t } = useTranslation('editor');
  const units = loadLocalSettings().measurementUnits;
  const distances = useMemo(() => cumulativeDistances(track), [track]);
  const splits = useMemo(() => (compact ? [] : trackSplits(track, units)), [track, units, compact]);
  const modes = useMemo(() => chartModes(track), [track]);
  const pace = prefersPace(track);
  const [tab, setTab] = useState<Tab>(() => (pace && modes.includes('speed') ? 'speed' : (modes[0] ?? 'splits')));
  const [selectedSplit, setSelectedSplit] = useState<number | null>(null);
  const series = tab === 'splits' ? null : chartSeries(track, tab, distances);
  const tabs: Tab[] = [...modes, ...(splits.length > 0 ? (['splits'] as const) : [])];
  const total = distances[distances.length - 1] ?? 0;

  const scrubAt = (clientX: number, box: DOMRect) => {
    if (!onScrub || total <= 0 || box.width <= 0) return;
    const index = nearestSample(distances, ((clientX - box.left) / box.width) * total);
    onScrub(track.points[index] ?? null);
  };
  const label = (mode: Tab) =>
    mode === 'elevation' ? t('places.chart.elevation') : mode === 'speed' ? t('places.chart.paceSpeed') : mode === 'hr' ? t('places.chart.heartRate') : mode === 'power' ? t('places.chart.power') : t('places.chart.splits');

  const chips: string[] = [];
  const elapsed = track.durationSec;
  const moving = track.movingSec ?? elapsed;
  if (moving !== undefined) {
    const paused = elapsed !== undefined && elapsed - moving >= 45;
    chips.push(`${formatTrackDuration(moving)} · ${paused ? t('places.chart.elapsed', { time: formatTrackDuration(elapsed) }) : t('places.chart.elapsedTime')}`);
  }
  const speed = effectiveAvgSpeedMs(track);
  if (speed !== undefined) {
    const shown = (value: number) => (pace ? formatTrackPace(value, units) : formatTrackSpeed(value, units));
    chips.push(track.maxSpeedMs ? `${shown(speed)} (${t('places.chart.max')} ${shown(track.maxSpeedMs)})` : shown(speed));
  }
  if (track.elevationGainM !== undefined || track.elevationLossM !== undefined) {
    const climb = `${t('places.chart.ascentDescent')} +${formatTrackElevation(track.elevationGainM ?? 0, units)} / −${formatTrackElevation(track.elevationLossM ?? 0, units)}`;
    chips.push(track.maxEleM !== undefined ? `${climb} (${t('places.chart.max')} ${formatTrackElevation(track.maxEleM, units)})` : climb);
  }
  if (track.avgHr !== undefined) chips.push(`${Math.round(track.avgHr)}${track.maxHr ? `/${Math.round(track.maxHr)}` : ''} bpm`);
  if (track.avgPowerW !== undefined) chips.push(`${Math.round(track.avgPowerW)}${track.maxPowerW ? `/${Math.round(track.maxPowerW)}` : ''} W`);
  if (track.avgCadence !== undefined) chips.push(`${Math.round(track.avgCadence)} spm`);
  if (track.avgTempC !== undefined) chips.push(formatTrackTemp(track.avgTempC, units));
  if (track.calories !== undefined) chips.push(`${Math.round(track.calories)} kcal`);

  if (tabs.length === 0 && chips.length === 0) return null;
  return (
    <section className="zq-track-chart" aria-label={t('places.chart.title')}>
      <div className="zq-track-chips">
        {chips.map((chip) => (
          <span key={chip}>{chip}</span>
        ))}
      </div>
      {tabs.length > 0 && (
        <div className="zq-track-chart-tabs" role="tablist">
          {tabs.map((mode) => (
            <button key={mode} type="button" role="tab" data-mode={mode} aria-selected={tab === mode} onClick={() => setTab(mode)}>
              {label(mode)}
            </button>
          ))}
        </div>
      )}
      {series && (
        <svg
          viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`}
          preserveAspectRatio="none"
          role="img"
          aria-label={label(tab)}
          onPointerMove={(event) => scrubAt(event.clientX, event.currentTarget.getBoundingClientRect())}
          onPointerLeave={() => onScrub?.(null)}
        >
          <path className="zq-track-chart-area" d={series.area} fill="currentColor" fillOpacity={0.15} stroke="none" />
          <path className="zq-track-chart-line" d={series.line} fill="none" stroke="currentColor" strokeWidth={1.5} vectorEffect="non-scaling-stroke" />
        </svg>
      )}
      {tab === 'splits' && (
        <>
          <p className="zq-track-splits-tip">{t('places.chart.splitsTip')}</p>
          <table className="zq-track-splits">
            <thead>
              <tr>
                <th>{t('places.chart.split')}</th>
                <th>{t('places.chart.time')}</th>
                <th>{t('places.chart.elevationChange')}</th>
                <th>{t('places.chart.heartRate')}</th>
              </tr>
            </thead>
            <tbody>
              {splits.map((split) => (
                <tr
                  key={split.index}
                  aria-selected={selectedSplit === split.index}
                  onClick={() => {
                    const next = selectedSplit === split.index ? null : split.index;
                    setSelectedSplit(next);
                    onHighlightSegment?.(next === null ? null : split.segmentPoints);
                  }}
                >
                  <td>{split.label}</td>
                  <td>{formatSplitDuration(split.cumulativeSec)}</td>
                  <td>{`+${formatTrackElevation(split.gainM, units)} / −${formatTrackElevation(split.lossM, units)}`}</td>
                  <td>{split.avgHr !== undefined ? Math.round(split.avgHr) : ''}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
      {tab !== 'splits' && !series && total > 0 && <p>{formatTrackDistance(total, units)}</p>}
    </section>
  );
}
