// Turns recorded GPS samples into a stored track (glitches dropped, moving time, speeds, elevation and
// sensor summaries, at most 2,000 points), cuts a track into per-kilometre or per-mile splits, and writes
// tracks and places out as GPX and GeoJSON.

import {
  MAX_STORED_TRACK_POINTS, MAX_STORED_WAYPOINTS, METERS_PER_MILE, cleanTrackLabel, isValidTrackLatLng, roundTrackEle,
  type Track, type TrackPoint, type TrackWaypoint, type UnitSystem,
} from './geoTrack';
import type { Location } from './noteLocation';

export type RawSample = { lat: number; lng: number; ele?: number; timeMs?: number; speedMs?: number; hr?: number; cad?: number; powerW?: number; tempC?: number };
export type BuildOptions = { waypoints?: readonly { lat: number; lng: number; name?: string; ele?: number }[]; fileName?: string; calories?: number };

const EARTH_RADIUS_M = 6_371_000;
// Faster than this between two fixes without a device speed is a glitch, not travel.
const GLITCH_SPEED = 45;
const GLITCH_SPEED_WITH_DEVICE = 100;
const MOVING_SPEED = 0.35;
const MAX_MOVING_STEP_SEC = 60;
const ELEVATION_THRESHOLD_M = 3;
const SMOOTHING_WINDOW_MS = 20_000;
const MAX_SQUARED_ERROR = 2.25;
const METERS_PER_DEGREE = 111_195;

/** The great-circle distance in metres between two points. */
export function greatCircleM(lat1: number, lng1: number, lat2: number, lng2: number): number {
  const radians = Math.PI / 180;
  const a = Math.sin(((lat2 - lat1) * radians) / 2) ** 2 + Math.cos(lat1 * radians) * Math.cos(lat2 * radians) * Math.sin(((lng2 - lng1) * radians) / 2) ** 2;
  return 2 * EARTH_RADIUS_M * Math.asin(Math.min(1, Math.sqrt(a)));
}

const round = (value: number, digits = 0): number => Math.round(value * 10 ** digits) / 10 ** digits + 0;
const within = (value: unknown, low: number, high: number): value is number => typeof value === 'number' && Number.isFinite(value) && value >= low && value <= high;

function cleanSample(sample: RawSample): RawSample {
  const clean: RawSample = { lat: sample.lat, lng: sample.lng };
  if (typeof sample.ele === 'number' && sample.ele > -12_000 && sample.ele < 20_000) clean.ele = sample.ele;
  if (within(sample.timeMs, -Infinity, Infinity)) clean.timeMs = sample.timeMs;
  if (within(sample.speedMs, 0, 100)) clean.speedMs = sample.speedMs;
  if (within(sample.hr, 25, 250)) clean.hr = sample.hr;
  if (within(sample.cad, 1, 300)) clean.cad = sample.cad;
  if (within(sample.powerW, 0, 3000)) clean.powerW = sample.powerW;
  if (within(sample.tempC, -60, 70)) clean.tempC = sample.tempC;
  return clean;
}

const stepSpeed = (from: RawSample, to: RawSample): number | undefined => {
  if (from.timeMs === undefined || to.timeMs === undefined) return undefined;
  const seconds = (to.timeMs - from.timeMs) / 1000;
  const metres = greatCircleM(from.lat, from.lng, to.lat, to.lng);
  return seconds > 0 ? metres / seconds : metres > 0 ? Infinity : 0;
};

/** Drops a fix reached and left far too fast while its neighbours are close together in time and space. */
function withoutSpikes(samples: readonly RawSample[]): RawSample[] {
  if (samples.length < 3) return [...samples];
  const kept = [samples[0]!];
  for (let index = 1; index < samples.length - 1; index += 1) {
    const sample = samples[index]!;
    const previous = kept[kept.length - 1]!;
    const next = samples[index + 1]!;
    if (sample.speedMs === undefined) {
      const [arrive, leave, direct] = [stepSpeed(previous, sample), stepSpeed(sample, next), stepSpeed(previous, next)];
      if (arrive !== undefined && leave !== undefined && direct !== undefined && arrive > GLITCH_SPEED && leave > GLITCH_SPEED && direct <= GLITCH_SPEED) continue;
    }
    kept.push(sample);
  }
  kept.push(samples[samples.length - 1]!);
  return kept;
}

