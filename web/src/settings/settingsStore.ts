// The local copy of the settings record: one envelope in local storage, with every field that is not
// needed before unlock sealed under the local data key in a copy of its own. All of it is
// synchronous, because every view reads the record while rendering.

import { base64ToBytes, bytesToBase64, zeroBytes } from '../crypto/encoding';
import { currentKeyEpoch, epochMarker, holdsEpoch, localDataKeyCopy, onLocalKeyChanged, onLocalKeyCleared, openWithRingAt } from '../crypto/keyRing';
import { openJsonWithAad, sealJsonWithAad } from '../crypto/seal';
import { readText, removeKey, writeText } from '../core/storage';
import { logEvent } from '../db/eventLog';
import { LOCAL_SEAL_LABEL } from '../db/localSeal';
import { isSealingEnabled } from '../db/sealSwitches';
import { isRecord } from '../itemStyles/registers';
import { isPlainKey, pinFingerprint, settingsFingerprint } from './fingerprints';
import { mergeByBase, mergeSettingsRecords } from './settingsMerge';
import { settingsEnvironment } from './settingsEnvironment';
import {
  DEVICE_LOCAL_FIELDS,
  PIN_CREDENTIAL_FIELDS,
  PIN_RECORD_FIELDS,
  PIN_WRAP_FIELDS,
  defaultSettings,
  hasPinWrap,
  normalizeSettings,
  type UserSettings,
} from './userSettings';

export interface SettingsSplit {
  v: 1 | 2 | 3;
  updatedAt: string;
  everPulled: boolean;
}

export interface SettingsState {
  settings: UserSettings;
  updatedAt: string;
  dirty: boolean;
  everPulled: boolean;
  deviceSettingsOwned?: boolean;
  syncedRev: number;
  syncedKeys: Record<string, string>;
  keyEpoch?: number;
  rowRev?: number;
  syncedRowRev?: number;
  objRev?: number;
  syncedObjRev?: number;
  dirtyRow?: boolean;
  dirtyObj?: boolean;
  settingsObjNonce?: string;
  split?: SettingsSplit;
  wrapWithheld?: boolean;
  /** In memory only: a sealed copy exists but the local data key is not available. */
  sealedLocked?: boolean;
  /** In memory only: the sealed copy was written without the PIN wrap. */
  wrapUnknown?: boolean;
}

export const EPOCH_ZERO = '1970-01-01T00:00:00.000Z';
export const SETTINGS_KEY = 'tessellarium.settings';
export const DEMO_SETTINGS_KEY = 'tessellarium.demo.settings';
export const SEALED_SETTINGS_KEY = 'tessellarium.settings.sealed';
const PIN_WRAP_KEY = 'tessellarium.settings.pinWrap';
const PIN_MARKER_KEY = 'tessellarium.settings.pinMarker';
const PIN_LOST_KEY = 'tessellarium.pinChangeLost';
export const SETTINGS_SEAL_AAD = `${LOCAL_SEAL_LABEL}settings:cache`;
export const SETTINGS_SAVE_FAILED_EVENT = 'zq:settings-save-failed';

/** Fields kept in the clear: what the lock screen and the counters need before unlock. */
const PLAIN_FIELDS: ReadonlySet<string> = new Set([
  'settingsRev', 'notesCreated', 'appLockEnabled', 'appLockTimeoutMinutes', 'pinTimeoutMinutes', 'biometricEnabled',
  'pinSalt', 'pinHash', 'pinIterations',
]);
const BOOKKEEPING = ['rowRev', 'syncedRowRev', 'objRev', 'syncedObjRev', 'dirtyRow', 'dirtyObj', 'settingsObjNonce'] as const;

export const isSealedField = (key: string): boolean => !key.startsWith('#') && !PLAIN_FIELDS.has(key);

