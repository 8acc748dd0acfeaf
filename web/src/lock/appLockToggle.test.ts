import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { resetAuthEnvironment } from '../authStorage/environment';
import { buildPinVerifier, resetPinModuleState, storePinVerifier } from '../authStorage/pin';
import { PHRASE_KEY, persistPhrase, readPhrase, resetPhrasePersistState } from '../authStorage/phraseWrap';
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

  test('on: the right PIN wraps the phrase under it, sealed for the device, and the device-wrapped copy goes', async () => {
    expect(await persistPhrase(phrase)).toBe(true);
    const settings = writer();
    expect(await turnAppLockOn({ pin: '0000', phrase }, settings.write)).toEqual({ ok: false, error: INCORRECT_PIN });
    expect(hasPinRecord()).toBe(false);
    expect(fakes.local.getItem(PHRASE_KEY)!.startsWith('zqwrap2:')).toBe(true);
    expect(await turnAppLockOn({ pin: PIN, phrase }, settings.write)).toEqual({ ok: true });
    expect(settings.calls).toEqual(['enable+record']);
    expect(isPinWrapSealed()).toBe(true);
    // The device key alone no longer opens anything: only the PIN does.
    expect(fakes.local.getItem(PHRASE_KEY)).toBeNull();
    expect(fakes.memory.getItem(PHRASE_KEY)).toBeNull();
    expect(await readPhrase()).toBeNull();
    expect(await unlockWithPin(PIN)).toBe(phrase);
  });

  test('on: a settings record that cannot be stored leaves no PIN-wrapped copy behind and keeps the phrase copy', async () => {
    expect(await persistPhrase(phrase)).toBe(true);
    const copy = fakes.local.getItem(PHRASE_KEY);
    expect(await turnAppLockOn({ pin: PIN, phrase }, writer('enable').write)).toEqual({ ok: false, error: SAVE_CHANGE_FAILED });
    await pinWrapSettled();
    expect(hasPinRecord()).toBe(false);
    expect(fakes.local.getItem(PHRASE_KEY)).toBe(copy);
    expect(await readPhrase()).toBe(phrase);
  });

  test('on: a phrase copy that cannot be removed leaves the lock off and the device as it was', async () => {
    expect(await persistPhrase(phrase)).toBe(true);
    const removeItem = fakes.local.removeItem;
    vi.spyOn(fakes.local, 'removeItem').mockImplementation((key) => {
      if (key === PHRASE_KEY) throw new Error('denied');
      removeItem(key);
    });
    const settings = writer();
    expect(await turnAppLockOn({ pin: PIN, phrase }, settings.write)).toEqual({ ok: false, error: SAVE_CHANGE_FAILED });
    vi.restoreAllMocks();
    await pinWrapSettled();
    expect(settings.calls).toEqual([]);
    expect(hasPinRecord()).toBe(false);
    expect(await readPhrase()).toBe(phrase);
  });

  test('on: with a sealed PIN wrap already here, only the setting is set and the phrase copy goes', async () => {
    storePinWrap(await buildPinWrap(phrase, PIN), fakes.state.signOuts);
    await pinWrapSettled();
    expect(await persistPhrase(phrase)).toBe(true);
    const settings = writer();
    expect(await turnAppLockOn({ phrase }, settings.write)).toEqual({ ok: true });
    expect(settings.calls).toEqual(['enable']);
    expect(fakes.local.getItem(PHRASE_KEY)).toBeNull();
    expect(await unlockWithPin(PIN)).toBe(phrase);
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
