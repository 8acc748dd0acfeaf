import { useLayoutEffect, useState, type RefObject } from 'react';
import { boxOf, computeAnchoredPosition, pointPosition, visibleArea, type AnchoredOptions, type Placement } from './placement';

export interface AnchoredHookOptions extends AnchoredOptions {
  /** Recompute when the panel's content changes in a way its size does not show. */
  contentKey?: unknown;
}

function panelSize(panel: HTMLElement, shrink: boolean) {
  const rect = panel.getBoundingClientRect();
  if (!shrink) return { width: rect.width, height: rect.height };
  const style = getComputedStyle(panel);
  const borders = (Number.parseFloat(style.borderTopWidth) || 0) + (Number.parseFloat(style.borderBottomWidth) || 0);
  return { width: rect.width, height: rect.height, naturalHeight: panel.scrollHeight + borders };
}

export function useAnchoredPosition(
  open: boolean,
  anchor: RefObject<HTMLElement | null>,
  panel: RefObject<HTMLElement | null>,
  options: AnchoredHookOptions = {},
): Placement | null {
  const [place, setPlace] = useState<Placement | null>(null);
  const { align, placement, gap, margin, shrink, preferAbove, contentKey } = options;
  useLayoutEffect(() => {
    if (!open) {
      setPlace(null);
      return;
    }
    const update = () => {
      const anchorElement = anchor.current;
      const panelElement = panel.current;
      if (!anchorElement || !panelElement) return;
      const rtl = getComputedStyle(panelElement).direction === 'rtl';
      const saved = panelElement.style.maxHeight;
      if (shrink) panelElement.style.maxHeight = '';
      const size = panelSize(panelElement, Boolean(shrink));
      panelElement.style.maxHeight = saved;
      const next = computeAnchoredPosition(boxOf(anchorElement.getBoundingClientRect()), size, visibleArea(), {
        align, placement, gap, margin, shrink, preferAbove, rtl,
      });
      setPlace((previous) =>
        previous && previous.top === next.top && previous.left === next.left && previous.maxHeight === next.maxHeight
          ? previous
          : next,
      );
    };
    update();
    const onScroll = (event: Event) => {
      if (panel.current && event.target instanceof Node && panel.current.contains(event.target)) return;
      update();
    };
    window.addEventListener('resize', update);
    window.addEventListener('scroll', onScroll, true);
    window.visualViewport?.addEventListener('resize', update);
    window.visualViewport?.addEventListener('scroll', update);
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(update) : null;
    if (panel.current) observer?.observe(panel.current);
    return () => {
      window.removeEventListener('resize', update);
      window.removeEventListener('scroll', onScroll, true);
      window.visualViewport?.removeEventListener('resize', update);
      window.visualViewport?.removeEventListener('scroll', update);
      observer?.disconnect();
    };
  }, [open, anchor, panel, align, placement, gap, margin, shrink, preferAbove, contentKey]);
  return place;
}

export function usePointPosition(
  point: { x: number; y: number } | null,
  panel: RefObject<HTMLElement | null>,
): Placement | null {
  const [place, setPlace] = useState<Placement | null>(null);
  useLayoutEffect(() => {
    if (!point || !panel.current) {
      setPlace(null);
      return;
    }
    const rect = panel.current.getBoundingClientRect();
    setPlace(pointPosition(point, { width: rect.width, height: rect.height }, visibleArea()));
  }, [point, panel]);
  return place;
}
