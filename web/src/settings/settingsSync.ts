// The settings record follows the account as one sealed row of `user_settings`: this module pulls
// it, refuses copies older than the one this device holds, and pushes local changes with
// compare-and-swap writes that merge again when another device wrote in between. Accounts whose
// settings live in the user's own storage come with that storage; here the record is the row.

import type { SupabaseClient } from '@supabase/supabase-js';
import { base64ToBytes, bytesToBase64, zeroBytes } from '../crypto/encoding';
import {
  KeyEpochUnknown,
  currentKeyEpoch,
  holdsEpoch,
  noteAccountEpoch,
  onKeyEpochChange,
  onLocalKeyChanged,
  onLocalKeyCleared,
  openWithRingAt,
} from '../crypto/keyRing';
import { decryptJson, encryptJson } from '../crypto/seal';
import { pubkeyClaim } from '../account/authStorage';
import { logEvent } from '../db/eventLog';
import { registerResealHook } from '../db/atRestSweep';
import { MfaRequiredError } from '../devices/mfaErrors';
import { PhraseReplacedError } from '../crypto/phraseReplaced';
import { isRecord } from '../itemStyles/registers';
import { serviceErrorKind, type ServiceErrorLike } from '../sync/serviceErrors';
import { checkInactivityWipe, type WipeGate } from '../sync/inactivityWipe';
import { isSyncBlocked, isSyncPaused } from '../sync/syncPause';
import { recordSyncFault } from '../sync/syncFaults';
import { settingsFingerprint, syncedFingerprints, isPlainKey } from './fingerprints';
import {
  adoptRemoteSettings,
  keepDeviceLocal,
  keysWithoutBase,
  mergeByBase,
  mergePinCredentials,
  mergeSettingsRecords,
  missingLateKeys,
  omittedLateKeys,
  pushDeviceLocal,
  unbasedMarksForPush,
} from './settingsMerge';
import { settingsEnvironment } from './settingsEnvironment';
import { markPinChangeLost, readSettingsState, resealSettings, writeSettingsState, type SettingsState } from './settingsStore';
import { PIN_CREDENTIAL_FIELDS, normalizeSettings, type UserSettings } from './userSettings';

export const SETTINGS_TABLE = 'user_settings';
const SETTINGS_COLUMNS = 'user_pubkey, ciphertext, nonce, updated_at, key_epoch';

/** The row as the service keeps it. */
export type SettingsRow = { user_pubkey: string; ciphertext: string; nonce: string; updated_at: string; key_epoch?: number | null };

/** What the sync pass's tick said of the row: its nonce and epoch, for the account `pubkey`. */
export type SettingsTick = { pubkey: string; nonce: string | null; keyEpoch: number | null };

export type SettingsSyncReport = { readServer?: boolean };

/** A remote copy older than the one this device holds; `which` names the refused part. */
export class SettingsRollbackError extends Error {
  readonly which: 'row' | 'obj' | 'both';
  constructor(which: 'row' | 'obj' | 'both') {
    super('settings rollback refused');
    this.name = 'SettingsRollbackError';
    this.which = which;
  }
}

/** What the pass needs from elsewhere; each default keeps settings sync going without it. */
export type SettingsSyncHooks = {
  /** Writes are held (release floor, pause, hold): no network work. */
  syncBlocked: () => boolean;
  /** Records a fault of the pass for the sync panel. */
  recordFault: (fault: { step: 'settings'; status?: number; code?: string }) => void;
  /** A replaced account key was seen in the row. Until then only logged. */
  announceReplacedKey: (reason: 'settings', epoch: number) => void;
  /** The inactivity-wipe gate; only "run" lets the pass go on. */
  inactivityWipe: (client: SupabaseClient, pubkey: string) => Promise<WipeGate>;
};