const demoSuffix = (key: string): string => (settingsEnvironment().demo() ? `${key}.demo` : key);
const envelopeKey = (): string => (settingsEnvironment().demo() ? DEMO_SETTINGS_KEY : SETTINGS_KEY);
export function sessionSettingsKeys(): [string, string] {
  return [demoSuffix(PIN_WRAP_KEY), demoSuffix(PIN_MARKER_KEY)];
}

// Failed writes: views keep their record, the user is told once per run of failures.
type FailureListener = () => void;
const failureListeners = new Set<FailureListener>();
let failing = false;
let failureReported = false;

export function onSettingsSaveFailed(listener: FailureListener): () => void {
  failureListeners.add(listener);
  return () => {
    failureListeners.delete(listener);
  };
}

/** Whether the last write of the local copy failed. */
export function settingsSaveFailing(): boolean {
  return failing;
}

function noteWrite(ok: boolean): void {
  if (ok) {
    failing = false;
    failureReported = false;
    return;
  }
  failing = true;
  if (failureReported) return;
  failureReported = true;
  for (const listener of [...failureListeners]) listener();
  try {
    globalThis.dispatchEvent?.(new Event(SETTINGS_SAVE_FAILED_EVENT));
  } catch {
    // no window to tell
  }
}

// Sealed fields written while no key was held stay here until the key comes, never in plain storage.
let pendingSealed: Record<string, unknown> | null = null;

/** Whether changes wait in memory for the local data key. */
export function settingsAwaitingKey(): boolean {
  return pendingSealed !== null;
}

type Opened =
  | { state: 'absent' | 'unreadable' | 'locked' }
  | { state: 'open'; fields: Record<string, unknown>; base: Record<string, string>; dirty: boolean };

let openCache: { n: string; ct: string; opened: Opened } | null = null;
let unreadableReported = false;

onLocalKeyCleared(() => {
  openCache = null;
});
onLocalKeyChanged(() => {
  openCache = null;
  if (pendingSealed !== null && settingsEnvironment().sessionCurrent()) writeSettingsState(readSettingsState());
});

function readSealedEnvelope(): { n: string; ct: string; e?: number } | null {
  const raw = readText(SEALED_SETTINGS_KEY);
  if (raw === null) return null;
  try {
    const parsed: unknown = JSON.parse(raw);
    if (isRecord(parsed) && typeof parsed.n === 'string' && typeof parsed.ct === 'string') {
      return { n: parsed.n, ct: parsed.ct, ...(typeof parsed.e === 'number' ? { e: parsed.e } : {}) };
    }
  } catch {
    // falls through to unreadable
  }
  return { n: '', ct: '' };
}

function openSealed(): Opened {
  const sealed = readSealedEnvelope();
  if (sealed === null) return { state: 'absent' };
  if (!sealed.n || !sealed.ct) return { state: 'unreadable' };
  if (openCache && openCache.n === sealed.n && openCache.ct === sealed.ct) return openCache.opened;
  const key = localDataKeyCopy();
  if (key === null) return { state: 'locked' };
  const epoch = sealed.e ?? 1;
  if (epoch !== currentKeyEpoch() && !holdsEpoch(epoch)) {
    zeroBytes(key);
    return { state: 'locked' };
  }
  let opened: Opened;
  try {
    const value = openWithRingAt('local', key, (candidate) =>
      openJsonWithAad(base64ToBytes(sealed.ct), base64ToBytes(sealed.n), candidate, SETTINGS_SEAL_AAD),
    ).value;
    if (!isRecord(value)) throw new Error('sealed settings are not a record');
    const fields: Record<string, unknown> = {};
    for (const [field, fieldValue] of Object.entries(value)) if (!field.startsWith('#')) fields[field] = fieldValue;
    const base = isRecord(value['#base']) ? (value['#base'] as Record<string, string>) : {};
    opened = { state: 'open', fields, base, dirty: value['#dirty'] === true };
  } catch {
    opened = { state: 'unreadable' };
  } finally {
    zeroBytes(key);
  }
  openCache = { n: sealed.n, ct: sealed.ct, opened };
  return opened;
}

