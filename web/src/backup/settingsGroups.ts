// The settings a full backup carries beside its items: the groups written into its manifest, the
// same groups read back as a settings record for the restore's merge, and the names of the groups
// a restore would bring, for its preview.
import { isRecord, liveCount, type RegisterMap } from '../itemStyles/registers';
import { normalizeSettings, type UserSettings } from '../settings/userSettings';
import { defaultTrackerSettings } from '../trackers/trackerSettings';

const TRACKER_SETUP_KEYS = ['activeBuiltins', 'habits', 'archivedMedications', 'weightUnit', 'waterUnit', 'caffeineUnit', 'bloodGlucoseUnit'] as const;
const MAPS = ['itemStyles', 'spaceSlots', 'customThemes', 'customIcons', 'themeIcons'] as const;
const LISTS = ['factors', 'customHabits', 'medications'] as const;
const LATE_MAPS = ['calendarFeeds', 'dashboard', 'defaultTemplates'] as const;

const hasKeys = (value: unknown): value is Record<string, unknown> => isRecord(value) && Object.keys(value).length > 0;

/** The manifest's settings groups from a settings record, in their order, each only when present. */
export function manifestSettings(settings: UserSettings): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of MAPS) if (hasKeys(settings[key])) out[key] = settings[key];
  for (const key of LISTS) if (settings[key].length > 0) out[key] = settings[key];
  const trackers = settings.trackerSettings;
  if (trackers && trackers.customTrackers.length > 0) out.customTrackers = trackers.customTrackers;
  if (settings.favoriteTags.length > 0) out.favoriteTags = settings.favoriteTags;
  for (const key of LATE_MAPS) if (hasKeys(settings[key])) out[key] = settings[key];
  if (settings.agentFolder) out.agentFolder = settings.agentFolder;
  if (trackers) out.trackerSetup = Object.fromEntries(TRACKER_SETUP_KEYS.map((key) => [key, trackers[key]]));
  return out;
}

/**
 * A manifest's groups as settings fields: `customTrackers` and `trackerSetup` go back into the
 * tracker settings; every other group is the field of its name.
 */
export function settingsFieldsOf(groups: Record<string, unknown>): Record<string, unknown> {
  const { customTrackers, trackerSetup, ...fields } = groups;
  if (customTrackers === undefined && trackerSetup === undefined) return fields;
  const trackers: Record<string, unknown> = isRecord(fields.trackerSettings) ? { ...fields.trackerSettings } : {};
  if (isRecord(trackerSetup)) for (const key of TRACKER_SETUP_KEYS) if (key in trackerSetup) trackers[key] = trackerSetup[key];
  if (Array.isArray(customTrackers)) trackers.customTrackers = customTrackers;
  return { ...fields, trackerSettings: trackers };
}

export const CARRIED_GROUPS = ['calendarFeeds', 'dashboard', 'itemStyles', 'customThemes', 'favoriteTags', 'medications', 'trackers', 'spaces', 'agentFolder'] as const;
export type CarriedGroup = (typeof CARRIED_GROUPS)[number];

// A space register counts unless it only says a space is switched off.
const carriesSpaces = (slots: RegisterMap): boolean =>
  Object.entries(slots).some(([key, register]) => register.v !== null && !(key.endsWith('.on') && register.v === '0'));

/** The settings groups a backup's manifest would bring, each read as the settings record reads it. */
export function carriedGroups(groups: Record<string, unknown> | undefined, now: number = Date.now()): CarriedGroup[] {
  if (!groups) return [];
  const fields = settingsFieldsOf(groups);
  const read = normalizeSettings(fields, now);
  const defaults = defaultTrackerSettings();
  const trackersDiffer = TRACKER_SETUP_KEYS.some((key) => key !== 'archivedMedications' && JSON.stringify(read.trackerSettings[key]) !== JSON.stringify(defaults[key]));
  const carried: Record<CarriedGroup, boolean> = {
    calendarFeeds: liveCount(read.calendarFeeds) > 0,
    dashboard: liveCount(read.dashboard) > 0,
    itemStyles: hasKeys(read.itemStyles) || liveCount(read.customIcons) > 0,
    customThemes: liveCount(read.customThemes) > 0 || liveCount(read.themeIcons) > 0,
    favoriteTags: read.favoriteTags.length > 0,
    medications: read.medications.length > 0,
    trackers:
      read.factors.length > 0 ||
      read.customHabits.length > 0 ||
      read.trackerSettings.customTrackers.length > 0 ||
      read.trackerSettings.archivedMedications.length > 0 ||
      (isRecord(groups.trackerSetup) && trackersDiffer),
    spaces: carriesSpaces(read.spaceSlots),
    agentFolder: read.agentFolder !== null,
  };
  return CARRIED_GROUPS.filter((group) => carried[group]);
}
