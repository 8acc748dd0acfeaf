import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { resetAuthEnvironment } from '../authStorage/environment';
import { pinLockStatus, resetPinModuleState, setDuressPin } from '../authStorage/pin';
import { buildPinWrap, pinWrapSettled, storePinWrap } from '../authStorage/pinWrap';
import { installFakes } from '../authStorage/testFixture';
import { generatePhrase } from '../crypto/phrase';
import i18n, { ensureLocaleLoaded } from '../i18n';
import { DEVICE_KEY_UNAVAILABLE_MESSAGE, KEYRING_CANCELLED_MESSAGE, LockScreen, WRONG_PHRASE_MESSAGE } from './LockScreen';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const phrase = generatePhrase();
const PIN = '2468';
let fakes: ReturnType<typeof installFakes>;
let root: Root | null = null;
let host: HTMLDivElement;

function typeInto(element: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  const prototype = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(prototype, 'value')!.set!.call(element, text);
  element.dispatchEvent(new Event('input', { bubbles: true }));
}

async function until(check: () => boolean): Promise<void> {
  for (let attempt = 0; attempt < 2_000 && !check(); attempt += 1) {
    await act(async () => new Promise((resolve) => setTimeout(resolve, 10)));
  }
  expect(check()).toBe(true);
}

const pinInput = () => host.querySelector<HTMLInputElement>('[data-pin-input]');
const message = () => host.querySelector('[data-lock-message]')?.textContent ?? null;

async function enterPin(pin: string): Promise<void> {
  await act(async () => typeInto(pinInput()!, pin));
  await act(async () => host.querySelector<HTMLButtonElement>('[data-action="unlock-pin"]')!.click());
  await until(() => pinInput()?.value === '' || pinInput() === null);
}

function renderLock(props: Partial<Parameters<typeof LockScreen>[0]> = {}) {
  const calls = { unlock: vi.fn(async (given: string) => given === phrase), verified: vi.fn(), duress: vi.fn() };
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() => root!.render(<LockScreen onUnlock={calls.unlock} onPinVerified={calls.verified} onDuress={calls.duress} {...props} />));
  return calls;
}

describe('the lock screen', () => {
  beforeEach(async () => {
    fakes = installFakes();
    fakes.state.phrase = phrase;
    storePinWrap(await buildPinWrap(phrase, PIN), fakes.state.signOuts);
    await pinWrapSettled();
  });
  afterEach(() => {
    act(() => root?.unmount());
    root = null;
    document.body.innerHTML = '';
    resetPinModuleState();
    resetAuthEnvironment();
  });

  test('the right PIN hands the wrapped phrase to the unlock', async () => {
    const calls = renderLock();
    await enterPin(PIN);
    expect(calls.unlock).toHaveBeenCalledWith(phrase, false);
    expect(pinLockStatus().attempts).toBe(0);
  });

  test('ten wrong PINs, with lock-outs that disable the field between them, lead to the recovery form', async () => {
    renderLock();
    for (let failure = 1; failure <= 10; failure += 1) {
      const status = pinLockStatus();
      if (status.locked) {
        await until(() => host.querySelector('[data-lockout]') !== null);
        expect(pinInput()!.disabled).toBe(true);
        expect(host.querySelector('[data-lockout]')!.textContent).toBe(`Too many attempts. Try again in ${status.secondsLeft}s.`);
        fakes.clock.advance(status.secondsLeft * 1_000);
        await until(() => pinInput()?.disabled === false);
      }
      await enterPin('1111');
      if (failure < 10) expect(message()).toBe('Incorrect PIN. Try again.');
    }
    await until(() => host.querySelector('[data-recovery-form]') !== null);
    expect(host.querySelector('[data-recovery-form] h2')!.textContent).toBe('Recovery phrase');
  }, 60_000);

  test('the recovery form refuses an invalid phrase and another account\'s phrase', async () => {
    const calls = renderLock();
    await act(async () => host.querySelector<HTMLButtonElement>('[data-action="use-phrase"]')!.click());
    const field = host.querySelector<HTMLTextAreaElement>('[data-phrase-input]')!;
    await act(async () => typeInto(field, 'not a phrase'));
    await act(async () => host.querySelector<HTMLButtonElement>('[data-action="unlock-phrase"]')!.click());
    expect(message()).toBe('Invalid phrase. Check spelling and word order.');
    await act(async () => typeInto(field, generatePhrase()));
    await act(async () => host.querySelector<HTMLButtonElement>('[data-action="unlock-phrase"]')!.click());
    await until(() => message() === WRONG_PHRASE_MESSAGE);
    await act(async () => typeInto(field, phrase.toUpperCase()));
    await act(async () => host.querySelector<HTMLButtonElement>('[data-action="unlock-phrase"]')!.click());
    expect(calls.unlock).toHaveBeenLastCalledWith(phrase, true);
  });

  test('the duress PIN runs the duress action and never opens the account', async () => {
    expect(await setDuressPin('1357')).toBe(true);
    const calls = renderLock();
    await act(async () => typeInto(pinInput()!, '1357'));
    await act(async () => host.querySelector<HTMLButtonElement>('[data-action="unlock-pin"]')!.click());
    await until(() => calls.duress.mock.calls.length === 1);
    expect(calls.unlock).not.toHaveBeenCalled();
  });

  test.each([
    ['a dismissed keyring prompt', 'cancelled', KEYRING_CANCELLED_MESSAGE, true],
    ['a device key that is gone', 'gone', DEVICE_KEY_UNAVAILABLE_MESSAGE, false],
  ])('%s keeps the screen, is not a wrong PIN, and says so', async (_name, failure, text, forgotShown) => {
    fakes.keyStore.openFailures.set('*', failure);
    // the sealed copy needs the device key to open
    expect(fakes.local.getItem('tessellarium.pin.wrapped')!.startsWith('zqdev1:')).toBe(true);
    const calls = renderLock();
    await enterPin(PIN);
    expect(message()).toBe(text);
    expect(pinLockStatus().attempts).toBe(0);
    expect(calls.unlock).not.toHaveBeenCalled();
    expect(host.querySelector('[data-action="forgot"]') !== null).toBe(forgotShown);
  });

  test('speaks the chosen language, keeping the product mark in the heading', async () => {
    await ensureLocaleLoaded('de');
    await act(async () => void (await i18n.changeLanguage('de')));
    try {
      renderLock();
      const heading = host.querySelector('h1')!;
      expect(heading.textContent).toBe('Tessellarium entsperren');
      expect(heading.querySelector('strong.zq-brand')?.textContent).toBe('Tessellarium');
      await enterPin('1111');
      expect(message()).toBe('Falsche PIN. Versuche es erneut.');
    } finally {
      await act(async () => void (await i18n.changeLanguage('en')));
    }
  });
});
