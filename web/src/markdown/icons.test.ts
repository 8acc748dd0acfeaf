import { describe, expect, it } from 'vitest';
import { CALLOUT_ICON_PATHS } from './calloutIcons';
import { CARET_DOWN_PATHS, CARET_RIGHT_PATHS, CHIP_ICON_PATHS } from './icons';
import { drawingOf, isOwnIcon } from './ownIcons.testing';
import { renderMarkdown } from './render';

const ARGUMENTS: Record<string, number> = { m: 2, l: 2, h: 1, v: 1, c: 6, s: 4, q: 4, t: 2, a: 7, z: 0 };

/** Walks path data as a drawing program would; answers every absolute point it reaches, or throws. */
function pointsOf(data: string): [number, number][] {
  const tokens = data.match(/[A-Za-z]|-?(?:\d*\.\d+|\d+)/g) ?? [];
  if (tokens.join('').replace(/-/g, '') !== data.replace(/[\s,-]/g, '')) throw new Error(`stray characters in ${data}`);
  const points: [number, number][] = [];
  let [x, y, startX, startY] = [0, 0, 0, 0];
  let index = 0;
  while (index < tokens.length) {
    const command = tokens[index++]!;
    const lower = command.toLowerCase();
    if (!(lower in ARGUMENTS) || (points.length === 0 && lower !== 'm')) throw new Error(`bad command ${command} in ${data}`);
    const relative = command === lower;
    const count = ARGUMENTS[lower]!;
    if (count === 0) {
      [x, y] = [startX, startY];
      continue;
    }
    let first = true;
    do {
      const values = tokens.slice(index, index + count).map(Number);
      if (values.length !== count || values.some(Number.isNaN)) throw new Error(`short arguments for ${command} in ${data}`);
      index += count;
      const [baseX, baseY] = relative ? [x, y] : [0, 0];
      if (lower === 'h' || lower === 'v') {
        if (lower === 'h') x = baseX + values[0]!;
        else y = baseY + values[0]!;
        points.push([x, y]);
      } else {
        for (let pair = lower === 'a' ? 5 : 0; pair < count; pair += 2) points.push([baseX + values[pair]!, baseY + values[pair + 1]!]);
        [x, y] = points[points.length - 1]!;
      }
      if (lower === 'm' && first) [startX, startY] = [x, y];
      first = false;
    } while (index < tokens.length && !/[A-Za-z]/.test(tokens[index]!));
  }
  return points;
}

const DRAWINGS: [string, readonly string[]][] = [
  ...Object.entries(CALLOUT_ICON_PATHS).map(([kind, paths]): [string, readonly string[]] => [`callout ${kind}`, paths]),
  ...Object.entries(CHIP_ICON_PATHS).map(([name, paths]): [string, readonly string[]] => [`chip ${name}`, paths]),
  ['caret down', CARET_DOWN_PATHS],
  ['caret right', CARET_RIGHT_PATHS],
];

describe('icon drawings', () => {
  it.each(DRAWINGS)('%s is well-formed path data inside the 24 x 24 box', (_name, paths) => {
    expect(paths.length).toBeGreaterThan(0);
    for (const data of paths) {
      for (const [x, y] of pointsOf(data)) {
        expect(x, data).toBeGreaterThanOrEqual(1);
        expect(x, data).toBeLessThanOrEqual(23);
        expect(y, data).toBeGreaterThanOrEqual(1);
        expect(y, data).toBeLessThanOrEqual(23);
      }
    }
  });

  it('gives every callout kind a drawing of its own', () => {
    const drawings = Object.values(CALLOUT_ICON_PATHS).map((paths) => paths.join('|'));
    expect(new Set(drawings).size).toBe(drawings.length);
  });

  it('rejects path data that a drawing program could not follow', () => {
    expect(() => pointsOf('l2 2')).toThrow();
    expect(() => pointsOf('M2 2L4')).toThrow();
    expect(() => pointsOf('M2 2x4 4')).toThrow();
    expect(pointsOf('M2 2l1 1 1 1h2v-3z')).toEqual([[2, 2], [3, 3], [4, 4], [6, 4], [6, 1]]);
  });
});

describe('chip and card icons', () => {
  it.each([
    [':remind[2025-01-03 09:00]', '.zq-task-reminder', 'zq-icon-bell', '2025-01-03 09:00'],
    [':remind[2025-01-03]', '.zq-task-date', 'zq-icon-calendar', '2025-01-03'],
    [':p[2]', '.zq-task-priority-2', 'zq-icon-flag', 'P2'],
    [':done[2025-01-02 10:00]', '.zq-task-done-stamp', 'zq-icon-check', '2025-01-02 10:00'],
    ['[report.pdf|2 KB|application/pdf](zq:file/0b6c2d9e-6c1f-4f1e-9d7a-2f4b8e1c3a5d)', '.zq-attachment-chip', 'zq-icon-paperclip', 'report.pdf (2 KB)'],
    ['```map\n38.7, -9.1\nHarbour\n```', '.zq-map-link', 'zq-icon-pin', 'Harbour (38.7000, -9.1000)'],
  ])('%j draws its icon first, then the text', (text, selector, iconClass, label) => {
    const host = document.createElement('div');
    host.innerHTML = renderMarkdown(text);
    const chip = host.querySelector(selector)!;
    const icon = chip.firstElementChild!;
    expect(icon.classList.contains(iconClass)).toBe(true);
    expect(isOwnIcon(icon)).toBe(true);
    expect(chip.querySelectorAll('svg')).toHaveLength(1);
    expect(chip.textContent).toBe(label);
  });

  it('tells our own icons from look-alikes', () => {
    const host = document.createElement('div');
    host.innerHTML = renderMarkdown(':p[1]');
    const icon = host.querySelector('svg')!;
    expect(drawingOf(icon)).toEqual(CHIP_ICON_PATHS.flag);
    const altered = [
      (svg: Element) => svg.setAttribute('onload', 'alert(1)'),
      (svg: Element) => svg.firstElementChild!.setAttribute('d', 'M1 1h2'),
      (svg: Element) => svg.appendChild(svg.ownerDocument.createElementNS('http://www.w3.org/2000/svg', 'script')),
      (svg: Element) => svg.firstElementChild!.setAttribute('fill', 'url(#x)'),
    ];
    for (const alter of altered) {
      const copy = icon.cloneNode(true) as Element;
      alter(copy);
      expect(isOwnIcon(copy)).toBe(false);
    }
  });
});
