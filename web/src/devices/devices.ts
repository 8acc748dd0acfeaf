// This installation as a device of the account: registration after each sign-in, signed removal
// and account deletion, the heartbeat, and the sync tick that tells a removed device it was
// removed. The tick never throws: on trouble it answers "fallback" and the sync engine does a
// full pass instead.

import type { SupabaseClient } from '@supabase/supabase-js';
import { authEnvironment } from '../authStorage/environment';
import { bytesToHex } from '../crypto/encoding';
import { accountActionDigest, signAccountActionChallenge, signDeviceRegisterChallenge } from '../crypto/challenges';
import { computeFpHashes } from '../crypto/keys';
import { onLocalDataKeyChanged, onLocalDataKeyCleared } from '../crypto/keyRing';
import { isStamp } from '../crypto/shapes';
import { appVersion } from '../core/version';
import { serviceErrorKind } from '../sync/serviceErrors';
import {
  applicationKind,
  deviceDescription,
  deviceEverRegistered,
  deviceIdFor,
  deviceName,
  markDeviceRegistered,
} from './deviceIdentity';
import { isMfaRefusal } from './mfaErrors';
import { callFunction, callProcedure, isNetworkFailure, sessionIdOf } from './serviceCalls';

export const HEARTBEAT_INTERVAL_MS = 60_000;
export const TICK_BACKOFF_MS = 900_000;
export const TICK_FAILURES_BEFORE_BACKOFF = 3;

export type AccountContext = {
  supabase: SupabaseClient;
  accessToken: string;
  authUid: string;
  signingPrivateKey: Uint8Array;
};

export class DeviceCallError extends Error {
  readonly code: string;
  constructor(functionName: string, code: string) {
    super(`${functionName} failed: ${code}`);
    this.name = 'DeviceCallError';
    this.code = code;
  }
}

// ---- phrase replacement announcements ----

const phraseReplacedListeners = new Set<(origin: string) => void>();

/** The sign-in layer listens and moves the session into its phrase-replaced state. */
export function onPhraseReplacedAnnounced(listener: (origin: string) => void): () => void {
  phraseReplacedListeners.add(listener);
  return () => void phraseReplacedListeners.delete(listener);
}

// ---- registration ----

export async function registerDevice(
  context: AccountContext & { pubkey: string; fpPepper: Uint8Array; reactivate?: boolean },
): Promise<{ status: 'ok' } | { status: 'revoked' }> {
  const { supabase, authUid, pubkey, signingPrivateKey } = context;
  const deviceId = deviceIdFor(pubkey);
  const sendReactivate = context.reactivate === true || deviceEverRegistered(pubkey, deviceId);
  const reactivate = sendReactivate ? context.reactivate === true : null;
  for (let attempt = 0; attempt < 2; attempt += 1) {
    const stampAnswer = await callFunction(supabase, 'register-device', { action: 'stamp' });
    let stamp: string | undefined;
    if (stampAnswer.code === null) {
      const value = (stampAnswer.data as { stamp?: unknown } | null)?.stamp;
      if (!isStamp(value)) throw new DeviceCallError('register-device', 'stamp_unavailable');
      stamp = value;
    } else if (!(stampAnswer.status === 400 && stampAnswer.code === 'invalid_device_id')) {
      throw new DeviceCallError('register-device', stampAnswer.code);
    }
    const signature = signDeviceRegisterChallenge(signingPrivateKey, authUid, deviceId, stamp, stamp === undefined ? false : reactivate);
    const body: Record<string, unknown> = {
      device_id: deviceId,
      device_name: deviceName(),
      platform: applicationKind(),
      app_version: appVersion,
      signature: bytesToHex(signature),
      fingerprint_hashes: computeFpHashes(deviceDescription(), context.fpPepper),
    };
    if (stamp !== undefined) body.stamp = stamp;
    if (reactivate !== null) body.reactivate = reactivate;
    const answer = await callFunction(supabase, 'register-device', body);
    if (answer.code === null) {
      markDeviceRegistered(pubkey, deviceId);
      return { status: 'ok' };
    }
    if (answer.code === 'stamp_invalid' && attempt === 0) continue;
    if (answer.code === 'device_revoked') return { status: 'revoked' };
    throw new DeviceCallError('register-device', answer.code);
  }
  throw new DeviceCallError('register-device', 'stamp_invalid');
}

// ---- signed account actions ----

