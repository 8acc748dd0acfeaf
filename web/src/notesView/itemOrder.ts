// The order of the list: starred items first whatever the direction, then the chosen field, then
// creation time and id so that equal items never swap places between renders.
import type { ListPrefs } from '../settings/listPrefs';
import type { NoteRecord } from '../notes/noteRecord';
import { localDay } from '../syntax/days';
import { itemStoredSize } from './itemText';

const collators = new Map<string, Intl.Collator>();

export function titleCollator(locale?: string): Intl.Collator {
  const key = locale ?? '';
  let collator = collators.get(key);
  if (!collator) {
    collator = new Intl.Collator(locale, { sensitivity: 'base', numeric: true });
    collators.set(key, collator);
  }
  return collator;
}

function createdDay(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? '' : localDay(date);
}

/** An entry's journal date, else the local day it was created. */
export function journalDay(item: NoteRecord): string {
  const day = item.trackers?.journalDate;
  return typeof day === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(day) ? day : createdDay(item.createdAt);
}

const time = (iso: string | undefined): number => {
  const value = iso ? Date.parse(iso) : Number.NaN;
  return Number.isFinite(value) ? value : 0;
};
const sign = (value: number): number => (value < 0 ? -1 : value > 0 ? 1 : 0);
const lastEdit = (item: NoteRecord): number => time(item.editedAt ?? item.updatedAt);

export interface CompareOptions {
  journal?: boolean;
  displayTitle?: (item: NoteRecord) => string;
  locale?: string;
}

export function compareItems(a: NoteRecord, b: NoteRecord, prefs: Pick<ListPrefs, 'sortField' | 'sortDir'>, options: CompareOptions = {}): number {
  const starred = (b.starred === 1 ? 1 : 0) - (a.starred === 1 ? 1 : 0);
  if (starred !== 0) return starred;
  let order = 0;
  switch (prefs.sortField) {
    case 'title': {
      const title = options.displayTitle ?? ((item: NoteRecord) => item.title ?? '');
      order = sign(titleCollator(options.locale).compare(title(a), title(b)));
      break;
    }
    case 'size':
      order = sign(itemStoredSize(a) - itemStoredSize(b));
      break;
    case 'created':
      if (options.journal) {
        const left = journalDay(a);
        const right = journalDay(b);
        order = left < right ? -1 : left > right ? 1 : 0;
      }
      break;
    default:
      order = sign(lastEdit(a) - lastEdit(b));
  }
  if (order === 0) order = sign(time(a.createdAt) - time(b.createdAt));
  if (order === 0) order = a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
  return prefs.sortDir === 'desc' ? -order : order;
}

export function sortItems(items: readonly NoteRecord[], prefs: Pick<ListPrefs, 'sortField' | 'sortDir'>, options: CompareOptions = {}): NoteRecord[] {
  return [...items].sort((a, b) => compareItems(a, b, prefs, options));
}
