// The recovery phrase kept on this device: sealed under a key from the native key store
// ("zqwrap2:"), or where there is none under a non-extractable browser key ("zqwrap1:"), never in
// plain text. Writes are fenced by the sign-out stamp so that a sign-out during the slow native
// calls never leaves a phrase behind.

import { authLog } from '../core/authLog';
import { base64ToBytes, bytesToBase64, utf8Bytes, utf8Text } from '../crypto/encoding';
import { isValidPhrase } from '../crypto/phrase';
import { randomBytes } from '../crypto/random';
import { hasBioRecord } from './biometricRecord';
import { aesGcmDecrypt, aesGcmEncrypt, createDeviceKey, openDeviceKey } from './deviceKeys';
import { authEnvironment, demoScopedKey, type SignOutStamp, type StorageLike } from './environment';
import { hasPinRecord } from './pinWrap';

import { PHRASE_CHANGE_KEY, PHRASE_KEY } from '../account/authStorage';
export { PHRASE_CHANGE_KEY, PHRASE_KEY };
export const DEVICE_WRAP_PREFIX = 'zqwrap2:';
export const BROWSER_WRAP_PREFIX = 'zqwrap1:';
export const WRAP_KEY_KV = 'phraseWrapKey';
export const DEVICE_KEY_MISSING_KV = 'deviceKeyMissing';
export const OPEN_RETRY_PAUSE_MS = 600;
const IV_LENGTH = 12;

const phraseKey = () => demoScopedKey(PHRASE_KEY);

function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

// ---- the persist-failure marker and its listeners ----

let failedStamp: { stamp: SignOutStamp } | null = null;
const persistListeners = new Set<() => void>();

function setFailure(next: { stamp: SignOutStamp } | null): void {
  if (failedStamp === next) return;
  failedStamp = next;
  for (const listener of [...persistListeners]) listener();
}

function failureMarked(): boolean {
  return failedStamp !== null && !authEnvironment().signedOutSince(failedStamp.stamp);
}

export function onPhrasePersistChange(listener: () => void): () => void {
  persistListeners.add(listener);
  return () => void persistListeners.delete(listener);
}

export function phraseKeptInMemoryOnly(): boolean {
  if (!failureMarked() || hasLocalLock()) return false;
  try {
    return authEnvironment().trustStore.getItem(phraseKey()) === null;
  } catch {
    return true;
  }
}

// ---- text forms ----

export function isWrappedPhrase(text: unknown): text is string {
  return typeof text === 'string' && (text.startsWith(DEVICE_WRAP_PREFIX) || text.startsWith(BROWSER_WRAP_PREFIX));
}

export function isBrowserWrapOnDesktop(text: unknown): boolean {
  return typeof text === 'string' && text.startsWith(BROWSER_WRAP_PREFIX) && authEnvironment().nativeShell();
}

/** The fields after the prefix, each base64 field decoded; null unless there are exactly `count`. */
function splitWrap(text: string, prefixLength: number, count: number, base64From: number): { parts: string[]; bytes: Uint8Array[] } | null {
  const parts = text.slice(prefixLength).split(':');
  if (parts.length !== count) return null;
  try {
    return { parts, bytes: parts.slice(base64From).map(base64ToBytes) };
  } catch {
    return null;
  }
}

// ---- device flags ----

export async function isDeviceKeyMissing(): Promise<boolean> {
  try {
    return (await authEnvironment().kv.get(DEVICE_KEY_MISSING_KV)) === '1';
  } catch {
    return false;
  }
}

export async function deviceKeyUnavailable(): Promise<boolean> {
  return !authEnvironment().nativeShell() || (await isDeviceKeyMissing());
}

// ---- the device wrap ----

