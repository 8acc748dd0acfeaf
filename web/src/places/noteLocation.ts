// A note's place and the text forms it is read from and written in: decimal and degrees-minutes-seconds
// text, "geo:" addresses and the links that map sites and apps share.

import { deployment } from '../boot/config';
import type { NoteRecord } from '../notes/noteRecord';

export type Location = { lat: number; lng: number; label?: string };
export type LocationInput = { ok: true; lat: number; lng: number } | { ok: false; error: 'unreadable' | 'range' | 'shortLink' };

export const MAP_FENCE = 'map';
/** The key of a note's trackers that holds its place. */
export const LOCATION_KEY = 'location';
export const FRONT_MATTER_LOCATION = 'location';
export const FRONT_MATTER_LOCATION_NAME = 'location_name';
export const MAP_HEIGHT_DEFAULT = 240;
const MAP_HEIGHT_MIN = 120;
const MAP_HEIGHT_MAX = 720;

const round5 = (value: number): number => Math.round(value * 1e5) / 1e5 + 0;

function checked(lat: number, lng: number): LocationInput {
  if (!Number.isFinite(lat) || !Number.isFinite(lng)) return { ok: false, error: 'unreadable' };
  if (lat < -90 || lat > 90 || lng < -180 || lng > 180) return { ok: false, error: 'range' };
  return { ok: true, lat, lng };
}

export function makeLocation(lat: unknown, lng: unknown, label?: unknown): Location | null {
  if (typeof lat !== 'number' || typeof lng !== 'number' || !checked(lat, lng).ok) return null;
  const roundedLng = round5(lng);
  const location: Location = { lat: round5(lat), lng: roundedLng === 180 ? -180 : roundedLng };
  if (typeof label === 'string') {
    const cleaned = label.replace(/\s+/g, ' ').trim().slice(0, 200).trim();
    if (cleaned !== '') location.label = cleaned;
  }
  return location;
}

/** The place stored on a note, or null when it has none or it is not a valid point. */
export function readLocation(record: Pick<NoteRecord, 'trackers'>): Location | null {
  const value = record.trackers?.[LOCATION_KEY];
  if (value === null || typeof value !== 'object') return null;
  const { lat, lng, label } = value as Record<string, unknown>;
  return makeLocation(lat, lng, label);
}

const numeric = (value: unknown): unknown => (typeof value === 'string' && value.trim() !== '' ? Number(value) : value);

/** A place read from another program's file: numeric text is accepted, and (0, 0) is taken for "no place". */
export function importedLocation(lat: unknown, lng: unknown, label?: unknown): Location | null {
  const location = makeLocation(numeric(lat), numeric(lng), label);
  return location && (location.lat !== 0 || location.lng !== 0) ? location : null;
}

/** A map block's display height in pixels, within 120…720; the default for anything unreadable. */
export function clampMapHeight(value: unknown): number {
  const height = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  if (!Number.isFinite(height)) return MAP_HEIGHT_DEFAULT;
  return Math.round(Math.min(MAP_HEIGHT_MAX, Math.max(MAP_HEIGHT_MIN, height)));
}

// Rounds on the decimal digits as written, not on the nearest binary double, so 38.72235 gives 38.7224.
function fixed4(value: number): string {
  const rounded = Number(`${Math.round(Number(`${Math.abs(value)}e4`))}e-4`) * Math.sign(value);
  // Values too small for plain notation have no digits to round at this precision.
  return Number.isFinite(rounded) ? (rounded + 0).toFixed(4) : (value + 0).toFixed(4);
}

export function formatCoordinates(lat: number, lng: number): string {
  return `${fixed4(lat)}, ${fixed4(lng)}`;
}

export function osmUrl(lat: number, lng: number): string {
  return `${deployment.maps.openStreetMapPage}?mlat=${lat}&mlon=${lng}#map=17/${lat}/${lng}`;
}

export function googleMapsUrl(lat: number, lng: number): string {
  return `${deployment.maps.googleMapsSearch}?api=1&query=${lat},${lng}`;
}

