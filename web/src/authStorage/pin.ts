// The PIN verifier: a salted, stretched hash of the PIN or passcode that lets the app check what
// was typed without opening anything; beside it the duress PIN, the lockout after repeated
// failures, the re-entry windows of protected content and the lists of relocked notes and views.

import { base64ToBytes, bytesToBase64, equalBytes } from '../crypto/encoding';
import { createHolds } from '../core/holds';
import { randomBytes } from '../crypto/random';
import type { UserSettings } from '../settings/userSettings';
import { authEnvironment, demoScopedKey, type StorageLike } from './environment';
import { derivePinHash, isPasscodeSalt, LEGACY_PIN_ITERATIONS, PIN_ITERATIONS, saltLength } from './secretKind';

export const PIN_SALT = 'tessellarium.pinSalt';
export const PIN_HASH = 'tessellarium.pinHash';
export const PIN_ITERATIONS_FIELD = 'tessellarium.pinIterations';
export const DURESS_SALT = 'tessellarium.duressSalt';
export const DURESS_HASH = 'tessellarium.duressHash';
export const DURESS_ITERATIONS = 'tessellarium.duressIterations';
export const PIN_FAIL_COUNT = 'tessellarium.pinFailCount';
export const PIN_LOCKED_UNTIL = 'tessellarium.pinLockedUntil';
export const PIN_UNLOCKED_AT = 'tessellarium.pinUnlockedAt';
export const APP_UNLOCKED_AT = 'tessellarium.appUnlockedAt';
export const PIN_WINDOW_MINUTES = 'tessellarium.pinWindowMinutes';
export const RELOCKED_NOTES = 'tessellarium.relockedNotes';
export const FRESH_GATED_NOTES = 'tessellarium.freshGatedNotes';
export const RELOCKED_VIEWS = 'tessellarium.relockedViews';
export const PIN_CHANGE_LOST = 'tessellarium.pinChangeLost';
export const SECURITY_CLEAR_EVENT = 'zq-security-clear';

export const FAILURES_BEFORE_LOCKOUT = 5;
export const LOCKOUT_BASE_SECONDS = 30;
export const LOCKOUT_CAP_SECONDS = 3600;
const DURESS_MIN_ITERATIONS = 100_000;
const DURESS_MAX_ITERATIONS = 2_000_000;
const HASH_LENGTH = 32;

export type PinVerifier = { pinSalt: string; pinHash: string; pinIterations: number };
export type DuressRecord = { salt: string; hash: string; iterations: number };
export type PinSettings = Partial<Pick<UserSettings, 'pinSalt' | 'pinHash' | 'pinIterations' | 'pinWrapSalt' | 'pinWrapIV' | 'pinWrapCiphertext' | 'appLockEnabled'>>;
export type LockStatus = { locked: boolean; secondsLeft: number; attempts: number };

// ---- storage helpers ----

const trust = () => authEnvironment().trustStore;
const local = () => authEnvironment().local();
const session = () => authEnvironment().session();

function read(store: StorageLike | null, key: string): string | null {
  return store ? store.getItem(demoScopedKey(key)) : null;
}

function readQuietly(store: StorageLike | null, key: string): string | null {
  try {
    return read(store, key);
  } catch {
    return null;
  }
}

function write(store: StorageLike | null, key: string, value: string | null): void {
  if (!store) throw new Error('storage unavailable');
  if (value === null) store.removeItem(demoScopedKey(key));
  else store.setItem(demoScopedKey(key), value);
}

function writeQuietly(store: StorageLike | null, key: string, value: string | null): void {
  try {
    write(store, key, value);
  } catch {
    // a value that cannot be written reads as absent next time
  }
}

// ---- in-memory state ----

let changeCounter = 0;
let pendingRehash: { from: { pinSalt: string; pinHash: string }; to: PinVerifier } | null = null;
let pendingWrapUpgrade: unknown = null;
const holds = createHolds();
const automaticUpgrades = new Set<string>();

// ---- the verifier ----

async function hashOf(secret: string, salt: Uint8Array, iterations: number): Promise<string> {
  return bytesToBase64(await derivePinHash(secret, salt, iterations));
}

export async function buildPinVerifier(secret: string): Promise<PinVerifier> {
  const salt = randomBytes(saltLength(secret));
  return { pinSalt: bytesToBase64(salt), pinHash: await hashOf(secret, salt, PIN_ITERATIONS), pinIterations: PIN_ITERATIONS };
}

type StoredVerifier = { salt: string | null; hash: string | null; iterations: string | null };