async function deviceWrap(phrase: string): Promise<string | null> {
  const environment = authEnvironment();
  if (!environment.nativeShell()) return null;
  try {
    const created = await createDeviceKey();
    if (created === 'unsupported') {
      await environment.kv.put(DEVICE_KEY_MISSING_KV, '1');
      return null;
    }
    if (created === 'failed') {
      authLog('auth:phrase-device-wrap-fallback', { message: 'create' });
      return null;
    }
    const iv = randomBytes(IV_LENGTH);
    const sealed = await aesGcmEncrypt(created.key, iv, utf8Bytes(phrase));
    const reopened = await openDeviceKey(created.handle);
    let readBack: string | null = null;
    if (reopened && reopened !== 'cancelled') {
      try {
        readBack = utf8Text(await aesGcmDecrypt(reopened, iv, sealed));
      } catch {
        readBack = null;
      }
    }
    if (readBack !== phrase) {
      authLog('auth:phrase-device-wrap-fallback', { message: 'read-back' });
      return null;
    }
    await environment.kv.delete(DEVICE_KEY_MISSING_KV);
    return `${DEVICE_WRAP_PREFIX}${created.handle}:${bytesToBase64(iv)}:${bytesToBase64(sealed)}`;
  } catch (error) {
    authLog('auth:phrase-device-wrap-fallback', { message: errorMessage(error) });
    return null;
  }
}

// ---- the browser wrap ----

function isKeyObject(value: unknown): value is CryptoKey {
  return typeof value === 'object' && value !== null && (value as CryptoKey).type === 'secret';
}

async function ensureBrowserKey(): Promise<void> {
  const kv = authEnvironment().kv;
  if (isKeyObject(await kv.get(WRAP_KEY_KV))) return;
  const key = await globalThis.crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
  // Inside one transaction: a key another tab stored meanwhile wins, so all tabs end with one key.
  await kv.putIfAbsent(WRAP_KEY_KV, key);
}

async function browserWrap(phrase: string): Promise<string> {
  const kv = authEnvironment().kv;
  await ensureBrowserKey();
  let key = await kv.get(WRAP_KEY_KV);
  if (!isKeyObject(key)) {
    await ensureBrowserKey();
    key = await kv.get(WRAP_KEY_KV);
    if (!isKeyObject(key)) throw new Error('wrap key unreadable after create');
  }
  const iv = randomBytes(IV_LENGTH);
  const sealed = await aesGcmEncrypt(key, iv, utf8Bytes(phrase));
  if (utf8Text(await aesGcmDecrypt(key, iv, sealed)) !== phrase) throw new Error('wrap round trip mismatch');
  return `${BROWSER_WRAP_PREFIX}${bytesToBase64(iv)}:${bytesToBase64(sealed)}`;
}

async function browserWrapWithRetry(phrase: string): Promise<string> {
  try {
    return await browserWrap(phrase);
  } catch (error) {
    if (!failureMarked()) authLog('auth:phrase-wrap-retry', { message: errorMessage(error) });
    await authEnvironment().kv.reopen();
    return browserWrap(phrase);
  }
}

/** Device wrap, else browser wrap; never throws. */
export async function wrapPhrase(phrase: string): Promise<string | null> {
  try {
    return (await deviceWrap(phrase)) ?? (await browserWrap(phrase));
  } catch {
    return null;
  }
}

// ---- opening ----

