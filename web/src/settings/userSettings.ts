// The one record of the user's preferences. Every stored or received copy passes through
// `normalizeSettings`, so readers always see every field with a valid value; keys this version
// does not know are kept, so a newer writer's fields survive an older reader.

import { normalizeEffectChoice, RANDOM_EFFECT } from '../checkboxEffects/catalogue';
import { normalizeDeletedFolders, normalizeFolders, type Folder, type FolderDeletion } from '../folders/folders';
import { normalizeItemStyles, type ItemStyles } from '../itemStyles/itemStyles';
import { isRecord, type RegisterMap } from '../itemStyles/registers';
import { normalizePasswordOptions, defaultPasswordOptions, type PasswordGeneratorOptions } from '../passwordGenerator/options';
import { normalizeSpaceSlots } from '../spaces/spaces';
import {
  defaultTrackerSettings,
  normalizeCustomHabits,
  normalizeFactors,
  normalizeTrackerSettings,
  type TrackerSettings,
} from '../trackers/trackerSettings';
import { normalizeListPrefsSet, normalizeScopedListPrefs, type ListPrefsSet, type ScopedListPrefs } from './listPrefs';
import { REGISTRY_RULES } from './registries';
import { normalizeCalendarPrefs, normalizeCheckInPrefs, normalizePageNumbers, type CalendarPrefs, type CheckInPrefs, type PageNumbers } from './pagePrefs';

export interface UserSettings {
  favoriteTags: string[];
  dismissedAnnouncements: string[];
  dismissedSuggestions: string[];
  welcomeNoteSeeded: boolean;
  importHintDismissed: boolean;
  pinTimeoutMinutes: number;
  appLockTimeoutMinutes: number;
  listPrefs: ListPrefsSet;
  scopedListPrefs: Record<string, ScopedListPrefs>;
  tasksShowDone: boolean;
  sinkCheckedTasks: boolean;
  groupCheckedTasks: boolean;
  taskConfetti: boolean;
  taskCheckboxEffects: string[];
  checkedTaskStyle: 'fade-strike' | 'fade' | 'strike' | 'none';
  taskDoneStamp: boolean;
  agentFolder: string | null;
  typedSymbols: boolean;
  linkSuggestions: boolean;
  confirmTrash: boolean;
  confirmArchive: boolean;
  dmsWipesStorage?: boolean;
  spaces: boolean;
  spaceSlots: RegisterMap;
  autoProtectLogins: boolean;
  pinSalt: string | null;
  pinHash: string | null;
  pinIterations: number | null;
  pinWrapSalt: string | null;
  pinWrapIV: string | null;
  pinWrapCiphertext: string | null;
  pinWrapIterations: number | null;
  biometricEnabled: boolean;
  appLockEnabled: boolean;
  medications: unknown[];
  trackerSettings: TrackerSettings;
  autoDeleteTrashDays: number;
  colorTheme: 'default' | 'warm-cream' | 'slate' | 'sage' | 'soft-dark' | 'navy-depths' | 'oled';
  viewMode: 'auto' | 'list' | 'grid';
  hiddenViews: string[];
  protectedViews: string[];
  viewOrder: string[];
  hiddenInAll: string[];
  archivedInAll: boolean;
  includeSubfolders: boolean;
  startView: string;
  editorMode: 'formatted' | 'markdown';
  lineSpacing: 'tight' | 'compact' | 'normal';
  nestedNumbers: 'flat' | 'outline';
  pageNumbers: PageNumbers;
  journalTitleFormat: 'long' | 'iso' | 'iso-weekday' | 'short' | 'numeric';
  journalTitleSuffix: string;
  journalTitlePattern: string;
  dateOrder: 'auto' | 'dmy' | 'mdy' | 'ymd';
  clock: 'auto' | 'h23' | 'h12';
  weekStart: 'auto' | 'mon' | 'sun' | 'sat';
  measurementUnits: 'metric' | 'imperial';
  folders: Folder[];
  foldersDeleted: FolderDeletion[];
  itemStyles: ItemStyles;
  deviceLabels: RegisterMap;
  extensionKeys: RegisterMap;
  customThemes: RegisterMap;
  customIcons: RegisterMap;
  themeIcons: RegisterMap;
  graphViews: RegisterMap;
  calendarFeeds: RegisterMap;
  formatBar: RegisterMap;
  dashboard: RegisterMap;
  pinnedTabs: RegisterMap;
  defaultTemplates: RegisterMap;
  tintNotes: boolean;
  noteColorStyle: 'background' | 'accent';
  folderSort: { field: 'name' | 'entries' | 'custom'; dir: 'asc' | 'desc' };
  sidebarBrowse: 'tags' | 'folders';
  imageSpaceSaver: 'on' | 'off';
  imageSpaceSaverLevel: 'standard' | 'small' | 'tiny';
  imageStripMetadata: 'on' | 'off';
  imagePhotoLocation: 'on' | 'off';
  imageContactCeiling: 'on' | 'off';
  notesCreated: number;
  milestonesSeen: string[];
  firstSeenAt: string | null;
  ratingDone: boolean;
  importPromptDismissed: boolean;
  clipperHintDismissed: boolean;
  calendar: CalendarPrefs;
  checkIn: CheckInPrefs;
  factors: Record<string, unknown>[];
  customHabits: Record<string, unknown>[];
  settingsRev: number;
  pwGen: PasswordGeneratorOptions;
  personaCountry: string;
  [unknownKey: string]: unknown;
}

