import { KEY_RING_CACHE_KEY, db } from '../db/database';
import { isServicePhraseReplaced, serviceErrorKind, type ServiceErrorLike } from '../sync/serviceErrors';
import { base64ToBytes, bytesToBase64, zeroBytes } from './encoding';
import { KEY_RING_AAD_LABEL } from './keyLabels';
import { installKeyRing, noteKeyRingRotatedAt, setLocalDataKey, type EpochKeys, type KeyRingMap } from './keyRing';
import { PhraseReplacedError } from './phraseReplaced';
import { decryptJsonAad, encryptJsonAad } from './seal';

// The sealed form of the ring of earlier epochs' keys, as kept at the sync service and in the
// device's cache. It is sealed under the sync key of the epoch that owns it, and its associated
// data names the account and that epoch, so a ring cannot be passed off as another account's or
// another epoch's.

const KINDS = ['sync', 'local', 'inbox'] as const;
const EPOCH_KEY = /^[1-9][0-9]*$/;

function ringAad(accountId: string, epoch: number): string {
  return `${KEY_RING_AAD_LABEL}:${accountId}:${epoch}`;
}

function requireOwningEpoch(epoch: number): void {
  if (!Number.isSafeInteger(epoch) || epoch < 2) throw new Error('a key ring belongs to an epoch from 2');
}

function earlierEpochsOnly(): never {
  throw new Error('a key ring holds earlier epochs only');
}

function keyOfThirtyTwoBytes(): never {
  throw new Error('a key ring key is 32 bytes');
}

export function sealKeyRing(keys: KeyRingMap, syncKey: Uint8Array, accountId: string, epoch: number): string {
  requireOwningEpoch(epoch);
  const plain: Record<string, Record<string, string>> = {};
  for (const [ringEpoch, entry] of keys) {
    if (!Number.isSafeInteger(ringEpoch) || ringEpoch < 1 || ringEpoch >= epoch) earlierEpochsOnly();
    const encoded: Record<string, string> = {};
    for (const kind of KINDS) {
      if (!(entry[kind] instanceof Uint8Array) || entry[kind].length !== 32) keyOfThirtyTwoBytes();
      encoded[kind] = bytesToBase64(entry[kind]);
    }
    plain[String(ringEpoch)] = encoded;
  }
  const { ciphertext, nonce } = encryptJsonAad(plain, syncKey, ringAad(accountId, epoch));
  return JSON.stringify({ v: 1, n: bytesToBase64(nonce), ct: bytesToBase64(ciphertext) });
}

function notAKeyRing(): never {
  throw new Error('not a key ring');
}

function decodeKey(value: unknown): Uint8Array {
  if (typeof value !== 'string') keyOfThirtyTwoBytes();
  let bytes: Uint8Array;
  try {
    bytes = base64ToBytes(value);
  } catch {
    return keyOfThirtyTwoBytes();
  }
  if (bytes.length !== 32) {
    zeroBytes(bytes);
    keyOfThirtyTwoBytes();
  }
  return bytes;
}

/**
 * Opens a sealed ring for this account and owning epoch; one sealed for another account or epoch
 * fails its tag. Keys already decoded are zeroed when a later entry is refused.
 */
export function openKeyRing(text: string, syncKey: Uint8Array, accountId: string, epoch: number): KeyRingMap {
  requireOwningEpoch(epoch);
  let outer: unknown;
  try {
    outer = JSON.parse(text);
  } catch {
    notAKeyRing();
  }
  if (typeof outer !== 'object' || outer === null) notAKeyRing();
  const { v, n, ct } = outer as Record<string, unknown>;
  if (v !== 1 || typeof n !== 'string' || typeof ct !== 'string') notAKeyRing();
  let nonce: Uint8Array;
  let ciphertext: Uint8Array;
  try {
    nonce = base64ToBytes(n);
    ciphertext = base64ToBytes(ct);
  } catch {
    return notAKeyRing();
  }
  const plain = decryptJsonAad(ciphertext, nonce, syncKey, ringAad(accountId, epoch));
  if (typeof plain !== 'object' || plain === null || Array.isArray(plain)) notAKeyRing();

  const keys: KeyRingMap = new Map();
  try {
    for (const [name, entry] of Object.entries(plain)) {
      const ringEpoch = Number(name);
      if (!EPOCH_KEY.test(name) || !Number.isSafeInteger(ringEpoch) || ringEpoch >= epoch) earlierEpochsOnly();
      if (typeof entry !== 'object' || entry === null) keyOfThirtyTwoBytes();
      const fields = entry as Record<string, unknown>;
      const decoded: Partial<EpochKeys> = {};
      try {
        for (const kind of KINDS) decoded[kind] = decodeKey(fields[kind]);
      } catch (error) {
        for (const kind of KINDS) zeroBytes(decoded[kind]);
        throw error;
      }
      keys.set(ringEpoch, decoded as EpochKeys);
    }
  } catch (error) {
    zeroKeyRing(keys);
    throw error;
  }
  return keys;
}

/** Overwrites every key of a ring map with zeros. */
export function zeroKeyRing(keys: KeyRingMap): void {
  for (const entry of keys.values()) for (const kind of KINDS) zeroBytes(entry[kind]);
}

// ---- the service copy and the device's cache ----

export const KEY_RING_UNAVAILABLE = 'key ring unavailable';
export const KEY_RING_OF_ANOTHER_EPOCH = 'key ring of another epoch';

