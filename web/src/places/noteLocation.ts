// A note's place and the text forms it is read from and written in. The coordinate reader takes plain
// coordinate text here; the degrees-minutes-seconds and map-link forms come with the maps feature.

export type Location = { lat: number; lng: number; label?: string };
export type LocationInput = { ok: true; lat: number; lng: number } | { ok: false; error: 'unreadable' | 'range' | 'shortLink' };

export const MAP_FENCE = 'map';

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
  return `https://www.openstreetmap.org/?mlat=${lat}&mlon=${lng}#map=17/${lat}/${lng}`;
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

export function parseLocationInput(input: string): LocationInput {
  const text = input.trim();
  if (text === '') return { ok: false, error: 'unreadable' };
  const geo = GEO.exec(text);
  if (geo) return checked(Number(geo[1]), Number(geo[2]));
  return decimalPair(text) ?? { ok: false, error: 'unreadable' };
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
