import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { PUBLISHED_PHRASE_MESSAGE } from '../account/publishedPhrases';
import type { SignInResult } from '../account/signIn';
import { isValidPhrase } from '../crypto/phrase';
import { isSyncPaused, setSyncPaused } from '../sync/syncPause';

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
vi.mock('../account/authStorage', async (original) => ({ ...(await original<object>()), wouldReplaceOtherAccount: async () => false }));
const saves = vi.hoisted(() => ({
  text: vi.fn<(phrase: string) => Promise<'saved' | 'cancelled' | 'failed'>>(),
  qr: vi.fn<(phrase: string) => Promise<'saved' | 'cancelled' | 'failed'>>(),
}));
vi.mock('./phraseFile', async (original) => ({ ...(await original<object>()), savePhraseFile: saves.text, savePhraseQr: saves.qr }));
vi.mock('../platform/platform', async (original) => ({ ...(await original<object>()), isDesktop: () => layer.desktop }));
const entry = vi.hoisted(() => ({ answer: null as 'offer' | 'apps' | null, asked: 0 }));
vi.mock('../restore/restoreEntry', () => ({
  restoreEntryHere: async () => {
    entry.asked += 1;
    return entry.answer;
  },
}));

const { HANDOFF_PENDING_KEY, Onboarding, SIGN_IN_TIMEOUT_MS } = await import('./Onboarding');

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
    localStorage.clear();
    sessionStorage.clear();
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

  test('create: the QR shows only with the phrase, and a failed save stays reported until that file saves', async () => {
    await click('[data-action="create"]');
    expect(host.querySelector('[data-phrase-qr]')).toBeNull();
    await click('[data-action="show-phrase"]');
    expect(host.querySelector('[data-phrase-qr] path')!.getAttribute('d')).toMatch(/^M4 4h1v1h-1z/);
    const alert = () => host.querySelector('[role="alert"]')?.textContent ?? null;
    const failed = 'Saving failed, so the file may be empty or incomplete. Save it again and check that it holds your phrase.';
    saves.qr.mockResolvedValueOnce('failed');
    await click('[data-action="download-qr"]');
    expect(alert()).toBe(failed);
    saves.text.mockResolvedValueOnce('saved');
    await click('[data-action="download-txt"]');
    expect(alert()).toBe(failed);
    saves.qr.mockResolvedValueOnce('cancelled');
    await click('[data-action="download-qr"]');
    expect(alert()).toBe(failed);
    saves.qr.mockResolvedValueOnce('saved');
    await click('[data-action="download-qr"]');
    expect(alert()).toBeNull();
    expect(saves.qr).toHaveBeenCalledWith(shownWords().join(' '));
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
      signal: expect.any(AbortSignal),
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
    // The sign-in still running is told, so that its late success is undone.
    expect(layer.signInWithPhrase.mock.calls[0]![1]).toMatchObject({ signal: { aborted: true } });
    await click('[data-action="retry"]');
    await act(async () => {});
    expect(layer.signInWithPhrase).toHaveBeenCalledTimes(2);
    expect(host.querySelector('[data-sign-in-error]')!.textContent).toBe('Could not reach the server. Check your connection and try again.');
  });

  test.each([
    ['sync on, the sign-in fails: the earlier pause comes back', true, false, true, false, true],
    ['sync on, the sign-in works: sync runs', true, true, true, false, false],
    ['sync off on the desktop, the local vault is made: sync stays paused', false, true, false, true, true],
  ])('create, %s', async (_name, sync, succeeds, pausedBefore, pausedDuring, pausedAfter) => {
    setSyncPaused(pausedBefore);
    const seen: boolean[] = [];
    const answer = async (): Promise<SignInResult> => {
      seen.push(isSyncPaused());
      return succeeds ? ({ ok: true, state: {} } as SignInResult) : { ok: false, error: 'Too many sign-in attempts right now. Please wait a minute and try again.' };
    };
    layer.signInWithPhrase.mockImplementation(answer);
    layer.createLocalVault.mockImplementation(answer);
    await click('[data-action="create"]');
    if (sync) await click('[data-sync]');
    await click('[data-stored]');
    await click('[data-action="continue"]');
    await act(async () => {});
    expect(seen).toEqual([pausedDuring]);
    expect(isSyncPaused()).toBe(pausedAfter);
  });

  test('a pending hand-off shows once, then leads to the phrase login', async () => {
    act(() => root.unmount());
    sessionStorage.setItem(HANDOFF_PENDING_KEY, '1');
    root = createRoot(host);
    act(() => root.render(<Onboarding handoffProvider="GitHub" />));
    expect(host.querySelector('[data-step-body="handoff"] h1')!.textContent).toBe('GitHub sign-in verified');
    expect(sessionStorage.getItem(HANDOFF_PENDING_KEY)).toBeNull();
    await click('[data-action="enter-phrase"]');
    expect(host.querySelector('[data-step-body="import"]')).not.toBeNull();
  });

  test('the custody choice sends the mode and length, pauses sync first and restores the pause when the service refuses', async () => {
    act(() => root.unmount());
    const complete = vi.fn(async () => {
      pausedDuring.push(isSyncPaused());
      return { ok: false as const, error: 'TypeError: Failed to fetch' };
    });
    const pausedDuring: boolean[] = [];
    const signOut = vi.fn();
    root = createRoot(host);
    act(() => root.render(<Onboarding custody={{ provider: null, complete, onSignOut: signOut }} />));
    expect(host.querySelector('h1')!.textContent).toBe("You're signed in");
    expect(host.querySelector<HTMLInputElement>('[data-custody="custodial"]')!.checked).toBe(true);
    await click('[data-custody="self-custody"]');
    await click('[data-length="24"]');
    await click('[data-sync]');
    await click('[data-action="confirm-custody"]');
    expect(complete).toHaveBeenCalledWith('self-custody', 24);
    expect(pausedDuring).toEqual([true]);
    expect(isSyncPaused()).toBe(false);
    expect(host.querySelector('[data-custody-error]')!.textContent).toBe('Could not reach the server. Check your connection and try again.');
    await click('[data-action="back"]');
    expect(signOut).toHaveBeenCalledTimes(1);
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

describe('the restore entry of the choice screen', () => {
  afterEach(() => {
    act(() => root.unmount());
    document.body.innerHTML = '';
    entry.answer = null;
    entry.asked = 0;
  });
  const mount = async () => {
    entry.asked = 0;
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    await act(async () => root.render(<Onboarding />));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
  };

  test('offers the restore inside the app, opens its screen, and goes back to the choice', async () => {
    entry.answer = 'offer';
    await mount();
    expect(entry.asked).toBe(1);
    expect(button('[data-action="restore"]')?.textContent).toBe('Restore from my storage');
    expect(host.querySelector('[data-restore-apps]')).toBeNull();
    await click('[data-action="restore"]');
    await vi.waitFor(() => expect(host.innerHTML).toContain('data-restore-step="phrase"'), { timeout: 5000 });
    await click('[data-restore-action="back"]');
    expect(host.querySelector('[data-step-body="choose"]')).not.toBeNull();
  });

  test.each([
    ['apps', false, true],
    [null, false, false],
  ] as const)('answer %s: the button %s, the apps line %s', async (answer, hasButton, hasLine) => {
    entry.answer = answer;
    await mount();
    if (hasLine) await vi.waitFor(() => expect(host.querySelector('[data-restore-apps]')).not.toBeNull());
    expect(button('[data-action="restore"]') !== null).toBe(hasButton);
    expect(host.querySelector('[data-restore-apps]') !== null).toBe(hasLine);
    if (hasLine) expect(host.querySelector('[data-restore-apps]')!.textContent).toMatch(/works in the desktop apps/);
  });
});
