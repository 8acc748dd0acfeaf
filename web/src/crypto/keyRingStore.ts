import { base64ToBytes, bytesToBase64, zeroBytes } from './encoding';
import { KEY_RING_AAD_LABEL } from './keyLabels';
import type { EpochKeys, KeyRingMap } from './keyRing';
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