export const PIN_CREDENTIAL_FIELDS = ['pinSalt', 'pinHash', 'pinIterations', 'pinWrapSalt', 'pinWrapIV', 'pinWrapCiphertext', 'pinWrapIterations'] as const;
export const PIN_WRAP_FIELDS = ['pinWrapSalt', 'pinWrapIV', 'pinWrapCiphertext', 'pinWrapIterations'] as const;
export const PIN_RECORD_FIELDS = [...PIN_CREDENTIAL_FIELDS, 'appLockEnabled', 'biometricEnabled'] as const;
export const pinRecordFields = PIN_RECORD_FIELDS;
export const DEVICE_LOCAL_FIELDS = ['appLockEnabled', 'appLockTimeoutMinutes', 'pinTimeoutMinutes'] as const;
export const SUGGESTIONS_KEPT = 2000;

export function defaultSettings(): UserSettings {
  return {
    favoriteTags: [],
    dismissedAnnouncements: [],
    dismissedSuggestions: [],
    welcomeNoteSeeded: false,
    importHintDismissed: false,
    pinTimeoutMinutes: 5,
    appLockTimeoutMinutes: 5,
    listPrefs: normalizeListPrefsSet(undefined),
    scopedListPrefs: {},
    tasksShowDone: false,
    sinkCheckedTasks: true,
    groupCheckedTasks: false,
    taskConfetti: true,
    taskCheckboxEffects: [RANDOM_EFFECT],
    checkedTaskStyle: 'fade-strike',
    taskDoneStamp: true,
    agentFolder: null,
    typedSymbols: false,
    linkSuggestions: true,
    confirmTrash: true,
    confirmArchive: true,
    spaces: true,
    spaceSlots: {},
    autoProtectLogins: false,
    pinSalt: null,
    pinHash: null,
    pinIterations: null,
    pinWrapSalt: null,
    pinWrapIV: null,
    pinWrapCiphertext: null,
    pinWrapIterations: null,
    biometricEnabled: false,
    appLockEnabled: false,
    medications: [],
    trackerSettings: defaultTrackerSettings(),
    autoDeleteTrashDays: 30,
    colorTheme: 'default',
    viewMode: 'list',
    hiddenViews: [],
    protectedViews: [],
    viewOrder: [],
    hiddenInAll: [],
    archivedInAll: false,
    includeSubfolders: false,
    startView: 'home',
    editorMode: 'formatted',
    lineSpacing: 'compact',
    nestedNumbers: 'flat',
    pageNumbers: normalizePageNumbers(undefined),
    journalTitleFormat: 'long',
    journalTitleSuffix: '',
    journalTitlePattern: '',
    dateOrder: 'auto',
    clock: 'auto',
    weekStart: 'auto',
    measurementUnits: 'metric',
    folders: [],
    foldersDeleted: [],
    itemStyles: {},
    deviceLabels: {},
    extensionKeys: {},
    customThemes: {},
    customIcons: {},
    themeIcons: {},
    graphViews: {},
    calendarFeeds: {},
    formatBar: {},
    dashboard: {},
    pinnedTabs: {},
    defaultTemplates: {},
    tintNotes: true,
    noteColorStyle: 'accent',
    folderSort: { field: 'name', dir: 'asc' },
    sidebarBrowse: 'tags',
    imageSpaceSaver: 'on',
    imageSpaceSaverLevel: 'standard',
    imageStripMetadata: 'on',
    imagePhotoLocation: 'on',
    imageContactCeiling: 'on',
    notesCreated: 0,
    milestonesSeen: [],
    firstSeenAt: null,
    ratingDone: false,
    importPromptDismissed: false,
    clipperHintDismissed: false,
    calendar: normalizeCalendarPrefs(undefined),
    checkIn: normalizeCheckInPrefs(undefined),
    factors: [],
    customHabits: [],
    settingsRev: 0,
    pwGen: defaultPasswordOptions(),
    personaCountry: '',
  };
}

