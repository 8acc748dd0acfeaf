import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { registerLayer } from './layerStack';
import { SearchField } from './SearchField';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function type(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  setter.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('SearchField', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  async function mount(onChange: (value: string) => void) {
    const host = document.createElement('div');
    document.body.append(host);
    await act(async () => createRoot(host).render(<SearchField value="" onChange={onChange} />));
    return host.querySelector('input')!;
  }

  it('reports 150 ms after the last keystroke, and clears at once', async () => {
    const onChange = vi.fn();
    const input = await mount(onChange);
    await act(async () => type(input, 'ta'));
    await act(async () => vi.advanceTimersByTime(100));
    await act(async () => type(input, 'tag'));
    await act(async () => vi.advanceTimersByTime(149));
    expect(onChange).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(onChange).toHaveBeenCalledWith('tag');
    await act(async () => (document.querySelector('button') as HTMLButtonElement).click());
    expect(onChange).toHaveBeenLastCalledWith('');
    expect(input.value).toBe('');
  });

  it('Escape clears the field inside a dialog and keeps the dialog open', async () => {
    const closeDialog = vi.fn();
    const unregister = registerLayer(closeDialog);
    const onChange = vi.fn();
    const input = await mount(onChange);
    input.focus();
    await act(async () => type(input, 'query'));
    await act(async () => {
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    });
    expect(input.value).toBe('');
    expect(onChange).toHaveBeenLastCalledWith('');
    expect(closeDialog).not.toHaveBeenCalled();
    // The next Escape, in the now empty field, closes the dialog.
    await act(async () => {
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    });
    expect(closeDialog).toHaveBeenCalledTimes(1);
    unregister();
  });

  it('opens the palette for ">" typed into the empty main search instead of searching', async () => {
    const onOpenPalette = vi.fn();
    const onChange = vi.fn();
    const host = document.createElement('div');
    document.body.append(host);
    await act(async () => createRoot(host).render(<SearchField value="" onChange={onChange} onOpenPalette={onOpenPalette} />));
    const input = host.querySelector('input')!;
    await act(async () => type(input, '>'));
    expect(onOpenPalette).toHaveBeenCalledTimes(1);
    expect(input.value).toBe('');
    await act(async () => type(input, 'a'));
    await act(async () => type(input, 'a>'));
    expect(onOpenPalette).toHaveBeenCalledTimes(1);
    expect(input.value).toBe('a>');
  });
});