const median = (values: number[]): number => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
};

/** Each taking part sample's median raw speed over a time window (or ±2 neighbours without times), at least 5 values. */
function smoothedSpeeds(samples: readonly RawSample[], raw: readonly (number | undefined)[], stop: readonly boolean[]): (number | undefined)[] {
  const smoothed: (number | undefined)[] = raw.map((speed, index) => (stop[index] && speed === 0 ? 0 : undefined));
  const taking = raw.flatMap((speed, index) => (speed !== undefined && !(stop[index] && speed === 0) ? [index] : []));
  if (taking.length < 5) return raw.map((speed) => speed);
  const timed = taking.every((index) => samples[index]!.timeMs !== undefined);
  const [first, last] = timed ? [samples[taking[0]!]!.timeMs!, samples[taking[taking.length - 1]!]!.timeMs!] : [0, 0];
  for (let at = 0; at < taking.length; at += 1) {
    let [low, high] = [at, at];
    if (timed) {
      const time = samples[taking[at]!]!.timeMs!;
      let [from, to] = [time - SMOOTHING_WINDOW_MS / 2, time + SMOOTHING_WINDOW_MS / 2];
      if (from < first) [from, to] = [first, Math.min(last, first + SMOOTHING_WINDOW_MS)];
      if (to > last) [from, to] = [Math.max(first, last - SMOOTHING_WINDOW_MS), last];
      while (low > 0 && at - low < 12 && samples[taking[low - 1]!]!.timeMs! >= from) low -= 1;
      while (high < taking.length - 1 && high - at < 12 && samples[taking[high + 1]!]!.timeMs! <= to) high += 1;
    } else {
      [low, high] = [Math.max(0, at - 2), Math.min(taking.length - 1, at + 2)];
    }
    while (high - low + 1 < 5) {
      if (low > 0 && (high >= taking.length - 1 || at - low <= high - at)) low -= 1;
      else high += 1;
    }
    smoothed[taking[at]!] = median(taking.slice(low, high + 1).map((index) => raw[index]!));
  }
  if (smoothed[0] === undefined && !stop[0]) smoothed[0] = smoothed[taking[0]!];
  return smoothed;
}

type Reducible = { x: number; y: number; ele: number | undefined };

function squaredError(points: readonly Reducible[], from: number, to: number, at: number): number {
  const [a, b, p] = [points[from]!, points[to]!, points[at]!];
  const [dx, dy] = [b.x - a.x, b.y - a.y];
  const length = dx * dx + dy * dy;
  const t = length > 0 ? Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / length)) : 0;
  const planar = Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
  const climb = a.ele !== undefined && b.ele !== undefined && p.ele !== undefined ? Math.abs(p.ele - (a.ele + ((at - from) / (to - from)) * (b.ele - a.ele))) / 2 : 0;
  return (planar + climb) ** 2;
}

type Segment = { from: number; to: number; worst: number; error: number };

