import { mapFenceBody, parseMapFence, type Location } from './noteLocation';

// A GPS track as a map block stores it: one "track: " line of compact JSON after the place lines. The text
// comes from note bodies, so reading checks every field against its limits and drops what does not fit.

export type TrackPoint = [number, number] | [number, number, number];
export type TrackWaypoint = { lat: number; lng: number; name?: string; ele?: number };
export type Track = {
  points: TrackPoint[];
  waypoints: TrackWaypoint[];
  distanceM?: number;
  elevationGainM?: number;
  elevationLossM?: number;
  minEleM?: number;
  maxEleM?: number;
  durationSec?: number;
  movingSec?: number;
  avgSpeedMs?: number;
  maxSpeedMs?: number;
  avgHr?: number;
  maxHr?: number;
  avgCadence?: number;
  avgPowerW?: number;
  maxPowerW?: number;
  avgTempC?: number;
  calories?: number;
  startedAt?: string;
  fileName?: string;
  ptDt?: number[];
  ptSpd?: number[];
  ptHr?: number[];
  ptPwr?: number[];
};
export type UnitSystem = 'metric' | 'imperial';

export const MAX_STORED_TRACK_POINTS = 2000;
export const MAX_STORED_WAYPOINTS = 50;
export const METERS_PER_MILE = 1609.344;
const TRACK_LINE = 'track: ';
const MAX_TRACK_TEXT = 131_072;
// Up to this many points the list is plain JSON; above it the points are encoded to keep notes small.
const PLAIN_POINTS_LIMIT = 180;
const MISSING_ELEVATION = -120_000;

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
const ALPHABET_INDEX = new Map([...ALPHABET].map((char, index) => [char, index]));

/** Signed integers as 5-bit groups, lowest first, in a URL-safe alphabet. */
export function encodeIntegers(values: readonly number[]): string {
  let text = '';
  for (const value of values) {
    let rest = value >= 0 ? 2 * value : -2 * value - 1;
    do {
      const group = rest % 32;
      rest = Math.floor(rest / 32);
      text += ALPHABET[group + (rest > 0 ? 32 : 0)];
    } while (rest > 0);
  }
  return text;
}

/** The integers of an encoded text, or null when it is not one or holds more than `limit` numbers. */
export function decodeIntegers(text: string, limit: number): number[] | null {
  const values: number[] = [];
  let value = 0;
  let multiplier = 1;
  let inside = false;
  for (const char of text) {
    const digit = ALPHABET_INDEX.get(char);
    if (digit === undefined) return null;
    value += (digit & 31) * multiplier;
    if (digit & 32) {
      multiplier *= 32;
      if (multiplier > 2 ** 45) return null;
      inside = true;
      continue;
    }
    if (values.length >= limit) return null;
    values.push(value % 2 === 0 ? value / 2 : -(value + 1) / 2);
    value = 0;
    multiplier = 1;
    inside = false;
  }
  return inside ? null : values;
}

const differences = (values: readonly number[]): number[] => values.map((value, index) => value - (index > 0 ? values[index - 1]! : 0));
function runningSums(values: readonly number[]): number[] {
  let total = 0;
  return values.map((value) => (total += value));
}

export function isValidTrackLatLng(lat: unknown, lng: unknown): boolean {
  return typeof lat === 'number' && typeof lng === 'number' && Number.isFinite(lat) && Number.isFinite(lng) && Math.abs(lat) <= 90 && Math.abs(lng) <= 180;
}

const round = (value: number, digits: number): number => Math.round(value * 10 ** digits) / 10 ** digits + 0;
export const roundTrackEle = (ele: number): number => round(ele, 1);
const validEle = (ele: unknown): ele is number => typeof ele === 'number' && ele > -12_000 && ele < 20_000;

export function cleanTrackLabel(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const cleaned = value.replace(/\s+/g, ' ').trim().slice(0, 160).trim();
  return cleaned === '' ? undefined : cleaned;
}

function point(lat: number, lng: number, ele?: unknown): TrackPoint {
  return validEle(ele) ? [round(lat, 5), round(lng, 5), roundTrackEle(ele)] : [round(lat, 5), round(lng, 5)];
}

