import { afterEach, describe, expect, it, vi } from 'vitest';
import { installWindowsFlagFont, resetFlagFontForTests } from './flagFont';

function fakeCanvas(readings: number[][] | 'throws') {
  let call = 0;
  const context = {
    setTransform() {},
    clearRect() {},
    scale() {},
    fillText() {},
    getImageData() {
      if (readings === 'throws') throw new Error('tainted');
      return { data: readings[call++] ?? [0, 0, 0, 0] };
    },
  };
  const original = document.createElement.bind(document);
  vi.spyOn(document, 'createElement').mockImplementation(((tag: string) => {
    const element = original(tag);
    if (tag === 'canvas') (element as HTMLCanvasElement).getContext = (() => context) as never;
    return element;
  }) as typeof document.createElement);
}

function withUserAgent(agent: string) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
}

const windows = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120';

describe('Windows flag font', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    resetFlagFontForTests();
    document.head.innerHTML = '';
    delete document.documentElement.dataset.zqFlagFont;
  });

  const installedFont = () => document.head.querySelector('style[data-zq-flag-font="on"]');

  it.each([
    ['letters that follow the fill colour', [[255, 255, 255, 255], [0, 0, 0, 255]], true],
    ['black letters on both fills', [[0, 0, 0, 255], [0, 0, 0, 255]], true],
    ['a colour flag', [[200, 30, 40, 255], [200, 30, 40, 255]], false],
  ])('on Windows with %s installs the font: %s', (_case, readings, expected) => {
    withUserAgent(windows);
    fakeCanvas(readings);
    installWindowsFlagFont();
    expect(Boolean(installedFont())).toBe(expected);
    expect(document.documentElement.dataset.zqFlagFont === 'on').toBe(expected);
  });

  it('counts a failing canvas as no colour flags, and runs once per page', () => {
    withUserAgent(windows);
    fakeCanvas('throws');
    installWindowsFlagFont();
    installWindowsFlagFont();
    expect(document.head.querySelectorAll('style[data-zq-flag-font]')).toHaveLength(1);
    expect(installedFont()?.textContent).toContain('unicode-range:U+1F1E6-1F1FF');
  });

  it('never runs on other systems', () => {
    withUserAgent('Mozilla/5.0 (X11; Linux x86_64)');
    fakeCanvas([[255, 255, 255, 255], [0, 0, 0, 255]]);
    installWindowsFlagFont();
    expect(installedFont()).toBeNull();
  });
});