const hooks: SettingsSyncHooks = {
  syncBlocked: isSyncBlocked,
  recordFault: (fault) => recordSyncFault(fault),
  announceReplacedKey: (reason, epoch) => logEvent('settings:replaced-key', { reason, epoch }),
  inactivityWipe: checkInactivityWipe,
};

export function installSettingsSyncHooks(next: Partial<SettingsSyncHooks>): void {
  Object.assign(hooks, next);
}

// The tick of the last pass, taken by the next `syncSettings`, and the row this device last synced.
let pendingTick: SettingsTick | null = null;
let memo: { pubkey: string; nonce: string } | null = null;
let claimGateLogged = false;
// The session the running pass belongs to: a pass that outlives a sign-out writes nothing.
let passToken: unknown = null;
const passCurrent = (): boolean => settingsEnvironment().demo() || !settingsEnvironment().sessionStale(passToken);
let unknownEpochLogged = false;

const forgetMemo = () => {
  memo = null;
};
onLocalKeyCleared(forgetMemo);
onLocalKeyChanged(forgetMemo);
onKeyEpochChange(forgetMemo);

/** Sets (or clears) what the sync pass's tick said of the settings row. */
export function setPendingSettingsTick(tick: SettingsTick | null): void {
  pendingTick = tick;
}

/** The record's revision: 0 when it is not a finite number of at least 0. */
export function settingsRevOf(value: unknown): number {
  const rev = isRecord(value) ? value.settingsRev : undefined;
  return typeof rev === 'number' && Number.isFinite(rev) && rev >= 0 ? Math.floor(rev) : 0;
}

/** A remote record as a restore takes it: normalised, with the PIN credentials blanked. */
export function normalizeRemoteSettings(value: unknown): UserSettings {
  const record = normalizeSettings(value);
  for (const field of PIN_CREDENTIAL_FIELDS) record[field] = null;
  return record;
}

/**
 * Opens a settings row with the key of its epoch. Answers the value and whether a key other than
 * the current epoch's opened it. Throws `KeyEpochUnknown` for an epoch this device does not hold,
 * "settings row: its key_epoch is not the epoch of its key", "settings row: a note payload", or
 * the cipher's error for a row that does not open.
 */
export function openSettingsRow(row: Pick<SettingsRow, 'ciphertext' | 'nonce' | 'key_epoch'>, syncKey: Uint8Array): { value: Record<string, unknown>; ring: boolean } {
  const epoch = rowEpoch(row);
  if (epoch !== currentKeyEpoch() && !holdsEpoch(epoch)) throw new KeyEpochUnknown(epoch);
  const opened = openWithRingAt('sync', syncKey, (key) => decryptJson(base64ToBytes(row.ciphertext), base64ToBytes(row.nonce), key), epoch);
  if (opened.epoch !== epoch) throw new Error('settings row: its key_epoch is not the epoch of its key');
  if (!isRecord(opened.value)) throw new Error('settings row: not an object');
  if (Object.hasOwn(opened.value, 'bind')) throw new Error('settings row: a note payload');
  return { value: opened.value, ring: opened.epoch !== currentKeyEpoch() };
}

const rowEpoch = (row: Pick<SettingsRow, 'key_epoch'>): number => (typeof row.key_epoch === 'number' && row.key_epoch >= 1 ? row.key_epoch : 1);

function isSettingsRow(value: unknown): value is SettingsRow {
  return isRecord(value) && typeof value.ciphertext === 'string' && typeof value.nonce === 'string' && typeof value.updated_at === 'string';
}

type RowRead = { ok: true; row: SettingsRow | null } | { ok: false; error: ServiceErrorLike; status?: number };

async function readRow(client: SupabaseClient, pubkey: string): Promise<RowRead> {
  try {
    const answer = await client.from(SETTINGS_TABLE).select(SETTINGS_COLUMNS).eq('user_pubkey', pubkey).limit(1);
    if (answer.error) return { ok: false, error: answer.error, status: answer.status };
    const rows: unknown[] = Array.isArray(answer.data) ? answer.data : [];
    const row = rows[0];
    if (row === undefined) return { ok: true, row: null };
    if (!isSettingsRow(row)) return { ok: false, error: { message: 'settings row: malformed' } };
    return { ok: true, row };
  } catch (error) {
    return { ok: false, error: { message: error instanceof Error ? error.message : String(error) } };
  }
}

