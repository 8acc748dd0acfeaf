import { describe, expect, it } from 'vitest';
import { filterPixels, parseFilter, scratchSize } from './canvasFilter';

describe('reading a filter text', () => {
  it.each([
    ['none', []],
    ['invert(93%) hue-rotate(180deg)', [{ kind: 'invert', amount: 0.93 }, { kind: 'hue-rotate', degrees: 180 }]],
    ['invert(1) saturate(1.25)', [{ kind: 'invert', amount: 1 }, { kind: 'saturate', amount: 1.25 }]],
    ['hue-rotate(0.5turn) hue-rotate(200grad) hue-rotate(0)', [{ kind: 'hue-rotate', degrees: 180 }, { kind: 'hue-rotate', degrees: 180 }, { kind: 'hue-rotate', degrees: 0 }]],
  ])('understands %j', (text, steps) => {
    const parsed = parseFilter(text);
    expect(parsed).toHaveLength(steps.length);
    parsed!.forEach((step, index) => {
      const { kind, ...amounts } = steps[index] as unknown as { kind: string } & Record<string, number>;
      expect(step.kind).toBe(kind);
      for (const [key, value] of Object.entries(amounts)) expect((step as unknown as Record<string, number>)[key]).toBeCloseTo(value);
    });
  });

  it.each(['blur(2px)', 'invert(-10%)', 'hue-rotate(90)', 'invert(50%) drop-shadow(1px 1px red)', 'invert(50%) junk', 'saturate()', ''])('ignores %j', (text) => {
    expect(parseFilter(text)).toBeNull();
  });
});

describe('filtering pixels', () => {
  const pixels = (...rgba: number[]) => new Uint8ClampedArray(rgba);
  const dark = parseFilter('invert(93%) hue-rotate(180deg)')!;

  it.each([
    ['white paper turns near black', [255, 255, 255, 255], [18, 18, 18, 255]],
    ['black ink turns near white', [0, 0, 0, 255], [237, 237, 237, 255]],
    // Hue turned half way after inverting keeps a red stroke reddish on the dark page.
    ['red stays red, lighter', [224, 49, 49, 255], [255, 131, 131, 255]],
    ['transparent pixels are left alone', [255, 255, 255, 0], [255, 255, 255, 0]],
  ])('dark export colours: %s', (_name, input, output) => {
    const data = pixels(...input);
    filterPixels(data, dark);
    data.forEach((value, index) => expect(Math.abs(value - output[index]!)).toBeLessThanOrEqual(1));
  });

  it('caps invert at 100% and clamps matrix results', () => {
    const data = pixels(10, 20, 30, 255);
    filterPixels(data, [{ kind: 'invert', amount: 3 }]);
    expect([...data]).toEqual([245, 235, 225, 255]);
    const vivid = pixels(255, 0, 0, 255);
    filterPixels(vivid, [{ kind: 'saturate', amount: 4 }]);
    expect([...vivid]).toEqual([255, 0, 0, 255]);
  });
});

describe('scratch canvas size', () => {
  it.each([
    ['the on-screen size', [200, 100, 1000, 1000], { width: 200, height: 100 }],
    ['at most the source size', [4000, 3000, 800, 600], { width: 800, height: 600 }],
    ['at least one pixel a side', [0.2, 0, 50, 50], { width: 1, height: 1 }],
    ['scaled down evenly past 4,194,304 pixels', [4096, 4096, 8000, 8000], { width: 2048, height: 2048 }],
  ])('is %s', (_name, [screenWidth, screenHeight, sourceWidth, sourceHeight], size) => {
    expect(scratchSize(screenWidth!, screenHeight!, sourceWidth!, sourceHeight!)).toEqual(size);
  });
});
