// The one word the main window shows for sync, first match wins, with the text keys of the word
// and of its tooltip.
import type { Standing } from '../ownStorage/ownStorageUse';
import type { SyncLogState } from './syncLog';

export type StatusState =
  | 'demo'
  | 'floor'
  | 'paused'
  | 'offline'
  | 'syncing'
  | 'notBackedUp'
  | 'notSynced'
  | 'ownStorage'
  | 'wifiHold'
  | 'storageFull'
  | 'uploading'
  | 'refusedFiles'
  | 'synced';

export interface StatusFacts {
  demo: boolean;
  belowFloor: boolean;
  paused: boolean;
  online: boolean;
  syncing: boolean;
  /** Notes with push failures. */
  failedNotes: number;
  /** The last pass halted, leaving this many notes unsent; null when it did not. */
  haltedNotes: number | null;
  log: SyncLogState;
  standing: Standing | null;
  notesInStorage: boolean;
  waitingFiles: number;
  /** Waiting files held back until Wi-Fi returns. */
  wifiHold: boolean;
  /** Waiting files that wait for space in the storage. */
  filesWaitingForSpace: number;
  refusedFiles: number;
}

export interface StatusWord {
  state: StatusState;
  word: string;
  tooltip: { key: string; values?: Record<string, unknown> } | null;
}

const key = (name: string) => `syncStatus:${name}`;

export function statusWord(facts: StatusFacts): StatusWord {
  const plain = (state: StatusState, values?: Record<string, unknown>, tooltip: string | null = `tooltip.${state}`): StatusWord => ({
    state,
    word: key(`word.${state}`),
    tooltip: tooltip === null ? null : { key: key(tooltip), ...(values ? { values } : {}) },
  });
  if (facts.demo) return plain('demo');
  if (facts.belowFloor) return plain('floor');
  if (facts.paused) return plain('paused');
  if (!facts.online) return plain('offline');
  if (facts.syncing) return plain('syncing', undefined, null);
  if (facts.failedNotes > 0 || facts.haltedNotes !== null) {
    return facts.haltedNotes !== null
      ? plain('notBackedUp', { count: facts.haltedNotes }, 'tooltip.halted')
      : plain('notBackedUp', { count: facts.failedNotes });
  }
  if (facts.log !== 'ok') return plain('notSynced', undefined, facts.log === 'never' ? 'tooltip.neverSynced' : 'tooltip.pullFailed');
  if (facts.standing !== null) {
    const values = facts.standing === 'unreachable' && !facts.notesInStorage ? { count: facts.waitingFiles } : undefined;
    const tooltip = facts.standing === 'unreachable' ? (facts.notesInStorage ? 'standing.unreachableNotes' : 'standing.unreachableFiles') : `standing.${facts.standing}`;
    return { state: 'ownStorage', word: key(`standingWord.${facts.standing}`), tooltip: { key: key(tooltip), ...(values ? { values } : {}) } };
  }
  if (facts.waitingFiles > 0 && facts.wifiHold) return plain('wifiHold');
  if (facts.waitingFiles > 0 && facts.filesWaitingForSpace >= facts.waitingFiles) return plain('storageFull', { count: facts.waitingFiles });
  if (facts.waitingFiles > 0) return plain('uploading', { count: facts.waitingFiles });
  if (facts.refusedFiles > 0) return plain('refusedFiles', { count: facts.refusedFiles });
  return plain('synced', undefined, null);
}
