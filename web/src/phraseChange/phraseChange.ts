// Replacing the account's recovery phrase: preparing the change on the device, sending it with the
// signatures of both phrases, confirming an answer that got lost, and finishing the device's own
// side (PIN record, biometric record, identity binding), also after a restart. Nothing is stored
// before the hand-over record; from then until the new phrase is in use here that record says
// what was sent, so no outcome leaves the device unable to open its notes.
import type { SupabaseClient } from '@supabase/supabase-js';
import type { PinWrapRecord } from '../authStorage/pinWrap';
import type { ResolveAnswer } from '../account/identity';
import { rotateBodyDigest, signRotatePhraseChallenge, type RotatePayloadFields } from '../crypto/challenges';
import { bytesToBase64, bytesToHex, zeroBytes } from '../crypto/encoding';
import type { KeyRingMap } from '../crypto/keyRing';
import { sealKeyRing } from '../crypto/keyRingStore';
import {
  deriveAuthPassword,
  deriveEncryptionKey,
  deriveInboxKey,
  deriveLocalDataKey,
  deriveSigningKey,
  signingPublicKey,
} from '../crypto/keys';
import { collapsePhrase, generatePhrase, isValidPhrase, phraseToSeed } from '../crypto/phrase';
import { encryptJson } from '../crypto/seal';
import { isUuid } from '../crypto/shapes';
import type { FunctionAnswer } from '../devices/serviceCalls';
import { type HandoverBiometric, type HandoverRecord, type HandoverStore, readHandover, removeHandover, writeHandover } from './handover';

export const ROTATE_FUNCTION = 'rotate-phrase';
/** How long a lost answer may still be a change the service is about to show. */
export const CONFIRM_WINDOW_MS = 600_000;
const PIN_FIELDS = ['pinSalt', 'pinHash', 'pinIterations', 'pinWrapSalt', 'pinWrapIV', 'pinWrapCiphertext', 'pinWrapIterations'] as const;

export class PhraseChangeError extends Error {
  readonly code: string;
  constructor(code: string) {
    super(code);
    this.name = 'PhraseChangeError';
    this.code = code;
  }
}

const fail = (code: string): never => {
  throw new PhraseChangeError(code);
};

/** The signed-in account as a change needs it; exists only for an authenticated, synced account. */
export type ChangeActor = {
  supabase: SupabaseClient;
  accessToken: string;
  authUid: string;
  sessionId: string;
  accountId: string;
  epoch: number;
  phrase: string;
  signingPrivateKey: Uint8Array;
  /** The sync key of the current epoch. */
  encryptionKey: Uint8Array;
};

export type ChangeLogin = { id: string; provider: 'google' | 'apple' | 'github'; email: string };
export type ChangeFactor = { id: string; name: string | null };
export type ChangeConnection = { id: string; label: string; client: 'cli' | 'browser' };

export type ChangeSettings = {
  nonce: string | null;
  keyEpoch: number;
  plain: Record<string, unknown>;
  localRev: number;
  /** Where the settings body lives in the user's own storage: the object the row points at. */
  storageObject?: { nonce: string | null; epoch: number } | null;
  fromCache?: boolean;
};

export type StorageRow = { ciphertext: string; nonce: string; key_epoch: number | null; updated_at: string };

export type ChangeState = {
  custodial: boolean;
  logins: ChangeLogin[];
  factors: ChangeFactor[];
  connections: ChangeConnection[];
  signInPasskeys: number;
  settings: ChangeSettings;
  storage: StorageRow | null;
};

/** A change ready to send; kept in memory only. */
export type PreparedChange = {
  accountId: string;
  fromEpoch: number;
  toEpoch: number;
  newPhrase: string;
  newSigningPubkey: string;
  newSigningPrivateKey: Uint8Array;
  authPassword: string;
  keyRing: string;
  settingsCiphertext: string;
  settingsNonce: string;
  observedSettingsNonce: string | null;
  replaceSettings: boolean;
  storage: { ciphertext: string; nonce: string; observedNonce: string } | null;
  custodial: boolean;
  pinWrap: PinWrapRecord | null;
  localPinWrap: boolean;
  biometric: HandoverBiometric;
};

export type SendOutcome = { status: 'landed'; epoch: number } | { status: 'unknown' };
export type KeepChoice = { logins: string[]; factors: string[] };

