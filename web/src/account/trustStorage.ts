import { demoMode } from '../core/demoMode';
import { localStore, readText, removeKey, sessionStore, writeText } from '../core/storage';
import { base64ToBytes, bytesToBase64, equalBytes, utf8Bytes, utf8Text, zeroBytes } from '../crypto/encoding';
import { SESSION_STORE_AAD_PREFIX } from '../crypto/keyLabels';
import { deriveSessionSealKey } from '../crypto/keys';
import { decryptBytesAad, encryptBytesAad } from '../crypto/seal';
import { logEvent as authLog } from '../db/eventLog';
import { configureSettingsEnvironment } from '../settings/settingsEnvironment';

// One Web-Storage-shaped store that puts every value where the device's trust choice says: in
// localStorage on a trusted device, in memory (gone with the window) on an untrusted one. On a
// trusted device with the app lock on, the sync-service session is kept only sealed under a key
// from the recovery phrase, so a stolen profile holds no usable session until the phrase is known.

export const TRUSTED_KEY = 'tessellarium.trusted';
export const TAB_TRUSTED_KEY = 'tessellarium.tabTrusted';
/** What "not trusted" is written as, so the start-up clean-up can tell a choice from a missing flag. */
export const UNTRUSTED_MARK = '0m';
export const SEALED_SESSION_PREFIX = 'zqsess1:';
/** A session that expires sooner is left alone: the client refreshes it and the refresh is sealed by its own write. */
export const RESEAL_MIN_SECONDS_LEFT = 300;
const SESSION_PREFIX = 'sb-';
const SEALING_ENABLED = true;

export interface StorageLike {
  readonly length: number;
  key(index: number): string | null;
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  clear(): void;
}

function isDemo(): boolean {
  return demoMode;
}

const local = localStore;
const session = sessionStore;

class MemoryStore implements StorageLike {
  private readonly values = new Map<string, string>();

  private backing(): Storage | null {
    return isDemo() ? session() : null;
  }

  get length(): number {
    const backing = this.backing();
    if (isDemo()) return backing ? backing.length : 0;
    return this.values.size;
  }

  key(index: number): string | null {
    if (isDemo()) {
      try {
        return this.backing()?.key(index) ?? null;
      } catch {
        return null;
      }
    }
    return [...this.values.keys()][index] ?? null;
  }

  getItem(key: string): string | null {
    if (isDemo()) return readText(key, this.backing());
    return this.values.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    if (isDemo()) {
      this.backing()?.setItem(key, value);
      return;
    }
    this.values.set(key, String(value));
    // no copy of a memory value may linger in the window's session storage
    removeKey(key, session());
  }

  removeItem(key: string): void {
    if (isDemo()) {
      removeKey(key, this.backing());
      return;
    }
    this.values.delete(key);
    removeKey(key, session());
  }

  clear(): void {
    if (isDemo()) {
      try {
        this.backing()?.clear();
      } catch {
        // nothing to clear
      }
      return;
    }
    for (const key of [...this.values.keys()]) this.removeItem(key);
  }
}

export const memoryStore: StorageLike = new MemoryStore();

// The sync-service client's values in demo mode: never in any browser storage.
const demoSessionValues = new Map<string, string>();

export function isTrusted(): boolean {
  const windowFlag = readText(TAB_TRUSTED_KEY, session());
  if (windowFlag === '1') return true;
  if (windowFlag === '0') return false;
  const deviceFlag = readText(TRUSTED_KEY, local());
  // No choice made yet: untrusted, but the window is not pinned to it before the sign-in asks.
  if (deviceFlag === null) return false;
  const trusted = deviceFlag === '1';
  writeText(TAB_TRUSTED_KEY, trusted ? '1' : '0', session());
  return trusted;
}

export function setTrusted(trusted: boolean): void {
  setTabTrusted(trusted);
  writeText(TRUSTED_KEY, trusted ? '1' : UNTRUSTED_MARK, local());
}

export function setTabTrusted(trusted: boolean): void {
  writeText(TAB_TRUSTED_KEY, trusted ? '1' : '0', session());
}

/** Outside demo mode, drops session-client values and the listed keys from the window's session storage. */
export function scrubSessionStorage(keys: readonly string[]): void {
  if (isDemo()) return;
  const storage = session();
  if (!storage) return;
  try {
    const doomed: string[] = [];
    for (let index = 0; index < storage.length; index += 1) {
      const key = storage.key(index);
      if (key !== null && (key.startsWith(SESSION_PREFIX) || keys.includes(key))) doomed.push(key);
    }
    for (const key of doomed) storage.removeItem(key);
  } catch {
    // a session storage that cannot be listed holds nothing this page wrote
  }
}

// ---- the protected value and its seal keys ----

let protectedKey: string | null = null;
let sealWanted: () => boolean = () => false;
let sealKeys: Uint8Array[] = [];
let unsealFailureLogged = false;

