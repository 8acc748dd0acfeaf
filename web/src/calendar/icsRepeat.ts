// The iCalendar line layer shared by the calendar reader and writer: unfolding on bytes, the component
// tree with its limits, escaping, folding at 75 bytes, and the RRULE reader and writer that map rules
// onto the item schedule's repeat rules.

import { dayNumber } from '../syntax/days';
import { lastOccurrence, weekOfMonth, weekdayOfNumber, type RepeatRule } from './schedule';

/** A reader limit or input problem: the message is the sentence shown to the user. */
export class CalendarFileError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'CalendarFileError';
  }
}

export const MAX_COMPONENTS = 50_000;
export const MAX_DEPTH = 3;
export const MAX_PROPERTIES = 200;
export const MAX_PARAMETERS = 64;
export const MAX_LINE_CHARS = 1_000_000 + 4_096;
export const MAX_VALUE_BYTES = 1_000_000;
export const MAX_INPUT_BYTES = 67_108_864;

export type IcsProperty = { name: string; params: Record<string, string[]>; value: string };
export type IcsComponent = { type: string; props: IcsProperty[]; children: IcsComponent[] };

const SPACE = 0x20;
const TAB = 0x09;
const CR = 0x0d;
const LF = 0x0a;

/** Removes line folds (a line break followed by a space or tab) on the raw bytes, then decodes UTF-8. */
export function unfold(bytes: Uint8Array): string {
  const out = new Uint8Array(bytes.length);
  let length = 0;
  for (let index = 0; index < bytes.length; index += 1) {
    const byte = bytes[index]!;
    if (byte === CR && bytes[index + 1] === LF && (bytes[index + 2] === SPACE || bytes[index + 2] === TAB)) {
      index += 2;
      continue;
    }
    if (byte === LF && (bytes[index + 1] === SPACE || bytes[index + 1] === TAB)) {
      index += 1;
      continue;
    }
    out[length++] = byte;
  }
  return new TextDecoder('utf-8').decode(out.subarray(0, length));
}

const NAME = /^[A-Za-z0-9-]+/;
const encoder = new TextEncoder();

function utf8Length(text: string): number {
  // Cheap upper bound first: a UTF-16 unit is at most 3 bytes.
  if (text.length * 3 <= MAX_VALUE_BYTES) return text.length;
  return encoder.encode(text).length;
}

/** One content line, or null when it does not parse or has too many parameters. */
export function parseLine(line: string): IcsProperty | null {
  const nameMatch = NAME.exec(line);
  if (!nameMatch) return null;
  const name = nameMatch[0].toUpperCase();
  const params: Record<string, string[]> = {};
  let position = nameMatch[0].length;
  let count = 0;
  while (line[position] === ';') {
    const paramMatch = NAME.exec(line.slice(position + 1, position + 101));
    if (!paramMatch || line[position + 1 + paramMatch[0].length] !== '=') return null;
    count += 1;
    if (count > MAX_PARAMETERS) return null;
    const paramName = paramMatch[0].toUpperCase();
    position += 2 + paramMatch[0].length;
    const values: string[] = [];
    for (;;) {
      if (line[position] === '"') {
        const close = line.indexOf('"', position + 1);
        if (close < 0) return null;
        values.push(line.slice(position + 1, close));
        position = close + 1;
      } else {
        let end = position;
        while (end < line.length && line[end] !== ';' && line[end] !== ':' && line[end] !== ',' && line[end] !== '"') end += 1;
        values.push(line.slice(position, end));
        position = end;
      }
      if (line[position] === ',') position += 1;
      else break;
    }
    params[paramName] = [...(params[paramName] ?? []), ...values];
  }
  if (line[position] !== ':') return null;
  return { name, params, value: line.slice(position + 1) };
}

/** The component tree of an unfolded text, enforcing the reader's limits. */
export function parseTree(text: string): IcsComponent[] {
  const roots: IcsComponent[] = [];
  const stack: IcsComponent[] = [];
  let components = 0;
  let start = 0;
  while (start <= text.length) {
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    const raw = text.slice(start, end > start && text[end - 1] === '\r' ? end - 1 : end);
    start = end + 1;
    if (raw === '') continue;
    if (raw.length > MAX_LINE_CHARS) throw new CalendarFileError('A line in the calendar file is larger than 1 MB.');
    const property = parseLine(raw);
    if (!property) continue;
    if (utf8Length(property.value) > MAX_VALUE_BYTES) throw new CalendarFileError('A value in the calendar file is larger than 1 MB.');
    if (property.name === 'BEGIN') {
      components += 1;
      if (components > MAX_COMPONENTS) throw new CalendarFileError(`The calendar file holds more than ${MAX_COMPONENTS} entries.`);
      if (stack.length >= MAX_DEPTH) throw new CalendarFileError('The calendar file nests components deeper than a calendar does.');
      const component: IcsComponent = { type: property.value.trim().toUpperCase(), props: [], children: [] };
      (stack.length > 0 ? stack[stack.length - 1]!.children : roots).push(component);
      stack.push(component);
    } else if (property.name === 'END') {
      const type = property.value.trim().toUpperCase();
      const open = stack.map((component) => component.type).lastIndexOf(type);
      if (open >= 0) stack.length = open;
    } else if (stack.length > 0) {
      const current = stack[stack.length - 1]!;
      if (current.props.length >= MAX_PROPERTIES) throw new CalendarFileError(`An entry in the calendar file holds more than ${MAX_PROPERTIES} lines.`);
      current.props.push(property);
    }
  }
  return roots;
}