/** The device's PIN side of a change. */
export type PinDoor = {
  locked: () => boolean;
  recordFailure: () => void;
  clearFailures: () => void;
  build: (phrase: string, pin: string) => Promise<PinWrapRecord>;
  open: (record: PinWrapRecord, pin: string) => Promise<string | null>;
  /** The device seal of a record's ciphertext, or null where the device does not seal. */
  seal: (record: PinWrapRecord) => Promise<string | null>;
  /** The record with a sealed ciphertext opened; null when the device key refuses. */
  openSealed: (record: PinWrapRecord) => Promise<PinWrapRecord | null>;
  /** Whether this device keeps a PIN-wrapped phrase. */
  keepsLocal: () => boolean;
  storeLocal: (record: PinWrapRecord) => void;
  removeLocal: () => void;
};

export type BiometricDoor = {
  has: () => boolean;
  prepare: (phrase: string, reason: string, cancelLabel: string) => Promise<{ ok: true; prepared: Exclude<HandoverBiometric, 'remove'> } | { ok: false; cannotBind: boolean }>;
  commit: (prepared: Exclude<HandoverBiometric, 'remove' | null>) => void;
  discard: (prepared: HandoverBiometric) => void;
  remove: () => void;
};

/** What a change needs of the app; the app registers its own, tests hand in fakes. */
export type PhraseChangeEnvironment = {
  now: () => number;
  demo: () => boolean;
  localOnly: () => boolean;
  store: HandoverStore;
  handoverKey: () => string;
  /** The account that owns this device's data. */
  owner: () => string | null;
  appLockArmed: () => boolean;
  /** The phrase sealed for this device, and opened again; null where that fails. */
  sealPhrase: (phrase: string) => Promise<string | null>;
  openPhrase: (sealed: string) => Promise<string | null>;
  storePhrase: (phrase: string) => Promise<void>;
  ringCopies: () => KeyRingMap;
  call: (client: SupabaseClient, name: string, body: Record<string, unknown>) => Promise<FunctionAnswer>;
  /** The access token after the forced second-factor step, or null when the session is now another user's. */
  stepUp: (actor: ChangeActor, factorId: string) => Promise<string | null>;
  resolve: (client: SupabaseClient | null, signingPubkey: string, signingPrivateKey: Uint8Array) => Promise<ResolveAnswer | null>;
  forgetResolveAnswers: () => void;
  bindNewPhrase: (phrase: string, identity: { accountId: string; signingPubkey: string; epoch: number }) => Promise<void>;
  /** Reseals the own-storage record row for the new sync key; throws "storage_unreadable". */
  resealStorage: (row: StorageRow, ring: KeyRingMap, accountId: string, fromEpoch: number, currentSyncKey: Uint8Array, newSyncKey: Uint8Array) => { ciphertext: string; nonce: string };
  pin: PinDoor;
  biometric: BiometricDoor;
};

let registered: PhraseChangeEnvironment | null = null;

/** The authentication context hands in the app's environment before any change. */
export function registerChangeEnv(environment: PhraseChangeEnvironment): void {
  registered = environment;
}

function environmentOf(given?: PhraseChangeEnvironment): PhraseChangeEnvironment {
  const environment = given ?? registered;
  if (environment === null) return fail('not_ready');
  return environment;
}

export function newChangePhrase(words: 12 | 24): string {
  return generatePhrase(words);
}

function pinRecordOf(plain: Record<string, unknown>): PinWrapRecord | null {
  const { pinWrapSalt, pinWrapIV, pinWrapCiphertext, pinWrapIterations } = plain;
  if (typeof pinWrapSalt !== 'string' || typeof pinWrapIV !== 'string' || typeof pinWrapCiphertext !== 'string') return null;
  return {
    pinWrapSalt,
    pinWrapIV,
    pinWrapCiphertext,
    ...(typeof pinWrapIterations === 'number' && Number.isSafeInteger(pinWrapIterations) && pinWrapIterations > 0 ? { pinWrapIterations } : {}),
  };
}

/** Whether the account's settings carry a PIN record, so the change asks for the PIN. */
export function changeNeedsPin(state: Pick<ChangeState, 'settings'>): boolean {
  return pinRecordOf(state.settings.plain) !== null;
}

const settingsRevOf = (value: unknown): number => (typeof value === 'number' && Number.isSafeInteger(value) && value >= 0 ? value : 0);

