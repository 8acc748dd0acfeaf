// The gate every notes and settings pass passes first: whether the account's inactivity switch has
// wiped the service's copy since this device last looked. A device that still holds notes of its
// own then takes a hold (sync paused) instead of uploading them again over the wipe; one with
// nothing of its own adopts the new wipe generation and syncs on.
import type { SupabaseClient } from '@supabase/supabase-js';
import { demoMode } from '../core/demoMode';
import { db } from '../db/database';
import { MfaRequiredError } from '../devices/mfaErrors';
import { serviceErrorKind, type ServiceErrorLike } from './serviceErrors';
import { recordSyncFault } from './syncFaults';
import { readJson, setHoldPause, writeJson } from './syncPause';

export const DMS_STATE_KEY = 'tessellarium.dms';
/** An unarmed switch is asked about again after a day. */
export const UNARMED_RECHECK_MS = 86_400_000;
/** Without an answer, a device whose last check is older than this waits instead of syncing. */
export const UNANSWERED_LIMIT_MS = 1_209_600_000;

export type WipeGate = 'run' | 'held' | 'refused' | 'skip';
export type WipeHold = { pubkey: string; wipeGen: number; wipedAt: string | null };
type DeviceState = { pubkey: string; armed: boolean; dmsGen: number; checkedAt: number };
type SwitchState = { months: number | null; wipeGen: number; wipedAt: string | null; deletesOn: string | null };

let hold: WipeHold | null = null;
const listeners = new Set<(hold: WipeHold | null) => void>();

function setHold(next: WipeHold | null): void {
  hold = next;
  setHoldPause(next !== null);
  for (const listener of [...listeners]) listener(next);
}

/** The hold of a wipe this device met, or null. */
export function wipeHold(): WipeHold | null {
  return hold;
}

/** Calls `listener` with every change of the hold; answers the unsubscribe function. */
export function onWipeHold(listener: (hold: WipeHold | null) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** A hold belongs to its account: another account's sign-in or pass drops it. */
export function dropForeignWipeHold(pubkey: string): void {
  if (hold !== null && hold.pubkey !== pubkey) setHold(null);
}

function readDeviceState(pubkey: string): DeviceState | null {
  const value = readJson(DMS_STATE_KEY) as Partial<DeviceState> | null;
  if (value === null || typeof value !== 'object' || value.pubkey !== pubkey) return null;
  return {
    pubkey,
    armed: value.armed === true,
    dmsGen: typeof value.dmsGen === 'number' && Number.isSafeInteger(value.dmsGen) ? value.dmsGen : 0,
    checkedAt: typeof value.checkedAt === 'number' && Number.isFinite(value.checkedAt) ? value.checkedAt : 0,
  };
}

/** The service's answer, or null when it is not one ("dms_check: unexpected answer"). */
function switchState(data: unknown): SwitchState | null {
  const value = Array.isArray(data) ? data[0] : data;
  if (value === null || typeof value !== 'object') return null;
  const record = value as Record<string, unknown>;
  if (typeof record.wipe_gen !== 'number' || !Number.isSafeInteger(record.wipe_gen)) return null;
  const text = (field: unknown) => (typeof field === 'string' ? field : null);
  return { months: typeof record.months === 'number' ? record.months : null, wipeGen: record.wipe_gen, wipedAt: text(record.wiped_at), deletesOn: text(record.deletes_on) };
}

/**
 * Whether the switch fired for this device: it checked this account before, and either holds its
 * wipe or the service's wipe generation is newer than the one it saw. No answer counts as not.
 */
export async function dmsFiredHere(supabase: SupabaseClient, pubkey: string): Promise<boolean> {
  const device = readDeviceState(pubkey);
  if (device === null) return false;
  if (hold !== null && hold.pubkey === pubkey) return true;
  try {
    const answer = (await supabase.rpc('dms_check')) as { data: unknown; error: unknown };
    const state = answer.error ? null : switchState(answer.data);
    return state !== null && state.wipeGen > device.dmsGen;
  } catch {
    return false;
  }
}

/** Whether this device holds live notes the service's copy may no longer have. */
async function holdsOwnNotes(): Promise<boolean> {
  return (await db.notes.where('deleted').equals(0).count()) > 0;
}

/**
 * The pass gate: "run" lets the pass go on; "held" (a wipe met with notes of this device's own,
 * sync now paused) and "skip" (no answer and the last one too old, or the switch armed) end it
 * quietly; "refused" means the session is gone. Throws `MfaRequiredError` when the service asks
 * for the second factor.
 */
export async function checkInactivityWipe(supabase: SupabaseClient, pubkey: string, now: number = Date.now()): Promise<WipeGate> {
  if (demoMode) return 'run';
  dropForeignWipeHold(pubkey);
  if (hold !== null) return 'held';
  const device = readDeviceState(pubkey);
  if (device !== null && !device.armed && now - device.checkedAt < UNARMED_RECHECK_MS) return 'run';
  let answer: { data: unknown; error: ServiceErrorLike | null; status?: number };
  try {
    answer = (await supabase.rpc('dms_check')) as typeof answer;
  } catch (error) {
    answer = { data: null, error: { message: error instanceof Error ? error.message : String(error) } };
  }
  const state = answer.error ? null : switchState(answer.data);
  if (state === null) {
    const error = answer.error ?? { message: 'dms_check: unexpected answer' };
    const kind = serviceErrorKind(error, answer.status);
    if (kind === 'mfa-required') throw new MfaRequiredError(answer.status);
    if (answer.status === 401) return 'refused';
    if (answer.status === 404 || kind === 'procedure-missing') {
      writeJson(DMS_STATE_KEY, { pubkey, armed: false, dmsGen: device?.dmsGen ?? 0, checkedAt: now });
      return 'run';
    }
    recordSyncFault({ step: 'device', status: answer.status, code: 'dms_check' });
    // A device that never checked this account never sent it anything a wipe could have removed.
    return device !== null && (device.armed || now - device.checkedAt > UNANSWERED_LIMIT_MS) ? 'skip' : 'run';
  }
  const seen = device?.dmsGen ?? 0;
  if (device !== null && state.wipeGen > seen && (await holdsOwnNotes())) {
    setHold({ pubkey, wipeGen: state.wipeGen, wipedAt: state.wipedAt });
    return 'held';
  }
  writeJson(DMS_STATE_KEY, { pubkey, armed: state.months !== null, dmsGen: Math.max(seen, state.wipeGen), checkedAt: now });
  return 'run';
}
