// The measured functions of the calendar bench, built by run.mjs with the app's own modules.
import ICAL from 'ical.js';
import { RRule, Weekday, type Options } from 'rrule';
import { parseCalendarFiles } from '../../web/src/calendar/calendarFiles';
import { occurrencesBetween, type RepeatRule } from '../../web/src/calendar/schedule';
import { seededRandom as seeded } from '../../web/src/testing/seededRandom';

const DAY = 86_400_000;
const dayText = (ms: number) => new Date(ms).toISOString().slice(0, 10);
const WEEKDAYS = [RRule.SU, RRule.MO, RRule.TU, RRule.WE, RRule.TH, RRule.FR, RRule.SA];

type Item = { start: string; rule: RepeatRule; peer: RRule };

/** 5,000 rules of every kind, started between 2000 and 2020, each also as an rrule object built ahead (its cache off, so each round expands). */
export function makeItems(count = 5000): Item[] {
  const random = seeded(44);
  const items: Item[] = [];
  for (let index = 0; index < count; index += 1) {
    const startMs = Date.UTC(2000, 0, 1) + Math.floor(random() * 7300) * DAY;
    const start = dayText(startMs);
    const weekday = new Date(startMs).getUTCDay();
    const kind = index % 6;
    const interval = 1 + Math.floor(random() * 3);
    const dtstart = new Date(startMs);
    let rule: RepeatRule;
    let options: Partial<Options>;
    if (kind === 0) {
      rule = { every: 'day', interval };
      options = { freq: RRule.DAILY, interval };
    } else if (kind === 1) {
      const weekdays = [...new Set([weekday, Math.floor(random() * 7)])].sort((a, b) => a - b);
      rule = { every: 'week', interval, weekdays };
      options = { freq: RRule.WEEKLY, interval, byweekday: weekdays.map((day) => WEEKDAYS[day]!), wkst: RRule.SU };
    } else if (kind === 2) {
      rule = { every: 'month', interval, monthly: 'day' };
      options = { freq: RRule.MONTHLY, interval, bymonthday: [new Date(startMs).getUTCDate()] };
    } else if (kind === 3) {
      const nth = Math.ceil(new Date(startMs).getUTCDate() / 7);
      rule = { every: 'month', interval, monthly: 'weekday', nth: (nth > 4 ? -1 : nth) as RepeatRule['nth'] };
      options = { freq: RRule.MONTHLY, interval, byweekday: [new Weekday(WEEKDAYS[weekday]!.weekday, nth > 4 ? -1 : nth)] };
    } else if (kind === 4) {
      rule = { every: 'month', interval, nth: -1 };
      options = { freq: RRule.MONTHLY, interval, bymonthday: [-1] };
    } else {
      rule = { every: 'year', interval: 1 };
      options = { freq: RRule.YEARLY, interval: 1, bymonth: [new Date(startMs).getUTCMonth() + 1], bymonthday: [new Date(startMs).getUTCDate()] };
    }
    items.push({ start, rule, peer: new RRule({ ...options, dtstart, tzid: 'UTC' }, true) });
  }
  return items;
}

export const WINDOWS = { month: ['2031-03-01', '2031-03-31'], year: ['2031-01-01', '2031-12-31'] } as const;

export function oursExpand(items: Item[], window: readonly [string, string], runs: number): number {
  const started = performance.now();
  let found = 0;
  for (let run = 0; run < runs; run += 1) for (const item of items) found += occurrencesBetween(item.start, item.rule, window[0], window[1]).length;
  if (found < 0) throw new Error('unreachable');
  return (performance.now() - started) / runs;
}

export function peerExpand(items: Item[], window: readonly [string, string], runs: number): number {
  const from = new Date(`${window[0]}T00:00:00Z`);
  const to = new Date(`${window[1]}T00:00:00Z`);
  const started = performance.now();
  let found = 0;
  for (let run = 0; run < runs; run += 1) for (const item of items) found += item.peer.between(from, to, true).length;
  if (found < 0) throw new Error('unreachable');
  return (performance.now() - started) / runs;
}

/** Both sides find the same number of occurrences, so they do the same work. */
export function checkExpand(items: Item[], window: readonly [string, string]): { ours: number; peer: number } {
  const from = new Date(`${window[0]}T00:00:00Z`);
  const to = new Date(`${window[1]}T00:00:00Z`);
  let ours = 0;
  let peer = 0;
  for (const item of items) {
    ours += occurrencesBetween(item.start, item.rule, window[0], window[1]).length;
    peer += item.peer.between(from, to, true).length;
  }
  return { ours, peer };
}