const GEO = /^geo:\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)/i;
const NUMBER = String.raw`~?[-+]?\d{1,3}(?:\.\d+)?`;
const PAIR = new RegExp(String.raw`^\(?\[?\s*(${NUMBER})\s*°?\s*(?:[,;]|\s)\s*(${NUMBER})\s*°?\s*\]?\)?$`);

function decimalPair(text: string): LocationInput | null {
  const match = PAIR.exec(text);
  if (!match) return null;
  const [latText, lngText] = [match[1]!, match[2]!];
  // "12,34" reads as one number written with a decimal comma, not as a place.
  if (!latText.includes('.') && !lngText.includes('.') && /^\(?\[?\s*[~+-]?\d+,[~+-]?\d+/.test(text) && !/,\s/.test(text)) {
    return { ok: false, error: 'unreadable' };
  }
  const read = (value: string) => Number(value.replace(/^~/, ''));
  return checked(read(latText), read(lngText));
}

// Degrees with optional decimals, then optionally minutes and then seconds, each with its own marks.
const DMS_VALUE = String.raw`~?(\d{1,3}(?:\.\d+)?)\s*°?\s*(?:(\d{1,2}(?:\.\d+)?)\s*['′’]\s*(?:(\d{1,2}(?:\.\d+)?)\s*(?:''|"|″|”))?)?`;
const DMS_LETTER_AFTER = new RegExp(String.raw`${DMS_VALUE}\s*([NSEW])(?![A-Z])`, 'gi');
const DMS_LETTER_BEFORE = new RegExp(String.raw`(?<![A-Z])([NSEW])\s*${DMS_VALUE}`, 'gi');
const LOOKS_LIKE_ADDRESS = /:\/\/|^[a-z0-9-]+(?:\.[a-z0-9-]+)+\//i;

// Far longer than any written pair of coordinates; a longer text is something else.
const MAX_DMS_TEXT = 200;

type DmsValue = { axis: 'lat' | 'lng'; value: number };

function dmsValue(degrees: string, minutes: string | undefined, seconds: string | undefined, letter: string): DmsValue | null {
  const [minuteValue, secondValue] = [Number(minutes ?? 0), Number(seconds ?? 0)];
  if (minuteValue >= 60 || secondValue >= 60) return null;
  const hemisphere = letter.toUpperCase();
  const magnitude = Number(degrees) + minuteValue / 60 + secondValue / 3600;
  return { axis: hemisphere === 'N' || hemisphere === 'S' ? 'lat' : 'lng', value: hemisphere === 'S' || hemisphere === 'W' ? -magnitude : magnitude };
}

/** The first neighbouring north-south and east-west values, with the letters after the values or before them. */
function dmsPair(text: string): LocationInput | null {
  if (text.length > MAX_DMS_TEXT || LOOKS_LIKE_ADDRESS.test(text)) return null;
  const forms: DmsValue[][] = [
    [...text.matchAll(DMS_LETTER_AFTER)].map((match) => dmsValue(match[1]!, match[2], match[3], match[4]!)),
    [...text.matchAll(DMS_LETTER_BEFORE)].map((match) => dmsValue(match[2]!, match[3], match[4], match[1]!)),
  ].map((values) => values.filter((value): value is DmsValue => value !== null));
  for (const values of forms) {
    for (let index = 0; index + 1 < values.length; index += 1) {
      const [first, second] = [values[index]!, values[index + 1]!];
      if (first.axis === second.axis) continue;
      return first.axis === 'lat' ? checked(first.value, second.value) : checked(second.value, first.value);
    }
  }
  return null;
}

const SHORT_LINK_HOSTS = new Set(deployment.maps.shortLinkHosts.map((host) => host.toLowerCase()));
const URL_SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;
const HOST_AND_PATH = /^[a-z0-9-]+(?:\.[a-z0-9-]+)+\//i;
const DECIMAL = String.raw`-?\d+(?:\.\d+)?`;
const DATA_PAIR = new RegExp(String.raw`!3d(${DECIMAL})!4d(${DECIMAL})`);
const AT_PAIR = new RegExp(String.raw`/@(${DECIMAL}),(${DECIMAL})`);
const FRAGMENT_MAP = new RegExp(String.raw`map=\d+(?:\.\d+)?/(${DECIMAL})/(${DECIMAL})`);
const QUERY_PAIR_KEYS = ['ll', 'q', 'query', 'coordinate', 'center', 'daddr', 'destination'];

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** The point a map link shows, "shortLink" for links that only redirect, or null when the text is no link. */
function urlPoint(text: string): LocationInput | null {
  const withScheme = URL_SCHEME.test(text) ? text : HOST_AND_PATH.test(text) ? `https://${text}` : null;
  if (withScheme === null) return null;
  let url: URL;
  try {
    url = new URL(withScheme);
  } catch {
    return { ok: false, error: 'unreadable' };
  }
  if (SHORT_LINK_HOSTS.has(url.hostname.toLowerCase().replace(/\.$/, ''))) return { ok: false, error: 'shortLink' };
  const query = url.searchParams;
  const [mlat, mlon] = [query.get('mlat')?.trim() ?? '', query.get('mlon')?.trim() ?? ''];
  if (mlat !== '' && mlon !== '') return checked(Number(mlat), Number(mlon));
  const data = DATA_PAIR.exec(decoded(url.pathname + url.search));
  if (data) return checked(Number(data[1]), Number(data[2]));
  for (const key of QUERY_PAIR_KEYS) {
    // URLSearchParams already reads "+" as a space.
    const value = (query.get(key) ?? '').replace(/^\s*loc:/i, '').trim().replace(/\s+/g, ' ');
    if (value === '') continue;
    const pair = decimalPair(value);
    if (pair) return pair;
  }
  const at = AT_PAIR.exec(decoded(url.pathname));
  if (at) return checked(Number(at[1]), Number(at[2]));
  const fragment = FRAGMENT_MAP.exec(decoded(url.hash));
  if (fragment) return checked(Number(fragment[1]), Number(fragment[2]));
  return { ok: false, error: 'unreadable' };
}

export function parseLocationInput(input: string): LocationInput {
  // Runs of white space read as one space: the patterns then never try the ways of splitting a long run
  // between neighbouring optional spaces, which map blocks in note text could otherwise ask for.
  const text = input.trim().replace(/\s+/g, ' ');
  if (text === '') return { ok: false, error: 'unreadable' };
  const geo = GEO.exec(text);
  if (geo) return checked(Number(geo[1]), Number(geo[2]));
  return decimalPair(text) ?? dmsPair(text) ?? urlPoint(text) ?? { ok: false, error: 'unreadable' };
}

/** The place a `map` block holds, or null when its first line is not a readable point. */
export function parseMapFence(body: string): Location | null {
  const lines = body.trim().split('\n');
  const point = parseLocationInput(lines[0] ?? '');
  if (!point.ok) return null;
  const label = lines.slice(1).filter((line) => !line.startsWith('track: ')).join(' ');
  return makeLocation(point.lat, point.lng, label);
}

export function mapFenceBody(location: Location): string {
  const first = `${location.lat}, ${location.lng}`;
  return location.label ? `${first}\n${location.label.replace(/`{3,}/g, '``')}` : first;
}

/**
 * The place of a note file's front matter: `value` is the "location" entry (text, or the lines of a list),
 * `name` the "location_name" entry. Null when the value is not a readable point.
 */
export function parseFrontMatterLocation(value: unknown, name?: unknown): Location | null {
  const joined = Array.isArray(value) ? value.map((entry) => String(entry)).join(', ') : typeof value === 'number' ? String(value) : value;
  if (typeof joined !== 'string') return null;
  const point = parseLocationInput(joined.replace(/["'[\]]/g, '').trim());
  return point.ok ? makeLocation(point.lat, point.lng, name) : null;
}
