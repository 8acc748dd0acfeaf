// On-screen keyboards shrink the visual viewport; while one is open the app height follows the
// visible part and the caret is kept in view. Idle on the desktop, where no such keyboard exists.
import { useEffect, useState } from 'react';

export const KEYBOARD_THRESHOLD_PX = 150;
export const CARET_MARGIN_PX = 24;

let stableHeight = 0;
let stableWidth = 0;
let keyboardOpen = false;
let users = 0;
const subscribers = new Set<(open: boolean) => void>();
let detach: (() => void) | null = null;

function setKeyboard(open: boolean) {
  if (keyboardOpen === open) return;
  keyboardOpen = open;
  subscribers.forEach((notify) => notify(open));
}

function scrollingAncestor(element: Element): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if ((overflow === 'auto' || overflow === 'scroll') && node.scrollHeight > node.clientHeight) return node;
  }
  return null;
}

function caretRect(element: Element): DOMRect | null {
  if (element instanceof HTMLTextAreaElement) {
    const style = getComputedStyle(element);
    const mirror = document.createElement('div');
    const copied = [
      'boxSizing', 'width', 'fontFamily', 'fontSize', 'fontWeight', 'lineHeight', 'letterSpacing',
      'paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft',
      'borderTopWidth', 'borderRightWidth', 'borderBottomWidth', 'borderLeftWidth', 'textIndent',
    ] as const;
    for (const property of copied) mirror.style[property] = style[property];
    const rect = element.getBoundingClientRect();
    Object.assign(mirror.style, {
      position: 'fixed', visibility: 'hidden', whiteSpace: 'pre-wrap', wordBreak: 'break-word',
      top: `${rect.top}px`, left: `-9999px`,
    });
    mirror.textContent = element.value.slice(0, element.selectionEnd ?? element.value.length);
    const marker = document.createElement('span');
    marker.textContent = '\u200b';
    mirror.append(marker);
    document.body.append(mirror);
    const markerRect = marker.getBoundingClientRect();
    mirror.remove();
    const top = rect.top + (markerRect.top - rect.top) - element.scrollTop;
    return new DOMRect(rect.left, top, 1, markerRect.height);
  }
  if (element instanceof HTMLInputElement) return element.getBoundingClientRect();
  if (element instanceof HTMLElement && element.isContentEditable) {
    const selection = window.getSelection();
    if (selection && selection.rangeCount > 0) {
      const rect = selection.getRangeAt(0).getBoundingClientRect();
      if (rect.width || rect.height) return rect;
      const node = selection.focusNode;
      const target = node instanceof Element ? node : node?.parentElement;
      if (target) return target.getBoundingClientRect();
    }
  }
  return null;
}

export function keepCaretVisible(): void {
  const active = document.activeElement;
  if (!active) return;
  const caret = caretRect(active);
  if (!caret) return;
  const container = scrollingAncestor(active);
  if (!container) return;
  const limit = container.getBoundingClientRect().bottom - CARET_MARGIN_PX;
  if (caret.bottom > limit) container.scrollTop += caret.bottom - limit + CARET_MARGIN_PX;
}

function attach(): () => void {
  const viewport = window.visualViewport;
  if (!viewport) return () => {};
  const root = document.documentElement;
  const stored = Number.parseFloat(root.style.getPropertyValue('--zq-stable-vh')) || 0;
  stableHeight = Math.max(window.innerHeight, viewport.height, stored);
  stableWidth = viewport.width;
  let lastAppHeight: string | null = null;

  const update = (scrolled: boolean) => {
    if (viewport.width !== stableWidth) {
      stableWidth = viewport.width;
      stableHeight = Math.max(viewport.height, window.innerHeight);
    } else if (viewport.height > stableHeight) {
      stableHeight = viewport.height;
    }
    root.style.setProperty('--zq-stable-vh', `${stableHeight}px`);
    if (viewport.scale > 1.01) {
      root.style.removeProperty('--zq-app-h');
      lastAppHeight = null;
      setKeyboard(false);
      return;
    }
    const open = stableHeight - viewport.height > KEYBOARD_THRESHOLD_PX;
    setKeyboard(open);
    if (!open) {
      root.style.removeProperty('--zq-app-h');
      lastAppHeight = null;
      return;
    }
    const next = `${Math.round(viewport.height)}px`;
    root.style.setProperty('--zq-app-h', next);
    window.scrollTo(0, 0);
    if (next !== lastAppHeight || scrolled) requestAnimationFrame(keepCaretVisible);
    lastAppHeight = next;
  };
  const onResize = () => update(false);
  const onScroll = () => update(true);
  const onFocus = () => {
    if (root.style.getPropertyValue('--zq-app-h')) requestAnimationFrame(keepCaretVisible);
  };
  viewport.addEventListener('resize', onResize);
  viewport.addEventListener('scroll', onScroll);
  document.addEventListener('focusin', onFocus);
  update(false);
  return () => {
    viewport.removeEventListener('resize', onResize);
    viewport.removeEventListener('scroll', onScroll);
    document.removeEventListener('focusin', onFocus);
    root.style.removeProperty('--zq-app-h');
    setKeyboard(false);
  };
}

export function useSoftKeyboard(): boolean {
  const [open, setOpen] = useState(keyboardOpen);
  useEffect(() => {
    users += 1;
    if (users === 1) detach = attach();
    subscribers.add(setOpen);
    return () => {
      subscribers.delete(setOpen);
      users -= 1;
      if (users === 0) {
        detach?.();
        detach = null;
      }
    };
  }, []);
  return open;
}

export function useKeyboardViewport(active: boolean): { top: number; height: number } | null {
  const open = useSoftKeyboard();
  const [area, setArea] = useState<{ top: number; height: number } | null>(null);
  useEffect(() => {
    const viewport = window.visualViewport;
    if (!active || !open || !viewport) {
      setArea(null);
      return;
    }
    const update = () => setArea({ top: viewport.offsetTop, height: viewport.height });
    update();
    viewport.addEventListener('resize', update);
    viewport.addEventListener('scroll', update);
    return () => {
      viewport.removeEventListener('resize', update);
      viewport.removeEventListener('scroll', update);
    };
  }, [active, open]);
  return area;
}
