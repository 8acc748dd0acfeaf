import { describe, expect, it } from 'vitest';
import { effectScale, playGeometry } from './geometry';

const box = (left: number, top: number) => ({ left, top, width: 16, height: 16 });

describe('effectScale', () => {
  it.each([
    ['wide window, box clear of the edges', 1200, box(200, 300), false, 1.5],
    ['just under 640 px', 639, box(200, 300), false, 1.3],
    ['just under 440 px', 439, box(200, 300), false, 1.12],
    ['at 640 px', 640, box(200, 300), false, 1.5],
    ['box on the start edge', 1200, box(0, 300), false, 0.85],
    ['box half-way into the start margin', 1200, box(17, 300), false, 0.85 + 0.65 / 2],
    ['box at the top', 1200, box(200, 0), false, 0.85],
    ['box near the bottom', 1200, box(200, 800 - 16 - 22), false, 0.85 + 0.65 / 2],
    ['right-to-left: the start edge is the right one', 1200, box(1200 - 16, 300), true, 0.85],
    ['right-to-left: the left edge does not shrink it', 1200, box(0, 300), true, 1.5],
  ])('%s', (_, width, rect, rtl, expected) => {
    expect(effectScale({ width, height: 800 }, rect, rtl)).toBeCloseTo(expected, 6);
  });
});

describe('playGeometry', () => {
  const view = { width: 1000, height: 800 };
  it.each([
    ['no row width given: 110 px', box(100, 300), {}, 110, 16],
    ['a row wider than the room to the window edge: the room', box(900, 300), { rowWidth: 500 }, 1000 - 908 - 28, 16],
    ['a narrow row: at least 22 px', box(100, 300), { rowWidth: 5 }, 22, 16],
    ['no room at all: the span is still 24 px', box(990, 300), { rowWidth: 500 }, 24, 16],
    ['a text offset inside the box: half the box plus 4', box(100, 300), { textOffset: 2 }, 110, 12],
    ['right-to-left: the room runs to the left edge', box(60, 300), { rowWidth: 500, rtl: true }, 68 - 28, 16],
  ])('%s', (_, rect, options, rowPx, offsetPx) => {
    const geometry = playGeometry(view, rect, options);
    expect(geometry.originX).toBe(rect.left + 8);
    expect(geometry.rowWidth * geometry.scale).toBeCloseTo(rowPx, 6);
    expect(geometry.textOffset * geometry.scale).toBeCloseTo(offsetPx, 6);
  });
});
