import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Modal } from './Modal';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function tab(shift = false) {
  const event = new KeyboardEvent('keydown', { key: 'Tab', shiftKey: shift, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event;
}

describe('Modal', () => {
  let root: Root;
  let opener: HTMLButtonElement;
  beforeEach(() => {
    // happy-dom has no layout; every element counts as having a box here.
    vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([{}] as unknown as DOMRectList);
    opener = document.createElement('button');
    opener.textContent = 'open';
    document.body.append(opener);
    opener.focus();
    const host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    document.body.innerHTML = '';
    vi.restoreAllMocks();
  });

  async function render(node: React.ReactNode) {
    await act(async () => root.render(node));
  }

  it('moves focus in, cycles Tab inside, and gives focus back on close', async () => {
    const onClose = vi.fn();
    await render(
      <Modal title="Dialog" onClose={onClose}>
        <input aria-label="first" />
        <button type="button" disabled>
          off
        </button>
        <button type="button">last</button>
      </Modal>,
    );
    const dialog = document.querySelector('[role="dialog"]') as HTMLElement;
    expect(document.activeElement).toBe(dialog);
    const [close, first, last] = Array.from(dialog.querySelectorAll<HTMLElement>('button:not([disabled]), input'));
    // Shift+Tab on the dialog box itself goes to the last element.
    expect(tab(true).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(last);
    tab();
    expect(document.activeElement).toBe(close);
    tab();
    expect(document.activeElement).toBe(first);
    tab(true);
    expect(document.activeElement).toBe(close);
    tab(true);
    expect(document.activeElement).toBe(last);

    await render(null);
    expect(document.activeElement).toBe(opener);
  });

  it('closes on Escape and on a press on the backdrop itself, not inside the box', async () => {
    const onClose = vi.fn();
    await render(
      <Modal title="Dialog" onClose={onClose}>
        <p>body</p>
      </Modal>,
    );
    document.querySelector('.zq-modal-body')!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    expect(onClose).not.toHaveBeenCalled();
    document.querySelector('.zq-backdrop')!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    expect(onClose).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('does nothing of that when embedded or when Escape is off', async () => {
    const onClose = vi.fn();
    await render(
      <>
        <Modal title="Embedded" onClose={onClose} embedded>
          <p>content only</p>
        </Modal>
        <Modal title="No escape" onClose={onClose} escape={false}>
          <p>x</p>
        </Modal>
      </>,
    );
    expect(document.querySelectorAll('[role="dialog"]')).toHaveLength(1);
    expect(document.body.textContent).toContain('content only');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }));
    expect(onClose).not.toHaveBeenCalled();
  });

  it('leaves Tab alone for elements portaled out of the dialog', async () => {
    const outside = document.createElement('div');
    document.body.append(outside);
    const { createPortal } = await import('react-dom');
    await render(
      <Modal title="Dialog" onClose={() => {}}>
        <input aria-label="inside" />
        {createPortal(<button type="button">menu item</button>, outside)}
      </Modal>,
    );
    const item = outside.querySelector('button')!;
    item.focus();
    expect(tab().defaultPrevented).toBe(false);
    expect(document.activeElement).toBe(item);
  });

  it('with nothing focusable Tab stays put', async () => {
    await render(
      <Modal>
        <p>text only</p>
      </Modal>,
    );
    const dialog = document.querySelector('[role="dialog"]') as HTMLElement;
    expect(tab().defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(dialog);
  });
});
