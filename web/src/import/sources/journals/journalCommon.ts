// What every diary converter shares: the user's factor list as one run grows it, the default title of a
// day, valid days only, the media placeholders and the counted texts of the import log.
import { activeLocale } from '../../../i18n';
import { journalTitleFor } from '../../../settings/journalTitlePattern';
import { makeLocation, type Location } from '../../../places/noteLocation';
import { loadLocalSettings } from '../../../settings/settingsStore';
import { addFactor, type Factor } from '../../../trackers/factorsAndHabits';
import type { ImportBlob, ImportItem } from '../../importTypes';

/** What a run reads from the user's settings: the factor list and the title a new entry of a day gets. */
export interface JournalContext {
  factors: readonly Factor[];
  title: (day: string) => string;
}

export function currentJournalContext(): JournalContext {
  const settings = loadLocalSettings();
  const locale = activeLocale();
  return { factors: settings.factors as unknown as Factor[], title: (day) => journalTitleFor(day, settings, locale) };
}

/**
 * One run's factor list: a name finds the factor of that name or appends a new one, so a second import
 * of the same file finds what the first added. The new ones go back as the import's settings.
 */
export class FactorCollector {
  private list: Factor[];
  private readonly startIds: Set<string>;

  constructor(start: readonly Factor[]) {
    this.list = [...start];
    this.startIds = new Set(start.map((factor) => factor.id));
  }

  /** The id of the factor of that name, or null for an empty name or a full list. */
  id(name: string, group?: string): string | null {
    const added = addFactor(this.list, name);
    if (!added) return null;
    const cleanGroup = group?.replace(/\s+/g, ' ').trim().slice(0, 40) ?? '';
    this.list = added.list.map((factor) =>
      factor.id === added.id && !this.startIds.has(factor.id) && factor.group === undefined && cleanGroup !== '' ? { ...factor, group: cleanGroup } : factor,
    );
    return added.id;
  }

  get added(): Factor[] {
    return this.list.filter((factor) => !this.startIds.has(factor.id));
  }

  /** The import's settings part: only present when the run made new factors. */
  settings(): Record<string, unknown> | undefined {
    const added = this.added;
    return added.length > 0 ? { factors: added } : undefined;
  }
}

const pad = (value: number, length = 2) => String(value).padStart(length, '0');

/** "YYYY-MM-DD" of a real calendar day in the years a journal accepts, else null. */
export function validDay(year: number, month: number, day: number): string | null {
  if (![year, month, day].every(Number.isInteger) || year < 1900 || year > 2200 || month < 1 || month > 12) return null;
  if (day < 1 || day > new Date(Date.UTC(year, month, 0)).getUTCDate()) return null;
  return `${pad(year, 4)}-${pad(month)}-${pad(day)}`;
}

/** A "YYYY-MM-DD" text checked like `validDay`. */
export function validDayText(text: string): string | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(text.trim());
  return match ? validDay(Number(match[1]), Number(match[2]), Number(match[3])) : null;
}

/** The local day of a moment, when it is a valid one. */
export function localDayOf(date: Date): string | null {
  if (Number.isNaN(date.getTime())) return null;
  return validDay(date.getFullYear(), date.getMonth() + 1, date.getDate());
}

/** Counted texts: the singular form for one, "{{count}}" filled in. */
export function counted(count: number, one: string, other: string): string {
  return (count === 1 ? one : other).replaceAll('{{count}}', count.toLocaleString('en-US'));
}

export type CountedText = readonly [key: string, one: string, other: string];

export class Counts<K extends string> {
  private readonly values = new Map<K, number>();

  add(key: K, by = 1): void {
    this.values.set(key, (this.values.get(key) ?? 0) + by);
  }

  get(key: K): number {
    return this.values.get(key) ?? 0;
  }

  texts(table: readonly (readonly [K, string, string])[]): string[] {
    return table.filter(([key]) => this.get(key) > 0).map(([key, one, other]) => counted(this.get(key), one, other));
  }
}

export const IMPORTED_ENTRIES: readonly [string, string] = [
  'Imported {{count}} entry as a journal entry, on the day it was written.',
  'Imported {{count}} entries as journal entries, each on the day it was written.',
];

/** Media of one run under "prefix:000001" keys, written into bodies as pictures or file links. */
export class MediaKeys {
  readonly blobs = new Map<string, ImportBlob>();
  private next = 1;

  constructor(private readonly prefix: string) {}

  add(blob: ImportBlob): string {
    const key = `${this.prefix}:${pad(this.next++, 6)}`;
    this.blobs.set(key, blob);
    return key;
  }

  /** The Markdown that stands for the blob in a body. */
  markdown(blob: ImportBlob, picture: boolean): string {
    const key = this.add(picture ? blob : { ...blob, file: true });
    const name = blob.name.replace(/[[\]\\]/g, '');
    return picture ? `![${name}](${key})` : `[${name}](${key})`;
  }
}

/** A media file name without path separators, or the fallback. */
export const safeMediaName = (name: string | undefined, fallback: string): string => {
  const cleaned = (name ?? '').replace(/[/\\]/g, '_').trim();
  return cleaned === '' ? fallback : cleaned;
};

export const joinBlocks = (parts: readonly (string | null | undefined)[]): string =>
  parts.map((part) => (part ?? '').trim()).filter((part) => part !== '').join('\n\n');

export const collapse = (text: unknown): string => (typeof text === 'string' ? text.replace(/\s+/g, ' ').trim() : '');

export type EntryFields = {
  title: string;
  body: string;
  day: string;
  created: Date;
  updated?: Date;
  trackers?: Record<string, unknown>;
  tags?: string[];
  starred?: boolean;
  folderId?: string | null;
  folderPath?: string[];
};

export function journalEntry(fields: EntryFields): ImportItem {
  const createdAt = fields.created.toISOString();
  const updated = fields.updated && !Number.isNaN(fields.updated.getTime()) ? fields.updated.toISOString() : createdAt;
  const item: ImportItem = {
    title: fields.title,
    body: fields.body,
    tags: fields.tags ?? [],
    createdAt,
    updatedAt: updated,
    type: 'journal',
    trackers: { journalDate: fields.day, ...fields.trackers },
  };
  if (fields.starred) item.starred = 1;
  if (fields.folderId) {
    item.folderId = fields.folderId;
    item.folderPath = fields.folderPath;
  }
  return item;
}

/** A place for the location tracker, when both coordinates are real ones. */
export function place(lat: unknown, lng: unknown, label: string): Location | null {
  const latitude = typeof lat === 'string' ? Number(lat) : lat;
  const longitude = typeof lng === 'string' ? Number(lng) : lng;
  if (typeof latitude !== 'number' || typeof longitude !== 'number' || !Number.isFinite(latitude) || !Number.isFinite(longitude)) return null;
  // Several diary apps write 0, 0 for "no place".
  if (Math.abs(latitude) > 90 || Math.abs(longitude) > 180 || (latitude === 0 && longitude === 0)) return null;
  return makeLocation(latitude, longitude, label);
}
