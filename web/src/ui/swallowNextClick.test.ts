import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { swallowNextClick } from './swallowNextClick';

describe('swallowNextClick', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const click = () => {
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    return event.defaultPrevented;
  };

  it('cancels only the next click', () => {
    swallowNextClick();
    expect(click()).toBe(true);
    expect(click()).toBe(false);
  });

  it('gives up after 500 ms or at the next press', () => {
    swallowNextClick();
    vi.advanceTimersByTime(500);
    expect(click()).toBe(false);
    swallowNextClick();
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(click()).toBe(false);
  });
});