/**
 * The account's settings as the service holds them, for a caller whose keys change: the row's
 * nonce and epoch, its opened record, and the revision this device holds. Throws the read's error,
 * "settings row: missing" when there is none, or the errors of `openSettingsRow`.
 */
export async function readAccountSettings(
  client: SupabaseClient,
  pubkey: string,
  syncKey: Uint8Array,
): Promise<{ nonce: string; keyEpoch: number; plain: Record<string, unknown>; localRev: number }> {
  const read = await readRow(client, pubkey);
  if (!read.ok) throw Object.assign(new Error(String(read.error.message ?? 'settings read failed')), { code: read.error.code });
  if (read.row === null) throw new Error('settings row: missing');
  const { value } = openSettingsRow(read.row, syncKey);
  return { nonce: read.row.nonce, keyEpoch: rowEpoch(read.row), plain: value, localRev: readSettingsState().settings.settingsRev };
}

function throwIfFatal(error: ServiceErrorLike, status?: number): void {
  const kind = serviceErrorKind(error, status);
  if (kind === 'mfa-required') throw new MfaRequiredError(status);
  if (kind === 'phrase-replaced') throw new PhraseReplacedError('retired');
}

function fault(error: ServiceErrorLike, status?: number): void {
  hooks.recordFault({
    step: 'settings',
    ...(typeof status === 'number' ? { status } : {}),
    ...(typeof error.code === 'string' ? { code: error.code } : {}),
  });
}

/** The session's issue time when it is a sane instant, else now: the reference of the pass. */
function referenceTime(sessionToken: string | null | undefined): number {
  const iat = sessionToken ? issuedAt(sessionToken) : null;
  return iat !== null && Math.abs(iat) <= 8.64e15 ? iat : Date.now();
}

function issuedAt(jwt: string): number | null {
  try {
    const part = jwt.split('.')[1];
    if (!part) return null;
    const claims: unknown = JSON.parse(atob(part.replace(/-/g, '+').replace(/_/g, '/')));
    return isRecord(claims) && typeof claims.iat === 'number' ? claims.iat * 1000 : null;
  } catch {
    return null;
  }
}

const withheldOf = (state: SettingsState): boolean => state.wrapWithheld === true || state.wrapUnknown === true;
const olderEpochOf = (state: SettingsState): boolean => (state.keyEpoch ?? 1) < currentKeyEpoch() && state.everPulled;

/** The record a push would write, and how it was reached. */
type Merged = { record: UserSettings; stale: boolean };

/**
 * A dirty device's record merged with the remote's: a device that never pulled takes the remote's
 * plain keys; otherwise each key this device changed since its base keeps its value and every other
 * key takes the remote's. A stale remote (below the revision this device last synced) gives nothing.
 */
function mergeForPush(state: SettingsState, remoteRaw: Record<string, unknown>, pulledNow: boolean): Merged {
  const local = state.settings;
  const remote = adoptRemoteSettings(local, remoteRaw);
  const stale = state.everPulled && settingsRevOf(remoteRaw) < state.syncedRev;
  const withheld = withheldOf(state);
  let record: UserSettings;
  if (!state.everPulled || pulledNow) {
    record = mergeSettingsRecords(local, remote, 'remote');
    if (!state.everPulled && stale) {
      logEvent('settings:rollback-refused', { which: 'row' });
      console.warn('[settings] pre-push row is older than this device holds - keeping ours');
    } else {
      Object.assign(record, mergePinCredentials(local, remote, state.syncedKeys, withheld, markPinChangeLost));
    }
  } else {
    const byRules = mergeSettingsRecords(local, remote, 'local');
    record = mergeByBase(state, byRules, remote, state.syncedKeys, withheld, markPinChangeLost, { skipContent: stale, skipPin: stale });
    if (stale) for (const [key, value] of Object.entries(local)) if (isPlainKey(key)) (record as Record<string, unknown>)[key] = value;
  }
  record = keepDeviceLocal(state, normalizeSettings(record), local);
  record.settingsRev = Math.max(local.settingsRev, settingsRevOf(remoteRaw) + 1);
  return { record, stale };
}

