import { act, useRef } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BottomSheet } from './BottomSheet';
import { registerLayer } from './layerStack';
import { Popover } from './Popover';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const press = (target: Element) => target.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));

async function mount(node: React.ReactNode) {
  const host = document.createElement('div');
  document.body.append(host);
  await act(async () => createRoot(host).render(node));
  return host;
}

describe('Popover', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('closes on a press outside, not on itself, its anchor or ignored elements, and only while topmost', async () => {
    const onClose = vi.fn();
    function Host() {
      const anchor = useRef<HTMLButtonElement>(null);
      const ignored = useRef<HTMLDivElement>(null);
      return (
        <>
          <button ref={anchor} type="button">
            anchor
          </button>
          <div ref={ignored} id="ignored" />
          <p id="outside">outside</p>
          <Popover open anchorRef={anchor} onClose={onClose} ignoreRefs={[ignored]} label="Pop">
            <span id="inside">inside</span>
          </Popover>
        </>
      );
    }
    const host = await mount(<Host />);
    press(document.getElementById('inside')!);
    press(host.querySelector('button')!);
    press(document.getElementById('ignored')!);
    expect(onClose).not.toHaveBeenCalled();

    const unregister = registerLayer(() => {});
    press(document.getElementById('outside')!);
    expect(onClose).not.toHaveBeenCalled();
    unregister();
    press(document.getElementById('outside')!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('BottomSheet backdrop', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('closes only when the press also began on the backdrop', async () => {
    const onClose = vi.fn();
    await mount(
      <BottomSheet onClose={onClose} label="Sheet">
        <p id="content">content</p>
      </BottomSheet>,
    );
    const backdrop = document.querySelector('.zq-sheet-backdrop')!;
    press(document.getElementById('content')!);
    await act(async () => backdrop.dispatchEvent(new MouseEvent('click', { bubbles: true })));
    expect(onClose).not.toHaveBeenCalled();
    press(backdrop);
    await act(async () => backdrop.dispatchEvent(new MouseEvent('click', { bubbles: true })));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
