// The settings file: a plain JSON snapshot of one person's customisation (no notes, files, PINs or
// private calendar links), read back in a fixed order of checks, restored over the current
// settings, or used to put them back to their defaults. This module is the logic; the device's own
// preferences are reached through the `DevicePreferences` seam and the file is saved by the caller.

import { isRecord, nextStamp, writeRegister, type RegisterMap } from '../itemStyles/registers';
import type { ItemStyles } from '../itemStyles/itemStyles';
import { defaultSettings, normalizeSettings, type UserSettings } from '../settings/userSettings';
import { defaultTrackerSettings, type TrackerSettings } from '../trackers/trackerSettings';

export const SETTINGS_FILE_FORMAT = 'tessellarium-settings';
export const SETTINGS_FILE_VERSION = 1;
export const SETTINGS_FILE_MAX_BYTES = 5_242_880;
export const SYNCED_ROW_MAX_BYTES = 2_097_152;

/** Account keys replaced whole on a restore. */
export const PLAIN_KEYS = [
  'listPrefs', 'scopedListPrefs', 'tasksShowDone', 'sinkCheckedTasks', 'groupCheckedTasks', 'taskConfetti', 'taskCheckboxEffects',
  'checkedTaskStyle', 'taskDoneStamp', 'typedSymbols', 'linkSuggestions', 'confirmTrash', 'confirmArchive', 'spaces', 'autoDeleteTrashDays',
  'colorTheme', 'viewMode', 'hiddenViews', 'viewOrder', 'hiddenInAll', 'archivedInAll', 'includeSubfolders', 'startView', 'editorMode',
  'lineSpacing', 'nestedNumbers', 'pageNumbers', 'journalTitleFormat', 'journalTitleSuffix', 'journalTitlePattern', 'dateOrder', 'clock',
  'weekStart', 'measurementUnits', 'tintNotes', 'noteColorStyle', 'folderSort', 'sidebarBrowse', 'imageSpaceSaver', 'imageSpaceSaverLevel',
  'imageStripMetadata', 'imagePhotoLocation', 'imageContactCeiling', 'calendar', 'checkIn', 'pwGen', 'favoriteTags',
] as const satisfies readonly (keyof UserSettings)[];
/** Register maps a restore makes exactly the file's. */
const EXACT_MAPS = ['formatBar', 'dashboard'] as const satisfies readonly (keyof UserSettings)[];
/** Register maps a restore merges entry by entry. */
const MERGE_MAPS = ['customThemes', 'customIcons', 'themeIcons', 'graphViews', 'itemStyles', 'spaceSlots'] as const satisfies readonly (keyof UserSettings)[];
const ACCOUNT_KEYS: readonly string[] = [...PLAIN_KEYS, ...EXACT_MAPS, ...MERGE_MAPS];
export const TRACKER_PREF_KEYS = ['activeBuiltins', 'habits', 'weightUnit', 'waterUnit', 'caffeineUnit', 'bloodGlucoseUnit'] as const;
type TrackerPrefs = Partial<Pick<TrackerSettings, (typeof TRACKER_PREF_KEYS)[number]>>;

export const DEVICE_KEYS = [
  'theme', 'quickThemes', 'seasonalEffect', 'appZoom', 'codeWrap', 'lineNumbers', 'footerDivider', 'charCount', 'toolbarVisible', 'barPosition',
  'sourcePreview', 'sourcePreviewFirst', 'fullScreenScale', 'viewMode', 'openInTabs', 'reopenLastOpen', 'checkInCardShown', 'medicationCardShown',
  'journalCalendarShown', 'journalCalendarMood', 'calendarHiddenKinds', 'calendarTrackers', 'calendarWellness', 'language', 'singleKeys',
] as const;

