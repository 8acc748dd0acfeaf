// What the Automatic tab and its toast say, worked out apart from the components: the status
// line, a history entry's note, the toast for a message, and choosing a folder with the
// protected-folder test.
import { isOverdue } from './autoBackupPlan';
import type { DestinationStatus } from './autoBackupDestination';
import type { BackupMessage } from './autoBackupRunner';
import type { AutoBackupConfig, HistoryEntry } from './autoBackupState';

/** A text key under "importExport:autoBackup." with its values. */
export interface Text {
  key: string;
  values?: Record<string, string | number>;
}

/** The first status that applies; `when` and `size` are filled by the view. */
export function statusLine(config: AutoBackupConfig, log: readonly HistoryEntry[], status: DestinationStatus | null, now: number): Text & { at?: number; bytes?: number } {
  const newest = log[0];
  if (status?.needsPermission) return { key: 'statusPermission' };
  if (newest?.result === 'failed') return { key: 'statusFailed' };
  if (config.lastGood === undefined) return { key: 'statusNone' };
  if (isOverdue(config, now)) return { key: 'statusOverdue', at: config.lastGood };
  if (newest?.result === 'unchanged') return { key: 'statusUnchanged', at: newest.at };
  const ok = log.find((entry) => entry.result === 'ok');
  return { key: 'statusLast', at: ok?.at ?? config.lastGood, bytes: ok?.bytes ?? 0 };
}

const CAUSES = new Set(['gone', 'denied', 'full', 'mismatch', 'tooLarge', 'seal', 'permission', 'offline', 'unknown']);

/** The cause's text key; a word this version does not know reads as "unknown". */
export const causeKey = (cause: string): string => `cause.${CAUSES.has(cause) ? cause : 'unknown'}`;

/** The note beside a history entry's time. */
export function entryNote(entry: HistoryEntry): Text {
  if (entry.result === 'unchanged') return { key: 'entryUnchanged' };
  if (entry.result === 'stopped') return { key: 'entryStopped' };
  if (entry.result === 'failed') return { key: causeKey(entry.cause ?? 'unknown') };
  if (entry.missing !== undefined && entry.missing > 0) return { key: 'entryMissing', values: { count: entry.missing } };
  return entry.checked ? { key: 'entryChecked' } : { key: '' };
}

export type ToastAction = 'retry' | 'backUp' | 'download' | 'snooze' | 'allow';

export interface ToastView {
  title: Text;
  body?: Text;
  actions: ToastAction[];
}

export function toastFor(message: BackupMessage): ToastView {
  switch (message.kind) {
    case 'failed':
      return { title: { key: 'toastFailed' }, body: { key: causeKey(message.cause) }, actions: ['retry'] };
    case 'overdue':
      return { title: { key: 'toastOverdue', values: { count: message.days } }, actions: ['backUp'] };
    case 'due':
      return { title: { key: 'toastDue' }, actions: ['download', 'snooze'] };
    case 'permission':
      return { title: { key: 'toastDue' }, body: { key: 'toastPermission', values: { folder: message.folder } }, actions: ['allow'] };
    case 'shrunk':
      return { title: { key: 'toastShrunk' }, body: { key: 'toastShrunkText', values: { items: message.items, previous: message.previous } }, actions: [] };
  }
}

export interface ChooseFolderDeps {
  pickDestination(): Promise<DestinationStatus | null>;
  clearDestination(): Promise<void>;
  destinationChanged(): void;
  /** The protected folder a file at `path` would land in, or null. */
  protectedFolder(path: string): Promise<string | null>;
}

export type FolderChoice = { kind: 'chosen'; status: DestinationStatus } | { kind: 'cancelled' } | { kind: 'protected'; folder: string };

/**
 * Lets the user pick a folder and refuses one the save guard protects: a would-be backup file in
 * it is tested, and a refused folder is cleared again. Throws the pick's `DestinationError`.
 */
export async function chooseFolder(deps: ChooseFolderDeps, hadDestination: boolean, separator = '/'): Promise<FolderChoice> {
  const status = await deps.pickDestination();
  if (status === null) return { kind: 'cancelled' };
  if (status.path !== undefined) {
    const folder = await deps.protectedFolder(`${status.path.replace(/[\\/]+$/, '')}${separator}tessellarium-backup-2026-01-01-0000-device.zqbackupz`);
    if (folder !== null) {
      await deps.clearDestination();
      if (hadDestination) deps.destinationChanged();
      return { kind: 'protected', folder };
    }
  }
  if (hadDestination) deps.destinationChanged();
  return { kind: 'chosen', status };
}
