// The record one sync pass shares between its pull and its push: what it was started with, and
// what it learned on the way. Made by the pass driver, read and filled by both phases.
import type { SupabaseClient } from '@supabase/supabase-js';
import type { ConflictRecord } from '../editor/syncConflicts';
import type { NotesStore } from '../ownStorage/ownStorageUse';
import { syncFlags } from './syncFlags';

/** A row of the service's `notes` table as a pull reads it. */
export type ServerRow = {
  id: string;
  user_pubkey?: string;
  ciphertext: string | null;
  nonce: string;
  key_epoch?: number | null;
  created_at?: string;
  updated_at: string;
  changed_at?: string;
  deleted_at?: string | null;
  delete_seal?: string | null;
  in_storage?: boolean | null;
};

export type { ConflictRecord };

export type PassOptions = {
  flushOnly?: boolean;
  wantCustodial?: boolean;
  forceHeartbeat?: boolean;
  mayMergeBody?: (noteId: string) => boolean;
  onBodyMerged?: (noteId: string) => void;
  /** The ids whose local row a pull or merge rewrote, so an open editor can reload them. */
  onApplied?: (ids: readonly string[]) => void;
};

export type SyncPassInputs = {
  supabase: SupabaseClient;
  pubkey: string;
  encryptionKey: Uint8Array;
  deviceId: string;
  onBatch: () => void;
  onPushError: (id: string, message: string) => void;
  onConflict: ((conflict: ConflictRecord) => void) | null;
  mayMergeBody: (noteId: string) => boolean;
  onBodyMerged: (noteId: string) => void;
  opts: PassOptions;
  flushOnly: boolean;
  generation: number;
  lastSync: string;
  passEpoch: number;
  cursorEpochMoved: boolean;
  healBases: boolean;
  /** The account signed in now, or null; a pass for another account writes nothing. */
  currentAccount: () => string | null;
  currentEpoch: () => number;
  /** The account named by the session's claim now, for the push's halt check. */
  sessionAccount: () => Promise<string | null>;
  /** Where the account's note bodies live for this pass. */
  notes: NotesStore;
};

export type SyncPassState = {
  cursorAt: string;
  cursorId: string | null;
  sweptIds: Set<string>;
  healFlagsPending: string[];
  retryIds: string[];
  /** The ids in "waitingVersions" when the pass began. */
  waitingAtStart: string[];
  pullOk: boolean;
  pullSweepClean: boolean;
  changed: boolean;
  pushedCount: number;
  pulledCount: number;
  passTombstones: Set<string>;
  passTombstoneStamps: Map<string, string>;
  passSeals: Map<string, 'none' | 'bad' | 'valid'>;
  decryptFailed: Set<string>;
  sweepHeld: boolean;
  batchHadError: boolean;
  blockedMidPass: boolean;
  pushEnded: boolean;
  haltReason: 'refused' | 'blocked' | 'aborted' | null;
  unreachedIds: Set<string>;
  quotaRefused: boolean;
  quotaRefusedReason: 'storage' | 'noteCount' | null;
  rolledBack: Set<string>;
  boundFaults: Set<string>;
};

export type SyncPassContext = { inputs: SyncPassInputs; state: SyncPassState };

export function newPassState(cursor: { at: string; id: string | null }, healFlagsPending: string[], retryIds: string[], waitingAtStart: string[] = []): SyncPassState {
  return {
    cursorAt: cursor.at,
    cursorId: cursor.id,
    sweptIds: new Set(),
    healFlagsPending,
    retryIds,
    waitingAtStart,
    pullOk: false,
    pullSweepClean: false,
    changed: false,
    pushedCount: 0,
    pulledCount: 0,
    passTombstones: new Set(),
    passTombstoneStamps: new Map(),
    passSeals: new Map(),
    decryptFailed: new Set(),
    sweepHeld: false,
    batchHadError: false,
    blockedMidPass: false,
    pushEnded: false,
    haltReason: null,
    unreachedIds: new Set(),
    quotaRefused: false,
    quotaRefusedReason: null,
    rolledBack: new Set(),
    boundFaults: new Set(),
  };
}

/** Still the pass it was: no suspension since it began and the same account signed in. */
export function passIsCurrent(context: SyncPassContext): boolean {
  return syncFlags.syncGeneration === context.inputs.generation && context.inputs.currentAccount() === context.inputs.pubkey;
}
