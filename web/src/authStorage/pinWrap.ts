// The phrase wrapped under a key stretched from the PIN or passcode. The record travels in the
// synced settings; this device keeps a copy in local storage whose ciphertext, on the desktop, is
// sealed again under a device key ("zqdev1:"), so a copied browser profile cannot be attacked
// offline without this machine and this user.

import { authLog } from '../core/authLog';
import { base64ToBytes, bytesToBase64, utf8Bytes, utf8Text } from '../crypto/encoding';
import { PIN_WRAP_LABEL } from '../crypto/keyLabels';
import { randomBytes } from '../crypto/random';
import { aesGcmDecrypt, aesGcmEncrypt, createDeviceKey, openDeviceKey } from './deviceKeys';
import { authEnvironment, demoScopedKey, type SignOutStamp } from './environment';
import { derivePinKey, isPasscodeSalt, LEGACY_PIN_ITERATIONS, PIN_ITERATIONS, saltLength } from './secretKind';
import { fnv1a32 } from '../core/hash';

export const PIN_SALT_KEY = 'tessellarium.pin.pbkdf2Salt';
export const PIN_IV_KEY = 'tessellarium.pin.iv';
export const PIN_WRAPPED_KEY = 'tessellarium.pin.wrapped';
export const PIN_ITERATIONS_KEY = 'tessellarium.pin.iterations';
export const DEVICE_SEAL_PREFIX = 'zqdev1:';
export const SIGNED_OUT_WHILE_BUILT = 'Signed out while the PIN wrap was built.';
const IV_LENGTH = 12;
const SEAL_RETRY_PAUSE_MS = 600;

export type PinWrapRecord = {
  pinWrapSalt: string;
  pinWrapIV: string;
  pinWrapCiphertext: string;
  pinWrapIterations?: number;
};

export type UnlockAnswer = string | null | 'keyring-cancelled' | 'device-key-unavailable';

const storageKeys = () => ({
  salt: demoScopedKey(PIN_SALT_KEY),
  iv: demoScopedKey(PIN_IV_KEY),
  wrapped: demoScopedKey(PIN_WRAPPED_KEY),
  iterations: demoScopedKey(PIN_ITERATIONS_KEY),
});

type StoredCopy = { salt: string | null; iv: string | null; wrapped: string | null; iterations: string | null };

function readCopy(): StoredCopy {
  const local = authEnvironment().local();
  const keys = storageKeys();
  const read = (key: string) => {
    try {
      return local?.getItem(key) ?? null;
    } catch {
      return null;
    }
  };
  return { salt: read(keys.salt), iv: read(keys.iv), wrapped: read(keys.wrapped), iterations: read(keys.iterations) };
}

/** Writes every field; a null field is removed. */
function writeCopy(copy: StoredCopy): void {
  const local = authEnvironment().local();
  if (!local) throw new Error('local storage unavailable');
  const keys = storageKeys();
  for (const [field, key] of Object.entries(keys) as [keyof StoredCopy, string][]) {
    const value = copy[field];
    if (value === null) local.removeItem(key);
    else local.setItem(key, value);
  }
}

function restoreCopy(copy: StoredCopy): void {
  try {
    writeCopy(copy);
  } catch {
    // nothing more can be done for a storage that refuses writes
  }
}

// ---- tags and fingerprints ----

/** FNV-1a 32-bit over the UTF-16 code units, in hex without leading zeros, ".", and the length. */
export function textTag(text: string): string {
  return `${fnv1a32(text).toString(16)}.${text.length}`;
}

export function isDeviceSeal(value: unknown): value is string {
  return typeof value === 'string' && value.startsWith(DEVICE_SEAL_PREFIX);
}

function sealFields(seal: string): string[] | null {
  const parts = seal.slice(DEVICE_SEAL_PREFIX.length).split(':');
  return parts.length === 4 ? parts : null;
}

function storedTag(value: string): string {
  if (isDeviceSeal(value)) return sealFields(value)?.[3] ?? '';
  return textTag(value);
}

