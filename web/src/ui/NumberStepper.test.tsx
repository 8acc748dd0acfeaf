import { act, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { NumberStepper } from './NumberStepper';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function type(input: HTMLInputElement, value: string) {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('NumberStepper', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('commits typed text on Enter, steps from it, and clears through the selected preset', async () => {
    const changes: Array<number | null> = [];
    const onClear = vi.fn();
    function Host() {
      const [value, setValue] = useState<number | null>(null);
      return (
        <NumberStepper
          label="Weight"
          value={value}
          min={0}
          step={0.5}
          quick={[1, 2]}
          onChange={(next) => {
            changes.push(next);
            setValue(next);
          }}
          onClear={() => {
            onClear();
            setValue(null);
          }}
        />
      );
    }
    const host = document.createElement('div');
    document.body.append(host);
    await act(async () => createRoot(host).render(<Host />));
    const input = host.querySelector('input')!;
    await act(async () => type(input, '2,74'));
    await act(async () => input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect(changes).toEqual([2.7]);
    expect(input.value).toBe('2.7');
    await act(async () => (host.querySelector('[aria-label="Increase"]') as HTMLButtonElement).click());
    expect(changes).toEqual([2.7, 3]);

    await act(async () => type(input, 'abc'));
    await act(async () => input.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    expect(input.value).toBe('3');

    const preset = Array.from(host.querySelectorAll('.zq-stepper-quick button')).find((button) => button.textContent === '2') as HTMLButtonElement;
    await act(async () => preset.click());
    expect(changes.at(-1)).toBe(2);
    await act(async () => preset.click());
    expect(onClear).toHaveBeenCalledTimes(1);
    expect(input.value).toBe('');
  });
});
