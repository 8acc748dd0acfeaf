import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { resetAuthEnvironment } from '../authStorage/environment';
import { buildPinVerifier, resetPinModuleState, storePinVerifier } from '../authStorage/pin';
import { PHRASE_KEY, readPhrase, resetPhrasePersistState } from '../authStorage/phraseWrap';
import { buildPinWrap, hasPinRecord, isPinWrapSealed, pinWrapSettled, storePinWrap, unlockWithPin } from '../authStorage/pinWrap';
import { installFakes } from '../authStorage/testFixture';
import { generatePhrase } from '../crypto/phrase';
import { INCORRECT_PIN, SAVE_CHANGE_FAILED, SAVE_PHRASE_FAILED, turnAppLockOff, turnAppLockOn, type LockSettingsWriter } from './appLockToggle';

const phrase = generatePhrase();
const PIN = '4812';
let fakes: ReturnType<typeof installFakes>;

function writer(fail: 'enable' | 'disable' | null = null) {
  const calls: string[] = [];
  const write: LockSettingsWriter = {
    enable: (record) => {
      if (fail === 'enable') throw new Error('quota');
      calls.push(record === null ? 'enable' : 'enable+record');
    },
    disable: () => {
      if (fail === 'disable') throw new Error('quota');
      calls.push('disable');
    },
  };
  return { write, calls };
}

describe('turning the app lock on and off', () => {
  beforeEach(async () => {
    fakes = installFakes();
    fakes.state.phrase = phrase;
    storePinVerifier(await buildPinVerifier(PIN));
  });
  afterEach(() => {
    resetPinModuleState();
    resetPhrasePersistState();
    resetAuthEnvironment();
  });

  test('on: the right PIN wraps the phrase under it, sealed for the device, and sets the setting', async () => {
    const settings = writer();
    expect(await turnAppLockOn({ pin: '0000', phrase }, settings.write)).toEqual({ ok: false, error: INCORRECT_PIN });
    expect(hasPinRecord()).toBe(false);
    expect(await turnAppLockOn({ pin: PIN, phrase }, settings.write)).toEqual({ ok: true });
    expect(settings.calls).toEqual(['enable+record']);
    expect(isPinWrapSealed()).toBe(true);
    expect(await unlockWithPin(PIN)).toBe(phrase);
  });

  test('on: a settings record that cannot be stored leaves no PIN-wrapped copy behind', async () => {
    expect(await turnAppLockOn({ pin: PIN, phrase }, writer('enable').write)).toEqual({ ok: false, error: SAVE_CHANGE_FAILED });
    await pinWrapSettled();
    expect(hasPinRecord()).toBe(false);
  });

  describe('with the lock on', () => {
    beforeEach(async () => {
      fakes.state.appLock = true;
      storePinWrap(await buildPinWrap(phrase, PIN), fakes.state.signOuts);
      await pinWrapSettled();
    });

    test('off: the phrase is kept under the device wrap and the PIN-wrapped copy goes', async () => {
      const settings = writer();
      expect(await turnAppLockOff(phrase, settings.write)).toEqual({ ok: true });
      expect(settings.calls).toEqual(['disable']);
      expect(hasPinRecord()).toBe(false);
      expect(fakes.local.getItem(PHRASE_KEY)!.startsWith('zqwrap2:')).toBe(true);
      expect(await readPhrase()).toBe(phrase);
    });

    test('off: a device that refuses the phrase copy keeps the lock as it was', async () => {
      const setItem = fakes.local.setItem;
      vi.spyOn(fakes.local, 'setItem').mockImplementation((key, value) => {
        if (key === PHRASE_KEY) throw new Error('quota');
        setItem(key, value);
      });
      const settings = writer();
      expect(await turnAppLockOff(phrase, settings.write)).toEqual({ ok: false, error: SAVE_PHRASE_FAILED });
      expect(settings.calls).toEqual([]);
      expect(hasPinRecord()).toBe(true);
    });

    test('off: a settings record that cannot be stored takes the new phrase copy away again', async () => {
      expect(await turnAppLockOff(phrase, writer('disable').write)).toEqual({ ok: false, error: SAVE_CHANGE_FAILED });
      expect(hasPinRecord()).toBe(true);
      expect(fakes.local.getItem(PHRASE_KEY)).toBeNull();
    });
  });
});