type Rule = (value: unknown, now: number, input: Record<string, unknown>) => unknown;
const SKIP = Symbol('skip');

const bool: Rule = (value) => (typeof value === 'boolean' ? value : SKIP);
const texts: Rule = (value) => (Array.isArray(value) ? value.filter((entry) => typeof entry === 'string') : SKIP);
const choice =
  (...allowed: string[]): Rule =>
  (value) =>
    typeof value === 'string' && allowed.includes(value) ? value : SKIP;
const cut =
  (max: number): Rule =>
  (value) =>
    typeof value === 'string' ? value.slice(0, max) : SKIP;
const minutes: Rule = (value) => (typeof value === 'number' && Number.isFinite(value) ? (value === 0 ? 5 : value) : SKIP);
const counter: Rule = (value) => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? Math.floor(value) : SKIP);
const nullableText: Rule = (value) => (value === null || typeof value === 'string' ? value : SKIP);
const nullableFinite: Rule = (value) => (value === null || (typeof value === 'number' && Number.isFinite(value)) ? value : SKIP);
const nullableNumber: Rule = (value) => (value === null || typeof value === 'number' ? value : SKIP);
const registry =
  (field: string): Rule =>
  (value, now) =>
    REGISTRY_RULES[field]?.(value, now) ?? SKIP;

/** Suggestions as keys or '<key>#<n>' toggle counts; the last 2,000 kept. */
function dismissedSuggestions(value: unknown): unknown {
  if (!Array.isArray(value)) return SKIP;
  return value.filter((entry) => typeof entry === 'string').slice(-SUGGESTIONS_KEPT);
}

