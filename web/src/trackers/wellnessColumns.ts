// The numbers and yes/no answers of a list of day records, read once into columns of plain
// numbers that the statistics then walk, and each record's date as a day count. A series names
// where its value lies (a `ColumnSpec`); series that share a place share a column.

import { dayNumber } from '../syntax/days';
import type { TrackerValues } from './normalizeTrackers';

type Day = { date: string; data: TrackerValues };

/**
 * Where a series finds its value in a day's tracker values: a number under a key (shown in a unit
 * when `unit` is given), a number in a field of a record under a key, a habit's yes or no, or the
 * first entry of a custom tracker in the day's list (its number or, with `yesno`, its answer).
 */
export type ColumnSpec =
  | { from: 'key'; key: string; unit?: { name: string; show: (value: number) => number } }
  | { from: 'field'; key: string; field: string }
  | { from: 'habit'; habit: string }
  | { from: 'custom'; id: string; field: 'value' | 'value2'; yesno?: boolean };

/**
 * Each day's number, or 1 and 0 for yes and no; NaN where the day has none (a read value is
 * always finite, and a unit's conversion of a finite number is never NaN). Kept as an array of
 * doubles rather than a typed array: Chromium spends more on making a typed array's buffer, in
 * its memory bookkeeping and collection, than on filling it, and an array of doubles holds its
 * numbers unboxed as well.
 */
export type Column = number[];

/** Whether the column has a value on the day. */
export const hasValue = (column: Column, index: number): boolean => !Number.isNaN(column[index]);

// Made of NaN first, so that every column holds unboxed doubles, even one of whole numbers only,
// and the loops over columns meet one kind of array.
export function emptyColumn(length: number): Column {
  return new Array<number>(length).fill(Number.NaN);
}

const keys = new WeakMap<ColumnSpec, string>();
/** One text per place (and unit), the same for specs that read the same values. */
function specKey(spec: ColumnSpec): string {
  let key = keys.get(spec);
  if (key === undefined) {
    key = JSON.stringify(
      spec.from === 'key' ? [spec.from, spec.key, spec.unit?.name ?? null]
        : spec.from === 'field' ? [spec.from, spec.key, spec.field]
          : spec.from === 'habit' ? [spec.from, spec.habit]
            : [spec.from, spec.id, spec.field, spec.yesno === true],
    );
    keys.set(spec, key);
  }
  return key;
}

export const isYesNoSpec = (spec: ColumnSpec): boolean => spec.from === 'habit' || (spec.from === 'custom' && spec.yesno === true);

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

type Table = { columns: Map<string, Column>; planned: readonly ColumnSpec[]; dayNumbers?: number[]; calendar?: boolean[]; ordered?: boolean; byText?: boolean; lists: Map<string, readonly number[]> };
const tables = new WeakMap<readonly Day[], Table>();
function tableOf(days: readonly Day[]): Table {
  let table = tables.get(days);
  if (!table) {
    table = { columns: new Map(), planned: [], lists: new Map() };
    tables.set(days, table);
  }
  return table;
}

/** Specs whose columns are read along with the first one asked of the days. */
export function planColumns(days: readonly Day[], specs: readonly ColumnSpec[]): void {
  const table = tableOf(days);
  table.planned = [...table.planned, ...specs.filter((spec) => !table.columns.has(specKey(spec)))];
}

type Slot = { field: 'value' | 'value2'; yesno: boolean; column: Column };
type CustomSlots = { slots: Slot[]; seenAt: number };

/**
 * The columns of the specs over the days, those not read before (and the planned ones) read
 * together; the lists are taken as never changing once read.
 */
export function readColumns(days: readonly Day[], asked: readonly ColumnSpec[]): Column[] {
  const table = tableOf(days);
  const length = days.length;
  const specs = table.planned.length > 0 ? [...asked, ...table.planned] : asked;
  table.planned = [];
  const fresh = new Map<string, ColumnSpec>();
  for (const spec of specs) {
    const key = specKey(spec);
    if (!table.columns.has(key)) fresh.set(key, spec);
  }
  if (fresh.size > 0) {
    const custom = new Map<string, CustomSlots>();
    let habits: (Record<string, unknown> | null)[] | null = null;
    for (const [key, spec] of fresh) {
      if (spec.from === 'custom') {
        const column = emptyColumn(length);
        const slots = custom.get(spec.id) ?? { slots: [], seenAt: -1 };
        slots.slots.push({ field: spec.field, yesno: spec.yesno === true, column });
        custom.set(spec.id, slots);
        table.columns.set(key, column);
      } else if (spec.from === 'habit') {
        // Every habit is read from the same record of the day: found once for all of them.
        habits ??= days.map((day) => (isRecord(day.data.habits) ? day.data.habits : null));
        table.columns.set(key, readHabit(habits, spec.habit));
      } else table.columns.set(key, readPlace(days, spec));
    }
    if (custom.size > 0) readEntries(days, custom);
  }
  return asked.map((spec) => table.columns.get(specKey(spec))!);
}

// Column by column: a record's keyed read stays quick while every record is asked the same key,
// which a walk asking each record for every key in turn loses on records with many keys.
function readPlace(days: readonly Day[], spec: Extract<ColumnSpec, { from: 'key' | 'field' }>): Column {
  const column = emptyColumn(days.length);
  if (spec.from === 'key') {
    const { key } = spec;
    const show = spec.unit?.show;
    for (let index = 0; index < days.length; index += 1) {
      const found = days[index]!.data[key];
      if (isNumber(found)) column[index] = show ? show(found) : found;
    }
  } else {
    const { key, field } = spec;
    for (let index = 0; index < days.length; index += 1) {
      const record = days[index]!.data[key];
      const found = isRecord(record) ? record[field] : undefined;
      if (isNumber(found)) column[index] = found;
    }
  }
  return column;
}

