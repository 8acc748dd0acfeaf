import { describe, expect, it } from 'vitest';
import { isPdfFile } from './pdfFiles';
import {
  budgetScale,
  centredScroll,
  currentPage,
  displayWidth,
  dragZoom,
  enoughText,
  nearestBox,
  pageText,
  pictureScale,
  toggledZoom,
  wheelZoom,
  zoomInStep,
  zoomOutStep,
} from './pdfLayout';

describe('what counts as a PDF', () => {
  it.each([
    ['application/pdf', 'x.bin', true],
    ['Application/PDF; name=x', '', true],
    ['application/octet-stream', 'Scan.PDF', true],
    ['', '  report.pdf  ', true],
    ['text/plain', 'notes.pdf', false],
    ['application/octet-stream', 'report.pdf.txt', false],
    ['image/png', 'page.png', false],
  ])('%j named %j: %s', (mime, name, expected) => {
    expect(isPdfFile(mime, name)).toBe(expected);
  });
});

describe('picture scales', () => {
  it('keeps a page within the pixel budget and then the largest edge', () => {
    // 40,000 × 1,000 pixels at scale 2 is over budget; the budget's scale still leaves a 25,298 px side.
    expect(pictureScale(2, 20_000, 500)).toBeCloseTo(0.4096, 10);
    expect(budgetScale(2, 20_000, 500)).toBeCloseTo(2 * Math.sqrt(0.4), 10);
  });

  it('leaves a scale within both limits alone', () => {
    expect(pictureScale(2, 612, 792)).toBe(2);
    // A square page at the budget's edge: 4,000 × 4,000 pixels is exactly the budget.
    expect(budgetScale(1, 4_000, 4_000)).toBe(1);
    expect(budgetScale(2, 4_000, 4_000)).toBeCloseTo(1, 10);
  });
});

describe('page width', () => {
  it.each([
    [1000, 1, Infinity, false, 976],
    [1000, 1, 872, false, 872],
    [1000, 1.5, 872, false, 1308],
    [1000, 1, Infinity, true, 1000],
    [10, 2, Infinity, false, 0],
    [500, 1.333, Infinity, false, 634],
  ])('container %d at zoom %d (fit %d, edge %s) shows %d px', (container, zoom, fitMax, edge, expected) => {
    expect(displayWidth(container, zoom, fitMax, edge)).toBe(expected);
  });
});

describe('zoom steps and gestures', () => {
  it.each([
    [1, 1, 1.5],
    [1.5, 1, 2],
    [1.505, 1, 2],
    [1.52, 1.5, 2],
    [2.5, 2, 3],
    [3, 2, 3],
  ])('at %d zoom out gives %d and zoom in %d', (zoom, out, into) => {
    expect(zoomOutStep(zoom)).toBe(out);
    expect(zoomInStep(zoom)).toBe(into);
  });

  it.each([
    [1.04, 2],
    [1.05, 2],
    [1.06, 1],
    [2.5, 1],
  ])('a double tap at %d goes to %d', (zoom, expected) => {
    expect(toggledZoom(zoom, 3)).toBe(expected);
  });

  it('a double tap never passes the largest factor', () => {
    expect(toggledZoom(1, 1.5)).toBe(1.5);
  });

  it.each([
    ['pixels', -90, 0, 1.5 * Math.exp(80 / 180)],
    ['lines', -2, 1, 1.5 * Math.exp(48 / 180)],
    ['pages', -1, 2, 1.5 * Math.exp(80 / 180)],
    ['pixels, outward', 30, 0, 1.5 * Math.exp(-30 / 180)],
    ['pixels, held at the top', -80, 0, 1.5 * Math.exp(80 / 180)],
  ])('a wheel in %s (%d) turns 1.5 into the right factor', (_, delta, mode, expected) => {
    expect(wheelZoom(1.5, delta, mode, 3)).toBeCloseTo(expected, 10);
  });

  it('wheel and drag factors stay within 1 and the largest factor', () => {
    expect(wheelZoom(1, 500, 0, 3)).toBe(1);
    expect(wheelZoom(2.9, -500, 0, 3)).toBe(3);
    expect(dragZoom(1, 160, 3)).toBeCloseTo(Math.E, 10);
    expect(dragZoom(1, 400, 3)).toBe(3);
    expect(dragZoom(2, -400, 3)).toBe(1);
  });
});

describe('keeping the view steady', () => {
  const boxes = [
    { top: 0, bottom: 100 },
    { top: 110, bottom: 210 },
    { top: 220, bottom: 320 },
  ];

  it.each([
    [50, 0],
    [105, 0],
    [106, 1],
    [215, 1],
    [216, 2],
    [900, 2],
    [-40, 0],
  ])('the pointer at %d is nearest page box %d', (y, expected) => {
    expect(nearestBox(boxes, y)).toBe(expected);
  });

  it('touching boxes give the first one holding the pointer', () => {
    expect(nearestBox([{ top: 0, bottom: 100 }, { top: 100, bottom: 200 }], 100)).toBe(0);
    expect(nearestBox([], 10)).toBe(-1);
  });

  it('scales the view about its centre, and a view at the top stays at the top', () => {
    const view = { scrollLeft: 100, scrollTop: 400, clientWidth: 800, clientHeight: 600, scrollWidth: 1200 };
    expect(centredScroll(view, 2)).toEqual({ left: 600 + (100 + 400 - 600) * 2 - 400, top: (400 + 300) * 2 - 300 });
    expect(centredScroll({ ...view, scrollTop: 2 }, 2).top).toBe(0);
  });
});

describe('page indicator', () => {
  it.each([
    [0, 1],
    [199, 1],
    [200, 2],
    [1000, 3],
  ])('scrolled to %d the page is %d', (scrollTop, expected) => {
    // 40% of a 500 px view is 200 px below the scroll position.
    expect(currentPage([0, 400, 800], scrollTop, 500)).toBe(expected);
  });
});

describe('page text for recognition', () => {
  it('joins items by lines and spaces and drops blanks before line breaks', () => {
    expect(pageText([{ str: 'Hello', hasEOL: false }, { str: 'world \t', hasEOL: true }, { str: 'next', hasEOL: false }, { str: '' }])).toBe('Hello world\nnext');
  });

  it('needs 50 non-blank characters', () => {
    expect(enoughText(`${'a'.repeat(49)}   \n`)).toBe(false);
    expect(enoughText(`${'a b '.repeat(25)}`)).toBe(true);
  });
});
