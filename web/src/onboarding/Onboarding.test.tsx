import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { PUBLISHED_PHRASE_MESSAGE } from '../account/publishedPhrases';
import type { SignInResult } from '../account/signIn';
import { isValidPhrase } from '../crypto/phrase';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const layer = vi.hoisted(() => ({
  signInWithPhrase: vi.fn<(phrase: string, options: unknown) => Promise<SignInResult>>(),
  createLocalVault: vi.fn<(phrase: string) => Promise<SignInResult>>(),
  storedPhrase: vi.fn<(interactive: boolean) => Promise<string | null>>(),
  holdsLocalOnlyVault: vi.fn<() => Promise<boolean>>(),
  unlockLocally: vi.fn<(phrase: string) => Promise<boolean>>(),
  phraseStored: false,
  desktop: true,
}));
vi.mock('../account/signInLayer', () => ({
  signInWithPhrase: layer.signInWithPhrase,
  createLocalVault: layer.createLocalVault,
  storedPhrase: layer.storedPhrase,
  holdsLocalOnlyVault: layer.holdsLocalOnlyVault,
  unlockLocally: layer.unlockLocally,
  removeOtherAccount: async () => {},
}));
vi.mock('../authStorage/phraseWrap', () => ({ hasStoredPhrase: () => layer.phraseStored }));
vi.mock('../account/authStorage', () => ({ wouldReplaceOtherAccount: async () => false }));
vi.mock('../platform/platform', async (original) => ({ ...(await original<object>()), isDesktop: () => layer.desktop }));

const { Onboarding, SIGN_IN_TIMEOUT_MS } = await import('./Onboarding');

let root: Root;
let host: HTMLDivElement;
const click = async (selector: string) => act(async () => host.querySelector<HTMLElement>(selector)!.click());
const button = (selector: string) => host.querySelector<HTMLButtonElement>(selector);
const shownWords = () => [...host.querySelectorAll('[data-phrase-words] li')].map((item) => item.textContent);

function typeInto(element: HTMLTextAreaElement, text: string): void {
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(element, text);
  element.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('onboarding', () => {
  beforeEach(() => {
    layer.desktop = true;
    layer.phraseStored = false;
    layer.storedPhrase.mockResolvedValue(null);
    layer.holdsLocalOnlyVault.mockResolvedValue(false);
    layer.unlockLocally.mockResolvedValue(false);
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    act(() => root.render(<Onboarding />));
  });
  afterEach(() => {
    act(() => root.unmount());
    document.body.innerHTML = '';
    vi.useRealTimers();
    vi.clearAllMocks();
  });

  test('create: Continue waits for the stored-phrase box; a new length makes a new phrase and unticks it', async () => {
    await click('[data-action="create"]');
    await click('[data-action="show-phrase"]');
    const first = shownWords();
    expect(first).toHaveLength(12);
    expect(button('[data-action="continue"]')!.disabled).toBe(true);
    await click('[data-stored]');
    expect(button('[data-action="continue"]')!.disabled).toBe(false);

    await click('[data-length="24"]');
    expect(host.querySelector<HTMLInputElement>('[data-stored]')!.checked).toBe(false);
    expect(button('[data-action="continue"]')!.disabled).toBe(true);
    await click('[data-action="show-phrase"]');
    const second = shownWords();
    expect(second).toHaveLength(24);
    expect(isValidPhrase(second.join(' '))).toBe(true);
  });

  test('create on the desktop with sync off makes a local vault of the shown phrase, with the device trusted', async () => {
    layer.createLocalVault.mockResolvedValue({ ok: false, error: '' });
    await click('[data-action="create"]');
    const trust = host.querySelector<HTMLInputElement>('[data-trust]')!;
    expect([trust.checked, trust.disabled]).toEqual([true, true]);
    await click('[data-action="show-phrase"]');
    const words = shownWords().join(' ');
    await click('[data-stored]');
    await click('[data-action="continue"]');
    expect(layer.createLocalVault).toHaveBeenCalledWith(words);
    expect(layer.signInWithPhrase).not.toHaveBeenCalled();
  });

  test('phrase login: trims and lower-cases, refuses an invalid phrase, and a published one gets no retry', async () => {
    layer.signInWithPhrase.mockResolvedValue({ ok: false, error: PUBLISHED_PHRASE_MESSAGE });
    await click('[data-action="import"]');
    const field = host.querySelector<HTMLTextAreaElement>('[data-phrase-input]')!;
    await act(async () => typeInto(field, 'legal winner thank'));
    await click('[data-action="continue"]');
    expect(host.querySelector('[role="alert"]')!.textContent).toBe('Invalid phrase. Check spelling and word order.');

    await act(async () => typeInto(field, '  LEGAL winner thank year wave sausage worth useful legal winner thank YELLOW \n'));
    await click('[data-action="continue"]');
    await act(async () => {});
    expect(layer.signInWithPhrase).toHaveBeenCalledWith('legal winner thank year wave sausage worth useful legal winner thank yellow', {
      trustDevice: true,
      freshVault: false,
    });
    expect(host.querySelector('[data-sign-in-error]')!.textContent).toBe(PUBLISHED_PHRASE_MESSAGE);
    expect(button('[data-action="retry"]')).toBeNull();
    expect(sessionStorage.getItem('tessellarium.phraseImport')).toBe('1');
  });

  test('a sign-in that hangs is cut at the time-out and can be tried again', async () => {
    vi.useFakeTimers();
    layer.signInWithPhrase.mockReturnValueOnce(new Promise(() => {})).mockResolvedValueOnce({ ok: false, error: 'TypeError: Failed to fetch' });
    await click('[data-action="import"]');
    await act(async () =>
      typeInto(host.querySelector<HTMLTextAreaElement>('[data-phrase-input]')!, 'scheme spot photo card baby mountain device kick cradle pact join borrow'),
    );
    await click('[data-action="continue"]');
    await act(async () => void vi.advanceTimersByTime(SIGN_IN_TIMEOUT_MS - 1));
    expect(host.querySelector('[data-sign-in-error]')).toBeNull();
    await act(async () => void vi.advanceTimersByTime(1));
    expect(host.querySelector('[data-sign-in-error]')!.textContent).toBe('Sign-in timed out. Check your connection and try again.');
    await click('[data-action="retry"]');
    await act(async () => {});
    expect(layer.signInWithPhrase).toHaveBeenCalledTimes(2);
    expect(host.querySelector('[data-sign-in-error]')!.textContent).toBe('Could not reach the server. Check your connection and try again.');
  });

  test('resume: a phrase kept under a keyring that must be unlocked first is offered, and Continue opens it with the prompt', async () => {
    const phrase = 'legal winner thank year wave sausage worth useful legal winner thank yellow';
    expect(host.querySelector('[data-resume]')).toBeNull();
    // Without a prompt the keyring keeps the phrase shut; with one it opens.
    layer.storedPhrase.mockImplementation(async (interactive) => (interactive ? phrase : null));
    layer.holdsLocalOnlyVault.mockResolvedValue(true);
    layer.unlockLocally.mockResolvedValue(true);
    layer.phraseStored = true;
    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(host.querySelector('[data-resume]')).not.toBeNull();
    await click('[data-action="resume"]');
    expect(layer.storedPhrase).toHaveBeenLastCalledWith(true);
    expect(layer.unlockLocally).toHaveBeenCalledWith(phrase);
    expect(host.querySelector('[data-resume] [role="alert"]')).toBeNull();
  });
});