function emptyState(): SettingsState {
  const environment = settingsEnvironment();
  const epoch = currentKeyEpoch();
  const state: SettingsState = {
    settings: defaultSettings(),
    updatedAt: EPOCH_ZERO,
    dirty: false,
    everPulled: false,
    syncedRev: 0,
    syncedKeys: {},
  };
  if (epoch > 1) state.keyEpoch = epoch;
  if (!environment.demo() && !environment.trusted()) state.wrapWithheld = true;
  return state;
}

function blankCredentials(record: UserSettings): UserSettings {
  const out = { ...record };
  for (const field of PIN_CREDENTIAL_FIELDS) out[field] = null;
  return out;
}

function sealedPart(record: UserSettings): Record<string, unknown> {
  return Object.fromEntries(Object.entries(record).filter(([key]) => isSealedField(key)));
}

function plainPart(record: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(record).filter(([key]) => !isSealedField(key)));
}

export function readSettingsState(): SettingsState {
  const environment = settingsEnvironment();
  try {
    const raw: unknown = JSON.parse(readText(envelopeKey()) ?? 'null');
    if (!isRecord(raw)) return withPending(emptyState());
    const demo = environment.demo();
    const plain = isRecord(raw.settings) ? raw.settings : {};
    const split = !demo && isRecord(raw.split) ? (raw.split as unknown as SettingsSplit) : undefined;
    const sealing = !demo && (split !== undefined || isSealingEnabled());
    let record = normalizeSettings(plain);
    let syncedKeys: Record<string, string> = isRecord(raw.syncedKeys) ? { ...(raw.syncedKeys as Record<string, string>) } : {};
    let updatedAt = typeof raw.updatedAt === 'string' ? raw.updatedAt : EPOCH_ZERO;
    let everPulled: boolean | undefined = typeof raw.everPulled === 'boolean' ? raw.everPulled : undefined;
    let dirty = raw.dirty === true;
    let rewrite = false;
    let sealedLocked = false;
    let wrapUnknown = false;
    let deviceSettingsOwned = raw.deviceSettingsOwned === true;
    let settingsRevBump = false;

    if (split) {
      const opened = openSealed();
      if (opened.state === 'open') {
        record = normalizeSettings({ ...plain, ...opened.fields });
        updatedAt = split.updatedAt;
        everPulled = split.everPulled;
        syncedKeys = { ...syncedKeys, ...opened.base };
        if (split.v !== 3) rewrite = true;
      } else if (opened.state === 'locked') {
        sealedLocked = true;
      } else {
        if (!unreadableReported) {
          unreadableReported = true;
          logEvent('settings:sealed-unreadable', { state: opened.state });
        }
        deviceSettingsOwned = split.everPulled || deviceSettingsOwned;
        updatedAt = EPOCH_ZERO;
        everPulled = false;
        syncedKeys = {};
        rewrite = true;
      }
      wrapUnknown = split.v === 3 && !(opened.state === 'open' && Object.hasOwn(opened.fields, 'pinWrapCiphertext'));
    } else if (sealing) {
      const opened = openSealed();
      if (opened.state === 'absent' || opened.state === 'unreadable') rewrite = true;
      else if (opened.state === 'open') {
        const pulled = everPulled ?? !dirty;
        if (opened.dirty || !pulled) {
          // A sealed copy left beside a plain envelope: the two merge, and the sealed copy's own
          // changes since its base win.
          const sealedRecord = normalizeSettings({ ...plain, ...opened.fields });
          const byRules = pulled
            ? mergeSettingsRecords(sealedRecord, record, 'local')
            : mergeSettingsRecords(record, sealedRecord, 'remote');
          // The sealed copy is the side with local changes, its "#base" what it last had in common with
          // the account: per key, what it changed since then wins, what it left alone takes the plain
          // value. Keys with their own merge (registers, folders) keep the merge above. The PIN credentials
          // stay with the plain envelope, which is where they are kept.
          const merged: Record<string, unknown> = mergeByBase({ settings: sealedRecord }, byRules, record, opened.base, false, () => {}, { skipPin: true });
          if (opened.dirty) {
            // Fields the copy holds without a base were never in common with anything: all its own.
            for (const [field, value] of Object.entries(opened.fields)) if (opened.base[field] === undefined && isPlainKey(field)) merged[field] = value;
          }
          const next = normalizeSettings(merged);
          if (settingsFingerprint(next) !== settingsFingerprint(record)) {
            record = next;
            settingsRevBump = true;
            dirty = true;
            updatedAt = new Date().toISOString();
          }
        }
        rewrite = true;
      }
    }
    if (settingsRevBump) record = { ...record, settingsRev: record.settingsRev + 1 };

    const state: SettingsState = {
      settings: record,
      updatedAt,
      dirty,
      everPulled: everPulled ?? !dirty,
      syncedRev:
        typeof raw.syncedRev === 'number' && Number.isFinite(raw.syncedRev) && raw.syncedRev >= 0
          ? Math.floor(raw.syncedRev)
          : dirty
            ? 0
            : record.settingsRev,
      syncedKeys,
    };
    if (!state.everPulled && deviceSettingsOwned) state.deviceSettingsOwned = true;
    if (typeof raw.keyEpoch === 'number' && raw.keyEpoch > 1) state.keyEpoch = raw.keyEpoch;
    for (const field of BOOKKEEPING) if (raw[field] !== undefined) (state as unknown as Record<string, unknown>)[field] = raw[field];
    if (split) state.split = split;
    if (raw.wrapWithheld === true) state.wrapWithheld = true;
    if (sealedLocked) state.sealedLocked = true;
    if (wrapUnknown) state.wrapUnknown = true;

    // The PIN credentials of a device that is not trusted live only in the session.
    const heldHash = typeof plain.pinHash === 'string';
    if (!hasPinWrap(state.settings)) {
      if (environment.trusted() || demo) {
        if (state.wrapWithheld) state.settings = blankCredentials(state.settings);
      } else {
        const [wrapKey, markerKey] = sessionSettingsKeys();
        const sessionCopy = parseJsonObject(environment.trustStore.get(wrapKey));
        if (sessionCopy) {
          const keepOwnHash = typeof sessionCopy.pinHash !== 'string';
          const next = { ...state.settings } as Record<string, unknown>;
          for (const field of PIN_CREDENTIAL_FIELDS) {
            if (keepOwnHash && (field === 'pinSalt' || field === 'pinHash' || field === 'pinIterations')) continue;
            next[field] = sessionCopy[field] ?? null;
          }
          state.settings = normalizeSettings(next);
          const marker = environment.trustStore.get(markerKey);
          if (marker) state.syncedKeys['#pin'] = marker;
          else delete state.syncedKeys['#pin'];
          delete state.wrapWithheld;
        } else {
          state.settings = blankCredentials(state.settings);
          state.wrapWithheld = true;
        }
      }
      if (heldHash && !demo && (state.wrapWithheld === true || !environment.trusted())) rewrite = true;
    }

    // Changes waiting for the key go into any rewrite, or the rewrite would drop them.
    const result = withPending(state);
    if (rewrite && localDataKeyCopy() !== null && environment.sessionCurrent()) writeSettingsState(result);
    return result;
  } catch {
    return withPending(emptyState());
  }
}