/** The sealed payload of a push: late keys the account never had stay absent, unbased keys are marked. */
function payloadFor(state: SettingsState, record: UserSettings, remoteRaw: Record<string, unknown> | null, remoteRecord: UserSettings | null, reference: number) {
  const payload = pushDeviceLocal(record, remoteRecord, state.settings) as unknown as Record<string, unknown>;
  const omitted = remoteRaw === null ? [] : omittedLateKeys(record, remoteRaw, null);
  for (const key of omitted) delete payload[key];
  const marks = unbasedMarksForPush(keysWithoutBase(state.everPulled, state.syncedKeys), omitted, remoteRaw ?? {}, reference);
  if (Object.keys(marks).length > 0) payload['#unbased'] = marks;
  return { payload, omitted };
}

function seal(payload: Record<string, unknown>, syncKey: Uint8Array): { ciphertext: string; nonce: string; key_epoch: number | null } {
  const sealed = encryptJson(payload, syncKey);
  const epoch = currentKeyEpoch();
  return { ciphertext: bytesToBase64(sealed.ciphertext), nonce: bytesToBase64(sealed.nonce), key_epoch: epoch > 1 ? epoch : null };
}

/**
 * Stores the state after a pull or push. A local write that landed while the pass awaited the
 * network wins: each key it changed keeps its new value, the rest take the synced record, and the
 * state stays dirty so the change goes out next.
 */
function storeSynced(start: SettingsState, next: SettingsState): void {
  if (!passCurrent()) return;
  const now = readSettingsState();
  if (now.updatedAt === start.updatedAt && now.settings.settingsRev === start.settings.settingsRev) {
    writeSettingsState(next);
    return;
  }
  console.warn('[settings] local write landed mid-pull - keeping it');
  const record = { ...next.settings } as Record<string, unknown>;
  for (const [key, value] of Object.entries(now.settings)) {
    if (settingsFingerprint(value) !== settingsFingerprint((start.settings as Record<string, unknown>)[key])) record[key] = value;
  }
  record.settingsRev = Math.max(now.settings.settingsRev, next.settings.settingsRev) + 1;
  writeSettingsState({ ...now, ...bookkeeping(next), settings: normalizeSettings(record), dirty: true, updatedAt: now.updatedAt });
}

const bookkeeping = (state: SettingsState) => ({ everPulled: state.everPulled, syncedRev: state.syncedRev, syncedKeys: state.syncedKeys, keyEpoch: state.keyEpoch });

function syncedState(state: SettingsState, record: UserSettings, omitted: string[], updatedAt: string, dirty: boolean): SettingsState {
  const withPin = !withheldOf(state);
  const epoch = currentKeyEpoch();
  const next: SettingsState = {
    ...state,
    settings: record,
    everPulled: true,
    dirty,
    updatedAt,
    syncedRev: record.settingsRev,
    syncedKeys: syncedFingerprints(record, withPin, omitted),
  };
  delete next.deviceSettingsOwned;
  if (epoch > 1) next.keyEpoch = epoch;
  else delete next.keyEpoch;
  delete next.dirtyRow;
  delete next.dirtyObj;
  return next;
}

/**
 * One settings pass for the account `pubkey`: pull the row unless the tick says it is the one
 * this device synced, refuse a stale copy, merge, and push local changes. Answers the record after
 * the pass; never throws for network or decrypt failures (only `MfaRequiredError` and
 * `PhraseReplacedError`, which end the sync pass).
 */
