// Where the library's link editor goes: the library puts it 85 px above the shape, which near the
// canvas's top edge or its left tool panel leaves it cut off or covered.

export type Rect = { top: number; left: number; width: number; height: number };

export const LINK_MARGIN = 8;
/** The library's gap between the shape's top and the editor's top. */
const LIBRARY_GAP = 85;

/**
 * The editor's place inside a canvas of `canvas` size, given where the library put it, the
 * selected shape's height on screen, and the library's left panel (canvas coordinates) if shown.
 */
export function placeLinkPopup(popup: Rect, canvas: { width: number; height: number }, shapeHeight: number, panel: Rect | null): { top: number; left: number } {
  let top = popup.top;
  if (top < LINK_MARGIN) {
    const below = popup.top + LIBRARY_GAP + shapeHeight + LIBRARY_GAP - popup.height;
    top = below + popup.height <= canvas.height - LINK_MARGIN ? below : LINK_MARGIN;
  } else {
    top = Math.max(LINK_MARGIN, Math.min(top, canvas.height - LINK_MARGIN - popup.height));
  }
  let left = Math.max(LINK_MARGIN, Math.min(popup.left, canvas.width - LINK_MARGIN - popup.width));
  if (panel && top < panel.top + panel.height && top + popup.height > panel.top && left < panel.left + panel.width + LINK_MARGIN) {
    left = Math.min(panel.left + panel.width + LINK_MARGIN, Math.max(LINK_MARGIN, canvas.width - LINK_MARGIN - popup.width));
  }
  return { top, left };
}

/** Whether a point lies within `reach` px of a rectangle. */
export function near(rect: Rect, x: number, y: number, reach: number): boolean {
  return x >= rect.left - reach && x <= rect.left + rect.width + reach && y >= rect.top - reach && y <= rect.top + rect.height + reach;
}