function parseJsonObject(text: string | null): Record<string, unknown> | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return isRecord(value) ? value : null;
  } catch {
    return null;
  }
}

/** Overlays sealed fields that wait in memory for the key onto a state read from storage. */
function withPending(state: SettingsState): SettingsState {
  if (pendingSealed === null) return state;
  return { ...state, settings: { ...state.settings, ...pendingSealed } as UserSettings };
}

function storedEnvelopeRaw(): Record<string, unknown> | null {
  return parseJsonObject(readText(envelopeKey()));
}

export function writeSettingsState(state: SettingsState): void {
  const environment = settingsEnvironment();
  if (environment.trustStore.recheck) queueMicrotask(() => environment.trustStore.recheck?.());
  const demo = environment.demo();
  const trusted = demo || environment.trusted();
  const withheld = state.wrapWithheld === true;

  const envelope: Record<string, unknown> = {
    settings: { ...state.settings },
    updatedAt: state.updatedAt,
    dirty: state.dirty,
    everPulled: state.everPulled,
    syncedRev: state.syncedRev,
    syncedKeys: { ...state.syncedKeys },
  };
  if (!state.everPulled && state.deviceSettingsOwned) envelope.deviceSettingsOwned = true;
  if (state.keyEpoch !== undefined && state.keyEpoch > 1) envelope.keyEpoch = state.keyEpoch;
  for (const field of BOOKKEEPING) {
    const value = (state as unknown as Record<string, unknown>)[field];
    if (value !== undefined) envelope[field] = value;
  }

  let ok = true;
  const sealing = !demo && (state.split !== undefined || isSealingEnabled());
  if (sealing) {
    const settings = state.settings as Record<string, unknown>;
    const plainKeys = Object.fromEntries(Object.entries(state.syncedKeys).filter(([key]) => key.startsWith('#') || !isSealedField(key)));
    // The sealed copy stays as it is; sealed changes wait in memory until it can be written.
    const keepSealedCopy = (pending: Record<string, unknown> | null) => {
      const stored = storedEnvelopeRaw();
      const storedSettings = stored && isRecord(stored.settings) ? stored.settings : {};
      const next = plainPart(settings);
      for (const field of PIN_WRAP_FIELDS) if (storedSettings[field] !== undefined) next[field] = storedSettings[field];
      envelope.settings = next;
      envelope.syncedKeys = plainKeys;
      envelope.updatedAt = EPOCH_ZERO;
      envelope.everPulled = false;
      envelope.split = { v: state.split?.v ?? 3, updatedAt: state.updatedAt, everPulled: state.everPulled };
      pendingSealed = pending;
    };
    // No sealed copy can be written: sealed fields are never written in the clear. Values an older
    // plain envelope already holds stay as they were, so nothing stored is lost; new values wait in memory.
    const keepStoredPlainValues = () => {
      const stored = storedEnvelopeRaw();
      const storedSettings = stored && !isRecord(stored.split) && isRecord(stored.settings) ? stored.settings : {};
      const next = plainPart(settings);
      for (const [field, value] of Object.entries(storedSettings)) if (isSealedField(field)) next[field] = value;
      envelope.settings = next;
      envelope.syncedKeys = plainKeys;
      pendingSealed = sealedPart(state.settings);
    };
    if (state.sealedLocked) {
      keepSealedCopy(changedFromPlaceholder(sealedPart(state.settings)));
    } else {
      const key = localDataKeyCopy();
      if (key !== null) {
        const sealedFields = sealedPart(withheld || !trusted ? blankCredentials(state.settings) : state.settings);
        if (state.wrapUnknown) for (const field of PIN_WRAP_FIELDS) delete sealedFields[field];
        const base = Object.fromEntries(
          Object.entries(state.syncedKeys).filter(([field]) => !field.startsWith('#') && isSealedField(field)),
        );
        let copy: Record<string, unknown> | null = null;
        try {
          const sealed = sealJsonWithAad({ ...sealedFields, '#base': base, '#dirty': state.dirty }, key, SETTINGS_SEAL_AAD);
          copy = { n: bytesToBase64(sealed.nonce), ct: bytesToBase64(sealed.ciphertext), ...epochMarker() };
        } catch (error) {
          // A seal that fails is a failed write: the sealed fields wait in memory, never in the clear.
          logEvent('settings:seal-failed', { message: error instanceof Error ? error.name : 'unknown' });
        } finally {
          zeroBytes(key);
        }
        if (copy === null) {
          ok = false;
          if (state.split !== undefined) keepSealedCopy(sealedPart(state.settings));
          else keepStoredPlainValues();
        } else {
          ok = writeText(SEALED_SETTINGS_KEY, JSON.stringify(copy)) && ok;
          envelope.settings = plainPart(settings);
          envelope.syncedKeys = plainKeys;
          envelope.updatedAt = EPOCH_ZERO;
          envelope.everPulled = false;
          envelope.split = { v: 3, updatedAt: state.updatedAt, everPulled: state.everPulled };
          if (ok) pendingSealed = null;
        }
      } else {
        keepStoredPlainValues();
      }
    }
  }

  if (!(trusted && !withheld)) {
    const settings = envelope.settings as Record<string, unknown>;
    for (const field of PIN_CREDENTIAL_FIELDS) if (field in settings || !sealing) settings[field] = null;
    const keys = envelope.syncedKeys as Record<string, string>;
    delete keys['#pin'];
    envelope.wrapWithheld = true;
    if (!trusted && !withheld) {
      const [wrapKey, markerKey] = sessionSettingsKeys();
      const credentials = Object.fromEntries(PIN_CREDENTIAL_FIELDS.map((field) => [field, state.settings[field] ?? null]));
      ok = environment.trustStore.set(wrapKey, JSON.stringify(credentials)) && ok;
      const marker = state.syncedKeys['#pin'];
      if (marker) ok = environment.trustStore.set(markerKey, marker) && ok;
      else environment.trustStore.remove(markerKey);
    }
  }
  ok = writeText(envelopeKey(), JSON.stringify(envelope)) && ok;
  noteWrite(ok);
  announceChange();
}

