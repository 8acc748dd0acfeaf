import { afterEach, describe, expect, it } from 'vitest';
import { bytesToBase64 } from '../crypto/encoding';
import { KeyEpochUnknown, clearKeyRing, installKeyRing } from '../crypto/keyRing';
import { randomBytes } from '../crypto/random';
import { encryptJson } from '../crypto/seal';
import { normalizeRemoteSettings, openSettingsRow, settingsRevOf } from './settingsSync';

const rowOf = (value: unknown, key: Uint8Array, keyEpoch?: number) => {
  const sealed = encryptJson(value, key);
  return { ciphertext: bytesToBase64(sealed.ciphertext), nonce: bytesToBase64(sealed.nonce), ...(keyEpoch ? { key_epoch: keyEpoch } : {}) };
};

afterEach(() => clearKeyRing());

describe('opening a settings row', () => {
  it('opens a row of the current epoch, and tells a row opened with an earlier ring key', () => {
    const current = randomBytes(32);
    expect(openSettingsRow(rowOf({ settingsRev: 3 }, current), current)).toEqual({ value: { settingsRev: 3 }, ring: false });

    const earlier = randomBytes(32);
    installKeyRing(2, new Map([[1, { sync: earlier, local: randomBytes(32), inbox: randomBytes(32) }]]));
    expect(openSettingsRow(rowOf({ settingsRev: 1 }, earlier), current)).toEqual({ value: { settingsRev: 1 }, ring: true });
  });

  it.each([
    ['a note payload', () => ({ key: randomBytes(32), ring: null, value: { title: 'x', bind: { id: 'n', kind: 'note' } }, claimed: undefined }), 'settings row: a note payload'],
    ['a row claiming the current epoch but sealed with an earlier key', () => ({ key: randomBytes(32), ring: randomBytes(32), value: { settingsRev: 1 }, claimed: 2 }), 'settings row: its key_epoch is not the epoch of its key'],
    ['a value that is not a record', () => ({ key: randomBytes(32), ring: null, value: [1, 2], claimed: undefined }), 'settings row: not an object'],
  ])('refuses %s', (_case, make, message) => {
    const { key, ring, value, claimed } = make();
    let sealWith = key;
    if (ring !== null) {
      installKeyRing(2, new Map([[1, { sync: ring, local: randomBytes(32), inbox: randomBytes(32) }]]));
      sealWith = ring;
    }
    expect(() => openSettingsRow(rowOf(value, sealWith, claimed), key)).toThrow(message);
  });

  it('refuses a row of an epoch this device does not hold, and one that does not open', () => {
    const key = randomBytes(32);
    expect(() => openSettingsRow(rowOf({}, key, 4), key)).toThrow(KeyEpochUnknown);
    expect(() => openSettingsRow(rowOf({}, randomBytes(32)), key)).toThrow();
  });
});

describe('reading what a remote record holds', () => {
  it.each([
    [{ settingsRev: 7 }, 7],
    [{ settingsRev: 7.9 }, 7],
    [{ settingsRev: -1 }, 0],
    [{ settingsRev: '7' }, 0],
    [{ settingsRev: Number.POSITIVE_INFINITY }, 0],
    [{}, 0],
    [null, 0],
  ])('the revision of %j is %i', (value, rev) => {
    expect(settingsRevOf(value)).toBe(rev);
  });

  it('a record a restore takes has its PIN credentials blanked', () => {
    const record = normalizeRemoteSettings({ pinSalt: 'salt', pinHash: 'hash', pinIterations: 100000, journalTitleSuffix: 'kept' });
    expect(record).toMatchObject({ pinSalt: null, pinHash: null, pinIterations: null, journalTitleSuffix: 'kept' });
  });
});