export async function unwrapPhrase(wrapped: string, options: { interactive?: boolean } = {}): Promise<string | null> {
  const environment = authEnvironment();
  if (typeof wrapped !== 'string') return null;
  if (wrapped.startsWith(DEVICE_WRAP_PREFIX)) {
    const split = splitWrap(wrapped, DEVICE_WRAP_PREFIX.length, 3, 1);
    if (!split) return null;
    const [handle] = split.parts as [string];
    const [iv, sealed] = split.bytes as [Uint8Array, Uint8Array];
    let cancelled = false;
    for (let attempt = 0; attempt < 2; attempt += 1) {
      if (attempt > 0) await environment.sleep(OPEN_RETRY_PAUSE_MS);
      const key = await openDeviceKey(handle, options.interactive === true);
      if (key === 'cancelled') {
        cancelled = true;
        break;
      }
      if (!key) continue;
      try {
        return utf8Text(await aesGcmDecrypt(key, iv, sealed));
      } catch {
        // a key that does not open this value counts as a failed attempt
      }
    }
    authLog('auth:phrase-device-unwrap-failed', cancelled ? { message: 'cancelled' } : {});
    return null;
  }
  if (wrapped.startsWith(BROWSER_WRAP_PREFIX)) {
    const split = splitWrap(wrapped, BROWSER_WRAP_PREFIX.length, 2, 0);
    if (!split) return null;
    const [iv, sealed] = split.bytes as [Uint8Array, Uint8Array];
    for (let attempt = 0; attempt < 2; attempt += 1) {
      try {
        const key = await environment.kv.get(WRAP_KEY_KV);
        if (!isKeyObject(key)) {
          authLog('auth:phrase-wrap-key-missing');
          return null;
        }
        return utf8Text(await aesGcmDecrypt(key, iv, sealed));
      } catch (error) {
        if (attempt > 0) {
          authLog('auth:phrase-unwrap-failed', { message: errorMessage(error) });
          return null;
        }
        try {
          await environment.kv.reopen();
        } catch {
          // the second attempt reports what still fails
        }
      }
    }
  }
  return null;
}

export async function readPhrase(): Promise<string | null> {
  let stored: string | null;
  try {
    stored = authEnvironment().trustStore.getItem(phraseKey());
  } catch {
    return null;
  }
  if (stored === null) return null;
  let phrase: string | null = stored;
  if (isWrappedPhrase(stored)) {
    try {
      phrase = await unwrapPhrase(stored);
    } catch {
      return null;
    }
  }
  return phrase !== null && isValidPhrase(phrase) ? phrase : null;
}

// ---- storing ----

export type PersistOptions = { deviceOnly?: boolean; onlyOver?: string };

export async function persistPhrase(phrase: string, options: PersistOptions = {}): Promise<boolean> {
  const environment = authEnvironment();
  const stamp = environment.signOutStamp();
  const stillSession = () => !environment.signedOutSince(stamp) && environment.isSessionPhrase(phrase);
  const markFailure = () => {
    if (!options.deviceOnly && stillSession()) setFailure({ stamp });
  };
  if (!environment.isSessionPhrase(phrase)) {
    authLog('auth:phrase-persist-refused');
    return false;
  }
  let wrapped: string | null;
  try {
    wrapped = await deviceWrap(phrase);
    if (wrapped === null && !options.deviceOnly) wrapped = await browserWrapWithRetry(phrase);
  } catch (error) {
    if (!failureMarked()) authLog('auth:phrase-wrap-failed', { message: errorMessage(error) });
    markFailure();
    return false;
  }
  if (wrapped === null) return false;
  if (!stillSession()) {
    authLog('auth:phrase-persist-refused');
    return false;
  }
  const key = phraseKey();
  if (options.onlyOver !== undefined) {
    if (isAppLockEnabled()) return false;
    let current: string | null;
    try {
      current = environment.trustStore.getItem(key);
    } catch {
      return false;
    }
    if (current !== options.onlyOver) return false;
  }
  try {
    environment.trustStore.setItem(key, wrapped);
  } catch (error) {
    if (!failureMarked()) authLog('auth:phrase-wrap-failed', { message: errorMessage(error) });
    markFailure();
    return false;
  }
  if (!stillSession()) {
    try {
      if (environment.trustStore.getItem(key) === wrapped) environment.trustStore.removeItem(key);
    } catch {
      // a value that cannot be read cannot be told apart from ours: leave it
    }
    authLog('auth:phrase-persist-refused');
    return false;
  }
  if ((await readPhrase()) === phrase) {
    if (wrapped.startsWith(DEVICE_WRAP_PREFIX)) await dropBrowserWrapKeyIfUnused();
    setFailure(null);
    environment.trustStore.recheckSeal?.();
    return true;
  }
  authLog('auth:phrase-persist-unconfirmed');
  markFailure();
  return false;
}

