import { equalBytes, zeroBytes } from './encoding';

// The one in-memory key ring of the page: the local data key, the current key epoch and the keys
// of every earlier epoch. Keys held here are private copies; callers get copies back and zero them.

export type EpochKeyKind = 'sync' | 'local' | 'inbox';
export type EpochKeys = { sync: Uint8Array; local: Uint8Array; inbox: Uint8Array };
export type KeyRingMap = Map<number, EpochKeys>;

const KEY_KINDS: readonly EpochKeyKind[] = ['sync', 'local', 'inbox'];

export class KeyEpochUnknown extends Error {
  readonly epoch: number;

  constructor(epoch: number) {
    super(`no key of epoch ${epoch} on this device`);
    this.name = 'KeyEpochUnknown';
    this.epoch = epoch;
  }
}

/** An epoch mark: missing means 1, a safe whole number from 1 is itself, anything else NaN. */
export function epochOf(value: unknown): number {
  if (value === undefined || value === null) return 1;
  return isEpoch(value) ? value : Number.NaN;
}

function isEpoch(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 1;
}

function isZero(bytes: Uint8Array): boolean {
  return bytes.every((byte) => byte === 0);
}

function copyEpochKeys(keys: EpochKeys): EpochKeys {
  return { sync: keys.sync.slice(), local: keys.local.slice(), inbox: keys.inbox.slice() };
}

function zeroEpochKeys(keys: EpochKeys): void {
  for (const kind of KEY_KINDS) zeroBytes(keys[kind]);
}

type Listener = () => void;
type EpochListener = (epoch: number, previous: number) => void;

let localDataKey: Uint8Array | null = null;
let currentEpoch = 1;
let accountEpochMark = 1;
let rotatedAt: number | null = null;
const ring: KeyRingMap = new Map();
const localKeyChangedListeners = new Set<Listener>();
const localKeyClearedListeners = new Set<Listener>();
const epochListeners = new Set<EpochListener>();

function runAll(listeners: Iterable<Listener>): void {
  for (const listener of [...listeners]) listener();
}

function setCurrentEpoch(epoch: number): void {
  const previous = currentEpoch;
  currentEpoch = epoch;
  if (epoch !== previous) for (const listener of [...epochListeners]) listener(epoch, previous);
}

function subscribe<T>(listeners: Set<T>, listener: T): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/**
 * Installs the current epoch's local data key. A different key (a held key of zeros never matches)
 * runs the change listeners, which also empty the ring of the previous key's account.
 */
export function setLocalDataKey(key: Uint8Array): void {
  if (!(key instanceof Uint8Array) || key.length !== 32) throw new Error('a local data key is 32 bytes');
  const held = localDataKey;
  if (held !== null && !isZero(held) && equalBytes(held, key)) return;
  zeroBytes(held);
  localDataKey = key.slice();
  runAll(localKeyChangedListeners);
}

export function clearLocalDataKey(): void {
  zeroBytes(localDataKey);
  localDataKey = null;
  runAll(localKeyClearedListeners);
}

/** A fresh copy for the caller to zero after use, or null when no usable key is held. */
export function copyLocalDataKey(): Uint8Array | null {
  if (localDataKey === null || isZero(localDataKey)) return null;
  return localDataKey.slice();
}

export function onLocalDataKeyCleared(listener: Listener): () => void {
  return subscribe(localKeyClearedListeners, listener);
}

export function onLocalDataKeyChanged(listener: Listener): () => void {
  return subscribe(localKeyChangedListeners, listener);
}

export function onKeyEpochChange(listener: EpochListener): () => void {
  return subscribe(epochListeners, listener);
}

function zeroRing(): void {
  for (const keys of ring.values()) zeroEpochKeys(keys);
  ring.clear();
}

/** Synchronous, so an open never sees half a ring. */
export function installKeyRing(epoch: number, keys: KeyRingMap, ringRotatedAt?: number | null): void {
  if (!isEpoch(epoch)) throw new Error('a key epoch is a whole number from 1');
  for (const [ringEpoch, entry] of keys) {
    if (!isEpoch(ringEpoch) || ringEpoch >= epoch) throw new Error('a key ring holds earlier epochs only');
    if (!KEY_KINDS.every((kind) => entry[kind] instanceof Uint8Array && entry[kind].length === 32)) {
      throw new Error('a key ring key is 32 bytes');
    }
  }
  zeroRing();
  if (epoch !== currentEpoch) rotatedAt = null;
  for (const [ringEpoch, entry] of keys) ring.set(ringEpoch, copyEpochKeys(entry));
  setCurrentEpoch(epoch);
  if (typeof ringRotatedAt === 'number' && Number.isFinite(ringRotatedAt)) rotatedAt = ringRotatedAt;
}

