// Biometric unlock: a copy of the phrase that opens only after the user's fingerprint or face. On
// the desktop it is sealed under a key from a native biometric key's secret (record version 2); in
// a browser under a key from the WebAuthn PRF output of a platform credential (version 1). Every
// path that abandons a native record or a prepared one deletes its key.

import { authLog } from '../core/authLog';
import { base64ToBytes, base64urlToBytes, bytesToBase64, bytesToBase64url, hexToBytes, utf8Bytes, utf8Text, zeroBytes } from '../crypto/encoding';
import { BIOMETRIC_NATIVE_LABEL, BIOMETRIC_PRF_LABEL } from '../crypto/keyLabels';
import { randomBytes } from '../crypto/random';
import {
  BIO_ENROLLMENT_KEY,
  BIO_LEGACY_CREDENTIAL_KEY,
  BIO_LEGACY_WRAPPED_KEY,
  biometricAvailable,
  parseBioRecord,
  readBioRecord,
  type BioRecord,
} from './biometricRecord';
import { hkdfAesKey, signalUnknownCredential } from '../account/webauthn';
import { aesGcmDecrypt, aesGcmEncrypt } from './deviceKeys';
import { authEnvironment, demoScopedKey, type SignOutStamp } from './environment';
import { PHRASE_KEY } from './phraseWrap';
import { hasPinRecord, PIN_WRAPPED_KEY, removePinRecord } from './pinWrap';

export const BIO_LEGACY_WRAP_KEY = 'tessellarium.bio.wrapKey';
export const BIO_LEGACY_IV_KEY = 'tessellarium.bio.iv';
const BIO_LEGACY_SALTS = ['tessellarium.bio.prfSalt', 'tessellarium.bio.hkdfSalt'];
const BIND_NO_PRF = 'tessellarium.ui.bindNoPrf';
const PRESENCE_GATE_REMOVED = 'tessellarium.ui.presenceGateRemoved';
const BIND_OFFER_ANSWERED = 'tessellarium.ui.bindOfferAnswered';
const SIGNED_OUT_DURING_ENROLLMENT = 'Signed out during enrollment.';

export type EnrollReason = 'user_cancelled' | 'no_prf' | 'changed' | 'error' | 'unsupported' | 'cannot_bind';
export type EnrollResult = { ok: true } | { ok: false; reason: EnrollReason; message: string };
export type OpenResult = { phrase: string } | { phrase: null; failure: 'cancelled' | 'unopened' | 'gone' };

const TEXTS = {
  cancelled: 'Biometric verification was canceled.',
  unsupported: 'This device has no secure hardware key for biometric unlock.',
  nativeFailed: 'Biometric unlock could not be set up on this device.',
  changed: 'Enrolled in another tab.',
  notStored: 'This device could not store biometric unlock.',
  didNotOpen: 'The new biometric wrap did not open.',
  cannotBind: 'This biometric unlock cannot be bound.',
  notPrepared: 'Biometric unlock could not be prepared.',
  creationCancelled: 'Credential creation was canceled.',
  noPrf: 'This browser gave no PRF output.',
} as const;

// ---- storage ----

const local = () => authEnvironment().local();

function read(key: string): string | null {
  try {
    return local()?.getItem(demoScopedKey(key)) ?? null;
  } catch {
    return null;
  }
}

function remove(key: string): void {
  try {
    local()?.removeItem(demoScopedKey(key));
  } catch {
    // a key that cannot be removed reads the same next time
  }
}

/** Record text, older credential id, wrap key and wrapped value, joined: tells another tab's change. */
export function biometricFingerprint(): string {
  return [BIO_ENROLLMENT_KEY, BIO_LEGACY_CREDENTIAL_KEY, BIO_LEGACY_WRAP_KEY, BIO_LEGACY_WRAPPED_KEY].map((key) => read(key) ?? '').join('|');
}

export function handleKind(handle: string): string {
  const head = handle.split('.')[0] ?? '';
  return /^[a-z]{2}[0-9]$/.test(head) ? head : 'other';
}

