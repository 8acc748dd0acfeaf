// The doodle document: one compact JSON text shared by doodle items and `doodle` blocks in notes.
// Points are stored as rounded deltas so that a page of ink stays a few kilobytes; reading is
// bounded and forgiving, so a damaged or huge document still opens, and only a wrong version or
// shape makes it unreadable (it is then shown as such and never written over).

export type Easing = string;

export type PenStyle = {
  size: number;
  thinning: number;
  streamline: number;
  smoothing: number;
  easing: Easing;
  taperStart: number;
  capStart: boolean;
  easingStart: Easing;
  taperEnd: number;
  capEnd: boolean;
  easingEnd: Easing;
  isFilled: boolean;
  strokeWidth: number;
};

export type Point = { x: number; y: number; pressure: number };

export type Stroke = { f: string; s: string; p: 0 | 1; d: number[] };

export type DoodleDoc = { v: 1; id: string; paper: string | null; style: PenStyle; strokes: Stroke[] };

export const DEFAULT_STYLE: Readonly<PenStyle> = {
  size: 16, thinning: 0.5, streamline: 0.5, smoothing: 0.5, easing: 'linear',
  taperStart: 0, capStart: true, easingStart: 'linear', taperEnd: 0, capEnd: true, easingEnd: 'linear',
  isFilled: true, strokeWidth: 0,
};

const RANGES: Record<string, [min: number, max: number]> = {
  size: [1, 100], thinning: [-0.99, 0.99], streamline: [0.01, 0.99], smoothing: [0.01, 0.99],
  taperStart: [0, 100], taperEnd: [0, 100], strokeWidth: [0, 100],
};

const CURVES = ['Quad', 'Cubic', 'Quart', 'Quint', 'Sine', 'Expo'] as const;
export const EASING_NAMES: readonly string[] = ['linear', ...['easeIn', 'easeOut', 'easeInOut'].flatMap((kind) => CURVES.map((curve) => `${kind}${curve}`))];

const power = (n: number) => ({
  in: (t: number) => t ** n,
  out: (t: number) => 1 - (1 - t) ** n,
  inOut: (t: number) => (t < 0.5 ? 2 ** (n - 1) * t ** n : 1 - (-2 * t + 2) ** n / 2),
});
const CURVE_FUNCTIONS: Record<(typeof CURVES)[number], { in: (t: number) => number; out: (t: number) => number; inOut: (t: number) => number }> = {
  Quad: power(2), Cubic: power(3), Quart: power(4), Quint: power(5),
  Sine: {
    in: (t) => 1 - Math.cos((t * Math.PI) / 2),
    out: (t) => Math.sin((t * Math.PI) / 2),
    inOut: (t) => -(Math.cos(Math.PI * t) - 1) / 2,
  },
  Expo: {
    in: (t) => (t === 0 ? 0 : 2 ** (10 * t - 10)),
    out: (t) => (t === 1 ? 1 : 1 - 2 ** (-10 * t)),
    inOut: (t) => (t === 0 ? 0 : t === 1 ? 1 : t < 0.5 ? 2 ** (20 * t - 10) / 2 : (2 - 2 ** (-20 * t + 10)) / 2),
  },
};

/** The easing function of a name; unknown names ease linearly. */
export function easingFunction(name: string): (t: number) => number {
  const match = /^ease(InOut|In|Out)(Quad|Cubic|Quart|Quint|Sine|Expo)$/.exec(name);
  if (!match) return (t) => t;
  const kind = match[1] === 'InOut' ? 'inOut' : match[1] === 'In' ? 'in' : 'out';
  return CURVE_FUNCTIONS[match[2] as (typeof CURVES)[number]][kind];
}

export const INK_COLORS = [
  ['black', '#000000'], ['yellow', '#ffc107'], ['orange', '#ff5722'], ['pink', '#e91e63'],
  ['purple', '#673ab7'], ['cyan', '#00bcd4'], ['lightGray', '#efefef'],
] as const;
export const PAPER_COLORS = [
  ['none', null], ['white', '#ffffff'], ['gray', '#f8f9fa'], ['yellow', '#fff9db'], ['green', '#ebfbee'],
  ['blue', '#e7f5ff'], ['purple', '#f3f0ff'], ['pink', '#fff0f6'], ['dark', '#212529'],
] as const;

export const AREA_WIDTH = 800;
export const ITEM_HEIGHT = 400;
export const MIN_BLOCK_HEIGHT = 150;
export const MAX_BLOCK_HEIGHT = 2400;
const MAX_STROKES = 5000;
const MAX_NUMBERS = 400_000;

const COLOR = /^#[0-9a-fA-F]{6}$/;
export const isColor = (value: unknown): value is string => typeof value === 'string' && COLOR.test(value);

