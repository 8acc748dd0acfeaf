// @vitest-environment node
import { beforeEach, describe, expect, it } from 'vitest';
import { base64ToBytes, bytesToBase64 } from './encoding';
import { KEY_RING_CACHE_KEY, db } from '../db/database';
import {
  clearLocalDataKey, copyLocalDataKey, currentKeyEpoch, holdsEpoch, installKeyRing, keyRingRotatedAt, openWithRingAt, setLocalDataKey,
  type EpochKeys, type KeyRingMap,
} from './keyRing';
import { KEY_RING_AAD_LABEL } from './keyLabels';
import {
  fetchKeyRing, openKeyRing, readCachedKeyRing, sealKeyRing, takeCachedKeyRing, takeKeyRing, writeCachedKeyRing, zeroKeyRing,
  type KeyRingServiceClient,
} from './keyRingStore';
import { PhraseReplacedError } from './phraseReplaced';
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

type RpcReply = { data: unknown; error: { code?: string; message?: string } | null } | 'throws';

function serviceAnswering(reply: RpcReply) {
  let calls = 0;
  const client: KeyRingServiceClient = {
    rpc: async () => {
      calls += 1;
      if (reply === 'throws') throw new TypeError('fetch failed');
      return reply;
    },
  };
  return { client, calls: () => calls };
}

const ROTATED = '2026-11-02T10:00:00.000Z';

describe('the service copy', () => {
  it.each<[string, RpcReply, unknown]>([
    ['epoch 1 has no ring', { data: { epoch: 1, key_ring: null, rotated_at: ROTATED }, error: null }, { epoch: 1, ring: null, rotatedAt: null }],
    ['a later epoch with its ring', { data: { epoch: 3, key_ring: 'ring', rotated_at: ROTATED }, error: null }, { epoch: 3, ring: 'ring', rotatedAt: Date.parse(ROTATED) }],
    ['a rotation time that does not parse', { data: { epoch: 2, key_ring: 'ring', rotated_at: 'soon' }, error: null }, { epoch: 2, ring: 'ring', rotatedAt: null }],
  ])('reads %s', async (_, reply, expected) => {
    expect(await fetchKeyRing(serviceAnswering(reply).client)).toEqual(expected);
  });

  it.each<[string, RpcReply, string]>([
    ['the phrase-replaced answer', { data: null, error: { code: 'PT403', message: 'phrase_replaced' } }, 'PhraseReplacedError:retired'],
    ['the account-deleted answer', { data: null, error: { code: 'PT403', message: 'account_deleted' } }, 'PhraseReplacedError:deleted'],
    ['another error', { data: null, error: { code: '500', message: 'boom' } }, 'key ring unavailable'],
    ['an unreachable service', 'throws', 'key ring unavailable'],
    ['epoch 0', { data: { epoch: 0 }, error: null }, 'key ring unavailable'],
    ['an epoch as text', { data: { epoch: '2', key_ring: 'ring' }, error: null }, 'key ring unavailable'],
    ['a later epoch without its ring', { data: { epoch: 2, key_ring: null }, error: null }, 'key ring unavailable'],
    ['no answer at all', { data: null, error: null }, 'key ring unavailable'],
  ])('fails on %s', async (_, reply, expected) => {
    const failure = (await fetchKeyRing(serviceAnswering(reply).client).catch((error: unknown) => error)) as Error;
    expect(failure instanceof PhraseReplacedError ? `PhraseReplacedError:${failure.status}` : failure.message).toBe(expected);
  });
});