type SessionWriteGuard = (oldValue: string | null, newValue: string) => void;
let sessionWriteGuard: SessionWriteGuard | null = null;

export function setProtectedKey(key: string | null): void {
  protectedKey = key;
}

export function setSealWanted(predicate: () => boolean): void {
  sealWanted = predicate;
}

/** The second-factor module's check on session writes; it refuses a write by throwing. */
export function setSessionWriteGuard(guard: SessionWriteGuard | null): void {
  sessionWriteGuard = guard;
}

export function sealedKeyOf(key: string): string {
  return `${key}-sealed`;
}

function sealAad(key: string): string {
  return `${SESSION_STORE_AAD_PREFIX}${key}`;
}

function sealValue(key: string, value: string, sealKey: Uint8Array): string {
  const plaintext = utf8Bytes(value);
  try {
    const { ciphertext, nonce } = encryptBytesAad(plaintext, sealKey, sealAad(key));
    return `${SEALED_SESSION_PREFIX}${bytesToBase64(nonce)}:${bytesToBase64(ciphertext)}`;
  } finally {
    zeroBytes(plaintext);
  }
}

/** The value of a sealed copy, or null when it is not one or this key does not open it. */
export function unsealWith(key: string, sealed: string, sealKey: Uint8Array): string | null {
  if (!sealed.startsWith(SEALED_SESSION_PREFIX)) return null;
  const parts = sealed.slice(SEALED_SESSION_PREFIX.length).split(':');
  if (parts.length !== 2) return null;
  try {
    const plaintext = decryptBytesAad(base64ToBytes(parts[1]!), base64ToBytes(parts[0]!), sealKey, sealAad(key));
    try {
      return utf8Text(plaintext);
    } finally {
      zeroBytes(plaintext);
    }
  } catch {
    return null;
  }
}

function currentSealKey(): Uint8Array | null {
  return sealKeys[0] ?? null;
}

function unsealWithAny(key: string, sealed: string): { value: string; byCurrent: boolean } | null {
  for (const [index, sealKey] of sealKeys.entries()) {
    const value = unsealWith(key, sealed, sealKey);
    if (value !== null) return { value, byCurrent: index === 0 };
  }
  return null;
}

function deriveQuietly(phrase: string): Uint8Array | null {
  try {
    return deriveSessionSealKey(phrase);
  } catch {
    return null;
  }
}

/** Adds the phrase's seal key (current when none is); an underivable phrase is ignored. */
export function addSessionSealKey(phrase: string): void {
  if (isDemo()) return;
  const sealKey = deriveQuietly(phrase);
  if (sealKey === null) return;
  if (sealKeys.some((known) => equalBytes(known, sealKey))) zeroBytes(sealKey);
  else sealKeys.push(sealKey);
  resealCheck();
}

/** Makes the phrase's seal key current, after a phrase change, and reseals under it. */
export function useSessionSealKey(phrase: string): void {
  if (isDemo()) return;
  const sealKey = deriveQuietly(phrase);
  if (sealKey === null) return;
  const known = sealKeys.findIndex((candidate) => equalBytes(candidate, sealKey));
  if (known >= 0) {
    const [existing] = sealKeys.splice(known, 1);
    zeroBytes(sealKey);
    sealKeys.unshift(existing!);
  } else {
    sealKeys.unshift(sealKey);
  }
  resealCheck(true);
}

export function clearSessionSealKeys(): void {
  for (const sealKey of sealKeys) zeroBytes(sealKey);
  sealKeys = [];
}

export function copySessionSealKey(): Uint8Array | null {
  return currentSealKey()?.slice() ?? null;
}

function secondsLeft(sessionValue: string): number {
  try {
    const parsed = JSON.parse(sessionValue) as { expires_at?: unknown } | null;
    const expiresAt = parsed?.expires_at;
    if (typeof expiresAt !== 'number' || !Number.isFinite(expiresAt)) return 0;
    return expiresAt - Date.now() / 1000;
  } catch {
    return 0;
  }
}

function readEither(key: string): string | null {
  return readText(key, memoryStore) ?? readText(key, local());
}

/** Writes to the trusted place (localStorage) after removing the key from memory. */
function writeTrusted(key: string, value: string): boolean {
  removeKey(key, memoryStore);
  return writeText(key, value, local());
}

function removeBoth(key: string): void {
  removeKey(key, local());
  removeKey(key, memoryStore);
}

/**
 * Brings the protected value in line with the current wish: sealed on a trusted device with the
 * app lock on, plain otherwise. A session close to its expiry is left as it is.
 */