const changeListeners = new Set<() => void>();

export function onBiometricChange(listener: () => void): () => void {
  changeListeners.add(listener);
  return () => void changeListeners.delete(listener);
}

function notifyChange(): void {
  for (const listener of [...changeListeners]) listener();
}

export function watchLockStorage(onChange: () => void): () => void {
  if (typeof window === 'undefined') return () => {};
  const watched = new Set([BIO_LEGACY_WRAPPED_KEY, BIO_LEGACY_CREDENTIAL_KEY, BIO_ENROLLMENT_KEY, PIN_WRAPPED_KEY].map(demoScopedKey));
  const handler = (event: StorageEvent) => {
    if (event.key !== null && watched.has(event.key)) onChange();
  };
  window.addEventListener('storage', handler);
  return () => window.removeEventListener('storage', handler);
}

export function isHardwareBoundBio(): boolean {
  return readBioRecord() !== null && read(BIO_LEGACY_WRAP_KEY) === null;
}

// ---- native calls ----

async function nativeSecret(command: string, args: Record<string, unknown>): Promise<{ handle: string; secret: Uint8Array } | Uint8Array> {
  return authEnvironment().invoke(command, args) as Promise<never>;
}

function secretFrom(value: unknown): Uint8Array | null {
  if (typeof value !== 'string' || !/^([0-9a-fA-F]{2})+$/.test(value)) return null;
  const bytes = hexToBytes(value);
  if (bytes.length >= 32) return bytes;
  zeroBytes(bytes);
  return null;
}

export async function createBioKey(reason: string, cancelLabel: string): Promise<{ handle: string; secret: Uint8Array }> {
  let reply: unknown;
  try {
    reply = await nativeSecret('biometric_key_create', { reason, cancelLabel });
  } catch (error) {
    throw new Error(error === 'cancelled' || error === 'unsupported' ? error : 'failed', { cause: error });
  }
  const { handle, secret } = (reply ?? {}) as { handle?: unknown; secret?: unknown };
  const bytes = secretFrom(secret);
  if (typeof handle !== 'string' || handle === '' || !bytes) throw new Error('failed');
  return { handle, secret: bytes };
}

const OPEN_WORDS = new Set(['unsupported', 'cancelled', 'gone', 'unenrolled']);

export async function openBioKey(handle: string, reason: string, cancelLabel: string): Promise<Uint8Array> {
  let reply: unknown;
  try {
    reply = await nativeSecret('biometric_key_open', { handle, reason, cancelLabel });
  } catch (error) {
    throw new Error(typeof error === 'string' && OPEN_WORDS.has(error) ? error : 'failed', { cause: error });
  }
  const bytes = secretFrom(reply);
  if (!bytes) throw new Error('failed');
  return bytes;
}

export function deleteBioKey(handle: string): void {
  void authEnvironment()
    .invoke('biometric_key_delete', { handle })
    .catch(() => undefined);
}

export async function biometricAuthenticate(reason: string, cancelLabel: string): Promise<boolean> {
  try {
    return (await authEnvironment().invoke('biometric_authenticate', { reason, cancelLabel })) === true;
  } catch {
    return false;
  }
}

export async function biometricTpmMissing(platform: string): Promise<boolean> {
  const record = readBioRecord();
  if (platform !== 'windows' || record?.v !== 2 || !isHardwareBoundBio()) return false;
  try {
    return (await authEnvironment().invoke('biometric_tpm_missing')) === true;
  } catch {
    return false;
  }
}

async function nativeKey(secret: Uint8Array): Promise<CryptoKey> {
  try {
    return await hkdfAesKey(secret, BIOMETRIC_NATIVE_LABEL);
  } finally {
    zeroBytes(secret);
  }
}

