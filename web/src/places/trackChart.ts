// The track chart's arithmetic: which series a track offers, the line and area of one series in the
// 640 × 60 box, and the sample nearest a pointer's distance along the track.
import { effectiveAvgSpeedMs, type Track } from './geoTrack';
import { greatCircleM } from './geoTrackIO';

export const CHART_WIDTH = 640;
export const CHART_HEIGHT = 60;
export type ChartMode = 'elevation' | 'speed' | 'hr' | 'power';

/** The distance from the start to each point, in metres. */
export function cumulativeDistances(track: Pick<Track, 'points'>): number[] {
  let total = 0;
  return track.points.map((point, index) => {
    const previous = track.points[index - 1];
    if (previous) total += greatCircleM(previous[0], previous[1], point[0], point[1]);
    return total;
  });
}

const positives = (values: readonly number[] | undefined): number => (values ?? []).filter((value) => value > 0).length;

/** The modes a track has data for, in tab order: elevation, speed, heart rate, power (each from 2 samples). */
export function chartModes(track: Track): ChartMode[] {
  const modes: ChartMode[] = [];
  if (track.points.filter((point) => point.length > 2).length >= 2) modes.push('elevation');
  if (positives(track.ptSpd) >= 2) modes.push('speed');
  if (positives(track.ptHr) >= 2) modes.push('hr');
  if (positives(track.ptPwr) >= 2) modes.push('power');
  return modes;
}

/** Pace rather than speed when the track moves at running or walking speeds. */
export function prefersPace(track: Track): boolean {
  const speed = effectiveAvgSpeedMs(track);
  return speed !== undefined && speed >= 0.4 && speed <= 7.5;
}

function values(track: Track, mode: ChartMode): (number | undefined)[] {
  switch (mode) {
    case 'elevation':
      return track.points.map((point) => point[2]);
    case 'speed':
      return track.points.map((_, index) => track.ptSpd?.[index]);
    case 'hr':
      return track.points.map((_, index) => track.ptHr?.[index] || undefined);
    case 'power':
      return track.points.map((_, index) => track.ptPwr?.[index]);
  }
}

export type ChartSeries = { line: string; area: string; min: number; max: number };

/**
 * The line and filled area of one series: x is the distance share of the box's width, y runs from 54
 * (the minimum, or 0 for speed and power) up 48 pixels to the maximum. Null when there is nothing to draw.
 */
export function chartSeries(track: Track, mode: ChartMode, distances: readonly number[] = cumulativeDistances(track)): ChartSeries | null {
  const total = distances[distances.length - 1] ?? 0;
  const samples: [number, number][] = [];
  values(track, mode).forEach((value, index) => {
    if (value !== undefined && Number.isFinite(value)) samples.push([total > 0 ? (distances[index]! / total) * CHART_WIDTH : 0, value]);
  });
  if (samples.length < 2) return null;
  const found = samples.map(([, value]) => value);
  const min = mode === 'speed' || mode === 'power' ? 0 : Math.min(...found);
  const max = Math.max(...found);
  const y = (value: number) => 54 - ((value - min) / Math.max(0.01, max - min)) * 48;
  const format = (number: number) => String(Math.round(number * 10) / 10);
  const line = samples.map(([x, value], index) => `${index === 0 ? 'M' : 'L'}${format(x)},${format(y(value))}`).join(' ');
  const first = samples[0]!;
  const last = samples[samples.length - 1]!;
  return { line, area: `${line} L${format(last[0])},${CHART_HEIGHT} L${format(first[0])},${CHART_HEIGHT} Z`, min, max };
}

/** The index of the sample nearest `distance` along the track (distances ascending). */
export function nearestSample(distances: readonly number[], distance: number): number {
  if (distances.length === 0) return -1;
  let low = 0;
  let high = distances.length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (distances[middle]! < distance) low = middle + 1;
    else high = middle;
  }
  if (low > 0 && distance - distances[low - 1]! <= distances[low]! - distance) return low - 1;
  return low;
}