function readVerifier(): StoredVerifier {
  return { salt: read(trust(), PIN_SALT), hash: read(trust(), PIN_HASH), iterations: read(trust(), PIN_ITERATIONS_FIELD) };
}

function writeVerifier(stored: StoredVerifier): void {
  write(trust(), PIN_SALT, stored.salt);
  write(trust(), PIN_HASH, stored.hash);
  write(trust(), PIN_ITERATIONS_FIELD, stored.iterations);
  changeCounter += 1;
}

function restoreVerifier(stored: StoredVerifier): void {
  try {
    writeVerifier(stored);
  } catch {
    // nothing more can be done for a storage that refuses writes
  }
}

export function hasPinVerifier(): boolean {
  const stored = (() => {
    try {
      return readVerifier();
    } catch {
      return null;
    }
  })();
  return !!stored?.salt && !!stored.hash;
}

export function pinIsPasscode(): boolean {
  return isPasscodeSalt(readQuietly(trust(), PIN_SALT));
}

export function pinVerifierFingerprint(): string {
  return `${readQuietly(trust(), PIN_SALT) ?? ''}:${readQuietly(trust(), PIN_HASH) ?? ''}`;
}

function storedIterations(text: string | null): number {
  const value = text === null ? Number.NaN : Number(text);
  return Number.isFinite(value) && value > 0 ? value : LEGACY_PIN_ITERATIONS;
}

export function pinNeedsRehash(): boolean {
  return hasPinVerifier() && storedIterations(readQuietly(trust(), PIN_ITERATIONS_FIELD)) < PIN_ITERATIONS;
}

/** Writes the verifier and reads it back; on any failure the old values are put back. */
export function storePinVerifier(record: PinVerifier): (() => void) | null {
  let previous: StoredVerifier;
  try {
    previous = readVerifier();
  } catch {
    return null;
  }
  const next = { salt: record.pinSalt, hash: record.pinHash, iterations: String(record.pinIterations) };
  try {
    writeVerifier(next);
    const back = readVerifier();
    if (back.salt !== next.salt || back.hash !== next.hash || back.iterations !== next.iterations) throw new Error('read-back');
  } catch {
    restoreVerifier(previous);
    return null;
  }
  return () => {
    const now = readQuietly(trust(), PIN_SALT);
    if (now === next.salt) restoreVerifier(previous);
  };
}

export function applySyncedPinVerifier(settings: PinSettings): void {
  const existed = hasPinVerifier();
  const before = pinVerifierFingerprint();
  const present = !!settings.pinSalt && !!settings.pinHash;
  try {
    writeVerifier({
      salt: present ? settings.pinSalt! : null,
      hash: present ? settings.pinHash! : null,
      iterations: present ? String(settings.pinIterations ?? LEGACY_PIN_ITERATIONS) : null,
    });
  } catch {
    return;
  }
  if (existed && pinVerifierFingerprint() !== before) clearUnlockState();
  if (present && hasDuressRecord() && duressIsPasscode() !== isPasscodeSalt(settings.pinSalt!)) removeDuressRecord();
}

let rehashWork: Promise<void> = Promise.resolve();

// Started, not awaited: the check answers at once and the settings code takes the result later.
function prepareRehash(secret: string, from: { pinSalt: string; pinHash: string }, counter: number, fingerprint: string): void {
  rehashWork = rehashWork
    .then(() => buildPinVerifier(secret))
    .then((to) => {
      if (changeCounter === counter && pinVerifierFingerprint() === fingerprint) pendingRehash = { from, to };
    })
    .catch(() => undefined);
}

/** Resolves when the verifier upgrades prepared so far are ready. */
export function pinRehashSettled(): Promise<void> {
  return rehashWork;
}

export async function verifyPin(secret: string): Promise<{ valid: boolean; needsRehash: boolean }> {
  const invalid = { valid: false, needsRehash: false };
  let stored: StoredVerifier;
  try {
    stored = readVerifier();
  } catch {
    return invalid;
  }
  if (!stored.salt || !stored.hash) return invalid;
  const counter = changeCounter;
  const fingerprint = pinVerifierFingerprint();
  const from = { pinSalt: stored.salt, pinHash: stored.hash };
  let salt: Uint8Array;
  let expected: Uint8Array;
  try {
    salt = base64ToBytes(stored.salt);
    expected = base64ToBytes(stored.hash);
  } catch {
    return invalid;
  }
  const iterations = storedIterations(stored.iterations);
  if (equalBytes(await derivePinHash(secret, salt, iterations), expected)) {
    const needsRehash = iterations < PIN_ITERATIONS;
    if (needsRehash) prepareRehash(secret, from, counter, fingerprint);
    return { valid: true, needsRehash };
  }
  const other = iterations === PIN_ITERATIONS ? LEGACY_PIN_ITERATIONS : PIN_ITERATIONS;
  if (!equalBytes(await derivePinHash(secret, salt, other), expected)) return invalid;
  if (pinVerifierFingerprint() === fingerprint) {
    try {
      write(trust(), PIN_ITERATIONS_FIELD, String(other));
    } catch {
      // the count is fixed at the next check
    }
  }
  const needsRehash = other < PIN_ITERATIONS;
  if (needsRehash) prepareRehash(secret, from, changeCounter, pinVerifierFingerprint());
  return { valid: true, needsRehash };
}