async function sealChecked(key: CryptoKey, phrase: string): Promise<{ iv: string; wrapped: string }> {
  const iv = randomBytes(12);
  const sealed = await aesGcmEncrypt(key, iv, utf8Bytes(phrase));
  if (utf8Text(await aesGcmDecrypt(key, iv, sealed)) !== phrase) throw new Error(TEXTS.didNotOpen);
  return { iv: bytesToBase64(iv), wrapped: bytesToBase64(sealed) };
}

async function nativeRecord(phrase: string, reason: string, cancelLabel: string): Promise<BioRecord & { v: 2 }> {
  const { handle, secret } = await createBioKey(reason, cancelLabel);
  try {
    return { v: 2, handle, ...(await sealChecked(await nativeKey(secret), phrase)) };
  } catch (error) {
    deleteBioKey(handle);
    throw error;
  }
}

// ---- storing ----

function clearLegacyKeys(): void {
  for (const key of [BIO_LEGACY_CREDENTIAL_KEY, BIO_LEGACY_WRAP_KEY, BIO_LEGACY_IV_KEY, BIO_LEGACY_WRAPPED_KEY, ...BIO_LEGACY_SALTS]) remove(key);
}

/** True when stored; false when another tab changed things first or the write did not hold. */
function storeRecord(record: BioRecord, stamp: SignOutStamp, fingerprint: string): boolean {
  const environment = authEnvironment();
  if (environment.signedOutSince(stamp)) throw new Error(SIGNED_OUT_DURING_ENROLLMENT);
  if (biometricFingerprint() !== fingerprint) return false;
  const key = demoScopedKey(BIO_ENROLLMENT_KEY);
  const text = JSON.stringify(record);
  const previous = read(BIO_ENROLLMENT_KEY);
  let held: boolean;
  try {
    local()?.setItem(key, text);
    held = read(BIO_ENROLLMENT_KEY) === text;
  } catch {
    held = false;
  }
  if (!held) {
    const now = read(BIO_ENROLLMENT_KEY);
    if (environment.signedOutSince(stamp)) {
      if (now === text) remove(BIO_ENROLLMENT_KEY);
      throw new Error(SIGNED_OUT_DURING_ENROLLMENT);
    }
    if (now === text || (now !== null && !parseBioRecord(now))) {
      try {
        if (previous === null) local()?.removeItem(key);
        else local()?.setItem(key, previous);
      } catch {
        // left as it is
      }
    }
    return false;
  }
  if (environment.signedOutSince(stamp)) {
    remove(BIO_ENROLLMENT_KEY);
    throw new Error(SIGNED_OUT_DURING_ENROLLMENT);
  }
  clearLegacyKeys();
  remove(BIND_NO_PRF);
  remove(PRESENCE_GATE_REMOVED);
  notifyChange();
  authLog('auth:bio-enrolled', record.v === 2 ? { kind: 'native', handleKind: handleKind(record.handle) } : { kind: 'prf' });
  return true;
}

// ---- the browser's PRF credential ----

type PrfOutput = { credentialId: string; prfSalt: Uint8Array; output: Uint8Array | null } | null;

function prfFirst(extensions: unknown): Uint8Array | null {
  const first = (extensions as { prf?: { results?: { first?: ArrayBuffer } } } | undefined)?.prf?.results?.first;
  return first && first.byteLength === 32 ? new Uint8Array(first) : null;
}

async function createPrfCredential(): Promise<PrfOutput> {
  const prfSalt = randomBytes(32);
  const host = location.hostname;
  const credential = (await navigator.credentials.create({
    publicKey: {
      rp: { name: 'Tessellarium', id: host },
      user: { id: randomBytes(16) as Uint8Array<ArrayBuffer>, name: 'Tessellarium User', displayName: 'Tessellarium' },
      challenge: randomBytes(32) as Uint8Array<ArrayBuffer>,
      pubKeyCredParams: [
        { type: 'public-key', alg: -7 },
        { type: 'public-key', alg: -257 },
      ],
      authenticatorSelection: { authenticatorAttachment: 'platform', userVerification: 'required', residentKey: 'preferred' },
      extensions: { prf: { eval: { first: prfSalt } } } as AuthenticationExtensionsClientInputs,
      hints: ['client-device'],
    } as PublicKeyCredentialCreationOptions,
  })) as PublicKeyCredential | null;
  if (!credential) return null;
  const credentialId = bytesToBase64url(new Uint8Array(credential.rawId));
  const results = credential.getClientExtensionResults() as { prf?: { enabled?: boolean } };
  if (results.prf?.enabled !== true) return { credentialId, prfSalt, output: null };
  const direct = prfFirst(results);
  if (direct) return { credentialId, prfSalt, output: direct };
  const output = await assertPrf(credentialId, prfSalt);
  return { credentialId, prfSalt, output };
}

