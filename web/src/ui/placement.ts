// Placing popovers and menus inside the visible part of the window. Pure functions over
// rectangles so the rules are testable without layout; the hooks measure and call these.

export interface Box {
  top: number;
  left: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

export interface VisibleArea {
  width: number;
  /** The window's inner height. */
  height: number;
  /** The visual viewport's bottom edge (an on-screen keyboard may hide the rest). */
  visualBottom: number;
  safeTop: number;
}

export type Align = 'start' | 'center' | 'end';

export interface AnchoredOptions {
  align?: Align;
  placement?: 'vertical' | 'side';
  gap?: number;
  margin?: number;
  shrink?: boolean;
  preferAbove?: boolean;
  rtl?: boolean;
}

export interface PanelSize {
  width: number;
  height: number;
  /** Full scroll height plus borders; used with `shrink`. */
  naturalHeight?: number;
}

export interface Placement {
  top: number;
  left: number;
  maxHeight?: number;
}

export const PLACEMENT_GAP = 4;
export const PLACEMENT_MARGIN = 8;

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, high));

export function computeAnchoredPosition(
  anchor: Box,
  panel: PanelSize,
  area: VisibleArea,
  options: AnchoredOptions = {},
): Placement {
  const gap = options.gap ?? PLACEMENT_GAP;
  const margin = options.margin ?? PLACEMENT_MARGIN;
  const align = options.align ?? 'start';
  const bandTop = area.safeTop + margin;
  const bandBottom = Math.min(area.height, area.visualBottom) - margin;
  const bandHeight = bandBottom - bandTop;
  const height = options.shrink ? (panel.naturalHeight ?? panel.height) : panel.height;
  const width = panel.width;
  const fitsRight = anchor.right + gap + width <= area.width - margin;
  const fitsLeft = anchor.left - gap - width >= margin;
  const rightX = anchor.right + gap;
  const leftX = anchor.left - gap - width;

  if (options.placement === 'side') {
    const rightFirst = !options.rtl;
    let left: number;
    if (rightFirst ? fitsRight : fitsLeft) left = rightFirst ? rightX : leftX;
    else if (rightFirst ? fitsLeft : fitsRight) left = rightFirst ? leftX : rightX;
    else left = clamp(rightFirst ? rightX : leftX, margin, area.width - margin - width);
    if (height > bandHeight) return { top: bandTop, left, maxHeight: bandHeight };
    return { top: clamp(anchor.top, bandTop, bandBottom - height), left };
  }

  let left =
    align === 'end' ? anchor.right - width : align === 'center' ? anchor.left + anchor.width / 2 - width / 2 : anchor.left;
  left = Math.max(margin, Math.min(left, area.width - margin - width));

  let besideX: number | null;
  if (align === 'end') besideX = fitsLeft ? leftX : fitsRight ? rightX : null;
  else besideX = fitsRight ? rightX : fitsLeft ? leftX : null;

  const aboveTop = anchor.top - gap - height;
  const belowTop = anchor.bottom + gap;
  const spaceAbove = anchor.top - gap - bandTop;
  const spaceBelow = bandBottom - belowTop;
  let top: number;
  let maxHeight: number | undefined;

  if (options.preferAbove && aboveTop >= bandTop) {
    top = aboveTop;
  } else {
    top = belowTop;
    if (options.preferAbove && options.shrink && spaceAbove >= spaceBelow && spaceAbove > 0) {
      top = bandTop;
      maxHeight = spaceAbove;
    }
  }

  if (maxHeight === undefined && top + height > bandBottom) {
    if (aboveTop >= bandTop) {
      top = aboveTop;
    } else if (height <= bandHeight) {
      top = clamp(anchor.top, bandTop, bandBottom - height);
      if (besideX !== null) left = besideX;
    } else if (options.shrink) {
      const roomy = 0.75 * bandHeight;
      if (besideX !== null && spaceBelow < roomy && spaceAbove < roomy) {
        left = besideX;
        top = bandTop;
        maxHeight = bandHeight;
      } else if (spaceBelow >= spaceAbove) {
        maxHeight = spaceBelow;
      } else {
        top = bandTop;
        maxHeight = spaceAbove;
      }
    } else {
      top = Math.max(bandTop, bandBottom - height);
    }
  }
  return maxHeight === undefined ? { top, left } : { top, left, maxHeight };
}

/** A context menu at a pointer position, kept 8 px inside the right and bottom edges. */
export function pointPosition(point: { x: number; y: number }, panel: PanelSize, area: VisibleArea): Placement {
  const bottom = Math.min(area.height, area.visualBottom);
  return {
    left: Math.max(0, Math.min(point.x, area.width - PLACEMENT_MARGIN - panel.width)),
    top: Math.max(0, Math.min(point.y, bottom - PLACEMENT_MARGIN - panel.height)),
  };
}

/** A plain menu 4 px below its anchor, or above it when the bottom would overflow. */
export function placeBelowBox(anchor: Box, panel: PanelSize, area: VisibleArea): Placement {
  const bottom = Math.min(area.height, area.visualBottom);
  const left = Math.max(PLACEMENT_MARGIN, Math.min(anchor.left, area.width - PLACEMENT_MARGIN - panel.width));
  let top = anchor.bottom + PLACEMENT_GAP;
  if (top + panel.height > bottom - PLACEMENT_MARGIN) {
    const above = anchor.top - PLACEMENT_GAP - panel.height;
    top = above >= PLACEMENT_MARGIN ? above : Math.max(PLACEMENT_MARGIN, bottom - PLACEMENT_MARGIN - panel.height);
  }
  return { top, left };
}

export function boxOf(rect: DOMRect | Box): Box {
  return { top: rect.top, left: rect.left, right: rect.right, bottom: rect.bottom, width: rect.width, height: rect.height };
}

export function visibleArea(): VisibleArea {
  const viewport = window.visualViewport;
  const safeProbe = getComputedStyle(document.documentElement).getPropertyValue('--zq-safe-top');
  return {
    width: window.innerWidth,
    height: window.innerHeight,
    visualBottom: viewport ? viewport.offsetTop + viewport.height : window.innerHeight,
    safeTop: Number.parseFloat(safeProbe) || 0,
  };
}

/** Imperative variant for plain menus. */
export function placeBelow(element: HTMLElement, anchor: DOMRect | Box): void {
  const rect = element.getBoundingClientRect();
  const place = placeBelowBox(boxOf(anchor), { width: rect.width, height: rect.height }, visibleArea());
  element.style.top = `${place.top}px`;
  element.style.left = `${place.left}px`;
}
