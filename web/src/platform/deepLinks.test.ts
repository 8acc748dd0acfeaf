import { afterEach, describe, expect, it, vi } from 'vitest';
import type { NativeInternals, NativeEvent } from './internals';

const ID = '0a0a0a0a-1111-2222-3333-44444444abcd';
const NOTE = `tessellarium://note/${ID}/h-1e8e3ad5`;
const OTP = 'otpauth://totp/Site:me?secret=JBSWY3DPEHPK3PXP';

type Host = {
  current: string[] | null;
  suppressed: boolean | 'fail';
  listenFails: number;
};

function installHost(host: Host) {
  const handlers = new Map<string, (event: NativeEvent) => void>();
  const unlisten = vi.fn();
  const invoke = vi.fn<NativeInternals['invoke']>(async (cmd) => {
    if (cmd === 'plugin:deep-link|get_current') return host.current;
    if (cmd === 'updater_target_info') {
      if (host.suppressed === 'fail') throw new Error('no updater');
      return { target: 'linux-x86_64', installOnRestart: false, relaunchSuppressedArgs: host.suppressed };
    }
    throw new Error(`unexpected ${cmd}`);
  });
  const listen = vi.fn<NativeInternals['listen']>(async (event, handler) => {
    if (host.listenFails > 0) {
      host.listenFails -= 1;
      throw new Error('no events');
    }
    handlers.set(event, handler);
    return unlisten;
  });
  window.__TESSELLARIUM_INTERNALS__ = { invoke, listen, emit: vi.fn(), emitTo: vi.fn(), metadata: { currentWindow: { label: 'main' } } };
  const deliver = (payload: unknown, windowLabel = '') => handlers.get('deep-link://new-url')?.({ event: 'deep-link://new-url', id: 1, payload, windowLabel });
  return { invoke, listen, unlisten, deliver };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  delete window.__TESSELLARIUM_INTERNALS__;
  vi.restoreAllMocks();
  vi.resetModules();
});

describe('the owner of a deep link', () => {
  it.each([
    [OTP, 'totp'],
    ['  OTPAUTH-MIGRATION://offline?data=x ', 'totp'],
    ['otpauth:totp/no-slashes', 'signIn'],
    [NOTE, 'shortcut'],
    [`${location.origin}/note#${ID}`, 'shortcut'],
    [`${NOTE}?zq_connect=1`, 'connection'],
    [`tessellarium://note/${ID}?x=1`, 'signIn'],
    ['tessellarium://connect?zq_connect=abc', 'connection'],
    ['tessellarium://auth/callback?code=1&state=2', 'signIn'],
    ['not a url at all', 'signIn'],
  ])('%j belongs to %s', async (link, owner) => {
    const { deepLinkOwner } = await import('./deepLinks');
    expect(deepLinkOwner(link)).toBe(owner);
  });
});