export function firstProperty(component: IcsComponent, name: string): IcsProperty | undefined {
  return component.props.find((property) => property.name === name);
}

export function allProperties(component: IcsComponent, name: string): IcsProperty[] {
  return component.props.filter((property) => property.name === name);
}

export function firstParameter(property: IcsProperty | undefined, name: string): string | undefined {
  return property?.params[name]?.[0];
}

export function unescapeText(value: string): string {
  return value.replace(/\\([\\;,nN])/g, (_match, character: string) => (character === 'n' || character === 'N' ? '\n' : character));
}

/** Splits a list value at commas that are not escaped, unescaping each item. */
export function splitList(value: string): string[] {
  const items: string[] = [];
  let current = '';
  for (let index = 0; index < value.length; index += 1) {
    const character = value[index]!;
    if (character === '\\' && index + 1 < value.length) {
      current += character + value[index + 1];
      index += 1;
    } else if (character === ',') {
      items.push(current);
      current = '';
    } else current += character;
  }
  items.push(current);
  return items.map(unescapeText);
}

export function escapeText(value: string): string {
  return value
    .replace(/\\/g, '\\\\')
    .replace(/;/g, '\\;')
    .replace(/,/g, '\\,')
    .replace(/\r\n|\r|\n/g, '\\n');
}

/** Folds a line so that no physical line passes 75 UTF-8 bytes, never inside a character; ends with CR LF. */
export function foldLine(line: string): string {
  const pieces: string[] = [];
  let current = '';
  let bytes = 0;
  let limit = 75;
  for (const character of line) {
    const size = character.codePointAt(0)! < 0x80 ? 1 : character.codePointAt(0)! < 0x800 ? 2 : character.codePointAt(0)! < 0x10000 ? 3 : 4;
    if (bytes + size > limit) {
      pieces.push(current);
      current = '';
      bytes = 0;
      limit = 74;
    }
    current += character;
    bytes += size;
  }
  pieces.push(current);
  return `${pieces.join('\r\n ')}\r\n`;
}

// ---------------------------------------------------------------------------------------------------
// RRULE.

const WEEKDAY_CODES = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];
const ALLOWED_PARTS = new Set(['FREQ', 'INTERVAL', 'BYDAY', 'BYMONTHDAY', 'BYMONTH', 'UNTIL', 'COUNT', 'WKST']);
const FREQUENCIES: Record<string, RepeatRule['every']> = { DAILY: 'day', WEEKLY: 'week', MONTHLY: 'month', YEARLY: 'year' };

export type RruleRead = { ok: boolean; repeat?: RepeatRule; until?: string };

const REFUSED: RruleRead = { ok: false };

/**
 * Reads an RRULE onto a repeat rule for an item starting on `start`. `shift` is the number of days the
 * start moved when converted to the device's zone; weekly days move with it, month and year rules refuse it.
 * `until` is the raw UNTIL value, for the caller to convert in the event's zone.
 */