const RULES: Partial<Record<keyof UserSettings, Rule>> = {
  favoriteTags: texts,
  dismissedAnnouncements: texts,
  dismissedSuggestions,
  welcomeNoteSeeded: bool,
  importHintDismissed: bool,
  pinTimeoutMinutes: minutes,
  appLockTimeoutMinutes: (value, _now, input) => {
    const own = minutes(value, 0, input);
    if (own !== SKIP) return own;
    const fallback = minutes(input.pinTimeoutMinutes, 0, input);
    return fallback === SKIP ? 5 : fallback;
  },
  listPrefs: (value) => normalizeListPrefsSet(value),
  scopedListPrefs: (value) => normalizeScopedListPrefs(value),
  tasksShowDone: bool,
  sinkCheckedTasks: bool,
  groupCheckedTasks: bool,
  taskConfetti: bool,
  taskCheckboxEffects: (value) => (Array.isArray(value) ? normalizeEffectChoice(value) : SKIP),
  checkedTaskStyle: choice('fade-strike', 'fade', 'strike', 'none'),
  taskDoneStamp: bool,
  agentFolder: (value) => (value === null || (typeof value === 'string' && value.length <= 64) ? value : SKIP),
  typedSymbols: bool,
  linkSuggestions: bool,
  confirmTrash: bool,
  confirmArchive: bool,
  dmsWipesStorage: bool,
  spaces: bool,
  spaceSlots: (value, now) => normalizeSpaceSlots(value, now),
  autoProtectLogins: bool,
  pinSalt: nullableText,
  pinHash: nullableText,
  pinIterations: nullableFinite,
  pinWrapSalt: nullableText,
  pinWrapIV: nullableText,
  pinWrapCiphertext: nullableText,
  pinWrapIterations: nullableNumber,
  biometricEnabled: bool,
  appLockEnabled: bool,
  medications: (value) => (Array.isArray(value) ? value : SKIP),
  trackerSettings: (value) => normalizeTrackerSettings(value),
  autoDeleteTrashDays: (value) => (typeof value === 'number' && Number.isInteger(value) && (value === 0 || value >= 30) ? value : SKIP),
  colorTheme: (value) => (value === 'cool-white' ? 'slate' : choice('default', 'warm-cream', 'slate', 'sage', 'soft-dark', 'navy-depths', 'oled')(value, 0, {})),
  viewMode: choice('auto', 'list', 'grid'),
  hiddenViews: texts,
  protectedViews: texts,
  viewOrder: texts,
  hiddenInAll: texts,
  archivedInAll: bool,
  includeSubfolders: bool,
  startView: (value) => (typeof value === 'string' ? value : SKIP),
  editorMode: choice('formatted', 'markdown'),
  lineSpacing: choice('tight', 'compact', 'normal'),
  nestedNumbers: choice('flat', 'outline'),
  pageNumbers: (value) => normalizePageNumbers(value),
  journalTitleFormat: choice('long', 'iso', 'iso-weekday', 'short', 'numeric'),
  journalTitleSuffix: cut(60),
  journalTitlePattern: cut(60),
  dateOrder: choice('auto', 'dmy', 'mdy', 'ymd'),
  clock: choice('auto', 'h23', 'h12'),
  weekStart: choice('auto', 'mon', 'sun', 'sat'),
  measurementUnits: choice('metric', 'imperial'),
  folders: (value) => normalizeFolders(value),
  foldersDeleted: (value, now) => normalizeDeletedFolders(value, now),
  itemStyles: (value, now) => normalizeItemStyles(value, now),
  deviceLabels: registry('deviceLabels'),
  extensionKeys: registry('extensionKeys'),
  customThemes: registry('customThemes'),
  customIcons: registry('customIcons'),
  themeIcons: registry('themeIcons'),
  graphViews: registry('graphViews'),
  calendarFeeds: registry('calendarFeeds'),
  formatBar: registry('formatBar'),
  dashboard: registry('dashboard'),
  pinnedTabs: registry('pinnedTabs'),
  defaultTemplates: registry('defaultTemplates'),
  tintNotes: bool,
  noteColorStyle: choice('background', 'accent'),
  folderSort: (value) => {
    const input = isRecord(value) ? value : {};
    const field = input.field === 'entries' || input.field === 'custom' ? input.field : 'name';
    return { field, dir: input.dir === 'desc' ? 'desc' : 'asc' };
  },
  sidebarBrowse: choice('tags', 'folders'),
  imageSpaceSaver: choice('on', 'off'),
  imageSpaceSaverLevel: choice('standard', 'small', 'tiny'),
  imageStripMetadata: choice('on', 'off'),
  imagePhotoLocation: choice('on', 'off'),
  imageContactCeiling: choice('on', 'off'),
  notesCreated: counter,
  milestonesSeen: texts,
  firstSeenAt: (value) => (typeof value === 'string' && !Number.isNaN(Date.parse(value)) ? value : SKIP),
  ratingDone: bool,
  importPromptDismissed: bool,
  clipperHintDismissed: bool,
  calendar: (value) => normalizeCalendarPrefs(value),
  checkIn: (value) => normalizeCheckInPrefs(value),
  factors: (value) => normalizeFactors(value),
  customHabits: (value) => normalizeCustomHabits(value),
  settingsRev: counter,
  pwGen: (value) => normalizePasswordOptions(value),
  personaCountry: (value) => (typeof value === 'string' && /^[A-Z]{2}$/.test(value) ? value : SKIP),
};

