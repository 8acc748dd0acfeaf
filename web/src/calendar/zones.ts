// Time zones through the platform's Intl data: offsets at an instant, and wall times turned into instants.

import { WINDOWS_ZONES } from './windowsZones';

const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(zone: string): Intl.DateTimeFormat {
  let found = formatters.get(zone);
  if (!found) {
    found = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      hourCycle: 'h23',
      year: 'numeric',
      month: 'numeric',
      day: 'numeric',
      hour: 'numeric',
      minute: 'numeric',
      second: 'numeric',
      era: 'short',
    });
    formatters.set(zone, found);
  }
  return found;
}

// A calendar file names the same few zones on every event; asking Intl each time is slow.
const knownZones = new Map<string, string | null>();

/** The standard zone name for a name the platform knows, or a Windows zone name; else null. */
export function knownZone(name: string): string | null {
  const cached = knownZones.get(name);
  if (cached !== undefined) return cached;
  const mapped = WINDOWS_ZONES.get(name.trim()) ?? name.trim();
  let known: string | null = null;
  if (mapped !== '') {
    try {
      known = formatter(mapped).resolvedOptions().timeZone;
    } catch {
      known = null;
    }
  }
  if (knownZones.size > 1000) knownZones.clear();
  knownZones.set(name, known);
  return known;
}

export function deviceZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
}

export type Wall = { year: number; month: number; day: number; hour: number; minute: number; second: number };

function formattedWall(zone: string, ms: number): Wall {
  const parts: Record<string, string> = {};
  for (const part of formatter(zone).formatToParts(new Date(ms))) parts[part.type] = part.value;
  let year = Number(parts.year);
  if (parts.era === 'BC' || parts.era === 'B') year = 1 - year;
  return { year, month: Number(parts.month), day: Number(parts.day), hour: Number(parts.hour) % 24, minute: Number(parts.minute), second: Number(parts.second) };
}

/** The wall time an instant shows in a zone. */
export function wallAt(zone: string, ms: number): Wall {
  const shifted = new Date(Math.floor(ms / 1000) * 1000 + offsetAt(zone, ms) * 60_000);
  return {
    year: shifted.getUTCFullYear(),
    month: shifted.getUTCMonth() + 1,
    day: shifted.getUTCDate(),
    hour: shifted.getUTCHours(),
    minute: shifted.getUTCMinutes(),
    second: shifted.getUTCSeconds(),
  };
}

function wallMs(wall: Wall): number {
  const date = new Date(Date.UTC(2000, 0, 1, wall.hour, wall.minute, wall.second));
  date.setUTCFullYear(wall.year, wall.month - 1, wall.day);
  return date.getTime();
}

function exactOffset(zone: string, ms: number): number {
  const second = Math.floor(ms / 1000) * 1000;
  return Math.round((wallMs(formattedWall(zone, second)) - second) / 60_000);
}

// Offsets per zone and UTC day, and per hour inside a day holding a clock change: Intl is slow,
// and a calendar file asks for the same days many times. A span is steady when its first and last
// second agree; an hour holding a clock change is always asked exactly.
const offsetCache = new Map<string, Map<number, number>>();
const HOUR = 3_600_000;
const DAY = 24 * HOUR;
let cachedSpans = 0;

function steadyOffset(zone: string, span: number, index: number): number | null {
  let spans = offsetCache.get(zone);
  if (spans === undefined) {
    spans = new Map();
    offsetCache.set(zone, spans);
  }
  // Days and hours share one map: a day's key is even, an hour's odd.
  const key = span === DAY ? index * 2 : index * 2 + 1;
  let steady = spans.get(key);
  if (steady === undefined) {
    const first = exactOffset(zone, index * span);
    steady = first === exactOffset(zone, index * span + span - 1000) ? first : NaN;
    if (cachedSpans > 100_000) {
      offsetCache.clear();
      cachedSpans = 0;
      offsetCache.set(zone, spans);
      spans.clear();
    }
    spans.set(key, steady);
    cachedSpans += 1;
  }
  return Number.isNaN(steady) ? null : steady;
}

/** The zone's offset from UTC in minutes at an instant. */
export function offsetAt(zone: string, ms: number): number {
  if (zone === 'UTC') return 0;
  return steadyOffset(zone, DAY, Math.floor(ms / DAY)) ?? steadyOffset(zone, HOUR, Math.floor(ms / HOUR)) ?? exactOffset(zone, ms);
}

/**
 * The instant of a wall time in a zone: the zone's offsets of the day before, the day and the day after
 * are tried, the earliest that shows the same wall time again wins (the first of a repeated hour); a
 * time inside a clock-change gap takes the latest candidate.
 */
export function instantOf(zone: string, wall: Wall): number {
  const guess = wallMs(wall);
  const offsets = [...new Set([-86_400_000, 0, 86_400_000].map((delta) => offsetAt(zone, guess + delta)))];
  const candidates = offsets.map((offset) => guess - offset * 60_000).sort((a, b) => a - b);
  for (const candidate of candidates) if (wallMs(wallAt(zone, candidate)) === guess) return candidate;
  return candidates[candidates.length - 1]!;
}
