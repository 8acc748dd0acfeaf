// Subscribed calendars: downloaded through the native page fetch while the app is open, read with the
// calendar file reader and kept in memory as read-only events; nothing of a feed is stored as a note.

import { ClipError, fetchClip, type ClipDownload, type ClipErrorReason } from '../clipping/fetchClip';
import type { NoteRecord } from '../notes/noteRecord';
import { parseCalendarFiles } from './calendarFiles';

export const FEED_REFRESH_MS = 3_600_000;
export const FEED_RETRY_SHORT_MS = 600_000;
export const FEED_RETRY_MS = [600_000, 3_600_000, 21_600_000] as const;
export const FEED_WATCH_MS = 300_000;

export type FeedError = ClipErrorReason | 'refused' | 'not-calendar';

export type FeedState = {
  name: string;
  items: NoteRecord[];
  checkedAt: number;
  error: FeedError | null;
  busy: boolean;
  failures: number;
};

export type Feed = { id: string; url: string; paused?: boolean };

const SCHEMES = /^(webcals?|https?):\/\//i;

/** The https address of a feed as typed, or null: webcal, webcals and http are all fetched over https. */
export function calendarFeedUrl(text: string): string | null {
  const trimmed = text.trim();
  const scheme = SCHEMES.exec(trimmed);
  if (!scheme) return null;
  let parsed: URL;
  try {
    parsed = new URL(`https://${trimmed.slice(scheme[0].length)}`);
  } catch {
    return null;
  }
  if (parsed.username || parsed.password || !parsed.hostname.includes('.')) return null;
  return parsed.href;
}

/** The feed as a file for the calendar reader, named after the last segment of the final address. */
export async function downloadCalendarFeed(address: string, fetcher: typeof fetchClip = fetchClip): Promise<File> {
  const download: ClipDownload = await fetcher(address, 'calendar');
  let segment = '';
  try {
    segment = new URL(download.url).pathname.split('/').pop() ?? '';
    segment = decodeURIComponent(segment);
  } catch {
    // A segment that does not decode is used as it stands.
  }
  let name = segment === '' ? 'calendar' : segment;
  if (!/\.ics$/i.test(name)) name = `${name}.ics`;
  return new File([download.bytes as BlobPart], name, { type: 'text/calendar' });
}

export function feedItemId(feedId: string, position: number): string {
  return `feed:${feedId}:${position}`;
}

export { feedIdOf } from '../itemStyles/itemStyles';

function retryAfter(state: FeedState): number {
  if (state.error === 'offline' || state.error === 'limit') return FEED_RETRY_SHORT_MS;
  return FEED_RETRY_MS[Math.min(Math.max(state.failures, 1), FEED_RETRY_MS.length) - 1]!;
}

/** Whether a feed should be downloaded now. */
export function feedDue(state: FeedState | undefined, now: number): boolean {
  if (!state) return true;
  if (state.busy) return false;
  return now - state.checkedAt >= (state.error ? retryAfter(state) : FEED_REFRESH_MS);
}

// ---------------------------------------------------------------------------------------------------
// The in-memory store.

const states = new Map<string, FeedState>();
const generations = new Map<string, number>();
const running = new Map<string, { mark: string; result: Promise<FeedError | null> }>();
const listeners = new Set<() => void>();
let storeGeneration = 0;

export type FeedDeps = { download: (address: string) => Promise<File>; now: () => number };
const defaultDeps: FeedDeps = { download: (address) => downloadCalendarFeed(address), now: () => Date.now() };

function changed(): void {
  for (const listener of listeners) listener();
}

const markOf = (id: string) => `${storeGeneration}:${generations.get(id) ?? 0}`;

function hostOf(address: string): string {
  try {
    return new URL(calendarFeedUrl(address) ?? address).hostname;
  } catch {
    return address;
  }
}

/** Makes running downloads of a feed stale: their results are dropped. */
function invalidate(id: string): void {
  generations.set(id, (generations.get(id) ?? 0) + 1);
  running.delete(id);
}

export function feedStates(): ReadonlyMap<string, FeedState> {
  return states;
}

