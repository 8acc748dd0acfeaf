// The tab strip's model: open ids in strip order, pinned ids always first, and an optional pair
// shown side by side. Every operation returns a new value; reading repairs what it cannot trust.
import { demoMode } from '../core/demoMode';
import { localStore, readJson, readText, removeKey, sessionStore, writeText } from '../core/storage';

export interface TabPair {
  left: string;
  right: string;
}

export interface OpenTabs {
  ids: string[];
  pinned: string[];
  pair: TabPair | null;
}

export const OPEN_TABS_KEY = 'tessellarium.openTabs';
export const REOPEN_LAST_KEY = 'tessellarium.reopenLastOpen';
export const LAST_OPEN_KEY = 'tessellarium.lastOpen';
export const MAX_PINNED_TABS = 50;
export const LAST_OPEN_MAX_LENGTH = 64;

export const EMPTY_TABS: OpenTabs = Object.freeze({ ids: [], pinned: [], pair: null }) as OpenTabs;

function texts(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const out: string[] = [];
  for (const entry of value) if (typeof entry === 'string' && entry !== '' && !out.includes(entry)) out.push(entry);
  return out;
}

/** Puts pinned ids first in their own order and drops a pair that no longer names two open tabs. */
function settle(ids: readonly string[], pinned: readonly string[], pair: TabPair | null): OpenTabs {
  const keptPins = pinned.filter((id) => ids.includes(id));
  const rest = ids.filter((id) => !keptPins.includes(id));
  const order = [...keptPins, ...rest];
  const keptPair = pair && pair.left !== pair.right && order.includes(pair.left) && order.includes(pair.right) ? pair : null;
  return { ids: order, pinned: keptPins, pair: keptPair };
}

export function normalizeOpenTabs(value: unknown): OpenTabs {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return EMPTY_TABS;
  const record = value as Record<string, unknown>;
  const ids = texts(record.ids);
  const pinned = texts(record.pinned);
  const rawPair = record.pair;
  let pair: TabPair | null = null;
  if (typeof rawPair === 'object' && rawPair !== null) {
    const { left, right } = rawPair as Record<string, unknown>;
    if (typeof left === 'string' && typeof right === 'string') pair = { left, right };
  }
  return settle(ids, pinned, pair);
}

export function addTabs(tabs: OpenTabs, ids: readonly string[]): OpenTabs {
  const next = [...tabs.ids];
  for (const id of ids) if (!next.includes(id)) next.push(id);
  return settle(next, tabs.pinned, tabs.pair);
}

/**
 * Opening an item while an unpinned tab is shown replaces that tab in place (and its side of a
 * pair); otherwise the item gets a tab of its own at the end.
 */
export function followTab(tabs: OpenTabs, shown: string | null, id: string): OpenTabs {
  if (tabs.ids.includes(id)) return tabs;
  if (shown !== null && tabs.ids.includes(shown) && !tabs.pinned.includes(shown)) {
    const ids = tabs.ids.map((entry) => (entry === shown ? id : entry));
    let pair = tabs.pair;
    if (pair?.left === shown) pair = { left: id, right: pair.right };
    else if (pair?.right === shown) pair = { left: pair.left, right: id };
    return settle(ids, tabs.pinned, pair);
  }
  return addTabs(tabs, [id]);
}

/** Pinned tabs stay; a pair loses its place when either side closes. */
export function closeTabs(tabs: OpenTabs, ids: readonly string[]): OpenTabs {
  const closing = ids.filter((id) => !tabs.pinned.includes(id));
  return settle(tabs.ids.filter((id) => !closing.includes(id)), tabs.pinned, tabs.pair);
}

/** Tabs of items that went to the trash or were deleted: gone from the strip, pinned or not. */
export function dropTabs(tabs: OpenTabs, ids: readonly string[]): OpenTabs {
  if (!ids.some((id) => tabs.ids.includes(id))) return tabs;
  return settle(tabs.ids.filter((id) => !ids.includes(id)), tabs.pinned.filter((id) => !ids.includes(id)), tabs.pair);
}

export function setPinned(tabs: OpenTabs, id: string, pinned: boolean, isTemplate: (id: string) => boolean = () => false): OpenTabs {
  if (pinned) {
    if (tabs.pinned.includes(id) || isTemplate(id) || tabs.pinned.length >= MAX_PINNED_TABS) return tabs;
    const ids = tabs.ids.includes(id) ? tabs.ids : [...tabs.ids, id];
    return settle(ids, [...tabs.pinned, id], tabs.pair);
  }
  if (!tabs.pinned.includes(id)) return tabs;
  return settle(tabs.ids, tabs.pinned.filter((entry) => entry !== id), tabs.pair);
}

