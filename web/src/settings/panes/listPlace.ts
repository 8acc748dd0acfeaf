// Where the user left off: whether the app reopens the last list and item, the stored last list
// (the last item is `notesView/openTabs.ts`'s), and the in-memory places of each list (scroll, values, recent choices). A demo keeps
// the stored part in session storage so that it ends with the tab.
import { useSyncExternalStore } from 'react';
import { demoMode } from '../../core/demoMode';
import { localStore, readText, sessionStore, writeText, type StorageArea } from '../../core/storage';
import { LAST_OPEN_MAX_LENGTH, REOPEN_LAST_KEY, reopensLastOpen } from '../../notesView/openTabs';

export const LAST_LIST_KEY = 'tessellarium.lastList';
export const LAST_LIST_VIEW_MAX = 32;
export const RECENT_PLACES_MAX = 50;

export type ListPlace = { view: string; folder: string | null };
export type ScrollPlace = { top: number; revealed: number };

let demo = demoMode;
/** For tests: whether the stored places live in session storage. */
export function setListPlaceDemo(on: boolean): void {
  demo = on;
}
const store = (): StorageArea | null => (demo ? sessionStore() : localStore());

const listeners = new Set<() => void>();
const notify = () => {
  for (const listener of [...listeners]) listener();
};

/** On unless stored as "0"; a storage that cannot be read reads as on. */
export function reopenLastOpen(): boolean {
  return reopensLastOpen(demo);
}

export function setReopenLastOpen(on: boolean): void {
  writeText(REOPEN_LAST_KEY, on ? '1' : '0', store());
  notify();
}

export function useReopenLastOpen(): [boolean, (on: boolean) => void] {
  const on = useSyncExternalStore((listener) => {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  }, reopenLastOpen);
  return [on, setReopenLastOpen];
}

/** The last list while reopening is on: a view of at most 32 characters and a folder id of at most 64, or null. */
export function lastList(): ListPlace | null {
  if (!reopenLastOpen()) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(readText(LAST_LIST_KEY, store()) ?? 'null');
  } catch {
    return null;
  }
  if (!Array.isArray(parsed) || parsed.length !== 2) return null;
  const [view, folder] = parsed as unknown[];
  if (typeof view !== 'string' || view === '' || view.length > LAST_LIST_VIEW_MAX) return null;
  if (folder !== null && (typeof folder !== 'string' || folder.length > LAST_OPEN_MAX_LENGTH)) return null;
  return { view, folder };
}

export function rememberList(place: ListPlace): void {
  if (place.view.length > LAST_LIST_VIEW_MAX || (place.folder !== null && place.folder.length > LAST_OPEN_MAX_LENGTH)) return;
  writeText(LAST_LIST_KEY, JSON.stringify([place.view, place.folder]), store());
}

// In memory only.
const scrollPlaces = new Map<string, ScrollPlace>();
const listValues = new Map<string, unknown>();
const recent = new Map<string, string>();
const nested = new Map<string, Map<string, unknown>>();

export function scrollPlace(list: string): ScrollPlace | null {
  return scrollPlaces.get(list) ?? null;
}
export function rememberScroll(list: string, top: number, revealed: number): void {
  scrollPlaces.set(list, { top, revealed: top === 0 ? 0 : revealed });
}
export function listValue(list: string): unknown {
  return listValues.get(list);
}
export function rememberListValue(list: string, value: unknown): void {
  listValues.set(list, value);
}
export function recentPlace(key: string): string | null {
  return recent.get(key) ?? null;
}
/** At most 50 entries: a new 51st drops the oldest; an empty value removes the key. */
export function rememberRecentPlace(key: string, value: string): void {
  recent.delete(key);
  if (value === '') return;
  recent.set(key, value);
  if (recent.size > RECENT_PLACES_MAX) recent.delete(recent.keys().next().value as string);
}
export function nestedPlaces(list: string): Map<string, unknown> {
  let map = nested.get(list);
  if (!map) nested.set(list, (map = new Map()));
  return map;
}

/** Forgets the in-memory places; signing out calls it. */
export function clearListPlaces(): void {
  scrollPlaces.clear();
  listValues.clear();
  recent.clear();
  nested.clear();
}
