// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  accountKeyEpoch,
  clearKeyRing,
  clearLocalDataKey,
  copyLocalDataKey,
  currentKeyEpoch,
  epochMarker,
  epochOf,
  holdsEpoch,
  holdsEveryEpoch,
  installKeyRing,
  isRingKey,
  KeyEpochUnknown,
  keyEpochColumn,
  keyRingRotatedAt,
  noteAccountEpoch,
  noteKeyRingRotatedAt,
  onKeyEpochChange,
  onLocalDataKeyChanged,
  onLocalDataKeyCleared,
  openWithRing,
  openWithRingAt,
  ringKeyCopies,
  type EpochKeys,
  type KeyRingMap,
} from './keyRing';
import { setLocalDataKey } from './keyRing';
import { decryptBlob, encryptBlob } from './seal';

function filled(byte: number): Uint8Array {
  return new Uint8Array(32).fill(byte);
}

/** Distinct keys per epoch and kind; the first byte tells which epoch a key belongs to. */
function keysOf(epoch: number): EpochKeys {
  return { sync: filled(epoch * 10 + 1), local: filled(epoch * 10 + 2), inbox: filled(epoch * 10 + 3) };
}

function ringBelow(epoch: number, skip: number[] = []): KeyRingMap {
  const ring: KeyRingMap = new Map();
  for (let earlier = 1; earlier < epoch; earlier += 1) if (!skip.includes(earlier)) ring.set(earlier, keysOf(earlier));
  return ring;
}

/** A device of the given epoch that holds every earlier epoch. */
function deviceAt(epoch: number, rotatedAt?: number): void {
  setLocalDataKey(keysOf(epoch).local);
  installKeyRing(epoch, ringBelow(epoch), rotatedAt);
}

function localValueOf(epoch: number): Uint8Array {
  return encryptBlob(new TextEncoder().encode(`row of epoch ${epoch}`), keysOf(epoch).local);
}

/** Opens a blob and records the first byte of every key it was tried with. */
function recordingOpener(blob: Uint8Array) {
  const tried: number[] = [];
  const keysSeen: Uint8Array[] = [];
  const open = (key: Uint8Array) => {
    tried.push(key[0]!);
    keysSeen.push(key);
    return new TextDecoder().decode(decryptBlob(blob, key));
  };
  return { open, tried, keysSeen };
}

beforeEach(() => {
  clearLocalDataKey();
});

