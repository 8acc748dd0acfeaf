// How two copies of the settings record combine when this device pulls the account's copy or
// pushes its own over a newer one: fixed rules for registries, counters, flags and lists, a
// three-way rule for plain keys and protected views, and a separate rule for the PIN credentials.

import { mergeFolderTrees } from '../folders/folders';
import { mergeItemStyles } from '../itemStyles/itemStyles';
import { isRecord, mergeRegisters, type RegisterMap } from '../itemStyles/registers';
import { mergeMedicationHistory } from '../trackers/medicationHistory';
import { logEvent } from '../db/eventLog';
import { isPlainKey, pinCredentials, settingsFingerprint } from './fingerprints';
import type { SettingsState } from './settingsStore';
import {
  DEVICE_LOCAL_FIELDS,
  PIN_CREDENTIAL_FIELDS,
  SUGGESTIONS_KEPT,
  defaultSettings,
  normalizeSettings,
  type UserSettings,
} from './userSettings';

export type MergeMode = 'local' | 'remote';
type Entry = Record<string, unknown>;

export const LATE_KEYS = [
  'tintNotes', 'noteColorStyle', 'archivedInAll', 'includeSubfolders', 'sinkCheckedTasks', 'groupCheckedTasks', 'taskConfetti',
  'taskCheckboxEffects', 'checkedTaskStyle', 'taskDoneStamp', 'agentFolder', 'typedSymbols', 'linkSuggestions', 'confirmTrash',
  'confirmArchive', 'spaces', 'dateOrder', 'clock', 'weekStart', 'measurementUnits', 'viewOrder', 'journalTitlePattern', 'calendar',
  'checkIn', 'nestedNumbers', 'pageNumbers', 'scopedListPrefs', 'dismissedSuggestions', 'protectedViews', 'imageSpaceSaverLevel',
  'imagePhotoLocation', 'personaCountry',
] as const;
export const LATE_TRACKER_KEYS = ['weightUnit', 'waterUnit', 'caffeineUnit', 'bloodGlucoseUnit', 'habits'] as const;
export const UNBASED_MARK_MS = 15_552_000_000;

const REGISTER_FIELDS = [
  'spaceSlots', 'deviceLabels', 'extensionKeys', 'customThemes', 'customIcons', 'themeIcons', 'graphViews', 'calendarFeeds',
  'formatBar', 'dashboard', 'pinnedTabs', 'defaultTemplates',
] as const;
const ONE_WAY_FLAGS = ['welcomeNoteSeeded', 'importHintDismissed', 'ratingDone', 'importPromptDismissed', 'clipperHintDismissed'] as const;
const UNIONS = ['favoriteTags', 'dismissedAnnouncements', 'milestonesSeen'] as const;

/** Merges local entries into the remote list by id. */
export function mergeListById(local: readonly unknown[], remote: readonly unknown[], mode: MergeMode): unknown[] {
  const out: unknown[] = [...remote];
  const position = new Map<unknown, number>();
  remote.forEach((entry, index) => {
    if (isRecord(entry) && entry.id !== undefined) position.set(entry.id, index);
  });
  for (const entry of local) {
    if (!isRecord(entry) || entry.id === undefined) continue;
    const index = position.get(entry.id);
    if (index === undefined) {
      position.set(entry.id, out.length);
      out.push(entry);
      continue;
    }
    const theirs = out[index];
    if (!isRecord(theirs)) {
      out[index] = entry;
      continue;
    }
    if (localEntryWins(entry, theirs, mode)) out[index] = entry;
  }
  return out;
}

function localEntryWins(mine: Entry, theirs: Entry, mode: MergeMode): boolean {
  const mineDeleted = mine.deletedAt !== undefined && mine.deletedAt !== null;
  const theirsDeleted = theirs.deletedAt !== undefined && theirs.deletedAt !== null;
  if (mineDeleted !== theirsDeleted) return mineDeleted;
  if (mine.updatedAt !== undefined || theirs.updatedAt !== undefined) {
    return String(mine.updatedAt ?? '') > String(theirs.updatedAt ?? '');
  }
  return mode === 'local';
}

