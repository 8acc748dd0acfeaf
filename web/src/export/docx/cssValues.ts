// CSS values as Word wants them: lengths in points, colours as six hexadecimal digits (blended
// over white when translucent), and font stacks reduced to the first family Word can name.

const NAMED_COLORS: Record<string, string> = {
  black: '000000', white: 'FFFFFF', red: 'FF0000', green: '008000', blue: '0000FF', yellow: 'FFFF00', lime: '00FF00', aqua: '00FFFF',
  cyan: '00FFFF', fuchsia: 'FF00FF', magenta: 'FF00FF', navy: '000080', teal: '008080', purple: '800080', maroon: '800000',
  olive: '808000', gray: '808080', grey: '808080', silver: 'C0C0C0', orange: 'FFA500', pink: 'FFC0CB', brown: 'A52A2A',
  gold: 'FFD700', indigo: '4B0082', violet: 'EE82EE', darkred: '8B0000', darkgreen: '006400', darkblue: '00008B', lightgray: 'D3D3D3',
  lightgrey: 'D3D3D3', darkgray: 'A9A9A9', darkgrey: 'A9A9A9', lightblue: 'ADD8E6', lightgreen: '90EE90', lightyellow: 'FFFFE0',
  orangered: 'FF4500', tomato: 'FF6347', crimson: 'DC143C', coral: 'FF7F50', salmon: 'FA8072', khaki: 'F0E68C', beige: 'F5F5DC',
  ivory: 'FFFFF0', lavender: 'E6E6FA', plum: 'DDA0DD', orchid: 'DA70D6', tan: 'D2B48C', chocolate: 'D2691E', sienna: 'A0522D',
  skyblue: '87CEEB', steelblue: '4682B4', royalblue: '4169E1', slategray: '708090', slategrey: '708090', dimgray: '696969',
  dimgrey: '696969', gainsboro: 'DCDCDC', whitesmoke: 'F5F5F5', turquoise: '40E0D0', seagreen: '2E8B57', forestgreen: '228B22',
  darkorange: 'FF8C00', hotpink: 'FF69B4', deeppink: 'FF1493', mintcream: 'F5FFFA', aliceblue: 'F0F8FF', honeydew: 'F0FFF0',
  linen: 'FAF0E6', snow: 'FFFAFA', wheat: 'F5DEB3', cornsilk: 'FFF8DC', lemonchiffon: 'FFFACD', lightcyan: 'E0FFFF', lightpink: 'FFB6C1',
  mediumblue: '0000CD', midnightblue: '191970', darkslategray: '2F4F4F', darkviolet: '9400D3', rebeccapurple: '663399',
};

function hex2(value: number): string {
  return Math.round(Math.min(255, Math.max(0, value))).toString(16).padStart(2, '0').toUpperCase();
}

function blend(r: number, g: number, b: number, a: number): string | null {
  if (a <= 0) return null;
  const mix = (c: number) => c * a + 255 * (1 - a);
  return hex2(mix(r)) + hex2(mix(g)) + hex2(mix(b));
}

function channel(text: string, scale = 255): number {
  const trimmed = text.trim();
  if (trimmed.endsWith('%')) return (parseFloat(trimmed) / 100) * scale;
  return parseFloat(trimmed);
}

function alpha(text: string | undefined): number {
  if (text === undefined) return 1;
  return Math.min(1, Math.max(0, channel(text, 1)));
}

function hslToRgb(h: number, s: number, l: number): [number, number, number] {
  const k = (n: number) => (n + h / 30) % 12;
  const a = s * Math.min(l, 1 - l);
  const f = (n: number) => l - a * Math.max(-1, Math.min(k(n) - 3, Math.min(9 - k(n), 1)));
  return [f(0) * 255, f(8) * 255, f(4) * 255];
}

function hue(text: string): number {
  const value = parseFloat(text);
  if (text.endsWith('turn')) return value * 360;
  if (text.endsWith('rad')) return (value * 180) / Math.PI;
  if (text.endsWith('grad')) return value * 0.9;
  return value;
}

/**
 * A CSS colour as six upper-case hex digits; null for "transparent", a fully transparent colour or
 * an unreadable value (`undefined`). `current` answers "currentcolor".
 */
export function parseColor(value: string, current: string | null = null): string | null | undefined {
  const text = value.trim().toLowerCase();
  if (text === 'transparent') return null;
  if (text === 'currentcolor') return current;
  if (text in NAMED_COLORS) return NAMED_COLORS[text];
  const hex = /^#([0-9a-f]{3,8})$/.exec(text)?.[1];
  if (hex) {
    const full = hex.length <= 4 ? [...hex].map((c) => c + c).join('') : hex;
    if (full.length !== 6 && full.length !== 8) return undefined;
    const [r, g, b] = [0, 2, 4].map((at) => parseInt(full.slice(at, at + 2), 16)) as [number, number, number];
    const a = full.length === 8 ? parseInt(full.slice(6, 8), 16) / 255 : 1;
    return blend(r, g, b, a);
  }
  const fn = /^(rgba?|hsla?|hwb)\((.*)\)$/.exec(text);
  if (!fn) return undefined;
  const [, name, body] = fn as unknown as [string, string, string];
  const [main, slash] = body.split('/');
  const args = main!.includes(',') ? main!.split(',').map((s) => s.trim()) : main!.trim().split(/\s+/);
  const a = alpha(slash ?? args[3]);
  if (args.length < 3 || args.slice(0, 3).some((arg) => Number.isNaN(parseFloat(arg)))) return undefined;
  if (name.startsWith('rgb')) return blend(channel(args[0]!), channel(args[1]!), channel(args[2]!), a);
  const h = hue(args[0]!);
  const p = parseFloat(args[1]!) / 100;
  const q = parseFloat(args[2]!) / 100;
  if (name === 'hwb') {
    if (p + q >= 1) {
      const grey = (p / (p + q)) * 255;
      return blend(grey, grey, grey, a);
    }
    const [r, g, b] = hslToRgb(h, 1, 0.5);
    const scale = (c: number) => c * (1 - p - q) + p * 255;
    return blend(scale(r), scale(g), scale(b), a);
  }
  const [r, g, b] = hslToRgb(((h % 360) + 360) % 360, p, q);
  return blend(r, g, b, a);
}