type ChangeListener = () => void;
const changeListeners = new Set<ChangeListener>();
let changeQueued = false;

// After the write that caused it, once per turn: a listener may read the record again.
function announceChange(): void {
  if (changeQueued) return;
  changeQueued = true;
  queueMicrotask(() => {
    changeQueued = false;
    for (const listener of [...changeListeners]) {
      try {
        listener();
      } catch {
        // one listener's failure keeps the others informed
      }
    }
  });
}

/**
 * Runs after the record was written here or by another window of this profile; answers the
 * function that stops it.
 */
export function onSettingsChanged(listener: ChangeListener): () => void {
  changeListeners.add(listener);
  return () => {
    changeListeners.delete(listener);
  };
}

if (typeof window !== 'undefined') {
  window.addEventListener('storage', (event) => {
    if (event.key === null || event.key === SETTINGS_KEY || event.key === DEMO_SETTINGS_KEY || event.key === SEALED_SETTINGS_KEY) {
      openCache = null;
      announceChange();
    }
  });
}

/** Sealed fields that differ from the placeholders a locked read fills in. */
function changedFromPlaceholder(fields: Record<string, unknown>): Record<string, unknown> | null {
  const defaults = defaultSettings() as Record<string, unknown>;
  const changed = Object.entries(fields).filter(([key, value]) => settingsFingerprint(value) !== settingsFingerprint(defaults[key]));
  const merged = { ...pendingSealed, ...Object.fromEntries(changed) };
  return Object.keys(merged).length > 0 ? merged : null;
}