export function resealCheck(force = false, evenIfExpiring = false): void {
  if (protectedKey === null || !SEALING_ENABLED || isDemo() || !isTrusted()) return;
  const key = protectedKey;
  const sealedKey = sealedKeyOf(key);
  const plain = readEither(key);
  const sealed = readEither(sealedKey);
  if (sealWanted()) {
    const sealKey = currentSealKey();
    if (sealKey === null) return;
    if (plain !== null) {
      if (secondsLeft(plain) <= RESEAL_MIN_SECONDS_LEFT) return;
      if (writeTrusted(sealedKey, sealValue(key, plain, sealKey))) removeBoth(key);
      return;
    }
    if (force && sealed !== null) {
      const opened = unsealWithAny(key, sealed);
      if (opened === null || opened.byCurrent) return;
      if (!evenIfExpiring && secondsLeft(opened.value) <= RESEAL_MIN_SECONDS_LEFT) return;
      writeTrusted(sealedKey, sealValue(key, opened.value, sealKey));
    }
    return;
  }
  if (sealed !== null && plain === null) {
    const opened = unsealWithAny(key, sealed);
    if (opened === null || secondsLeft(opened.value) <= RESEAL_MIN_SECONDS_LEFT) return;
    if (writeTrusted(key, opened.value)) removeBoth(sealedKey);
  }
}

// ---- the store ----

function isSessionKey(key: string): boolean {
  return key.startsWith(SESSION_PREFIX);
}

function getItem(key: string): string | null {
  if (isDemo() && isSessionKey(key)) return demoSessionValues.get(key) ?? null;
  const plain = readEither(key);
  if (plain !== null || key !== protectedKey) return plain;
  const sealed = readEither(sealedKeyOf(key));
  if (sealed === null) return null;
  const opened = unsealWithAny(key, sealed);
  if (opened !== null) return opened.value;
  if (sealKeys.length > 0 && !unsealFailureLogged) {
    unsealFailureLogged = true;
    authLog('storage:session-unseal-failed');
  }
  return null;
}

/** False when the value could be stored nowhere (logged); a refused session write throws. */
function writeItem(key: string, value: string): boolean {
  const text = String(value);
  if (isSessionKey(key)) {
    sessionWriteGuard?.(getItem(key), text);
    if (isDemo()) {
      demoSessionValues.set(key, text);
      return true;
    }
  }
  const trusted = isTrusted();
  if (key === protectedKey) {
    const sealedKey = sealedKeyOf(key);
    const wanted = trusted && sealWanted();
    const sealKey = currentSealKey();
    if (wanted && sealKey !== null) {
      const sealed = sealValue(key, text, sealKey);
      removeBoth(key);
      removeBoth(sealedKey);
      if (writeText(sealedKey, sealed, local())) return true;
      authLog('storage:session-seal-failed');
    } else {
      if (wanted) authLog('storage:session-seal-no-key');
      removeBoth(sealedKey);
    }
  }
  removeKey(key, trusted ? memoryStore : local());
  const written = writeText(key, text, trusted ? local() : memoryStore);
  if (!written) authLog('storage:setItem-dropped', { key });
  return written;
}

function setItem(key: string, value: string): void {
  writeItem(key, value);
}

function removeItem(key: string): void {
  if (isDemo() && isSessionKey(key)) {
    demoSessionValues.delete(key);
    return;
  }
  removeBoth(key);
  if (key === protectedKey) removeBoth(sealedKeyOf(key));
}

function keysOf(storage: StorageLike | Storage | null): string[] {
  const keys: string[] = [];
  try {
    if (!storage) return keys;
    for (let index = 0; index < storage.length; index += 1) {
      const key = storage.key(index);
      if (key !== null) keys.push(key);
    }
  } catch {
    // an unreadable storage lists nothing
  }
  return keys;
}

/** Removes only the sync-service client's values, wherever they are. */
function clear(): void {
  if (isDemo()) {
    demoSessionValues.clear();
    return;
  }
  for (const storage of [memoryStore, session(), local()]) {
    for (const key of keysOf(storage)) if (isSessionKey(key)) removeKey(key, storage);
  }
}

export const trustStore: StorageLike = {
  get length(): number {
    let localLength: number;
    try {
      localLength = local()?.length ?? 0;
    } catch {
      localLength = 0;
    }
    return memoryStore.length + localLength;
  },
  key(index: number): string | null {
    const inMemory = memoryStore.length;
    if (index < inMemory) return memoryStore.key(index);
    try {
      return local()?.key(index - inMemory) ?? null;
    } catch {
      return null;
    }
  },
  getItem,
  setItem,
  removeItem,
  clear,
};

/** Hands the device trust test and this store to the settings store. */
export function installTrustEnvironment(): void {
  configureSettingsEnvironment({
    trusted: isTrusted,
    trustStore: {
      get: (key) => trustStore.getItem(key),
      set: (key, value) => {
        try {
          return writeItem(key, value);
        } catch {
          return false;
        }
      },
      remove: (key) => trustStore.removeItem(key),
      recheck: () => resealCheck(),
    },
  });
}

/** Back to a page's first state; for sign-out and tests. */
export function resetTrustStorage(): void {
  clearSessionSealKeys();
  protectedKey = null;
  sealWanted = () => false;
  sessionWriteGuard = null;
  unsealFailureLogged = false;
  demoSessionValues.clear();
}
