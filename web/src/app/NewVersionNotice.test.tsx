import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const desktop = vi.hoisted(() => ({ value: false }));
const makers = vi.hoisted(() => ({ own: false }));
vi.mock('../platform/platform', async (original) => ({ ...(await original<object>()), isDesktop: () => desktop.value }));
vi.mock('../updates/releaseConfig', async (original) => ({ ...(await original<object>()), isMakersOwnService: () => makers.own }));
const { NewVersionNotice } = await import('./NewVersionNotice');

let root: Root | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function mountAndWait(): Promise<ReturnType<typeof vi.fn>> {
  vi.useFakeTimers();
  const served = vi.fn(async () => new Response(JSON.stringify({ version: '0.975.0' })));
  vi.stubGlobal('fetch', served);
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() => root!.render(<NewVersionNotice />));
  await act(async () => vi.advanceTimersByTimeAsync(30_000));
  return served;
}

describe('the newer front end notice', () => {
  it('offers a newer served version on the web, and Dismiss hides it', async () => {
    desktop.value = false;
    await mountAndWait();
    const notice = document.querySelector('[data-new-version]');
    expect(notice?.textContent).toContain('Update available');
    expect(notice?.textContent).toContain('v0.975.0');
    const dismiss = [...notice!.querySelectorAll('button')].find((button) => button.textContent === 'Dismiss')!;
    act(() => dismiss.click());
    expect(document.querySelector('[data-new-version]')).toBeNull();
  });

  it.each([
    [true, ['Changelog', 'Refresh', 'Dismiss']],
    [false, ['Refresh', 'Dismiss']],
  ])("links the maker's changelog only when the sync service is the maker's own (%s)", async (own, buttons) => {
    desktop.value = false;
    makers.own = own;
    await mountAndWait();
    expect([...document.querySelectorAll('[data-new-version] button')].map((button) => button.textContent)).toEqual(buttons);
  });

  it('never asks on the desktop, whose updates come through its own updater', async () => {
    desktop.value = true;
    const served = await mountAndWait();
    expect(served).not.toHaveBeenCalled();
    expect(document.querySelector('[data-new-version]')).toBeNull();
  });
});