type Limit = { key: string; field: keyof Track; min: number; max: number; minExclusive?: boolean; digits?: number; integer?: boolean };
const SCALAR_FIELDS: Limit[] = [
  { key: 'd', field: 'distanceM', min: 0, max: Infinity, integer: true },
  { key: 'g', field: 'elevationGainM', min: 0, max: Infinity, integer: true },
  { key: 'l', field: 'elevationLossM', min: 0, max: Infinity, integer: true },
  { key: 'mn', field: 'minEleM', min: -Infinity, max: Infinity, integer: true },
  { key: 'mx', field: 'maxEleM', min: -Infinity, max: Infinity, integer: true },
  { key: 't', field: 'durationSec', min: 0, minExclusive: true, max: Infinity, integer: true },
  { key: 'mt', field: 'movingSec', min: 0, minExclusive: true, max: Infinity, integer: true },
  { key: 'as', field: 'avgSpeedMs', min: 0, minExclusive: true, max: 150, digits: 2 },
  { key: 'ms', field: 'maxSpeedMs', min: 0, minExclusive: true, max: 150, digits: 2 },
  { key: 'ah', field: 'avgHr', min: 20, max: 260 },
  { key: 'mh', field: 'maxHr', min: 20, max: 260 },
  { key: 'ac', field: 'avgCadence', min: 0, minExclusive: true, max: 350 },
  { key: 'ap', field: 'avgPowerW', min: 0, minExclusive: true, max: 3000 },
  { key: 'mp', field: 'maxPowerW', min: 0, minExclusive: true, max: 3000 },
  { key: 'at', field: 'avgTempC', min: -60, max: 75, digits: 1 },
  { key: 'cal', field: 'calories', min: 0, minExclusive: true, max: 50_000 },
];

type Series = { list: string; encoded: string; field: 'ptDt' | 'ptSpd' | 'ptHr' | 'ptPwr'; max: number; scale: number };
const SERIES: Series[] = [
  { list: 'dt', encoded: 'de', field: 'ptDt', max: 31_536_000, scale: 1 },
  { list: 'sp', encoded: 'se', field: 'ptSpd', max: 150, scale: 10 },
  { list: 'hr', encoded: 'he', field: 'ptHr', max: 260, scale: 1 },
  { list: 'pw', encoded: 'we', field: 'ptPwr', max: 3000, scale: 1 },
];

function readScalar(value: unknown, limit: Limit): number | undefined {
  if (typeof value !== 'number' || !Number.isFinite(value)) return undefined;
  if (value < limit.min || value > limit.max || (limit.minExclusive && value === limit.min)) return undefined;
  if (limit.integer) return Number.isInteger(value) ? value : undefined;
  return limit.digits === undefined ? value : round(value, limit.digits);
}

function readPoints(record: Record<string, unknown>): TrackPoint[] | null {
  if (typeof record.pe === 'string') {
    const numbers = decodeIntegers(record.pe, 2 * MAX_STORED_TRACK_POINTS);
    if (numbers === null || numbers.length % 2 !== 0) return null;
    const lats = runningSums(numbers.filter((_value, index) => index % 2 === 0));
    const lngs = runningSums(numbers.filter((_value, index) => index % 2 === 1));
    const elevations = typeof record.ee === 'string' ? runningSums(decodeIntegers(record.ee, lats.length) ?? []) : [];
    const points: TrackPoint[] = [];
    for (let index = 0; index < lats.length; index += 1) {
      const lat = lats[index]! / 1e5;
      const lng = lngs[index]! / 1e5;
      if (!isValidTrackLatLng(lat, lng)) return null;
      const tenths = elevations[index];
      points.push(tenths !== undefined && tenths > MISSING_ELEVATION && tenths < 200_000 ? point(lat, lng, tenths / 10) : point(lat, lng));
    }
    return points;
  }
  if (!Array.isArray(record.p)) return null;
  const points: TrackPoint[] = [];
  for (const entry of record.p.slice(0, MAX_STORED_TRACK_POINTS)) {
    if (!Array.isArray(entry) || entry.length < 2 || !isValidTrackLatLng(entry[0], entry[1])) continue;
    points.push(point(entry[0] as number, entry[1] as number, entry[2]));
  }
  return points;
}

function readSeries(record: Record<string, unknown>, series: Series, count: number): number[] | undefined {
  const raw: unknown[] | null = typeof record[series.encoded] === 'string'
    ? (() => {
      const decoded = decodeIntegers(record[series.encoded] as string, count);
      return decoded === null ? null : runningSums(decoded).map((value) => value / series.scale);
    })()
    : Array.isArray(record[series.list]) ? record[series.list] as unknown[] : null;
  if (raw === null || raw.length !== count) return undefined;
  const values = raw.map((value) => (typeof value === 'number' && value >= 0 && value <= series.max ? value : 0));
  return values.some((value) => value > 0) ? values : undefined;
}

