// What the own-storage tab needs from the account's saved storage record: the account it is for,
// loading, saving and the steps around a change of the pinned account. The sync engine installs
// the port of the account it has open; without one no account is signed in here.
import { isLocalOnly } from '../sync/localOnly';
import type { StorageSettings } from './ownStorageKind';
import type { FileCheck } from './ownStorageCheck';
import type { BackRoom, MoveRunDeps } from './ownStorageMoveRun';
import { RecordSaveError, type RecordState } from './ownStorageRecord';

export { RecordSaveError };

export interface SavedRecord {
  settings: StorageSettings;
  state: RecordState;
  /** The record as saved, for `pinIsRecord` and for saving over it. */
  raw: Record<string, unknown>;
  /** The saved row's nonce: a save over it succeeds only while the row is still this one. */
  nonce?: string;
}

export type LoadedRecord =
  | { kind: 'none' }
  | { kind: 'record'; record: SavedRecord }
  | { kind: 'unreadable' }
  /** The service keeps no own-storage records. */
  | { kind: 'unsupported' };

export interface OwnStorageTabPort {
  /** The vault stays on this device: own storage is not offered. */
  localOnly(): boolean;
  /** The account key of the signed-in account, or null when none is signed in. */
  account(): Promise<string | null>;
  load(account: string): Promise<LoadedRecord>;
  /** Saves over `over` (null for a first record); throws `RecordSaveError`. */
  save(account: string, settings: StorageSettings, state: RecordState, over: SavedRecord | null): Promise<SavedRecord>;
  /** Before the native account changes: what used the old one stops asking. */
  pinChanging(account: string): void;
  /** After a change: the remembered answers about the storage start again. */
  reset(account: string): void;
  /** Files waiting for the storage go up. */
  sendWaiting(): void;
  /** Removes a record no device can open; throws `RecordSaveError`. */
  removeUnreadable(account: string): Promise<void>;
  /** What a move of the account's data needs, or null when no move can run here. */
  moveParts(account: string): MoveParts | null;
  /** How many files the account's storage lists, or null when it cannot be listed here. */
  fileCount(account: string): Promise<number | null>;
  /** The file check of the account's storage, or null when it cannot be opened or listed here. */
  checkFiles(account: string): Promise<FileCheck | null>;
  /** Marks files this device holds for upload again; answers how many. */
  uploadAgain(uuids: readonly string[]): Promise<number>;
}

export type MoveParts = Pick<MoveRunDeps, 'current' | 'open' | 'ours' | 'notes' | 'switchTo'> & BackRoom;

const noAccount: OwnStorageTabPort = {
  localOnly: () => isLocalOnly(),
  account: async () => null,
  load: async () => ({ kind: 'unsupported' }),
  save: async () => {
    throw new RecordSaveError('no-answer');
  },
  pinChanging: () => {},
  reset: () => {},
  sendWaiting: () => {},
  removeUnreadable: async () => {
    throw new RecordSaveError('no-answer');
  },
  moveParts: () => null,
  fileCount: async () => null,
  checkFiles: async () => null,
  uploadAgain: async () => 0,
};

let port: OwnStorageTabPort = noAccount;

/** Installs the port of an open account; answers the function that takes it out again. */
export function installOwnStorageTabPort(next: OwnStorageTabPort): () => void {
  port = next;
  return () => {
    if (port === next) port = noAccount;
  };
}

export function ownStorageTabPort(): OwnStorageTabPort {
  return port;
}