type RpcAnswer = { data: unknown; error: ServiceErrorLike | null };

/** What the ring needs of the sync-service client: its remote procedure call. */
export interface KeyRingServiceClient {
  rpc(name: 'account_key_ring'): PromiseLike<RpcAnswer>;
}

export type FetchedKeyRing = { epoch: number; ring: string | null; rotatedAt: number | null };

function isEpoch(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 1;
}

function unavailable(): never {
  throw new Error(KEY_RING_UNAVAILABLE);
}

/** The account's epoch and sealed ring as the service holds them; the session names the account. */
export async function fetchKeyRing(client: KeyRingServiceClient): Promise<FetchedKeyRing> {
  let answer: RpcAnswer;
  try {
    answer = await client.rpc('account_key_ring');
  } catch {
    return unavailable();
  }
  if (answer.error) {
    if (isServicePhraseReplaced(answer.error)) {
      throw new PhraseReplacedError(serviceErrorKind(answer.error) === 'account-deleted' ? 'deleted' : 'retired');
    }
    unavailable();
  }
  const data = answer.data as { epoch?: unknown; key_ring?: unknown; rotated_at?: unknown } | null;
  if (typeof data !== 'object' || data === null || !isEpoch(data.epoch)) unavailable();
  if (data.epoch === 1) return { epoch: 1, ring: null, rotatedAt: null };
  if (typeof data.key_ring !== 'string') unavailable();
  const rotatedAt = typeof data.rotated_at === 'string' ? Date.parse(data.rotated_at) : Number.NaN;
  return { epoch: data.epoch, ring: data.key_ring, rotatedAt: Number.isFinite(rotatedAt) ? rotatedAt : null };
}

type CacheEntry = { account: string; epoch: number; ring: string; rotatedAt: number | null };

async function readCacheEntry(accountId: string, epoch: number): Promise<CacheEntry | null> {
  try {
    const row = await db.kv.get(KEY_RING_CACHE_KEY);
    if (typeof row?.value !== 'string') return null;
    const entry = JSON.parse(row.value) as Record<string, unknown> | null;
    if (typeof entry !== 'object' || entry === null) return null;
    if (entry.account !== accountId || entry.epoch !== epoch || typeof entry.ring !== 'string') return null;
    const rotatedAt = typeof entry.rotatedAt === 'number' && Number.isFinite(entry.rotatedAt) ? entry.rotatedAt : null;
    return { account: accountId, epoch, ring: entry.ring, rotatedAt };
  } catch {
    return null;
  }
}

/** The cached sealed ring of this account and epoch, or null (any fault reads as no cache). */
export async function readCachedKeyRing(accountId: string, epoch: number): Promise<string | null> {
  return (await readCacheEntry(accountId, epoch))?.ring ?? null;
}

/** One entry per device; an entry of another account or epoch is simply replaced. */
export async function writeCachedKeyRing(accountId: string, epoch: number, ring: string, rotatedAt: number | null): Promise<void> {
  const entry: Record<string, unknown> = { account: accountId, epoch, ring };
  if (rotatedAt !== null) entry.rotatedAt = rotatedAt;
  await db.kv.put({ key: KEY_RING_CACHE_KEY, value: JSON.stringify(entry) });
}

export type TakeKeyRingInput = { account: string; epoch: number; syncKey: Uint8Array; localKey: Uint8Array };

/** The local data key first (a different key clears an older ring), then the ring; the opened map is always zeroed. */
function install(epoch: number, ring: KeyRingMap, localKey: Uint8Array, rotatedAt: number | null): void {
  try {
    setLocalDataKey(localKey);
    installKeyRing(epoch, ring, rotatedAt);
  } finally {
    zeroKeyRing(ring);
  }
}

/** True when the cache held this account's ring of this epoch and it opened and was installed. */
export async function takeCachedKeyRing(input: TakeKeyRingInput): Promise<boolean> {
  const entry = await readCacheEntry(input.account, input.epoch);
  if (entry === null) return false;
  let ring: KeyRingMap;
  try {
    ring = openKeyRing(entry.ring, input.syncKey, input.account, input.epoch);
  } catch {
    // a cache is never trusted over a failing open: the service copy decides
    return false;
  }
  install(input.epoch, ring, input.localKey, entry.rotatedAt);
  return true;
}

/**
 * Installs the keys of a signed-in phrase: at epoch 1 only its local data key; later, the ring of
 * earlier epochs from the cache, else from the service. A ring that does not open fails the sign-in.
 */
export async function takeKeyRing(input: TakeKeyRingInput & { supabase: KeyRingServiceClient }): Promise<void> {
  if (input.epoch === 1) {
    install(1, new Map(), input.localKey, null);
    return;
  }
  if (!isEpoch(input.epoch)) throw new Error('a key epoch is a whole number from 1');
  if (await takeCachedKeyRing(input)) return;
  const fetched = await fetchKeyRing(input.supabase);
  if (fetched.epoch !== input.epoch || fetched.ring === null) throw new Error(KEY_RING_OF_ANOTHER_EPOCH);
  const ring = openKeyRing(fetched.ring, input.syncKey, input.account, input.epoch);
  install(input.epoch, ring, input.localKey, fetched.rotatedAt);
  try {
    await writeCachedKeyRing(input.account, input.epoch, fetched.ring, fetched.rotatedAt);
  } catch {
    // the next sign-in asks the service again
  }
  if (fetched.rotatedAt !== null) noteKeyRingRotatedAt(fetched.rotatedAt);
}
