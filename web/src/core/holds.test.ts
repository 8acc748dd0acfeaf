import { describe, expect, it } from 'vitest';
import { createHolds } from './holds';

describe('createHolds', () => {
  it('counts each release once and runs the idle action after the last', () => {
    let idle = 0;
    const holds = createHolds(() => (idle += 1));
    const first = holds.take();
    const second = holds.take();
    first();
    first();
    expect([holds.count(), idle]).toEqual([1, 0]);
    second();
    expect([holds.count(), idle]).toEqual([0, 1]);
  });

  it('ignores the releases of holds forgotten by clear, so a later hold stays counted', () => {
    const holds = createHolds();
    const stale = holds.take();
    holds.clear();
    const fresh = holds.take();
    stale();
    expect(holds.count()).toBe(1);
    fresh();
    expect(holds.count()).toBe(0);
  });
});
