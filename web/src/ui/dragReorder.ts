// Pure pieces of drag reordering: thresholds, drop sides and the nearest item.

export const DRAG_START_DISTANCE_PX = 8;
export const AUTO_SCROLL_EDGE_PX = 36;
export const AUTO_SCROLL_STEP_PX = 8;
export const HOLD_VIBRATION_MS = 10;

export function movedBeyondSlop(start: { x: number; y: number }, current: { x: number; y: number }): boolean {
  return Math.hypot(current.x - start.x, current.y - start.y) > DRAG_START_DISTANCE_PX;
}

export type DropSide = 'before' | 'after';

export function dropSide(element: Element, x: number, y: number, axis: 'x' | 'y' = 'y'): DropSide {
  const rect = element.getBoundingClientRect();
  if (axis === 'y') return y < rect.top + rect.height / 2 ? 'before' : 'after';
  const before = x < rect.left + rect.width / 2;
  const rtl = getComputedStyle(element).direction === 'rtl';
  return before !== rtl ? 'before' : 'after';
}

/** Among the marked items with a box, the one whose span on the axis is nearest the pointer. */
export function nearestReorderItem(container: Element, x: number, y: number, axis: 'x' | 'y' = 'y'): HTMLElement | null {
  let best: HTMLElement | null = null;
  let bestDistance = Infinity;
  for (const element of Array.from(container.querySelectorAll<HTMLElement>('[data-reorder-id]'))) {
    const rect = element.getBoundingClientRect();
    if (rect.width === 0 && rect.height === 0) continue;
    const [low, high, at] = axis === 'y' ? [rect.top, rect.bottom, y] : [rect.left, rect.right, x];
    const distance = at < low ? low - at : at > high ? at - high : 0;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = element;
    }
  }
  return best;
}

/** The scroll step toward an edge the pointer is near, per axis; 0 where it cannot scroll. */
export function autoScrollStep(
  box: { top: number; bottom: number; left: number; right: number },
  pointer: { x: number; y: number },
  can: { up: boolean; down: boolean; left: boolean; right: boolean },
): { dx: number; dy: number } {
  let dy = 0;
  let dx = 0;
  if (pointer.y - box.top < AUTO_SCROLL_EDGE_PX && can.up) dy = -AUTO_SCROLL_STEP_PX;
  else if (box.bottom - pointer.y < AUTO_SCROLL_EDGE_PX && can.down) dy = AUTO_SCROLL_STEP_PX;
  if (pointer.x - box.left < AUTO_SCROLL_EDGE_PX && can.left) dx = -AUTO_SCROLL_STEP_PX;
  else if (box.right - pointer.x < AUTO_SCROLL_EDGE_PX && can.right) dx = AUTO_SCROLL_STEP_PX;
  return { dx, dy };
}

export function scrollingAncestor(element: Element | null): HTMLElement | null {
  for (let node = element?.parentElement ?? null; node; node = node.parentElement) {
    if (node.getAttribute('role') === 'dialog') return null;
    const style = getComputedStyle(node);
    const scrolls = /(auto|scroll)/.test(style.overflowY) || /(auto|scroll)/.test(style.overflowX);
    if (scrolls && (node.scrollHeight > node.clientHeight || node.scrollWidth > node.clientWidth)) return node;
  }
  return null;
}
