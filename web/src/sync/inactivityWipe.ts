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

const onlyHere = (row: { pendingUpload?: 0 | 1 | 2 }) => row.pendingUpload === 1 || row.pendingUpload === 2;

/** Whether this device holds live notes, or files still waiting to go up, the service's copy may no longer have. */
async function holdsOwnData(): Promise<boolean> {
  if ((await db.notes.where('deleted').equals(0).count()) > 0) return true;
  return (await db.imageDedup.filter(onlyHere).count()) > 0 || (await db.attachmentDedup.filter(onlyHere).count()) > 0;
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
  return takeSwitchState(pubkey, device, state, now);
}

/**
 * What any answer of the service teaches this device: a wipe it has not seen while it holds notes
 * of its own takes the hold; otherwise the device state follows the answer. A settings view
 * reading the switch never adopts a wipe the pass gate would have held on.
 */
async function takeSwitchState(pubkey: string, device: DeviceState | null, state: SwitchState, now: number): Promise<'held' | 'run'> {
  const seen = device?.dmsGen ?? 0;
  if (device !== null && state.wipeGen > seen && (await holdsOwnData())) {
    setHold({ pubkey, wipeGen: state.wipeGen, wipedAt: state.wipedAt });
    return 'held';
  }
  writeJson(DMS_STATE_KEY, { pubkey, armed: state.months !== null, dmsGen: Math.max(seen, state.wipeGen), checkedAt: now });
  return 'run';
}

/** The periods the switch offers, in months. */
export const DMS_PERIODS = [1, 2, 3, 6, 9, 12, 24, 36, 48, 60] as const;
export const DEFAULT_DMS_MONTHS = 12;
const DEMO_GRACE_MS = 14 * 86_400_000;

export type InactivityWipe = SwitchState;

// The demo account's switch lives only in this page.
let demoMonths: number | null = null;

function demoState(now: number): InactivityWipe {
  if (demoMonths === null) return { months: null, wipeGen: 0, wipedAt: null, deletesOn: null };
  const end = new Date(now);
  end.setMonth(end.getMonth() + demoMonths);
  return { months: demoMonths, wipeGen: 0, wipedAt: null, deletesOn: new Date(end.getTime() + DEMO_GRACE_MS).toISOString() };
}

async function switchCall(supabase: SupabaseClient, pubkey: string, name: 'dms_check' | 'dms_set', body: Record<string, unknown> | undefined, now: number): Promise<InactivityWipe | null> {
  let answer: { data: unknown; error: unknown };
  try {
    answer = (await (body === undefined ? supabase.rpc(name) : supabase.rpc(name, body))) as typeof answer;
  } catch {
    return null;
  }
  const state = answer.error ? null : switchState(answer.data);
  // The view shows its own error; only the pass gate's failures reach the sync faults.
  if (state === null) return null;
  dropForeignWipeHold(pubkey);
  if (hold === null) await takeSwitchState(pubkey, readDeviceState(pubkey), state, now);
  return state;
}

/** The switch as the service holds it now, or null when it could not be read. */
export async function readInactivityWipe(supabase: SupabaseClient, pubkey: string, now: number = Date.now()): Promise<InactivityWipe | null> {
  if (demoMode) return demoState(now);
  return switchCall(supabase, pubkey, 'dms_check', undefined, now);
}

/** Sets the period (null turns the switch off) and answers the switch as it is then, or null when that failed. */
export async function setInactivityWipe(supabase: SupabaseClient, pubkey: string, months: number | null, now: number = Date.now()): Promise<InactivityWipe | null> {
  if (months !== null && !(DMS_PERIODS as readonly number[]).includes(months)) throw new RangeError(`no such period: ${months}`);
  if (demoMode) {
    demoMonths = months;
    return demoState(now);
  }
  return switchCall(supabase, pubkey, 'dms_set', { p_months: months }, now);
}