/** A style from stored keys: numbers clamped to their range, wrong types back to the default. */
export function normalizeStyle(value: unknown): PenStyle {
  const given = typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  const style = { ...DEFAULT_STYLE };
  for (const key of Object.keys(DEFAULT_STYLE) as (keyof PenStyle)[]) {
    const raw = given[key];
    const fallback = DEFAULT_STYLE[key];
    if (typeof fallback === 'number') {
      if (typeof raw !== 'number' || !Number.isFinite(raw)) continue;
      const [min, max] = RANGES[key]!;
      (style[key] as number) = Math.min(max, Math.max(min, raw));
    } else if (typeof fallback === 'boolean') {
      if (typeof raw === 'boolean') (style[key] as boolean) = raw;
    } else if (typeof raw === 'string' && EASING_NAMES.includes(raw)) {
      (style[key] as string) = raw;
    }
  }
  return style;
}

/** Only the keys that differ from the defaults: what a document stores. */
export function styleDelta(style: PenStyle): Partial<PenStyle> {
  const delta: Record<string, unknown> = {};
  for (const key of Object.keys(DEFAULT_STYLE) as (keyof PenStyle)[]) if (style[key] !== DEFAULT_STYLE[key]) delta[key] = style[key];
  return delta as Partial<PenStyle>;
}

/** Encodes points as rounded deltas (a repeated point after rounding is skipped), with pressure × 100 when recorded. */
export function encodePoints(points: readonly Point[], withPressure: boolean): number[] {
  const out: number[] = [];
  let lastX = 0;
  let lastY = 0;
  let first = true;
  for (const point of points) {
    const x = Math.round(point.x);
    const y = Math.round(point.y);
    if (!first && x === lastX && y === lastY) continue;
    out.push(first ? x : x - lastX, first ? y : y - lastY);
    if (withPressure) out.push(Math.round(point.pressure * 100));
    lastX = x;
    lastY = y;
    first = false;
  }
  return out;
}

export function decodePoints(d: readonly number[], withPressure: boolean): Point[] {
  const step = withPressure ? 3 : 2;
  const points: Point[] = [];
  let x = 0;
  let y = 0;
  for (let at = 0; at + 1 < d.length; at += step) {
    x += d[at]!;
    y += d[at + 1]!;
    const raw = withPressure ? d[at + 2] : undefined;
    const pressure = withPressure ? Math.min(1, Math.max(0, (raw ?? 50) / 100)) : 0.5;
    points.push({ x, y, pressure });
  }
  return points;
}

/** The id of a document without one: "t" and a 32-bit hash of its text, so it stays the same on every read. */
function hashedId(text: string): string {
  let hash = 0;
  for (let at = 0; at < text.length; at += 1) hash = (Math.imul(hash, 31) + text.charCodeAt(at)) >>> 0;
  return `t${hash.toString(36)}`;
}

export function newDoodleId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return Array.from(bytes, (byte) => (byte % 36).toString(36)).join('');
}

export function newDoodle(paper: string | null = '#ffffff', style: PenStyle = DEFAULT_STYLE): DoodleDoc {
  return { v: 1, id: newDoodleId(), paper, style: { ...style }, strokes: [] };
}

/** Reads a document text; null when it is unreadable (not JSON, not an object, another version, no stroke list). */
export function readDoodle(text: string): DoodleDoc | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const raw = value as Record<string, unknown>;
  if (raw.v !== 1 || !Array.isArray(raw.strokes)) return null;
  const strokes: Stroke[] = [];
  let numbers = 0;
  for (const entry of raw.strokes.slice(0, MAX_STROKES)) {
    if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) continue;
    const stroke = entry as Record<string, unknown>;
    const d = stroke.d;
    if (!Array.isArray(d) || !d.every((n) => typeof n === 'number' && Number.isFinite(n))) continue;
    if (numbers + d.length > MAX_NUMBERS) break;
    const p = stroke.p === 1 ? 1 : 0;
    if (decodePoints(d as number[], p === 1).length === 0) continue;
    numbers += d.length;
    strokes.push({ f: isColor(stroke.f) ? stroke.f : '#000000', s: isColor(stroke.s) ? stroke.s : '#000000', p, d: d as number[] });
  }
  const id = typeof raw.id === 'string' && /^[a-z0-9]{1,16}$/.test(raw.id) ? raw.id : hashedId(text);
  return { v: 1, id, paper: isColor(raw.paper) ? raw.paper : null, style: normalizeStyle(raw.style), strokes };
}

/** The stored text of a document: compact, the style as its differences from the defaults. */
export function writeDoodle(doc: DoodleDoc): string {
  return JSON.stringify({ v: 1, id: doc.id, paper: doc.paper, style: styleDelta(doc.style), strokes: doc.strokes });
}

export const clampBlockHeight = (height: number): number => Math.min(MAX_BLOCK_HEIGHT, Math.max(MIN_BLOCK_HEIGHT, Math.round(height)));

/** The info text of a block of this height: none is written for the default. */
export const doodleInfo = (height: number): string => (height === ITEM_HEIGHT ? 'doodle' : `doodle height=${height}`);

/** The height a fence's info text gives a block: 150..2,400, 400 when absent. */
export function blockHeight(info: string): number {
  const match = /(?:^|\s)height=(\d{1,5})(?:\s|$)/.exec(info);
  return match ? clampBlockHeight(Number(match[1])) : ITEM_HEIGHT;
}
