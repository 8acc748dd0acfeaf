import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { generatePhrase } from '../crypto/phrase';
import i18n, { ensureLocaleLoaded } from '../i18n';
import { resetAuthEnvironment } from './environment';
import { buildPinVerifier, pinLockStatus, recordPinFailure, resetPinModuleState, setDuressPin, storePinVerifier } from './pin';
import { PhrasePinGate, samePhrase, type PinRecovery } from './PhrasePinGate';
import { installFakes } from './testFixture';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let fakes: ReturnType<typeof installFakes>;
let verifier: Awaited<ReturnType<typeof buildPinVerifier>>;

beforeEach(async () => {
  localStorage.clear();
  resetPinModuleState();
  fakes = installFakes();
  verifier ??= await buildPinVerifier('4826');
  storePinVerifier(verifier);
});

afterEach(() => {
  document.body.innerHTML = '';
  resetAuthEnvironment();
});

type Settings = { pinSalt: string | null };

async function mount(props: { onDuress?: () => Promise<boolean>; recovery?: PinRecovery<Settings>; timeout?: number } = {}) {
  const host = document.createElement('div');
  document.body.append(host);
  const onCancel = vi.fn();
  await act(async () =>
    createRoot(host).render(
      <PhrasePinGate<Settings>
        pubkey="acct"
        pinCredential={`${verifier.pinSalt}:${verifier.pinHash}`}
        hasPin
        pinTimeoutMinutes={props.timeout ?? 5}
        onCancel={onCancel}
        onDuress={props.onDuress}
        recovery={props.recovery}
      >
        <p>the phrase</p>
      </PhrasePinGate>,
    ),
  );
  return { host, onCancel };
}

async function type(host: HTMLElement, value: string) {
  const input = host.querySelector('input')!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await settle(host);
}

/** The check stretches the PIN for a while: let time pass inside act until the gate is idle. */
async function settle(host: HTMLElement) {
  for (let round = 0; round < 800; round += 1) {
    await act(async () => void (await new Promise((resolve) => setTimeout(resolve, 25))));
    if (host.querySelector('form')?.getAttribute('aria-busy') !== 'true') return;
  }
  throw new Error('the gate stayed busy');
}

describe('the phrase PIN gate', () => {
  it('opens on the right PIN, keeps the window open, and asks again once it expires', async () => {
    const { host } = await mount();
    expect(host.textContent).toContain('PIN required');
    expect(host.textContent).toContain('Enter your 4-digit PIN to view your phrase.');
    await type(host, '4826');
    expect(host.textContent).toBe('the phrase');
    document.body.innerHTML = '';
    expect((await mount()).host.textContent).toBe('the phrase');
    document.body.innerHTML = '';
    fakes.clock.advance(6 * 60_000);
    expect((await mount()).host.textContent).toContain('PIN required');
  });

  it('counts a wrong PIN and shows the lockout from the fifth', async () => {
    const { host } = await mount();
    await type(host, '1111');
    expect(host.textContent).toContain('Incorrect PIN. Try again.');
    for (let count = 0; count < 3; count += 1) recordPinFailure();
    await type(host, '2222');
    expect(host.textContent).toContain('Too many attempts. Try again in 30s.');
    expect(host.textContent).toContain('Locked for 30s');
    // Locked out, even the right PIN is not checked.
    await type(host, '4826');
    expect(host.textContent).not.toContain('the phrase');
    expect(pinLockStatus().attempts).toBe(5);
  });

  it('runs the duress action for the duress PIN, never opens, and clears the failures', async () => {
    expect(await setDuressPin('0911')).toBe(true);
    recordPinFailure();
    const onDuress = vi.fn(async () => true);
    const { host } = await mount({ onDuress });
    await type(host, '0911');
    expect(onDuress).toHaveBeenCalledTimes(1);
    expect(host.textContent).toContain('PIN required');
    expect(pinLockStatus().attempts).toBe(0);
  });

  it('speaks the chosen language, counting down in it', async () => {
    await ensureLocaleLoaded('de');
    await act(async () => void (await i18n.changeLanguage('de')));
    try {
      const { host } = await mount();
      expect(host.querySelector('h2')?.textContent).toBe('PIN erforderlich');
      expect(host.textContent).toContain('Gib deine 4-stellige PIN ein, um deine Wiederherstellungsphrase anzuzeigen.');
      await type(host, '1111');
      expect(host.querySelector('[role="alert"]')?.textContent).toBe('Falsche PIN. Versuche es erneut.');
      for (let count = 0; count < 3; count += 1) recordPinFailure();
      await type(host, '2222');
      expect(host.querySelector('[role="alert"]')?.textContent).toBe('Zu viele Versuche. Versuche es in 30 s erneut.');
      expect(host.textContent).toContain('Gesperrt für 30 s');
    } finally {
      await act(async () => void (await i18n.changeLanguage('en')));
    }
  });
});

describe('clearing a forgotten PIN', () => {
  const phrase = generatePhrase();

  function recovery(saved: boolean) {
    const calls: string[] = [];
    const value: PinRecovery<Settings> = {
      phrase,
      userSettings: { pinSalt: 'salt' },
      onSettingsChange: async (next) => {
        calls.push(`save ${String(next.pinSalt)}`);
        return saved;
      },
      onCleared: () => calls.push('cleared'),
      preparePinClear: async (settings) => {
        calls.push('prepare');
        return { settings: { ...settings, pinSalt: null } };
      },
      rollbackPinClear: () => void calls.push('rollback'),
    };
    return { value, calls };
  }

  async function clearWith(typed: string, saved: boolean) {
    const { value, calls } = recovery(saved);
    const { host } = await mount({ recovery: value });
    const link = [...host.querySelectorAll('button')].find((button) => button.textContent === 'Forgot your PIN?')!;
    await act(async () => link.click());
    const area = host.querySelector('textarea')!;
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
    await act(async () => {
      setter.call(area, typed);
      area.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => host.querySelector('form')!.requestSubmit());
    await settle(host);
    return { host, calls };
  }

  it.each([
    ['the account phrase, oddly spaced', (text: string) => `  ${text.toUpperCase().replace(/ /g, '   ')} `, true, ['prepare', 'save null', 'cleared'], null],
    ['another phrase', () => generatePhrase(), true, [], 'That is not the recovery phrase for this account.'],
    ['the phrase, when saving fails', (text: string) => text, false, ['prepare', 'save null', 'rollback'], 'This device could not save the change, so nothing was changed. Try again.'],
  ])('typed %s', async (_, typed, saved, expectedCalls, message) => {
    const { host, calls } = await clearWith(typed(phrase), saved);
    expect(calls).toEqual(expectedCalls);
    if (message) expect(host.querySelector('[role="alert"]')?.textContent).toBe(message);
  });

  it('compares phrases after the sign-in normalisation', () => {
    expect(samePhrase(' Abandon  ability ', 'abandon ability')).toBe(true);
    expect(samePhrase('abandon ability', 'abandon able')).toBe(false);
  });
});
