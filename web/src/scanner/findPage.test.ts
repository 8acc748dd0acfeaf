import { describe, expect, it } from 'vitest';
import { findPage } from './findPage';
import { pagePhoto, projectRectangle } from './testPhotos';
import type { Quad } from './scanGeometry';

const farthest = (found: Quad, truth: Quad) => Math.max(...found.map((p, i) => Math.hypot(p.x - truth[i]!.x, p.y - truth[i]!.y)));

describe('findPage', () => {
  it.each([
    ['a tilted portrait page', 900, 700, projectRectangle(210, 297, 0.45, 0.2, 1000, 900, 700, 560)],
    ['a page seen from the side', 1000, 750, projectRectangle(297, 210, 0.1, 0.5, 1200, 1000, 750, 520)],
  ])('finds %s within 1% of the photo', (_, width, height, truth) => {
    const { corners, found } = findPage(pagePhoto(width, height, truth));
    expect(found).toBe(true);
    expect(farthest(corners, truth)).toBeLessThan(0.01 * Math.max(width, height));
  });

  it('answers the photo itself, not found, for a uniform wall', () => {
    const { corners, found } = findPage(pagePhoto(640, 480, null, { table: 180, noise: 12 }));
    expect(found).toBe(false);
    expect(corners).toEqual([{ x: 0, y: 0 }, { x: 640, y: 0 }, { x: 640, y: 480 }, { x: 0, y: 480 }]);
  });
});