export function pinRecordFingerprint(): string {
  const copy = readCopy();
  return `${copy.salt ?? ''}:${copy.wrapped === null ? '' : storedTag(copy.wrapped)}`;
}

export function hasPinRecord(): boolean {
  const copy = readCopy();
  return copy.wrapped !== null && copy.salt !== null;
}

export function isPinWrapSealed(): boolean {
  return isDeviceSeal(readCopy().wrapped);
}

export function pinRecordIsPasscode(): boolean {
  return isPasscodeSalt(readCopy().salt);
}

export function removePinRecord(): void {
  restoreCopy({ salt: null, iv: null, wrapped: null, iterations: null });
}

export function localPinWrapMatches(record: PinWrapRecord): boolean {
  const copy = readCopy();
  if (copy.salt !== record.pinWrapSalt || copy.wrapped === null) return false;
  if (record.pinWrapIV && copy.iv !== record.pinWrapIV) return false;
  if (isDeviceSeal(copy.wrapped)) return storedTag(copy.wrapped) === textTag(record.pinWrapCiphertext);
  return copy.wrapped === record.pinWrapCiphertext;
}

// ---- building and opening the record ----

export async function buildPinWrap(phrase: string, pin: string): Promise<PinWrapRecord> {
  const salt = randomBytes(saltLength(pin));
  const key = await derivePinKey(pin, salt, PIN_ITERATIONS);
  const iv = randomBytes(IV_LENGTH);
  const sealed = await aesGcmEncrypt(key, iv, utf8Bytes(phrase));
  return {
    pinWrapSalt: bytesToBase64(salt),
    pinWrapIV: bytesToBase64(iv),
    pinWrapCiphertext: bytesToBase64(sealed),
    pinWrapIterations: PIN_ITERATIONS,
  };
}

async function openWithIterations(pin: string, salt: string, iv: string, ciphertext: string, iterations: number): Promise<string | null> {
  try {
    const key = await derivePinKey(pin, base64ToBytes(salt), iterations);
    return utf8Text(await aesGcmDecrypt(key, base64ToBytes(iv), base64ToBytes(ciphertext)));
  } catch {
    return null;
  }
}

export function openPinWrapRecord(record: PinWrapRecord, pin: string): Promise<string | null> {
  const iterations = record.pinWrapIterations ?? LEGACY_PIN_ITERATIONS;
  return openWithIterations(pin, record.pinWrapSalt, record.pinWrapIV, record.pinWrapCiphertext, iterations);
}

// ---- the device seal ----

function sealsHere(): boolean {
  const environment = authEnvironment();
  return environment.nativeShell() && !environment.demo();
}

async function openDeviceSeal(
  seal: string,
  salt: string,
  iv: string,
  interactive: boolean,
): Promise<string | 'cancelled' | null> {
  if (!isDeviceSeal(seal)) return null;
  const fields = sealFields(seal);
  if (!fields) return null;
  const [handle, sealIv, sealed, tag] = fields as [string, string, string, string];
  let ivBytes: Uint8Array;
  let sealedBytes: Uint8Array;
  try {
    ivBytes = base64ToBytes(sealIv);
    sealedBytes = base64ToBytes(sealed);
  } catch {
    return null;
  }
  const attempts = interactive ? 1 : 2;
  for (let attempt = 0; attempt < attempts; attempt += 1) {
    if (attempt > 0) await authEnvironment().sleep(SEAL_RETRY_PAUSE_MS);
    const key = await openDeviceKey(handle, interactive, PIN_WRAP_LABEL);
    if (key === 'cancelled') return 'cancelled';
    if (!key) continue;
    let inner: { s?: unknown; i?: unknown; c?: unknown };
    try {
      inner = JSON.parse(utf8Text(await aesGcmDecrypt(key, ivBytes, sealedBytes))) as typeof inner;
    } catch {
      continue;
    }
    // A seal of another record never yields its ciphertext for this one.
    if (inner.s !== salt || inner.i !== iv || typeof inner.c !== 'string') return null;
    return textTag(inner.c) === tag ? inner.c : null;
  }
  return null;
}

