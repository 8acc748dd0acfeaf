import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createLoadingGate } from './loadingGate';

describe('loading indicator delay', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('measures from the first of overlapping indicators and forgets 400 ms after the last', () => {
    let clock = 0;
    const gate = createLoadingGate(() => clock);
    expect(gate.mount()).toBe(400);
    clock = 250;
    gate.unmount();
    clock = 300;
    vi.advanceTimersByTime(50);
    // A load that follows within 400 ms keeps the first start time.
    expect(gate.mount()).toBe(100);
    clock = 1000;
    gate.unmount();
    vi.advanceTimersByTime(400);
    expect(gate.mount()).toBe(400);
  });

  it('does not forget while another indicator is still mounted', () => {
    let clock = 0;
    const gate = createLoadingGate(() => clock);
    gate.mount();
    gate.mount();
    clock = 200;
    gate.unmount();
    vi.advanceTimersByTime(1000);
    clock = 1200;
    expect(gate.mount()).toBe(0);
  });
});
