// The swipe-to-close rules of the bottom sheet, apart from the DOM so they can be tested.

export const SHEET_DRAG_SLOP_PX = 8;
export const SHEET_CLOSE_DISTANCE_PX = 80;
export const SHEET_FLICK_DISTANCE_PX = 24;
export const SHEET_FLICK_SPEED_PX_PER_MS = 0.45;
export const SHEET_CLOSE_MS = 140;
export const SHEET_SNAP_BACK_MS = 180;

export type GestureDecision = 'undecided' | 'abandon' | 'drag';

/** After 8 px of movement: mostly horizontal or upward abandons, downward drags. */
export function decideGesture(dx: number, dy: number): GestureDecision {
  if (Math.hypot(dx, dy) < SHEET_DRAG_SLOP_PX) return 'undecided';
  if (Math.abs(dx) > Math.abs(dy)) return 'abandon';
  if (dy <= -SHEET_DRAG_SLOP_PX) return 'abandon';
  return dy > 0 ? 'drag' : 'abandon';
}

export function releaseCloses(distance: number, elapsedMs: number): boolean {
  if (distance >= SHEET_CLOSE_DISTANCE_PX) return true;
  const speed = elapsedMs > 0 ? distance / elapsedMs : 0;
  return distance >= SHEET_FLICK_DISTANCE_PX && speed >= SHEET_FLICK_SPEED_PX_PER_MS;
}

/** Touches on these never start a sheet drag. */
export function blocksSheetDrag(target: Element | null): boolean {
  return Boolean(target?.closest('canvas, input, textarea, select, [data-zq-no-sheet-drag]'));
}
