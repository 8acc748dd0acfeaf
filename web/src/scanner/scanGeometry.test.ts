import { describe, expect, it } from 'vitest';
import { A4_RATIO, LETTER_RATIO, moveHandle, orderQuad, pageRatio, pageSize, quadValid, snapRatio, straighten, type Quad } from './scanGeometry';
import { projectRectangle } from './testPhotos';

const square: Quad = [
  { x: 10, y: 10 },
  { x: 90, y: 10 },
  { x: 90, y: 90 },
  { x: 10, y: 90 },
];

describe('quad checks', () => {
  it.each([
    ['a square', square, true],
    ['a bow-tie (bottom corners swapped)', [square[0], square[1], square[3], square[2]], false],
    ['three corners on a line', [{ x: 0, y: 0 }, { x: 50, y: 0 }, { x: 100, y: 0 }, { x: 50, y: 50 }], false],
    ['a dent (concave)', [square[0], square[1], { x: 30, y: 30 }, square[3]], false],
    ['two corners on one spot', [square[0], square[0], square[2], square[3]], false],
  ] as const)('%s: valid %s', (_, quad, valid) => {
    expect(quadValid(quad as unknown as Quad)).toBe(valid);
  });

  it('orders shuffled corners top-left first, clockwise on screen', () => {
    expect(orderQuad([square[2], square[0], square[3], square[1]])).toEqual(square);
  });

  it('moves a side with both its corners and keeps corners on the photo', () => {
    const moved = moveHandle(square, 4, 5, -30, 100, 100);
    expect(moved.slice(0, 2)).toEqual([{ x: 15, y: 0 }, { x: 95, y: 0 }]);
    expect(moved.slice(2)).toEqual(square.slice(2));
    expect(moveHandle(square, 2, 50, 0, 100, 100)[2]).toEqual({ x: 100, y: 90 });
  });
});

describe('page ratio', () => {
  it.each([
    ['A4 portrait tilted away', 210, 297, 0.5, 0.15],
    ['landscape turned sideways', 300, 200, 0.2, 0.45],
    ['Letter tilted both ways', 216, 279, -0.4, -0.3],
  ])('recovers the real ratio of %s', (_, w, h, tilt, turn) => {
    const quad = projectRectangle(w, h, tilt, turn, 1800, 2000, 1500);
    expect(pageRatio(quad, 2000, 1500)).toBeCloseTo(w / h, 2);
  });

  it('falls back to the side lengths for a quad seen head-on (no perspective to measure)', () => {
    // A parallelogram has parallel sides, so the focal length cannot be found.
    expect(pageRatio(square, 100, 100)).toBe(1);
    const wide: Quad = [{ x: 0, y: 0 }, { x: 300, y: 0 }, { x: 300, y: 100 }, { x: 0, y: 100 }];
    expect(pageRatio(wide, 400, 400)).toBe(3);
  });

  it.each([
    [0.72, A4_RATIO, 'a4'],
    [1 / 0.72, 1 / A4_RATIO, 'a4'],
    [0.76, LETTER_RATIO, 'letter'],
    [0.6, 0.6, null],
    [1, 1, null],
  ])('snaps %s to %s (%s)', (ratio, snapped, paper) => {
    expect(snapRatio(ratio)).toEqual({ ratio: snapped, paper });
  });

  it('sizes the page by its longest side, capped at 2,048', () => {
    const tall: Quad = [{ x: 0, y: 0 }, { x: 1500, y: 0 }, { x: 1500, y: 2100 }, { x: 0, y: 2100 }];
    expect(pageSize(tall, A4_RATIO, 2048)).toEqual({ width: 1448, height: 2048 });
    expect(pageSize(tall, 2, 2048)).toEqual({ width: 2048, height: 1024 });
    expect(pageSize(square, 1, 2048)).toEqual({ width: 80, height: 80 });
  });
});

describe('straighten', () => {
  it('maps each corner of the quad to the matching corner of the page', () => {
    // Four coloured quarters: the warp must keep red top-left, green top-right, blue bottom-right.
    const width = 200;
    const height = 200;
    const data = new Uint8ClampedArray(width * height * 4);
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++) {
        const i = (y * width + x) * 4;
        const right = x >= 100;
        const bottom = y >= 100;
        data.set(!bottom && !right ? [255, 0, 0, 255] : !bottom ? [0, 255, 0, 255] : right ? [0, 0, 255, 255] : [255, 255, 0, 255], i);
      }
    const quad: Quad = [{ x: 20, y: 30 }, { x: 180, y: 10 }, { x: 170, y: 190 }, { x: 30, y: 170 }];
    const { page, paper } = straighten({ data, width, height }, quad, false, 2048);
    expect(paper).toBeNull();
    const at = (x: number, y: number) => Array.from(page.data.slice((y * page.width + x) * 4, (y * page.width + x) * 4 + 4));
    expect(at(3, 3)).toEqual([255, 0, 0, 255]);
    expect(at(page.width - 4, 3)).toEqual([0, 255, 0, 255]);
    expect(at(page.width - 4, page.height - 4)).toEqual([0, 0, 255, 255]);
    expect(at(3, page.height - 4)).toEqual([255, 255, 0, 255]);
  });
});
