import { describe, expect, it } from 'vitest';
import { effectsWithoutDrawing, playCheckboxEffect } from './engine';

describe('effects module', () => {
  it('has a drawing for every effect in the catalogue', () => {
    expect(effectsWithoutDrawing()).toEqual([]);
  });

  it('signals the end at once when no canvas can be drawn on', () => {
    const original = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = (() => null) as typeof original;
    try {
      let done = 0;
      playCheckboxEffect('confetti', { left: 10, top: 10, width: 16, height: 16 }, { onDone: () => (done += 1) });
      expect(done).toBe(1);
      expect(document.querySelector('canvas[data-zq-effects]')).toBeNull();
    } finally {
      HTMLCanvasElement.prototype.getContext = original;
    }
  });
});