export async function syncSettings(
  client: SupabaseClient,
  pubkey: string,
  syncKey: Uint8Array,
  report: SettingsSyncReport = {},
  sessionToken?: string | null,
): Promise<UserSettings> {
  const tick = pendingTick;
  pendingTick = null;
  passToken = settingsEnvironment().sessionToken();
  const key = syncKey.slice();
  try {
    return await runPass(client, pubkey, key, tick, report, sessionToken ?? (await currentToken(client)));
  } finally {
    zeroBytes(key);
  }
}

/**
 * Sends the settings this device still holds unsent, for a sign-out that takes the keys away
 * after it. A pass that meets another writer twice leaves its change dirty for the next pass,
 * which a sign-out would never run, so passes are asked again while the change waits. Answers
 * whether the change reached the account.
 */
export async function sendPendingSettings(client: SupabaseClient, pubkey: string, syncKey: Uint8Array, tries = 3): Promise<boolean> {
  for (let attempt = 0; attempt < tries && readSettingsState().dirty; attempt += 1) await syncSettings(client, pubkey, syncKey);
  return !readSettingsState().dirty;
}

async function currentToken(client: SupabaseClient): Promise<string | null> {
  try {
    return (await client.auth.getSession()).data.session?.access_token ?? null;
  } catch {
    return null;
  }
}