/** Medications: merge by id, then each copy keeps the other's history. */
export function mergeMedications(local: readonly unknown[], remote: readonly unknown[], mode: MergeMode): unknown[] {
  const merged = mergeListById(local, remote, mode);
  const byId = (list: readonly unknown[]): Map<unknown, Entry> =>
    new Map(list.filter(isRecord).filter((entry) => entry.id !== undefined).map((entry) => [entry.id, entry]));
  const locals = byId(local);
  const remotes = byId(remote);
  return merged.map((entry) => {
    if (!isRecord(entry)) return entry;
    const mine = locals.get(entry.id);
    const theirs = remotes.get(entry.id);
    if (!mine || !theirs || mine.deletedAt || theirs.deletedAt) return entry;
    return mergeMedicationHistory(entry, entry === mine ? theirs : mine);
  });
}

function suggestionCounts(list: readonly string[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const entry of list) {
    const match = /^(.*)#(\d+)$/.exec(entry);
    const key = match ? (match[1] ?? entry) : entry;
    const count = match ? Number(match[2]) : 1;
    counts.set(key, Math.max(counts.get(key) ?? 0, count));
  }
  return counts;
}

/** Per suggestion the larger toggle count; an odd count means dismissed. */
export function mergeDismissedSuggestions(local: readonly string[], remote: readonly string[]): string[] {
  const merged = suggestionCounts(remote);
  for (const [key, count] of suggestionCounts(local)) merged.set(key, Math.max(merged.get(key) ?? 0, count));
  return [...merged].map(([key, count]) => (count <= 1 ? key : `${key}#${count}`)).slice(-SUGGESTIONS_KEPT);
}

/** Union of both sides; a view of the base that either side removed stays removed. */
export function mergeProtectedViews(
  local: readonly string[],
  remote: readonly string[],
  base: readonly string[] | null,
  remoteUnbased = false,
): string[] {
  const union = [...new Set([...remote, ...local])];
  if (base === null) return union;
  const remoteSet = new Set(remoteUnbased ? [...remote, ...base] : remote);
  const localSet = new Set(local);
  const removed = new Set(base.filter((view) => !localSet.has(view) || !remoteSet.has(view)));
  return union.filter((view) => !removed.has(view));
}

function union(remote: readonly string[], local: readonly string[]): string[] {
  return [...new Set([...remote, ...local])];
}

function earlierTime(a: string | null, b: string | null): string | null {
  if (a === null) return b;
  if (b === null) return a;
  return Date.parse(a) <= Date.parse(b) ? a : b;
}

/** The registry and list fields of two records. */
export function mergeSpecialFields(local: UserSettings, remote: UserSettings, mode: MergeMode, now: number = Date.now()): Partial<UserSettings> {
  const tree = mergeFolderTrees(
    { folders: local.folders, deleted: local.foldersDeleted },
    { folders: remote.folders, deleted: remote.foldersDeleted },
    mode,
    now,
  );
  const out: Partial<UserSettings> & Record<string, unknown> = {
    folders: tree.folders,
    foldersDeleted: tree.deleted,
    itemStyles: mergeItemStyles(local.itemStyles, remote.itemStyles, tree.deleted.map((record) => record.id), now),
  };
  for (const field of REGISTER_FIELDS) out[field] = mergeRegisters(local[field] as RegisterMap, remote[field] as RegisterMap, now);
  out.factors = mergeListById(local.factors, remote.factors, mode) as Record<string, unknown>[];
  out.customHabits = mergeListById(local.customHabits, remote.customHabits, mode) as Record<string, unknown>[];
  // The pull merges medications in its own direction before calling this.
  out.medications = mergeMedications(local.medications, remote.medications, 'local');
  out.trackerSettings = {
    ...remote.trackerSettings,
    customTrackers: mergeListById(local.trackerSettings.customTrackers, remote.trackerSettings.customTrackers, mode) as Record<string, unknown>[],
    archivedMedications: mergeMedications(local.trackerSettings.archivedMedications, remote.trackerSettings.archivedMedications, mode),
  };
  for (const field of UNIONS) out[field] = union(remote[field], local[field]);
  out.dismissedSuggestions = mergeDismissedSuggestions(local.dismissedSuggestions, remote.dismissedSuggestions);
  for (const flag of ONE_WAY_FLAGS) out[flag] = local[flag] || remote[flag];
  out.notesCreated = Math.max(local.notesCreated, remote.notesCreated);
  out.settingsRev = Math.max(local.settingsRev, remote.settingsRev);
  out.firstSeenAt = earlierTime(local.firstSeenAt, remote.firstSeenAt);
  return out;
}

