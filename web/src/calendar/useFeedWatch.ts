// Keeps the subscribed calendars downloading while the notes view is open. The download and the
// calendar reader are a chunk of their own, fetched only once a feed is active.

import { useEffect, useSyncExternalStore } from 'react';
import { loadLocalSettings, onSettingsChanged } from '../settings/settingsStore';
import { feedsWithPause } from './feedList';

type FeedModule = typeof import('./feeds');
let loaded: FeedModule | null = null;
const loadFeeds = async (): Promise<FeedModule> => (loaded ??= await import('./feeds'));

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
