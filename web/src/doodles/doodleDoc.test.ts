import { describe, expect, it } from 'vitest';
import { DEFAULT_STYLE, blockHeight, decodePoints, doodleInfo, easingFunction, EASING_NAMES, encodePoints, readDoodle, writeDoodle } from './doodleDoc';
import { doodleHtml, doodleSvg, outlinePath } from './doodlePaint';

const stroke = [{ x: 10.4, y: 20.6, pressure: 0.3 }, { x: 10.4, y: 20.6, pressure: 0.3 }, { x: 15, y: 25, pressure: 0.8 }];

describe('the point encoding', () => {
  it.each([
    { pressure: false, d: [10, 21, 5, 4], back: [{ x: 10, y: 21, pressure: 0.5 }, { x: 15, y: 25, pressure: 0.5 }] },
    { pressure: true, d: [10, 21, 30, 5, 4, 80], back: [{ x: 10, y: 21, pressure: 0.3 }, { x: 15, y: 25, pressure: 0.8 }] },
  ])('writes rounded deltas without repeats (pressure $pressure) and reads them back', ({ pressure, d, back }) => {
    expect(encodePoints(stroke, pressure)).toEqual(d);
    expect(decodePoints(d, pressure)).toEqual(back);
  });

  it('reads a missing pressure as half and clamps the rest', () => {
    expect(decodePoints([0, 0, 250, 1, 1], true).map((point) => point.pressure)).toEqual([1, 0.5]);
  });
});

describe('reading a document', () => {
  const doc = (extra: Record<string, unknown>) => JSON.stringify({ v: 1, id: 'abc', paper: '#ffffff', style: {}, strokes: [], ...extra });

  it.each([
    ['not JSON', '{v:1'],
    ['an array', '[]'],
    ['version 2', JSON.stringify({ v: 2, strokes: [] })],
    ['strokes not a list', JSON.stringify({ v: 1, strokes: {} })],
  ])('%s is unreadable', (_name, text) => {
    expect(readDoodle(text)).toBeNull();
  });

  it('repairs what it can: colours, paper, style, id, and skips broken strokes', () => {
    const text = doc({
      id: 'Not Valid!', paper: 'blue', style: { size: 500, thinning: 'x', easing: 'easeInOutExpo', capEnd: 0 },
      strokes: [{ f: 'red', s: '#00bcd4', p: 0, d: [1, 2] }, { d: ['x'] }, 'no', { d: [] }, { f: '#ffc107', d: [5, 5, 1, 1], p: 1 }],
    });
    const read = readDoodle(text)!;
    expect(read.strokes).toEqual([{ f: '#000000', s: '#00bcd4', p: 0, d: [1, 2] }, { f: '#ffc107', s: '#000000', p: 1, d: [5, 5, 1, 1] }]);
    expect(read.paper).toBeNull();
    expect(read.style).toEqual({ ...DEFAULT_STYLE, size: 100, easing: 'easeInOutExpo' });
    // The same text always gets the same made-up id.
    expect(read.id).toMatch(/^t[0-9a-z]+$/);
    expect(readDoodle(text)!.id).toBe(read.id);
  });

  it('stops at the stroke that would pass 400,000 numbers and at 5,000 strokes', () => {
    const big = Array.from({ length: 3 }, () => ({ d: Array.from({ length: 150_000 }, () => 1) }));
    expect(readDoodle(doc({ strokes: big }))!.strokes).toHaveLength(2);
    const many = Array.from({ length: 5_001 }, () => ({ d: [1, 1] }));
    expect(readDoodle(doc({ strokes: many }))!.strokes).toHaveLength(5_000);
  });

  it('writes a default style as an empty object and keeps only what differs', () => {
    const read = readDoodle(doc({ style: { size: 16, smoothing: 0.7 } }))!;
    expect(JSON.parse(writeDoodle(read)).style).toEqual({ smoothing: 0.7 });
    expect(JSON.parse(writeDoodle({ ...read, style: { ...DEFAULT_STYLE } })).style).toEqual({});
  });
});

describe('the note fence', () => {
  it.each([[400, 'doodle'], [600, 'doodle height=600']])('a block of height %i writes "%s"', (height, info) => {
    expect(doodleInfo(height)).toBe(info);
    expect(blockHeight(info)).toBe(height);
  });

  it.each([['doodle', 400], ['doodle height=600', 600], ['doodle height=20', 150], ['doodle height=99999', 2400]])('"%s" gives %i', (info, height) => {
    expect(blockHeight(info)).toBe(height);
  });
});

describe('easings', () => {
  it('every curve runs from 0 to 1, the exponential ones exactly', () => {
    expect(EASING_NAMES).toHaveLength(19);
    for (const name of EASING_NAMES) {
      const ease = easingFunction(name);
      expect(ease(0), name).toBeCloseTo(0, 9);
      expect(ease(1), name).toBeCloseTo(1, 9);
    }
    expect(easingFunction('easeInExpo')(0)).toBe(0);
    expect(easingFunction('easeOutExpo')(1)).toBe(1);
    expect(easingFunction('easeInQuad')(0.5)).toBe(0.25);
  });
});

describe('painting', () => {
  const inked = readDoodle(JSON.stringify({ v: 1, id: 'x', paper: '#ffffff', strokes: [{ f: '#000000', s: '#ffffff', p: 0, d: [100, 100, 50, 10, 50, 10, 50, -5] }] }))!;

  it('draws nothing for an outline of fewer than four points, and a closed quadratic path otherwise', () => {
    expect(outlinePath([[0, 0], [1, 1], [2, 2]])).toBe('');
    expect(outlinePath([[0, 0], [2, 0], [2, 2], [0, 2]])).toBe('M0.00,0.00 Q2.00,0.00 2.00,1.00 T1.00,2.00 Z');
  });

  it('exports white paper and black ink in dark colours as #18181b and #f4f4f5', () => {
    const svg = doodleSvg(inked, { background: true, dark: true });
    expect(svg).toContain('<rect width="800" height="400" fill="#18181b"/>');
    expect(svg).toMatch(/<path d="M[^"]+Z" fill="#f4f4f5"\/>/);
    expect(doodleSvg({ ...inked, paper: null }, { background: true, dark: true })).toContain('fill="#141416"');
    expect(doodleSvg({ ...inked, paper: null }, { background: true })).toContain('fill="#ffffff"');
    expect(doodleSvg(inked, { background: false })).not.toContain('<rect');
  });

  it('outlines at the stroke width in the outline colour, or a thin black line when neither filled nor outlined', () => {
    const outlined = doodleSvg({ ...inked, style: { ...inked.style, strokeWidth: 3, isFilled: false } });
    expect(outlined).toMatch(/fill="none" stroke="#ffffff" stroke-width="3"/);
    const bare = doodleSvg({ ...inked, style: { ...inked.style, isFilled: false } });
    expect(bare).toMatch(/fill="none" stroke="#000000" stroke-width="1"/);
  });

  it('renders a note block at its height, and nothing for an unreadable text', () => {
    expect(doodleHtml(writeDoodle(inked), 600)).toMatch(/^<figure class="doodle"><svg [^>]*viewBox="0 0 800 600"/);
    expect(doodleHtml('{"v":2,"strokes":[]}', null)).toBeNull();
  });
});
