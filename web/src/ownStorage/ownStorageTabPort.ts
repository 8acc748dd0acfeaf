// What the own-storage tab needs from the account's saved storage record: the account it is for,
// loading, saving and the steps around a change of the pinned account. The record module installs
// the real port; until it does, the service is taken to keep no records, so a setup can be tested
// but not saved, which the tab says.
import { readOwnerPubkey } from '../account/authStorage';
import type { StorageSettings } from './ownStorageKind';

export type RecordState = 'moving' | 'active' | 'leaving' | string;

export interface SavedRecord {
  settings: StorageSettings;
  state: RecordState;
  /** The record as saved, for `pinIsRecord` and for saving over it. */
  raw: Record<string, unknown>;
}

export type LoadedRecord =
  | { kind: 'none' }
  | { kind: 'record'; record: SavedRecord }
  | { kind: 'unreadable' }
  /** The service keeps no own-storage records. */
  | { kind: 'unsupported' };

export class RecordSaveError extends Error {
  constructor(readonly word: 'moved' | 'failed') {
    super(word);
    this.name = 'RecordSaveError';
  }
}

export interface OwnStorageTabPort {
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
}

const withoutRecords: OwnStorageTabPort = {
  account: () => readOwnerPubkey(),
  load: async () => ({ kind: 'unsupported' }),
  save: async () => {
    throw new RecordSaveError('failed');
  },
  pinChanging: () => {},
  reset: () => {},
  sendWaiting: () => {},
  removeUnreadable: async () => {
    throw new RecordSaveError('failed');
  },
};

let port: OwnStorageTabPort = withoutRecords;

export function installOwnStorageTabPort(next: Partial<OwnStorageTabPort>): void {
  port = { ...port, ...next };
}

export function ownStorageTabPort(): OwnStorageTabPort {
  return port;
}