/** A max-heap of segments by their worst point's error, so each split takes the worst one left. */
class SegmentHeap {
  private readonly items: Segment[] = [];
  get size(): number {
    return this.items.length;
  }
  push(segment: Segment): void {
    const items = this.items;
    items.push(segment);
    for (let at = items.length - 1; at > 0; ) {
      const parent = (at - 1) >> 1;
      if (items[parent]!.error >= items[at]!.error) break;
      [items[parent], items[at]] = [items[at]!, items[parent]!];
      at = parent;
    }
  }
  pop(): Segment | undefined {
    const items = this.items;
    const top = items[0];
    const last = items.pop();
    if (items.length > 0 && last) {
      items[0] = last;
      for (let at = 0; ; ) {
        const [left, right] = [2 * at + 1, 2 * at + 2];
        let largest = at;
        if (left < items.length && items[left]!.error > items[largest]!.error) largest = left;
        if (right < items.length && items[right]!.error > items[largest]!.error) largest = right;
        if (largest === at) break;
        [items[largest], items[at]] = [items[at]!, items[largest]!];
        at = largest;
      }
    }
    return top;
  }
}

/** The indexes kept when a track of more than `budget` samples is reduced. */
function reduceIndexes(samples: readonly RawSample[], budget: number, fillGaps: boolean, cumulative: readonly number[]): number[] {
  const count = samples.length;
  const midLat = (Math.min(...samples.map((sample) => sample.lat)) + Math.max(...samples.map((sample) => sample.lat))) / 2;
  const cos = Math.max(0.05, Math.cos((midLat * Math.PI) / 180));
  const points: Reducible[] = samples.map((sample) => ({ x: sample.lng * METERS_PER_DEGREE * cos, y: sample.lat * METERS_PER_DEGREE, ele: sample.ele }));
  const kept = new Set([0, count - 1]);
  if (budget >= 4) {
    let [lowest, highest] = [-1, -1];
    samples.forEach((sample, index) => {
      if (sample.ele === undefined) return;
      if (lowest < 0 || sample.ele < samples[lowest]!.ele!) lowest = index;
      if (highest < 0 || sample.ele > samples[highest]!.ele!) highest = index;
    });
    if (lowest >= 0) kept.add(lowest);
    if (highest >= 0) kept.add(highest);
  }
  const heap = new SegmentHeap();
  const consider = (from: number, to: number) => {
    let [worst, error] = [-1, -1];
    for (let at = from + 1; at < to; at += 1) {
      const candidate = squaredError(points, from, to, at);
      if (candidate > error) [worst, error] = [at, candidate];
    }
    if (worst >= 0) heap.push({ from, to, worst, error });
  };
  const sorted = [...kept].sort((a, b) => a - b);
  for (let at = 1; at < sorted.length; at += 1) consider(sorted[at - 1]!, sorted[at]!);
  while (kept.size < budget && heap.size > 0) {
    const segment = heap.pop()!;
    if (segment.error <= MAX_SQUARED_ERROR) break;
    kept.add(segment.worst);
    consider(segment.from, segment.worst);
    consider(segment.worst, segment.to);
  }
  const length = cumulative[count - 1]!;
  if (fillGaps && length > 200 && kept.size < budget) {
    const spacing = Math.max(200, length / 250);
    const ordered = [...kept].sort((a, b) => a - b);
    for (let at = 1; at < ordered.length && kept.size < budget; at += 1) {
      const [from, to] = [ordered[at - 1]!, ordered[at]!];
      const gap = cumulative[to]! - cumulative[from]!;
      if (gap <= spacing) continue;
      const pieces = Math.ceil(gap / spacing);
      let cursor = from;
      for (let piece = 1; piece < pieces && kept.size < budget; piece += 1) {
        const target = cumulative[from]! + (gap * piece) / pieces;
        while (cursor < to && cumulative[cursor + 1]! <= target) cursor += 1;
        if (cursor > from && cursor < to) kept.add(cursor);
      }
    }
  }
  return [...kept].sort((a, b) => a - b);
}

const mean = (sum: number, count: number): number | undefined => (count > 0 ? sum / count : undefined);

/**
 * The track of a recording: samples with invalid coordinates or values dropped, GPS spikes removed,
 * distances, moving time, speeds, climbing and sensor averages summed, at most 2,000 points kept.
 * Null when fewer than 2 samples and no waypoints remain.
 */