/**
 * Builds the change on the device; nothing is sent or stored. Throws `PhraseChangeError`:
 * "phrase_invalid", "pin_required", "pin_locked", "pin_wrong", "pin_wrap_failed",
 * "key_ring_incomplete", "storage_unreadable", "storage_unavailable", "biometric_required",
 * "biometric_cannot_bind".
 */
export async function prepareChange(
  actor: ChangeActor,
  state: ChangeState,
  input: { phrase: string; pin?: string; biometric?: { reason: string; cancelLabel: string }; replaceSettings?: boolean },
  given?: PhraseChangeEnvironment,
): Promise<PreparedChange> {
  const environment = environmentOf(given);
  const newPhrase = collapsePhrase(input.phrase);
  const currentPhrase = collapsePhrase(actor.phrase);
  if (!isValidPhrase(newPhrase) || newPhrase === currentPhrase) fail('phrase_invalid');

  const oldRecord = pinRecordOf(state.settings.plain);
  let pinWrap: PinWrapRecord | null = null;
  if (oldRecord !== null) {
    if (input.pin === undefined || input.pin === '') fail('pin_required');
    if (environment.pin.locked()) fail('pin_locked');
    const opened = await environment.pin.open(oldRecord, input.pin!);
    if (opened === null || collapsePhrase(opened) !== currentPhrase) {
      environment.pin.recordFailure();
      fail('pin_wrong');
    }
    environment.pin.clearFailures();
    pinWrap = await environment.pin.build(newPhrase, input.pin!);
    // A record the PIN does not open again would lock the user out at the next unlock.
    if ((await environment.pin.open(pinWrap, input.pin!)) !== newPhrase) fail('pin_wrap_failed');
  }

  const fromEpoch = actor.epoch;
  const toEpoch = fromEpoch + 1;
  const oldSeed = phraseToSeed(currentPhrase);
  const newSeed = phraseToSeed(newPhrase);
  const ring = environment.ringCopies();
  let newSyncKey: Uint8Array | null = null;
  let signing: { privateKey: Uint8Array; publicKey: Uint8Array } | null = null;
  try {
    signing = await deriveSigningKey(newSeed);
    newSyncKey = deriveEncryptionKey(newSeed);
    const authPassword = deriveAuthPassword(newSeed);
    for (let epoch = 1; epoch < fromEpoch; epoch += 1) if (!ring.has(epoch)) fail('key_ring_incomplete');
    ring.set(fromEpoch, { sync: actor.encryptionKey.slice(), local: deriveLocalDataKey(oldSeed), inbox: deriveInboxKey(oldSeed) });

    let storage: PreparedChange['storage'] = null;
    if (state.storage !== null) {
      const sealed = environment.resealStorage(state.storage, ring, actor.accountId, fromEpoch, actor.encryptionKey, newSyncKey);
      storage = { ...sealed, observedNonce: state.storage.nonce };
    }
    const keyRing = sealKeyRing(ring, newSyncKey, actor.accountId, toEpoch);

    const settingsRev = Math.max(settingsRevOf(state.settings.plain.settingsRev), settingsRevOf(state.settings.localRev)) + 1;
    const newPinFields = pinWrap ?? {};
    let row: Record<string, unknown>;
    const object = state.settings.storageObject ?? null;
    if (object !== null || Object.hasOwn(state.settings.plain, '#settingsObject')) {
      // The body stays in the user's own storage under its epoch; the ring opens it until the
      // background pass seals it again.
      const pointer = object ?? (state.settings.plain['#settingsObject'] as { nonce?: unknown; epoch?: unknown } | null);
      if (typeof pointer?.nonce !== 'string' || pointer.nonce === '') fail('storage_unavailable');
      row = {};
      for (const field of PIN_FIELDS) row[field] = state.settings.plain[field] ?? null;
      Object.assign(row, newPinFields, { extensionKeys: {}, settingsRev, '#settingsObject': { nonce: pointer!.nonce, epoch: pointer!.epoch } });
    } else {
      row = { ...state.settings.plain, ...newPinFields, extensionKeys: {}, settingsRev };
    }
    const sealedSettings = encryptJson(row, newSyncKey);

    let biometric: HandoverBiometric = null;
    if (environment.biometric.has()) {
      const prepared = await environment.biometric.prepare(newPhrase, input.biometric?.reason ?? '', input.biometric?.cancelLabel ?? '');
      if (prepared.ok) biometric = prepared.prepared;
      else if (environment.appLockArmed() && !environment.pin.keepsLocal()) fail(prepared.cannotBind ? 'biometric_cannot_bind' : 'biometric_required');
      else biometric = 'remove';
    }

    const prepared: PreparedChange = {
      accountId: actor.accountId,
      fromEpoch,
      toEpoch,
      newPhrase,
      newSigningPubkey: bytesToHex(signing.publicKey),
      newSigningPrivateKey: signing.privateKey,
      authPassword,
      keyRing,
      settingsCiphertext: bytesToBase64(sealedSettings.ciphertext),
      settingsNonce: bytesToBase64(sealedSettings.nonce),
      observedSettingsNonce: state.settings.nonce,
      replaceSettings: input.replaceSettings === true,
      storage,
      custodial: state.custodial,
      pinWrap,
      localPinWrap: environment.pin.keepsLocal(),
      biometric,
    };
    signing = null;
    return prepared;
  } finally {
    if (signing !== null) zeroBytes(signing.privateKey);
    zeroBytes(newSyncKey);
    zeroBytes(oldSeed);
    zeroBytes(newSeed);
    for (const entry of ring.values()) {
      zeroBytes(entry.sync);
      zeroBytes(entry.local);
      zeroBytes(entry.inbox);
    }
  }
}