export type SettingsGroup = 'design' | 'editor' | 'layout' | 'toolbar' | 'home' | 'dates' | 'trackers' | 'language';
const IMAGE_KEYS = ['imageSpaceSaver', 'imageSpaceSaverLevel', 'imageStripMetadata', 'imagePhotoLocation', 'imageContactCeiling'];
/** Each group with its device and account keys; the trackers group also holds every tracker preference. */
export const SETTINGS_GROUPS: readonly { id: SettingsGroup; device: readonly string[]; account: readonly string[] }[] = [
  { id: 'design', device: ['theme', 'quickThemes', 'seasonalEffect', 'appZoom'], account: ['colorTheme', 'customThemes', 'customIcons', 'themeIcons', 'itemStyles', 'tintNotes', 'noteColorStyle'] },
  {
    id: 'editor',
    device: ['codeWrap', 'lineNumbers', 'footerDivider', 'charCount', 'toolbarVisible', 'barPosition', 'sourcePreview', 'sourcePreviewFirst', 'fullScreenScale'],
    account: ['editorMode', 'lineSpacing', 'nestedNumbers', 'pageNumbers', 'typedSymbols', 'linkSuggestions', 'tasksShowDone', 'sinkCheckedTasks', 'groupCheckedTasks', 'taskConfetti', 'taskCheckboxEffects', 'checkedTaskStyle', 'taskDoneStamp', ...IMAGE_KEYS, 'pwGen'],
  },
  {
    id: 'layout',
    device: ['viewMode', 'openInTabs', 'reopenLastOpen'],
    account: ['viewMode', 'listPrefs', 'scopedListPrefs', 'hiddenViews', 'viewOrder', 'hiddenInAll', 'archivedInAll', 'includeSubfolders', 'startView', 'spaces', 'spaceSlots', 'folderSort', 'sidebarBrowse', 'favoriteTags', 'graphViews', 'confirmTrash', 'confirmArchive', 'autoDeleteTrashDays'],
  },
  { id: 'toolbar', device: [], account: ['formatBar'] },
  { id: 'home', device: [], account: ['dashboard'] },
  {
    id: 'dates',
    device: ['journalCalendarShown', 'journalCalendarMood', 'calendarHiddenKinds', 'calendarTrackers', 'calendarWellness'],
    account: ['dateOrder', 'clock', 'weekStart', 'measurementUnits', 'journalTitleFormat', 'journalTitleSuffix', 'journalTitlePattern', 'calendar'],
  },
  { id: 'trackers', device: ['checkInCardShown', 'medicationCardShown'], account: ['checkIn'] },
  { id: 'language', device: ['language', 'singleKeys'], account: [] },
];

/** The settings file as written. */
export interface SettingsBackupFile {
  format: typeof SETTINGS_FILE_FORMAT;
  version: number;
  exportedAt: string;
  account: Record<string, unknown> & { trackerPrefs: TrackerPrefs };
  device: Record<string, unknown>;
}

/** A file read back: the recognised and normalised parts, and the groups it holds (never empty). */
export interface ParsedSettingsBackup {
  exportedAt: string | null;
  account: Partial<UserSettings>;
  trackerPrefs: TrackerPrefs;
  device: Record<string, unknown>;
  groups: SettingsGroup[];
}

/** The five texts a file can be refused with, and the one of a restore too large to sync. */
export type SettingsFileWords = { tooLarge: string; notJson: string; notSettings: string; newer: string; empty: string };

export class SettingsBackupError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'SettingsBackupError';
  }
}

/** The device's own preferences: their values for the file, and a setter for each valid one. */
export interface DevicePreferences {
  snapshot(): Partial<Record<(typeof DEVICE_KEYS)[number], unknown>>;
  apply(values: Record<string, unknown>, themes: { customThemes: RegisterMap; themeIcons: RegisterMap }): void;
  reset(): void;
}