async function signedAccountAction(
  context: AccountContext & { account: string },
  functionName: 'revoke-device' | 'delete-account',
  action: 'device-revoke' | 'account-delete',
  extra: Record<string, unknown>,
  target: string | null,
): Promise<void> {
  const sessionId = sessionIdOf(context.accessToken);
  if (!sessionId) throw new DeviceCallError(functionName, 'account_auth_required');
  const bodyDigest = accountActionDigest(action, target);
  const nonce = await callFunction(context.supabase, functionName, { action: 'nonce', bodyDigest });
  if (nonce.code !== null) throw new DeviceCallError(functionName, nonce.code);
  const nonceId = (nonce.data as { nonceId?: unknown } | null)?.nonceId;
  if (typeof nonceId !== 'string' || nonceId === '') throw new DeviceCallError(functionName, 'service_unavailable');
  const signature = signAccountActionChallenge(context.signingPrivateKey, {
    action,
    nonceId,
    authUid: context.authUid,
    sessionId,
    account: context.account,
    bodyDigest,
  });
  const answer = await callFunction(context.supabase, functionName, { ...extra, nonceId, signature: bytesToHex(signature) });
  if (answer.code !== null) throw new DeviceCallError(functionName, answer.code);
}

export function revokeDevice(context: AccountContext & { account: string; targetDeviceId: string }): Promise<void> {
  return signedAccountAction(
    context,
    'revoke-device',
    'device-revoke',
    { action: 'revoke', target_device_id: context.targetDeviceId },
    context.targetDeviceId,
  );
}

export function deleteAccount(context: AccountContext & { account: string }): Promise<void> {
  return signedAccountAction(context, 'delete-account', 'account-delete', { action: 'delete' }, null);
}

// ---- the device list ----

export type DeviceRow = {
  device_id: string;
  device_name: string;
  platform: string;
  created_at: string;
  last_seen_at: string;
  revoked_at: string | null;
  device_group: string | null;
  app_version: string | null;
  distribution?: string | null;
};

const LIST_COLUMNS = 'device_id,device_name,platform,created_at,last_seen_at,revoked_at,device_group,app_version';

export async function listDevices(client: SupabaseClient, accountId: string): Promise<DeviceRow[]> {
  if (authEnvironment().demo()) return [];
  for (const columns of [`${LIST_COLUMNS},distribution`, LIST_COLUMNS]) {
    const { data, error } = await client.from('devices').select(columns).eq('pubkey', accountId).order('last_seen_at', { ascending: false });
    if (!error) return (data ?? []) as unknown as DeviceRow[];
    if (serviceErrorKind(error) === 'column-missing' && columns !== LIST_COLUMNS) continue;
    console.warn('[devices] list failed', error.message);
    return [];
  }
  return [];
}

export async function deviceRegistered(client: SupabaseClient, deviceId: string): Promise<boolean> {
  const { data, error } = await callProcedure(client, 'device_registered', { p_device_id: deviceId });
  return error !== null || data !== false;
}

// ---- heartbeat and tick ----

type TickData = Record<string, unknown>;

const tickState = {
  lastHeartbeatAt: 0,
  failures: 0,
  backoffUntil: 0,
  tickAt: new Map<string, number>(),
  custodyAt: new Map<string, number>(),
  data: new Map<string, TickData>(),
};

/** Called when the local data key is cleared or changed: nothing of another session carries over. */
export function clearDeviceState(): void {
  tickState.lastHeartbeatAt = 0;
  tickState.failures = 0;
  tickState.backoffUntil = 0;
  tickState.tickAt.clear();
  tickState.custodyAt.clear();
  tickState.data.clear();
}

// A back-off or heartbeat time of one account never carries into the next session.
onLocalDataKeyCleared(clearDeviceState);
onLocalDataKeyChanged(clearDeviceState);

export async function deviceHeartbeat(
  client: SupabaseClient,
  deviceId: string,
  force = false,
): Promise<boolean | 'mfa_required' | 'phrase_replaced'> {
  const environment = authEnvironment();
  if (!force && environment.now() - tickState.lastHeartbeatAt < HEARTBEAT_INTERVAL_MS) return true;
  tickState.lastHeartbeatAt = environment.now();
  const stamp = environment.signOutStamp();
  const { data, error } = await callProcedure(client, 'device_heartbeat', { p_device_id: deviceId, p_app_version: appVersion });
  if (error) {
    console.warn('[devices] heartbeat failed', error.message);
    return isMfaRefusal(error) ? 'mfa_required' : false;
  }
  if (data === 'phrase_replaced') {
    if (!environment.signedOutSince(stamp)) for (const listener of [...phraseReplacedListeners]) listener('heartbeat');
    return 'phrase_replaced';
  }
  return data !== false;
}