export async function sealForDevice(record: PinWrapRecord): Promise<string | null> {
  if (!sealsHere()) return null;
  try {
    const created = await createDeviceKey(PIN_WRAP_LABEL);
    if (created === 'unsupported' || created === 'failed') return null;
    const inner = JSON.stringify({ s: record.pinWrapSalt, i: record.pinWrapIV, c: record.pinWrapCiphertext });
    const iv = randomBytes(IV_LENGTH);
    const sealed = await aesGcmEncrypt(created.key, iv, utf8Bytes(inner));
    const seal = `${DEVICE_SEAL_PREFIX}${created.handle}:${bytesToBase64(iv)}:${bytesToBase64(sealed)}:${textTag(record.pinWrapCiphertext)}`;
    const readBack = await openDeviceSeal(seal, record.pinWrapSalt, record.pinWrapIV, false);
    return readBack === record.pinWrapCiphertext ? seal : null;
  } catch {
    return null;
  }
}

/**
 * A record whose ciphertext is a device seal, with the sealed ciphertext put back; a record that is
 * not sealed comes back as it is. Null when the device key refuses or the seal is of another record.
 */
export async function openSealedPinWrap(record: PinWrapRecord): Promise<PinWrapRecord | null> {
  if (!isDeviceSeal(record.pinWrapCiphertext)) return record;
  const opened = await openDeviceSeal(record.pinWrapCiphertext, record.pinWrapSalt, record.pinWrapIV, false);
  return typeof opened === 'string' ? { ...record, pinWrapCiphertext: opened } : null;
}

// Background sealing is started, not awaited; this keeps the latest run for those who must wait.
let backgroundWork: Promise<void> = Promise.resolve();

function inBackground(work: () => Promise<void>): void {
  backgroundWork = backgroundWork.then(work).catch(() => undefined);
}

/** Resolves when the background sealing and upgrades started so far have ended. */
export function pinWrapSettled(): Promise<void> {
  return backgroundWork;
}

export async function sealPinWrapInPlace(): Promise<void> {
  if (!sealsHere()) return;
  const before = readCopy();
  if (before.salt === null || before.iv === null || before.wrapped === null || isDeviceSeal(before.wrapped)) return;
  const seal = await sealForDevice({ pinWrapSalt: before.salt, pinWrapIV: before.iv, pinWrapCiphertext: before.wrapped });
  if (!seal) {
    authLog('auth:pin-wrap-seal-fallback');
    return;
  }
  const now = readCopy();
  if (now.salt !== before.salt || now.iv !== before.iv || now.wrapped !== before.wrapped) return;
  try {
    authEnvironment().local()?.setItem(storageKeys().wrapped, seal);
  } catch {
    // the plain copy stays; the next unlock tries again
  }
}

// ---- storing ----

export function storePinWrap(record: PinWrapRecord, stamp: SignOutStamp, seal?: string | null): () => void {
  const environment = authEnvironment();
  if (environment.signedOutSince(stamp)) throw new Error(SIGNED_OUT_WHILE_BUILT);
  const previous = readCopy();
  const next: StoredCopy = {
    salt: record.pinWrapSalt,
    iv: record.pinWrapIV,
    wrapped: seal ?? record.pinWrapCiphertext,
    iterations: String(record.pinWrapIterations ?? LEGACY_PIN_ITERATIONS),
  };
  try {
    writeCopy(next);
  } catch (error) {
    restoreCopy(previous);
    throw error;
  }
  if (environment.signedOutSince(stamp)) {
    if (localPinWrapMatches(record)) removePinRecord();
    throw new Error(SIGNED_OUT_WHILE_BUILT);
  }
  if (!seal) inBackground(sealPinWrapInPlace);
  return () => {
    if (environment.signedOutSince(stamp) || !localPinWrapMatches(record)) return;
    restoreCopy(previous);
    inBackground(sealPinWrapInPlace);
  };
}