async function assertPrf(credentialId: string, prfSalt: Uint8Array): Promise<Uint8Array | null> {
  const assertion = (await navigator.credentials.get({
    publicKey: {
      rpId: location.hostname,
      challenge: randomBytes(32) as Uint8Array<ArrayBuffer>,
      allowCredentials: [{ type: 'public-key', id: base64urlToBytes(credentialId) as Uint8Array<ArrayBuffer> }],
      userVerification: 'required',
      extensions: { prf: { eval: { first: prfSalt } } } as AuthenticationExtensionsClientInputs,
      hints: ['client-device'],
    } as PublicKeyCredentialRequestOptions,
  })) as PublicKeyCredential | null;
  if (!assertion) return null;
  return prfFirst(assertion.getClientExtensionResults());
}

function signalUnknown(credentialId: string): void {
  if (typeof location !== 'undefined') signalUnknownCredential(location.hostname, credentialId);
}

// ---- enrolling ----

function domName(error: unknown): string | null {
  return typeof error === 'object' && error !== null && typeof (error as { name?: unknown }).name === 'string' ? (error as { name: string }).name : null;
}

async function enrollBrowser(phrase: string, stamp: SignOutStamp, changedMessage: string): Promise<EnrollResult> {
  const fingerprint = biometricFingerprint();
  let created: PrfOutput = null;
  try {
    created = await createPrfCredential();
    if (!created) return { ok: false, reason: 'user_cancelled', message: TEXTS.creationCancelled };
    if (!created.output) {
      signalUnknown(created.credentialId);
      try {
        local()?.setItem(BIND_NO_PRF, authEnvironment().userAgent());
      } catch {
        // only an offer depends on it
      }
      return { ok: false, reason: 'no_prf', message: TEXTS.noPrf };
    }
    const key = await hkdfAesKey(created.output, BIOMETRIC_PRF_LABEL);
    zeroBytes(created.output);
    const record: BioRecord = { v: 1, credentialId: created.credentialId, prfSalt: bytesToBase64(created.prfSalt), ...(await sealChecked(key, phrase)) };
    if (biometricFingerprint() !== fingerprint) {
      signalUnknown(created.credentialId);
      return { ok: false, reason: 'changed', message: changedMessage };
    }
    if (!storeRecord(record, stamp, fingerprint)) throw new Error(TEXTS.notStored);
    return { ok: true };
  } catch (error) {
    if (created) signalUnknown(created.credentialId);
    if (domName(error) === 'NotAllowedError') return { ok: false, reason: 'user_cancelled', message: TEXTS.cancelled };
    return { ok: false, reason: 'error', message: error instanceof Error && error.message ? error.message : 'Unknown error during biometric enrollment.' };
  }
}