export function loadLocalSettings(): UserSettings {
  return readSettingsState().settings;
}

function credentialsChanged(a: UserSettings, b: UserSettings): boolean {
  return PIN_CREDENTIAL_FIELDS.some((field) => a[field] !== b[field]);
}

function otherFieldsChanged(a: UserSettings, b: UserSettings): boolean {
  const skip = new Set<string>(['settingsRev', ...PIN_CREDENTIAL_FIELDS, ...DEVICE_LOCAL_FIELDS]);
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const key of keys) {
    if (skip.has(key)) continue;
    if (settingsFingerprint(a[key]) !== settingsFingerprint(b[key])) return true;
  }
  return false;
}

function earlier(a: string | null, b: string | null): string | null {
  if (a === null) return b;
  if (b === null) return a;
  return Date.parse(a) <= Date.parse(b) ? a : b;
}

/**
 * Records a local change. Stays synchronous and returns the record even when storage refuses the
 * write; the failure is reported through `onSettingsSaveFailed`.
 */
export function saveSettings(next: UserSettings, token?: unknown): UserSettings {
  const environment = settingsEnvironment();
  if (!environment.demo()) {
    if (token !== undefined ? environment.sessionStale(token) : !environment.sessionCurrent()) return next;
  }
  const state = readSettingsState();
  const stored = state.settings;
  let record: UserSettings = { ...next };
  record.notesCreated = Math.max(stored.notesCreated, record.notesCreated);
  record.milestonesSeen = [...new Set([...stored.milestonesSeen, ...record.milestonesSeen])];
  record.firstSeenAt = earlier(stored.firstSeenAt, record.firstSeenAt);
  for (const flag of ['ratingDone', 'importPromptDismissed', 'clipperHintDismissed'] as const) record[flag] = stored[flag] || record[flag];
  record.settingsRev = Math.max(stored.settingsRev, record.settingsRev) + 1;
  record = normalizeSettings(record);

  const nextState: SettingsState = { ...state, settings: record, updatedAt: new Date().toISOString(), dirty: true };
  if (!state.everPulled) {
    const localChanged = DEVICE_LOCAL_FIELDS.some((field) => stored[field] !== record[field]);
    if (state.deviceSettingsOwned || localChanged) nextState.deviceSettingsOwned = true;
  }
  if (hasPinWrap(record)) {
    delete nextState.wrapWithheld;
    delete nextState.wrapUnknown;
  }

  const pinChanged = credentialsChanged(stored, record);
  const otherChanged = otherFieldsChanged(stored, record);
  const neitherFlag = state.dirty && !state.dirtyRow && !state.dirtyObj;
  if (pinChanged) {
    nextState.rowRev = Math.max(state.rowRev ?? state.syncedRowRev ?? stored.settingsRev, state.syncedRowRev ?? 0) + 1;
  }
  if (otherChanged) {
    nextState.objRev = Math.max(state.objRev ?? state.syncedObjRev ?? stored.settingsRev, state.syncedObjRev ?? 0) + 1;
  }
  nextState.dirtyRow = pinChanged || state.dirtyRow === true || neitherFlag;
  nextState.dirtyObj = otherChanged || state.dirtyObj === true || neitherFlag;

  writeSettingsState(nextState);
  if (!environment.demo() && (token !== undefined ? environment.sessionStale(token) : !environment.sessionCurrent())) {
    clearLocalSettings();
  }
  return record;
}

