import { describe, expect, it } from 'vitest';
import { blocksSheetDrag, decideGesture, releaseCloses } from './sheetGesture';

describe('sheet swipe', () => {
  it.each([
    [0, 5, 'undecided'],
    [20, 5, 'abandon'],
    [2, -10, 'abandon'],
    [3, 12, 'drag'],
  ] as const)('movement %i,%i is %s', (dx, dy, expected) => {
    expect(decideGesture(dx, dy)).toBe(expected);
  });

  it.each([
    [30, 50, true],
    [60, 600, false],
    [80, 2000, true],
    [20, 10, false],
  ])('released after %i px in %i ms closes: %s', (distance, ms, expected) => {
    expect(releaseCloses(distance, ms)).toBe(expected);
  });

  it('never starts on fields, canvases or marked elements', () => {
    document.body.innerHTML = '<div data-zq-no-sheet-drag><span id="a"></span></div><input id="b"><p id="c"></p>';
    expect(blocksSheetDrag(document.getElementById('a'))).toBe(true);
    expect(blocksSheetDrag(document.getElementById('b'))).toBe(true);
    expect(blocksSheetDrag(document.getElementById('c'))).toBe(false);
  });
});
