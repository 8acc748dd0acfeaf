// What a person does with subscribed calendars (subscribe, pause, remove, a one-time webcal
// download) and the texts the feed list shows, over the settings and the in-memory feed store.

import { ClipError } from '../clipping/fetchClip';
import { resetFeedStyles, setFeedPaused } from '../itemStyles/itemStyles';
import type { UserSettings } from '../settings/userSettings';
import { FEED_ADDRESS_MAX, FEED_LIMIT, addFeed, listFeeds, newFeedId, removeFeed } from './feedList';
import { calendarFeedUrl, downloadCalendarFeed, dropFeed, forgetFeedDownload, refreshFeed, type FeedError, type FeedState } from './feeds';

type Translate = (key: string, options?: Record<string, unknown>) => string;

export type FeedEnv = {
  settings: () => UserSettings;
  update: (change: (current: UserSettings) => UserSettings) => void;
  refresh: (id: string, address: string) => Promise<FeedError | null>;
  download: (address: string) => Promise<File>;
  newId: () => string;
  now: () => number;
};

export const appFeedEnv = (settings: FeedEnv['settings'], update: FeedEnv['update']): FeedEnv => ({
  settings,
  update,
  refresh: (id, address) => refreshFeed(id, address),
  download: (address) => downloadCalendarFeed(address),
  newId: newFeedId,
  now: () => Date.now(),
});

/** The sentence for a failed download or subscription. */
export function feedErrorText(error: FeedError | 'invalid' | 'full', t: Translate): string {
  switch (error) {
    case 'invalid':
      return t('importExport:webcal.errors.invalid');
    case 'full':
      return t('importExport:webcal.errors.full', { max: FEED_LIMIT });
    case 'refused':
      return t('importExport:webcal.errors.refused');
    case 'wrong-type':
    case 'not-calendar':
      return t('importExport:webcal.errors.notCalendar');
    case 'too-large':
      return t('importExport:webcal.errors.tooLarge');
    case 'timeout':
      return t('importExport:webcal.errors.timeout');
    case 'blocked':
      return t('importExport:webcal.errors.blocked');
    case 'offline':
      return t('importExport:webcal.errors.offline');
    case 'limit':
    case 'demo-limit':
      return t('importExport:webcal.errors.limit');
    case 'insecure':
      return t('importExport:webcal.errors.insecure');
    default:
      return t('importExport:webcal.errors.failed');
  }
}

/** The status line of one feed in the list: paused, updating, its error, its events, or not downloaded yet. */
export function feedStatusText(state: FeedState | undefined, paused: boolean, t: Translate, time: (ms: number) => string): string {
  if (paused) return t('importExport:webcal.status.paused');
  if (state?.busy) return t('importExport:webcal.status.updating');
  if (state?.error) return feedErrorText(state.error, t);
  if (state && state.checkedAt > 0) return t('importExport:webcal.status.updated', { count: state.items.length, time: time(state.checkedAt) });
  return t('importExport:webcal.status.never');
}

const sameFeed = (a: string, b: string) => (calendarFeedUrl(a) ?? a) === (calendarFeedUrl(b) ?? b);

/**
 * Subscribes to the calendar at the typed address: it is downloaded once first, and saved with the
 * settings only when that worked. An address already in the list keeps its id and downloads again.
 * Answers null or the reason it failed ("invalid", "full" or the download's error).
 */
export async function subscribeFeed(text: string, env: FeedEnv): Promise<FeedError | 'invalid' | 'full' | null> {
  const address = text.trim();
  if (address.length > FEED_ADDRESS_MAX || calendarFeedUrl(address) === null) return 'invalid';
  const added = addFeed(env.settings().calendarFeeds, address, env.newId(), sameFeed, env.now());
  if (added === 'full') return 'full';
  const error = await env.refresh(added.id, address);
  const listed = () => listFeeds(env.settings().calendarFeeds).some((feed) => feed.id === added.id);
  if (error !== null) {
    if (!listed()) dropFeed(added.id);
    return error;
  }
  const outcome = { full: false };
  env.update((current) => {
    const again = addFeed(current.calendarFeeds, address, added.id, sameFeed, env.now());
    // Another window may have filled the list meanwhile.
    if (again === 'full') {
      outcome.full = true;
      return current;
    }
    return { ...current, calendarFeeds: again.feeds, itemStyles: setFeedPaused(current.itemStyles, again.id, false, env.now()) };
  });
  if (outcome.full && !listed()) {
    dropFeed(added.id);
    return 'full';
  }
  return null;
}

/** Pausing hides a feed's events at once and drops what its running download brings back. */
export function pauseFeed(id: string, paused: boolean, env: Pick<FeedEnv, 'update' | 'now'>): void {
  env.update((current) => ({ ...current, itemStyles: setFeedPaused(current.itemStyles, id, paused, env.now()) }));
  if (paused) forgetFeedDownload(id);
}

/** Removing a feed tombstones it, resets its look and forgets its events. */
export function unsubscribeFeed(id: string, env: Pick<FeedEnv, 'update' | 'now'>): void {
  env.update((current) => ({
    ...current,
    calendarFeeds: removeFeed(current.calendarFeeds, id, env.now()),
    itemStyles: resetFeedStyles(current.itemStyles, id, env.now()),
  }));
  dropFeed(id);
}

/** The calendar file at a typed address, for a one-time import; fails with "invalid" or a download reason. */
export async function downloadWebcal(text: string, env: Pick<FeedEnv, 'download'>): Promise<File | { error: FeedError | 'invalid' }> {
  const address = calendarFeedUrl(text);
  if (address === null || text.trim().length > FEED_ADDRESS_MAX) return { error: 'invalid' };
  try {
    return await env.download(address);
  } catch (failure) {
    return { error: failure instanceof ClipError ? failure.reason : 'failed' };
  }
}
