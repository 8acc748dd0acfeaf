// Bringing a backup's settings groups into the settings on a restore: folders, item styles,
// themes, icons, trackers, spaces, tags, calendar feeds, Home and templates, added beside what is
// there. A restore never removes anything from the current settings, and a register time the
// backup dates in the future is stored as now, so an old file cannot outrank later edits forever.

import { mergeFolderTrees } from '../folders/folders';
import { folderStyleKey, mergeItemStyles, sameItemStyles, type ItemStyles } from '../itemStyles/itemStyles';
import { isRecord, liveCount, mergeRegisters, registerWinner, sameRegisters, type RegisterMap } from '../itemStyles/registers';
import { REGISTRY_RULES } from '../settings/registries';
import { normalizeSettings, type UserSettings } from '../settings/userSettings';
import { defaultTrackerSettings } from '../trackers/trackerSettings';
import { settingsFieldsOf } from './settingsGroups';

/** Calendar feeds a restore may bring into a library: new ones stop at this total. */
export const RESTORED_FEED_LIMIT = 20;
/** How deep register times are looked for in a backup's settings. */
export const REGISTER_TIME_DEPTH = 64;
const FAVORITE_TAG_MAX = 200;

/** `value` with every "at" time later than `now` set to now, to a depth of 64. */
export function clampFutureTimes(value: unknown, now: number, depth = 0): unknown {
  if (depth >= REGISTER_TIME_DEPTH) return value;
  if (Array.isArray(value)) return value.map((entry) => clampFutureTimes(entry, now, depth + 1));
  if (!isRecord(value)) return value;
  const out: Record<string, unknown> = {};
  for (const [key, entry] of Object.entries(value)) {
    out[key] = key === 'at' && typeof entry === 'string' && Date.parse(entry) > now ? new Date(now).toISOString() : clampFutureTimes(entry, now, depth + 1);
  }
  return out;
}

const idOf = (entry: unknown): string | null => (isRecord(entry) && typeof entry.id === 'string' && entry.id !== '' ? entry.id : null);

/** `current` with the entries of `extra` whose id it does not hold yet appended (the same list when none). */
function appendNewById<T>(current: readonly T[], extra: readonly unknown[], also: ReadonlySet<string> = new Set()): T[] {
  const seen = new Set([...current.map(idOf).filter((id): id is string => id !== null), ...also]);
  const added: T[] = [];
  for (const entry of extra) {
    const id = idOf(entry);
    if (id === null || seen.has(id)) continue;
    seen.add(id);
    added.push(entry as T);
  }
  return added.length > 0 ? [...current, ...added] : (current as T[]);
}

/**
 * The backup's feeds in its own order, each register checked by the record's rule on its own:
 * reading the whole map would keep the newest twenty rather than the first.
 */
function feedsInOrder(value: unknown, now: number): RegisterMap {
  const out: RegisterMap = {};
  if (!isRecord(value)) return out;
  for (const [key, register] of Object.entries(clampFutureTimes(value, now) as Record<string, unknown>)) {
    const checked = REGISTRY_RULES.calendarFeeds!({ [key]: register }, now)[key];
    if (checked) out[key] = checked;
  }
  return out;
}

/** Feeds already subscribed are merged; new ones join while the live total stays within the limit. */
function mergeFeeds(current: RegisterMap, backup: RegisterMap): RegisterMap {
  const out: RegisterMap = { ...current };
  for (const [key, register] of Object.entries(backup)) {
    const mine = Object.hasOwn(current, key) ? current[key] : undefined;
    if (mine) out[key] = registerWinner(mine, register);
    else if (register.v === null || liveCount(out) < RESTORED_FEED_LIMIT) out[key] = register;
  }
  return out;
}

const sameJson = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);

/**
 * The current settings with a backup's settings groups merged in; `current` itself when nothing
 * changes. The backup is read as a settings record (unknown or invalid fields are ignored).
 */