describe('opening with the ring', () => {
  it.each([1, 2, 3])('an epoch-3 device opens a value of epoch %i, with or without its mark', (epoch) => {
    deviceAt(3);
    const blob = localValueOf(epoch);
    const open = (key: Uint8Array) => new TextDecoder().decode(decryptBlob(blob, key));
    const expected = { value: `row of epoch ${epoch}`, epoch };
    expect(openWithRingAt('local', keysOf(3).local, open, epoch)).toEqual(expected);
    expect(openWithRingAt('local', keysOf(3).local, open)).toEqual(expected);
    expect(openWithRing('local', keysOf(3).local, open, epochOf(epoch === 1 ? undefined : epoch))).toBe(expected.value);
  });

  it.each([
    ['no mark', undefined, [32, 22, 12]],
    ['mark 2', 2, [22, 32, 12]],
    ['mark 3', 3, [32, 22, 12]],
  ])('tries the keys in order with %s: marked epoch, current, then the ring newest first', (_, hint, order) => {
    deviceAt(3);
    const { open, tried } = recordingOpener(encryptBlob(Uint8Array.of(1), filled(99)));
    expect(() => openWithRingAt('local', keysOf(3).local, open, hint)).toThrow('invalid tag');
    expect(tried).toEqual(order);
  });

  it('uses the asked kind of ring key', () => {
    deviceAt(3);
    const blob = encryptBlob(Uint8Array.of(5), keysOf(1).sync);
    const { open, tried } = recordingOpener(blob);
    expect(() => openWithRingAt('local', filled(0), open)).toThrow();
    expect(tried).not.toContain(11);
    expect(openWithRingAt('sync', keysOf(3).sync, (key) => decryptBlob(blob, key)).epoch).toBe(1);
  });

  it('zeroes every ring key copy after its trial and leaves the caller key alone', () => {
    deviceAt(3);
    const current = keysOf(3).local;
    const { open, keysSeen } = recordingOpener(localValueOf(1));
    expect(openWithRingAt('local', current, open).epoch).toBe(1);
    expect(keysSeen).toHaveLength(3);
    expect(keysSeen[0]).toBe(current);
    expect(current).toEqual(keysOf(3).local);
    for (const copy of keysSeen.slice(1)) expect(copy).toEqual(new Uint8Array(32));
    expect(openWithRingAt('local', current, (key) => decryptBlob(localValueOf(1), key)).epoch).toBe(1);
  });

  describe('after a rotation at time T', () => {
    const T = 1_714_550_400_000;

    it.each([
      ['T + 1', T + 1, null],
      ['T', T, 1],
      ['T - 1', T - 1, 1],
      ['unknown', undefined, 1],
    ])('a value of epoch 1 stamped %s opens with epoch %j', (_, rowTime, epoch) => {
      deviceAt(3, T);
      const { open, tried } = recordingOpener(localValueOf(1));
      if (epoch === null) {
        expect(() => openWithRingAt('local', keysOf(3).local, open, undefined, rowTime)).toThrow('invalid tag');
        expect(tried).toEqual([32]);
      } else {
        expect(openWithRingAt('local', keysOf(3).local, open, undefined, rowTime).epoch).toBe(epoch);
      }
    });

    it('still opens a value written after it under the current key', () => {
      deviceAt(3, T);
      const blob = localValueOf(3);
      expect(openWithRingAt('local', keysOf(3).local, (key) => decryptBlob(blob, key), 3, T + 5).epoch).toBe(3);
    });
  });

  it('names an epoch this device never held, and remembers that the account reached it', () => {
    deviceAt(3);
    const { open, tried } = recordingOpener(encryptBlob(Uint8Array.of(1), filled(55)));
    const failure = (() => {
      try {
        openWithRingAt('local', keysOf(3).local, open, 5);
      } catch (error) {
        return error;
      }
      return null;
    })();
    expect(failure).toBeInstanceOf(KeyEpochUnknown);
    expect(failure).toMatchObject({ name: 'KeyEpochUnknown', epoch: 5, message: 'no key of epoch 5 on this device' });
    expect(tried).toEqual([32, 22, 12]);
    expect(accountKeyEpoch()).toBe(5);
    expect(currentKeyEpoch()).toBe(3);
    expect(holdsEveryEpoch()).toBe(false);
  });

  it('rethrows the current key failure when no mark was given', () => {
    deviceAt(2);
    const failure = new Error('current key refused');
    const open = (key: Uint8Array) => {
      throw key[0] === 22 ? failure : new Error('ring key refused');
    };
    expect(() => openWithRingAt('local', keysOf(2).local, open)).toThrow(failure);
    expect(() => openWithRingAt('local', keysOf(2).local, open, 2)).toThrow(failure);
  });

  it('treats a malformed mark as an epoch never held', () => {
    deviceAt(2);
    const open = () => {
      throw new Error('no');
    };
    expect(() => openWithRingAt('local', keysOf(2).local, open, epochOf('2'))).toThrow(
      expect.objectContaining({ name: 'KeyEpochUnknown', message: 'no key of epoch NaN on this device' }),
    );
  });
});

describe('the local data key', () => {
  it('hands out copies, and none for a key of zeros', () => {
    expect(copyLocalDataKey()).toBeNull();
    const key = keysOf(1).local;
    setLocalDataKey(key);
    key.fill(7);
    const copy = copyLocalDataKey()!;
    expect(copy).toEqual(keysOf(1).local);
    copy.fill(0);
    expect(copyLocalDataKey()).toEqual(keysOf(1).local);
    setLocalDataKey(new Uint8Array(32));
    expect(copyLocalDataKey()).toBeNull();
    expect(() => setLocalDataKey(new Uint8Array(31))).toThrow('a local data key is 32 bytes');
  });

  it('clears the ring when a different key arrives, keeps it for the same key', () => {
    const changed = vi.fn();
    const stop = onLocalDataKeyChanged(changed);
    try {
      deviceAt(3);
      changed.mockClear();
      setLocalDataKey(keysOf(3).local);
      expect(changed).not.toHaveBeenCalled();
      expect(holdsEpoch(2)).toBe(true);
      setLocalDataKey(keysOf(4).local);
      expect(changed).toHaveBeenCalledTimes(1);
      expect(holdsEpoch(2)).toBe(false);
      expect(ringKeyCopies().size).toBe(0);
      expect(currentKeyEpoch()).toBe(1);
    } finally {
      stop();
    }
  });

  it('never counts a held key of zeros as the same key', () => {
    const changed = vi.fn();
    const stop = onLocalDataKeyChanged(changed);
    try {
      setLocalDataKey(new Uint8Array(32));
      setLocalDataKey(new Uint8Array(32));
      expect(changed).toHaveBeenCalledTimes(2);
    } finally {
      stop();
    }
  });

  it('zeroes every held key when cleared', () => {
    const held: Uint8Array[] = [];
    const slice = Uint8Array.prototype.slice;
    const spy = vi.spyOn(Uint8Array.prototype, 'slice').mockImplementation(function (this: Uint8Array, ...args) {
      const copy = slice.apply(this, args) as Uint8Array<ArrayBuffer>;
      held.push(copy);
      return copy;
    });
    try {
      deviceAt(3);
    } finally {
      spy.mockRestore();
    }
    expect(held.length).toBe(1 + 2 * 3);
    expect(held.every((key) => key.some((byte) => byte !== 0))).toBe(true);
    const cleared = vi.fn();
    const stop = onLocalDataKeyCleared(cleared);
    clearLocalDataKey();
    stop();
    expect(cleared).toHaveBeenCalledTimes(1);
    for (const key of held) expect(key).toEqual(new Uint8Array(32));
    expect(copyLocalDataKey()).toBeNull();
    expect(ringKeyCopies().size).toBe(0);
    expect(currentKeyEpoch()).toBe(1);
  });
});