export async function enrollBiometric(phrase: string, reason: string, cancelLabel: string): Promise<EnrollResult> {
  const stamp = authEnvironment().signOutStamp();
  if (!(await biometricAvailable())) {
    // The browser path needs a WebAuthn relying party; the desktop shell's own scheme is none.
    if (authEnvironment().nativeShell()) return { ok: false, reason: 'unsupported', message: TEXTS.unsupported };
    return enrollBrowser(phrase, stamp, TEXTS.changed);
  }
  const fingerprint = biometricFingerprint();
  const previous = readBioRecord();
  let record: BioRecord & { v: 2 };
  try {
    record = await nativeRecord(phrase, reason, cancelLabel);
  } catch (error) {
    const word = error instanceof Error ? error.message : '';
    if (word === 'cancelled') return { ok: false, reason: 'user_cancelled', message: TEXTS.cancelled };
    if (word === 'unsupported') return { ok: false, reason: 'unsupported', message: TEXTS.unsupported };
    if (word === 'failed') return { ok: false, reason: 'error', message: TEXTS.nativeFailed };
    return { ok: false, reason: 'error', message: word || 'Unknown error during biometric enrollment.' };
  }
  try {
    if (biometricFingerprint() !== fingerprint) {
      deleteBioKey(record.handle);
      return { ok: false, reason: 'changed', message: TEXTS.changed };
    }
    if (storeRecord(record, stamp, fingerprint)) {
      if (previous?.v === 2 && previous.handle !== record.handle) deleteBioKey(previous.handle);
      return { ok: true };
    }
    deleteBioKey(record.handle);
    return biometricFingerprint() === fingerprint
      ? { ok: false, reason: 'error', message: TEXTS.notStored }
      : { ok: false, reason: 'changed', message: TEXTS.changed };
  } catch (error) {
    deleteBioKey(record.handle);
    return { ok: false, reason: 'error', message: error instanceof Error ? error.message : 'Unknown error during biometric enrollment.' };
  }
}

export function reEnrollPrf(phrase: string): Promise<EnrollResult> {
  return enrollBrowser(phrase, authEnvironment().signOutStamp(), 'The enrollment changed in another tab.');
}

// ---- opening ----

async function decryptWith(key: CryptoKey, iv: string, wrapped: string): Promise<string> {
  return utf8Text(await aesGcmDecrypt(key, base64ToBytes(iv), base64ToBytes(wrapped)));
}

function otherWayIn(): boolean {
  if (hasPinRecord()) return true;
  try {
    return authEnvironment().trustStore.getItem(demoScopedKey(PHRASE_KEY)) !== null;
  } catch {
    return false;
  }
}

const rebindTried = new Set<string>();

export async function openBiometric(reason: string, cancelLabel: string): Promise<OpenResult> {
  const environment = authEnvironment();
  const stamp = environment.signOutStamp();
  const fingerprint = biometricFingerprint();
  const current = () => biometricFingerprint() === fingerprint && !environment.signedOutSince(stamp);
  const cancelled: OpenResult = { phrase: null, failure: 'cancelled' };
  const unopened: OpenResult = { phrase: null, failure: 'unopened' };
  try {
    const record = readBioRecord();
    if (record?.v === 2) {
      let secret: Uint8Array;
      try {
        secret = await openBioKey(record.handle, reason, cancelLabel);
      } catch (error) {
        const word = error instanceof Error ? error.message : 'failed';
        if (word === 'cancelled') return cancelled;
        authLog('auth:bio-open-failed', { failure: word, handleKind: handleKind(record.handle) });
        if (word === 'gone') {
          if (current() && otherWayIn()) removeBiometric('key-gone');
          return { phrase: null, failure: 'gone' };
        }
        if (word === 'unenrolled') return { phrase: null, failure: 'gone' };
        return unopened;
      }
      let phrase: string;
      try {
        phrase = await decryptWith(await nativeKey(secret), record.iv, record.wrapped);
      } catch {
        authLog('auth:bio-open-failed', { failure: 'decrypt', handleKind: handleKind(record.handle) });
        return unopened;
      }
      if (!current()) return cancelled;
      clearLegacyKeys();
      const kind = handleKind(record.handle);
      if ((kind === 'se1' || kind === 'ks1') && !rebindTried.has(record.handle)) {
        rebindTried.add(record.handle);
        const rebound = await rebindNativeKey(phrase, reason, cancelLabel, record.handle, stamp);
        if (rebound === 'cancelled') return cancelled;
      }
      return { phrase };
    }
    if (record?.v === 1) {
      let output: Uint8Array | null;
      try {
        output = await assertPrf(record.credentialId, base64ToBytes(record.prfSalt));
      } catch (error) {
        const name = domName(error);
        return name === 'NotAllowedError' || name === 'AbortError' ? cancelled : unopened;
      }
      if (output === null) return cancelled;
      let phrase: string;
      try {
        phrase = await decryptWith(await hkdfAesKey(output, BIOMETRIC_PRF_LABEL), record.iv, record.wrapped);
      } catch {
        return unopened;
      } finally {
        zeroBytes(output);
      }
      if (!current()) return cancelled;
      clearLegacyKeys();
      return { phrase };
    }
    return await openLegacy(reason, cancelLabel, stamp, fingerprint, current);
  } catch {
    return cancelled;
  }
}