export function mergeBackupSettings(current: UserSettings, groups: Record<string, unknown>, now: number = Date.now()): UserSettings {
  const backupGroups = settingsFieldsOf(groups);
  const backup = normalizeSettings(clampFutureTimes(backupGroups, now), now);
  const next: UserSettings = { ...current };
  let changed = false;
  const take = <K extends keyof UserSettings>(key: K, value: UserSettings[K], same: boolean) => {
    if (same) return;
    next[key] = value;
    changed = true;
  };

  const tree = mergeFolderTrees({ folders: current.folders, deleted: current.foldersDeleted }, { folders: backup.folders, deleted: [] }, 'local', now);
  take('folders', tree.folders, sameJson(tree.folders, current.folders));

  for (const key of ['factors', 'customHabits', 'medications'] as const) {
    const appended = appendNewById(current[key], backup[key]);
    take(key, appended as UserSettings[typeof key], appended === current[key]);
  }

  const styles: ItemStyles = mergeItemStyles(current.itemStyles, backup.itemStyles, tree.deleted.map((record) => record.id), now);
  take('itemStyles', styles, sameItemStyles(styles, current.itemStyles));
  for (const key of ['customThemes', 'customIcons', 'themeIcons', 'spaceSlots', 'dashboard', 'defaultTemplates'] as const) {
    const merged = mergeRegisters(current[key], backup[key], now);
    take(key, merged, sameRegisters(merged, current[key]));
  }

  const tags = new Set(current.favoriteTags);
  const newTags = backup.favoriteTags.filter((tag) => typeof tag === 'string' && tag.length <= FAVORITE_TAG_MAX && !tags.has(tag) && tags.add(tag));
  take('favoriteTags', [...current.favoriteTags, ...newTags], newTags.length === 0);

  const feeds = mergeFeeds(current.calendarFeeds, feedsInOrder(backupGroups.calendarFeeds, now));
  take('calendarFeeds', feeds, sameRegisters(feeds, current.calendarFeeds));

  if (current.agentFolder === null && backup.agentFolder !== null && tree.folders.some((folder) => folder.id === backup.agentFolder)) {
    take('agentFolder', backup.agentFolder, false);
  }

  const defaults = defaultTrackerSettings();
  const trackers = { ...current.trackerSettings };
  for (const key of ['activeBuiltins', 'habits', 'weightUnit', 'waterUnit', 'caffeineUnit', 'bloodGlucoseUnit'] as const) {
    if (sameJson(current.trackerSettings[key], defaults[key])) (trackers as Record<string, unknown>)[key] = backup.trackerSettings[key];
  }
  trackers.customTrackers = appendNewById(current.trackerSettings.customTrackers, backup.trackerSettings.customTrackers);
  const active = new Set(next.medications.map(idOf).filter((id): id is string => id !== null));
  trackers.archivedMedications = appendNewById(current.trackerSettings.archivedMedications, backup.trackerSettings.archivedMedications, active);
  take('trackerSettings', trackers, sameJson(trackers, current.trackerSettings));

  return changed ? normalizeSettings(next, now) : current;
}

/**
 * A restore's settings merge: item style keys of a backup folder renamed to the library folder
 * `folderMap` gives (dropped when the map has none), then `mergeBackupSettings`. Folders are left
 * out, as the import already placed them.
 */
export function mergeRestoredSettings(current: UserSettings, backupGroups: Record<string, unknown>, folderMap: ReadonlyMap<string, string>, now: number = Date.now()): UserSettings {
  const { folders: _placed, foldersDeleted: _deleted, ...groups } = backupGroups;
  if (isRecord(groups.itemStyles)) {
    const renamed: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(groups.itemStyles)) {
      if (!key.startsWith('f:')) renamed[key] = value;
      else {
        const target = folderMap.get(key.slice(2));
        if (target !== undefined) renamed[folderStyleKey(target)] = value;
      }
    }
    groups.itemStyles = renamed;
  }
  return mergeBackupSettings(current, groups, now);
}
