import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, test, vi } from 'vitest';
import '../i18n';
import { generatePhrase } from '../crypto/phrase';
import type { ChangeResult } from './changeController';
import { PhraseChangeError, type ChangeActor, type ChangeState, type PreparedChange } from './phraseChange';
import { PhraseChangeWizard, type WizardDeps } from './PhraseChangeWizard';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function type(input: HTMLInputElement, value: string) {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

const PHRASE = generatePhrase();
const withPin: ChangeState = {
  custodial: false,
  logins: [],
  factors: [],
  connections: [],
  signInPasskeys: 0,
  settings: { nonce: 'n', keyEpoch: 1, plain: { pinWrapSalt: 's', pinWrapIV: 'i', pinWrapCiphertext: 'c' }, localRev: 0 },
  storage: null,
};

function harness(options: { prepare?: WizardDeps['prepare']; change?: (call: number) => ChangeResult; again?: () => ChangeResult }) {
  const prepared = {} as PreparedChange;
  let changes = 0;
  const deps: WizardDeps = {
    online: () => true,
    demo: false,
    pinIsPasscode: () => false,
    pinLockSeconds: () => 0,
    actor: async () => ({}) as ChangeActor,
    readState: async () => withPin,
    newPhrase: () => PHRASE,
    prepare: vi.fn(options.prepare ?? (async () => prepared)),
    discard: vi.fn(),
    change: vi.fn(async () => (options.change ?? (() => ({ ok: true, epoch: 2 }) as ChangeResult))((changes += 1))),
    continueChange: vi.fn(async () => (options.again ?? (() => ({ ok: true, epoch: 2 }) as ChangeResult))()),
    leave: vi.fn(),
  };
  const host = document.createElement('div');
  document.body.append(host);
  let root: Root;
  const onClose = vi.fn();
  const view = {
    deps,
    onClose,
    step: () => host.querySelector('[data-phrase-change]')?.getAttribute('data-phrase-change'),
    text: () => host.textContent ?? '',
    click: async (action: string) => act(async () => (host.querySelector(`[data-action="${action}"]`) as HTMLButtonElement).click()),
    has: (action: string) => host.querySelector(`[data-action="${action}"]`) !== null,
    async mount() {
      await act(async () => {
        root = createRoot(host);
        root.render(<PhraseChangeWizard deps={deps} onClose={onClose} />);
      });
    },
    async pin(value: string) {
      await act(async () => type(host.querySelector('[data-change-pin]') as HTMLInputElement, value));
      await view.click('change-next');
    },
    async checkWords() {
      const words = PHRASE.split(' ');
      for (const input of host.querySelectorAll<HTMLInputElement>('[data-check-position]')) {
        await act(async () => type(input, words[Number(input.dataset.checkPosition) - 1]!));
      }
    },
    /** From the intro through the PIN, the phrase and the word check to the change. */
    async walk(pin = '1234') {
      await view.click('change-next');
      await view.pin(pin);
      await view.click('change-next');
      await view.checkWords();
      await view.click('change-run');
    },
  };
  return view;
}

afterEach(() => (document.body.innerHTML = ''));

describe('PhraseChangeWizard', () => {
  test('a wrong PIN returns to the PIN step with its text, and the right one changes the phrase', async () => {
    const view = harness({
      prepare: async (_actor, _state, input) => {
        if (input.pin !== '1234') throw new PhraseChangeError('pin_wrong');
        return {} as PreparedChange;
      },
    });
    await view.mount();
    expect(view.step()).toBe('intro');
    await view.walk('9999');
    expect(view.step()).toBe('pin');
    expect(view.text()).toContain('Incorrect PIN.');
    await view.pin('1234');
    await view.click('change-next');
    await view.click('change-run');
    expect(view.step()).toBe('done');
    expect(view.text()).toContain('Your account now uses the new phrase');
  });

  test('settings moved elsewhere: the retry replaces them', async () => {
    const view = harness({ change: (call) => (call === 1 ? { ok: false, reason: 'refused', code: 'phrase_change_settings_moved' } : { ok: true, epoch: 2 }) });
    await view.mount();
    await view.walk();
    expect(view.step()).toBe('failed');
    expect(view.text()).toContain('this time the phrase change replaces them');
    await view.click('change-retry');
    expect(view.step()).toBe('done');
    expect(vi.mocked(view.deps.prepare).mock.calls.map((call) => call[2].replaceSettings)).toEqual([undefined, true]);
  });

  test.each([
    ['phrase_change_too_many', 'Your phrase changed three times in the last 24 hours. Try again later.'],
    ['mfa_code_invalid', 'The 2FA code was not accepted. Try again.'],
    ['phrase_change_not_sent', 'The phrase did not change.'],
  ])('the failure %s shows its text', async (code, text) => {
    const view = harness({ change: () => ({ ok: false, reason: 'refused', code }) });
    await view.mount();
    await view.walk();
    expect(view.text()).toContain(text);
  });

  test('a lost answer keeps the wizard open until "Check again" lands', async () => {
    const view = harness({ change: () => ({ ok: false, reason: 'unknown' }) });
    await view.mount();
    await view.walk();
    expect(view.step()).toBe('unknown');
    expect(view.has('close-change')).toBe(false);
    await view.click('change-again');
    expect(view.step()).toBe('done');
    await view.click('close-change');
    expect(view.onClose).toHaveBeenCalled();
  });

  test('offline, the wizard does not start', async () => {
    const view = harness({});
    view.deps.online = () => false;
    await view.mount();
    expect(view.step()).toBe('blocked');
    expect(view.text()).toContain('Connect to the internet to change your phrase.');
  });
});