/** Item styles as the file carries them: no calendar-feed keys, no `space` field, no empty entries. */
function cleanItemStyles(styles: unknown): ItemStyles {
  const out: ItemStyles = {};
  if (!isRecord(styles)) return out;
  for (const [key, entry] of Object.entries(styles)) {
    if (key.startsWith('c:') || !isRecord(entry)) continue;
    const { space: _space, ...fields } = entry as RegisterMap;
    if (Object.keys(fields).length > 0) out[key] = fields;
  }
  return out;
}

function withoutAlias(options: UserSettings['pwGen']): Record<string, unknown> {
  const { aliasEmail: _email, aliasDomain: _domain, ...rest } = options;
  return rest;
}

/** The file's object for the settings and device preferences given. */
export function buildSettingsBackupFile(settings: UserSettings, device: Record<string, unknown>, now: number = Date.now()): SettingsBackupFile {
  const account: Record<string, unknown> = {};
  for (const key of ACCOUNT_KEYS) account[key] = settings[key as keyof UserSettings];
  account.pwGen = withoutAlias(settings.pwGen);
  account.itemStyles = cleanItemStyles(settings.itemStyles);
  const trackerPrefs: TrackerPrefs = Object.fromEntries(TRACKER_PREF_KEYS.map((key) => [key, settings.trackerSettings[key]]));
  const deviceOut: Record<string, unknown> = {};
  for (const key of DEVICE_KEYS) if (device[key] !== undefined) deviceOut[key] = device[key];
  return { format: SETTINGS_FILE_FORMAT, version: SETTINGS_FILE_VERSION, exportedAt: new Date(now).toISOString(), account: { ...account, trackerPrefs }, device: deviceOut };
}

/** The file's name for a local date: "tessellarium-settings-YYYY-MM-DD.json". */
export function settingsBackupFileName(date: Date = new Date()): string {
  const pad = (value: number) => String(value).padStart(2, '0');
  return `tessellarium-settings-${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}.json`;
}

/** The file's bytes: pretty-printed JSON. */
export function settingsBackupJson(file: SettingsBackupFile): string {
  return JSON.stringify(file, null, 2);
}

/**
 * Reads a settings file in order: its size, JSON, format and version, then the recognised keys
 * normalised and the groups it holds. Throws `SettingsBackupError` with exactly one of the texts.
 */
export async function parseSettingsBackupFile(file: Blob, words: SettingsFileWords, now: number = Date.now()): Promise<ParsedSettingsBackup> {
  if (file.size > SETTINGS_FILE_MAX_BYTES) throw new SettingsBackupError(words.tooLarge);
  let value: unknown;
  try {
    value = JSON.parse(await file.text());
  } catch {
    throw new SettingsBackupError(words.notJson);
  }
  if (!isRecord(value) || value.format !== SETTINGS_FILE_FORMAT || typeof value.version !== 'number' || !Number.isInteger(value.version) || value.version < 1) {
    throw new SettingsBackupError(words.notSettings);
  }
  if (value.version > SETTINGS_FILE_VERSION) throw new SettingsBackupError(words.newer);
  const exportedAt = typeof value.exportedAt === 'string' && !Number.isNaN(Date.parse(value.exportedAt)) ? value.exportedAt : null;
  const accountIn = isRecord(value.account) ? value.account : {};
  const device = isRecord(value.device) ? value.device : {};

  const present = ACCOUNT_KEYS.filter((key) => Object.hasOwn(accountIn, key));
  const normalised = normalizeSettings(Object.fromEntries(present.map((key) => [key, accountIn[key]])), now);
  const account: Partial<UserSettings> = {};
  for (const key of present) (account as Record<string, unknown>)[key] = normalised[key as keyof UserSettings];
  if (account.itemStyles) account.itemStyles = cleanItemStyles(account.itemStyles);

  const trackerIn = isRecord(accountIn.trackerPrefs) ? accountIn.trackerPrefs : {};
  const trackerKeys = TRACKER_PREF_KEYS.filter((key) => Object.hasOwn(trackerIn, key));
  const trackerNormal = normalizeSettings({ trackerSettings: { ...defaultTrackerSettings(), ...trackerIn } }, now).trackerSettings;
  const trackerPrefs: TrackerPrefs = Object.fromEntries(trackerKeys.map((key) => [key, trackerNormal[key]]));

  const groups = SETTINGS_GROUPS.filter(
    (group) =>
      group.account.some((key) => Object.hasOwn(account, key)) ||
      group.device.some((key) => Object.hasOwn(device, key)) ||
      (group.id === 'trackers' && trackerKeys.length > 0),
  ).map((group) => group.id);
  if (groups.length === 0) throw new SettingsBackupError(words.empty);
  return { exportedAt, account, trackerPrefs, device, groups };
}

