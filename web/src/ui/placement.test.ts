import { describe, expect, it } from 'vitest';
import { computeAnchoredPosition, placeBelowBox, pointPosition, type Box, type VisibleArea } from './placement';

function box(left: number, top: number, width: number, height: number): Box {
  return { left, top, width, height, right: left + width, bottom: top + height };
}

const window800: VisibleArea = { width: 1000, height: 800, visualBottom: 800, safeTop: 0 };
const vedud: VisibleArea = { width: 600, height: 360, visualBottom: 360, safeTop: 0 };

describe('anchored placement, vertical', () => {
  it.each([
    ['start', 100],
    ['end', 120 - 200 + 100],
    ['center', 100 + 60 - 100],
  ] as const)('aligns %s under the anchor', (align, left) => {
    const place = computeAnchoredPosition(box(100, 100, 120, 30), { width: 200, height: 100 }, window800, { align });
    expect(place).toEqual({ top: 134, left: Math.max(8, left) });
  });

  it('pulls a panel in from the right edge and the left edge', () => {
    expect(computeAnchoredPosition(box(950, 100, 40, 30), { width: 200, height: 100 }, window800).left).toBe(792);
    expect(
      computeAnchoredPosition(box(0, 100, 40, 30), { width: 200, height: 100 }, window800, { align: 'end' }).left,
    ).toBe(8);
  });

  it('opens above an anchor near the bottom of the quick-note window when there is room', () => {
    const place = computeAnchoredPosition(box(20, 300, 100, 30), { width: 200, height: 150 }, vedud);
    expect(place).toEqual({ top: 300 - 4 - 150, left: 20 });
  });

  it('prefers above when asked and it fits', () => {
    const place = computeAnchoredPosition(box(20, 300, 100, 30), { width: 200, height: 100 }, window800, {
      preferAbove: true,
    });
    expect(place.top).toBe(196);
  });

  it('gives a tall shrinking popover in a short window a maximum height', () => {
    const place = computeAnchoredPosition(
      box(20, 60, 100, 30),
      { width: 200, height: 250, naturalHeight: 900 },
      vedud,
      { shrink: true, align: 'end' },
    );
    // Band is 8..352; the space below (258) beats the space above (48) and the side spots.
    expect(place.maxHeight).toBeDefined();
    expect(place.top + (place.maxHeight ?? 0)).toBeLessThanOrEqual(352);
    expect(place.top).toBeGreaterThanOrEqual(8);
  });

  it('moves a tall panel beside the anchor when neither side has three quarters of the band', () => {
    const place = computeAnchoredPosition(
      box(20, 170, 100, 30),
      { width: 200, height: 250, naturalHeight: 900 },
      vedud,
      { shrink: true },
    );
    expect(place).toEqual({ top: 8, left: 124, maxHeight: 344 });
  });

  it('clamps a panel that fits the band but neither below nor above, next to the anchor', () => {
    const place = computeAnchoredPosition(box(20, 150, 100, 30), { width: 200, height: 300 }, vedud);
    expect(place).toEqual({ top: 52, left: 124 });
  });

  it('puts a panel taller than the band as low as fits, not above the band, without shrink', () => {
    const place = computeAnchoredPosition(box(20, 150, 100, 30), { width: 200, height: 500 }, vedud);
    expect(place.top).toBe(8);
  });
});

describe('anchored placement, side', () => {
  it('goes right of the anchor, else left, mirrored for right-to-left', () => {
    expect(computeAnchoredPosition(box(100, 100, 50, 30), { width: 200, height: 100 }, window800, { placement: 'side' }))
      .toEqual({ top: 100, left: 154 });
    expect(computeAnchoredPosition(box(800, 100, 50, 30), { width: 200, height: 100 }, window800, { placement: 'side' }))
      .toEqual({ top: 100, left: 596 });
    expect(
      computeAnchoredPosition(box(300, 100, 50, 30), { width: 200, height: 100 }, window800, { placement: 'side', rtl: true }),
    ).toEqual({ top: 100, left: 96 });
  });

  it('takes the band with a maximum height when taller than the band', () => {
    expect(computeAnchoredPosition(box(100, 100, 50, 30), { width: 200, height: 900 }, vedud, { placement: 'side' }))
      .toEqual({ top: 8, left: 154, maxHeight: 344 });
  });
});

describe('point and below placement', () => {
  it('keeps a context menu 8 px inside the right and bottom edges', () => {
    expect(pointPosition({ x: 950, y: 780 }, { width: 200, height: 100 }, window800)).toEqual({ left: 792, top: 692 });
    expect(pointPosition({ x: 10, y: 20 }, { width: 200, height: 100 }, window800)).toEqual({ left: 10, top: 20 });
  });

  it('places a menu below, above when the bottom overflows, else as low as fits', () => {
    expect(placeBelowBox(box(2, 100, 80, 20), { width: 100, height: 50 }, window800)).toEqual({ top: 124, left: 8 });
    expect(placeBelowBox(box(100, 700, 80, 20), { width: 100, height: 150 }, window800)).toEqual({ top: 546, left: 100 });
    expect(placeBelowBox(box(100, 100, 80, 20), { width: 100, height: 700 }, window800)).toEqual({ top: 92, left: 100 });
  });
});