describe('installing a ring', () => {
  it.each<[string, number, KeyRingMap, string]>([
    ['epoch 0', 0, new Map(), 'a key epoch is a whole number from 1'],
    ['epoch 1.5', 1.5, new Map(), 'a key epoch is a whole number from 1'],
    ['epoch NaN', Number.NaN, new Map(), 'a key epoch is a whole number from 1'],
    ['a ring entry of the epoch itself', 3, new Map([[3, keysOf(3)]]), 'a key ring holds earlier epochs only'],
    ['a ring entry of epoch 0', 3, new Map([[0, keysOf(1)]]), 'a key ring holds earlier epochs only'],
    ['a short key', 3, new Map([[1, { ...keysOf(1), inbox: new Uint8Array(31) }]]), 'a key ring key is 32 bytes'],
  ])('refuses %s and keeps the ring it holds', (_, epoch, ring, message) => {
    deviceAt(2);
    expect(() => installKeyRing(epoch, ring)).toThrow(message);
    expect(currentKeyEpoch()).toBe(2);
    expect(holdsEpoch(1)).toBe(true);
  });

  it('copies the keys in, so the caller may zero its map', () => {
    setLocalDataKey(keysOf(3).local);
    const ring = ringBelow(3);
    installKeyRing(3, ring);
    for (const keys of ring.values()) keys.local.fill(0);
    expect(isRingKey('local', keysOf(1).local)).toBe(true);
    expect(isRingKey('sync', keysOf(1).local)).toBe(false);
    const copies = ringKeyCopies();
    expect(copies.get(2)).toEqual(keysOf(2));
    copies.get(2)!.sync.fill(0);
    expect(ringKeyCopies().get(2)).toEqual(keysOf(2));
  });

  it('announces epoch changes only, and forgets the rotation time of another epoch', () => {
    const changes: [number, number][] = [];
    const stop = onKeyEpochChange((epoch, previous) => changes.push([epoch, previous]));
    try {
      setLocalDataKey(keysOf(3).local);
      installKeyRing(3, ringBelow(3), 1000);
      installKeyRing(3, ringBelow(3));
      expect(keyRingRotatedAt()).toBe(1000);
      installKeyRing(4, ringBelow(4));
      expect(keyRingRotatedAt()).toBeNull();
      installKeyRing(4, ringBelow(4), Number.POSITIVE_INFINITY);
      expect(keyRingRotatedAt()).toBeNull();
      noteKeyRingRotatedAt(2000);
      expect(keyRingRotatedAt()).toBe(2000);
      noteKeyRingRotatedAt(Number.NaN);
      expect(keyRingRotatedAt()).toBe(2000);
      clearKeyRing();
      expect(changes).toEqual([
        [3, 1],
        [4, 3],
        [1, 4],
      ]);
    } finally {
      stop();
    }
  });
});

describe('epoch bookkeeping', () => {
  it('knows whether every earlier epoch is held', () => {
    expect(holdsEveryEpoch()).toBe(true);
    setLocalDataKey(keysOf(3).local);
    installKeyRing(3, ringBelow(3, [1]));
    expect(holdsEveryEpoch()).toBe(false);
    installKeyRing(3, ringBelow(3));
    expect(holdsEveryEpoch()).toBe(true);
    noteAccountEpoch(4);
    expect(holdsEveryEpoch()).toBe(false);
    expect(accountKeyEpoch()).toBe(4);
    noteAccountEpoch(2);
    noteAccountEpoch(4.5);
    expect(accountKeyEpoch()).toBe(4);
    clearKeyRing();
    expect(accountKeyEpoch()).toBe(1);
  });

  it.each([
    [undefined, 1],
    [null, 1],
    [1, 1],
    [7, 7],
    [0, Number.NaN],
    [1.5, Number.NaN],
    ['2', Number.NaN],
    [Number.MAX_SAFE_INTEGER + 1, Number.NaN],
  ])('reads the epoch mark %j as %j', (mark, epoch) => {
    expect(epochOf(mark)).toBe(epoch);
  });

  it('marks sealed values only above epoch 1', () => {
    expect(epochMarker()).toEqual({});
    expect(keyEpochColumn()).toEqual({});
    deviceAt(3);
    expect(epochMarker()).toEqual({ e: 3 });
    expect(keyEpochColumn()).toEqual({ key_epoch: 3 });
  });
});

afterEach(() => {
  vi.restoreAllMocks();
});
