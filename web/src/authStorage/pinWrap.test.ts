import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { readAuthLog } from '../core/authLog';
import { base64ToBytes, bytesToBase64, utf8Bytes } from '../crypto/encoding';
import { generatePhrase } from '../crypto/phrase';
import { randomBytes } from '../crypto/random';
import { aesGcmEncrypt } from './deviceKeys';
import { resetAuthEnvironment } from './environment';
import {
  applySyncedPinWrap,
  buildPinWrap,
  hasPinRecord,
  isPinWrapSealed,
  localPinWrapMatches,
  openPinWrapRecord,
  PIN_ITERATIONS_KEY,
  PIN_SALT_KEY,
  PIN_WRAPPED_KEY,
  pinRecordIsPasscode,
  pinWrapOpensHere,
  pinWrapSettled,
  storePinWrap,
  textTag,
  unlockWithPin,
  type PinWrapRecord,
} from './pinWrap';
import { derivePinKey } from './secretKind';
import { installFakes } from './testFixture';

let fakes: ReturnType<typeof installFakes>;
const phrase = generatePhrase();

beforeEach(() => {
  localStorage.clear();
  fakes = installFakes();
  fakes.state.phrase = phrase;
});

afterEach(() => resetAuthEnvironment());

/** A record as an older version made it: stretched with the given count. */
async function recordWithIterations(pin: string, iterations: number, stated?: number): Promise<PinWrapRecord> {
  const salt = randomBytes(16);
  const iv = randomBytes(12);
  const key = await derivePinKey(pin, salt, iterations);
  const sealed = await aesGcmEncrypt(key, iv, utf8Bytes(phrase));
  return {
    pinWrapSalt: bytesToBase64(salt),
    pinWrapIV: bytesToBase64(iv),
    pinWrapCiphertext: bytesToBase64(sealed),
    ...(stated === undefined ? {} : { pinWrapIterations: stated }),
  };
}

async function storeAndSettle(record: PinWrapRecord, seal?: string | null) {
  storePinWrap(record, fakes.state.signOuts, seal);
  await pinWrapSettled();
}

describe('tags', () => {
  it.each([
    ['abc', '1a47e90b.3'],
    ['', '811c9dc5.0'],
  ])('tags %j as %s', (text, tag) => {
    expect(textTag(text)).toBe(tag);
  });

  it('tags UTF-16 code units, not bytes', () => {
    expect(textTag('😀').endsWith('.2')).toBe(true);
    expect(textTag('😀')).not.toBe(textTag('😁'));
  });
});

describe('building and opening a record', () => {
  it.each([
    ['a four-digit PIN', '0042', 16, false],
    ['five digits', '12345', 24, true],
    ['letters and digits', 'abcd1234', 24, true],
  ])('salts %s (%s) with %i bytes', async (_, pin, saltBytes, passcode) => {
    const record = await buildPinWrap(phrase, pin);
    expect(base64ToBytes(record.pinWrapSalt)).toHaveLength(saltBytes);
    expect(record.pinWrapIterations).toBe(600_000);
    expect(await openPinWrapRecord(record, pin)).toBe(phrase);
    expect(await openPinWrapRecord(record, pin === '0042' ? '0043' : `${pin}x`)).toBeNull();
    await storeAndSettle(record, null);
    expect(pinRecordIsPasscode()).toBe(passcode);
  });

  it('opens a record without a count at 100,000 iterations', async () => {
    const record = await recordWithIterations('2580', 100_000);
    expect(await openPinWrapRecord(record, '2580')).toBe(phrase);
  });
});