export function takePendingPinRehash(): { from: { pinSalt: string; pinHash: string }; to: PinVerifier } | null {
  const taken = pendingRehash;
  pendingRehash = null;
  return taken;
}

export function setPendingWrapUpgrade(upgrade: unknown): void {
  pendingWrapUpgrade = upgrade;
}

export function takePendingWrapUpgrade(): unknown {
  const taken = pendingWrapUpgrade;
  pendingWrapUpgrade = null;
  return taken;
}

export function hasPendingPinUpgrade(): boolean {
  return pendingRehash !== null || pendingWrapUpgrade !== null;
}

export function markPinUpgrade(value: string): void {
  automaticUpgrades.add(value);
}

export function isPinUpgrade(settings: PinSettings): boolean {
  return (
    (!!settings.pinHash && automaticUpgrades.has(settings.pinHash)) ||
    (!!settings.pinWrapCiphertext && automaticUpgrades.has(settings.pinWrapCiphertext))
  );
}

export function settingsHavePinWrap(settings: PinSettings): boolean {
  return !!settings.pinWrapSalt && !!settings.pinWrapIV && !!settings.pinWrapCiphertext;
}

export function settingsHaveAppLock(settings: PinSettings): boolean {
  return settings.appLockEnabled === true || settingsHavePinWrap(settings);
}

export function removePinFromSettings<T extends PinSettings>(settings: T): Omit<T, 'pinSalt' | 'pinHash' | 'pinIterations'> {
  restoreVerifier({ salt: null, hash: null, iterations: null });
  removeDuressRecord();
  clearUnlockState();
  const { pinSalt: _salt, pinHash: _hash, pinIterations: _iterations, ...rest } = settings;
  return rest;
}

export function clearPinState(): void {
  restoreVerifier({ salt: null, hash: null, iterations: null });
  removeDuressRecord();
  clearUnlockState();
  clearPinFailures();
  writeQuietly(local(), PIN_CHANGE_LOST, null);
  pendingRehash = null;
  pendingWrapUpgrade = null;
  automaticUpgrades.clear();
}

export function holdPin(): () => void {
  return holds.take();
}

export function isPinHeld(): boolean {
  return holds.count() > 0;
}

// ---- the duress PIN ----

/** The duress PIN counts in demo mode, or on a trusted device whose vault syncs. */
function duressCounts(): boolean {
  const environment = authEnvironment();
  if (environment.demo()) return true;
  if (!environment.vaultSyncs()) {
    removeDuressRecord();
    return false;
  }
  return environment.trusted();
}

export function readDuressRecord(): DuressRecord | null {
  const salt = readQuietly(trust(), DURESS_SALT);
  const hash = readQuietly(trust(), DURESS_HASH);
  if (!salt || !hash) return null;
  const iterations = Number(readQuietly(trust(), DURESS_ITERATIONS));
  return { salt, hash, iterations: Number.isFinite(iterations) ? iterations : PIN_ITERATIONS };
}

export function hasDuressRecord(): boolean {
  return readDuressRecord() !== null;
}

export function duressIsPasscode(): boolean {
  return isPasscodeSalt(readQuietly(trust(), DURESS_SALT));
}

export function removeDuressRecord(): void {
  for (const key of [DURESS_SALT, DURESS_HASH, DURESS_ITERATIONS]) writeQuietly(trust(), key, null);
}

export function restoreDuressRecord(record: DuressRecord): void {
  writeQuietly(trust(), DURESS_SALT, record.salt);
  writeQuietly(trust(), DURESS_HASH, record.hash);
  writeQuietly(trust(), DURESS_ITERATIONS, String(record.iterations));
}

