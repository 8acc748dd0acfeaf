import { describe, expect, it } from 'vitest';
import { near, placeLinkPopup } from './linkPopup';

const canvas = { width: 800, height: 600 };
const popup = (top: number, left: number) => ({ top, left, width: 300, height: 42 });

describe('the link editor inside the canvas', () => {
  it.each([
    ['where the library put it when it fits', popup(100, 200), 40, null, { top: 100, left: 200 }],
    ['below the shape when it would rise over the top edge', popup(-30, 200), 40, null, { top: -30 + 85 + 40 + 85 - 42, left: 200 }],
    ['at the margin when below the shape does not fit either', popup(-30, 200), 560, null, { top: 8, left: 200 }],
    ['inside the left and right edges', popup(100, -120), 40, null, { top: 100, left: 8 }],
    ['inside the right edge', popup(100, 700), 40, null, { top: 100, left: 800 - 8 - 300 }],
    ['above the bottom edge', popup(590, 200), 40, null, { top: 600 - 8 - 42, left: 200 }],
    ['right of the tool panel it would cover', popup(100, 20), 40, { top: 60, left: 10, width: 200, height: 300 }, { top: 100, left: 218 }],
    ['where it was when the tool panel is higher up', popup(400, 20), 40, { top: 60, left: 10, width: 200, height: 300 }, { top: 400, left: 20 }],
  ] as const)('is placed %s', (_name, given, shapeHeight, panel, expected) => {
    expect(placeLinkPopup(given, canvas, shapeHeight, panel)).toEqual(expected);
  });

  it('counts a pointer within reach of the editor as over it', () => {
    const rect = popup(100, 200);
    expect(near(rect, 190, 95, 15)).toBe(true);
    expect(near(rect, 515, 142 + 15, 15)).toBe(true);
    expect(near(rect, 184, 120, 15)).toBe(false);
    expect(near(rect, 300, 158, 15)).toBe(false);
  });
});