export function updateSettings(change: (current: UserSettings) => UserSettings, token?: unknown): UserSettings {
  const current = loadLocalSettings();
  const next = change(current);
  return next === current ? current : saveSettings(next, token);
}

/**
 * Settings read back from the account's own storage become this device's changed settings, the
 * device's own counters and flags kept where they are further along. A sign-out since `stamp`
 * drops them: they belong to the account that left.
 */
export function applyRestoredSettings(settings: unknown, stamp: unknown): boolean {
  const environment = settingsEnvironment();
  if (!environment.demo() && environment.sessionStale(stamp)) return false;
  saveSettings(normalizeSettings(settings), stamp);
  return !environment.sessionStale(stamp);
}

export const settingsDirty = (): boolean => readSettingsState().dirty;
export const settingsEverPulled = (): boolean => readSettingsState().everPulled;
export function pinWrapWithheld(): boolean {
  const state = readSettingsState();
  return state.wrapWithheld === true || state.wrapUnknown === true || state.sealedLocked === true;
}
export const settingsKeyEpoch = (): number => readSettingsState().keyEpoch ?? 1;

export function dropSessionPinCopy(): void {
  const store = settingsEnvironment().trustStore;
  for (const key of sessionSettingsKeys()) store.remove(key);
}

export function clearLocalSettings(keepUnsynced = false): void {
  const environment = settingsEnvironment();
  pendingSealed = null;
  openCache = null;
  if (keepUnsynced) {
    const state = readSettingsState();
    if (state.dirty && (state.dirtyObj || (!state.dirtyObj && !state.dirtyRow))) {
      writeSettingsState({ ...state, settings: blankCredentials(state.settings), wrapWithheld: true, dirtyRow: false });
      dropSessionPinCopy();
      return;
    }
  }
  removeKey(envelopeKey());
  if (!environment.demo()) removeKey(SEALED_SETTINGS_KEY);
  dropSessionPinCopy();
}