async function rebindNativeKey(phrase: string, reason: string, cancelLabel: string, oldHandle: string, stamp: SignOutStamp): Promise<'ok' | 'cancelled' | 'kept'> {
  const fingerprint = biometricFingerprint();
  let record: BioRecord & { v: 2 };
  try {
    record = await nativeRecord(phrase, reason, cancelLabel);
  } catch {
    return 'kept';
  }
  const freshKind = handleKind(record.handle);
  if (freshKind === 'se1' || freshKind === 'ks1') {
    deleteBioKey(record.handle);
    return 'kept';
  }
  try {
    if (storeRecord(record, stamp, fingerprint)) {
      deleteBioKey(oldHandle);
      return 'ok';
    }
  } catch {
    deleteBioKey(record.handle);
    return 'cancelled';
  }
  deleteBioKey(record.handle);
  return biometricFingerprint() === fingerprint ? 'kept' : 'cancelled';
}

async function openLegacy(
  reason: string,
  cancelLabel: string,
  stamp: SignOutStamp,
  fingerprint: string,
  current: () => boolean,
): Promise<OpenResult> {
  const cancelled: OpenResult = { phrase: null, failure: 'cancelled' };
  const credentialId = read(BIO_LEGACY_CREDENTIAL_KEY);
  const rawKey = read(BIO_LEGACY_WRAP_KEY);
  const iv = read(BIO_LEGACY_IV_KEY);
  const wrapped = read(BIO_LEGACY_WRAPPED_KEY);
  if (!credentialId || !rawKey || !iv || !wrapped) return cancelled;
  const importRaw = () =>
    globalThis.crypto.subtle.importKey('raw', base64ToBytes(rawKey) as Uint8Array<ArrayBuffer>, 'AES-GCM', false, ['decrypt']);
  if (credentialId === 'native') {
    let made: { handle: string; secret: Uint8Array } | null = null;
    try {
      made = await createBioKey(reason, cancelLabel);
    } catch (error) {
      if (error instanceof Error && error.message === 'cancelled') return cancelled;
      if (!(await biometricAuthenticate(reason, cancelLabel))) return cancelled;
    }
    let phrase: string;
    try {
      phrase = await decryptWith(await importRaw(), iv, wrapped);
    } catch {
      if (made) deleteBioKey(made.handle);
      return { phrase: null, failure: 'unopened' };
    }
    if (!current()) {
      if (made) deleteBioKey(made.handle);
      return cancelled;
    }
    if (made) {
      try {
        const record: BioRecord = { v: 2, handle: made.handle, ...(await sealChecked(await nativeKey(made.secret), phrase)) };
        if (!storeRecord(record, stamp, fingerprint)) deleteBioKey(made.handle);
      } catch {
        deleteBioKey(made.handle);
        if (authEnvironment().signedOutSince(stamp)) return cancelled;
      }
    }
    return { phrase };
  }
  try {
    const assertion = await navigator.credentials.get({
      publicKey: {
        challenge: randomBytes(32) as Uint8Array<ArrayBuffer>,
        allowCredentials: [{ type: 'public-key', id: base64urlToBytes(credentialId) as Uint8Array<ArrayBuffer> }],
        userVerification: 'required',
      },
    });
    if (!assertion) return cancelled;
  } catch (error) {
    const name = domName(error);
    return name === 'NotAllowedError' || name === 'AbortError' ? cancelled : { phrase: null, failure: 'unopened' };
  }
  try {
    const phrase = await decryptWith(await importRaw(), iv, wrapped);
    return current() ? { phrase } : cancelled;
  } catch {
    return { phrase: null, failure: 'unopened' };
  }
}

