import { describe, expect, it } from 'vitest';
import { imagePixelRatio } from './exportImage';

describe('imagePixelRatio', () => {
  it.each([
    // A short page stays at twice the size.
    { width: 794, height: 1123, mobile: false, ratio: 2 },
    // A 30,000 px page on a desktop is held by the pixel budget and the longest side.
    { width: 794, height: 30_000, mobile: false, ratio: 0.53 },
    // The same page on a phone meets the smaller canvas, and the floor of 0.5.
    { width: 794, height: 30_000, mobile: true, ratio: 0.5 },
    // A page just too big for twice the size on a phone: rounded down, never up.
    { width: 794, height: 6_000, mobile: true, ratio: 1.83 },
    { width: 794, height: 6_000, mobile: false, ratio: 2 },
  ])('$width × $height (mobile $mobile) → $ratio', ({ width, height, mobile, ratio }) => {
    expect(imagePixelRatio(width, height, mobile)).toBe(ratio);
  });
});
