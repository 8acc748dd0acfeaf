import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { modifierLabels, ShortcutRecorder, type ShortcutBinding } from './ShortcutRecorder';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('ShortcutRecorder', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('lets Escape, Tab and lone modifiers through and takes every other key', async () => {
    const onChange = vi.fn();
    const onInvalid = vi.fn();
    const read = (event: React.KeyboardEvent<HTMLElement>): ShortcutBinding | null =>
      event.ctrlKey ? { key: event.key, mod: true } : null;
    const host = document.createElement('div');
    document.body.append(host);
    await act(async () =>
      createRoot(host).render(
        <ShortcutRecorder value={null} os="pc" read={read} onChange={onChange} onInvalid={onInvalid} label="Key" />,
      ),
    );
    const button = host.querySelector('button')!;
    const press = (init: KeyboardEventInit) => {
      const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      act(() => {
        button.dispatchEvent(event);
      });
      return event;
    };
    for (const key of ['Escape', 'Tab', 'Shift', 'Control']) expect(press({ key }).defaultPrevented).toBe(false);
    expect(onChange).not.toHaveBeenCalled();
    expect(press({ key: 'k', ctrlKey: true }).defaultPrevented).toBe(true);
    expect(onChange).toHaveBeenCalledWith({ key: 'k', mod: true });
    expect(press({ key: 'k' }).defaultPrevented).toBe(true);
    expect(onInvalid).toHaveBeenCalledTimes(1);
  });

  it('lights the modifiers of the binding per system', () => {
    expect(modifierLabels({ key: 'n', mod: true, shift: true }, 'mac')).toEqual([
      { label: '⌃', lit: false },
      { label: '⌥', lit: false },
      { label: '⇧', lit: true },
      { label: '⌘', lit: true },
    ]);
    expect(modifierLabels({ key: 'n', ctrl: true }, 'pc')[0]).toEqual({ label: 'Ctrl', lit: true });
  });
});