/** The track of a "track: " line's JSON, or null when it holds no usable track. */
export function parseMapTrack(text: string): Track | null {
  if (text.length > MAX_TRACK_TEXT) return null;
  let record: unknown;
  try {
    record = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof record !== 'object' || record === null || Array.isArray(record)) return null;
  const fields = record as Record<string, unknown>;
  const points = readPoints(fields);
  if (points === null) return null;
  const waypoints: TrackWaypoint[] = [];
  for (const entry of Array.isArray(fields.w) ? fields.w : []) {
    if (waypoints.length >= MAX_STORED_WAYPOINTS) break;
    if (!Array.isArray(entry) || !isValidTrackLatLng(entry[0], entry[1])) continue;
    const waypoint: TrackWaypoint = { lat: round(entry[0] as number, 5), lng: round(entry[1] as number, 5) };
    const name = cleanTrackLabel(entry[2]);
    if (name !== undefined) waypoint.name = name;
    if (validEle(entry[3])) waypoint.ele = roundTrackEle(entry[3]);
    waypoints.push(waypoint);
  }
  if (points.length < 2 && waypoints.length === 0) return null;
  const track: Track = { points, waypoints };
  for (const limit of SCALAR_FIELDS) {
    const value = readScalar(fields[limit.key], limit);
    if (value !== undefined) (track as Record<string, unknown>)[limit.field] = value;
  }
  if (typeof fields.s === 'string' && !Number.isNaN(Date.parse(fields.s))) track.startedAt = fields.s;
  const fileName = cleanTrackLabel(fields.n);
  if (fileName !== undefined) track.fileName = fileName;
  for (const series of SERIES) {
    const values = readSeries(fields, series, points.length);
    if (values !== undefined) track[series.field] = values;
  }
  return track;
}

