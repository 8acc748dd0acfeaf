import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TruncatedText } from './TruncatedText';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('TruncatedText', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    document.body.innerHTML = '';
  });

  async function mount(cut: boolean, always = false) {
    vi.spyOn(HTMLElement.prototype, 'scrollWidth', 'get').mockReturnValue(cut ? 300 : 100);
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(100);
    const host = document.createElement('div');
    document.body.append(host);
    await act(async () => createRoot(host).render(<TruncatedText text="A long title" always={always} />));
    return host.querySelector('.zq-truncated') as HTMLElement;
  }

  const enter = (element: HTMLElement) =>
    act(async () => element.dispatchEvent(new PointerEvent('pointerover', { bubbles: true, pointerType: 'mouse' })));
  const tooltip = () => document.querySelector('[role="tooltip"]');

  it('shows the full text 500 ms after a mouse enters, only when the line is cut', async () => {
    const element = await mount(true);
    await enter(element);
    await act(async () => vi.advanceTimersByTime(499));
    expect(tooltip()).toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(tooltip()?.textContent).toBe('A long title');
    await act(async () => window.dispatchEvent(new Event('resize')));
    expect(tooltip()).toBeNull();
  });

  it('stays quiet for a line that fits unless always is set', async () => {
    const element = await mount(false);
    await enter(element);
    await act(async () => vi.advanceTimersByTime(600));
    expect(tooltip()).toBeNull();
    document.body.innerHTML = '';
    const forced = await mount(false, true);
    await enter(forced);
    expect(tooltip()).not.toBeNull();
  });
});
