import { describe, expect, it } from 'vitest';
import { cleanPage } from './cleanPage';

describe('cleanPage', () => {
  it('turns a shadowed paper white and keeps its ink dark', () => {
    // Paper fading from 230 to 165 left to right (a shadow), with dark text lines of 40 below the paper level.
    const width = 320;
    const height = 240;
    const data = new Uint8ClampedArray(width * height * 4);
    const ink = (x: number, y: number) => y % 24 < 4 && x % 40 > 8;
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++) {
        const paper = 230 - (65 * x) / width;
        const v = ink(x, y) ? paper * 0.25 : paper;
        data.set([v, v * 0.97, v * 0.92, 255], (y * width + x) * 4);
      }
    const page = { data, width, height };
    const before = new Uint8ClampedArray(data);
    const cleaned = cleanPage(page);
    expect(page.data).toEqual(before);
    let paperMin = 255;
    let inkMax = 0;
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++) {
        const i = (y * width + x) * 4;
        const luma = 0.299 * cleaned.data[i]! + 0.587 * cleaned.data[i + 1]! + 0.114 * cleaned.data[i + 2]!;
        if (ink(x, y)) inkMax = Math.max(inkMax, luma);
        else if (y % 24 > 6 && y % 24 < 22) paperMin = Math.min(paperMin, luma);
      }
    expect(paperMin).toBeGreaterThan(235);
    expect(inkMax).toBeLessThan(60);
  });
});
