import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CLEAR_CLIPBOARD_KEY, clearClipboardSeconds, normalizeClearClipboardSeconds, setClearClipboardSeconds } from './copySecret';

describe('clear-after seconds', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    [null, 60],
    ['0', 0],
    ['10', 10],
    ['300', 300],
    ['45', 60],
    ['-10', 60],
    ['ten', 60],
  ])('stored %j reads as %i', (stored, expected) => {
    if (stored !== null) localStorage.setItem(CLEAR_CLIPBOARD_KEY, stored);
    expect(clearClipboardSeconds()).toBe(expected);
  });

  it('stores only normalised values', () => {
    setClearClipboardSeconds(45);
    expect(localStorage.getItem(CLEAR_CLIPBOARD_KEY)).toBe('60');
    setClearClipboardSeconds(120);
    expect(localStorage.getItem(CLEAR_CLIPBOARD_KEY)).toBe('120');
    expect(normalizeClearClipboardSeconds('20')).toBe(20);
  });
});

describe('copySecret', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.resetModules();
    delete window.__TESSELLARIUM_INTERNALS__;
  });

  it('asks the host to copy with the stored delay, and falls back to the browser when it fails', async () => {
    const invoke = vi.fn(async () => null);
    window.__TESSELLARIUM_INTERNALS__ = {
      invoke,
      listen: async () => () => {},
      emit: async () => {},
      emitTo: async () => {},
      metadata: { currentWindow: { label: 'main' } },
    };
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    localStorage.setItem(CLEAR_CLIPBOARD_KEY, '30');
    const { copySecret } = await import('./copySecret');
    await copySecret('hunter2');
    expect(invoke).toHaveBeenCalledWith('pasteboard_copy_secret', { text: 'hunter2', clearAfterSecs: 30 }, undefined);
    expect(writeText).not.toHaveBeenCalled();

    invoke.mockRejectedValueOnce('failed');
    await copySecret('hunter3');
    expect(writeText).toHaveBeenCalledWith('hunter3');
  });
});
