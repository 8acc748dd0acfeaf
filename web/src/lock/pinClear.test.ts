import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { resetAuthEnvironment } from '../authStorage/environment';
import { buildPinVerifier, hasDuressRecord, hasPinVerifier, resetPinModuleState, setDuressPin, storePinVerifier } from '../authStorage/pin';
import { PHRASE_KEY, readPhrase, resetPhrasePersistState } from '../authStorage/phraseWrap';
import { buildPinWrap, hasPinRecord, pinWrapSettled, storePinWrap, unlockWithPin } from '../authStorage/pinWrap';
import { installFakes } from '../authStorage/testFixture';
import { generatePhrase } from '../crypto/phrase';
import { defaultSettings, type UserSettings } from '../settings/userSettings';
import { preparePinClear, rollbackPinClear } from './pinClear';

const phrase = generatePhrase();
const PIN = '5142';
let fakes: ReturnType<typeof installFakes>;
let synced: UserSettings;

describe('clearing the PIN with the recovery phrase', () => {
  beforeEach(async () => {
    fakes = installFakes();
    fakes.state.phrase = phrase;
    const verifier = await buildPinVerifier(PIN);
    storePinVerifier(verifier);
    const wrap = await buildPinWrap(phrase, PIN);
    storePinWrap(wrap, fakes.state.signOuts);
    await pinWrapSettled();
    expect(await setDuressPin('9999')).toBe(true);
    synced = { ...defaultSettings(), ...verifier, ...wrap, pinWrapIterations: wrap.pinWrapIterations ?? null, appLockEnabled: true };
  });
  afterEach(() => {
    resetPinModuleState();
    resetPhrasePersistState();
    resetAuthEnvironment();
  });

  test('stores the phrase first when the PIN wrap was its only copy, then removes every PIN record', async () => {
    const prepared = await preparePinClear(synced, phrase);
    expect(prepared).toMatchObject({ wrotePhrase: true, settings: { pinSalt: null, pinHash: null, pinWrapCiphertext: null, appLockEnabled: false } });
    expect(await readPhrase()).toBe(phrase);
    expect([hasPinRecord(), hasPinVerifier(), hasDuressRecord()]).toEqual([false, false, false]);
  });

  test('a phrase the device cannot store leaves the PIN as it was', async () => {
    vi.spyOn(fakes.local, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(await preparePinClear(synced, phrase)).toBeNull();
    vi.restoreAllMocks();
    expect([hasPinRecord(), hasPinVerifier(), hasDuressRecord()]).toEqual([true, true, true]);
  });

  test('a rollback puts the verifier, the wrap and the duress PIN back and forgets the phrase stored only for the clearing', async () => {
    const prepared = (await preparePinClear(synced, phrase))!;
    rollbackPinClear(prepared, synced);
    await pinWrapSettled();
    expect([hasPinRecord(), hasPinVerifier(), hasDuressRecord()]).toEqual([true, true, true]);
    expect(await unlockWithPin(PIN)).toBe(phrase);
    expect(fakes.local.getItem(PHRASE_KEY)).toBeNull();
  });
});
