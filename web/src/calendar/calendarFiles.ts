// Calendar files (iCalendar): reading .ics files, or a .zip of them, into event items with their
// schedule, and writing dated items back out. What a schedule cannot hold stays in the event's text and
// is counted in the import's warnings; a reader limit ends the whole read with its sentence.

import { deployment } from '../boot/config';
import { richHtmlToMarkdown } from '../import/richHtml';
import type { ImportItem, ImportProgress, ParsedImport } from '../import/importTypes';
import { ArchiveError, ImportBudget } from '../import/importBudget';
import { openZip } from '../import/zipReader';
import type { Folder } from '../folders/folders';
import { cleanTag } from '../notes/tags';
import { dayFromNumber, dayNumber, isValidDay } from '../syntax/days';
import {
  CalendarFileError,
  MAX_COMPONENTS,
  MAX_INPUT_BYTES,
  allProperties,
  escapeText,
  firstParameter,
  firstProperty,
  foldLine,
  parseTree,
  readRrule,
  splitList,
  unescapeText,
  unfold,
  writeRrule,
  type IcsComponent,
  type IcsProperty,
} from './icsRepeat';
import { MAX_ALERTS, MAX_ALERT_BEFORE, MAX_ALERT_DAYS, MAX_SPAN_DAYS, normalizeSchedule, readSchedule, type AlertRule, type RepeatRule } from './schedule';
import { deviceZone, instantOf, knownZone, offsetAt, wallAt, type Wall } from './zones';

export { CalendarFileError } from './icsRepeat';

export const NOT_A_CALENDAR = 'Not a calendar file - expected BEGIN:VCALENDAR with events.';
export const ZIP_WITHOUT_ICS =
  'This .zip holds no .ics file. Use the .zip from Google Calendar > Settings > Import & export > Export, or one .ics file.';
export const TOO_LARGE = 'This calendar file is larger than 64 MB.';

export type CalendarInput = { name: string; bytes: Uint8Array };
export type CalendarParseOptions = { zone?: string; today?: string; now?: Date };

const NO_ALARM_MARKER = '19760401T005545Z';

// ---------------------------------------------------------------------------------------------------
// Counters and their texts.

type Counters = Record<
  | 'folders'
  | 'repeating'
  | 'reminders'
  | 'repaired'
  | 'emptyCalendars'
  | 'cancelled'
  | 'declined'
  | 'noStart'
  | 'refusedRules'
  | 'keptInZone'
  | 'drifting'
  | 'spansCut'
  | 'alertsDropped'
  | 'comingWithoutAlert'
  | 'noUid',
  number
>;

const plural = (count: number, one: string, other: string) => (count === 1 ? one : other).replace('{{count}}', String(count));

const TRANSFORM_TEXTS: Array<[keyof Counters, string, string]> = [
  ['folders', 'Each calendar became a folder ({{count}} folder).', 'Each calendar became a folder ({{count}} folders).'],
  ['repeating', '{{count}} repeating event keeps its rule.', '{{count}} repeating events keep their rule.'],
  ['reminders', '{{count}} reminder kept.', '{{count}} reminders kept.'],
  ['repaired', 'Repaired garbled characters in {{count}} event.', 'Repaired garbled characters in {{count}} events.'],
];

const WARNING_TEXTS: Array<[keyof Counters, string, string]> = [
  ['emptyCalendars', '{{count}} calendar was empty and skipped.', '{{count}} calendars were empty and skipped.'],
  ['cancelled', '{{count}} canceled event was skipped.', '{{count}} canceled events were skipped.'],
  ['declined', '{{count}} invitation you declined was skipped.', '{{count}} invitations you declined were skipped.'],
  ['noStart', '{{count}} event has no start and was skipped.', '{{count}} events have no start and were skipped.'],
  [
    'refusedRules',
    "{{count}} repeat rule could not be kept: the first occurrence is imported and the rule is in the event's text.",
    "{{count}} repeat rules could not be kept: the first occurrences are imported and the rules are in the events' text.",
  ],
  ['keptInZone', '{{count}} monthly or yearly event keeps the day and time of its own time zone.', '{{count}} monthly or yearly events keep the day and time of their own time zone.'],
  [
    'drifting',
    '{{count}} repeating event is set in a time zone that changes its clocks on other dates, so it can be an hour off for part of the year.',
    '{{count}} repeating events are set in a time zone that changes its clocks on other dates, so they can be an hour off for part of the year.',
  ],
  ['spansCut', '{{count}} event lasts longer than a year: the end is in the text.', '{{count}} events last longer than a year: the end is in the text.'],
  ['alertsDropped', '{{count}} reminder could not be kept.', '{{count}} reminders could not be kept.'],
  [
    'comingWithoutAlert',
    "{{count}} coming event has no reminder in the file. Calendar apps keep a calendar's default reminders in their settings, not in the export.",
    "{{count}} coming events have no reminder in the file. Calendar apps keep a calendar's default reminders in their settings, not in the export.",
  ],
  ['noUid', '{{count}} event has no id, so importing the file again adds it again.', '{{count}} events have no id, so importing the file again adds them again.'],
];

// ---------------------------------------------------------------------------------------------------
// Text helpers.