/** The remote's plain keys with every special rule applied. */
export function mergeSettingsRecords(
  local: UserSettings,
  remote: UserSettings,
  mode: MergeMode,
  base: readonly string[] | null = null,
  now: number = Date.now(),
): UserSettings {
  const merged = { ...remote, ...mergeSpecialFields(local, remote, mode, now) } as UserSettings;
  merged.protectedViews = mergeProtectedViews(local.protectedViews, remote.protectedViews, base);
  return normalizeSettings(merged, now);
}

function parseList(text: string | undefined): string[] | null {
  if (text === undefined) return null;
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : null;
  } catch {
    return null;
  }
}

/** The old fingerprint form counted the app-lock switch with the credentials. */
function credentialsChangedSince(record: UserSettings, marker: string): boolean {
  const credentials = pinCredentials(record);
  return settingsFingerprint(credentials) !== marker && settingsFingerprint([...credentials, record.appLockEnabled]) !== marker;
}

export interface PinMergeOptions {
  /** The local change was a PIN upgrade the PIN module had not yet pushed. */
  pendingUpgrade?: boolean;
}

export function mergePinCredentials(
  local: UserSettings,
  remote: UserSettings,
  syncedKeys: Record<string, string>,
  withheld: boolean,
  onLostChange: () => void,
  options: PinMergeOptions = {},
): Pick<UserSettings, (typeof PIN_CREDENTIAL_FIELDS)[number]> {
  const pick = (record: UserSettings): Pick<UserSettings, (typeof PIN_CREDENTIAL_FIELDS)[number]> =>
    Object.fromEntries(PIN_CREDENTIAL_FIELDS.map((field) => [field, record[field]])) as Pick<UserSettings, (typeof PIN_CREDENTIAL_FIELDS)[number]>;
  const marker = syncedKeys['#pin'];
  if (withheld || marker === undefined || !credentialsChangedSince(local, marker)) return pick(remote);
  if (!credentialsChangedSince(remote, marker)) return pick(local);
  if (options.pendingUpgrade) {
    logEvent('settings:pin-upgrade-dropped');
  } else {
    onLostChange();
    logEvent('settings:credential-change-lost');
    console.warn('[settings] a PIN change made here lost to one made on another device');
  }
  return pick(remote);
}

export interface ByBaseOptions {
  remoteProtectedViewsUnbased?: boolean;
  skipContent?: boolean;
  skipPin?: boolean;
  pendingUpgrade?: boolean;
}