export async function openBiometricPhrase(reason: string, cancelLabel: string): Promise<string | null> {
  const result = await openBiometric(reason, cancelLabel);
  return result.phrase;
}

// ---- re-binding after a phrase change ----

export type PreparedRebind = { record: BioRecord; previousHandle: string | null; fingerprint: string } | null;

export async function prepareBioRebind(
  phrase: string,
  reason: string,
  cancelLabel: string,
): Promise<{ ok: true; prepared: PreparedRebind } | { ok: false; reason: EnrollReason; message: string }> {
  const fingerprint = biometricFingerprint();
  const record = readBioRecord();
  try {
    if (record?.v === 1) {
      const output = await assertPrf(record.credentialId, base64ToBytes(record.prfSalt));
      if (!output) return { ok: false, reason: 'user_cancelled', message: TEXTS.cancelled };
      const key = await hkdfAesKey(output, BIOMETRIC_PRF_LABEL);
      zeroBytes(output);
      return { ok: true, prepared: { record: { ...record, ...(await sealChecked(key, phrase)) }, previousHandle: null, fingerprint } };
    }
    const legacyNative = read(BIO_LEGACY_CREDENTIAL_KEY) === 'native' && read(BIO_LEGACY_WRAPPED_KEY) !== null;
    const legacyBrowser = !record && !legacyNative && read(BIO_LEGACY_CREDENTIAL_KEY) !== null && read(BIO_LEGACY_WRAPPED_KEY) !== null;
    if (legacyBrowser) return { ok: false, reason: 'cannot_bind', message: TEXTS.cannotBind };
    if (record?.v !== 2 && !legacyNative) return { ok: true, prepared: null };
    const fresh = await nativeRecord(phrase, reason, cancelLabel);
    return { ok: true, prepared: { record: fresh, previousHandle: record?.v === 2 ? record.handle : null, fingerprint } };
  } catch (error) {
    const word = error instanceof Error ? error.message : '';
    if (word === 'cancelled' || domName(error) === 'NotAllowedError') return { ok: false, reason: 'user_cancelled', message: TEXTS.cancelled };
    if (word === 'unsupported' && record?.v !== 2) return { ok: false, reason: 'cannot_bind', message: TEXTS.cannotBind };
    if (word === 'unsupported' || word === 'failed') return { ok: false, reason: 'error', message: TEXTS.nativeFailed };
    return { ok: false, reason: 'error', message: word || TEXTS.notPrepared };
  }
}

export function commitBioRebind(prepared: PreparedRebind, stamp: SignOutStamp): boolean {
  if (!prepared) return true;
  let stored: boolean;
  try {
    stored = storeRecord(prepared.record, stamp, prepared.fingerprint);
  } catch {
    stored = false;
  }
  if (prepared.record.v === 2) {
    if (stored && prepared.previousHandle && prepared.previousHandle !== prepared.record.handle) deleteBioKey(prepared.previousHandle);
    if (!stored) deleteBioKey(prepared.record.handle);
  }
  return stored;
}

export function discardBioRebind(prepared: PreparedRebind): void {
  if (prepared?.record.v === 2) deleteBioKey(prepared.record.handle);
}

// ---- removal ----

