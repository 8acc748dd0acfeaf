// Ink outlines and their SVG: the one painter behind the live surface, rendered notes and exports,
// so that a doodle looks the same wherever it is shown.
import { getStroke } from 'perfect-freehand';
import {
  AREA_WIDTH, ITEM_HEIGHT, clampBlockHeight, decodePoints, easingFunction, readDoodle,
  type DoodleDoc, type PenStyle, type Point, type Stroke,
} from './doodleDoc';

/** The outline of a stroke's points under a style; `finished` is false only for the stroke being drawn. */
export function strokeOutline(points: readonly Point[], style: PenStyle, pressure: boolean, finished: boolean): number[][] {
  return getStroke(points.map((point) => [point.x, point.y, point.pressure]), {
    size: style.size,
    thinning: style.thinning,
    streamline: style.streamline,
    smoothing: style.smoothing,
    easing: easingFunction(style.easing),
    simulatePressure: !pressure,
    last: finished,
    start: { taper: style.taperStart === 100 ? true : style.taperStart, cap: style.capStart, easing: easingFunction(style.easingStart) },
    end: { taper: style.taperEnd === 100 ? true : style.taperEnd, cap: style.capEnd, easing: easingFunction(style.easingEnd) },
  });
}

const n = (value: number) => value.toFixed(2);

/** The SVG path of an outline, smoothed through the midpoints; empty below four points. */
export function outlinePath(outline: readonly number[][]): string {
  if (outline.length < 4) return '';
  const [a, b, c] = [outline[0]!, outline[1]!, outline[2]!];
  let path = `M${n(a[0]!)},${n(a[1]!)} Q${n(b[0]!)},${n(b[1]!)} ${n((b[0]! + c[0]!) / 2)},${n((b[1]! + c[1]!) / 2)} T`;
  for (let at = 2; at < outline.length - 1; at += 1) {
    const here = outline[at]!;
    const next = outline[at + 1]!;
    path += `${n((here[0]! + next[0]!) / 2)},${n((here[1]! + next[1]!) / 2)} `;
  }
  return `${path.trimEnd()} Z`;
}

export type StrokePaint = { path: string; fill: string; stroke: string; width: number };

/** How a stroke is painted: outlined at the style's width and/or filled; with neither, a thin black line. */
export function strokePaint(stroke: Stroke, style: PenStyle, colors: (color: string) => string = (c) => c): StrokePaint | null {
  const path = outlinePath(strokeOutline(decodePoints(stroke.d, stroke.p === 1), style, stroke.p === 1, true));
  if (path === '') return null;
  if (style.strokeWidth > 0) return { path, fill: style.isFilled ? colors(stroke.f) : 'none', stroke: colors(stroke.s), width: style.strokeWidth };
  if (style.isFilled) return { path, fill: colors(stroke.f), stroke: 'none', width: 0 };
  return { path, fill: 'none', stroke: colors('#000000'), width: 1 };
}

const escapeAttr = (text: string) => text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]!);

export function paintMarkup(paint: StrokePaint): string {
  const outline = paint.width > 0 ? ` stroke="${escapeAttr(paint.stroke)}" stroke-width="${paint.width}" stroke-linejoin="round" stroke-linecap="round"` : '';
  return `<path d="${paint.path}" fill="${escapeAttr(paint.fill)}"${outline}/>`;
}

export type SvgOptions = { height?: number; background?: boolean; dark?: boolean; attributes?: string };

const BLACKS = new Set(['#000000', '#000', 'black']);
const WHITES = new Set(['#ffffff', '#fff', 'white']);
/** Dark colours turn black ink light and white ink dark; other colours stay. */
const darkInk = (color: string): string => (BLACKS.has(color.toLowerCase()) ? '#f4f4f5' : WHITES.has(color.toLowerCase()) ? '#18181b' : color);

/**
 * The SVG of a document. In the note renderer the paper is drawn when there is one; an export's
 * background is the paper, or white without paper, in dark colours #18181b and #141416.
 */
export function doodleSvg(doc: DoodleDoc, { height = ITEM_HEIGHT, background, dark = false, attributes = '' }: SvgOptions = {}): string {
  let paper: string | null = doc.paper;
  if (background !== undefined) {
    paper = background ? (doc.paper === null ? (dark ? '#141416' : '#ffffff') : dark && WHITES.has(doc.paper.toLowerCase()) ? '#18181b' : doc.paper) : null;
  }
  const colors = dark ? darkInk : (color: string) => color;
  const parts = [`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${AREA_WIDTH} ${height}"${attributes}>`];
  if (paper !== null) parts.push(`<rect width="${AREA_WIDTH}" height="${height}" fill="${escapeAttr(paper)}"/>`);
  for (const stroke of doc.strokes) {
    const paint = strokePaint(stroke, doc.style, colors);
    if (paint) parts.push(paintMarkup(paint));
  }
  parts.push('</svg>');
  return parts.join('');
}

/** The HTML of a doodle in a rendered note, or null when the text is not a readable doodle. */
export function doodleHtml(text: string, height: number | null): string | null {
  const doc = readDoodle(text);
  if (!doc) return null;
  const h = height === null ? ITEM_HEIGHT : clampBlockHeight(height);
  return `<figure class="doodle">${doodleSvg(doc, { height: h, attributes: ' width="100%" preserveAspectRatio="xMidYMid meet" role="img"' })}</figure>`;
}