/** Per-key three-way merge for a device with local changes while the remote changed too. */
export function mergeByBase(
  baseState: Pick<SettingsState, 'settings'>,
  merged: UserSettings,
  remote: UserSettings,
  syncedKeys: Record<string, string>,
  withheld: boolean,
  onLostChange: () => void,
  options: ByBaseOptions = {},
): UserSettings {
  const local = baseState.settings;
  const out = { ...merged } as Record<string, unknown>;
  if (!options.skipContent) {
    const keys = new Set([...Object.keys(local), ...Object.keys(remote)].filter(isPlainKey));
    for (const key of keys) {
      const fingerprint = syncedKeys[key];
      if (fingerprint === undefined) continue;
      if (settingsFingerprint(local[key]) === fingerprint) {
        if (Object.hasOwn(remote, key)) out[key] = remote[key];
      } else {
        out[key] = local[key];
      }
    }
    const base = parseList(syncedKeys['#protectedViews']);
    out.protectedViews = mergeProtectedViews(local.protectedViews, remote.protectedViews, base, options.remoteProtectedViewsUnbased === true);
  }
  if (!options.skipPin) {
    Object.assign(out, mergePinCredentials(local, remote, syncedKeys, withheld, onLostChange, { pendingUpgrade: options.pendingUpgrade ?? false }));
  }
  return out as UserSettings;
}

/** The normalised remote, keeping local values for late keys an older writer left out. */
export function adoptRemoteSettings(local: UserSettings, remoteRaw: unknown, now: number = Date.now()): UserSettings {
  const remote = normalizeSettings(remoteRaw, now);
  const raw = isRecord(remoteRaw) ? remoteRaw : {};
  const out = remote as Record<string, unknown>;
  for (const key of LATE_KEYS) if (!Object.hasOwn(raw, key)) out[key] = local[key];
  const rawTrackers = isRecord(raw.trackerSettings) ? raw.trackerSettings : {};
  const trackers = { ...remote.trackerSettings };
  for (const key of LATE_TRACKER_KEYS) if (!Object.hasOwn(rawTrackers, key)) (trackers as Record<string, unknown>)[key] = local.trackerSettings[key];
  remote.trackerSettings = trackers;
  return remote;
}

/** Device-local fields: once pulled, the device's own; before, the account's (an app lock stays on). */
export function keepDeviceLocal(state: Pick<SettingsState, 'everPulled' | 'deviceSettingsOwned'>, merged: UserSettings, local: UserSettings): UserSettings {
  const out = { ...merged };
  if (state.everPulled || state.deviceSettingsOwned) {
    for (const field of DEVICE_LOCAL_FIELDS) (out as Record<string, unknown>)[field] = local[field];
  } else if (local.appLockEnabled) {
    out.appLockEnabled = true;
  }
  return out;
}

/** Whether a late key is missing remotely while the local value is not the default. */
export function missingLateKeys(local: UserSettings, remoteRaw: unknown): boolean {
  const raw = isRecord(remoteRaw) ? remoteRaw : {};
  const defaults = defaultSettings();
  for (const key of LATE_KEYS) {
    if (!Object.hasOwn(raw, key) && settingsFingerprint(local[key]) !== settingsFingerprint(defaults[key])) return true;
  }
  const rawTrackers = isRecord(raw.trackerSettings) ? raw.trackerSettings : {};
  return LATE_TRACKER_KEYS.some(
    (key) => !Object.hasOwn(rawTrackers, key) && settingsFingerprint(local.trackerSettings[key]) !== settingsFingerprint(defaults.trackerSettings[key]),
  );
}

/** Late keys a push leaves out, so their absence in the account stays an absence. */
export function omittedLateKeys(merged: UserSettings, remoteRaw: unknown, unheld: readonly string[] | null): string[] {
  const raw = isRecord(remoteRaw) ? remoteRaw : {};
  const defaults = defaultSettings();
  const candidates: readonly string[] = unheld ?? LATE_KEYS;
  return candidates.filter(
    (key) => (LATE_KEYS as readonly string[]).includes(key) && !Object.hasOwn(raw, key) && settingsFingerprint(merged[key]) === settingsFingerprint(defaults[key]),
  );
}

/** The valid unbased marks of a pushed payload, by key. */
export function validUnbasedMarks(remoteRaw: unknown, reference: number): Map<string, string> {
  const marks = new Map<string, string>();
  const raw = isRecord(remoteRaw) && isRecord(remoteRaw['#unbased']) ? remoteRaw['#unbased'] : {};
  for (const key of ['dismissedSuggestions', 'protectedViews']) {
    const value = raw[key];
    if (typeof value !== 'string') continue;
    const time = Date.parse(value);
    if (!Number.isNaN(time) && reference - time <= UNBASED_MARK_MS) marks.set(key, value);
  }
  return marks;
}

