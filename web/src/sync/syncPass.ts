// One sync pass: the pull, then the push, for the signed-in account. The driver checks that a pass
// may start, copies the key it is given and zeroes the copy, verifies the session's account claim,
// sets the cursor up and stores it only when the pull ended cleanly for the same account and epoch.
import type { SupabaseClient } from '@supabase/supabase-js';
import { db } from '../db/database';
import { logEvent } from '../db/eventLog';
import { demoMode } from '../core/demoMode';
import { currentKeyEpoch } from '../crypto/keyRing';
import { zeroBytes } from '../crypto/encoding';
import { listWaitingVersions } from './waitingVersions';
import { newPassState, passIsCurrent, type ConflictRecord, type PassOptions, type SyncPassContext } from './passContext';
import { pullNotes } from './pull';
import { setUpCursor, storePullBookkeeping } from './pullCursor';
import { pushDirtyNotes } from './push';
import { publishAfterPush } from './storageBodies';
import { SessionExpiredError } from './syncErrors';
import { syncFlags } from './syncFlags';
import { checkInactivityWipe, dropForeignWipeHold } from './inactivityWipe';
import { isSyncBlocked } from './syncPause';
import type { SyncHalt } from './syncLog';
import { notesStore } from '../ownStorage/ownStorageUse';

export const CLAIM_GATE_GRACE_MS = 15_000;

export type SyncPassResult = {
  ran: boolean;
  pullOk: boolean;
  changed: boolean;
  pushed: number;
  pulled: number;
  halted?: SyncHalt;
  quotaRefused?: boolean;
  quotaRefusedReason?: 'storage' | 'noteCount';
};

export type PassEnvironment = {
  currentAccount: () => string | null;
};

const NOT_RAN: SyncPassResult = { ran: false, pullOk: false, changed: false, pushed: 0, pulled: 0 };

let environment: PassEnvironment = { currentAccount: () => null };

/** The sign-in layer names the signed-in account; a pass for any other account writes nothing. */
export function installPassEnvironment(next: PassEnvironment): void {
  environment = next;
}

const allZero = (key: Uint8Array) => key.every((byte) => byte === 0);

function claimOf(session: unknown): string | null {
  const claim = (session as { user?: { app_metadata?: { pubkey?: unknown } } } | null)?.user?.app_metadata?.pubkey;
  return typeof claim === 'string' ? claim : null;
}

async function sessionClaim(supabase: SupabaseClient): Promise<{ claim: string | null; hasSession: boolean } | 'offline'> {
  try {
    const { data, error } = await supabase.auth.getSession();
    if (error && /fetch|network/i.test(error.message)) return 'offline';
    return { claim: claimOf(data.session), hasSession: data.session !== null };
  } catch {
    return 'offline';
  }
}

/** Answers "go", "quiet" (end without side effects) or throws SessionExpiredError. */
async function claimGate(supabase: SupabaseClient, pubkey: string, flushOnly: boolean): Promise<'go' | 'quiet'> {
  const answer = await sessionClaim(supabase);
  if (answer === 'offline') return 'quiet';
  if (answer.claim === pubkey) {
    syncFlags.claimGateBrokenSince = 0;
    syncFlags.claimGateExpiredLogged = false;
    return 'go';
  }
  const now = Date.now();
  if (syncFlags.claimGateBrokenSince === 0) {
    syncFlags.claimGateBrokenSince = now;
    logEvent('sync:claim-gate-broken', { session: answer.hasSession, claim: (answer.claim ?? '').slice(0, 8), expected: pubkey.slice(0, 8) });
  }
  if (now - syncFlags.claimGateBrokenSince < CLAIM_GATE_GRACE_MS || now < syncFlags.remintBlockedUntil || flushOnly) return 'quiet';
  if (!syncFlags.claimGateExpiredLogged) {
    syncFlags.claimGateExpiredLogged = true;
    logEvent('sync:claim-gate-expired', { brokenMs: now - syncFlags.claimGateBrokenSince });
  }
  throw new SessionExpiredError('session_expired');
}