export async function setDuressPin(secret: string, stillValid: () => boolean = () => true): Promise<boolean> {
  if (!duressCounts()) return false;
  const previous = { salt: readQuietly(trust(), DURESS_SALT), hash: readQuietly(trust(), DURESS_HASH), iterations: readQuietly(trust(), DURESS_ITERATIONS) };
  const verifier = await buildPinVerifier(secret);
  if (!stillValid()) return false;
  try {
    write(trust(), DURESS_SALT, verifier.pinSalt);
    write(trust(), DURESS_HASH, verifier.pinHash);
    write(trust(), DURESS_ITERATIONS, String(verifier.pinIterations));
    if (read(trust(), DURESS_SALT) !== verifier.pinSalt || read(trust(), DURESS_HASH) !== verifier.pinHash) throw new Error('read-back');
    return true;
  } catch {
    writeQuietly(trust(), DURESS_SALT, previous.salt);
    writeQuietly(trust(), DURESS_HASH, previous.hash);
    writeQuietly(trust(), DURESS_ITERATIONS, previous.iterations);
    return false;
  }
}

async function duressMatches(secret: string): Promise<boolean> {
  if (!duressCounts()) return false;
  const record = readDuressRecord();
  if (!record) return false;
  let salt: Uint8Array;
  let hash: Uint8Array;
  try {
    salt = base64ToBytes(record.salt);
    hash = base64ToBytes(record.hash);
  } catch {
    return false;
  }
  if (hash.length !== HASH_LENGTH) return false;
  const whole = Math.floor(record.iterations);
  const iterations = whole >= DURESS_MIN_ITERATIONS && whole <= DURESS_MAX_ITERATIONS ? whole : PIN_ITERATIONS;
  return equalBytes(await derivePinHash(secret, salt, iterations), hash);
}

export async function checkPinWithDuress<T>(
  secret: string,
  mainCheck: (secret: string) => Promise<T>,
  options: { sequential?: boolean } = {},
): Promise<{ duress: true } | { duress: false; main: T }> {
  if (!hasDuressRecord()) return { duress: false, main: await mainCheck(secret) };
  if (options.sequential) {
    if (await duressMatches(secret)) return { duress: true };
    return { duress: false, main: await mainCheck(secret) };
  }
  const main = mainCheck(secret);
  // A duress match wins whatever the main check does; its failure must not surface then.
  main.catch(() => undefined);
  if (await duressMatches(secret).catch(() => false)) return { duress: true };
  return { duress: false, main: await main };
}

// ---- lockout ----

/** Seconds locked after the n-th consecutive failure: 30 at the fifth, doubling, at most an hour. */
export function lockSeconds(failures: number): number {
  if (failures < FAILURES_BEFORE_LOCKOUT) return 0;
  return Math.min(LOCKOUT_BASE_SECONDS * 2 ** (failures - FAILURES_BEFORE_LOCKOUT), LOCKOUT_CAP_SECONDS);
}

export function recordPinFailure(): LockStatus {
  try {
    const count = Number.parseInt(read(local(), PIN_FAIL_COUNT) ?? '0', 10);
    const attempts = (Number.isFinite(count) && count > 0 ? count : 0) + 1;
    write(local(), PIN_FAIL_COUNT, String(attempts));
    const seconds = lockSeconds(attempts);
    if (seconds === 0) return { locked: false, secondsLeft: 0, attempts };
    write(local(), PIN_LOCKED_UNTIL, String(authEnvironment().now() + seconds * 1000));
    return { locked: true, secondsLeft: Math.ceil(seconds), attempts };
  } catch {
    return { locked: false, secondsLeft: 0, attempts: 0 };
  }
}

export function pinLockStatus(): LockStatus {
  try {
    const count = Number.parseInt(read(local(), PIN_FAIL_COUNT) ?? '0', 10);
    const attempts = Number.isFinite(count) && count > 0 ? count : 0;
    const until = Number(read(local(), PIN_LOCKED_UNTIL));
    const left = Number.isFinite(until) ? until - authEnvironment().now() : 0;
    if (left <= 0) return { locked: false, secondsLeft: 0, attempts };
    return { locked: true, secondsLeft: Math.min(Math.ceil(left / 1000), LOCKOUT_CAP_SECONDS), attempts };
  } catch {
    return { locked: false, secondsLeft: 0, attempts: 0 };
  }
}

export function clearPinFailures(): void {
  writeQuietly(local(), PIN_FAIL_COUNT, null);
  writeQuietly(local(), PIN_LOCKED_UNTIL, null);
}

// ---- re-entry windows ----

