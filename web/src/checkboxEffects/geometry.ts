// Where and how large an effect is drawn: its scale by window width and nearness to the edges, and
// the stretch of row it may use, all measured from the box's centre.
import type { BoxRect, PlayEffectOptions } from './engineTypes';

export interface ViewSize {
  width: number;
  height: number;
}

const START_EDGE_PX = 34;
const TOP_EDGE_PX = 52;
const BOTTOM_EDGE_PX = 44;
const SMALLEST_SCALE = 0.85;
const EDGE_GAP_PX = 28;
const SMALLEST_SPAN_PX = 24;
const DEFAULT_ROW_PX = 110;
const SMALLEST_ROW_PX = 22;

/** The full scale for a window width: 1.5, 1.3 below 640 px, 1.12 below 440 px. */
export function widthScale(width: number): number {
  return width < 440 ? 1.12 : width < 640 ? 1.3 : 1.5;
}

/** The scale of a play: the width's scale, shrunk towards 0.85 as the box nears the start edge, the top or the bottom. */
export function effectScale(view: ViewSize, box: BoxRect, rtl: boolean): number {
  const full = widthScale(view.width);
  const start = rtl ? view.width - (box.left + box.width) : box.left;
  const bottom = view.height - (box.top + box.height);
  const room = Math.min(1, Math.max(0, start) / START_EDGE_PX, Math.max(0, box.top) / TOP_EDGE_PX, Math.max(0, bottom) / BOTTOM_EDGE_PX);
  return Math.max(SMALLEST_SCALE, SMALLEST_SCALE + (full - SMALLEST_SCALE) * room);
}

export interface PlayGeometry {
  originX: number;
  originY: number;
  scale: number;
  /** Row reach and text start from the origin, in the play's own (unscaled) units. */
  rowWidth: number;
  textOffset: number;
}

/** The origin, scale and row measures of a play over `box` in a window of `view`. */
export function playGeometry(view: ViewSize, box: BoxRect, options: Pick<PlayEffectOptions, 'rowWidth' | 'textOffset' | 'rtl'>): PlayGeometry {
  const rtl = options.rtl === true;
  const originX = box.left + box.width / 2;
  const originY = box.top + box.height / 2;
  const scale = effectScale(view, box, rtl);
  const span = Math.max(SMALLEST_SPAN_PX, (rtl ? originX : view.width - originX) - EDGE_GAP_PX);
  const rowWidth = Math.min(span, Math.max(SMALLEST_ROW_PX, options.rowWidth ?? DEFAULT_ROW_PX));
  const textOffset = Math.max(box.width / 2 + 4, options.textOffset ?? box.width / 2 + 8);
  return { originX, originY, scale, rowWidth: rowWidth / scale, textOffset: textOffset / scale };
}