export function persistPhraseDeviceOnly(phrase: string, onlyOver: string): Promise<boolean> {
  return persistPhrase(phrase, { deviceOnly: true, onlyOver });
}

export function hasStoredPhrase(): boolean {
  const environment = authEnvironment();
  const key = phraseKey();
  try {
    return environment.local()?.getItem(key) != null || environment.memoryStore.getItem(key) !== null;
  } catch {
    return false;
  }
}

export function hasPlainPhrase(): boolean {
  try {
    const stored = authEnvironment().trustStore.getItem(phraseKey());
    return stored !== null && !isWrappedPhrase(stored) && isValidPhrase(stored);
  } catch {
    return false;
  }
}

export function forgetPhrase(): void {
  const environment = authEnvironment();
  const key = phraseKey();
  for (const store of [environment.local(), environment.memoryStore]) {
    try {
      store?.removeItem(key);
    } catch {
      // the other store still gets cleared
    }
  }
  try {
    environment.trustStore.removeItem(key);
  } catch {
    // as above
  }
  environment.trustStore.recheckSeal?.();
}

/**
 * Removes every stored copy of the phrase and answers how to put them back. Throws (after putting
 * them back) when a copy stays readable, so a caller that needs the copies gone can leave
 * everything as it was.
 */
export function takePhraseCopies(): () => void {
  const environment = authEnvironment();
  const key = phraseKey();
  const stores = [environment.local(), environment.memoryStore].filter((store): store is StorageLike => store !== null);
  const before = stores.map((store) => store.getItem(key));
  const restore = () => {
    stores.forEach((store, index) => {
      const value = before[index];
      try {
        if (value === null || value === undefined) store.removeItem(key);
        else store.setItem(key, value);
      } catch {
        // the other store still gets its value back
      }
    });
    environment.trustStore.recheckSeal?.();
  };
  try {
    for (const store of stores) store.removeItem(key);
    environment.trustStore.removeItem(key);
    if (hasStoredPhrase() || environment.trustStore.getItem(key) !== null) throw new Error('phrase copy still stored');
  } catch (error) {
    restore();
    throw error;
  }
  environment.trustStore.recheckSeal?.();
  return restore;
}

export async function dropBrowserWrapKeyIfUnused(): Promise<void> {
  const environment = authEnvironment();
  try {
    if (environment.trustStore.getItem(demoScopedKey(PHRASE_CHANGE_KEY)) !== null) return;
  } catch {
    return;
  }
  const key = phraseKey();
  const places: (StorageLike | null)[] = [environment.local(), environment.memoryStore, environment.session()];
  for (const place of places) {
    try {
      const value = place ? place.getItem(key) : null;
      if (typeof value === 'string' && value.startsWith(BROWSER_WRAP_PREFIX)) return;
    } catch {
      return;
    }
  }
  try {
    await environment.kv.delete(WRAP_KEY_KV);
  } catch {
    // a key left behind is harmless; the next device wrap tries again
  }
}

// ---- local locks ----

export function hasLocalLock(): boolean {
  return hasPinRecord() || hasBioRecord();
}

export function isAppLockEnabled(): boolean {
  return hasLocalLock() && authEnvironment().appLockSetting();
}

/** When the trust-aware storage should seal the session: a trusted device with the app lock on. */
export function sessionSealWanted(): boolean {
  return authEnvironment().trusted() && isAppLockEnabled();
}

/** Test reach: forgets the in-memory marker between cases. */
export function resetPhrasePersistState(): void {
  failedStamp = null;
  persistListeners.clear();
}