export function markPinChangeLost(): void {
  writeText(demoSuffix(PIN_LOST_KEY), '1');
}

export function takePinChangeLost(): boolean {
  const key = demoSuffix(PIN_LOST_KEY);
  const lost = readText(key) === '1';
  removeKey(key);
  return lost;
}

/**
 * Applies a PIN change as one step: when the stored record does not end up holding it, the change is
 * undone and the stored entries are put back exactly as they were.
 */
export function replacePinCredentials(
  next: UserSettings,
  previous: UserSettings,
  write: (next: UserSettings, previous: UserSettings) => unknown,
  expected?: { pinSalt: string | null; pinHash: string | null },
): boolean {
  const environment = settingsEnvironment();
  const current = loadLocalSettings();
  if (expected && (current.pinSalt !== expected.pinSalt || current.pinHash !== expected.pinHash)) return false;
  const [wrapKey, markerKey] = sessionSettingsKeys();
  const taken = {
    envelope: readText(envelopeKey()),
    sealed: readText(SEALED_SETTINGS_KEY),
    wrap: environment.trustStore.get(wrapKey),
    marker: environment.trustStore.get(markerKey),
  };
  write(next, previous);
  const after = loadLocalSettings();
  const held = PIN_RECORD_FIELDS.every((field) => next[field] === previous[field] || after[field] === next[field]);
  if (held) return true;
  write(after, next);
  if (environment.sessionCurrent()) {
    const restore = (key: string, value: string | null, put: (key: string, value: string) => unknown, remove: (key: string) => void): void => {
      if (value === null) remove(key);
      else put(key, value);
    };
    restore(envelopeKey(), taken.envelope, (key, value) => writeText(key, value), (key) => removeKey(key));
    restore(SEALED_SETTINGS_KEY, taken.sealed, (key, value) => writeText(key, value), (key) => removeKey(key));
    restore(wrapKey, taken.wrap, environment.trustStore.set, environment.trustStore.remove);
    restore(markerKey, taken.marker, environment.trustStore.set, environment.trustStore.remove);
    openCache = null;
  }
  return false;
}

/** Re-seals a sealed copy written under an older key epoch with the current key. */
export function resealSettings(): boolean {
  if (settingsEnvironment().demo() || !isSealingEnabled()) return false;
  const text = readText(SEALED_SETTINGS_KEY);
  const sealed = readSealedEnvelope();
  if (!sealed || !sealed.n) return false;
  const epoch = sealed.e ?? 1;
  if (epoch === currentKeyEpoch() || !holdsEpoch(epoch)) return false;
  const key = localDataKeyCopy();
  if (key === null) return false;
  try {
    const value = openWithRingAt('local', key, (candidate) =>
      openJsonWithAad(base64ToBytes(sealed.ct), base64ToBytes(sealed.n), candidate, SETTINGS_SEAL_AAD), epoch,
    ).value;
    const again = sealJsonWithAad(value, key, SETTINGS_SEAL_AAD);
    if (readText(SEALED_SETTINGS_KEY) !== text) return false;
    const copy = { n: bytesToBase64(again.nonce), ct: bytesToBase64(again.ciphertext), ...epochMarker() };
    const ok = writeText(SEALED_SETTINGS_KEY, JSON.stringify(copy));
    noteWrite(ok);
    openCache = null;
    return ok;
  } catch {
    return false;
  } finally {
    zeroBytes(key);
  }
}

export { pinFingerprint, isPlainKey };