function readHabit(records: readonly (Record<string, unknown> | null)[], habit: string): Column {
  const column = emptyColumn(records.length);
  for (let index = 0; index < records.length; index += 1) {
    const found = records[index]?.[habit];
    if (typeof found === 'boolean') column[index] = found ? 1 : 0;
  }
  return column;
}

/**
 * The custom trackers' columns from the days' lists in one walk. Only a tracker's first entry of
 * the day counts, as a search of the list for its id finds it. Lists mostly hold their trackers in
 * the same order day after day, so the id last met at a position is tried before the lookup.
 */
function readEntries(days: readonly Day[], custom: Map<string, CustomSlots>): void {
  const lastIds: unknown[] = [];
  const lastSlots: (CustomSlots | undefined)[] = [];
  for (let index = 0; index < days.length; index += 1) {
    const entries = days[index]!.data.customTrackers;
    if (!Array.isArray(entries)) continue;
    for (let position = 0; position < entries.length; position += 1) {
      const entry = entries[position] as Record<string, unknown> | null | undefined;
      const id = entry?.trackerId;
      if (typeof id !== 'string') continue;
      let found: CustomSlots | undefined;
      if (lastIds[position] === id) found = lastSlots[position];
      else {
        found = custom.get(id);
        lastIds[position] = id;
        lastSlots[position] = found;
      }
      if (found === undefined || found.seenAt === index) continue;
      found.seenAt = index;
      const slots = found.slots;
      for (let slot = 0; slot < slots.length; slot += 1) {
        const { field, yesno, column } = slots[slot]!;
        const value = entry![field];
        if (yesno ? typeof value !== 'boolean' : !isNumber(value)) continue;
        column[index] = yesno ? (value ? 1 : 0) : (value as number);
      }
    }
  }
}

/** The column of one spec; one read before is answered without a walk or a list. */
export function readColumn(days: readonly Day[], spec: ColumnSpec): Column {
  const table = tableOf(days);
  const found = table.planned.length === 0 ? table.columns.get(specKey(spec)) : undefined;
  return found ?? readColumns(days, [spec])[0]!;
}

/** Whether the records' date texts never go back along the list, as in the journal's days. */
export function inDateOrder(days: readonly Day[]): boolean {
  const table = tableOf(days);
  if (table.byText === undefined) {
    let ordered = true;
    for (let index = 1; ordered && index < days.length; index += 1) if (days[index - 1]!.date > days[index]!.date) ordered = false;
    table.byText = ordered;
  }
  return table.byText;
}

/**
 * Where the days hold a list with something in it under the key, in day order: the few days with
 * emotions or dose logs, walked instead of every day.
 */
export function daysWithList(days: readonly Day[], key: string): readonly number[] {
  const table = tableOf(days);
  let found = table.lists.get(key);
  if (!found) {
    const at: number[] = [];
    for (let index = 0; index < days.length; index += 1) {
      const value = days[index]!.data[key];
      if (Array.isArray(value) && value.length > 0) at.push(index);
    }
    found = at;
    table.lists.set(key, found);
  }
  return found;
}

const DIGIT_0 = 48;
const isDigitAt = (text: string, at: number): boolean => text.charCodeAt(at) >= DIGIT_0 && text.charCodeAt(at) <= DIGIT_0 + 9;
const numberAt = (text: string, from: number, to: number): number => {
  let value = 0;
  for (let at = from; at < to; at += 1) value = value * 10 + text.charCodeAt(at) - DIGIT_0;
  return value;
};
const isLeap = (year: number): boolean => year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

/** Whether the text is a "YYYY-MM-DD" date of the calendar, as stepping by days writes it. */
export function isCalendarDate(text: string): boolean {
  if (text.length !== 10 || text[4] !== '-' || text[7] !== '-') return false;
  for (const at of [0, 1, 2, 3, 5, 6, 8, 9]) if (!isDigitAt(text, at)) return false;
  const year = numberAt(text, 0, 4);
  const month = numberAt(text, 5, 7);
  const day = numberAt(text, 8, 10);
  if (year < 100 || month < 1 || month > 12 || day < 1) return false;
  return day <= (month === 2 && isLeap(year) ? 29 : MONTH_DAYS[month - 1]!);
}

/**
 * Each record's date as `dayNumber` reads it (NaN for a text it cannot read), and whether the
 * date is one of the calendar, so that the day count stands for that text alone; `ordered` when
 * the calendar dates never go back along the list, as in the journal's days.
 */
export function dayNumbersOf(days: readonly Day[]): { numbers: readonly number[]; calendar: readonly boolean[]; ordered: boolean } {
  const table = tableOf(days);
  if (!table.dayNumbers || !table.calendar || table.ordered === undefined) {
    const numbers: number[] = [];
    const calendar: boolean[] = [];
    let ordered = true;
    let last = -Infinity;
    for (const { date } of days) {
      const number = dayNumber(date);
      const real = isCalendarDate(date);
      numbers.push(number);
      calendar.push(real);
      if (!real) continue;
      if (number < last) ordered = false;
      last = number;
    }
    table.dayNumbers = numbers;
    table.calendar = calendar;
    table.ordered = ordered;
  }
  return { numbers: table.dayNumbers, calendar: table.calendar, ordered: table.ordered };
}