describe('the local copy and its device seal', () => {
  it('seals the stored ciphertext on the desktop, tagged with the ciphertext', async () => {
    const record = await buildPinWrap(phrase, '1357');
    await storeAndSettle(record);
    const stored = fakes.local.getItem(PIN_WRAPPED_KEY)!;
    expect(stored.startsWith('zqdev1:')).toBe(true);
    const fields = stored.slice('zqdev1:'.length).split(':');
    expect(fields).toHaveLength(4);
    expect(fields[3]).toBe(textTag(record.pinWrapCiphertext));
    expect(isPinWrapSealed()).toBe(true);
    expect(localPinWrapMatches(record)).toBe(true);
    expect(await pinWrapOpensHere()).toBe(true);
    expect(await unlockWithPin('1357')).toBe(phrase);
    // The same record arriving with the synced settings keeps its seal.
    applySyncedPinWrap(record);
    await pinWrapSettled();
    expect(fakes.local.getItem(PIN_WRAPPED_KEY)).toBe(stored);
  });

  it('adopts a synced record and seals it, but only on a trusted device with a session', async () => {
    const record = await buildPinWrap(phrase, '1357');
    fakes.state.trusted = false;
    applySyncedPinWrap(record);
    expect(hasPinRecord()).toBe(false);
    fakes.state.trusted = true;
    applySyncedPinWrap(record);
    await pinWrapSettled();
    expect(isPinWrapSealed()).toBe(true);
    expect(localPinWrapMatches(record)).toBe(true);
  });

  it('keeps a plain copy in a browser and in demo mode', async () => {
    for (const options of [{ native: false }, { demo: true }]) {
      fakes = installFakes(options);
      const record = await buildPinWrap(phrase, '1357');
      await storeAndSettle(record);
      expect(isPinWrapSealed()).toBe(false);
      expect(hasPinRecord()).toBe(true);
      expect(await unlockWithPin('1357')).toBe(phrase);
    }
    expect(fakes.local.getItem(`${PIN_WRAPPED_KEY}.demo`)).not.toBeNull();
  });

  it('keeps the plain copy and logs it when the seal cannot be made', async () => {
    fakes.keyStore.createFailure = 'unsupported';
    await storeAndSettle(await buildPinWrap(phrase, '1357'));
    expect(isPinWrapSealed()).toBe(false);
    expect(readAuthLog().map((entry) => entry.event)).toEqual(['auth:pin-wrap-seal-fallback']);
    expect(await fakes.kv.get('deviceKeyMissing')).toBeUndefined();
  });

  it.each([
    ['an altered tag', (seal: string) => seal.replace(/:[0-9a-f]+\.(\d+)$/, ':0.$1'), 'device-key-unavailable'],
    ['a key that is gone', (seal: string) => (fakes.keyStore.secrets.clear(), seal), 'device-key-unavailable'],
    ['a cancelled keyring prompt', (seal: string) => (fakes.keyStore.openFailures.set('*', 'cancelled'), seal), 'keyring-cancelled'],
  ])('answers a seal with %s without counting a wrong PIN', async (_, damage, answer) => {
    await storeAndSettle(await buildPinWrap(phrase, '1357'));
    fakes.local.setItem(PIN_WRAPPED_KEY, damage(fakes.local.getItem(PIN_WRAPPED_KEY)!));
    fakes.keyStore.calls = [];
    expect(await unlockWithPin('1357')).toBe(answer);
    // The user agent names Linux: the key store may ask, so one interactive attempt.
    expect(fakes.keyStore.calls.map((call) => call.args?.interactive)).toEqual([true]);
  });

  it('never takes the ciphertext of another record from a seal', async () => {
    const first = await buildPinWrap(phrase, '1357');
    await storeAndSettle(first);
    const firstSeal = fakes.local.getItem(PIN_WRAPPED_KEY)!;
    const second = await buildPinWrap(phrase, '1357');
    await storeAndSettle(second);
    // The first seal next to the second record's salt and IV.
    fakes.local.setItem(PIN_WRAPPED_KEY, firstSeal);
    expect(await unlockWithPin('1357')).toBe('device-key-unavailable');
  });

  it('opens non-interactively twice, 600 ms apart, away from Linux', async () => {
    fakes = installFakes({ userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' });
    await storeAndSettle(await buildPinWrap(phrase, '1357'));
    fakes.keyStore.secrets.clear();
    fakes.keyStore.calls = [];
    expect(await unlockWithPin('1357')).toBe('device-key-unavailable');
    expect(fakes.keyStore.calls.map((call) => call.args?.interactive)).toEqual([false, false]);
    expect(fakes.sleeps).toContain(600);
  });
});

describe('unlocking', () => {
  it('answers nothing for a wrong PIN and leaves the record as it was', async () => {
    await storeAndSettle(await buildPinWrap(phrase, '1357'));
    const snapshot = new Map(fakes.local.entries);
    expect(await unlockWithPin('7531')).toBeNull();
    await pinWrapSettled();
    expect(fakes.local.entries).toEqual(snapshot);
  });

  it('answers nothing without a record', async () => {
    expect(await unlockWithPin('1357')).toBeNull();
  });

  it.each([
    ['without a stated count', undefined],
    ['stating 600,000 though made with 100,000', 600_000],
  ])('upgrades a 100,000-iteration record %s', async (_, stated) => {
    fakes = installFakes({ native: false });
    const old = await recordWithIterations('2468', 100_000, stated);
    await storeAndSettle(old);
    const upgrades: [PinWrapRecord, unknown][] = [];
    expect(await unlockWithPin('2468', (record, previous) => upgrades.push([record, previous]))).toBe(phrase);
    await pinWrapSettled();
    expect(upgrades).toHaveLength(1);
    const [record, previous] = upgrades[0]!;
    expect(record.pinWrapIterations).toBe(600_000);
    expect(previous).toEqual({ pinWrapSalt: old.pinWrapSalt, pinWrapCiphertext: old.pinWrapCiphertext });
    expect(fakes.local.getItem(PIN_ITERATIONS_KEY)).toBe('600000');
    expect(fakes.local.getItem(PIN_SALT_KEY)).toBe(record.pinWrapSalt);
    expect(await unlockWithPin('2468')).toBe(phrase);
  });

  it('does not overwrite a record another tab replaced during the upgrade', async () => {
    fakes = installFakes({ native: false });
    await storeAndSettle(await recordWithIterations('2468', 100_000));
    const upgrades: unknown[] = [];
    const other = await buildPinWrap(phrase, '9999');
    expect(await unlockWithPin('2468', (record) => upgrades.push(record))).toBe(phrase);
    // Stored at once, while the upgrade is still stretching the PIN.
    storePinWrap(other, fakes.state.signOuts, null);
    await pinWrapSettled();
    expect(upgrades).toEqual([]);
    expect(localPinWrapMatches(other)).toBe(true);
  });
});

describe('storing', () => {
  it('refuses after a sign-out and leaves the previous copy', async () => {
    const stamp = fakes.state.signOuts;
    fakes.state.signOuts += 1;
    expect(() => storePinWrap({ pinWrapSalt: 'AAAA', pinWrapIV: 'AAAA', pinWrapCiphertext: 'AAAA' }, stamp)).toThrow(
      'Signed out while the PIN wrap was built.',
    );
    expect(hasPinRecord()).toBe(false);
  });

  it('gives an undo that puts the previous copy back', async () => {
    const first = await buildPinWrap(phrase, '1111');
    await storeAndSettle(first, null);
    const undo = storePinWrap(await buildPinWrap(phrase, '2222'), fakes.state.signOuts, null);
    await pinWrapSettled();
    undo();
    await pinWrapSettled();
    expect(localPinWrapMatches(first)).toBe(true);
    expect(await unlockWithPin('1111')).toBe(phrase);
  });
});
