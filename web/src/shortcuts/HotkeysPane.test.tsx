import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { HotkeysPane } from './HotkeysPane';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
async function mount(element: React.ReactElement): Promise<HTMLElement> {
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root!.render(element));
  return host;
}

describe('HotkeysPane', () => {
  afterEach(() => {
    act(() => root?.unmount());
    document.body.innerHTML = '';
    localStorage.clear();
  });

  it('shows the groups for this platform, the cheat sheet of the app and the single-key switch', async () => {
    const host = await mount(<HotkeysPane platform="pc" desktop />);
    expect([...host.querySelectorAll('.zq-hotkeys-group h3')].map((heading) => heading.textContent)).toEqual(['Navigation', 'Notes', 'Lists', 'Editor', 'Formatting', 'Alignment', 'View']);
    expect(host.querySelector('[data-row="quickSwitcher"] dd')?.getAttribute('aria-label')).toBe('Ctrl+K');
    expect(host.querySelector('.zq-hotkeys-cheat-sheet')?.getAttribute('href')).toBe('/help/keyboard-shortcuts/cheat-sheet?app=desktop');
    const toggle = host.querySelector<HTMLButtonElement>('[data-setting="hotkeys.singleKeys"] [role="switch"]')!;
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    await act(async () => toggle.click());
    expect(localStorage.getItem('tessellarium.singleKeys')).toBe('0');
    expect(toggle.getAttribute('aria-checked')).toBe('false');
  });

  it('opens on the drawing tab with its own cheat sheet', async () => {
    const host = await mount(<HotkeysPane initialTab="drawing" platform="mac" desktop={false} />);
    expect(host.querySelector('[data-tab="drawing"]')).not.toBeNull();
    expect(host.querySelector('.zq-hotkeys-cheat-sheet')?.getAttribute('href')).toBe('/help/keyboard-shortcuts/cheat-sheet?app=drawing');
    expect(host.querySelector('[data-row="duplicate"] dd')?.getAttribute('aria-label')).toBe('⌘D');
    await act(async () => host.querySelector<HTMLButtonElement>('[data-hotkeys-tab="typing"]')!.click());
    expect(host.querySelector('.zq-hotkeys-cheat-sheet')?.getAttribute('href')).toBe('/help/keyboard-shortcuts/cheat-sheet');
  });
});
