// The rules of automatic backups, free of time sources and storage: file names and the device id
// in them, when a backup is due, overdue or may be retried, the library's fingerprint, the shrink
// guard and which old backups retention lets go.
import { sha256Hex } from '../crypto/encoding';
import type { Folder } from '../folders/folders';
import { normalizeSettings } from '../settings/userSettings';
import { manifestSettings } from './settingsGroups';

export type BackupType = 'full' | 'text';
export type BackupPeriod = 'day' | 'week' | 'month';

export const KEEP_CHOICES = [3, 7, 14, 30, 0] as const;
export const PERIOD_CHOICES: readonly BackupPeriod[] = ['day', 'week', 'month'];
export const PERIOD_MS: Readonly<Record<BackupPeriod, number>> = { day: 86_400_000, week: 604_800_000, month: 2_592_000_000 };
export const DUE_TOLERANCE_MS = 3_600_000;
export const RETRY_WAIT_MS = 21_600_000;
export const SNOOZE_MS = 72_000_000;
export const SHRINK_FLOOR = 20;
export const DEVICE_SUFFIX_LENGTH = 4;
export const EXTENSION: Readonly<Record<BackupType, string>> = { full: 'zqbackupz', text: 'zqbackup' };
export const DAY_MS = 86_400_000;

/** What a device calls itself in its label: a phone, a desktop program or a browser. */
export type DeviceLabel = 'phone' | 'desktop' | 'web';

/** A backup this device placed in the current destination. */
export interface ListedBackup {
  ref: string;
  name: string;
  at: number;
  bytes: number;
  items: number;
}

const pad = (value: number) => String(value).padStart(2, '0');

/** Trimmed, lower case, runs outside a-z0-9 as one "-", hyphens trimmed, at most 40 characters. */
export function slug(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 40)
    .replace(/-+$/, '');
}

/**
 * The device's part of a backup name: the slug of its name, else the kind label (or "device")
 * with the first four characters of the device id's slug, else the label alone.
 */
export function backupDeviceId(deviceName: string, label: string, deviceId: string): string {
  const named = slug(deviceName);
  if (named !== '') return named;
  const kind = slug(label) || 'device';
  const suffix = slug(deviceId).replace(/-/g, '').slice(0, DEVICE_SUFFIX_LENGTH);
  return suffix === '' ? kind : `${kind}-${suffix}`;
}

/** "tessellarium-backup-YYYY-MM-DD-HHMM-<id>.<extension>" in the local time of `now`. */
export function backupFileName(now: number, id: string, type: BackupType): string {
  const at = new Date(now);
  const date = `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
  return `tessellarium-backup-${date}-${pad(at.getHours())}${pad(at.getMinutes())}-${id}.${EXTENSION[type]}`;
}

export interface Timing {
  period: BackupPeriod;
  lastGood?: number;
  lastFailure?: number;
}

/** Due when nothing was backed up yet, the clock went back, or a period less the tolerance passed. */
export function isDue(timing: Timing, now: number): boolean {
  const { lastGood } = timing;
  if (lastGood === undefined || lastGood > now) return true;
  return now - lastGood >= PERIOD_MS[timing.period] - DUE_TOLERANCE_MS;
}

export function isOverdue(timing: Timing, now: number): boolean {
  return timing.lastGood !== undefined && now - timing.lastGood >= 2 * PERIOD_MS[timing.period];
}

/** A failure from before this page started, or from the future, does not hold the next run back. */
export function retryAllowed(timing: Timing, now: number, pageStarted: number): boolean {
  const { lastFailure } = timing;
  if (lastFailure === undefined || lastFailure > now || lastFailure < pageStarted) return true;
  return now - lastFailure >= RETRY_WAIT_MS;
}

/** Whole days since the last good backup, for the overdue message. */
export function daysSince(lastGood: number, now: number): number {
  return Math.floor((now - lastGood) / DAY_MS);
}

export interface DigestItem {
  id: string;
  updatedAt: string;
  deleted?: number;
  trashed?: number;
}

/** One sorted line per item not deleted: id, updated time, 1 when trashed. */
export function editsDigest(items: readonly DigestItem[]): string {
  return items
    .filter((item) => item.deleted !== 1)
    .map((item) => `${item.id}|${item.updatedAt}|${item.trashed === 1 ? 1 : 0}`)
    .sort()
    .join('\n');
}

export interface FingerprintInput {
  type: BackupType;
  /** The destination's path, else its label, else the kind. */
  destination: string;
  items: readonly DigestItem[];
  /** The JSON of the folders and the settings groups that go into the backup. */
  settingsDigest: string;
}

/** Short digests of what a backup would hold; equal fingerprints need no new backup. */
export async function libraryFingerprint(input: FingerprintInput): Promise<string> {
  const kept = input.items.filter((item) => item.deleted !== 1);
  const trashed = kept.filter((item) => item.trashed === 1).length;
  return [input.type, input.destination, kept.length - trashed, trashed, await sha256Hex(editsDigest(kept)), await sha256Hex(input.settingsDigest)].join('|');
}

export interface ShrinkWarning {
  items: number;
  previous: number;
}

/** The count the new backup is measured against: a pending warning's, else the newest listed one's. */
export function shrinkReference(pending: ShrinkWarning | undefined, listed: readonly ListedBackup[]): number | null {
  if (pending) return pending.previous;
  if (listed.length === 0) return null;
  return listed.reduce((newest, entry) => (entry.at > newest.at ? entry : newest)).items;
}

/** Shrunk: the reference held at least 20 items and the new backup fewer than half of them. */
export function hasShrunk(reference: number | null, liveItems: number): boolean {
  return reference !== null && reference >= SHRINK_FLOOR && 2 * liveItems < reference;
}

/** The listed backups retention lets go: oldest first, other than `newRef`, beyond `keep`. */
export function retentionVictims(listed: readonly ListedBackup[], keep: number, newRef: string): ListedBackup[] {
  if (keep === 0 || listed.length <= keep) return [];
  return listed
    .filter((entry) => entry.ref !== newRef)
    .sort((a, b) => a.at - b.at)
    .slice(0, listed.length - keep);
}

/** The settings groups a backup carries, read from the settings record. */
export interface BackupGroups {
  folders: Folder[];
  itemStyles?: Record<string, unknown>;
  customThemes?: Record<string, unknown>;
  factors: unknown[];
  customHabits: unknown[];
  customIcons?: Record<string, unknown>;
  spaceSlots?: Record<string, unknown>;
  /** Every group a full backup's manifest carries. */
  manifest: Record<string, unknown>;
}

const record = (value: unknown): Record<string, unknown> | undefined =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

export function backupGroups(settings: unknown): BackupGroups {
  const from = record(settings) ?? {};
  return {
    folders: list(from.folders) as Folder[],
    itemStyles: record(from.itemStyles),
    customThemes: record(from.customThemes),
    factors: list(from.factors),
    customHabits: list(from.customHabits),
    customIcons: record(from.customIcons),
    spaceSlots: record(from.spaceSlots),
    manifest: manifestSettings(normalizeSettings(from)),
  };
}

/** The fingerprint's settings part: the folders and the settings groups, as JSON. */
export const settingsDigest = (settings: unknown): string => JSON.stringify(backupGroups(settings));