/** Drops a change that was never sent: its biometric record and its new private key. */
export function discardPreparedChange(prepared: PreparedChange, given?: PhraseChangeEnvironment): void {
  const environment = given ?? registered;
  environment?.biometric.discard(prepared.biometric);
  zeroBytes(prepared.newSigningPrivateKey);
}

const keptIds = (ids: readonly string[]): string[] => [...new Set(ids.map((id) => id.toLowerCase()))].sort();

export function rotatePayload(prepared: PreparedChange, keep: KeepChoice): RotatePayloadFields {
  return {
    epoch: prepared.fromEpoch,
    newSigningPubkey: prepared.newSigningPubkey,
    keyRing: prepared.keyRing,
    authPassword: prepared.authPassword,
    settingsCiphertext: prepared.settingsCiphertext,
    settingsNonce: prepared.settingsNonce,
    observedSettingsNonce: prepared.observedSettingsNonce,
    keepConnections: keptIds(keep.logins),
    keepFactors: keptIds(keep.factors),
    phrase: prepared.custodial ? prepared.newPhrase : null,
    replaceSettings: prepared.replaceSettings,
    ...(prepared.storage !== null
      ? { storageCiphertext: prepared.storage.ciphertext, storageNonce: prepared.storage.nonce, observedStorageNonce: prepared.storage.observedNonce }
      : {}),
  };
}

async function handoverOf(prepared: PreparedChange, environment: PhraseChangeEnvironment, sentAt: number): Promise<HandoverRecord> {
  let pinWrap = prepared.pinWrap;
  if (pinWrap !== null) {
    const seal = await environment.pin.seal(pinWrap);
    if (seal !== null) pinWrap = { ...pinWrap, pinWrapCiphertext: seal };
  }
  // While the app lock is armed the phrase is not kept on the device outside its lock.
  const phrase = environment.appLockArmed() ? null : await environment.sealPhrase(prepared.newPhrase);
  return {
    v: 1,
    account: prepared.accountId,
    toEpoch: prepared.toEpoch,
    signingPubkey: prepared.newSigningPubkey,
    phase: 'sent',
    pinWrap,
    localPinWrap: prepared.localPinWrap,
    biometric: prepared.biometric,
    phrase,
    sentAt,
  };
}

function dropHandover(environment: PhraseChangeEnvironment, biometric: HandoverBiometric): void {
  removeHandover(environment.store, environment.handoverKey());
  environment.biometric.discard(biometric);
}

/**
 * Sends a prepared change. Answers "landed" with the new epoch or "unknown" when no answer says
 * either way (the hand-over record then stays for `confirmPendingChange`). Throws
 * `PhraseChangeError` with "demo", "phrase_change_conflict", "phrase_change_keep_invalid",
 * "phrase_change_keep_factor", "account_auth_required", "phrase_change_unavailable_now",
 * "handover_unavailable" or the service's code; after any of them the account is as it was.
 */