describe('routing deep links in the program', () => {
  it('gives the start\'s links to launch subscribers only, and every later delivery to each owner', async () => {
    const host = installHost({ current: [NOTE], suppressed: false, listenFails: 0 });
    const { subscribeDeepLinks } = await import('./deepLinks');
    const got: string[] = [];
    const shortcut = subscribeDeepLinks('shortcut', (link, kind) => void got.push(`shortcut ${kind} ${link}`), { launch: true });
    const totp = subscribeDeepLinks('totp', (link, kind) => void got.push(`totp ${kind} ${link}`), { launch: true });
    const signIn = subscribeDeepLinks('signIn', (link, kind) => void got.push(`signIn ${kind} ${link}`));
    await Promise.all([shortcut.ready, totp.ready, signIn.ready]);
    expect(got).toEqual([`shortcut launch ${NOTE}`]);
    expect(host.listen).toHaveBeenCalledTimes(1);

    got.length = 0;
    // Entries that are not links are dropped; each owner gets its first link; the same note link
    // as at the start arrives again because it was opened again.
    host.deliver([42, '', OTP, NOTE, `${NOTE}/x`, 'https://example.com/?zq_connect=1', 'otpauth://totp/Other?secret=A']);
    expect(got).toEqual([`shortcut open ${NOTE}`, `totp open ${OTP}`, `signIn open ${NOTE}/x`]);

    got.length = 0;
    host.deliver([NOTE], 'vedud');
    host.deliver('not a list');
    host.deliver([null]);
    expect(got).toEqual([]);
  });

  it('reads the current links again when the window gains focus, until the last subscriber stops', async () => {
    const host = installHost({ current: [NOTE], suppressed: false, listenFails: 0 });
    const { subscribeDeepLinks } = await import('./deepLinks');
    const got: string[] = [];
    const first = subscribeDeepLinks('shortcut', (_link, kind) => void got.push(kind));
    const second = subscribeDeepLinks('shortcut', (_link, kind) => void got.push(`second ${kind}`));
    await Promise.all([first.ready, second.ready]);
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(got).toEqual(['resume', 'second resume']);

    first.stop();
    second.stop();
    expect(host.unlisten).not.toHaveBeenCalled();
    await settle();
    expect(host.unlisten).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new Event('focus'));
    host.deliver([NOTE]);
    await settle();
    expect(got).toEqual(['resume', 'second resume']);
  });

  it('after an update relaunch replays neither launch nor resume links, but still takes opened ones', async () => {
    const host = installHost({ current: ['tessellarium://auth/callback?code=old&state=s'], suppressed: true, listenFails: 0 });
    const { relaunchSuppressedArgs, subscribeDeepLinks } = await import('./deepLinks');
    const take = vi.fn();
    const { ready } = subscribeDeepLinks('signIn', take, { launch: true });
    await ready;
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(take).not.toHaveBeenCalled();
    host.deliver(['tessellarium://auth/callback?code=new&state=s']);
    expect(take).toHaveBeenCalledWith('tessellarium://auth/callback?code=new&state=s', 'open');
    await relaunchSuppressedArgs();
    expect(host.invoke.mock.calls.filter(([cmd]) => cmd === 'updater_target_info')).toHaveLength(1);
  });

  it('reads a failed target question as no relaunch', async () => {
    installHost({ current: [NOTE], suppressed: 'fail', listenFails: 0 });
    const { relaunchSuppressedArgs, subscribeDeepLinks } = await import('./deepLinks');
    expect(await relaunchSuppressedArgs()).toBe(false);
    const take = vi.fn();
    await subscribeDeepLinks('shortcut', take, { launch: true }).ready;
    expect(take).toHaveBeenCalledWith(NOTE, 'launch');
  });

  it('keeps delivering when one subscriber fails, and logs the owner', async () => {
    const host = installHost({ current: null, suppressed: false, listenFails: 0 });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { subscribeDeepLinks } = await import('./deepLinks');
    const broken = subscribeDeepLinks('totp', () => {
      throw new Error('boom');
    });
    const rejecting = subscribeDeepLinks('totp', () => Promise.reject(new Error('later')));
    const take = vi.fn();
    const fine = subscribeDeepLinks('shortcut', take);
    await Promise.all([broken.ready, rejecting.ready, fine.ready]);
    host.deliver([OTP, NOTE]);
    await settle();
    expect(take).toHaveBeenCalledWith(NOTE, 'open');
    expect(logged.mock.calls.map((call) => call.slice(0, 2))).toEqual([
      ['Deep-link handler failed:', 'totp'],
      ['Deep-link handler failed:', 'totp'],
    ]);
  });

  it('logs a listener that cannot start and tries again with the next subscription', async () => {
    const host = installHost({ current: [NOTE], suppressed: false, listenFails: 1 });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { subscribeDeepLinks } = await import('./deepLinks');
    const early = vi.fn();
    await subscribeDeepLinks('shortcut', early, { launch: true }).ready;
    expect(early).not.toHaveBeenCalled();
    expect(logged).toHaveBeenCalledWith('Deep-link listener setup failed:', expect.any(Error));
    const late = vi.fn();
    await subscribeDeepLinks('shortcut', late, { launch: true }).ready;
    expect(late).toHaveBeenCalledWith(NOTE, 'launch');
    host.deliver([NOTE]);
    expect(early).toHaveBeenCalledWith(NOTE, 'open');
  });
});

describe('deep links in the browser build', () => {
  it('delivers nothing and never counts as a relaunch', async () => {
    const { relaunchSuppressedArgs, subscribeDeepLinks } = await import('./deepLinks');
    const take = vi.fn();
    await subscribeDeepLinks('shortcut', take, { launch: true }).ready;
    expect(await relaunchSuppressedArgs()).toBe(false);
    expect(take).not.toHaveBeenCalled();
  });
});