/** The one-line JSON of a track, as stored after "track: " in a map block. */
export function serializeMapTrack(track: Track): string {
  const points = track.points.slice(0, MAX_STORED_TRACK_POINTS);
  const encoded = points.length > PLAIN_POINTS_LIMIT;
  const record: Record<string, unknown> = {};
  if (encoded) {
    const lats = differences(points.map((entry) => Math.round(entry[0] * 1e5)));
    const lngs = differences(points.map((entry) => Math.round(entry[1] * 1e5)));
    record.pe = encodeIntegers(lats.flatMap((lat, index) => [lat, lngs[index]!]));
    if (points.some((entry) => entry[2] !== undefined)) {
      record.ee = encodeIntegers(differences(points.map((entry) => (entry[2] === undefined ? MISSING_ELEVATION : Math.round(entry[2] * 10)))));
    }
  } else {
    record.p = points;
  }
  if (track.waypoints.length > 0) {
    record.w = track.waypoints.slice(0, MAX_STORED_WAYPOINTS).map((waypoint) => {
      if (waypoint.ele !== undefined) return [waypoint.lat, waypoint.lng, waypoint.name ?? '', waypoint.ele];
      return waypoint.name !== undefined ? [waypoint.lat, waypoint.lng, waypoint.name] : [waypoint.lat, waypoint.lng];
    });
  }
  for (const limit of SCALAR_FIELDS) if (track[limit.field] !== undefined) record[limit.key] = track[limit.field];
  if (track.startedAt !== undefined) record.s = track.startedAt;
  if (track.fileName !== undefined) record.n = track.fileName;
  for (const series of SERIES) {
    const values = track[series.field];
    // A list is kept only when it had one value per original point; it is cut with the points.
    if (values === undefined || values.length !== track.points.length) continue;
    const kept = values.slice(0, points.length);
    record[encoded ? series.encoded : series.list] = encoded ? encodeIntegers(differences(kept.map((value) => Math.round(value * series.scale)))) : kept;
  }
  return JSON.stringify(record).replace(/`{3,}/g, '``');
}

export function mapFenceBodyWithTrack(place: Location, track: Track | null): string {
  const body = mapFenceBody(place);
  return track ? `${body}\n${TRACK_LINE}${serializeMapTrack(track)}` : body;
}

/** A map block's place and, when its first track line holds a readable one, its track. */
export function parseMapFenceWithTrack(body: string): { place: Location; track?: Track } | null {
  const lines = body.split('\n');
  const trackIndex = lines.findIndex((line) => line.startsWith(TRACK_LINE));
  const placeLines = trackIndex < 0 ? lines : lines.filter((_line, index) => index !== trackIndex);
  const place = parseMapFence(placeLines.join('\n'));
  if (!place) return null;
  const track = trackIndex < 0 ? null : parseMapTrack(lines[trackIndex]!.slice(TRACK_LINE.length).trim());
  return track ? { place, track } : { place };
}

export function formatTrackDistance(meters: number, units: UnitSystem = 'metric'): string {
  const valid = Number.isFinite(meters) && meters >= 0 ? meters : 0;
  if (units === 'imperial') {
    const miles = valid / METERS_PER_MILE;
    if (miles < 0.1) return `${Math.round(valid * 3.28084)} ft`;
    return `${miles >= 100 ? Math.round(miles) : miles.toFixed(1)} mi`;
  }
  if (valid < 1000) return `${Math.round(valid)} m`;
  const kilometres = valid / 1000;
  return `${kilometres >= 100 ? Math.round(kilometres) : kilometres.toFixed(1)} km`;
}

export function formatTrackElevation(meters: number, units: UnitSystem = 'metric'): string {
  return units === 'imperial' ? `${Math.round(meters * 3.28084)} ft` : `${Math.round(meters)} m`;
}

export function formatTrackSpeed(metersPerSecond: number, units: UnitSystem = 'metric'): string {
  if (!(metersPerSecond > 0)) return '';
  return units === 'imperial' ? `${(metersPerSecond * 2.2369362920544).toFixed(1)} mph` : `${(metersPerSecond * 3.6).toFixed(1)} km/h`;
}

export function formatTrackPace(metersPerSecond: number, units: UnitSystem = 'metric'): string {
  if (!(metersPerSecond >= 0.15)) return '';
  const seconds = Math.round((units === 'imperial' ? METERS_PER_MILE : 1000) / metersPerSecond);
  const minutes = Math.floor(seconds / 60);
  if (minutes > 99) return '';
  return `${minutes}:${String(seconds % 60).padStart(2, '0')} /${units === 'imperial' ? 'mi' : 'km'}`;
}

export function formatTrackDuration(seconds: number): string {
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${Math.max(1, minutes)}m`;
  const rest = minutes % 60;
  return `${Math.floor(minutes / 60)}h${rest > 0 ? ` ${rest}m` : ''}`;
}

export function effectiveAvgSpeedMs(track: Track): number | undefined {
  if (track.avgSpeedMs !== undefined && track.avgSpeedMs > 0) return track.avgSpeedMs;
  const time = track.movingSec ?? track.durationSec;
  if (track.distanceM === undefined || time === undefined || time < 5) return undefined;
  const speed = track.distanceM / time;
  return speed <= 150 ? speed : undefined;
}

/** Distance, climb, time and pace or speed of a track, or its waypoint count when it has none of these. */
export function formatTrackSummaryLine(track: Track, units: UnitSystem = 'metric'): string {
  const parts: string[] = [];
  if (track.distanceM !== undefined && track.distanceM > 0) parts.push(formatTrackDistance(track.distanceM, units));
  if (track.elevationGainM !== undefined && track.elevationGainM > 0) parts.push(`+${formatTrackElevation(track.elevationGainM, units)}`);
  const time = track.movingSec ?? track.durationSec;
  if (time !== undefined) parts.push(formatTrackDuration(time));
  const speed = effectiveAvgSpeedMs(track);
  if (speed !== undefined) {
    const shown = speed >= 0.4 && speed <= 7.5 ? formatTrackPace(speed, units) : formatTrackSpeed(speed, units);
    if (shown !== '') parts.push(shown);
  }
  if (parts.length > 0) return parts.join(' \u00B7 ');
  const count = track.waypoints.length;
  return `${count} ${count === 1 ? 'waypoint' : 'waypoints'}`;
}

/** A temperature in °C or °F, rounded. */
export function formatTrackTemp(celsius: number, units: UnitSystem = 'metric'): string {
  return units === 'imperial' ? `${Math.round((celsius * 9) / 5 + 32)} \u00B0F` : `${Math.round(celsius)} \u00B0C`;
}

/** A split's time as h:mm:ss from one hour, else m:ss; "0:00" for nothing. */
export function formatSplitDuration(seconds: number): string {
  const total = Number.isFinite(seconds) && seconds > 0 ? Math.round(seconds) : 0;
  const two = (value: number) => String(value).padStart(2, '0');
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const rest = total % 60;
  return hours > 0 ? `${hours}:${two(minutes)}:${two(rest)}` : `${minutes}:${two(rest)}`;
}

/** Whether a track carries more than its shape: times, speeds, heart rate or power. */
export function hasTrackTelemetry(track: Track): boolean {
  return Boolean(track.ptDt ?? track.ptSpd ?? track.ptHr ?? track.ptPwr) || track.durationSec !== undefined;
}

/** The south-west and north-east corners ([lng, lat]) around a track's points and waypoints; null when it has none. */
export function trackBounds(track: Pick<Track, 'points' | 'waypoints'>): [[number, number], [number, number]] | null {
  const all: [number, number][] = [...track.points.map(([lat, lng]) => [lat, lng] as [number, number]), ...track.waypoints.map((way) => [way.lat, way.lng] as [number, number])];
  if (all.length === 0) return null;
  let [south, west, north, east] = [90, 180, -90, -180];
  for (const [lat, lng] of all) {
    south = Math.min(south, lat);
    north = Math.max(north, lat);
    west = Math.min(west, lng);
    east = Math.max(east, lng);
  }
  return [
    [west, south],
    [east, north],
  ];
}