async function runPass(
  client: SupabaseClient,
  pubkey: string,
  syncKey: Uint8Array,
  tick: SettingsTick | null,
  report: SettingsSyncReport,
  sessionToken: string | null,
): Promise<UserSettings> {
  let state = readSettingsState();
  if (settingsEnvironment().demo() || isSyncPaused() || hooks.syncBlocked()) return state.settings;
  const sessionPk = sessionToken ? (pubkeyClaim(sessionToken) ?? null) : null;
  if (sessionPk !== pubkey) {
    if (!claimGateLogged) {
      claimGateLogged = true;
      logEvent('settings:claim-gate-skipped', { hasSession: sessionToken !== null, sessionPk: (sessionPk ?? '').slice(0, 8), expectedPk: pubkey.slice(0, 8) });
    }
    return state.settings;
  }
  claimGateLogged = false;
  const reference = referenceTime(sessionToken);
  if ((await hooks.inactivityWipe(client, pubkey)) !== 'run') return state.settings;
  // A write may have landed while the gate asked the service.
  state = readSettingsState();
  if (!syncKey.some((byte) => byte !== 0)) {
    console.warn('[settings] sign-out in progress - sync deferred');
    return state.settings;
  }
  if (state.sealedLocked) return state.settings;
  if (!state.dirty && Object.keys(state.syncedKeys).length === 0 && state.everPulled) {
    state = { ...state, syncedKeys: syncedFingerprints(state.settings, !withheldOf(state)) };
  }
  // A record synced under an older account epoch never takes the fast path: its row is read and
  // merged, and its push seals under the current key.
  if (
    tick !== null &&
    memo !== null &&
    tick.pubkey === memo.pubkey &&
    tick.nonce === memo.nonce &&
    (tick.keyEpoch ?? 1) === (state.keyEpoch ?? 1) &&
    state.everPulled &&
    !state.dirty &&
    !withheldOf(state) &&
    !olderEpochOf(state)
  ) {
    report.readServer = true;
    return state.settings;
  }

  const start = state;
  let decryptFailed = false;
  let pulledNow = false;
  let pushAfterRefusal = false;
  // Pull: only a clean state takes the remote as it is; a dirty one merges in the push below.
  const read = await readRow(client, pubkey);
  if (!read.ok) {
    fault(read.error, read.status);
    if (serviceErrorKind(read.error, read.status) === 'mfa-required') throw new MfaRequiredError(read.status);
    console.warn('[settings] pull failed:', read.error.message);
  } else if (read.row !== null) {
    const row = read.row;
    const epoch = rowEpoch(row);
    if (epoch !== currentKeyEpoch() && !holdsEpoch(epoch)) {
      noteAccountEpoch(epoch);
      if (epoch > currentKeyEpoch()) hooks.announceReplacedKey('settings', epoch);
      if (!unknownEpochLogged) {
        unknownEpochLogged = true;
        logEvent('settings:epoch-unknown', { epoch });
      }
      return state.settings;
    }
    if (!state.dirty && (row.updated_at !== state.updatedAt || withheldOf(state) || !state.everPulled)) {
      try {
        const { value, ring } = openSettingsRow(row, syncKey);
        pulledNow = true;
        const adopted = keepDeviceLocal(state, adoptRemoteSettings(state.settings, value), state.settings);
        if (state.everPulled && settingsRevOf(value) < state.settings.settingsRev && !(ring && olderEpochOf(state))) {
          throw new SettingsRollbackError('both');
        }
        const merged = keepDeviceLocal(state, mergeSettingsRecords(state.settings, adopted, 'remote'), state.settings);
        if (settingsFingerprint([merged.folders, merged.foldersDeleted]) !== settingsFingerprint([adopted.folders, adopted.foldersDeleted])) {
          logEvent('settings:folders-repaired', { folders: merged.folders.length });
        }
        merged.settingsRev = Math.max(settingsRevOf(value), merged.settingsRev);
        const pushBack = settingsFingerprint(merged) !== settingsFingerprint(adopted) || missingLateKeys(state.settings, value);
        const omitted = omittedLateKeys(merged, value, null);
        const next = syncedState(state, merged, omitted, pushBack ? new Date().toISOString() : row.updated_at, pushBack);
        next.syncedRev = settingsRevOf(value);
        storeSynced(start, next);
        state = readSettingsState();
        if (!state.dirty) memo = { pubkey, nonce: row.nonce };
      } catch (error) {
        if (error instanceof SettingsRollbackError) {
          logEvent('settings:rollback-refused', { which: error.which });
          console.warn('[settings] refused a remote blob older than this device holds');
          state = { ...state, dirty: true, dirtyRow: true, dirtyObj: true };
          if (passCurrent()) writeSettingsState(state);
          pushAfterRefusal = true;
        } else {
          decryptFailed = true;
          hooks.recordFault({ step: 'settings', code: 'decrypt' });
          console.warn('[settings] pull failed:', error);
        }
      }
    } else if (!state.dirty) {
      memo = { pubkey, nonce: row.nonce };
    }
  } else if (!state.everPulled) {
    state = { ...state, everPulled: true, syncedRev: 0 };
    if (passCurrent()) writeSettingsState(state);
  }

  state = readSettingsState();
  if (state.dirty && passCurrent()) await push(client, pubkey, syncKey, state, pulledNow && !pushAfterRefusal, reference);
  state = readSettingsState();
  if (!decryptFailed && !state.dirty && read.ok) report.readServer = true;
  return state.settings;
}