export function clearKeyRing(): void {
  zeroRing();
  accountEpochMark = 1;
  rotatedAt = null;
  setCurrentEpoch(1);
}

// A new or cleared local key always belongs to another session, so its ring must go too.
onLocalDataKeyChanged(clearKeyRing);
onLocalDataKeyCleared(clearKeyRing);

export function currentKeyEpoch(): number {
  return currentEpoch;
}

export function holdsEpoch(epoch: number): boolean {
  return epoch === currentEpoch || ring.has(epoch);
}

/** False while rows of a later epoch exist than this device runs, or an earlier epoch is missing. */
export function holdsEveryEpoch(): boolean {
  if (accountEpochMark > currentEpoch) return false;
  for (let epoch = 1; epoch < currentEpoch; epoch += 1) if (!ring.has(epoch)) return false;
  return true;
}

/** Remembers that the account has reached at least this epoch; the mark never falls. */
export function noteAccountEpoch(epoch: number): void {
  if (isEpoch(epoch) && epoch > accountEpochMark) accountEpochMark = epoch;
}

export function accountKeyEpoch(): number {
  return Math.max(currentEpoch, accountEpochMark);
}

/** Copies of every ring entry; the caller zeroes them (zeroKeyRing) after use. */
export function ringKeyCopies(): KeyRingMap {
  const copies: KeyRingMap = new Map();
  for (const [epoch, keys] of ring) copies.set(epoch, copyEpochKeys(keys));
  return copies;
}

export function isRingKey(kind: EpochKeyKind, bytes: Uint8Array): boolean {
  for (const keys of ring.values()) if (equalBytes(keys[kind], bytes)) return true;
  return false;
}

export function noteKeyRingRotatedAt(milliseconds: number): void {
  if (typeof milliseconds === 'number' && Number.isFinite(milliseconds)) rotatedAt = milliseconds;
}

export function keyRingRotatedAt(): number | null {
  return rotatedAt;
}

export type Opened<T> = { value: T; epoch: number };

/**
 * Opens a sealed value with the key of the right epoch: the hinted epoch first when held, then the
 * current key, then older ring keys newest first. A value written after the last rotation can only
 * be under the current key, so older keys are not tried for it.
 */
export function openWithRingAt<T>(
  kind: EpochKeyKind,
  currentKey: Uint8Array,
  open: (key: Uint8Array) => T,
  hintEpoch?: number | null,
  rowTime?: number | null,
): Opened<T> {
  const hinted = hintEpoch !== undefined && hintEpoch !== null;
  if (hinted && hintEpoch > currentEpoch) noteAccountEpoch(hintEpoch);
  const skipRing =
    typeof rowTime === 'number' && Number.isFinite(rowTime) && rotatedAt !== null && rowTime > rotatedAt;

  const order: number[] = [];
  if (hinted && holdsEpoch(hintEpoch)) order.push(hintEpoch);
  if (!order.includes(currentEpoch)) order.push(currentEpoch);
  for (const epoch of [...ring.keys()].sort((left, right) => right - left)) {
    if (!order.includes(epoch)) order.push(epoch);
  }

  // The current epoch is always in the order, so this is set by the time every key has failed.
  let currentFailure: unknown = null;
  for (const epoch of order) {
    if (epoch === currentEpoch) {
      try {
        return { value: open(currentKey), epoch };
      } catch (error) {
        currentFailure = error;
      }
      continue;
    }
    const entry = ring.get(epoch);
    if (skipRing || entry === undefined) continue;
    const key = entry[kind].slice();
    try {
      return { value: open(key), epoch };
    } catch {
      // another epoch may still open it
    } finally {
      zeroBytes(key);
    }
  }
  if (hinted && !holdsEpoch(hintEpoch)) throw new KeyEpochUnknown(hintEpoch);
  throw currentFailure;
}

export function openWithRing<T>(
  kind: EpochKeyKind,
  currentKey: Uint8Array,
  open: (key: Uint8Array) => T,
  hintEpoch?: number | null,
  rowTime?: number | null,
): T {
  return openWithRingAt(kind, currentKey, open, hintEpoch, rowTime).value;
}

/** An empty record at epoch 1, so data of accounts that never changed phrase carries no mark. */
export function epochMarker(): { e?: number } {
  return currentEpoch === 1 ? {} : { e: currentEpoch };
}

export function keyEpochColumn(): { key_epoch?: number } {
  return currentEpoch === 1 ? {} : { key_epoch: currentEpoch };
}

// The names the rest of the front end knows these by.
export const localDataKeyCopy = copyLocalDataKey;
export const onLocalKeyCleared = onLocalDataKeyCleared;
export const onLocalKeyChanged = onLocalDataKeyChanged;
export const keyRingComplete = holdsEveryEpoch;