export function subscribeFeeds(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function clearFeedStore(): void {
  storeGeneration += 1;
  states.clear();
  running.clear();
  changed();
}

function feedItems(id: string, notes: ReturnType<typeof parseCalendarFiles>['notes']): NoteRecord[] {
  return notes.map((note, position) => ({
    id: feedItemId(id, position),
    title: note.title,
    body: note.body,
    tags: [],
    createdAt: note.createdAt,
    updatedAt: note.updatedAt,
    type: 'event',
    trackers: note.trackers as NoteRecord['trackers'],
    folderId: null,
    locked: 1,
    dirty: 0,
    deleted: 0,
    trashed: 0,
    starred: 0,
    pinProtected: 0,
  }) as NoteRecord);
}

/** Downloads and reads one feed; a second call while one runs shares its result. Answers the error or null. */
export function refreshFeed(id: string, address: string, deps: FeedDeps = defaultDeps): Promise<FeedError | null> {
  const mark = markOf(id);
  const current = running.get(id);
  if (current && current.mark === mark) return current.result;
  const previous = states.get(id);
  states.set(id, { name: hostOf(address), items: [], checkedAt: 0, error: null, failures: 0, ...previous, busy: true });
  changed();
  const result = (async (): Promise<FeedError | null> => {
    let error: FeedError | null = null;
    let name: string | null = null;
    let items: NoteRecord[] | null = null;
    const url = calendarFeedUrl(address);
    if (url === null) error = 'refused';
    else {
      try {
        const file = await deps.download(url);
        try {
          const stateName = states.get(id)?.name ?? 'calendar';
          const parsed = parseCalendarFiles([{ name: stateName, bytes: new Uint8Array(await file.arrayBuffer()) }]);
          items = feedItems(id, parsed.notes);
          name = parsed.folders?.[0]?.name ?? parsed.notes[0]?.folderPath?.[0] ?? hostOf(address);
        } catch {
          error = 'not-calendar';
        }
      } catch (failure) {
        error = failure instanceof ClipError ? failure.reason : 'failed';
      }
    }
    if (markOf(id) === mark) {
      const state = states.get(id);
      if (state) {
        const counted = error !== null && error !== 'offline' && error !== 'limit';
        states.set(id, {
          ...state,
          name: name ?? state.name,
          // A failed download keeps the events of the last good one.
          items: items ?? state.items,
          busy: false,
          checkedAt: deps.now(),
          error,
          failures: error === null ? 0 : counted ? state.failures + 1 : state.failures,
        });
      }
      if (running.get(id)?.mark === mark) running.delete(id);
      changed();
    }
    return error;
  })();
  running.set(id, { mark, result });
  return result;
}

/**
 * Keeps the active feeds fresh: a check now, every five minutes and when the page's visibility
 * changes. Answers the function that stops watching.
 */
export function watchFeeds(feeds: Feed[], deps: FeedDeps = defaultDeps): () => void {
  const ids = new Set(feeds.map((feed) => feed.id));
  for (const id of [...states.keys()]) {
    if (!ids.has(id)) {
      invalidate(id);
      states.delete(id);
    }
  }
  for (const feed of feeds.filter((entry) => entry.paused)) {
    invalidate(feed.id);
    const state = states.get(feed.id);
    if (state?.busy) states.set(feed.id, { ...state, busy: false });
  }
  changed();
  const active = feeds.filter((feed) => !feed.paused);
  if (active.length === 0) return () => {};
  const check = () => {
    if (typeof document !== 'undefined' && document.visibilityState === 'hidden') return;
    const now = deps.now();
    for (const feed of active) if (feedDue(states.get(feed.id), now)) void refreshFeed(feed.id, feed.url, deps);
  };
  check();
  const timer = setInterval(check, FEED_WATCH_MS);
  if (typeof document !== 'undefined') document.addEventListener('visibilitychange', check);
  return () => {
    clearInterval(timer);
    if (typeof document !== 'undefined') document.removeEventListener('visibilitychange', check);
  };
}

/** Pausing or removing a feed drops what its running download brings back. */
export function forgetFeedDownload(id: string): void {
  invalidate(id);
  const state = states.get(id);
  if (state?.busy) {
    states.set(id, { ...state, busy: false });
    changed();
  }
}

/** Removing a feed, or a subscription that failed before it was saved, drops its state and its running download. */
export function dropFeed(id: string): void {
  invalidate(id);
  if (states.delete(id)) changed();
}
