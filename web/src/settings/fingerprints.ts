// Fingerprints of settings values: a short, order-independent digest of each plain key of the last
// synced record, so a later merge can tell which keys this device changed since.

import { DEVICE_LOCAL_FIELDS, PIN_CREDENTIAL_FIELDS, type UserSettings } from './userSettings';
import { fnv1a32 } from '../core/hash';

function canonical(value: unknown): string {
  if (value === undefined) return 'undefined';
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (typeof value === 'object' && value !== null) {
    const record = value as Record<string, unknown>;
    const keys = Object.keys(record).filter((key) => record[key] !== undefined).sort();
    return `{${keys.map((key) => `${JSON.stringify(key)}:${canonical(record[key])}`).join(',')}}`;
  }
  return JSON.stringify(value) ?? 'undefined';
}

/** FNV-1a over the UTF-16 code units of the canonical text, with the text's length. */
export function settingsFingerprint(value: unknown): string {
  const text = canonical(value);
  return `${fnv1a32(text).toString(16)}:${text.length}`;
}

/** Keys merged by their own rules rather than by fingerprint. */
export const SPECIAL_KEYS: ReadonlySet<string> = new Set([
  'settingsRev', 'notesCreated', 'folders', 'foldersDeleted', 'itemStyles', 'spaceSlots', 'deviceLabels', 'extensionKeys',
  'customThemes', 'customIcons', 'themeIcons', 'graphViews', 'calendarFeeds', 'formatBar', 'dashboard', 'pinnedTabs',
  'defaultTemplates', 'factors', 'customHabits', 'medications', 'trackerSettings', 'favoriteTags', 'dismissedAnnouncements',
  'dismissedSuggestions', 'welcomeNoteSeeded', 'importHintDismissed', 'milestonesSeen', 'firstSeenAt', 'ratingDone',
  'importPromptDismissed', 'clipperHintDismissed', ...PIN_CREDENTIAL_FIELDS, ...DEVICE_LOCAL_FIELDS, 'protectedViews',
]);

export function isPlainKey(key: string): boolean {
  return !key.startsWith('#') && !SPECIAL_KEYS.has(key);
}

export function pinCredentials(record: Partial<UserSettings>): unknown[] {
  return PIN_CREDENTIAL_FIELDS.map((field) => record[field] ?? null);
}

export function pinFingerprint(record: Partial<UserSettings>): string {
  return settingsFingerprint(pinCredentials(record));
}

export function syncedFingerprints(
  record: UserSettings,
  withPin: boolean,
  unheldKeys: readonly string[] = [],
  unbasedKeys: readonly string[] = [],
): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(record)) if (isPlainKey(key)) out[key] = settingsFingerprint(value);
  if (withPin) out['#pin'] = pinFingerprint(record);
  out['#protectedViews'] = JSON.stringify(record.protectedViews);
  if (unheldKeys.length > 0) out['#unheld'] = JSON.stringify(unheldKeys);
  if (unbasedKeys.length > 0) out['#unbased'] = JSON.stringify(unbasedKeys);
  return out;
}
