// Keeps the subscribed calendars downloading while the notes view is open. The download and the
// calendar reader are a chunk of their own, fetched only once a feed is active.

import { useEffect, useSyncExternalStore } from 'react';
import { loadLocalSettings, onSettingsChanged } from '../settings/settingsStore';
import { feedsWithPause } from './feedList';

type FeedModule = typeof import('./feeds');
let loaded: FeedModule | null = null;
const loadListeners = new Set<() => void>();
const loadFeeds = async (): Promise<FeedModule> => {
  if (loaded) return loaded;
  loaded = await import('./feeds');
  for (const listener of loadListeners) listener();
  return loaded;
};

const NO_EVENTS: FeedEvents = [];
let eventsCache: { states: ReadonlyMap<string, unknown> | null; version: number; events: FeedEvents } = { states: null, version: -1, events: NO_EVENTS };
let feedVersion = 0;

/** The events of every feed with a state, each with its feed's name; read-only, held in memory only. */
export type FeedEvents = ReadonlyArray<{ feedId: string; name: string; items: import('../notes/noteRecord').NoteRecord[] }>;

function subscribeFeedEvents(listener: () => void): () => void {
  const bump = () => {
    feedVersion += 1;
    listener();
  };
  loadListeners.add(bump);
  let stop = loaded?.subscribeFeeds(bump) ?? null;
  const onLoad = () => {
    stop ??= loaded!.subscribeFeeds(bump);
  };
  loadListeners.add(onLoad);
  return () => {
    loadListeners.delete(bump);
    loadListeners.delete(onLoad);
    stop?.();
  };
}

function feedEventsSnapshot(): FeedEvents {
  if (!loaded) return NO_EVENTS;
  const states = loaded.feedStates();
  if (eventsCache.states === states && eventsCache.version === feedVersion) return eventsCache.events;
  const events = [...states].map(([feedId, state]) => ({ feedId, name: state.name, items: state.items }));
  eventsCache = { states, version: feedVersion, events };
  return events;
}

/** The calendar's view of the feeds: re-renders whenever a feed's state changes. */
export function useFeedEvents(): FeedEvents {
  return useSyncExternalStore(subscribeFeedEvents, feedEventsSnapshot);
}

// The watch starts again only when ids, addresses or paused flags change, not on every settings write.
function feedKey(): string {
  const settings = loadLocalSettings();
  return JSON.stringify(feedsWithPause(settings.calendarFeeds, settings.itemStyles));
}

/** Mounted by the notes view: watches the feeds and forgets every feed's events when the view closes. */
export function useFeedWatch(): void {
  const key = useSyncExternalStore(onSettingsChanged, feedKey);
  useEffect(() => {
    const feeds = JSON.parse(key) as ReturnType<typeof feedsWithPause>;
    let stop: (() => void) | null = null;
    let ended = false;
    if (feeds.some((feed) => !feed.paused)) {
      void loadFeeds().then((module) => {
        if (!ended) stop = module.watchFeeds(feeds);
      });
    } else if (loaded) {
      // Nothing left to refresh, but removed and paused feeds still drop their states and downloads.
      stop = loaded.watchFeeds(feeds);
    }
    return () => {
      ended = true;
      stop?.();
    };
  }, [key]);
  useEffect(() => () => loaded?.clearFeedStore(), []);
}
