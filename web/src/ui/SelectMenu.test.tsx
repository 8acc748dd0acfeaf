import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SelectMenu, selectMenuEntries } from './SelectMenu';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('SelectMenu', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('groups options under section headers with a separator after a section ends', () => {
    const entries = selectMenuEntries(
      [
        { value: 'a', label: 'Alpha', section: 'Greek' },
        { value: 'b', label: 'Beta', section: 'Greek' },
        { value: 'x', label: 'Plain' },
      ],
      'b',
      () => {},
      { label: 'Write my own', onSelect: () => {} },
    );
    expect(entries.map((entry) => (entry.kind === 'item' ? `${entry.id}${entry.checked ? '*' : ''}` : entry.kind))).toEqual([
      'header',
      'a',
      'b*',
      'separator',
      'x',
      'separator',
      '\u0000write-own',
    ]);
  });

  it('opens on ArrowDown, picks with Enter, and returns focus to the button; Escape closes only the menu', async () => {
    const onChange = vi.fn();
    const host = document.createElement('div');
    document.body.append(host);
    await act(async () =>
      createRoot(host).render(
        <SelectMenu
          value="b"
          ariaLabel="Letter"
          onChange={onChange}
          options={[
            { value: 'a', label: 'Alpha' },
            { value: 'b', label: 'Beta' },
            { value: 'c', label: 'Gamma' },
          ]}
        />,
      ),
    );
    const button = host.querySelector('button')!;
    button.focus();
    await act(async () => button.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true })));
    const menu = document.querySelector('[role="menu"]') as HTMLElement;
    expect(menu).not.toBeNull();
    expect(document.activeElement?.textContent).toBe('Beta');
    await act(async () => menu.dispatchEvent(new KeyboardEvent('keydown', { key: 'g', bubbles: true })));
    expect(document.activeElement?.textContent).toBe('Gamma');
    await act(async () => menu.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect(onChange).toHaveBeenCalledWith('c');
    expect(document.querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(button);

    await act(async () => button.click());
    await act(async () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true })));
    expect(document.querySelector('[role="menu"]')).toBeNull();
  });
});
