import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Modal } from './Modal';
import { ConfirmPanel } from './Panels';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('confirm panel', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('stacks above the dialog it belongs to and holds Escape while it may not close', async () => {
    const closeForm = vi.fn();
    const closeConfirm = vi.fn();
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    const render = (canClose: boolean) =>
      act(async () =>
        root.render(
          <Modal title="Form" onClose={closeForm}>
            <ConfirmPanel title="Sure?" onClose={closeConfirm} canClose={canClose} actions={<button type="button">OK</button>} />
          </Modal>,
        ),
      );
    await render(false);
    const layerOf = (selector: string) => Number((document.querySelector(selector)?.parentElement as HTMLElement).style.zIndex);
    expect(layerOf('.zq-confirm-panel')).toBeGreaterThan(layerOf('.zq-modal:not(.zq-confirm-panel)'));
    // While the confirm may not close, Escape closes nothing, not even the form beneath it.
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }));
    expect(closeConfirm).not.toHaveBeenCalled();
    expect(closeForm).not.toHaveBeenCalled();
    await render(true);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }));
    expect(closeConfirm).toHaveBeenCalledTimes(1);
    expect(closeForm).not.toHaveBeenCalled();
  });
});
