// The jump runs on frames and timers only, so fake ones show each of its limits exactly.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FLASH_MS, FLASH_REDUCED_MS, jumpToSetting } from './jumpToSetting';

const scrolls: ScrollIntoViewOptions[] = [];

function pane(): HTMLElement {
  const container = document.createElement('div');
  Object.defineProperty(container, 'clientHeight', { value: 400 });
  document.body.append(container);
  return container;
}

function addRow(container: HTMLElement, id: string, box: { height: number; top: () => number }): HTMLElement {
  const row = document.createElement('div');
  row.dataset.setting = id;
  row.getBoundingClientRect = () => ({ height: box.height, top: box.top() }) as DOMRect;
  container.append(row);
  return row;
}

function reducedMotion(on: boolean) {
  window.matchMedia = ((query: string) => ({ matches: on && query.includes('reduce'), addEventListener() {}, removeEventListener() {} })) as never;
}

const flashed = (container: HTMLElement) => container.querySelector('[data-setting-flash]');

describe('jumpToSetting', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    scrolls.length = 0;
    Element.prototype.scrollIntoView = function (options?: boolean | ScrollIntoViewOptions) {
      scrolls.push(options as ScrollIntoViewOptions);
    };
    reducedMotion(false);
  });
  afterEach(() => {
    vi.useRealTimers();
    document.body.replaceChildren();
  });

  it('gives up on a row that never appears, and leaves one that comes too late alone', () => {
    const container = pane();
    jumpToSetting(container, 'appearance.lineSpacing');
    vi.advanceTimersByTime(1_600);
    expect(vi.getTimerCount()).toBe(0);
    addRow(container, 'appearance.lineSpacing', { height: 40, top: () => 100 });
    vi.advanceTimersByTime(3_000);
    expect(scrolls).toEqual([]);
    expect(flashed(container)).toBeNull();
  });

  it('finds a row that appears late, centres it, flashes it once it holds still, then removes the flash', () => {
    const container = pane();
    addRow(container, 'appearance.textSize', { height: 40, top: () => 0 });
    jumpToSetting(container, 'appearance.lineSpacing');
    setTimeout(() => addRow(container, 'appearance.lineSpacing', { height: 40, top: () => 120 }), 700);
    vi.advanceTimersByTime(700 + 16 * 4);
    expect(flashed(container)).toBeNull();
    vi.advanceTimersByTime(16 * 3);
    const row = container.querySelector('[data-setting="appearance.lineSpacing"]');
    expect(row?.querySelector('[data-setting-flash]')).not.toBeNull();
    expect(scrolls.every((options) => options.block === 'center')).toBe(true);
    expect(scrolls.length).toBeGreaterThanOrEqual(6);
    // The flash began within the last three frames.
    vi.advanceTimersByTime(FLASH_MS - 16 * 3);
    expect(flashed(container)).not.toBeNull();
    vi.advanceTimersByTime(16 * 3);
    expect(flashed(container)).toBeNull();
    expect(row?.classList.contains('zq-setting-flashing')).toBe(false);
  });

  it('aligns a row taller than its scroller to the start and stops chasing a moving row after 1,200 ms', () => {
    const container = pane();
    let top = 900;
    addRow(container, 'appearance.sidebar', { height: 1_000, top: () => (top -= 7) });
    jumpToSetting(container, 'appearance.sidebar');
    vi.advanceTimersByTime(1_150);
    expect(flashed(container)).toBeNull();
    vi.advanceTimersByTime(100);
    expect(flashed(container)).not.toBeNull();
    expect(new Set(scrolls.map((options) => options.block))).toEqual(new Set(['start']));
  });

  it('with reduced motion scrolls without smoothing and shows a steady flash for 1,200 ms', () => {
    reducedMotion(true);
    const container = pane();
    addRow(container, 'security.pin', { height: 40, top: () => 50 });
    jumpToSetting(container, 'security.pin');
    vi.advanceTimersByTime(16 * 8);
    const overlay = flashed(container) as HTMLElement | null;
    expect(overlay?.style.animation).toBe('none');
    expect(scrolls.every((options) => options.behavior === 'auto')).toBe(true);
    vi.advanceTimersByTime(FLASH_REDUCED_MS);
    expect(flashed(container)).toBeNull();
  });

  it('stops looking when cancelled', () => {
    const container = pane();
    const cancel = jumpToSetting(container, 'security.pin');
    vi.advanceTimersByTime(100);
    cancel();
    addRow(container, 'security.pin', { height: 40, top: () => 50 });
    vi.advanceTimersByTime(1_000);
    expect(scrolls).toEqual([]);
    expect(flashed(container)).toBeNull();
  });
});