/** A push carries the account's own device-local values once a row was read, the device's before. */
export function pushDeviceLocal(payload: UserSettings, remoteRow: UserSettings | null, local: UserSettings): UserSettings {
  const source = remoteRow ?? local;
  const out = { ...payload } as Record<string, unknown>;
  for (const field of DEVICE_LOCAL_FIELDS) out[field] = source[field];
  return out as UserSettings;
}

export const UNBASED_KEYS = ['dismissedSuggestions', 'protectedViews'] as const;
export type UnbasedKey = (typeof UNBASED_KEYS)[number];

function listedIn(syncedKeys: Record<string, string>, entry: '#unheld' | '#unbased', key: string): boolean {
  return (parseList(syncedKeys[entry]) ?? []).includes(key);
}

/** Keys for which this device has no base: never pulled, or listed as left out or unbased. */
export function keysWithoutBase(everPulled: boolean, syncedKeys: Record<string, string>): UnbasedKey[] {
  return UNBASED_KEYS.filter((key) => !everPulled || listedIn(syncedKeys, '#unheld', key) || listedIn(syncedKeys, '#unbased', key));
}

/** The "#unbased" marks of a push: keys without a base that the remote lacks or marked too. */
export function unbasedMarksForPush(
  withoutBase: readonly UnbasedKey[],
  omitted: readonly string[],
  remoteRaw: unknown,
  reference: number,
): Partial<Record<UnbasedKey, string>> {
  const raw = isRecord(remoteRaw) ? remoteRaw : {};
  const remoteMarks = validUnbasedMarks(remoteRaw, reference);
  const referenceText = new Date(reference).toISOString();
  const marks: Partial<Record<UnbasedKey, string>> = {};
  for (const key of withoutBase) {
    if (omitted.includes(key)) continue;
    const remoteMark = remoteMarks.get(key);
    if (Object.hasOwn(raw, key) && remoteMark === undefined) continue;
    marks[key] = remoteMark !== undefined && Date.parse(remoteMark) <= reference ? remoteMark : referenceText;
  }
  return marks;
}

/**
 * After a pull: for each key the remote marked unbased while this device has a base, this device's
 * value joins the remote's, so an unbased writer cannot undo what this device knew.
 */
export function absorbUnbasedRemote(
  local: UserSettings,
  merged: UserSettings,
  remoteRaw: unknown,
  withoutBase: readonly UnbasedKey[],
  reference: number,
): { record: UserSettings; pushAgain: boolean } {
  const marks = validUnbasedMarks(remoteRaw, reference);
  let record = merged;
  let pushAgain = false;
  for (const key of UNBASED_KEYS) {
    if (!marks.has(key) || withoutBase.includes(key)) continue;
    const value =
      key === 'protectedViews'
        ? [...new Set([...merged.protectedViews, ...local.protectedViews])]
        : mergeDismissedSuggestions(local.dismissedSuggestions, merged.dismissedSuggestions);
    if (settingsFingerprint(value) !== settingsFingerprint(merged[key])) {
      record = { ...record, [key]: value };
      pushAgain = true;
    }
  }
  return { record, pushAgain };
}

/** Keys to remember as unbased after a pull. */
export function unbasedAfterPull(
  withoutBase: readonly UnbasedKey[],
  previouslyUnbased: readonly string[],
  remoteRaw: unknown,
  reference: number,
): UnbasedKey[] {
  const raw = isRecord(remoteRaw) ? remoteRaw : {};
  const marks = validUnbasedMarks(remoteRaw, reference);
  return UNBASED_KEYS.filter(
    (key) => (withoutBase.includes(key) && marks.has(key)) || (!Object.hasOwn(raw, key) && previouslyUnbased.includes(key)),
  );
}
