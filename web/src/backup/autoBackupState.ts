// What automatic backups keep between runs, in local storage: the settings, the backups this
// device placed in the current destination and the history of runs. Readers normalise, so a
// damaged value reads as its default and is never fatal.
import { KEEP_CHOICES, PERIOD_CHOICES, type BackupPeriod, type BackupType, type ListedBackup, type ShrinkWarning } from './autoBackupPlan';

export const CONFIG_KEY = 'tessellarium.autoBackup';
export const FILES_KEY = 'tessellarium.autoBackup.files';
export const LOG_KEY = 'tessellarium.autoBackup.log';
export const LOG_LIMIT = 20;

export interface AutoBackupConfig {
  on: boolean;
  type: BackupType;
  period: BackupPeriod;
  keep: number;
  wifiOnly: boolean;
  notify: boolean;
  lastGood?: number;
  lastFailure?: number;
  lastFingerprint?: string;
  snoozedUntil?: number;
  shrunk?: ShrinkWarning;
  shrinkAck?: boolean;
}

export type RunResult = 'ok' | 'unchanged' | 'failed' | 'stopped';

export interface HistoryEntry {
  at: number;
  result: RunResult;
  bytes?: number;
  checked?: boolean;
  missing?: number;
  cause?: string;
}

export function defaultConfig(phone: boolean): AutoBackupConfig {
  return { on: false, type: 'full', period: phone ? 'week' : 'day', keep: phone ? 3 : 7, wifiOnly: phone, notify: true };
}

const isObject = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);
const time = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : undefined);
const count = (value: unknown): number | undefined => (typeof value === 'number' && Number.isInteger(value) && value >= 0 ? value : undefined);

function parse(text: string | null): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** Stored fields laid over the defaults; invalid ones read as absent or default. */
export function readConfig(text: string | null, phone: boolean): AutoBackupConfig {
  const config = defaultConfig(phone);
  const stored = parse(text);
  if (!isObject(stored)) return config;
  if (typeof stored.on === 'boolean') config.on = stored.on;
  if (stored.type === 'full' || stored.type === 'text') config.type = stored.type;
  if (PERIOD_CHOICES.includes(stored.period as BackupPeriod)) config.period = stored.period as BackupPeriod;
  if ((KEEP_CHOICES as readonly unknown[]).includes(stored.keep)) config.keep = stored.keep as number;
  if (typeof stored.wifiOnly === 'boolean') config.wifiOnly = stored.wifiOnly;
  if (typeof stored.notify === 'boolean') config.notify = stored.notify;
  const lastGood = time(stored.lastGood);
  const lastFailure = time(stored.lastFailure);
  const snoozedUntil = time(stored.snoozedUntil);
  if (lastGood !== undefined) config.lastGood = lastGood;
  if (lastFailure !== undefined) config.lastFailure = lastFailure;
  if (snoozedUntil !== undefined) config.snoozedUntil = snoozedUntil;
  if (typeof stored.lastFingerprint === 'string' && stored.lastFingerprint !== '') config.lastFingerprint = stored.lastFingerprint;
  if (isObject(stored.shrunk)) {
    const items = count(stored.shrunk.items);
    const previous = count(stored.shrunk.previous);
    if (items !== undefined && previous !== undefined) config.shrunk = { items, previous };
  }
  if (stored.shrinkAck === true) config.shrinkAck = true;
  return config;
}

/** The config as stored: fields set to undefined are left out. */
export function formatConfig(config: AutoBackupConfig): string {
  return JSON.stringify(Object.fromEntries(Object.entries(config).filter(([, value]) => value !== undefined)));
}

export function readFiles(text: string | null): ListedBackup[] {
  const stored = parse(text);
  if (!Array.isArray(stored)) return [];
  return stored.flatMap((entry) => {
    if (!isObject(entry) || typeof entry.ref !== 'string' || typeof entry.name !== 'string') return [];
    const at = time(entry.at);
    const bytes = count(entry.bytes);
    const items = count(entry.items);
    return at === undefined || bytes === undefined || items === undefined ? [] : [{ ref: entry.ref, name: entry.name, at, bytes, items }];
  });
}

const RESULTS: readonly RunResult[] = ['ok', 'unchanged', 'failed', 'stopped'];

export function readLog(text: string | null): HistoryEntry[] {
  const stored = parse(text);
  if (!Array.isArray(stored)) return [];
  return stored
    .flatMap((entry): HistoryEntry[] => {
      if (!isObject(entry) || !RESULTS.includes(entry.result as RunResult)) return [];
      const at = time(entry.at);
      if (at === undefined) return [];
      const read: HistoryEntry = { at, result: entry.result as RunResult };
      const bytes = count(entry.bytes);
      const missing = count(entry.missing);
      if (bytes !== undefined) read.bytes = bytes;
      if (typeof entry.checked === 'boolean') read.checked = entry.checked;
      if (missing !== undefined && missing > 0) read.missing = missing;
      if (read.result === 'failed' && typeof entry.cause === 'string') read.cause = entry.cause.slice(0, 40);
      return [read];
    })
    .slice(0, LOG_LIMIT);
}

/** The history with `entry` first, cut at its limit. */
export function withEntry(log: readonly HistoryEntry[], entry: HistoryEntry): HistoryEntry[] {
  return [entry, ...log].slice(0, LOG_LIMIT);
}
