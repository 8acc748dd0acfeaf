// The list of subscribed calendars as it travels with the settings: a register map from feed id to
// the address, with a cap on live feeds. Kept apart from the download code so that reading the list
// loads nothing of it.

import { feedPaused } from '../itemStyles/itemStyles';
import type { ItemStyles } from '../itemStyles/itemStyles';
import { nextStamp, writeRegister, type RegisterMap } from '../itemStyles/registers';
import { newGraphViewId } from '../settings/registries';

export const FEED_LIMIT = 20;
export const FEED_ADDRESS_MAX = 2048;

export type FeedEntry = { id: string; url: string };

/** The live feeds, oldest subscription first (ties by id). */
export function listFeeds(map: RegisterMap): FeedEntry[] {
  return Object.entries(map)
    .filter((entry): entry is [string, { v: string; at: string }] => typeof entry[1].v === 'string')
    .sort(([idA, a], [idB, b]) => Date.parse(a.at) - Date.parse(b.at) || (idA < idB ? -1 : idA > idB ? 1 : 0))
    .map(([id, register]) => ({ id, url: register.v }));
}

/** The live feeds with their paused flag from the item styles, as the feed watch takes them. */
export function feedsWithPause(map: RegisterMap, styles: ItemStyles): { id: string; url: string; paused: boolean }[] {
  return listFeeds(map).map((feed) => ({ ...feed, paused: feedPaused(styles, feed.id) }));
}

/** A new feed id: 12 characters of a-z and 0-9, the form every registry key shares. */
export const newFeedId = newGraphViewId;

/**
 * Adds an address (trimmed, at most 2,048 characters: the caller checks) under a new id, or answers the id of a live feed that already has it
 * (`sameAddress` decides, so webcal:// and https:// of one calendar count once); "full" when 20
 * feeds are live. The new register is stamped now, or just after the newest stamp in the map.
 */
export function addFeed(
  map: RegisterMap,
  address: string,
  id: string,
  sameAddress: (a: string, b: string) => boolean = (a, b) => a === b,
  now: number = Date.now(),
): { feeds: RegisterMap; id: string } | 'full' {
  const text = address.trim();
  const existing = listFeeds(map).find((feed) => sameAddress(feed.url, text));
  if (existing) return { feeds: map, id: existing.id };
  if (listFeeds(map).length >= FEED_LIMIT) return 'full';
  const newest = Object.values(map).reduce<string | null>((latest, register) => (latest === null || Date.parse(register.at) > Date.parse(latest) ? register.at : latest), null);
  return { feeds: { ...map, [id]: { v: text, at: nextStamp(newest, now) } }, id };
}

/** Tombstones a feed; an unknown id leaves the map as it is. */
export function removeFeed(map: RegisterMap, id: string, now: number = Date.now()): RegisterMap {
  return Object.hasOwn(map, id) ? writeRegister(map, id, null, now) : map;
}