export function readRrule(text: string, start: string, shift = 0): RruleRead {
  const parts = new Map<string, string>();
  for (const part of text.trim().split(';')) {
    const equals = part.indexOf('=');
    if (equals < 0) return REFUSED;
    const name = part.slice(0, equals).trim().toUpperCase();
    if (parts.has(name) || !ALLOWED_PARTS.has(name)) return REFUSED;
    parts.set(name, part.slice(equals + 1).trim().toUpperCase());
  }
  const every = FREQUENCIES[parts.get('FREQ') ?? ''];
  if (!every) return REFUSED;
  const rule: RepeatRule = { every, interval: 1 };
  const interval = parts.get('INTERVAL');
  if (interval !== undefined) {
    if (!/^\d{1,3}$/.test(interval) || Number(interval) < 1) return REFUSED;
    rule.interval = Number(interval);
  }
  const count = parts.get('COUNT');
  const until = parts.get('UNTIL');
  if (count !== undefined) {
    if (!/^\d{1,6}$/.test(count) || Number(count) < 1) return REFUSED;
    rule.count = Number(count);
  }
  if (count !== undefined && until !== undefined) return REFUSED;
  if (until !== undefined && !/^\d{8}(T\d{6}Z?)?$/.test(until)) return REFUSED;
  const byDay = parts.get('BYDAY');
  const byMonthDay = parts.get('BYMONTHDAY');
  const byMonth = parts.get('BYMONTH');
  const first = dayNumber(start);
  const startWeekday = weekdayOfNumber(first);
  const originalWeekday = (((startWeekday - shift) % 7) + 7) % 7;
  const shifted = (weekday: number) => (((weekday + shift) % 7) + 7) % 7;

  if (every === 'day' && (byDay !== undefined || byMonthDay !== undefined || byMonth !== undefined)) return REFUSED;
  if (every === 'week') {
    if (byMonthDay !== undefined || byMonth !== undefined) return REFUSED;
    if (byDay !== undefined) {
      const days: number[] = [];
      for (const code of byDay.split(',')) {
        const index = WEEKDAY_CODES.indexOf(code.trim());
        if (index < 0) return REFUSED;
        days.push(shifted(index));
      }
      rule.weekdays = [...new Set(days)].sort((a, b) => a - b);
    }
    if (rule.interval > 1) {
      const wkstCode = parts.get('WKST') ?? 'MO';
      const wkst = WEEKDAY_CODES.indexOf(wkstCode);
      if (wkst < 0) return REFUSED;
      // Weeks are counted from Sunday here; another week start that cuts the rule's days apart (a day on or
      // after it in one week, one before it in the next) would pair different weeks.
      const days = [...(rule.weekdays ?? [startWeekday]), startWeekday];
      const low = Math.min(...days);
      const high = Math.max(...days);
      const start = shifted(wkst);
      if (start > low && start <= high) return REFUSED;
    }
  }
  if (every === 'month' || every === 'year') {
    if (shift !== 0) return REFUSED;
    const date = Number(start.slice(8, 10));
    const month = Number(start.slice(5, 7));
    if (every === 'month') {
      if (byMonth !== undefined || (byMonthDay !== undefined && byDay !== undefined)) return REFUSED;
      if (byMonthDay !== undefined) {
        if (byMonthDay === '-1') rule.nth = -1;
        else if (!/^\d{1,2}$/.test(byMonthDay) || Number(byMonthDay) !== date) return REFUSED;
        rule.monthly = 'day';
      } else if (byDay !== undefined) {
        const match = /^([+-]?\d)?(SU|MO|TU|WE|TH|FR|SA)$/.exec(byDay);
        if (!match || match[1] === undefined) return REFUSED;
        const nth = Number(match[1]);
        if (!(nth === -1 || (nth >= 1 && nth <= 4)) || WEEKDAY_CODES.indexOf(match[2]!) !== originalWeekday) return REFUSED;
        rule.monthly = 'weekday';
        rule.nth = nth as RepeatRule['nth'];
      } else rule.monthly = 'day';
    } else {
      if (byDay !== undefined) return REFUSED;
      if (byMonthDay !== undefined && byMonth === undefined) return REFUSED;
      if (byMonth !== undefined && Number(byMonth) !== month) return REFUSED;
      if (byMonthDay !== undefined && Number(byMonthDay) !== date) return REFUSED;
    }
  }
  return until !== undefined ? { ok: true, repeat: rule, until } : { ok: true, repeat: rule };
}

const basicDay = (day: string) => day.replace(/-/g, '');

/**
 * Writes a repeat rule as an RRULE value for an item starting on `start`. Timed items end an UNTIL at
 * 23:59:59 of the day; a rule with both an end day and a count ends at its last occurrence.
 */
export function writeRrule(rule: RepeatRule, start: string, timed: boolean): string {
  const parts = [`FREQ=${{ day: 'DAILY', week: 'WEEKLY', month: 'MONTHLY', year: 'YEARLY' }[rule.every]}`];
  if (rule.interval > 1) parts.push(`INTERVAL=${rule.interval}`);
  const first = dayNumber(start);
  if (rule.every === 'week') {
    if (rule.weekdays && rule.weekdays.length > 0) parts.push(`BYDAY=${[...new Set(rule.weekdays)].sort((a, b) => a - b).map((day) => WEEKDAY_CODES[day]).join(',')}`);
    parts.push('WKST=SU');
  } else if (rule.every === 'month' && rule.monthly === 'weekday') {
    const week = weekOfMonth(first);
    const nth = rule.nth ?? (week > 4 ? -1 : week);
    parts.push(`BYDAY=${nth}${WEEKDAY_CODES[weekdayOfNumber(first)]}`);
  } else if (rule.every === 'month' && rule.nth === -1) {
    parts.push('BYMONTHDAY=-1');
  }
  let until = rule.until;
  if (until !== undefined && rule.count !== undefined) until = lastOccurrence(start, rule) ?? until;
  if (until !== undefined) parts.push(`UNTIL=${basicDay(until)}${timed ? 'T235959' : ''}`);
  else if (rule.count !== undefined) parts.push(`COUNT=${rule.count}`);
  return parts.join(';');
}