/** True when the settings, as JSON in UTF-8, fit one synced settings row. */
export function settingsFitSyncedRow(settings: UserSettings): boolean {
  return new TextEncoder().encode(JSON.stringify(settings)).length <= SYNCED_ROW_MAX_BYTES;
}

/** Every entry of the file or the current map takes the file's value (null when absent), freshly stamped. */
function exactMap(current: RegisterMap, file: RegisterMap, now: number): RegisterMap {
  const out: RegisterMap = {};
  for (const key of new Set([...Object.keys(current), ...Object.keys(file)])) {
    const value = Object.hasOwn(file, key) ? (file[key]?.v ?? null) : null;
    out[key] = { v: value, at: nextStamp(current[key]?.at, now) };
  }
  return out;
}

function writeValues(current: RegisterMap, file: RegisterMap, now: number, skip: (key: string) => boolean = () => false): RegisterMap {
  let out = current;
  for (const [key, register] of Object.entries(file)) if (register.v !== null && !skip(key)) out = writeRegister(out, key, register.v, now);
  return out;
}

/**
 * The current settings with a parsed file's account part restored over them. Throws
 * `SettingsBackupError` with `tooLarge` when the result would not fit a synced row.
 */
export function applyAccountSettingsBackup(current: UserSettings, parsed: ParsedSettingsBackup, tooLarge: string, now: number = Date.now()): UserSettings {
  const next: UserSettings = { ...current };
  const file = parsed.account;
  for (const key of PLAIN_KEYS) if (Object.hasOwn(file, key)) (next as Record<string, unknown>)[key] = file[key];
  if (file.pwGen) next.pwGen = { ...file.pwGen, aliasEmail: current.pwGen.aliasEmail, aliasDomain: current.pwGen.aliasDomain };
  if (file.calendar) {
    const mine = current.calendar;
    const kinds = { ...file.calendar.reminderTitleKinds };
    kinds.vault = kinds.vault && mine.reminderTitles && mine.reminderTitleKinds.vault;
    kinds.medications = kinds.medications && mine.reminderTitles && mine.reminderTitleKinds.medications;
    next.calendar = { ...file.calendar, reminderTitleKinds: kinds, privateVaultReminders: !kinds.vault };
  }
  if (current.imageStripMetadata === 'on') next.imageStripMetadata = 'on';
  for (const key of EXACT_MAPS) if (file[key]) next[key] = exactMap(current[key], file[key], now);
  if (file.itemStyles) {
    const deleted = new Set(current.foldersDeleted.map((record) => `f:${record.id}`));
    const styles: ItemStyles = { ...current.itemStyles };
    for (const [key, fields] of Object.entries(file.itemStyles)) {
      if (key.startsWith('c:') || deleted.has(key)) continue;
      const merged = writeValues(styles[key] ?? {}, fields, now, (field) => field === 'space');
      if (Object.keys(merged).length > 0) styles[key] = merged;
    }
    next.itemStyles = styles;
  }
  for (const key of MERGE_MAPS) if (key !== 'itemStyles' && file[key]) next[key] = writeValues(current[key], file[key], now);
  next.trackerSettings = { ...current.trackerSettings, ...parsed.trackerPrefs };
  const result = normalizeSettings(next, now);
  if (!settingsFitSyncedRow(result)) throw new SettingsBackupError(tooLarge);
  return result;
}