/** Keys a payload carries for the merge that never belong to the record itself. */
const TRANSPORT_KEYS = new Set(['#settingsObject', '#unbased']);

export function normalizeSettings(value: unknown, now: number = Date.now()): UserSettings {
  const out = defaultSettings();
  if (!isRecord(value)) return out;
  const target = out as Record<string, unknown>;
  for (const [key, given] of Object.entries(value)) {
    if (!Object.hasOwn(out, key) && !Object.hasOwn(RULES, key) && !TRANSPORT_KEYS.has(key) && key !== '__proto__') target[key] = given;
  }
  for (const [key, rule] of Object.entries(RULES) as [string, Rule][]) {
    const present = Object.hasOwn(value, key);
    // appLockTimeoutMinutes falls back to the PIN timeout when absent, so it always runs.
    if (!present && key !== 'appLockTimeoutMinutes') continue;
    const accepted = rule(present ? value[key] : undefined, now, value);
    if (accepted !== SKIP) target[key] = accepted;
  }
  const deleted = new Set(out.foldersDeleted.map((record) => record.id));
  if (deleted.size > 0) out.folders = out.folders.filter((folder) => !deleted.has(folder.id));
  return out;
}

/** Only the fields this version knows, for settings imported from a file. */
export function pickKnownSettings(value: unknown): UserSettings {
  if (!isRecord(value)) return defaultSettings();
  const known = new Set([...Object.keys(defaultSettings()), 'dmsWipesStorage']);
  return normalizeSettings(Object.fromEntries(Object.entries(value).filter(([key]) => known.has(key))));
}

/** Copies onto the record only the PIN record fields that changed between before and after. */
export function applyPinChanges(record: UserSettings, before: UserSettings, after: UserSettings): UserSettings {
  let out = record;
  for (const field of PIN_RECORD_FIELDS) {
    if (before[field] === after[field]) continue;
    if (out === record) out = { ...record };
    (out as Record<string, unknown>)[field] = after[field];
  }
  return out;
}

export function hasPinWrap(record: UserSettings): boolean {
  return typeof record.pinWrapSalt === 'string' && typeof record.pinWrapIV === 'string' && typeof record.pinWrapCiphertext === 'string';
}

export function settingsField<K extends keyof UserSettings & string>(
  record: UserSettings,
  setter: (change: (current: UserSettings) => UserSettings) => void,
): (key: K) => { value: UserSettings[K]; onChange: (value: UserSettings[K]) => void } {
  return (key) => ({
    value: record[key],
    onChange: (value) => setter((current) => ({ ...current, [key]: value })),
  });
}

export function toggleHiddenEntry(record: UserSettings, listKey: 'hiddenViews' | 'hiddenInAll' | 'protectedViews' | 'viewOrder', entry: string): UserSettings {
  if (listKey === 'hiddenInAll' && entry === 'archive') return { ...record, archivedInAll: !record.archivedInAll };
  const list = record[listKey];
  return { ...record, [listKey]: list.includes(entry) ? list.filter((item) => item !== entry) : [...list, entry] };
}

export function isShownInAll(record: UserSettings, entry: string): boolean {
  return entry === 'archive' ? record.archivedInAll : !record.hiddenInAll.includes(entry);
}

export function checkedTaskPlacement(sinkCheckedTasks: boolean, groupCheckedTasks: boolean): 'keep' | 'group' | 'sink' {
  if (!sinkCheckedTasks) return 'keep';
  return groupCheckedTasks ? 'group' : 'sink';
}