export async function runSyncPass(
  supabase: SupabaseClient,
  pubkey: string,
  encryptionKey: Uint8Array,
  deviceId: string,
  onBatch: () => void,
  onPushError: (id: string, message: string) => void,
  onConflict: ((conflict: ConflictRecord) => void) | null,
  opts: PassOptions = {},
): Promise<SyncPassResult> {
  dropForeignWipeHold(pubkey);
  if (demoMode || isSyncBlocked() || syncFlags.deletingAccount || syncFlags.syncSuspended || syncFlags.syncInFlight || allZero(encryptionKey)) {
    return NOT_RAN;
  }
  syncFlags.syncInFlight = true;
  const key = encryptionKey.slice();
  try {
    return await pass(supabase, pubkey, key, deviceId, onBatch, onPushError, onConflict, opts);
  } finally {
    zeroBytes(key);
    syncFlags.syncInFlight = false;
  }
}

async function pass(
  supabase: SupabaseClient,
  pubkey: string,
  key: Uint8Array,
  deviceId: string,
  onBatch: () => void,
  onPushError: (id: string, message: string) => void,
  onConflict: ((conflict: ConflictRecord) => void) | null,
  opts: PassOptions,
): Promise<SyncPassResult> {
  const generation = syncFlags.syncGeneration;
  const flushOnly = opts.flushOnly === true;
  if ((await claimGate(supabase, pubkey, flushOnly)) === 'quiet') return { ...NOT_RAN, ran: true };
  if (!flushOnly) {
    const gate = await checkInactivityWipe(supabase, pubkey);
    if (gate === 'refused') throw new SessionExpiredError('session_expired');
    if (gate !== 'run') return { ...NOT_RAN, ran: true };
  }
  const passEpoch = currentKeyEpoch();
  const notes = await notesStore(pubkey);
  const setup = flushOnly ? null : await setUpCursor(passEpoch);
  const waitingAtStart = setup ? (await listWaitingVersions()).map((entry) => entry.id) : [];
  const context: SyncPassContext = {
    inputs: {
      supabase,
      pubkey,
      encryptionKey: key,
      deviceId,
      onBatch,
      onPushError,
      onConflict,
      mayMergeBody: opts.mayMergeBody ?? (() => true),
      onBodyMerged: opts.onBodyMerged ?? (() => {}),
      opts,
      flushOnly,
      generation,
      lastSync: setup?.lastSync ?? '',
      passEpoch,
      cursorEpochMoved: setup?.cursorEpochMoved ?? false,
      healBases: setup?.healBases ?? false,
      currentAccount: environment.currentAccount,
      currentEpoch: currentKeyEpoch,
      sessionAccount: async () => {
        const answer = await sessionClaim(supabase);
        return answer === 'offline' ? pubkey : answer.claim;
      },
      notes,
    },
    state: newPassState(setup?.cursor ?? { at: '', id: null }, setup?.healFlagsPending ?? [], setup?.retryIds ?? [], waitingAtStart),
  };
  const { state } = context;
  if (setup) {
    await pullNotes(context);
    if (!state.batchHadError && passIsCurrent(context) && currentKeyEpoch() === passEpoch) {
      await storePullBookkeeping({
        cursor: { at: state.cursorAt, id: state.cursorId },
        lastSync: setup.lastSync,
        decryptFailed: [...state.decryptFailed],
        cursorEpochMoved: setup.cursorEpochMoved,
        epoch: passEpoch,
        pullOk: state.pullOk,
        healFlagsPending: state.healFlagsPending,
      });
    }
  }
  // A hold taken while the pull ran (the settings sync or another window met a wipe) keeps every
  // dirty note here: pushing now would upload it again over the wipe.
  if (isSyncBlocked()) {
    state.blockedMidPass = true;
    state.pushEnded = true;
    state.haltReason = 'blocked';
    for (const note of await db.notes.where('dirty').anyOf(1, 2).toArray()) state.unreachedIds.add(note.id);
  } else {
    await pushDirtyNotes(context);
    if (!isSyncBlocked()) await publishAfterPush(context);
  }
  const result: SyncPassResult = {
    ran: true,
    pullOk: state.pullOk,
    changed: state.changed || state.pushedCount > 0,
    pushed: state.pushedCount,
    pulled: state.pulledCount,
  };
  if (state.pushEnded && state.haltReason) result.halted = { reason: state.haltReason, unreached: state.unreachedIds.size };
  if (state.quotaRefused) {
    result.quotaRefused = true;
    result.quotaRefusedReason = state.quotaRefusedReason ?? 'storage';
  }
  return result;
}