async function push(client: SupabaseClient, pubkey: string, syncKey: Uint8Array, state: SettingsState, pulledNow: boolean, reference: number): Promise<void> {
  const read = await readRow(client, pubkey);
  if (!read.ok) {
    throwIfFatal(read.error, read.status);
    console.warn('[settings] pre-push read failed - push deferred:', read.error.message);
    return;
  }
  let row = read.row;
  if (row !== null && rowEpoch(row) !== currentKeyEpoch() && !holdsEpoch(rowEpoch(row))) return;
  if (row === null && olderEpochOf(state)) return;

  let mergeFailed = false;
  const prepare = (current: SettingsRow | null): { payload: Record<string, unknown>; record: UserSettings; omitted: string[] } | null => {
    if (current === null) {
      const record = { ...state.settings };
      const { payload, omitted } = payloadFor(state, record, null, null, reference);
      return { payload, record, omitted };
    }
    let remoteRaw: Record<string, unknown>;
    try {
      remoteRaw = openSettingsRow(current, syncKey).value;
    } catch (error) {
      console.warn('[settings] pre-push merge decrypt failed:', error);
      hooks.recordFault({ step: 'settings', code: 'decrypt' });
      mergeFailed = true;
      if (!state.everPulled || withheldOf(state)) return null;
      const { payload, omitted } = payloadFor(state, state.settings, null, null, reference);
      return { payload, record: state.settings, omitted };
    }
    const merged = mergeForPush(state, remoteRaw, pulledNow);
    const { payload, omitted } = payloadFor(state, merged.record, remoteRaw, normalizeSettings(remoteRaw), reference);
    return { payload, record: merged.record, omitted };
  };

  let prepared = prepare(row);
  if (prepared === null) return;
  let sealed = seal(prepared.payload, syncKey);
  const writeAt = state.updatedAt;

  const update = async (current: SettingsRow, latest: string) => {
    let query = client
      .from(SETTINGS_TABLE)
      .update({ ciphertext: sealed.ciphertext, nonce: sealed.nonce, key_epoch: sealed.key_epoch, updated_at: latest })
      .eq('user_pubkey', pubkey)
      .eq('nonce', current.nonce);
    query = current.key_epoch === null || current.key_epoch === undefined ? query.is('key_epoch', null) : query.eq('key_epoch', current.key_epoch);
    if (!mergeFailed) query = query.lte('updated_at', latest);
    return await query.select(SETTINGS_COLUMNS);
  };
  const insert = async () => await client.from(SETTINGS_TABLE).insert({ user_pubkey: pubkey, ...sealed }).select(SETTINGS_COLUMNS);

  let written: SettingsRow | null;
  try {
    let answer = row === null ? await insert() : await update(row, writeAt);
    if (answer.error) {
      fault(answer.error, answer.status);
      throwIfFatal(answer.error, answer.status);
      console.warn(row === null ? '[settings] insert failed:' : '[settings] push failed:', answer.error.message);
      return;
    }
    written = Array.isArray(answer.data) && isSettingsRow(answer.data[0]) ? answer.data[0] : null;
    if (written === null) {
      const again = await readRow(client, pubkey);
      if (!again.ok) {
        console.warn('[settings] push failed:', again.error.message);
        return;
      }
      row = again.row;
      if (row === null) {
        answer = await insert();
        if (answer.error) {
          fault(answer.error, answer.status);
          throwIfFatal(answer.error, answer.status);
          console.warn('[settings] insert failed:', answer.error.message);
          return;
        }
      } else {
        console.warn('[settings] conflict detected - merging');
        if (rowEpoch(row) !== currentKeyEpoch() && !holdsEpoch(rowEpoch(row))) return;
        prepared = prepare(row);
        if (prepared === null) return;
        sealed = seal(prepared.payload, syncKey);
        answer = await update(row, row.updated_at);
        if (answer.error) {
          fault(answer.error, answer.status);
          throwIfFatal(answer.error, answer.status);
          console.warn('[settings] merge push failed:', answer.error.message);
          return;
        }
      }
      written = Array.isArray(answer.data) && isSettingsRow(answer.data[0]) ? answer.data[0] : null;
      if (written === null) {
        console.warn('[settings] the row changed again during the merge - the next pass retries');
        return;
      }
    }
  } catch (error) {
    if (error instanceof MfaRequiredError || error instanceof PhraseReplacedError) throw error;
    hooks.recordFault({ step: 'settings', code: error instanceof Error ? error.name : 'error' });
    console.warn('[settings] push failed:', error);
    return;
  }
  storeSynced(state, syncedState(state, prepared.record, prepared.omitted, written.updated_at, false));
  if (!readSettingsState().dirty) memo = { pubkey, nonce: written.nonce };
}

registerResealHook('settings', async () => {
  resealSettings();
});
