import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetAuthEnvironment } from './environment';
import {
  applySyncedPinVerifier,
  appWindowExpired,
  buildPinVerifier,
  checkPinWithDuress,
  clearPinFailures,
  clearUnlockState,
  closePinWindowIfExpired,
  forgetRelockedNote,
  gateNoteFresh,
  hasDuressRecord,
  isNoteRelocked,
  markPinUnlocked,
  PIN_ITERATIONS_FIELD,
  PIN_UNLOCKED_AT,
  pinLockStatus,
  pinRehashSettled,
  pinWindowExpired,
  recordPinFailure,
  relockNote,
  relockNoteFromGate,
  resetPinModuleState,
  setDuressPin,
  settleFreshGatedNotes,
  storePinVerifier,
  takePendingPinRehash,
  verifyPin,
} from './pin';
import { derivePinHash, isPasscode, isSecretComplete, isValidPasscode, passcodeRules } from './secretKind';
import { bytesToBase64 } from '../crypto/encoding';
import { randomBytes } from '../crypto/random';
import { installFakes } from './testFixture';

let fakes: ReturnType<typeof installFakes>;

beforeEach(() => {
  localStorage.clear();
  resetPinModuleState();
  fakes = installFakes();
});

afterEach(() => resetAuthEnvironment());

describe('secret kinds', () => {
  it.each([
    ['0000', false, false],
    ['9876', false, false],
    ['12345', true, false],
    ['12345678', true, false],
    ['abcd1234', true, true],
    ['pass word', true, true],
    ['e\u0301e\u0301e\u0301e\u0301', true, false],
    ['a'.repeat(256), true, true],
    ['a'.repeat(257), true, false],
    ['😀'.repeat(256), true, true],
  ])('%j: passcode %s, valid passcode %s', (secret, passcode, valid) => {
    expect(isPasscode(secret)).toBe(passcode);
    expect(isValidPasscode(secret)).toBe(valid);
  });

  it('wipes the UTF-8 copy of the PIN once the platform has made its key, and still derives the same hash', async () => {
    const salt = new Uint8Array(16).fill(7);
    const expected = await derivePinHash('2468', salt, 1_000);
    const seen: Uint8Array[] = [];
    const importKey = globalThis.crypto.subtle.importKey.bind(globalThis.crypto.subtle) as (...args: unknown[]) => Promise<CryptoKey>;
    const spy = vi.spyOn(globalThis.crypto.subtle, 'importKey').mockImplementation(((...args: unknown[]) => {
      seen.push(args[1] as Uint8Array);
      return importKey(...args);
    }) as never);
    try {
      expect(await derivePinHash('2468', salt, 1_000)).toEqual(expected);
    } finally {
      spy.mockRestore();
    }
    expect(seen).toHaveLength(1);
    expect(seen[0]!.length).toBe(4);
    expect([...seen[0]!]).toEqual([0, 0, 0, 0]);
  });

  it('reports each passcode rule on its own', () => {
    expect(passcodeRules('1234567')).toEqual({ longEnough: false, notOnlyDigits: false, notTooLong: true });
    expect(isSecretComplete('pin', '123')).toBe(false);
    expect(isSecretComplete('pin', '1234')).toBe(true);
    expect(isSecretComplete('passcode', 'a')).toBe(true);
  });
});

describe('lockout', () => {
  it('locks from the fifth failure for 30 s, doubling up to an hour', () => {
    const seen = Array.from({ length: 13 }, () => recordPinFailure());
    expect(seen.map(({ locked, secondsLeft }) => (locked ? secondsLeft : 0))).toEqual([
      0, 0, 0, 0, 30, 60, 120, 240, 480, 960, 1920, 3600, 3600,
    ]);
    expect(seen[12]).toEqual({ locked: true, secondsLeft: 3600, attempts: 13 });
  });

  it('counts down on the clock, survives a restart and ends after the lock time', () => {
    for (let count = 0; count < 5; count += 1) recordPinFailure();
    fakes.clock.advance(29_500);
    expect(pinLockStatus()).toEqual({ locked: true, secondsLeft: 1, attempts: 5 });
    // The counter lives in local storage, not in the page.
    resetPinModuleState();
    fakes.clock.advance(500);
    expect(pinLockStatus()).toEqual({ locked: false, secondsLeft: 0, attempts: 5 });
    expect(recordPinFailure()).toEqual({ locked: true, secondsLeft: 60, attempts: 6 });
    clearPinFailures();
    expect(pinLockStatus()).toEqual({ locked: false, secondsLeft: 0, attempts: 0 });
  });

  it('never shows more than an hour for a lock set far ahead', () => {
    fakes.local.setItem('tessellarium.pinLockedUntil', String(fakes.clock.now + 10 * 3_600_000));
    expect(pinLockStatus().secondsLeft).toBe(3600);
  });
});