export function buildTrack(input: readonly RawSample[], options: BuildOptions = {}): Track | null {
  const samples = withoutSpikes(input.filter((sample) => isValidTrackLatLng(sample.lat, sample.lng)).map(cleanSample));
  const waypoints: TrackWaypoint[] = [];
  for (const entry of options.waypoints ?? []) {
    if (waypoints.length >= MAX_STORED_WAYPOINTS) break;
    if (!isValidTrackLatLng(entry.lat, entry.lng)) continue;
    const waypoint: TrackWaypoint = { lat: round(entry.lat, 5), lng: round(entry.lng, 5) };
    const name = cleanTrackLabel(entry.name);
    if (name !== undefined) waypoint.name = name;
    if (typeof entry.ele === 'number' && entry.ele > -12_000 && entry.ele < 20_000) waypoint.ele = roundTrackEle(entry.ele);
    waypoints.push(waypoint);
  }
  if (samples.length < 2 && waypoints.length === 0) return null;

  const count = samples.length;
  const raw: (number | undefined)[] = new Array<number | undefined>(count).fill(undefined);
  const stop: boolean[] = new Array<boolean>(count).fill(false);
  const steps: { metres: number; seconds: number | undefined; moving: boolean }[] = [{ metres: 0, seconds: undefined, moving: false }];
  const cumulative = [0];
  let [distance, moving] = [0, 0];
  let [minEle, maxEle, gain, loss, reference] = [Infinity, -Infinity, 0, 0, undefined as number | undefined];
  let [earliest, latest] = [Infinity, -Infinity];
  const sums = { hr: 0, hrCount: 0, hrMax: 0, cad: 0, cadCount: 0, power: 0, powerCount: 0, positivePower: 0, positiveCount: 0, powerMax: 0, temp: 0, tempCount: 0, device: 0, deviceCount: 0 };
  samples.forEach((sample, index) => {
    if (sample.ele !== undefined) {
      minEle = Math.min(minEle, sample.ele);
      maxEle = Math.max(maxEle, sample.ele);
      if (reference === undefined) reference = sample.ele;
      else if (sample.ele - reference >= ELEVATION_THRESHOLD_M) [gain, reference] = [gain + sample.ele - reference, sample.ele];
      else if (reference - sample.ele >= ELEVATION_THRESHOLD_M) [loss, reference] = [loss + reference - sample.ele, sample.ele];
    }
    if (sample.timeMs !== undefined) [earliest, latest] = [Math.min(earliest, sample.timeMs), Math.max(latest, sample.timeMs)];
    if (sample.hr !== undefined) [sums.hr, sums.hrCount, sums.hrMax] = [sums.hr + sample.hr, sums.hrCount + 1, Math.max(sums.hrMax, sample.hr)];
    if (sample.cad !== undefined) [sums.cad, sums.cadCount] = [sums.cad + sample.cad, sums.cadCount + 1];
    if (sample.powerW !== undefined) {
      [sums.power, sums.powerCount, sums.powerMax] = [sums.power + sample.powerW, sums.powerCount + 1, Math.max(sums.powerMax, sample.powerW)];
      if (sample.powerW > 0) [sums.positivePower, sums.positiveCount] = [sums.positivePower + sample.powerW, sums.positiveCount + 1];
    }
    if (sample.tempC !== undefined) [sums.temp, sums.tempCount] = [sums.temp + sample.tempC, sums.tempCount + 1];
    if (sample.speedMs !== undefined && sample.speedMs > 0) [sums.device, sums.deviceCount] = [sums.device + sample.speedMs, sums.deviceCount + 1];
    if (index === 0) return;
    const previous = samples[index - 1]!;
    const metres = greatCircleM(previous.lat, previous.lng, sample.lat, sample.lng);
    const seconds = previous.timeMs !== undefined && sample.timeMs !== undefined ? (sample.timeMs - previous.timeMs) / 1000 : undefined;
    const computed = seconds !== undefined && seconds > 0 ? metres / seconds : undefined;
    const limit = sample.speedMs !== undefined ? GLITCH_SPEED_WITH_DEVICE : GLITCH_SPEED;
    const glitch = computed !== undefined && computed > limit;
    if (!glitch) distance += metres;
    cumulative.push(cumulative[index - 1]! + (glitch ? 0 : metres));
    const speed = sample.speedMs ?? computed;
    const movingStep = seconds !== undefined && seconds > 0 && seconds <= MAX_MOVING_STEP_SEC && speed !== undefined && speed >= MOVING_SPEED && speed <= limit;
    if (movingStep) moving += seconds;
    steps.push({ metres: glitch ? 0 : metres, seconds, moving: movingStep });
    if (seconds !== undefined && seconds > MAX_MOVING_STEP_SEC) {
      [raw[index], stop[index]] = [0, true];
    } else {
      const value = sample.speedMs ?? (computed !== undefined && computed <= GLITCH_SPEED ? computed : undefined);
      if (value !== undefined) [raw[index], stop[index]] = [value, value < MOVING_SPEED];
    }
  });

  const smoothed = smoothedSpeeds(samples, raw, stop);
  const display = samples.map((_sample, index) => {
    if (stop[index] || smoothed[index] === undefined) return stop[index] ? 0 : undefined;
    const around: number[] = [];
    for (let at = Math.max(0, index - 2); at <= Math.min(count - 1, index + 2); at += 1) {
      if (!stop[at] && smoothed[at] !== undefined) around.push(smoothed[at]!);
    }
    return around.reduce((total, value) => total + value, 0) / around.length;
  });

  const duration = latest > earliest ? (latest - earliest) / 1000 : 0;
  const averageTime = moving > 0 ? moving : duration;
  const computedAverage = averageTime >= 5 ? distance / averageTime : undefined;
  const average = computedAverage !== undefined && computedAverage <= 100 ? computedAverage : mean(sums.device, sums.deviceCount);

  // The best average over a run of moving samples covering at least 30 s and 100 m.
  let best = 0;
  let run: { metres: number; seconds: number }[] = [];
  let [runMetres, runSeconds] = [0, 0];
  for (let index = 1; index < count; index += 1) {
    const step = steps[index]!;
    if (stop[index] || raw[index] === undefined || !step.moving) {
      [run, runMetres, runSeconds] = [[], 0, 0];
      continue;
    }
    run.push({ metres: step.metres, seconds: step.seconds! });
    [runMetres, runSeconds] = [runMetres + step.metres, runSeconds + step.seconds!];
    while (run.length > 1 && runMetres - run[0]!.metres >= 100 && runSeconds - run[0]!.seconds >= 30) {
      const first = run.shift()!;
      [runMetres, runSeconds] = [runMetres - first.metres, runSeconds - first.seconds];
    }
    if (runMetres >= 100 && runSeconds >= 30) best = Math.max(best, runMetres / runSeconds);
  }
  if (best === 0) best = Math.max(0, ...display.filter((value): value is number => value !== undefined));
  if (average !== undefined) best = Math.max(best, average);

  const hasTelemetry = duration > 0 || sums.deviceCount > 0 || sums.hrCount > 0 || sums.positiveCount > 0;
  const kept = count > MAX_STORED_TRACK_POINTS ? reduceIndexes(samples, MAX_STORED_TRACK_POINTS, hasTelemetry, cumulative) : samples.map((_sample, index) => index);
  const points: TrackPoint[] = kept.map((index) => {
    const sample = samples[index]!;
    return sample.ele !== undefined ? [round(sample.lat, 5), round(sample.lng, 5), roundTrackEle(sample.ele)] : [round(sample.lat, 5), round(sample.lng, 5)];
  });

  const track: Track = { points, waypoints, distanceM: round(distance) };
  if (minEle <= maxEle) Object.assign(track, { minEleM: round(minEle), maxEleM: round(maxEle), elevationGainM: round(gain), elevationLossM: round(loss) });
  if (earliest <= latest) track.startedAt = new Date(earliest).toISOString();
  if (duration > 0) track.durationSec = round(duration);
  const movingSec = round(duration > 0 ? Math.min(duration, moving) : moving);
  if (movingSec > 0) track.movingSec = movingSec;
  if (average !== undefined && average > 0) track.avgSpeedMs = round(average, 2);
  if (best > 0 && best <= 150) track.maxSpeedMs = round(best, 2);
  if (sums.hrCount > 0) Object.assign(track, { avgHr: round(sums.hr / sums.hrCount), maxHr: round(sums.hrMax) });
  if (sums.cadCount > 0) track.avgCadence = round(sums.cad / sums.cadCount);
  if (sums.powerMax > 0) {
    track.avgPowerW = round(sums.positiveCount > 0 ? sums.positivePower / sums.positiveCount : sums.power / sums.powerCount);
    track.maxPowerW = round(sums.powerMax);
  }
  if (sums.tempCount > 0) track.avgTempC = round(sums.temp / sums.tempCount, 1);
  if (within(options.calories, 1, 50_000)) track.calories = round(options.calories);
  const keptSamples = kept.map((index) => samples[index]!);
  const timedPoints = keptSamples.filter((sample) => sample.timeMs !== undefined).length;
  const offsets = keptSamples.map((sample) => (sample.timeMs !== undefined ? round((sample.timeMs - earliest) / 1000) : 0));
  if (timedPoints >= 2 && offsets[offsets.length - 1]! > 0) track.ptDt = offsets;
  const speeds = kept.map((index) => round(display[index] ?? 0, 1));
  if (speeds.filter((speed) => speed > 0).length >= 2) track.ptSpd = speeds;
  if (keptSamples.filter((sample) => sample.hr !== undefined).length >= 2) track.ptHr = keptSamples.map((sample) => sample.hr ?? 0);
  if (keptSamples.filter((sample) => (sample.powerW ?? 0) > 0).length >= 2) track.ptPwr = keptSamples.map((sample) => sample.powerW ?? 0);
  const fileName = cleanTrackLabel(options.fileName);
  if (fileName !== undefined) track.fileName = fileName;
  return track;
}