const UNIT_POINTS: Record<string, number> = { px: 0.75, pt: 1, pc: 12, in: 72, cm: 72 / 2.54, mm: 72 / 25.4, q: 72 / 101.6 };
const FONT_RELATIVE: Record<string, number> = { em: 1, ex: 0.5, ch: 0.5, cap: 0.7, ic: 1, lh: 1.2 };

export type LengthContext = { fontSize: number; rootFontSize: number; percentOf?: number | null };

/** A CSS length in points; `calc()` is evaluated; null when unreadable or a percentage without a base. */
export function parseLength(value: string, context: LengthContext): number | null {
  const text = value.trim().toLowerCase();
  if (text === '0') return 0;
  if (text.startsWith('calc(') && text.endsWith(')')) return evaluateCalc(text.slice(5, -1), context);
  const match = /^(-?[0-9]*\.?[0-9]+(?:e[-+]?[0-9]+)?)([a-z%]*)$/.exec(text);
  if (!match) return null;
  const number = parseFloat(match[1]!);
  const unit = match[2]!;
  if (unit in UNIT_POINTS) return number * UNIT_POINTS[unit]!;
  if (unit in FONT_RELATIVE) return number * FONT_RELATIVE[unit]! * context.fontSize;
  if (unit === 'rem') return number * context.rootFontSize;
  if (unit === '%') return context.percentOf === undefined || context.percentOf === null ? null : (number / 100) * context.percentOf;
  if (unit === '' && number === 0) return 0;
  return null;
}

function evaluateCalc(expression: string, context: LengthContext): number | null {
  // Tokens: numbers with units, operators and parentheses; plain numbers multiply or divide lengths.
  const tokens = expression.match(/-?[0-9]*\.?[0-9]+[a-z%]*|[-+*/()]|calc/g);
  if (!tokens) return null;
  let at = 0;
  const value = (): { n: number; length: boolean } | null => {
    const token = tokens[at++];
    if (token === undefined) return null;
    if (token === 'calc') return value();
    if (token === '(') {
      const inner = sum();
      if (tokens[at++] !== ')') return null;
      return inner;
    }
    if (/^-?[0-9]*\.?[0-9]+$/.test(token)) return { n: parseFloat(token), length: false };
    const length = parseLength(token, context);
    return length === null ? null : { n: length, length: true };
  };
  const product = (): { n: number; length: boolean } | null => {
    let left = value();
    while (left && (tokens[at] === '*' || tokens[at] === '/')) {
      const op = tokens[at++];
      const right = value();
      if (!right) return null;
      left = op === '*' ? { n: left.n * right.n, length: left.length || right.length } : right.n === 0 ? null : { n: left.n / right.n, length: left.length };
    }
    return left;
  };
  const sum = (): { n: number; length: boolean } | null => {
    let left = product();
    while (left && (tokens[at] === '+' || tokens[at] === '-')) {
      const op = tokens[at++];
      const right = product();
      if (!right) return null;
      left = { n: op === '+' ? left.n + right.n : left.n - right.n, length: true };
    }
    return left;
  };
  const result = sum();
  return result && at === tokens.length ? result.n : null;
}

const GENERIC_FAMILIES: Record<string, string> = {
  serif: 'Times New Roman', 'sans-serif': 'Arial', monospace: 'Courier New', 'ui-monospace': 'Courier New', cursive: 'Comic Sans MS', fantasy: 'Impact',
};
const SKIPPED_FAMILIES = new Set(['system-ui', 'ui-serif', 'ui-sans-serif', 'ui-rounded', 'math', 'emoji', 'fangsong', '-apple-system', 'blinkmacsystemfont']);

/** The first family of a font stack that Word can name; null when the stack names none. */
export function pickFontFamily(stack: string): string | null {
  for (const raw of splitTopLevel(stack, ',')) {
    const name = raw.trim().replace(/^(['"])(.*)\1$/, '$2').trim();
    if (!name) continue;
    const lower = name.toLowerCase();
    if (SKIPPED_FAMILIES.has(lower)) continue;
    if (lower in GENERIC_FAMILIES) return GENERIC_FAMILIES[lower]!;
    if (lower === 'inherit' || lower === 'initial' || lower === 'unset') return null;
    return name;
  }
  return null;
}

/** Splits at a separator that is not inside parentheses or quotes. */
export function splitTopLevel(text: string, separator: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let quote: string | null = null;
  let start = 0;
  for (let at = 0; at < text.length; at += 1) {
    const ch = text[at]!;
    if (quote) {
      if (ch === '\\') at += 1;
      else if (ch === quote) quote = null;
    } else if (ch === '"' || ch === "'") quote = ch;
    else if (ch === '(') depth += 1;
    else if (ch === ')') depth = Math.max(0, depth - 1);
    else if (depth === 0 && text.startsWith(separator, at)) {
      out.push(text.slice(start, at));
      start = at + separator.length;
    }
  }
  out.push(text.slice(start));
  return out;
}