describe('taking the ring at sign-in', () => {
  const ring3 = () => sealKeyRing(ringBelow(3), keysOf(3).sync, ACCOUNT_A, 3);
  const take = (client: KeyRingServiceClient, overrides: Partial<{ account: string; epoch: number }> = {}) =>
    takeKeyRing({ supabase: client, account: ACCOUNT_A, epoch: 3, syncKey: keysOf(3).sync, localKey: keysOf(3).local, ...overrides });

  beforeEach(async () => {
    await db.kv.clear();
  });

  it('fetches the ring, installs it with the local key, and caches it for the next sign-in', async () => {
    const service = serviceAnswering({ data: { epoch: 3, key_ring: ring3(), rotated_at: ROTATED }, error: null });
    await take(service.client);
    expect(copyLocalDataKey()).toEqual(keysOf(3).local);
    expect([currentKeyEpoch(), holdsEpoch(1), holdsEpoch(2), keyRingRotatedAt()]).toEqual([3, true, true, Date.parse(ROTATED)]);
    expect(JSON.parse(String((await db.kv.get(KEY_RING_CACHE_KEY))?.value))).toMatchObject({ account: ACCOUNT_A, epoch: 3, rotatedAt: Date.parse(ROTATED) });

    clearLocalDataKey();
    await take(service.client);
    expect(service.calls()).toBe(1);
    expect([currentKeyEpoch(), holdsEpoch(2), keyRingRotatedAt()]).toEqual([3, true, Date.parse(ROTATED)]);
  });

  it.each<[string, () => Promise<void>]>([
    ['of another account', () => writeCachedKeyRing(ACCOUNT_B, 3, ring3(), null)],
    ['of another epoch', () => writeCachedKeyRing(ACCOUNT_A, 2, sealKeyRing(ringBelow(2), keysOf(3).sync, ACCOUNT_A, 2), null)],
    ['that does not open', () => writeCachedKeyRing(ACCOUNT_A, 3, sealKeyRing(ringBelow(3), keysOf(2).sync, ACCOUNT_A, 3), null)],
    ['that is not JSON', () => db.kv.put({ key: KEY_RING_CACHE_KEY, value: '{' }).then(() => undefined)],
  ])('passes over a cached ring %s and asks the service', async (_, cache) => {
    await cache();
    expect(await takeCachedKeyRing({ account: ACCOUNT_A, epoch: 3, syncKey: keysOf(3).sync, localKey: keysOf(3).local })).toBe(false);
    const service = serviceAnswering({ data: { epoch: 3, key_ring: ring3(), rotated_at: ROTATED }, error: null });
    await take(service.client);
    expect(service.calls()).toBe(1);
    expect(holdsEpoch(1) && holdsEpoch(2)).toBe(true);
    expect(await readCachedKeyRing(ACCOUNT_A, 3)).not.toBeNull();
  });

  it.each<[string, RpcReply, string]>([
    ['the service is at a later epoch', { data: { epoch: 4, key_ring: 'ring', rotated_at: ROTATED }, error: null }, 'key ring of another epoch'],
    ['the service is at epoch 1', { data: { epoch: 1, key_ring: null, rotated_at: ROTATED }, error: null }, 'key ring of another epoch'],
    ['the ring was sealed for another account', { data: { epoch: 3, key_ring: sealKeyRing(ringBelow(3), keysOf(3).sync, ACCOUNT_B, 3) }, error: null }, 'invalid tag'],
  ])('fails the sign-in when %s, installing nothing', async (_, reply, message) => {
    await expect(take(serviceAnswering(reply).client)).rejects.toThrow(message);
    expect(copyLocalDataKey()).toBeNull();
    expect(currentKeyEpoch()).toBe(1);
    expect(await db.kv.get(KEY_RING_CACHE_KEY)).toBeUndefined();
  });

  it('an epoch-1 identity installs only its local data key, without the service', async () => {
    setLocalDataKey(keysOf(3).local);
    installKeyRing(3, ringBelow(3));
    const service = serviceAnswering('throws');
    await take(service.client, { epoch: 1 });
    expect(service.calls()).toBe(0);
    expect(copyLocalDataKey()).toEqual(keysOf(3).local);
    expect([currentKeyEpoch(), holdsEpoch(2)]).toEqual([1, false]);
  });
});