export type Split = {
  index: number;
  label: string;
  distM: number;
  durationSec: number;
  cumulativeSec: number;
  speedMs: number;
  gainM: number;
  lossM: number;
  avgHr?: number;
  avgPowerW?: number;
  segmentPoints: [number, number][];
};

/** The track cut into whole kilometres or miles (the last one shorter), each with its time, climb and averages. */
export function trackSplits(track: Track, units: UnitSystem = 'metric'): Split[] {
  const { points, ptDt } = track;
  if (points.length < 2 || !ptDt || ptDt.length !== points.length) return [];
  const unit = units === 'imperial' ? METERS_PER_MILE : 1000;
  const unitName = units === 'imperial' ? 'mi' : 'km';
  let total = 0;
  for (let at = 1; at < points.length; at += 1) total += greatCircleM(points[at - 1]![0], points[at - 1]![1], points[at]![0], points[at]![1]);
  if (total > 2000 * unit) return [];
  const splits: Split[] = [];
  let elapsedTotal = 0;
  const fresh = (start: [number, number]) => ({ metres: 0, elapsed: 0, moving: 0, gain: 0, loss: 0, hrTime: 0, hrSum: 0, powerTime: 0, powerSum: 0, points: [start] });
  let current = fresh([points[0]![0], points[0]![1]]);
  const close = (full: boolean) => {
    if (current.metres < 0.05 * unit) return;
    const duration = current.moving > 0 ? current.moving : current.elapsed;
    const number = splits.length + 1;
    const split: Split = {
      index: splits.length,
      label: full || current.metres >= 0.96 * unit ? `${number} ${unitName}` : `${(current.metres / unit).toFixed(1)} ${unitName}`,
      distM: round(current.metres),
      durationSec: round(duration),
      cumulativeSec: round(elapsedTotal),
      speedMs: duration > 0 ? round(current.metres / duration, 2) : 0,
      gainM: round(current.gain),
      lossM: round(current.loss),
      segmentPoints: current.points,
    };
    if (current.hrTime > 0) split.avgHr = round(current.hrSum / current.hrTime);
    if (current.powerTime > 0) split.avgPowerW = round(current.powerSum / current.powerTime);
    splits.push(split);
  };
  for (let at = 1; at < points.length; at += 1) {
    const [from, to] = [points[at - 1]!, points[at]!];
    const metres = greatCircleM(from[0], from[1], to[0], to[1]);
    let seconds = ptDt[at]! - ptDt[at - 1]!;
    if (metres <= 0 && seconds <= 0) continue;
    seconds = Math.max(0, seconds);
    const moving = !(seconds > 45 && metres / seconds < MOVING_SPEED);
    const hr = track.ptHr ? track.ptHr[at] || track.ptHr[at - 1] || 0 : 0;
    const power = track.ptPwr ? track.ptPwr[at] || track.ptPwr[at - 1] || 0 : 0;
    const climb = from[2] !== undefined && to[2] !== undefined ? to[2] - from[2] : 0;
    let done = 0;
    const add = (part: number, end: [number, number]) => {
      const [partMetres, partSeconds, partClimb] = [metres * part, seconds * part, climb * part];
      current.metres += partMetres;
      current.elapsed += partSeconds;
      elapsedTotal += partSeconds;
      if (moving) current.moving += partSeconds;
      if (partClimb > 0) current.gain += partClimb;
      else current.loss -= partClimb;
      if (hr > 0) [current.hrSum, current.hrTime] = [current.hrSum + hr * partSeconds, current.hrTime + partSeconds];
      if (power > 0) [current.powerSum, current.powerTime] = [current.powerSum + power * partSeconds, current.powerTime + partSeconds];
      current.points.push(end);
    };
    while (metres > 0 && current.metres + metres * (1 - done) >= unit) {
      const part = (unit - current.metres) / metres;
      const reach = done + part;
      const crossing: [number, number] = [from[0] + (to[0] - from[0]) * reach, from[1] + (to[1] - from[1]) * reach];
      add(part, crossing);
      close(true);
      current = fresh(crossing);
      done = reach;
    }
    add(1 - done, [to[0], to[1]]);
  }
  close(false);
  if (splits.length === 1 && splits[0]!.distM < 250) return [];
  return splits;
}