const ZONE_DEFINITIONS = [
  'BEGIN:VTIMEZONE', 'TZID:Europe/Berlin',
  'BEGIN:DAYLIGHT', 'TZOFFSETFROM:+0100', 'TZOFFSETTO:+0200', 'TZNAME:CEST', 'DTSTART:19700329T020000', 'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU', 'END:DAYLIGHT',
  'BEGIN:STANDARD', 'TZOFFSETFROM:+0200', 'TZOFFSETTO:+0100', 'TZNAME:CET', 'DTSTART:19701025T030000', 'RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU', 'END:STANDARD',
  'END:VTIMEZONE',
  'BEGIN:VTIMEZONE', 'TZID:America/New_York',
  'BEGIN:DAYLIGHT', 'TZOFFSETFROM:-0500', 'TZOFFSETTO:-0400', 'TZNAME:EDT', 'DTSTART:19700308T020000', 'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU', 'END:DAYLIGHT',
  'BEGIN:STANDARD', 'TZOFFSETFROM:-0400', 'TZOFFSETTO:-0500', 'TZNAME:EST', 'DTSTART:19701101T020000', 'RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU', 'END:STANDARD',
  'END:VTIMEZONE',
  'BEGIN:VTIMEZONE', 'TZID:Asia/Tokyo',
  'BEGIN:STANDARD', 'TZOFFSETFROM:+0900', 'TZOFFSETTO:+0900', 'TZNAME:JST', 'DTSTART:19700101T000000', 'END:STANDARD',
  'END:VTIMEZONE',
];

// With the calendar itself and its three zone definitions (eight entries), the reader's cap of 50,000 entries.
export const FILE_EVENTS = 49_991;

/** A calendar of FILE_EVENTS events in three zones. */
export function makeCalendarFile(events = FILE_EVENTS): Uint8Array {
  const random = seeded(7);
  const zones = ['Europe/Berlin', 'America/New_York', 'Asia/Tokyo'];
  // The zones are defined in the file, as calendar services export them: without a definition
  // ical.js searches the whole calendar again for each zoned time.
  const lines = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//bench//EN', 'X-WR-CALNAME:Bench', ...ZONE_DEFINITIONS];
  for (let index = 0; index < events; index += 1) {
    const startMs = Date.UTC(2020, 0, 1) + Math.floor(random() * 3000) * DAY + Math.floor(random() * 24) * 3_600_000;
    const stamp = new Date(startMs).toISOString().replace(/[-:]/g, '').slice(0, 15);
    const end = new Date(startMs + 3_600_000).toISOString().replace(/[-:]/g, '').slice(0, 15);
    const zone = zones[index % 3]!;
    lines.push(
      'BEGIN:VEVENT',
      `UID:event-${index}@bench`,
      'DTSTAMP:20260101T000000Z',
      `DTSTART;TZID=${zone}:${stamp}`,
      `DTEND;TZID=${zone}:${end}`,
      `SUMMARY:Meeting number ${index} about the quarterly plan`,
      `DESCRIPTION:Agenda\\nItem one\\, item two\\nRoom ${index % 40}`,
      `LOCATION:Building ${index % 7}`,
    );
    if (index % 5 === 0) lines.push(index % 10 === 0 ? 'RRULE:FREQ=WEEKLY;BYDAY=MO,WE' : 'RRULE:FREQ=DAILY;COUNT=10');
    lines.push('END:VEVENT');
  }
  lines.push('END:VCALENDAR');
  return new TextEncoder().encode(`${lines.join('\r\n')}\r\n`);
}

export function oursParse(bytes: Uint8Array): number {
  const started = performance.now();
  const parsed = parseCalendarFiles([{ name: 'bench.ics', bytes }], { zone: 'UTC', today: '2026-01-01', now: new Date('2026-01-01T00:00:00Z') });
  const elapsed = performance.now() - started;
  if (parsed.notes.length !== FILE_EVENTS) throw new Error(`read ${parsed.notes.length} events`);
  return elapsed;
}

export function peerParse(bytes: Uint8Array): number {
  const started = performance.now();
  const text = new TextDecoder().decode(bytes);
  const calendar = new ICAL.Component(ICAL.parse(text));
  const components = calendar.getAllSubcomponents('vevent');
  // Overrides are handed to their series up front, as ours relates them by UID: left to itself,
  // each ICAL.Event scans every sibling event for them, which is quadratic in the file's size.
  const overrides = new Map<string, InstanceType<typeof ICAL.Component>[]>();
  for (const component of components) {
    if (!component.hasProperty('recurrence-id')) continue;
    const uid = String(component.getFirstPropertyValue('uid'));
    overrides.set(uid, [...(overrides.get(uid) ?? []), component]);
  }
  let count = 0;
  for (const component of components) {
    if (component.hasProperty('recurrence-id')) continue;
    const event = new ICAL.Event(component, { exceptions: overrides.get(String(component.getFirstPropertyValue('uid'))) ?? [] });
    if (event.startDate && event.summary !== undefined) count += 1;
  }
  const elapsed = performance.now() - started;
  if (count !== FILE_EVENTS) throw new Error(`ical.js read ${count} events`);
  return elapsed;
}