describe('the verifier', () => {
  it('accepts the PIN it was built from and nothing else', async () => {
    expect(storePinVerifier(await buildPinVerifier('4826'))).not.toBeNull();
    expect(await verifyPin('4826')).toEqual({ valid: true, needsRehash: false });
    expect(await verifyPin('4827')).toEqual({ valid: false, needsRehash: false });
    expect(await verifyPin('')).toEqual({ valid: false, needsRehash: false });
  });

  it.each([
    ['without a stated count', null],
    ['stating 600,000', '600000'],
  ])('checks an older verifier %s at 100,000 and prepares an upgrade', async (_, stated) => {
    const salt = randomBytes(16);
    const pinSalt = bytesToBase64(salt);
    const pinHash = bytesToBase64(await derivePinHash('1111', salt, 100_000));
    fakes.local.setItem('tessellarium.pinSalt', pinSalt);
    fakes.local.setItem('tessellarium.pinHash', pinHash);
    if (stated) fakes.local.setItem(PIN_ITERATIONS_FIELD, stated);
    expect(await verifyPin('1111')).toEqual({ valid: true, needsRehash: true });
    await pinRehashSettled();
    if (stated) expect(fakes.local.getItem(PIN_ITERATIONS_FIELD)).toBe('100000');
    const rehash = takePendingPinRehash();
    expect(rehash?.from).toEqual({ pinSalt, pinHash });
    expect(rehash?.to.pinIterations).toBe(600_000);
    storePinVerifier(rehash!.to);
    expect(await verifyPin('1111')).toEqual({ valid: true, needsRehash: false });
  });

  it('drops a prepared upgrade when the verifier changed meanwhile', async () => {
    const salt = randomBytes(16);
    fakes.local.setItem('tessellarium.pinSalt', bytesToBase64(salt));
    fakes.local.setItem('tessellarium.pinHash', bytesToBase64(await derivePinHash('1111', salt, 100_000)));
    const replacement = await buildPinVerifier('2222');
    expect((await verifyPin('1111')).valid).toBe(true);
    storePinVerifier(replacement);
    await pinRehashSettled();
    expect(takePendingPinRehash()).toBeNull();
  });
});

describe('the duress PIN', () => {
  const mainSaysValid = async () => ({ valid: true });

  it.each([
    ['parallel', false],
    ['sequential', true],
  ])('wins over a valid main PIN (%s)', async (_, sequential) => {
    expect(await setDuressPin('0911')).toBe(true);
    const calls: string[] = [];
    const result = await checkPinWithDuress(
      '0911',
      async (secret) => {
        calls.push(secret);
        return mainSaysValid();
      },
      { sequential },
    );
    expect(result).toEqual({ duress: true });
    expect(calls).toEqual(sequential ? [] : ['0911']);
  });

  it('swallows a failing main check when the duress PIN matches, and passes it on otherwise', async () => {
    expect(await setDuressPin('0911')).toBe(true);
    const failing = async () => Promise.reject(new Error('storage'));
    expect(await checkPinWithDuress('0911', failing)).toEqual({ duress: true });
    await expect(checkPinWithDuress('1234', failing)).rejects.toThrow('storage');
    expect(await checkPinWithDuress('1234', mainSaysValid)).toEqual({ duress: false, main: { valid: true } });
  });

  it.each([
    ['an untrusted device', () => void (fakes.state.trusted = false), true],
    ['a local-only vault', () => void (fakes.state.syncs = false), false],
  ])('does not count on %s', async (_, change, kept) => {
    expect(await setDuressPin('0911')).toBe(true);
    change();
    expect(await checkPinWithDuress('0911', mainSaysValid)).toEqual({ duress: false, main: { valid: true } });
    expect(await setDuressPin('0912')).toBe(false);
    expect(hasDuressRecord()).toBe(kept);
  });

  it('is removed when the synced verifier changes kind', async () => {
    expect(await setDuressPin('0911')).toBe(true);
    applySyncedPinVerifier({ ...(await buildPinVerifier('4826')) });
    expect(hasDuressRecord()).toBe(true);
    applySyncedPinVerifier({ ...(await buildPinVerifier('a longer passcode')) });
    expect(hasDuressRecord()).toBe(false);
  });
});

