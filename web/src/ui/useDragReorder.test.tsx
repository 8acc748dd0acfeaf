import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { autoScrollStep, dropSide, nearestReorderItem } from './dragReorder';
import { useDragReorder } from './useDragReorder';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function rect(top: number, left: number, height: number, width: number) {
  return { top, left, height, width, bottom: top + height, right: left + width, x: left, y: top, toJSON() {} } as DOMRect;
}

describe('drop geometry', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('drops before or after by the middle, mirrored horizontally for right-to-left', () => {
    const element = document.createElement('div');
    document.body.append(element);
    vi.spyOn(element, 'getBoundingClientRect').mockReturnValue(rect(100, 0, 40, 200));
    expect(dropSide(element, 0, 119, 'y')).toBe('before');
    expect(dropSide(element, 0, 121, 'y')).toBe('after');
    expect(dropSide(element, 50, 0, 'x')).toBe('before');
    element.style.direction = 'rtl';
    expect(dropSide(element, 50, 0, 'x')).toBe('after');
  });

  it('finds the nearest marked item with a box', () => {
    document.body.innerHTML = '<ul><li data-reorder-id="a"></li><li data-reorder-id="hidden"></li><li data-reorder-id="b"></li></ul>';
    const [a, hidden, b] = Array.from(document.querySelectorAll('li'));
    vi.spyOn(a!, 'getBoundingClientRect').mockReturnValue(rect(0, 0, 30, 100));
    vi.spyOn(hidden!, 'getBoundingClientRect').mockReturnValue(rect(0, 0, 0, 0));
    vi.spyOn(b!, 'getBoundingClientRect').mockReturnValue(rect(50, 0, 30, 100));
    const list = document.querySelector('ul')!;
    expect(nearestReorderItem(list, 0, 10)?.dataset.reorderId).toBe('a');
    expect(nearestReorderItem(list, 0, 42)?.dataset.reorderId).toBe('b');
    expect(nearestReorderItem(list, 0, 500)?.dataset.reorderId).toBe('b');
  });

  it('scrolls toward an edge within 36 px only where the container can scroll', () => {
    const box = { top: 0, bottom: 400, left: 0, right: 300 };
    const all = { up: true, down: true, left: true, right: true };
    expect(autoScrollStep(box, { x: 150, y: 380 }, all)).toEqual({ dx: 0, dy: 8 });
    expect(autoScrollStep(box, { x: 150, y: 10 }, all)).toEqual({ dx: 0, dy: -8 });
    expect(autoScrollStep(box, { x: 150, y: 10 }, { ...all, up: false })).toEqual({ dx: 0, dy: 0 });
    expect(autoScrollStep(box, { x: 150, y: 200 }, all)).toEqual({ dx: 0, dy: 0 });
  });
});

describe('useDragReorder', () => {
  afterEach(() => (document.body.innerHTML = ''));

  async function mount(resolve: (id: string, x: number, y: number) => string | null) {
    const onDrop = vi.fn();
    let ended!: () => boolean;
    function List() {
      const drag = useDragReorder<string>({ resolve, targetKey: (target) => target, onDrop });
      ended = drag.endedDrag;
      return (
        <ul>
          <li {...drag.pressProps('one')}>one</li>
        </ul>
      );
    }
    const host = document.createElement('div');
    document.body.append(host);
    await act(async () => createRoot(host).render(<List />));
    return { item: host.querySelector('li')!, onDrop, ended: () => ended() };
  }

  const pointer = (type: string, x: number, y: number, init: PointerEventInit = {}) =>
    new PointerEvent(type, { bubbles: true, clientX: x, clientY: y, pointerId: 1, pointerType: 'mouse', button: 0, buttons: 1, ...init });

  it('treats 8 px as a click and 9 px as a drag, dropping on the resolved target', async () => {
    const { item, onDrop, ended } = await mount(() => 'slot-2');
    await act(async () => item.dispatchEvent(pointer('pointerdown', 100, 100)));
    await act(async () => window.dispatchEvent(pointer('pointermove', 108, 100)));
    expect(document.documentElement.classList.contains('zq-reorder-active')).toBe(false);
    await act(async () => window.dispatchEvent(pointer('pointermove', 109, 100)));
    expect(document.documentElement.classList.contains('zq-reorder-active')).toBe(true);
    act(() => {
      window.dispatchEvent(pointer('pointerup', 109, 100, { buttons: 0 }));
    });
    expect(onDrop).toHaveBeenCalledWith('one', 'slot-2');
    expect(ended()).toBe(true);
    expect(document.documentElement.classList.contains('zq-reorder-active')).toBe(false);
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(ended()).toBe(false);
  });

  it('drops nothing over no target, and Escape cancels', async () => {
    let target: string | null = null;
    const { item, onDrop } = await mount(() => target);
    await act(async () => item.dispatchEvent(pointer('pointerdown', 0, 0)));
    await act(async () => window.dispatchEvent(pointer('pointermove', 0, 30)));
    expect(document.documentElement.classList.contains('zq-reorder-refused')).toBe(true);
    await act(async () => window.dispatchEvent(pointer('pointerup', 0, 30, { buttons: 0 })));
    expect(onDrop).not.toHaveBeenCalled();
    expect(document.documentElement.classList.contains('zq-reorder-refused')).toBe(false);

    target = 'slot';
    await act(async () => item.dispatchEvent(pointer('pointerdown', 0, 0)));
    await act(async () => window.dispatchEvent(pointer('pointermove', 0, 30)));
    const escape = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true });
    await act(async () => window.dispatchEvent(escape));
    expect(escape.defaultPrevented).toBe(true);
    await act(async () => window.dispatchEvent(pointer('pointerup', 0, 30, { buttons: 0 })));
    expect(onDrop).not.toHaveBeenCalled();
    expect(document.documentElement.classList.contains('zq-reorder-active')).toBe(false);
  });

  it('ignores secondary buttons and touch presses outside a grip', async () => {
    const { item, onDrop } = await mount(() => 'x');
    await act(async () => item.dispatchEvent(pointer('pointerdown', 0, 0, { button: 2 })));
    await act(async () => window.dispatchEvent(pointer('pointermove', 0, 50)));
    await act(async () => item.dispatchEvent(pointer('pointerdown', 0, 0, { pointerType: 'touch', pointerId: 2 })));
    await act(async () => window.dispatchEvent(pointer('pointermove', 0, 50, { pointerType: 'touch', pointerId: 2 })));
    await act(async () => window.dispatchEvent(pointer('pointerup', 0, 50, { pointerType: 'touch', pointerId: 2 })));
    expect(onDrop).not.toHaveBeenCalled();
  });
});