const escapeXml = (text: string): string => text.replace(/[&<>"']/g, (char) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' })[char]!);

/** The track as a GPX 1.1 file, heart rate and power in the usual extensions. */
export function trackToGpx(track: Track, name?: string): string {
  const hasHr = track.ptHr !== undefined;
  const lines = ['<?xml version="1.0" encoding="UTF-8"?>'];
  lines.push(
    `<gpx version="1.1" creator="Tessellarium" xmlns="http://www.topografix.com/GPX/1/1"${hasHr ? ' xmlns:gpxtpx="http://www.garmin.com/xmlschemas/TrackPointExtension/v1"' : ''}>`,
  );
  const title = escapeXml(name?.trim() || 'Track');
  lines.push('  <metadata>', `    <name>${title}</name>`);
  if (track.startedAt) lines.push(`    <time>${escapeXml(track.startedAt)}</time>`);
  lines.push('  </metadata>');
  for (const waypoint of track.waypoints) {
    lines.push(`  <wpt lat="${waypoint.lat}" lon="${waypoint.lng}">`);
    if (waypoint.ele !== undefined) lines.push(`    <ele>${waypoint.ele}</ele>`);
    if (waypoint.name !== undefined) lines.push(`    <name>${escapeXml(waypoint.name)}</name>`);
    lines.push('  </wpt>');
  }
  if (track.points.length > 0) {
    lines.push('  <trk>', `    <name>${title}</name>`);
    if (track.calories !== undefined) lines.push('    <extensions>', `      <calories>${track.calories}</calories>`, '    </extensions>');
    lines.push('    <trkseg>');
    const start = track.startedAt ? Date.parse(track.startedAt) : Number.NaN;
    const timed = Number.isFinite(start) && track.ptDt?.length === track.points.length;
    track.points.forEach((point, index) => {
      lines.push(`      <trkpt lat="${point[0]}" lon="${point[1]}">`);
      if (point[2] !== undefined) lines.push(`        <ele>${point[2]}</ele>`);
      if (timed) lines.push(`        <time>${new Date(start + track.ptDt![index]! * 1000).toISOString()}</time>`);
      const [hr, power] = [track.ptHr?.[index] ?? 0, track.ptPwr?.[index] ?? 0];
      if (hr > 0 || power > 0) {
        lines.push('        <extensions>');
        if (power > 0) lines.push(`          <power>${power}</power>`);
        if (hr > 0) lines.push('          <gpxtpx:TrackPointExtension>', `            <gpxtpx:hr>${hr}</gpxtpx:hr>`, '          </gpxtpx:TrackPointExtension>');
        lines.push('        </extensions>');
      }
      lines.push('      </trkpt>');
    });
    lines.push('    </trkseg>', '  </trk>');
  }
  lines.push('</gpx>');
  return `${lines.join('\n')}\n`;
}

export type GeoJsonItem = { title?: string; kind?: string; location: Location; tags?: readonly string[]; createdAt?: string; track?: Track | null };

const TRACK_PROPERTIES: [keyof Track, string][] = [
  ['distanceM', 'distanceMeters'], ['elevationGainM', 'elevationGainMeters'], ['elevationLossM', 'elevationLossMeters'], ['durationSec', 'durationSeconds'],
  ['movingSec', 'movingSeconds'], ['avgSpeedMs', 'avgSpeedMs'], ['maxSpeedMs', 'maxSpeedMs'], ['avgHr', 'avgHr'], ['maxHr', 'maxHr'], ['avgCadence', 'avgCadence'],
  ['avgPowerW', 'avgPowerW'], ['maxPowerW', 'maxPowerW'], ['avgTempC', 'avgTempC'], ['calories', 'calories'], ['startedAt', 'startedAt'],
];

/** Places as a GeoJSON FeatureCollection: tracks as lines with their figures and waypoints, other places as points. */
export function placesToGeoJson(items: readonly GeoJsonItem[]): string {
  const features: unknown[] = [];
  for (const item of items) {
    const name = item.title?.trim() || item.location.label || 'Untitled';
    const base = { name, kind: item.kind ?? 'note', place: item.location.label ?? null, tags: [...(item.tags ?? [])], createdAt: item.createdAt ?? null };
    const track = item.track;
    if (track && track.points.length >= 2) {
      const properties: Record<string, unknown> = { ...base };
      for (const [field, key] of TRACK_PROPERTIES) if (track[field] !== undefined) properties[key] = track[field];
      features.push({ type: 'Feature', geometry: { type: 'LineString', coordinates: track.points.map((point) => (point[2] !== undefined ? [point[1], point[0], point[2]] : [point[1], point[0]])) }, properties });
      for (const waypoint of track.waypoints) {
        features.push({ type: 'Feature', geometry: { type: 'Point', coordinates: [waypoint.lng, waypoint.lat] }, properties: { name: waypoint.name ?? '', kind: 'waypoint', parentTrack: name } });
      }
      continue;
    }
    features.push({ type: 'Feature', geometry: { type: 'Point', coordinates: [item.location.lng, item.location.lat] }, properties: base });
  }
  return `${JSON.stringify({ type: 'FeatureCollection', features }, null, 2)}\n`;
}