export function applySyncedPinWrap(record: PinWrapRecord): void {
  const environment = authEnvironment();
  if (!environment.trusted() || !environment.signedIn()) return;
  // The same record coming back with the settings must not cost its device seal (and a new device
  // key) each time.
  if (localPinWrapMatches(record)) return;
  const stamp = environment.signOutStamp();
  const previous = readCopy();
  try {
    writeCopy({
      salt: record.pinWrapSalt,
      iv: record.pinWrapIV,
      wrapped: record.pinWrapCiphertext,
      iterations: String(record.pinWrapIterations ?? LEGACY_PIN_ITERATIONS),
    });
  } catch {
    restoreCopy(previous);
    return;
  }
  if (environment.signedOutSince(stamp) && localPinWrapMatches(record)) {
    removePinRecord();
    return;
  }
  inBackground(sealPinWrapInPlace);
}

// ---- unlocking ----

function interactiveHere(): boolean {
  const agent = authEnvironment().userAgent();
  return /Linux/.test(agent) && !/Android/.test(agent);
}

export type UpgradeListener = (
  record: PinWrapRecord,
  old: { pinWrapSalt: string; pinWrapCiphertext: string },
) => void;

type UpgradeContext = { phrase: string; pin: string; fingerprint: string; stamp: SignOutStamp; oldCiphertext: string };

// The settings copy holds the plain ciphertext even when the local copy is sealed, so the caller
// is told the plain one it replaces.
function upgradeAfterUnlock(context: UpgradeContext, onUpgrade?: UpgradeListener): void {
  inBackground(async () => {
    const oldSalt = readCopy().salt ?? '';
    const record = await buildPinWrap(context.phrase, context.pin);
    const seal = await sealForDevice(record);
    if (pinRecordFingerprint() !== context.fingerprint) return;
    storePinWrap(record, context.stamp, seal);
    onUpgrade?.(record, { pinWrapSalt: oldSalt, pinWrapCiphertext: context.oldCiphertext });
  });
}

export async function unlockWithPin(pin: string, onUpgrade?: UpgradeListener): Promise<UnlockAnswer> {
  const environment = authEnvironment();
  const stamp = environment.signOutStamp();
  const copy = readCopy();
  if (copy.salt === null || copy.iv === null || copy.wrapped === null) return null;
  const fingerprint = pinRecordFingerprint();
  let ciphertext = copy.wrapped;
  const sealed = isDeviceSeal(copy.wrapped);
  if (sealed) {
    const opened = await openDeviceSeal(copy.wrapped, copy.salt, copy.iv, interactiveHere());
    if (opened === 'cancelled') return 'keyring-cancelled';
    if (opened === null) return 'device-key-unavailable';
    ciphertext = opened;
  }
  const parsed = copy.iterations === null ? Number.NaN : Number.parseInt(copy.iterations, 10);
  const iterations = Number.isFinite(parsed) && parsed > 0 ? parsed : LEGACY_PIN_ITERATIONS;
  let phrase = await openWithIterations(pin, copy.salt, copy.iv, ciphertext, iterations);
  if (phrase !== null) {
    if (iterations < PIN_ITERATIONS) upgradeAfterUnlock({ phrase, pin, fingerprint, stamp, oldCiphertext: ciphertext }, onUpgrade);
    else if (!sealed) inBackground(sealPinWrapInPlace);
    return phrase;
  }
  if (iterations === LEGACY_PIN_ITERATIONS) return null;
  phrase = await openWithIterations(pin, copy.salt, copy.iv, ciphertext, LEGACY_PIN_ITERATIONS);
  if (phrase === null) return null;
  upgradeAfterUnlock({ phrase, pin, fingerprint, stamp, oldCiphertext: ciphertext }, onUpgrade);
  return phrase;
}

// Only successful openings are remembered, per seal text, for this page.
const openedSeals = new Set<string>();

export async function pinWrapOpensHere(): Promise<boolean> {
  const copy = readCopy();
  if (copy.wrapped === null || copy.salt === null || copy.iv === null) return false;
  if (!isDeviceSeal(copy.wrapped)) return true;
  if (openedSeals.has(copy.wrapped)) return true;
  const opened = await openDeviceSeal(copy.wrapped, copy.salt, copy.iv, false);
  if (typeof opened === 'string' && opened !== 'cancelled') {
    openedSeals.add(copy.wrapped);
    return true;
  }
  return false;
}
