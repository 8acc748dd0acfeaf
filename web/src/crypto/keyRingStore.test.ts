// @vitest-environment node
import { beforeEach, describe, expect, it } from 'vitest';
import { base64ToBytes, bytesToBase64 } from './encoding';
import { clearLocalDataKey, installKeyRing, openWithRingAt, setLocalDataKey, type EpochKeys, type KeyRingMap } from './keyRing';
import { KEY_RING_AAD_LABEL } from './keyLabels';
import { openKeyRing, sealKeyRing, zeroKeyRing } from './keyRingStore';
import { decryptBlob, encryptBlob, encryptJsonAad } from './seal';

const ACCOUNT_A = 'a'.repeat(64);
const ACCOUNT_B = 'b'.repeat(64);

function keysOf(epoch: number): EpochKeys {
  return {
    sync: new Uint8Array(32).fill(epoch * 10 + 1),
    local: new Uint8Array(32).fill(epoch * 10 + 2),
    inbox: new Uint8Array(32).fill(epoch * 10 + 3),
  };
}

function ringBelow(epoch: number): KeyRingMap {
  return new Map(Array.from({ length: epoch - 1 }, (_, index) => [index + 1, keysOf(index + 1)] as const));
}

/** A sealed ring whose plaintext is written by hand, under the right key and associated data. */
function sealedPlaintext(plain: unknown, epoch = 3, account = ACCOUNT_A): string {
  const { ciphertext, nonce } = encryptJsonAad(plain, keysOf(epoch).sync, `${KEY_RING_AAD_LABEL}:${account}:${epoch}`);
  return JSON.stringify({ v: 1, n: bytesToBase64(nonce), ct: bytesToBase64(ciphertext) });
}

function encodedKeys(keys: EpochKeys): Record<string, string> {
  return { sync: bytesToBase64(keys.sync), local: bytesToBase64(keys.local), inbox: bytesToBase64(keys.inbox) };
}

beforeEach(() => {
  clearLocalDataKey();
});

describe('sealed key ring', () => {
  it('round-trips, and the opened ring lets an epoch-3 device read every earlier epoch', () => {
    const text = sealKeyRing(ringBelow(3), keysOf(3).sync, ACCOUNT_A, 3);
    expect(Object.keys(JSON.parse(text))).toEqual(['v', 'n', 'ct']);
    const opened = openKeyRing(text, keysOf(3).sync, ACCOUNT_A, 3);
    expect(opened).toEqual(ringBelow(3));

    setLocalDataKey(keysOf(3).local);
    installKeyRing(3, opened);
    zeroKeyRing(opened);
    for (const epoch of [1, 2, 3]) {
      const blob = encryptBlob(Uint8Array.of(epoch), keysOf(epoch).sync);
      expect(openWithRingAt('sync', keysOf(3).sync, (key) => decryptBlob(blob, key)).epoch).toBe(epoch);
    }
  });

  it('fails closed on one flipped bit of its ciphertext', () => {
    const sealed = JSON.parse(sealKeyRing(ringBelow(3), keysOf(3).sync, ACCOUNT_A, 3)) as { v: number; n: string; ct: string };
    const ciphertext = base64ToBytes(sealed.ct);
    ciphertext[5]! ^= 4;
    const tampered = JSON.stringify({ ...sealed, ct: bytesToBase64(ciphertext) });
    expect(() => openKeyRing(tampered, keysOf(3).sync, ACCOUNT_A, 3)).toThrow('invalid tag');
  });

  it.each([
    ['another account', keysOf(3).sync, ACCOUNT_B, 3],
    ['a later epoch of the same account', keysOf(3).sync, ACCOUNT_A, 4],
    ['an earlier epoch of the same account', keysOf(3).sync, ACCOUNT_A, 2],
    ['another sync key', keysOf(2).sync, ACCOUNT_A, 3],
  ])('sealed for epoch 3 of one account, is refused as %s', (_, key, account, epoch) => {
    const text = sealKeyRing(ringBelow(3), keysOf(3).sync, ACCOUNT_A, 3);
    expect(() => openKeyRing(text, key, account, epoch)).toThrow('invalid tag');
  });

  it.each<[string, KeyRingMap, number, string]>([
    ['for epoch 1', new Map(), 1, 'a key ring belongs to an epoch from 2'],
    ['for epoch 2.5', ringBelow(2), 2.5, 'a key ring belongs to an epoch from 2'],
    ['with its own epoch', ringBelow(4), 3, 'a key ring holds earlier epochs only'],
    ['with epoch 0', new Map([[0, keysOf(1)]]), 3, 'a key ring holds earlier epochs only'],
    ['with a short key', new Map([[1, { ...keysOf(1), sync: new Uint8Array(16) }]]), 3, 'a key ring key is 32 bytes'],
  ])('will not seal a ring %s', (_, ring, epoch, message) => {
    expect(() => sealKeyRing(ring, keysOf(3).sync, ACCOUNT_A, epoch)).toThrow(message);
  });

  it.each([
    ['the epoch key "02"', { '02': encodedKeys(keysOf(2)) }, 'a key ring holds earlier epochs only'],
    ['the epoch key "0"', { '0': encodedKeys(keysOf(1)) }, 'a key ring holds earlier epochs only'],
    ['the epoch key "1.5"', { '1.5': encodedKeys(keysOf(1)) }, 'a key ring holds earlier epochs only'],
    ['its own epoch', { '1': encodedKeys(keysOf(1)), '3': encodedKeys(keysOf(3)) }, 'a key ring holds earlier epochs only'],
    ['a key of 31 bytes', { '1': { ...encodedKeys(keysOf(1)), local: bytesToBase64(new Uint8Array(31)) } }, 'a key ring key is 32 bytes'],
    ['a missing inbox key', { '1': { sync: encodedKeys(keysOf(1)).sync, local: encodedKeys(keysOf(1)).local } }, 'a key ring key is 32 bytes'],
    ['a key that is not base64', { '1': { ...encodedKeys(keysOf(1)), sync: '*'.repeat(44) } }, 'a key ring key is 32 bytes'],
    ['an entry that is not an object', { '1': 'keys' }, 'a key ring key is 32 bytes'],
    ['a list', [encodedKeys(keysOf(1))], 'not a key ring'],
  ])('refuses a ring plaintext with %s', (_, plain, message) => {
    expect(() => openKeyRing(sealedPlaintext(plain), keysOf(3).sync, ACCOUNT_A, 3)).toThrow(message);
  });

  it.each([
    ['text that is not JSON', 'ring'],
    ['another version', JSON.stringify({ ...JSON.parse(sealedPlaintext({})), v: 2 })],
    ['a missing nonce', JSON.stringify({ v: 1, ct: 'AAAA' })],
    ['a nonce that is not base64', JSON.stringify({ v: 1, n: '@@@@', ct: 'AAAA' })],
    ['null', 'null'],
  ])('refuses %s as not a key ring', (_, text) => {
    expect(() => openKeyRing(text, keysOf(3).sync, ACCOUNT_A, 3)).toThrow('not a key ring');
  });

  it('opens an empty ring of epoch 2 as an empty map', () => {
    expect(openKeyRing(sealKeyRing(new Map(), keysOf(2).sync, ACCOUNT_A, 2), keysOf(2).sync, ACCOUNT_A, 2).size).toBe(0);
  });

  it('zeroes every key of a ring map', () => {
    const ring = ringBelow(4);
    zeroKeyRing(ring);
    for (const keys of ring.values()) {
      for (const key of [keys.sync, keys.local, keys.inbox]) expect(key).toEqual(new Uint8Array(32));
    }
  });
});