export function tickAllowed(): boolean {
  return authEnvironment().now() >= tickState.backoffUntil;
}

export function takeTickData(accountId: string): TickData | null {
  const data = tickState.data.get(accountId) ?? null;
  tickState.data.delete(accountId);
  return data;
}

export function lastTickAt(accountId: string): number | null {
  return tickState.tickAt.get(accountId) ?? null;
}

export function lastCustodyTickAt(accountId: string): number | null {
  return tickState.custodyAt.get(accountId) ?? null;
}

const isText = (value: unknown) => typeof value === 'string';
const textOrNull = (value: unknown) => value === null || typeof value === 'string';
const numberOrNull = (value: unknown) => value === null || typeof value === 'number';
const finite = (value: unknown) => typeof value === 'number' && Number.isFinite(value);

function isTickData(value: unknown): value is TickData {
  if (typeof value !== 'object' || value === null) return false;
  const data = value as Record<string, unknown>;
  const quota = data.quota as Record<string, unknown> | null | undefined;
  return (
    data.status === 'ok' &&
    typeof data.notes_changed === 'boolean' &&
    textOrNull(data.settings_nonce) &&
    numberOrNull(data.settings_key_epoch) &&
    finite(data.inbox_count) &&
    textOrNull(data.inbox_max_at) &&
    textOrNull(data.ext_key_tag) &&
    isText(data.ext_sig) &&
    finite(data.ext_copy_count) &&
    textOrNull(data.ext_copy_max_at) &&
    typeof quota === 'object' &&
    quota !== null &&
    ['max_notes', 'max_total_bytes', 'max_image_bytes', 'note_count', 'total_bytes', 'image_bytes'].every((field) => typeof quota[field] === 'number') &&
    textOrNull(quota.quota_exceeded_since) &&
    textOrNull(data.custodial_release_id) &&
    textOrNull(data.custodial_release_wait_until)
  );
}

export type TickAnswer =
  | { kind: 'ok'; data: TickData; wantCustodial: boolean }
  | { kind: 'revoked' }
  | { kind: 'phrase_replaced' }
  | { kind: 'mfa_required' }
  | { kind: 'session_expired' }
  | { kind: 'fallback' };

function countTickFailure(): void {
  tickState.failures += 1;
  if (tickState.failures >= TICK_FAILURES_BEFORE_BACKOFF) {
    tickState.backoffUntil = authEnvironment().now() + TICK_BACKOFF_MS;
    tickState.failures = 0;
  }
}

export async function syncTick(
  client: SupabaseClient,
  accountId: string,
  deviceId: string,
  options: { notesAt?: string | null; notesId?: string | null; wantCustodial?: boolean } = {},
): Promise<TickAnswer> {
  const environment = authEnvironment();
  if (environment.demo()) return { kind: 'fallback' };
  const wantCustodial = options.wantCustodial === true;
  let answer;
  try {
    answer = await callProcedure(client, 'sync_tick', {
      p_device_id: deviceId,
      p_notes_at: options.notesAt ?? null,
      p_notes_id: options.notesId ?? null,
      p_app_version: appVersion,
      p_want_custodial: wantCustodial,
    });
  } catch {
    return { kind: 'fallback' };
  }
  const { data, error, status } = answer;
  if (error) {
    if (isMfaRefusal(error)) return { kind: 'mfa_required' };
    const kind = serviceErrorKind(error, status);
    if (kind === 'session') return { kind: 'session_expired' };
    if (kind === 'procedure-missing') {
      tickState.backoffUntil = environment.now() + TICK_BACKOFF_MS;
      return { kind: 'fallback' };
    }
    const offline = typeof navigator !== 'undefined' && navigator.onLine === false;
    const timedOut = typeof error.message === 'string' && /time-?out|timed out|aborted/i.test(error.message);
    if (!isNetworkFailure(error, status) && !offline && !timedOut) countTickFailure();
    return { kind: 'fallback' };
  }
  const statusWord = (data as { status?: unknown } | null)?.status;
  if (statusWord === 'revoked') return { kind: 'revoked' };
  if (statusWord === 'phrase_replaced') return { kind: 'phrase_replaced' };
  if (!isTickData(data)) {
    countTickFailure();
    return { kind: 'fallback' };
  }
  const now = environment.now();
  tickState.failures = 0;
  tickState.lastHeartbeatAt = now;
  tickState.tickAt.set(accountId, now);
  if (wantCustodial) tickState.custodyAt.set(accountId, now);
  tickState.data.set(accountId, data);
  return { kind: 'ok', data, wantCustodial };
}
