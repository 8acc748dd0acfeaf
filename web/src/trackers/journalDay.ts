// The day a journal entry belongs to, and the entry a day's reminders lead to. Kept apart from the
// statistics so the notes view can ask without loading them.

import { localDay } from '../syntax/days';
import type { TrackerValues } from './normalizeTrackers';

export type JournalItem = { id?: string; type?: string; createdAt: string; deleted?: number; trashed?: number; trackers?: TrackerValues | null };

/** The journal day of an entry: its journal date, else the local date of its creation. */
export function entryDay(item: Pick<JournalItem, 'createdAt' | 'trackers'>): string {
  const date = item.trackers?.journalDate;
  if (typeof date === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(date)) return date;
  const created = new Date(item.createdAt);
  return Number.isNaN(created.getTime()) ? item.createdAt.slice(0, 10) : localDay(created);
}

/** The newest live journal entry of a day, or null: where a check-in or a dose alert leads. */
export function journalEntryOn<T extends JournalItem>(items: readonly T[], day: string): T | null {
  let found: T | null = null;
  for (const item of items) {
    if ((item.type ?? 'note') !== 'journal' || item.deleted === 1 || item.trashed === 1 || entryDay(item) !== day) continue;
    if (found === null || item.createdAt > found.createdAt) found = item;
  }
  return found;
}
