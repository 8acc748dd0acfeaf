import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { NativeEvent } from '../platform/internals';
import type { NoteRecord } from '../notes/noteRecord';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const ID = '0a0a0a0a-1111-2222-3333-44444444abcd';
const NOTE = `tessellarium://note/${ID}/h-1e8e3ad5`;
const OTP_A = 'otpauth://totp/A:me?secret=JBSWY3DPEHPK3PXP';
const OTP_B = 'otpauth://totp/B:me?secret=JBSWY3DPEHPK3PXQ';

// The program's host as the page sees it: `current` is the start's link list.
function installHost(current: string[] | null) {
  const handlers = new Map<string, (event: NativeEvent) => void>();
  window.__TESSELLARIUM_INTERNALS__ = {
    invoke: vi.fn(async (cmd: string) => (cmd === 'updater_target_info' ? { relaunchSuppressedArgs: false } : current)),
    listen: vi.fn(async (event: string, handler: (event: NativeEvent) => void) => {
      handlers.set(event, handler);
      return () => {};
    }),
    emit: vi.fn(),
    emitTo: vi.fn(),
    metadata: { currentWindow: { label: 'main' } },
  };
  return (links: string[]) => act(async () => handlers.get('deep-link://new-url')!({ event: 'deep-link://new-url', id: 1, payload: links, windowLabel: '' }));
}

const note = (id: string, deleted = 0) => ({ id, deleted }) as NoteRecord;

async function mount(items: NoteRecord[], loaded: boolean) {
  const { useLinkArrivals } = await import('./useLinkArrivals');
  const opened: { id: string; heading: string | null }[] = [];
  let totp: ReturnType<typeof useLinkArrivals> | null = null;
  function Probe({ list, ready }: { list: NoteRecord[]; ready: boolean }) {
    totp = useLinkArrivals({ items: list, loaded: ready, openAt: (place) => opened.push(place) });
    return null;
  }
  const root = createRoot(document.createElement('div'));
  await act(async () => root.render(<Probe list={items} ready={loaded} />));
  return {
    opened,
    shown: () => totp!.totpLink,
    close: () => act(async () => totp!.closeTotpLink()),
    rerender: (list: NoteRecord[], ready: boolean) => act(async () => root.render(<Probe list={list} ready={ready} />)),
    unmount: () => act(async () => root.unmount()),
  };
}

afterEach(() => {
  delete window.__TESSELLARIUM_INTERNALS__;
  sessionStorage.clear();
  vi.resetModules();
});

describe('links arriving at the notes view', () => {
  it('opens the start\'s note link once the list is read, and not again for the same link on a later mount', async () => {
    installHost([NOTE]);
    const view = await mount([], false);
    await vi.waitFor(() => expect(sessionStorage.getItem('tessellarium.shortcut.lastNative')).toBe(NOTE));
    expect(view.opened).toEqual([]);
    await view.rerender([note(ID.toUpperCase())], true);
    expect(view.opened).toEqual([{ id: ID.toUpperCase(), heading: 'h-1e8e3ad5' }]);
    await view.unmount();

    // The notes view mounted again in the same tab (after a lock) meets the same start link.
    vi.resetModules();
    const deliver = installHost([NOTE]);
    const again = await mount([note(ID)], true);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(again.opened).toEqual([]);
    // Opened again from outside, it opens.
    await deliver([NOTE]);
    expect(again.opened).toEqual([{ id: ID, heading: 'h-1e8e3ad5' }]);
    await again.unmount();
  });

  it('opens nothing for a note not in the list or in the trash', async () => {
    const deliver = installHost(null);
    const view = await mount([note(ID, 1)], true);
    await vi.waitFor(() => expect(window.__TESSELLARIUM_INTERNALS__!.listen).toHaveBeenCalled());
    await deliver([NOTE]);
    await deliver(['tessellarium://note/11111111-2222-3333-4444-555555555555']);
    expect(view.opened).toEqual([]);
    await view.unmount();
  });

  it('shows setup links one at a time in arrival order', async () => {
    const deliver = installHost(null);
    const view = await mount([], true);
    await vi.waitFor(() => expect(window.__TESSELLARIUM_INTERNALS__!.listen).toHaveBeenCalled());
    await deliver([` ${OTP_A} `]);
    await deliver([OTP_B]);
    expect(view.shown()).toBe(OTP_A);
    await view.close();
    expect(view.shown()).toBe(OTP_B);
    await view.close();
    expect(view.shown()).toBeNull();
    await view.unmount();
  });
});