/** Text saved as Latin-1 from UTF-8 ("Ã©" for "é") read again as the UTF-8 it was; null when it is not that. */
export function repairGarbled(text: string): string | null {
  if (!/[ÃÂ][\u0080-\u00bf]/.test(text) || [...text].some((character) => character.codePointAt(0)! > 0xff)) return null;
  const bytes = Uint8Array.from(text, (character) => character.charCodeAt(0));
  const decoded = new TextDecoder('utf-8').decode(bytes);
  return decoded.includes('\ufffd') ? null : decoded;
}

const ADDRESS = /^(https?:\/\/|mailto:)\S+$/i;

function encodeLink(address: string): string {
  return Array.from(new TextEncoder().encode(address), (byte) => {
    const character = String.fromCharCode(byte);
    return /[A-Za-z0-9\-._~:/?#@$&*+,;=%]/.test(character) ? character : `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  }).join('');
}

function escapeMarkdown(text: string): string {
  return text.replace(/([\\`*_{}[\]<>()#+!|~])/g, '\\$1');
}

const HTML_TAGS = /<\/?(a|b|i|u|p|br|ul|ol|li|span|div|strong|em|h[1-6]|table|tr|td|th|figure|figcaption|details|summary|img|blockquote|pre)\b[^>]*>/i;

function mailAddress(value: string): string {
  return value.replace(/^mailto:/i, '').trim();
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

// ---------------------------------------------------------------------------------------------------
// Date-time values.

type DateTimeValue =
  | { kind: 'date'; day: string }
  | { kind: 'instant'; ms: number; zone: string; wall: Wall }
  | { kind: 'floating'; wall: Wall };

const pad = (value: number, length = 2) => String(value).padStart(length, '0');
const wallDay = (wall: Wall) => `${pad(wall.year, 4)}-${pad(wall.month)}-${pad(wall.day)}`;
const wallTime = (wall: Wall) => `${pad(wall.hour)}:${pad(wall.minute)}`;

type ZoneContext = { fixed: Map<string, number>; device: string };

/** A DTSTART-like value, or null when unusable. Known zones and fixed zones give an instant; others float. */
function readDateTime(property: IcsProperty | undefined, context: ZoneContext): DateTimeValue | null {
  if (!property) return null;
  const value = property.value.trim();
  const date = /^(\d{4})(\d{2})(\d{2})$/.exec(value);
  if (date) {
    const day = `${date[1]}-${date[2]}-${date[3]}`;
    return isValidDay(day) ? { kind: 'date', day } : null;
  }
  const match = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})(Z?)$/.exec(value);
  if (!match) return null;
  const wall: Wall = { year: Number(match[1]), month: Number(match[2]), day: Number(match[3]), hour: Number(match[4]), minute: Number(match[5]), second: Number(match[6]) };
  if (!isValidDay(wallDay(wall)) || wall.hour > 23 || wall.minute > 59 || wall.second > 60) return null;
  if (match[7] === 'Z') return { kind: 'instant', ms: instantOf('UTC', wall), zone: 'UTC', wall };
  const tzid = firstParameter(property, 'TZID');
  if (tzid) {
    const zone = knownZone(tzid);
    if (zone) return { kind: 'instant', ms: instantOf(zone, wall), zone, wall };
    const fixed = context.fixed.get(tzid);
    if (fixed !== undefined) {
      const ms = instantOf('UTC', wall) - fixed * 60_000;
      return { kind: 'instant', ms, zone: 'UTC', wall: wallAt('UTC', ms) };
    }
  }
  return { kind: 'floating', wall };
}

/** [+-]P[nW][nD][T[nH][nM][nS]] in whole minutes (seconds drop), or null. */
export function readDuration(text: string): { days: number; minutes: number; sign: number } | null {
  const match = /^([+-])?P(?:(\d+)W)?(?:(\d+)D)?(?:T(?:(\d+)H)?(?:(\d+)M)?(?:(\d+)S)?)?$/.exec(text.trim().toUpperCase());
  if (!match || text.trim().toUpperCase().replace(/^[+-]/, '') === 'P') return null;
  const sign = match[1] === '-' ? -1 : 1;
  const days = Number(match[2] ?? 0) * 7 + Number(match[3] ?? 0);
  const minutes = Number(match[4] ?? 0) * 60 + Number(match[5] ?? 0) + Math.floor(Number(match[6] ?? 0) / 60);
  return { days, minutes, sign };
}

const addDayText = (day: string, count: number) => dayFromNumber(dayNumber(day) + count);
const minutesOf = (time: string) => Number(time.slice(0, 2)) * 60 + Number(time.slice(3, 5));

// ---------------------------------------------------------------------------------------------------
// Alerts.

function readAlerts(event: IcsComponent, start: { day: string; time?: string; ms?: number }, endMinutes: number | null, repeating: boolean, counters: Counters): AlertRule[] {
  const found: Array<{ rule: AlertRule; lead: number }> = [];
  let dropped = 0;
  for (const alarm of event.children.filter((child) => child.type === 'VALARM')) {
    const action = firstProperty(alarm, 'ACTION')?.value.trim().toUpperCase();
    const trigger = firstProperty(alarm, 'TRIGGER');
    if (action === 'NONE' || trigger?.value.trim() === NO_ALARM_MARKER) continue;
    if (!trigger) {
      dropped += 1;
      continue;
    }
    // Minutes from the start (from the day's midnight for all-day events); positive is after it.
    let offset: number | null = null;
    if (firstParameter(trigger, 'VALUE')?.toUpperCase() === 'DATE-TIME') {
      const at = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(trigger.value.trim());
      if (!repeating && at) {
        const ms = Date.UTC(Number(at[1]), Number(at[2]) - 1, Number(at[3]), Number(at[4]), Number(at[5]), Number(at[6]));
        const base = start.ms ?? Date.UTC(Number(start.day.slice(0, 4)), Number(start.day.slice(5, 7)) - 1, Number(start.day.slice(8, 10)));
        offset = Math.round((ms - base) / 60_000);
      }
    } else {
      const duration = readDuration(trigger.value);
      if (duration) {
        offset = duration.sign * (duration.days * 1440 + duration.minutes);
        if (firstParameter(trigger, 'RELATED')?.toUpperCase() === 'END') {
          if (endMinutes === null) offset = null;
          else offset += endMinutes;
        }
      }
    }
    if (offset === null) {
      dropped += 1;
      continue;
    }
    const rule = alertFromOffset(offset, start.time);
    if (!rule) {
      dropped += 1;
      continue;
    }
    found.push({ rule, lead: -offset });
  }
  const unique = new Map<string, { rule: AlertRule; lead: number }>();
  for (const entry of found) if (!unique.has(JSON.stringify(entry.rule))) unique.set(JSON.stringify(entry.rule), entry);
  const ordered = [...unique.values()].sort((a, b) => b.lead - a.lead);
  dropped += Math.max(0, ordered.length - MAX_ALERTS);
  counters.alertsDropped += dropped;
  return ordered.slice(0, MAX_ALERTS).map((entry) => entry.rule);
}

function alertFromOffset(offset: number, time: string | undefined): AlertRule | null {
  const dayTime = (minutesFromMidnight: number): AlertRule | null => {
    const days = Math.max(0, -Math.floor(minutesFromMidnight / 1440));
    const clock = ((minutesFromMidnight % 1440) + 1440) % 1440;
    if (minutesFromMidnight >= 1440 || days > MAX_ALERT_DAYS) return null;
    return { days, at: `${pad(Math.floor(clock / 60))}:${pad(clock % 60)}` };
  };
  if (time === undefined) {
    if (offset >= 1440) return null;
    return dayTime(offset);
  }
  if (offset <= 0 && -offset <= MAX_ALERT_BEFORE) return { before: -offset };
  return dayTime(minutesOf(time) + offset);
}

// ---------------------------------------------------------------------------------------------------
// Events.

type EventOutcome = { item: ImportItem } | null;

type CalendarContext = ZoneContext & { self: string | null; today: string; now: string; counters: Counters };

function text(component: IcsComponent, name: string): string {
  const property = firstProperty(component, name);
  return property ? unescapeText(property.value) : '';
}

function utcStamp(component: IcsComponent, name: string, context: CalendarContext): string | null {
  const value = readDateTime(firstProperty(component, name), context);
  if (!value) return null;
  if (value.kind === 'instant') return new Date(value.ms).toISOString();
  if (value.kind === 'date') return `${value.day}T00:00:00.000Z`;
  return new Date(instantOf(context.device, value.wall)).toISOString();
}

function personName(property: IcsProperty): string {
  const name = firstParameter(property, 'CN');
  return name && name.trim() !== '' ? name.trim() : mailAddress(property.value);
}

function rawRuleLines(event: IcsComponent): string {
  return ['RRULE', 'RDATE', 'EXRULE', 'EXDATE']
    .flatMap((name) => allProperties(event, name).map((property) => `${name}:${property.value}`))
    .join(' ');
}

function convertEvent(event: IcsComponent, context: CalendarContext, extraSkips: string[], uid: string | null, rid: string | null): EventOutcome {
  const { counters } = context;
  const start = readDateTime(firstProperty(event, 'DTSTART'), context);
  if (!start) {
    counters.noStart += 1;
    return null;
  }
  let repaired = false;
  const fix = (value: string) => {
    const repair = repairGarbled(value);
    if (repair !== null) {
      repaired = true;
      return repair;
    }
    return value;
  };
  const lines: string[] = [];
  const trackers: Record<string, unknown> = {};
  const rules = allProperties(event, 'RRULE');
  const refused = rules.length > 1 || allProperties(event, 'RDATE').length > 0 || allProperties(event, 'EXRULE').length > 0;
  const ruleText = rid === null && rules.length > 0 ? rules[0]!.value : null;
  let repeat: RepeatRule | null = null;
  let ruleRefused = rid === null && refused;
  const readRule = (day: string, shift: number, untilDay: (raw: string) => string) => {
    if (ruleText === null || ruleRefused) return;
    const read = readRrule(ruleText, day, shift);
    if (!read.ok || !read.repeat) {
      ruleRefused = true;
      return;
    }
    repeat = read.repeat;
    if (read.until !== undefined) repeat.until = untilDay(read.until);
  };

  let day: string;
  let time: string | undefined;
  let startMs: number | undefined;
  let endMinutes: number | null = null;
  // How EXDATE and RECURRENCE-ID values map onto days, the same way as the start.
  let dayOfValue: (value: DateTimeValue) => string;

  if (start.kind === 'date') {
    day = start.day;
    dayOfValue = (value) => (value.kind === 'date' ? value.day : value.kind === 'instant' ? wallDay(value.wall) : wallDay(value.wall));
    const endValue = readDateTime(firstProperty(event, 'DTEND'), context);
    const duration = readDuration(firstProperty(event, 'DURATION')?.value ?? '');
    let after = endValue?.kind === 'date' ? endValue.day : duration && duration.sign > 0 ? addDayText(day, Math.max(1, duration.days)) : addDayText(day, 1);
    if (after <= day) after = addDayText(day, 1);
    const last = addDayText(after, -1);
    const span = dayNumber(last) - dayNumber(day);
    if (span > MAX_SPAN_DAYS) {
      counters.spansCut += 1;
      lines.push(`- Ends: ${last}`);
    } else if (span > 0) trackers.dateEnd = last;
    endMinutes = (span + 1) * 1440;
    readRule(day, 0, (raw) => raw.slice(0, 4) + '-' + raw.slice(4, 6) + '-' + raw.slice(6, 8));
  } else {
    const own = start.wall;
    let shown = own;
    let keptInZone = false;
    if (start.kind === 'instant') {
      startMs = start.ms;
      const converted = wallAt(context.device, start.ms);
      const shift = dayNumber(wallDay(converted)) - dayNumber(wallDay(own));
      const frequency = /(?:^|;)\s*FREQ=([A-Z]+)/i.exec(ruleText ?? '')?.[1]?.toUpperCase();
      if (shift !== 0 && !ruleRefused && (frequency === 'MONTHLY' || frequency === 'YEARLY')) {
        keptInZone = true;
        counters.keptInZone += 1;
        lines.push(`- Time zone: ${start.zone}, ${wallTime(own)}`);
      } else {
        shown = converted;
        if (offsetAt(start.zone, start.ms) !== offsetAt(context.device, start.ms)) lines.push(`- Time zone: ${start.zone}, ${wallTime(own)}`);
      }
    }
    day = wallDay(shown);
    time = wallTime(shown);
    const zoneOf = start.kind === 'instant' ? start.zone : null;
    const display = (value: DateTimeValue): Wall =>
      value.kind === 'instant' ? (keptInZone || zoneOf === null ? wallAt(zoneOf ?? 'UTC', value.ms) : wallAt(context.device, value.ms)) : value.kind === 'floating' ? value.wall : { ...own, year: Number(value.day.slice(0, 4)), month: Number(value.day.slice(5, 7)), day: Number(value.day.slice(8, 10)) };
    dayOfValue = (value) => wallDay(display(value));

    const endValue = readDateTime(firstProperty(event, 'DTEND'), context);
    let end: Wall | null = null;
    if (endValue && endValue.kind !== 'date') end = display(endValue);
    else {
      const duration = readDuration(firstProperty(event, 'DURATION')?.value ?? '');
      if (duration && duration.sign > 0) {
        const onDay = addDayText(day, duration.days);
        const base = instantOf('UTC', { ...shown, year: Number(onDay.slice(0, 4)), month: Number(onDay.slice(5, 7)), day: Number(onDay.slice(8, 10)) });
        end = wallAt('UTC', base + duration.minutes * 60_000);
      }
    }
    if (end) {
      const endDay = wallDay(end);
      const endTime = wallTime(end);
      const days = dayNumber(endDay) - dayNumber(day);
      endMinutes = days * 1440 + minutesOf(endTime) - minutesOf(time);
      if (days === 0 && endTime > time) trackers.timeEnd = endTime;
      else if (days === 1 && endTime < time) trackers.timeEnd = endTime;
      else if (days > MAX_SPAN_DAYS) {
        counters.spansCut += 1;
        lines.push(`- Ends: ${endDay} ${endTime}`);
      } else if (days > 0) {
        trackers.dateEnd = endDay;
        if (endTime !== time) trackers.timeEnd = endTime;
      }
    }
    const shift = dayNumber(day) - dayNumber(wallDay(own));
    readRule(day, keptInZone ? 0 : shift, (raw) => {
      const untilValue = /^(\d{4})(\d{2})(\d{2})(?:T(\d{2})(\d{2})(\d{2})(Z?))?$/.exec(raw)!;
      let untilDay = `${untilValue[1]}-${untilValue[2]}-${untilValue[3]}`;
      let untilTime = '23:59';
      if (untilValue[4] !== undefined) {
        const untilWall: Wall = { year: Number(untilValue[1]), month: Number(untilValue[2]), day: Number(untilValue[3]), hour: Number(untilValue[4]), minute: Number(untilValue[5]), second: Number(untilValue[6]) };
        const inZone = untilValue[7] === 'Z' ? wallAt(zoneOf ?? 'UTC', instantOf('UTC', untilWall)) : untilWall;
        untilDay = wallDay(inZone);
        untilTime = wallTime(inZone);
      }
      if (untilTime < wallTime(own)) untilDay = addDayText(untilDay, -1);
      return addDayText(untilDay, keptInZone ? 0 : shift);
    });
    if (repeat && start.kind === 'instant' && !keptInZone && start.zone !== context.device) {
      const differences = [0, 91, 182, 273].map((days) => offsetAt(start.zone, start.ms + days * 86_400_000) - offsetAt(context.device, start.ms + days * 86_400_000));
      if (new Set(differences).size > 1) counters.drifting += 1;
    }
  }

  if (ruleRefused) {
    counters.refusedRules += 1;
    lines.push(`- Repeats: ${escapeMarkdown(rawRuleLines(event))}`);
    repeat = null;
  }
  const rule = repeat as RepeatRule | null;
  if (rule && rule.until !== undefined && rule.until < day) repeat = null;
  if (repeat) {
    const skips = new Set<string>(extraSkips);
    for (const property of allProperties(event, 'EXDATE')) {
      for (const item of property.value.split(',')) {
        const value = readDateTime({ ...property, value: item }, context);
        if (value) skips.add(dayOfValue(value));
      }
    }
    const kept = repeat as RepeatRule;
    if (skips.size > 0) kept.skip = [...skips].sort();
    trackers.repeat = kept;
    counters.repeating += 1;
  }
  trackers.journalDate = day;
  if (time) trackers.time = time;
  const alerts = readAlerts(event, { day, time, ms: startMs }, endMinutes, repeat !== null, counters);
  if (alerts.length > 0) trackers.alerts = alerts;
  counters.reminders += alerts.length;
  if (alerts.length === 0 && day >= context.today) counters.comingWithoutAlert += 1;
  if (uid) trackers.ics = rid ? { uid, rid } : { uid };

  // The event's text.
  const details: string[] = [];
  const location = fix(text(event, 'LOCATION')).trim();
  if (location) details.push(`- Location: ${ADDRESS.test(location) ? `<${encodeLink(location)}>` : escapeMarkdown(location.replace(/\s*\r?\n\s*/g, ', '))}`);
  else {
    const structured = firstProperty(event, 'X-APPLE-STRUCTURED-LOCATION');
    const place = [firstParameter(structured, 'X-TITLE'), firstParameter(structured, 'X-ADDRESS')].filter((part): part is string => !!part && part.trim() !== '');
    if (place.length > 0) details.push(`- Location: ${escapeMarkdown(fix(place.join(', ')).replace(/\s*\r?\n\s*/g, ', '))}`);
  }
  const conference = text(event, 'X-GOOGLE-CONFERENCE').trim();
  if (ADDRESS.test(conference)) details.push(`- Video call: <${encodeLink(conference)}>`);
  const organizer = firstProperty(event, 'ORGANIZER');
  const organizerAddress = organizer ? mailAddress(organizer.value).toLowerCase() : '';
  if (organizer && organizerAddress !== context.self) details.push(`- Organizer: ${escapeMarkdown(fix(personName(organizer)))}`);
  const guests = allProperties(event, 'ATTENDEE')
    .filter((attendee) => !['ROOM', 'RESOURCE'].includes((firstParameter(attendee, 'CUTYPE') ?? '').toUpperCase()))
    .filter((attendee) => {
      const address = mailAddress(attendee.value).toLowerCase();
      return address !== context.self && address !== organizerAddress;
    })
    .map((attendee) => escapeMarkdown(fix(personName(attendee))));
  if (guests.length > 0) details.push(`- Guests: ${guests.join(', ')}`);
  for (const attach of allProperties(event, 'ATTACH')) {
    const address = attach.value.trim();
    if (!ADDRESS.test(address)) continue;
    const name = firstParameter(attach, 'FILENAME');
    details.push(`- File: ${name ? `[${escapeMarkdown(fix(name))}](<${encodeLink(address)}>)` : `<${encodeLink(address)}>`}`);
  }
  const url = text(event, 'URL').trim();
  if (ADDRESS.test(url)) details.push(`- Link: <${encodeLink(url)}>`);
  details.push(...lines);
  const description = fix(text(event, 'DESCRIPTION')).trim();
  const descriptionText = description === '' ? '' : HTML_TAGS.test(description) ? richHtmlToMarkdown(description).markdown : escapeMarkdown(description);
  const body = [details.join('\n'), descriptionText].filter((part) => part !== '').join('\n\n');

  const tags = [
    ...new Set(
      allProperties(event, 'CATEGORIES')
        .flatMap((property) => splitList(property.value))
        .map((tag) => cleanTag(fix(tag)))
        .filter((tag) => tag !== ''),
    ),
  ];
  const createdAt = utcStamp(event, 'CREATED', context) ?? utcStamp(event, 'DTSTAMP', context) ?? context.now;
  const updatedAt = utcStamp(event, 'LAST-MODIFIED', context) ?? createdAt;
  if (repaired) counters.repaired += 1;
  return {
    item: {
      title: fix(text(event, 'SUMMARY')).replace(/\s+/g, ' ').trim(),
      body,
      tags,
      createdAt,
      updatedAt,
      type: 'event',
      trackers: normalizeSchedule(trackers, 'event'),
    },
  };
}

// ---------------------------------------------------------------------------------------------------
// Files.

function fileBase(name: string): string {
  return (name.split(/[\\/]/).pop() ?? name).replace(/\.ics$/i, '');
}

function calendarName(calendar: IcsComponent, fileName: string): string {
  const named = text(calendar, 'X-WR-CALNAME').trim();
  const base = fileBase(fileName);
  const prefixMatch = /^(.+?)_[^@]*@.+$/.exec(base);
  const prefix = prefixMatch ? prefixMatch[1]! : null;
  if (EMAIL.test(named) && prefix && prefix !== named) return prefix;
  return named || prefix || base;
}

function randomId(): string {
  return typeof crypto !== 'undefined' && 'randomUUID' in crypto ? crypto.randomUUID() : `${Date.now()}-${Math.random()}`;
}

type CalendarEntry = { name: string; self: string | null; fixed: Map<string, number>; events: IcsComponent[] };

/** Reads calendar files into event items, one folder per calendar. */
export function parseCalendarFiles(files: CalendarInput[], options: CalendarParseOptions = {}): ParsedImport {
  const device = options.zone ?? deviceZone();
  const nowDate = options.now ?? new Date();
  const today = options.today ?? wallDay(wallAt(device, nowDate.getTime()));
  const counters: Counters = {
    folders: 0, repeating: 0, reminders: 0, repaired: 0, emptyCalendars: 0, cancelled: 0, declined: 0, noStart: 0,
    refusedRules: 0, keptInZone: 0, drifting: 0, spansCut: 0, alertsDropped: 0, comingWithoutAlert: 0, noUid: 0,
  };
  const calendars: CalendarEntry[] = [];
  let entries = 0;
  let found = false;
  const countChildren = (component: IcsComponent): number => component.children.reduce((sum, child) => sum + 1 + countChildren(child), 0);
  for (const file of files) {
    if (file.bytes.length > MAX_INPUT_BYTES) throw new CalendarFileError(TOO_LARGE);
    const roots = parseTree(unfold(file.bytes));
    for (const calendar of roots.filter((root) => root.type === 'VCALENDAR')) {
      found = true;
      entries += 1 + countChildren(calendar);
      if (entries > MAX_COMPONENTS) throw new CalendarFileError(`The calendar files hold more than ${MAX_COMPONENTS} entries.`);
      const events = calendar.children.filter((child) => child.type === 'VEVENT');
      if (events.length === 0) {
        counters.emptyCalendars += 1;
        continue;
      }
      const named = text(calendar, 'X-WR-CALNAME').trim().toLowerCase();
      const fixed = new Map<string, number>();
      for (const zone of calendar.children.filter((child) => child.type === 'VTIMEZONE')) {
        const tzid = firstProperty(zone, 'TZID')?.value.trim();
        if (!tzid || zone.children.length !== 1) continue;
        const offset = /^([+-])(\d{2})(\d{2})$/.exec(firstProperty(zone.children[0]!, 'TZOFFSETTO')?.value.trim() ?? '');
        if (offset) fixed.set(tzid, (offset[1] === '-' ? -1 : 1) * (Number(offset[2]) * 60 + Number(offset[3])));
      }
      calendars.push({ name: calendarName(calendar, file.name), self: EMAIL.test(named) ? named : null, fixed, events });
    }
  }
  if (!found) throw new CalendarFileError(NOT_A_CALENDAR);

  // UID ownership: the first calendar with the UID, unless a later one holds its master and the first does not.
  const uidOf = (event: IcsComponent) => unescapeText(firstProperty(event, 'UID')?.value ?? '').trim();
  const isMaster = (event: IcsComponent) => !firstProperty(event, 'RECURRENCE-ID');
  const owner = new Map<string, number>();
  const overrides = new Map<string, Map<string, { event: IcsComponent; calendar: number }>>();
  // Each calendar's master event per UID, found once rather than searched for every event.
  const masters = calendars.map((calendar) => {
    const found = new Map<string, IcsComponent>();
    for (const event of calendar.events) {
      const uid = uidOf(event);
      if (uid && isMaster(event) && !found.has(uid)) found.set(uid, event);
    }
    return found;
  });
  calendars.forEach((calendar, index) => {
    for (const event of calendar.events) {
      const uid = uidOf(event);
      if (!uid) continue;
      const master = isMaster(event);
      const current = owner.get(uid);
      if (current === undefined || (master && current !== index && !masters[current]!.has(uid))) owner.set(uid, index);
      if (!master) {
        const rid = firstProperty(event, 'RECURRENCE-ID')!.value.trim();
        const byRid = overrides.get(uid) ?? new Map();
        if (!byRid.has(rid)) byRid.set(rid, { event, calendar: index });
        overrides.set(uid, byRid);
      }
    }
  });

  const folders: Folder[] = [];
  const folderIds = new Map<string, string>();
  const notes: ImportItem[] = [];
  const nowText = nowDate.toISOString();
  const skipped = (event: IcsComponent, self: string | null) => {
    if (text(event, 'STATUS').trim().toUpperCase() === 'CANCELLED') {
      counters.cancelled += 1;
      return true;
    }
    const declined = allProperties(event, 'ATTENDEE').some(
      (attendee) => self !== null && mailAddress(attendee.value).toLowerCase() === self && (firstParameter(attendee, 'PARTSTAT') ?? '').toUpperCase() === 'DECLINED',
    );
    if (declined) counters.declined += 1;
    return declined;
  };
  calendars.forEach((calendar, index) => {
    const context: CalendarContext = { fixed: calendar.fixed, device, self: calendar.self, today, now: nowText, counters };
    let folderId = folderIds.get(calendar.name);
    const place = (item: ImportItem) => {
      if (!folderId) {
        folderId = randomId();
        folderIds.set(calendar.name, folderId);
        folders.push({ id: folderId, name: calendar.name, parentId: null, order: folders.length + 1, updatedAt: nowText } as Folder);
      }
      notes.push({ ...item, folderId, folderPath: [calendar.name] });
    };
    const handled = new Set<string>();
    for (const event of calendar.events) {
      const uid = uidOf(event);
      if (!uid) {
        if (skipped(event, calendar.self)) continue;
        counters.noUid += 1;
        const outcome = convertEvent(event, context, [], null, null);
        if (outcome) place(outcome.item);
        continue;
      }
      if (owner.get(uid) !== index || handled.has(uid)) continue;
      handled.add(uid);
      const master = masters[index]!.get(uid) ?? null;
      const own = [...(overrides.get(uid)?.values() ?? [])];
      if (master && !skipped(master, calendar.self)) {
        const ridDays = own.flatMap(({ event: override }) => {
          const value = readDateTime(firstProperty(override, 'RECURRENCE-ID'), context);
          if (!value) return [];
          if (value.kind === 'date') return [value.day];
          const masterStart = readDateTime(firstProperty(master, 'DTSTART'), context);
          return [wallDay(value.kind === 'instant' && masterStart?.kind === 'instant' ? wallAt(device, value.ms) : value.wall)];
        });
        const outcome = convertEvent(master, context, ridDays, uid, null);
        if (outcome) place(outcome.item);
      }
      for (const { event: override } of own) {
        if (skipped(override, calendar.self)) continue;
        const outcome = convertEvent(override, context, [], uid, firstProperty(override, 'RECURRENCE-ID')!.value.trim());
        if (outcome) place(outcome.item);
      }
    }
  });
  counters.folders = folders.length;

  const transforms = TRANSFORM_TEXTS.filter(([key]) => counters[key] > 0).map(([key, one, other]) => plural(counters[key], one, other));
  const warnings = WARNING_TEXTS.filter(([key]) => counters[key] > 0).map(([key, one, other]) => plural(counters[key], one, other));
  return { notes, warnings, transforms, source: 'google-calendar', folders };
}

/** The calendar import: a .ics file, or a .zip of them read within one 64 MiB budget. */
export async function readCalendarImport(file: Blob & { name?: string }, progress: ImportProgress, options: CalendarParseOptions = {}): Promise<ParsedImport> {
  progress('Reading calendar…');
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  let inputs: CalendarInput[];
  if (head[0] === 0x50 && head[1] === 0x4b) {
    const budget = new ImportBudget({ totalBytes: MAX_INPUT_BYTES, entryBytes: MAX_INPUT_BYTES });
    try {
      const archive = await openZip(file, budget);
      const entries = archive.entries.filter((entry) => /\.ics$/i.test(entry.name) && !entry.path.split('/').includes('__MACOSX')).sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
      if (entries.length === 0) throw new CalendarFileError(ZIP_WITHOUT_ICS);
      inputs = [];
      for (const entry of entries) inputs.push({ name: entry.path, bytes: await archive.bytes(entry) });
    } catch (error) {
      if (error instanceof ArchiveError && (error.kind === 'budget-bytes' || error.kind === 'entry-too-large')) throw new CalendarFileError(TOO_LARGE);
      throw error;
    }
  } else {
    if (file.size > MAX_INPUT_BYTES) throw new CalendarFileError(TOO_LARGE);
    inputs = [{ name: file.name ?? 'calendar.ics', bytes: new Uint8Array(await file.arrayBuffer()) }];
  }
  progress('Reading events…');
  return parseCalendarFiles(inputs, options);
}

// ---------------------------------------------------------------------------------------------------
// Writing.

export type CalendarExportItem = {
  id: string;
  title: string;
  body: string;
  tags: string[];
  type?: string | null;
  createdAt?: string;
  updatedAt?: string;
  editedAt?: string;
  deleted?: number | boolean;
  trashed?: number | boolean;
  pinProtected?: number | boolean;
  trackers?: Record<string, unknown> | null;
};

/** The web domain that makes generated UIDs unique to this product (a deployment setting). */
const UID_DOMAIN = deployment.calendarUidDomain;
export const MAX_CALENDAR_TEXT_BYTES = 1_000_000;

const HEADER = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Tessellarium//Calendar//EN', 'CALSCALE:GREGORIAN', 'METHOD:PUBLISH', 'X-WR-CALNAME:Tessellarium'];
const FOOTER = 'END:VCALENDAR';

function utcBasic(iso: string | undefined, fallback: Date): string {
  const date = iso && !Number.isNaN(Date.parse(iso)) ? new Date(iso) : fallback;
  return date.toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');
}

const basic = (day: string) => day.replace(/-/g, '');
const basicTime = (time: string) => `${time.replace(':', '')}00`;

function plainBody(body: string): string {
  return body
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\((?:<[^>]*>|[^)]*)\)/g, '$1')
    .replace(/\[\[([^\]|]+)(?:\|([^\]]+))?\]\]/g, (_match, target: string, label?: string) => label ?? target)
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

function triggerMinutes(alert: AlertRule, day: string, time: string | undefined): number {
  const startMinutes = time ? minutesOf(time) : 0;
  if ('before' in alert) return time ? -alert.before : minutesOf('09:00') - alert.before;
  if ('on' in alert) return (dayNumber(alert.on) - dayNumber(day)) * 1440 + minutesOf(alert.at) - startMinutes;
  return -alert.days * 1440 + minutesOf(alert.at) - startMinutes;
}

function writeTrigger(minutes: number): string {
  return `${minutes < 0 ? '-' : ''}PT${Math.abs(minutes)}M`;
}

function eventLines(item: CalendarExportItem, uid: string, now: Date): string[] | null {
  const schedule = readSchedule(item.trackers, item.type);
  if (!schedule) return null;
  const stamp = utcBasic(undefined, now);
  const summary = item.pinProtected === 1 || item.pinProtected === true ? 'Private' : item.title.trim() || 'Untitled';
  const lines = [
    'BEGIN:VEVENT',
    `UID:${escapeText(uid)}`,
    `DTSTAMP:${stamp}`,
    `CREATED:${utcBasic(item.createdAt, now)}`,
    `LAST-MODIFIED:${utcBasic(item.editedAt ?? item.updatedAt, now)}`,
    `SUMMARY:${escapeText(summary)}`,
  ];
  const { day, time, timeEnd, end, repeat } = schedule;
  if (!time) {
    lines.push(`DTSTART;VALUE=DATE:${basic(day)}`, `DTEND;VALUE=DATE:${basic(addDayText(end ?? day, 1))}`);
  } else {
    lines.push(`DTSTART:${basic(day)}T${basicTime(time)}`);
    if (timeEnd) {
      const endDay = end ?? (timeEnd < time ? addDayText(day, 1) : day);
      lines.push(`DTEND:${basic(endDay)}T${basicTime(timeEnd)}`);
    } else if (end) lines.push(`DTEND:${basic(end)}T${basicTime(time)}`);
  }
  if (repeat) {
    lines.push(`RRULE:${writeRrule(repeat, day, Boolean(time))}`);
    if (repeat.skip && repeat.skip.length > 0) {
      lines.push(time ? `EXDATE:${repeat.skip.map((skipped) => `${basic(skipped)}T${basicTime(time)}`).join(',')}` : `EXDATE;VALUE=DATE:${repeat.skip.map(basic).join(',')}`);
    }
  }
  if (summary === 'Private' && (item.pinProtected === 1 || item.pinProtected === true)) lines.push('CLASS:PRIVATE');
  else {
    const description = plainBody(item.body);
    if (description) lines.push(`DESCRIPTION:${escapeText(description)}`);
    if (item.tags.length > 0) lines.push(`CATEGORIES:${item.tags.map(escapeText).join(',')}`);
  }
  for (const alert of schedule.alerts ?? []) {
    lines.push('BEGIN:VALARM', 'ACTION:DISPLAY', `DESCRIPTION:${escapeText(summary)}`, `TRIGGER:${writeTrigger(triggerMinutes(alert, day, time))}`, 'END:VALARM');
  }
  lines.push('END:VEVENT');
  return lines;
}

/** Dated items as calendar texts: one, or with `split` several of at most 1,000,000 bytes each. Empty when no item qualifies. */
export function buildCalendarFiles(items: readonly CalendarExportItem[], options: { split?: boolean; now?: Date } = {}): string[] {
  const now = options.now ?? new Date();
  const dated = items
    .filter((item) => item.deleted !== 1 && item.deleted !== true && item.trashed !== 1 && item.trashed !== true)
    .filter((item) => ['event', 'note', 'task'].includes(item.type || 'note'))
    .map((item) => ({ item, schedule: readSchedule(item.trackers, item.type) }))
    .filter((entry) => entry.schedule !== null)
    .sort((a, b) => (a.schedule!.day < b.schedule!.day ? -1 : a.schedule!.day > b.schedule!.day ? 1 : 0));
  const used = new Set<string>();
  const events: string[] = [];
  for (const { item } of dated) {
    const ics = item.trackers?.ics as { uid?: unknown; rid?: unknown } | undefined;
    let uid = `${item.id}@${UID_DOMAIN}`;
    if (ics && typeof ics.uid === 'string' && ics.uid !== '' && ics.rid === undefined && !used.has(ics.uid)) uid = ics.uid;
    used.add(uid);
    const lines = eventLines(item, uid, now);
    if (lines) events.push(lines.map(foldLine).join(''));
  }
  if (events.length === 0) return [];
  const header = HEADER.map(foldLine).join('');
  const footer = foldLine(FOOTER);
  if (!options.split) return [header + events.join('') + footer];
  const encoder = new TextEncoder();
  const frame = encoder.encode(header + footer).length;
  const texts: string[] = [];
  let current: string[] = [];
  let size = frame;
  for (const event of events) {
    const bytes = encoder.encode(event).length;
    if (current.length > 0 && size + bytes > MAX_CALENDAR_TEXT_BYTES) {
      texts.push(header + current.join('') + footer);
      current = [];
      size = frame;
    }
    current.push(event);
    size += bytes;
  }
  texts.push(header + current.join('') + footer);
  return texts;
}
