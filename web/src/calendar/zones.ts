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

/** The standard zone name for a name the platform knows, or a Windows zone name; else null. */
export function knownZone(name: string): string | null {
  const mapped = WINDOWS_ZONES.get(name.trim()) ?? name.trim();
  if (mapped === '') return null;
  try {
    return formatter(mapped).resolvedOptions().timeZone;
  } catch {
    return null;
  }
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

// Offsets per zone and UTC hour: Intl is slow, and a calendar file asks for the same hours many times.
// An hour is cached only when its first and last second agree, so an hour holding a clock change is
// always asked exactly.
const offsetCache = new Map<string, number>();
const HOUR = 3_600_000;

/** The zone's offset from UTC in minutes at an instant. */
export function offsetAt(zone: string, ms: number): number {
  if (zone === 'UTC') return 0;
  const hour = Math.floor(ms / HOUR);
  const key = `${zone}|${hour}`;
  const cached = offsetCache.get(key);
  if (cached !== undefined) return cached;
  const first = exactOffset(zone, hour * HOUR);
  if (first !== exactOffset(zone, hour * HOUR + HOUR - 1000)) return exactOffset(zone, ms);
  if (offsetCache.size > 100_000) offsetCache.clear();
  offsetCache.set(key, first);
  return first;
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
