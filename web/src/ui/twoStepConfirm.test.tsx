import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConfirmButton } from './twoStepConfirm';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('two-step confirm', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  async function mount(onConfirm: () => void) {
    const host = document.createElement('div');
    document.body.append(host);
    await act(async () =>
      createRoot(host).render(
        <ConfirmButton onConfirm={onConfirm} confirmLabel="Confirm reset">
          Reset to defaults
        </ConfirmButton>,
      ),
    );
    return host.querySelector('button')!;
  }

  it('acts on a second click within six seconds', async () => {
    const confirm = vi.fn();
    const button = await mount(confirm);
    await act(async () => button.click());
    expect(button.textContent).toBe('Confirm reset');
    expect(confirm).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(5900));
    await act(async () => button.click());
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(button.textContent).toBe('Reset to defaults');
  });

  it('falls back after six seconds without a second click', async () => {
    const confirm = vi.fn();
    const button = await mount(confirm);
    await act(async () => button.click());
    await act(async () => vi.advanceTimersByTime(6000));
    expect(button.textContent).toBe('Reset to defaults');
    await act(async () => button.click());
    expect(confirm).not.toHaveBeenCalled();
  });
});