/** Checks a parsed file's device part key by key; only valid values come back. */
export function validDeviceValues(device: Record<string, unknown>, languages: readonly string[], zoomChoices: readonly number[], scaleChoices: readonly number[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  const THEME_ID = /^(?:default|warm-cream|slate|sage|soft-dark|navy-depths|oled|custom:[a-z0-9]{1,24})$/;
  const BOOLEAN_KEYS = ['seasonalEffect', 'codeWrap', 'lineNumbers', 'footerDivider', 'charCount', 'toolbarVisible', 'sourcePreview', 'sourcePreviewFirst', 'openInTabs', 'reopenLastOpen', 'checkInCardShown', 'medicationCardShown', 'journalCalendarShown', 'journalCalendarMood', 'calendarWellness', 'singleKeys'];
  if (isRecord(device.theme)) out.theme = device.theme;
  if (isRecord(device.quickThemes)) {
    const pick = (list: unknown) => (Array.isArray(list) ? list.filter((id): id is string => typeof id === 'string' && THEME_ID.test(id)).slice(0, 3) : undefined);
    const light = pick(device.quickThemes.light);
    const dark = pick(device.quickThemes.dark);
    if (light || dark) out.quickThemes = { ...(light ? { light } : {}), ...(dark ? { dark } : {}) };
  }
  for (const key of BOOLEAN_KEYS) if (typeof device[key] === 'boolean') out[key] = device[key];
  if (device.barPosition === 'top' || device.barPosition === 'bottom') out.barPosition = device.barPosition;
  if (device.viewMode === 'auto' || device.viewMode === 'list' || device.viewMode === 'grid') out.viewMode = device.viewMode;
  if (typeof device.appZoom === 'number' && zoomChoices.includes(device.appZoom)) out.appZoom = device.appZoom;
  if (typeof device.fullScreenScale === 'number' && scaleChoices.includes(device.fullScreenScale)) out.fullScreenScale = device.fullScreenScale;
  if (Array.isArray(device.calendarHiddenKinds)) {
    const kinds = new Set(['event', 'journal', 'note', 'task', 'contact', 'vault']);
    out.calendarHiddenKinds = device.calendarHiddenKinds.filter((kind) => typeof kind === 'string' && kinds.has(kind));
  }
  if (Array.isArray(device.calendarTrackers)) out.calendarTrackers = device.calendarTrackers.filter((id) => typeof id === 'string' && id.length >= 1 && id.length <= 64);
  if (device.language === 'system' || (typeof device.language === 'string' && languages.includes(device.language))) out.language = device.language;
  return out;
}

/**
 * The current settings with the synced preferences at their defaults: plain keys, the password
 * generator (keeping its alias fields), the format bar and Home emptied, the tracker preferences.
 * Custom themes, icons, item styles, spaces and subscribed calendars are kept.
 */
export function resetAccountSettings(current: UserSettings, now: number = Date.now()): UserSettings {
  const defaults = defaultSettings();
  const next: UserSettings = { ...current };
  for (const key of PLAIN_KEYS) (next as Record<string, unknown>)[key] = defaults[key];
  next.pwGen = { ...defaults.pwGen, aliasEmail: current.pwGen.aliasEmail, aliasDomain: current.pwGen.aliasDomain };
  for (const key of EXACT_MAPS) next[key] = exactMap(current[key], {}, now);
  const trackerDefaults = defaultTrackerSettings();
  next.trackerSettings = { ...current.trackerSettings, ...Object.fromEntries(TRACKER_PREF_KEYS.map((key) => [key, trackerDefaults[key]])) };
  return normalizeSettings(next, now);
}