/** Moves a tab to another index, staying within its own group (pinned or not). */
export function moveTab(tabs: OpenTabs, id: string, toIndex: number): OpenTabs {
  const pinned = tabs.pinned.includes(id);
  const group = pinned ? [...tabs.pinned] : tabs.ids.filter((entry) => !tabs.pinned.includes(entry));
  const from = group.indexOf(id);
  if (from < 0) return tabs;
  group.splice(from, 1);
  const offset = pinned ? 0 : tabs.pinned.length;
  const target = Math.max(0, Math.min(group.length, toIndex - offset));
  group.splice(target, 0, id);
  return pinned ? settle([...group, ...tabs.ids.filter((entry) => !group.includes(entry))], group, tabs.pair) : settle([...tabs.pinned, ...group], tabs.pinned, tabs.pair);
}

export function setPair(tabs: OpenTabs, pair: TabPair | null): OpenTabs {
  if (pair === null) return tabs.pair === null ? tabs : { ...tabs, pair: null };
  const ids = addTabs(tabs, [pair.left, pair.right]).ids;
  return settle(ids, tabs.pinned, pair);
}

// Storage: local storage when the last open items are reopened at start, otherwise (and always in
// a demo) session storage. A pinned set kept locally is merged in front when the session has none.
// The last open item is kept only while reopening is on, in session storage in a demo.

/**
 * The one reading of the reopen switch, for the tabs and the place memory alike: on unless stored
 * "0", and on when the storage cannot be read. A demo keeps the switch in session storage.
 */
export function reopensLastOpen(demo: boolean = demoMode): boolean {
  return readText(REOPEN_LAST_KEY, demo ? sessionStore() : localStore()) !== '0';
}

function readFrom(storage: Storage | null): OpenTabs | null {
  const value = readJson(OPEN_TABS_KEY, storage);
  return value === null ? null : normalizeOpenTabs(value);
}

export function loadOpenTabs(options: { demo?: boolean; syncedPins?: readonly string[] | null } = {}): OpenTabs {
  const demo = options.demo ?? demoMode;
  const local = demo ? null : readFrom(localStore());
  let tabs: OpenTabs;
  if (!demo && reopensLastOpen()) {
    tabs = local ?? EMPTY_TABS;
  } else {
    const session = readFrom(sessionStore()) ?? EMPTY_TABS;
    tabs = session.pinned.length === 0 && local && local.pinned.length > 0 ? settle([...local.pinned, ...session.ids], local.pinned, session.pair) : session;
  }
  if (options.syncedPins) {
    const pins = options.syncedPins.slice(0, MAX_PINNED_TABS);
    tabs = settle([...pins, ...tabs.ids], pins, tabs.pair);
  }
  return tabs;
}

export function saveOpenTabs(tabs: OpenTabs, options: { demo?: boolean; pinsSynced?: boolean } = {}): void {
  const demo = options.demo ?? demoMode;
  const kept: OpenTabs = options.pinsSynced ? { ...tabs, pinned: [] } : tabs;
  const text = JSON.stringify(kept);
  if (!demo && reopensLastOpen()) writeText(OPEN_TABS_KEY, text, localStore());
  else writeText(OPEN_TABS_KEY, text, sessionStore());
}

export function loadLastOpen(demo: boolean = demoMode): string | null {
  if (!reopensLastOpen(demo)) return null;
  const raw = readText(LAST_OPEN_KEY, demo ? sessionStore() : localStore());
  return raw !== null && raw !== '' && raw.length <= LAST_OPEN_MAX_LENGTH ? raw : null;
}

export function saveLastOpen(id: string | null, demo: boolean = demoMode): void {
  const storage = demo ? sessionStore() : localStore();
  if (!reopensLastOpen(demo)) return;
  if (id === null || id.length > LAST_OPEN_MAX_LENGTH) removeKey(LAST_OPEN_KEY, storage);
  else writeText(LAST_OPEN_KEY, id, storage);
}

// Pins kept with the account: the settings record's pinned list is the one the strip shows, and
// the device copy above keeps no pinned ids.

/**
 * The pinned list to keep with the account after the strip changed here. Pins of items this device
 * does not hold yet (they may still be on their way from another device) keep their places; the
 * places of the others follow the strip, so a pin of an item held here and no longer pinned drops out.
 */
export function pinsForAccount(tabs: OpenTabs, kept: readonly string[], held: (id: string) => boolean): string[] {
  const strip = [...tabs.pinned];
  const result: string[] = [];
  for (const id of kept) {
    if (!held(id) && !tabs.pinned.includes(id)) result.push(id);
    else if (strip.length > 0) result.push(strip.shift()!);
  }
  result.push(...strip);
  return result.slice(0, MAX_PINNED_TABS);
}

/** The strip with the account's pins of items this device holds, in the account's order, first. */
export function withAccountPins(tabs: OpenTabs, kept: readonly string[], held: (id: string) => boolean): OpenTabs {
  const pins = kept.filter(held).slice(0, MAX_PINNED_TABS);
  if (pins.length === tabs.pinned.length && pins.every((id, index) => tabs.pinned[index] === id)) return tabs;
  return settle([...pins, ...tabs.ids], pins, tabs.pair);
}
