// The arithmetic of the page view and the page pictures: sizes, zoom steps and gestures, keeping a
// spot steady while the zoom changes, and the page reader's text rules. Nothing here touches a DOM.

/** Largest canvas drawn for one page, in pixels. */
export const PIXEL_BUDGET = 16_000_000;
/** Largest side of a page picture for text recognition and for page pictures. */
export const LARGEST_EDGE = 8_192;
export const RENDER_DELAY_MS = 120;
export const DOUBLE_TAP_MS = 280;
export const DOUBLE_TAP_PX = 36;
export const SINGLE_TAP_MS = 280;
export const DRAG_PX = 12;
export const CLICK_GUARD_MS = 500;
export const FRAME_MARGIN_PX = 24;
export const COVER_WIDTH = 900;
export const STRIP_WIDTH = 360;
export const STRIP_LENGTH = 3;
export const THUMBNAIL_WIDTH = 260;
export const THUMBNAIL_QUALITY = 0.82;
export const OCR_SCALE = 2;
export const OCR_TEXT_THRESHOLD = 50;
export const OCR_MAX_PAGES = 50;
export const ZOOM_STEPS = [1, 1.5, 2, 3] as const;
/** A zoom change smaller than this is no change. */
export const ZOOM_EPSILON = 0.0005;

/** `scale` reduced so a `width` × `height` page (points at scale 1) stays within the pixel budget. */
export function budgetScale(scale: number, width: number, height: number): number {
  const pixels = width * scale * height * scale;
  return pixels > PIXEL_BUDGET ? scale * Math.sqrt(PIXEL_BUDGET / pixels) : scale;
}

/** The scale of a page picture: first the pixel budget, then a longer side of at most 8,192 pixels. */
export function pictureScale(scale: number, width: number, height: number): number {
  const budgeted = budgetScale(scale, width, height);
  const longer = Math.max(width, height) * budgeted;
  return longer > LARGEST_EDGE ? LARGEST_EDGE / Math.max(width, height) : budgeted;
}

/** The width every page is shown at, from the container width, the zoom and the view's options. */
export function displayWidth(containerWidth: number, zoom: number, fitMax: number, edgeToEdge: boolean): number {
  const fitted = Math.max(0, Math.min(containerWidth - (edgeToEdge ? 0 : FRAME_MARGIN_PX), fitMax));
  return Math.floor(fitted * zoom);
}

export const clampZoom = (zoom: number, maxZoom: number): number => Math.min(maxZoom, Math.max(1, zoom));

/** The lightbox's "Zoom out": the largest step below the factor (less 0.01), else 1. */
export function zoomOutStep(zoom: number): number {
  return [...ZOOM_STEPS].reverse().find((step) => step < zoom - 0.01) ?? 1;
}

/** The lightbox's "Zoom in": the smallest step above the factor (plus 0.01), else 3. */
export function zoomInStep(zoom: number): number {
  return ZOOM_STEPS.find((step) => step > zoom + 0.01) ?? 3;
}

/** The factor after a Ctrl+wheel turn; `deltaMode` as the wheel event gives it (0 pixels, 1 lines, 2 pages). */
export function wheelZoom(zoom: number, deltaY: number, deltaMode: number, maxZoom: number): number {
  const pixels = deltaY * (deltaMode === 1 ? 24 : deltaMode === 2 ? 100 : 1);
  const limited = Math.max(-80, Math.min(80, pixels));
  return clampZoom(zoom * Math.exp(-limited / 180), maxZoom);
}

/** A double tap or double click: back to 1 from above 1.05, else to 2. */
export function toggledZoom(zoom: number, maxZoom: number): number {
  return zoom > 1.05 ? 1 : clampZoom(2, maxZoom);
}

/** The factor of a double-tap drag that moved `dy` pixels down. */
export function dragZoom(startZoom: number, dy: number, maxZoom: number): number {
  return clampZoom(startZoom * Math.exp(dy / 160), maxZoom);
}

export type Box = { top: number; bottom: number };

/** The box nearest to `y` vertically: the first one holding it, else the closest one; -1 when there is none. */
export function nearestBox(boxes: readonly Box[], y: number): number {
  let best = -1;
  let bestDistance = Infinity;
  boxes.forEach((box, index) => {
    const distance = y < box.top ? box.top - y : y > box.bottom ? y - box.bottom : 0;
    if (distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  });
  return best;
}

/** The scroll position that keeps the view's centre in place when every width changes by `ratio`. */
export function centredScroll(
  view: { scrollLeft: number; scrollTop: number; clientWidth: number; clientHeight: number; scrollWidth: number },
  ratio: number,
): { left: number; top: number } {
  const a = view.scrollWidth / 2;
  const left = a + (view.scrollLeft + view.clientWidth / 2 - a) * ratio - view.clientWidth / 2;
  const top = view.scrollTop <= 2 ? 0 : (view.scrollTop + view.clientHeight / 2) * ratio - view.clientHeight / 2;
  return { left, top };
}

/** The page shown (1-based): the last whose top lies at or above the scroll position plus 40% of the height. */
export function currentPage(tops: readonly number[], scrollTop: number, height: number): number {
  const line = scrollTop + height * 0.4;
  let page = 1;
  tops.forEach((top, index) => {
    if (top <= line) page = index + 1;
  });
  return page;
}

/** The text of a page from its text items: a line break after an item that ends a line, else a space. */
export function pageText(items: readonly { str: string; hasEOL?: boolean }[]): string {
  return items
    .map((item) => item.str + (item.hasEOL ? '\n' : ' '))
    .join('')
    .replace(/[ \t]+\n/g, '\n')
    .trim();
}

/** True when the page text is long enough to stand for the page without a picture. */
export const enoughText = (text: string): boolean => text.replace(/\s/g, '').length >= OCR_TEXT_THRESHOLD;