describe('re-entry windows', () => {
  it.each([
    ['5 minutes, opened 4 minutes ago', 5, 4, false],
    ['5 minutes, opened 5 minutes ago', 5, 5, false],
    ['5 minutes, opened 6 minutes ago', 5, 6, true],
    ['until restart, opened a day ago', -1, 24 * 60, false],
    ['0 minutes, opened just now', 0, 0, true],
  ])('%s: expired %s', (_, minutes, ageMinutes, expired) => {
    markPinUnlocked();
    fakes.clock.advance(ageMinutes * 60_000);
    expect(pinWindowExpired(minutes)).toBe(expired);
    expect(appWindowExpired(minutes)).toBe(expired);
  });

  it('leaves the stamp under a timeout of 0 until it is closed explicitly', () => {
    markPinUnlocked();
    expect(pinWindowExpired(0)).toBe(true);
    expect(fakes.session.getItem(PIN_UNLOCKED_AT)).not.toBeNull();
    expect(closePinWindowIfExpired(0)).toBe(true);
    expect(fakes.session.getItem(PIN_UNLOCKED_AT)).toBeNull();
  });

  it('removes a stamp from the future or one that cannot be read', () => {
    for (const stamp of [String(fakes.clock.now + 60_000), 'soon']) {
      fakes.session.setItem(PIN_UNLOCKED_AT, stamp);
      expect(pinWindowExpired(-1)).toBe(true);
      expect(fakes.session.getItem(PIN_UNLOCKED_AT)).toBeNull();
    }
  });

  it('drops a window that had expired under the timeout in force before a change', () => {
    expect(pinWindowExpired(1)).toBe(true);
    markPinUnlocked();
    fakes.clock.advance(2 * 60_000);
    // Expired under 1 minute: a longer timeout chosen afterwards does not reopen it.
    expect(pinWindowExpired(10)).toBe(true);
    markPinUnlocked();
    fakes.clock.advance(2 * 60_000);
    expect(pinWindowExpired(10)).toBe(false);
  });

  it('ends every window and relock list at once and tells the page', () => {
    const heard: string[] = [];
    window.addEventListener('zq-security-clear', () => heard.push('clear'), { once: true });
    markPinUnlocked();
    relockNote('n1');
    clearUnlockState();
    expect(pinWindowExpired(-1)).toBe(true);
    expect(isNoteRelocked('n1')).toBe(false);
    expect(heard).toEqual(['clear']);
  });
});

describe('relock lists', () => {
  it('settles notes gated fresh but keeps those relocked before', () => {
    relockNote('old');
    gateNoteFresh('old');
    gateNoteFresh('new');
    expect(isNoteRelocked('new')).toBe(true);
    settleFreshGatedNotes();
    expect(isNoteRelocked('old')).toBe(true);
    expect(isNoteRelocked('new')).toBe(false);

    gateNoteFresh('again');
    relockNoteFromGate('again');
    settleFreshGatedNotes();
    expect(isNoteRelocked('again')).toBe(true);
    forgetRelockedNote('again');
    expect(isNoteRelocked('again')).toBe(false);
  });

  it('reads a damaged list as empty and ignores entries that are not text', () => {
    fakes.session.setItem('tessellarium.relockedNotes', '{broken');
    expect(isNoteRelocked('x')).toBe(false);
    fakes.session.setItem('tessellarium.relockedNotes', JSON.stringify([1, 'x', null]));
    expect(isNoteRelocked('x')).toBe(true);
  });
});