export async function sendChange(
  actor: ChangeActor,
  prepared: PreparedChange,
  keep: KeepChoice,
  state: Pick<ChangeState, 'factors'>,
  given?: PhraseChangeEnvironment,
): Promise<SendOutcome> {
  const environment = environmentOf(given);
  if (environment.demo()) fail('demo');
  if (prepared.accountId !== actor.accountId || prepared.fromEpoch !== actor.epoch) fail('phrase_change_conflict');
  if (![...keep.logins, ...keep.factors].every(isUuid)) fail('phrase_change_keep_invalid');

  const payload = rotatePayload(prepared, keep);
  if (state.factors.length > 0) {
    const first = payload.keepFactors[0];
    if (first === undefined) fail('phrase_change_keep_factor');
    const token = await environment.stepUp(actor, first!);
    if (token === null) fail('account_auth_required');
  }
  const bodyDigest = rotateBodyDigest(payload);
  const nonce = await environment.call(actor.supabase, ROTATE_FUNCTION, { action: 'nonce', bodyDigest });
  if (nonce.code !== null) fail(!nonce.sent || nonce.code === 'network' || nonce.code === 'unknown' ? 'phrase_change_unavailable_now' : nonce.code);
  const nonceId = (nonce.data as { nonceId?: unknown } | null)?.nonceId;
  if (!isUuid(nonceId)) fail('phrase_change_unavailable_now');

  const fields = {
    nonceId: nonceId as string,
    authUid: actor.authUid,
    sessionId: actor.sessionId,
    account: actor.accountId,
    epoch: actor.epoch,
    newSigningPubkey: prepared.newSigningPubkey,
    bodyDigest,
  };
  const currentSignature = bytesToHex(signRotatePhraseChallenge(actor.signingPrivateKey, fields));
  const newSignature = bytesToHex(signRotatePhraseChallenge(prepared.newSigningPrivateKey, fields));

  const sentAt = environment.now();
  if (!writeHandover(environment.store, environment.handoverKey(), await handoverOf(prepared, environment, sentAt))) fail('handover_unavailable');

  const answer = await environment.call(actor.supabase, ROTATE_FUNCTION, { action: 'rotate', nonceId, payload, currentSignature, newSignature });
  const epoch = (answer.data as { epoch?: unknown } | null)?.epoch;
  if (answer.code === null && epoch === prepared.toEpoch) return { status: 'landed', epoch: prepared.toEpoch };
  if (answer.code !== null && answer.status !== null && answer.status >= 400 && answer.status < 500) {
    environment.forgetResolveAnswers();
    const owner = await environment.resolve(actor.supabase, prepared.newSigningPubkey, prepared.newSigningPrivateKey);
    if (owner?.status === 'current' && owner.accountId === prepared.accountId) return { status: 'landed', epoch: prepared.toEpoch };
    dropHandover(environment, prepared.biometric);
    fail(answer.code);
  }
  return confirmPendingChange(actor.supabase, prepared, environment);
}

/**
 * Asks the service who owns the new key: "landed" when it is this account's current key,
 * "unknown" while it may still show up (up to ten minutes after sending, or with no answer).
 * Throws "phrase_change_not_sent" after that window and "phrase_replaced" for any other owner;
 * both remove the hand-over record.
 */
export async function confirmPendingChange(
  client: SupabaseClient | null,
  prepared: Pick<PreparedChange, 'accountId' | 'toEpoch' | 'newSigningPubkey' | 'newSigningPrivateKey' | 'biometric'>,
  given?: PhraseChangeEnvironment,
): Promise<SendOutcome> {
  const environment = environmentOf(given);
  environment.forgetResolveAnswers();
  const answer = await environment.resolve(client, prepared.newSigningPubkey, prepared.newSigningPrivateKey);
  if (answer === null) return { status: 'unknown' };
  if (answer.status === 'current' && answer.accountId === prepared.accountId) return { status: 'landed', epoch: answer.epoch };
  if (answer.status === 'unknown') {
    const sentAt = readHandover(environment.store, environment.handoverKey())?.sentAt ?? Number.NaN;
    if (!Number.isFinite(sentAt) || environment.now() - sentAt < CONFIRM_WINDOW_MS) return { status: 'unknown' };
    dropHandover(environment, prepared.biometric);
    return fail('phrase_change_not_sent');
  }
  dropHandover(environment, prepared.biometric);
  return fail('phrase_replaced');
}

type Doors = Pick<HandoverRecord, 'pinWrap' | 'localPinWrap' | 'biometric'>;

/**
 * The device's own side of a landed change: the new PIN record where this device keeps one (an old
 * one no longer opens anything), the biometric record for the new key, and the record marked
 * "committed" so a restart does not ask the service again.
 */