/** Whether a stamp is still open; expired or unreadable stamps are removed, except under a timeout of 0. */
function windowOpen(key: string, minutes: number): boolean {
  const raw = readQuietly(session(), key);
  if (raw === null) return false;
  const stamp = Number(raw);
  const now = authEnvironment().now();
  if (raw.trim() === '' || !Number.isFinite(stamp) || stamp > now) {
    writeQuietly(session(), key, null);
    return false;
  }
  if (minutes === 0) return false;
  if (minutes < 0 || now - stamp <= minutes * 60_000) return true;
  writeQuietly(session(), key, null);
  return false;
}

export function markPinUnlocked(): void {
  const now = String(authEnvironment().now());
  writeQuietly(session(), PIN_UNLOCKED_AT, now);
  writeQuietly(session(), APP_UNLOCKED_AT, now);
}

export function markAppUnlocked(): void {
  writeQuietly(session(), APP_UNLOCKED_AT, String(authEnvironment().now()));
}

export function pinWindowExpired(minutes: number): boolean {
  const recordedText = readQuietly(session(), PIN_WINDOW_MINUTES);
  if (recordedText !== String(minutes)) {
    // Nothing recorded yet is a first use, not a change of timeout.
    if (recordedText !== null) {
      const recorded = recordedText.trim() === '' ? Number.NaN : Number(recordedText);
      if (!Number.isFinite(recorded) || !windowOpen(PIN_UNLOCKED_AT, recorded)) writeQuietly(session(), PIN_UNLOCKED_AT, null);
    }
    writeQuietly(session(), PIN_WINDOW_MINUTES, String(minutes));
  }
  return !windowOpen(PIN_UNLOCKED_AT, minutes);
}

export function closePinWindowIfExpired(minutes: number): boolean {
  const expired = pinWindowExpired(minutes);
  if (expired) writeQuietly(session(), PIN_UNLOCKED_AT, null);
  return expired;
}

export function appWindowExpired(minutes: number): boolean {
  return !windowOpen(APP_UNLOCKED_AT, minutes);
}

export function clearUnlockState(): void {
  for (const key of [PIN_UNLOCKED_AT, APP_UNLOCKED_AT, PIN_WINDOW_MINUTES, RELOCKED_NOTES, FRESH_GATED_NOTES, RELOCKED_VIEWS]) {
    writeQuietly(session(), key, null);
  }
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(SECURITY_CLEAR_EVENT));
}

// ---- relock lists ----

function readList(key: string): string[] {
  try {
    const parsed: unknown = JSON.parse(read(session(), key) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter((entry): entry is string => typeof entry === 'string') : [];
  } catch {
    return [];
  }
}

function writeList(key: string, entries: string[]): void {
  writeQuietly(session(), key, entries.length === 0 ? null : JSON.stringify(entries));
}

function addTo(key: string, id: string): void {
  const list = readList(key);
  if (!list.includes(id)) writeList(key, [...list, id]);
}

function removeFrom(key: string, id: string): void {
  writeList(key, readList(key).filter((entry) => entry !== id));
}

export function relockNote(id: string): void {
  addTo(RELOCKED_NOTES, id);
}

export function relockNoteFromGate(id: string): void {
  addTo(RELOCKED_NOTES, id);
  removeFrom(FRESH_GATED_NOTES, id);
}

export function gateNoteFresh(id: string): void {
  const wasRelockedOnly = readList(RELOCKED_NOTES).includes(id) && !readList(FRESH_GATED_NOTES).includes(id);
  addTo(RELOCKED_NOTES, id);
  if (!wasRelockedOnly) addTo(FRESH_GATED_NOTES, id);
}

export function settleFreshGatedNotes(): void {
  const fresh = readList(FRESH_GATED_NOTES);
  writeList(RELOCKED_NOTES, readList(RELOCKED_NOTES).filter((id) => !fresh.includes(id)));
  writeList(FRESH_GATED_NOTES, []);
}

export function isNoteRelocked(id: string): boolean {
  return readList(RELOCKED_NOTES).includes(id);
}

export function forgetRelockedNote(id: string): void {
  removeFrom(RELOCKED_NOTES, id);
  removeFrom(FRESH_GATED_NOTES, id);
}

export function relockView(name: string): void {
  addTo(RELOCKED_VIEWS, name);
}

export function isViewRelocked(name: string): boolean {
  return readList(RELOCKED_VIEWS).includes(name);
}

export function forgetRelockedView(name: string): void {
  removeFrom(RELOCKED_VIEWS, name);
}

/** Test reach: forgets the in-memory state between cases. */
export function resetPinModuleState(): void {
  changeCounter = 0;
  pendingRehash = null;
  pendingWrapUpgrade = null;
  holds.clear();
  automaticUpgrades.clear();
}