export function removeBiometric(by = 'unspecified'): void {
  const record = readBioRecord();
  const legacyId = read(BIO_LEGACY_CREDENTIAL_KEY);
  const enrolled = record !== null || legacyId !== null || read(BIO_LEGACY_WRAPPED_KEY) !== null;
  if (record?.v === 2) deleteBioKey(record.handle);
  remove(BIO_ENROLLMENT_KEY);
  clearLegacyKeys();
  remove(BIND_NO_PRF);
  remove(PRESENCE_GATE_REMOVED);
  if (enrolled) {
    const kind = record?.v === 2 ? 'native' : record?.v === 1 ? 'prf' : legacyId === 'native' ? 'legacy-native' : 'legacy-web';
    authLog('auth:bio-removed', { by, kind, ...(record?.v === 2 ? { handleKind: handleKind(record.handle) } : {}) });
  }
  notifyChange();
}

/** After a sign-out that left the unlock records behind with nothing to open: remove them. */
export function clearSignedOutLocks(announcedSignOut: boolean, hasLocalSettings: boolean): boolean {
  const environment = authEnvironment();
  try {
    const bio = readBioRecord() !== null || read(BIO_LEGACY_WRAPPED_KEY) !== null;
    if (!(bio || hasPinRecord()) || !announcedSignOut || hasLocalSettings) return false;
    const phraseKey = demoScopedKey(PHRASE_KEY);
    for (const store of [environment.local(), environment.memoryStore, environment.session()]) {
      if (!store) continue;
      if (store.getItem(phraseKey) !== null) return false;
      const keys = store as unknown as { length?: number; key?: (index: number) => string | null };
      if (typeof keys.length === 'number' && typeof keys.key === 'function') {
        for (let index = 0; index < keys.length; index += 1) if (keys.key(index)?.startsWith('sb-')) return false;
      }
    }
    removeBiometric('signed-out-doors');
    removePinRecord();
    return true;
  } catch {
    return false;
  }
}

// ---- offers and the older presence-only form (browser only) ----

export function hasPresenceOnlyLegacy(): boolean {
  const credentialId = read(BIO_LEGACY_CREDENTIAL_KEY);
  return readBioRecord() === null && read(BIO_LEGACY_WRAP_KEY) !== null && !!credentialId && credentialId !== 'native' && hasPinRecord();
}

export function dropPresenceGate(): void {
  if (!hasPresenceOnlyLegacy()) return;
  const credentialId = read(BIO_LEGACY_CREDENTIAL_KEY);
  removeBiometric('presence-dropped');
  try {
    local()?.setItem(demoScopedKey(PRESENCE_GATE_REMOVED), '1');
  } catch {
    // the notice about the removal is only a courtesy
  }
  notifyChange();
  if (credentialId) signalUnknown(credentialId);
}

export function presenceGateRemoved(): boolean {
  return read(PRESENCE_GATE_REMOVED) === '1';
}

export function clearPresenceGateRemoved(): void {
  remove(PRESENCE_GATE_REMOVED);
}

/** A browser with a biometric lock that is not hardware-bound and may be able to give PRF output. */
export function shouldOfferPrfBind(): boolean {
  const environment = authEnvironment();
  if (environment.nativeShell()) return false;
  const hasLock = readBioRecord() !== null || (read(BIO_LEGACY_WRAPPED_KEY) !== null && read(BIO_LEGACY_CREDENTIAL_KEY) !== null);
  if (!hasLock || isHardwareBoundBio() || read(BIO_LEGACY_CREDENTIAL_KEY) === 'native') return false;
  return read(BIND_NO_PRF) !== environment.userAgent();
}

export async function prfBindOfferDue(): Promise<boolean> {
  if (!shouldOfferPrfBind() || read(BIND_OFFER_ANSWERED) === '1') return false;
  const probe = (globalThis as { PublicKeyCredential?: { getClientCapabilities?: () => Promise<Record<string, boolean>> } }).PublicKeyCredential;
  if (typeof probe?.getClientCapabilities !== 'function') return false;
  try {
    const capabilities = await probe.getClientCapabilities();
    return capabilities['extension:prf'] === true;
  } catch {
    return false;
  }
}

export function answerPrfBindOffer(): void {
  try {
    local()?.setItem(demoScopedKey(BIND_OFFER_ANSWERED), '1');
  } catch {
    // asked again next time
  }
}