export function commitLocalDoors(doors: Doors, newSigningPubkey: string, given?: PhraseChangeEnvironment): void {
  const environment = environmentOf(given);
  if (doors.localPinWrap && doors.pinWrap !== null) environment.pin.storeLocal(doors.pinWrap);
  else if (environment.pin.keepsLocal()) environment.pin.removeLocal();
  const record = readHandover(environment.store, environment.handoverKey());
  if (record === null || record.signingPubkey === newSigningPubkey) {
    if (doors.biometric === 'remove') environment.biometric.remove();
    else if (doors.biometric !== null) environment.biometric.commit(doors.biometric);
  }
  if (record !== null && record.signingPubkey === newSigningPubkey && record.phase !== 'committed') {
    writeHandover(environment.store, environment.handoverKey(), { ...record, phase: 'committed' });
  }
}

/** Writes the identity binding of the new phrase; a failure costs one resolve at the next sign-in. */
export async function bindNewPhrase(phrase: string, identity: { accountId: string; signingPubkey: string; epoch: number }, given?: PhraseChangeEnvironment): Promise<void> {
  try {
    await environmentOf(given).bindNewPhrase(phrase, identity);
  } catch {
    // the next sign-in resolves the key at the service instead
  }
}

export function hasPendingPhraseChange(given?: PhraseChangeEnvironment): boolean {
  const environment = given ?? registered;
  return environment !== null && readHandover(environment.store, environment.handoverKey()) !== null;
}

export function discardPendingPhraseChange(given?: PhraseChangeEnvironment): void {
  const environment = environmentOf(given);
  const record = readHandover(environment.store, environment.handoverKey());
  dropHandover(environment, record?.biometric ?? null);
}

/**
 * Finishes a change the device sent before it stopped: answers the new phrase once it is in use
 * (the record then gone), or null when it cannot finish yet (the record stays: no answer, an
 * unknown key within the window, a PIN still needed) or the record no longer applies (removed).
 */
export async function finishPendingPhraseChange(
  client: SupabaseClient | null,
  options: { pin?: string; writeStoredPhrase?: boolean } = {},
  given?: PhraseChangeEnvironment,
): Promise<string | null> {
  const environment = environmentOf(given);
  const key = environment.handoverKey();
  const record = readHandover(environment.store, key);
  if (record === null) return null;
  if (record.account !== environment.owner()) {
    dropHandover(environment, record.biometric);
    return null;
  }
  let pinWrap = record.pinWrap;
  if (pinWrap !== null) {
    const opened = await environment.pin.openSealed(pinWrap);
    if (opened === null && record.phrase === null) return null;
    pinWrap = opened;
  }
  let phrase = record.phrase !== null ? await environment.openPhrase(record.phrase) : null;
  if (phrase === null && pinWrap !== null && options.pin !== undefined) phrase = await environment.pin.open(pinWrap, options.pin);
  if (phrase === null) return null;
  phrase = collapsePhrase(phrase);
  const seed = isValidPhrase(phrase) ? phraseToSeed(phrase) : null;
  const signing = seed !== null ? await deriveSigningKey(seed) : null;
  zeroBytes(seed);
  if (signing === null || bytesToHex(signing.publicKey) !== record.signingPubkey) {
    if (signing !== null) zeroBytes(signing.privateKey);
    dropHandover(environment, record.biometric);
    return null;
  }
  try {
    if (record.phase === 'sent') {
      let outcome: SendOutcome;
      try {
        outcome = await confirmPendingChange(
          client,
          { accountId: record.account, toEpoch: record.toEpoch, newSigningPubkey: record.signingPubkey, newSigningPrivateKey: signing.privateKey, biometric: record.biometric },
          environment,
        );
      } catch {
        return null;
      }
      if (outcome.status === 'unknown') return null;
      commitLocalDoors({ pinWrap, localPinWrap: record.localPinWrap, biometric: record.biometric }, record.signingPubkey, environment);
    }
  } finally {
    zeroBytes(signing.privateKey);
  }
  await bindNewPhrase(phrase, { accountId: record.account, signingPubkey: record.signingPubkey, epoch: record.toEpoch }, environment);
  if (options.writeStoredPhrase) await environment.storePhrase(phrase);
  removeHandover(environment.store, key);
  return phrase;
}

/** The public key of a signing private key, as the service names keys. */
export const publicKeyHex = (privateKey: Uint8Array): string => bytesToHex(signingPublicKey(privateKey));
