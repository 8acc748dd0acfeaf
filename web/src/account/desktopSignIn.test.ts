import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NativeEvent, NativeInternals } from '../platform/internals';

const NOW = 1_700_000_000_000;

beforeEach(() => localStorage.clear());
afterEach(() => {
  delete window.__TESSELLARIUM_INTERNALS__;
  vi.resetModules();
});

describe('which sign-in link completes the waiting sign-in', () => {
  type Case = [string, { begun: number | null; link: (state: string) => string; kind: 'open' | 'launch' | 'resume'; sessionStored?: boolean; last?: (state: string) => string; now?: number }, boolean];
  const callback = (state: string) => `tessellarium://auth/callback?code=abc&state=${state}`;
  it.each<Case>([
    ['an opened link naming the waiting sign-in', { begun: NOW, link: callback, kind: 'open' }, true],
    ['a launch link within ten minutes', { begun: NOW - 599_000, link: callback, kind: 'launch' }, true],
    ['any link while no sign-in was started here', { begun: null, link: callback, kind: 'open' }, false],
    ['a link naming another sign-in', { begun: NOW, link: () => callback('someone-elses'), kind: 'open' }, false],
    ['a link without a state', { begun: NOW, link: () => 'tessellarium://auth/callback?code=abc', kind: 'open' }, false],
    ['the right state on a web page', { begun: NOW, link: (state) => `https://evil.example/?state=${state}`, kind: 'open' }, false],
    ['a sign-in that waited too long', { begun: NOW - 600_001, link: callback, kind: 'open' }, false],
    ['a launch link while a session is stored', { begun: NOW, link: callback, kind: 'launch', sessionStored: true }, false],
    ['a launch link equal to the last one seen', { begun: NOW, link: callback, kind: 'launch', last: callback }, false],
    ['a resume link equal to the last one seen', { begun: NOW, link: callback, kind: 'resume', last: callback }, false],
    ['an opened link equal to the last one seen', { begun: NOW, link: callback, kind: 'open', last: callback }, true],
  ])('%s: %s', async (_case, { begun, link, kind, sessionStored = false, last }, completes) => {
    const { beginDesktopSignIn, signInLinkFor } = await import('./desktopSignIn');
    const state = begun === null ? 'never-begun' : beginDesktopSignIn(begun);
    if (last) localStorage.setItem('tessellarium.signIn.lastLink', last(state));
    const address = signInLinkFor(link(state), kind, { sessionStored, now: NOW });
    expect(address !== null).toBe(completes);
  });

  it('lets a link complete a sign-in once, and none after it ended', async () => {
    const handlers = new Map<string, (event: NativeEvent) => void>();
    const internals: NativeInternals = {
      invoke: vi.fn(async (cmd: string) => (cmd === 'updater_target_info' ? { relaunchSuppressedArgs: false } : null)),
      listen: vi.fn(async (event: string, handler: (event: NativeEvent) => void) => {
        handlers.set(event, handler);
        return () => {};
      }),
      emit: vi.fn(),
      emitTo: vi.fn(),
      metadata: { currentWindow: { label: 'main' } },
    };
    window.__TESSELLARIUM_INTERNALS__ = internals;
    const { beginDesktopSignIn, endDesktopSignIn, setSignInFinisher, startSignInLinkHandler } = await import('./desktopSignIn');
    const finish = vi.fn(async (_link: URL) => {});
    setSignInFinisher(finish);
    startSignInLinkHandler(() => false);
    await vi.waitFor(() => expect(handlers.has('deep-link://new-url')).toBe(true));
    const deliver = (link: string) => handlers.get('deep-link://new-url')!({ event: 'deep-link://new-url', id: 1, payload: [link], windowLabel: '' });

    deliver('tessellarium://auth/callback?code=abc&state=whatever');
    const state = beginDesktopSignIn();
    deliver(`tessellarium://auth/callback?code=abc&state=${state}`);
    deliver(`tessellarium://auth/callback?code=again&state=${state}`);
    await vi.waitFor(() => expect(finish).toHaveBeenCalledTimes(1));
    expect(String(finish.mock.calls[0]![0])).toContain('code=abc');

    const cancelled = beginDesktopSignIn();
    endDesktopSignIn();
    deliver(`tessellarium://auth/callback?code=late&state=${cancelled}`);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(finish).toHaveBeenCalledTimes(1);
  });
});
