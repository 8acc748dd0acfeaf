import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { resetAuthEnvironment } from '../authStorage/environment';
import { buildPinVerifier, resetPinModuleState, storePinVerifier, verifyPin } from '../authStorage/pin';
import { buildPinWrap, hasPinRecord, pinWrapSettled, removePinRecord, storePinWrap, unlockWithPin } from '../authStorage/pinWrap';
import { installFakes } from '../authStorage/testFixture';
import { generatePhrase } from '../crypto/phrase';
import { changePin, type PinSettingsWriter } from './pinChange';

const phrase = generatePhrase();
const OLD = '1111';
const NEW = '2222';
let fakes: ReturnType<typeof installFakes>;

function writer(fail = false) {
  const saved: unknown[] = [];
  const write: PinSettingsWriter = {
    save: (verifier, wrap) => {
      if (fail) throw new Error('quota');
      saved.push({ verifier, wrap });
    },
  };
  return { write, saved };
}

async function opens(pin: string): Promise<{ verifier: boolean; wrap: boolean }> {
  return { verifier: (await verifyPin(pin)).valid, wrap: (await unlockWithPin(pin)) === phrase };
}

describe('changing the PIN with the phrase wrapped under it', () => {
  beforeEach(async () => {
    fakes = installFakes();
    fakes.state.phrase = phrase;
    storePinVerifier(await buildPinVerifier(OLD));
    storePinWrap(await buildPinWrap(phrase, OLD), fakes.state.signOuts);
    await pinWrapSettled();
  });
  afterEach(() => {
    resetPinModuleState();
    resetAuthEnvironment();
  });

  test('the new PIN opens both the verifier and the wrap; the old one opens neither', async () => {
    const settings = writer();
    expect(await changePin({ secret: NEW, phrase }, settings.write)).toBe('saved');
    expect(settings.saved).toHaveLength(1);
    expect(settings.saved[0]).toMatchObject({ wrap: { pinWrapCiphertext: expect.any(String) } });
    expect(await opens(NEW)).toEqual({ verifier: true, wrap: true });
    expect(await opens(OLD)).toEqual({ verifier: false, wrap: false });
  });

  test.each([
    ['the settings record cannot be stored', { phrase, fail: true }],
    ['the phrase is not at hand', { phrase: null, fail: false }],
  ])('when %s nothing changes: the old PIN still opens both', async (_case, { phrase: given, fail }) => {
    expect(await changePin({ secret: NEW, phrase: given }, writer(fail).write)).toBe('failed');
    expect(await opens(OLD)).toEqual({ verifier: true, wrap: true });
    expect(await opens(NEW)).toEqual({ verifier: false, wrap: false });
  });

  test('a sign-out while the records were built drops the change', async () => {
    const pending = changePin({ secret: NEW, phrase }, writer().write);
    fakes.state.signOuts += 1;
    expect(await pending).toBe('aborted');
    expect((await verifyPin(OLD)).valid).toBe(true);
  });

  test('without a wrapped phrase only the verifier changes', async () => {
    removePinRecord();
    const settings = writer();
    expect(await changePin({ secret: NEW, phrase: null }, settings.write)).toBe('saved');
    expect(settings.saved[0]).toMatchObject({ wrap: null });
    expect(hasPinRecord()).toBe(false);
    expect((await verifyPin(NEW)).valid).toBe(true);
  });
});
