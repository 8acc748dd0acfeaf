// The CSS cascade of the Word converter: a user-agent sheet, presentational attributes, the
// document's own print-ready sheets and inline styles, sorted as a browser sorts them, then the
// computed style of each element reduced to what Word can express.
import { compile } from 'css-select';
import type { Element } from 'domhandler';
import { parseColor, parseLength, pickFontFamily, splitTopLevel } from './cssValues';

export type Declaration = { property: string; value: string; important: boolean };
type Rule = { test: (element: Element) => boolean; specificity: number; order: number; origin: number; declarations: Declaration[] };

export type BorderSide = { style: string; width: number; color: string | null };
export type LineHeight = { kind: 'number'; value: number } | { kind: 'length'; points: number } | { kind: 'percent'; value: number } | null;

export interface ComputedStyle {
  fontSize: number;
  color: string | null;
  weight: number;
  italic: boolean;
  smallCaps: boolean;
  transform: string;
  letterSpacing: number | null;
  fontFamily: string | null;
  lineHeight: LineHeight;
  textAlign: string | null;
  textIndent: number;
  direction: 'ltr' | 'rtl' | null;
  lang: string | null;
  whiteSpace: string;
  hidden: boolean;
  listStyleType: string | null;
  custom: ReadonlyMap<string, string>;
  // Not inherited.
  display: string;
  margin: [number, number, number, number];
  marginAuto: [boolean, boolean];
  padding: [number, number, number, number];
  borders: [BorderSide | null, BorderSide | null, BorderSide | null, BorderSide | null];
  background: string | null;
  width: string | null;
  height: string | null;
  minWidth: string | null;
  maxWidth: string | null;
  minHeight: string | null;
  maxHeight: string | null;
  verticalAlign: string | null;
  float: string | null;
  breakBefore: string | null;
  breakAfter: string | null;
  breakInside: string | null;
  decorations: { underline: string | null; lineThrough: boolean; overline: boolean; color: string | null; none: boolean };
  wordStyle: string | null;
  tableLayout: string | null;
  whiteSpaceNoWrap: boolean;
}

export const UA_STYLESHEET = `
html, body, div, p, h1, h2, h3, h4, h5, h6, blockquote, pre, address, article, aside, section, header, footer, nav, main, figure, figcaption,
dl, dt, dd, form, fieldset, legend, center, details, summary, hgroup, search, ul, ol, menu, dir, hr { display: block }
li { display: list-item }
table { display: table } tr { display: table-row } td, th { display: table-cell } thead { display: table-header-group }
tbody { display: table-row-group } tfoot { display: table-footer-group } caption { display: table-caption; text-align: center }
colgroup, col, head, script, style, template, title, noscript, [hidden], dialog:not([open]), link, meta, base, datalist { display: none }
p, blockquote, figure, dl, pre, ul, ol, menu, dir { margin-top: 1em; margin-bottom: 1em }
h1 { font-size: 2em; font-weight: bold; margin: 0.67em 0 } h2 { font-size: 1.5em; font-weight: bold; margin: 0.83em 0 }
h3 { font-size: 1.17em; font-weight: bold; margin: 1em 0 } h4 { font-weight: bold; margin: 1.33em 0 }
h5 { font-size: 0.83em; font-weight: bold; margin: 1.67em 0 } h6 { font-size: 0.67em; font-weight: bold; margin: 2.33em 0 }
b, strong, th, dt { font-weight: bold } th { text-align: center }
i, em, cite, dfn, var, address { font-style: italic }
u, ins { text-decoration: underline } s, strike, del { text-decoration: line-through }
sub { vertical-align: sub; font-size: smaller } sup { vertical-align: super; font-size: smaller }
small { font-size: smaller } big { font-size: larger }
code, kbd, samp, tt, pre, listing, xmp, plaintext { font-family: monospace }
pre, listing, xmp, plaintext { white-space: pre }
center { text-align: center }
blockquote { margin-left: 0.5in; margin-right: 0.5in } dd { margin-left: 0.5in }
ul, menu, dir { list-style-type: disc } ol { list-style-type: decimal }
ul ul, ol ul, ul menu, ol menu { list-style-type: circle }
ul ul ul, ul ol ul, ol ul ul, ol ol ul { list-style-type: square }
ul ul, ul ol, ol ul, ol ol { margin-top: 0; margin-bottom: 0 }
mark { background-color: yellow; color: black }
.marker-yellow { background-color: #fdfd77 } .marker-green { background-color: #62f962 } .marker-pink { background-color: #fc7899 }
.marker-blue { background-color: #72ccfd } .pen-red { color: #e71313 } .pen-green { color: #128a00 }
.text-tiny { font-size: 0.7em } .text-small { font-size: 0.85em } .text-big { font-size: 1.4em } .text-huge { font-size: 1.8em }
.image-style-align-left, .image-style-side, .image_resized.image-style-align-left { float: left }
.image-style-align-right { float: right } .image-style-align-center { margin-left: auto; margin-right: auto }
.ql-align-center { text-align: center } .ql-align-right { text-align: right } .ql-align-justify { text-align: justify }
.ql-size-small { font-size: 0.75em } .ql-size-large { font-size: 1.5em } .ql-size-huge { font-size: 2.5em }
.ql-font-serif { font-family: serif } .ql-font-monospace { font-family: monospace }
.ql-indent-1 { padding-left: 3em } .ql-indent-2 { padding-left: 6em } .ql-indent-3 { padding-left: 9em } .ql-indent-4 { padding-left: 12em }
.ql-indent-5 { padding-left: 15em } .ql-indent-6 { padding-left: 18em } .ql-indent-7 { padding-left: 21em } .ql-indent-8 { padding-left: 24em }
ul[data-type="taskList"], ul.contains-task-list, ul.todo-list, ul.todo-list ul, li.task-list-item { list-style-type: none }
`;

/** Declarations of a style attribute or rule body, shorthands expanded. */
export function parseDeclarations(text: string): Declaration[] {
  const out: Declaration[] = [];
  for (const piece of splitTopLevel(text, ';')) {
    const colon = piece.indexOf(':');
    if (colon < 0) continue;
    const property = piece.slice(0, colon).trim();
    let value = piece.slice(colon + 1).trim();
    if (!property || !value) continue;
    let important = false;
    const bang = /!\s*important\s*$/i.exec(value);
    if (bang) {
      important = true;
      value = value.slice(0, bang.index).trim();
    }
    const name = property.startsWith('--') ? property : property.toLowerCase();
    for (const [p, v] of expandShorthand(name, value)) out.push({ property: p, value: v, important });
  }
  return out;
}

const SIDES = ['top', 'right', 'bottom', 'left'] as const;
const BORDER_STYLES = new Set(['none', 'hidden', 'solid', 'double', 'dotted', 'dashed', 'groove', 'ridge', 'inset', 'outset']);

function boxValues(value: string): [string, string, string, string] {
  const parts = splitTopLevel(value.trim(), ' ').filter(Boolean);
  const [a, b = a, c = a, d = b] = parts as [string, string?, string?, string?];
  return [a, b!, c!, d!];
}

function borderParts(value: string): [string, string][] {
  let style = 'none';
  let width = 'medium';
  let color = 'currentcolor';
  for (const part of splitTopLevel(value.trim(), ' ').filter(Boolean)) {
    if (BORDER_STYLES.has(part.toLowerCase())) style = part.toLowerCase();
    else if (/^(thin|medium|thick)$/i.test(part) || /^[-0-9.]/.test(part) || part.startsWith('calc(')) width = part;
    else color = part;
  }
  return [['style', style], ['width', width], ['color', color]];
}

function expandShorthand(property: string, value: string): [string, string][] {
  if (value.includes('var(') && !property.startsWith('--') && ['margin', 'padding', 'border', 'background', 'font', 'text-decoration', 'border-top', 'border-right', 'border-bottom', 'border-left', 'border-width', 'border-style', 'border-color'].includes(property)) {
    // Shorthands with variables are expanded once the variables are known.
    return [[`${property}`, value]];
  }
  switch (property) {
    case 'margin':
    case 'padding': {
      const values = boxValues(value);
      return SIDES.map((side, i) => [`${property}-${side}`, values[i]!]);
    }
    case 'border':
      return SIDES.flatMap((side) => borderParts(value).map(([k, v]) => [`border-${side}-${k}`, v] as [string, string]));
    case 'border-top': case 'border-right': case 'border-bottom': case 'border-left':
      return borderParts(value).map(([k, v]) => [`${property}-${k}`, v]);
    case 'border-width': case 'border-style': case 'border-color': {
      const kind = property.slice(7);
      const values = boxValues(value);
      return SIDES.map((side, i) => [`border-${side}-${kind}`, values[i]!]);
    }
    case 'background': {
      const colorPart = splitTopLevel(value, ' ').filter(Boolean).reverse().find((part) => parseColor(part) !== undefined);
      return [['background-color', colorPart ?? 'transparent']];
    }
    case 'text-decoration': case 'text-decoration-line': {
      const out: [string, string][] = [];
      const lines = splitTopLevel(value, ' ').filter((p) => /^(none|underline|line-through|overline)$/i.test(p));
      const styles = splitTopLevel(value, ' ').filter((p) => /^(solid|double|dotted|dashed|wavy)$/i.test(p));
      const colors = splitTopLevel(value, ' ').filter((p) => !/^(none|underline|line-through|overline|solid|double|dotted|dashed|wavy)$/i.test(p) && p);
      out.push(['text-decoration-line', lines.join(' ') || 'none']);
      if (property === 'text-decoration') {
        if (styles[0]) out.push(['text-decoration-style', styles[0]]);
        if (colors[0]) out.push(['text-decoration-color', colors[0]]);
      }
      return out;
    }
    case 'page-break-before': case 'page-break-after': case 'page-break-inside':
      return [[property.replace('page-', ''), value === 'always' ? 'page' : value]];
    case 'list-style': {
      const type = splitTopLevel(value, ' ').find((p) => !/^(inside|outside|url\()/i.test(p));
      return type ? [['list-style-type', type]] : [];
    }
    case 'font': {
      const family = /(?:^|\s)(?:[0-9.]+[a-z%]*|[a-z-]+)(?:\/\S+)?\s+(.+)$/i.exec(value);
      const size = /(?:^|\s)([0-9.]+(?:px|pt|em|rem|%)|xx-small|x-small|small|medium|large|x-large|xx-large)(?:\/(\S+))?/i.exec(value);
      const out: [string, string][] = [];
      if (size) {
        out.push(['font-size', size[1]!]);
        if (size[2]) out.push(['line-height', size[2]]);
      }
      if (family && size) out.push(['font-family', value.slice(value.indexOf(size[0]) + size[0].length).trim()]);
      if (/\bbold\b/i.test(value)) out.push(['font-weight', 'bold']);
      if (/\bitalic\b/i.test(value)) out.push(['font-style', 'italic']);
      return out;
    }
    case 'font-variant':
      return [['font-variant-caps', value]];
    default:
      return [[property, value]];
  }
}

// ---------------------------------------------------------------------------------------------
// Style sheets.

function stripComments(css: string): string {
  return css.replace(/\/\*[\s\S]*?\*\//g, '').replace(/<!--|-->/g, '');
}

function printMedia(query: string): boolean {
  const text = query.trim().toLowerCase();
  if (!text || text === 'all') return true;
  return text.split(',').some((part) => /^(only\s+)?(print|all)\b/.test(part.trim()));
}

type RawRule = { selector: string; body: string };

/** Splits a sheet into plain rules, reading print and all media blocks, @supports and @layer as if inline. */
export function readSheet(css: string): RawRule[] {
  const text = stripComments(css);
  const out: RawRule[] = [];
  let at = 0;
  while (at < text.length) {
    const open = text.indexOf('{', at);
    const semicolon = text.indexOf(';', at);
    if (open < 0) break;
    const prelude = text.slice(at, open).trim();
    if (prelude.startsWith('@') && semicolon >= 0 && semicolon < open) {
      at = semicolon + 1;
      continue;
    }
    let depth = 1;
    let end = open + 1;
    while (end < text.length && depth > 0) {
      if (text[end] === '{') depth += 1;
      else if (text[end] === '}') depth -= 1;
      end += 1;
    }
    const body = text.slice(open + 1, end - 1);
    if (prelude.startsWith('@')) {
      const name = /^@([a-z-]+)/i.exec(prelude)?.[1]?.toLowerCase();
      if ((name === 'media' && printMedia(prelude.slice(6))) || name === 'supports' || name === 'layer') out.push(...readSheet(body));
    } else if (prelude) out.push({ selector: prelude, body });
    at = end;
  }
  return out;
}

/** Selector specificity: ids 1,000,000, classes, attributes and pseudo-classes 1,000, types 1. */
export function specificity(selector: string): number {
  let total = 0;
  let text = selector;
  // Pseudo-classes with selector arguments count as their largest argument; :where() counts nothing.
  text = text.replace(/:(where|is|not|has|matches|-webkit-any)\(((?:[^()]|\([^()]*\))*)\)/gi, (_, name: string, args: string) => {
    if (name.toLowerCase() !== 'where') total += Math.max(0, ...splitTopLevel(args, ',').map(specificity));
    return ' ';
  });
  text = text.replace(/\[[^\]]*\]/g, () => {
    total += 1000;
    return ' ';
  });
  text = text.replace(/:[a-z-]+(\([^)]*\))?/gi, () => {
    total += 1000;
    return ' ';
  });
  for (const match of text.matchAll(/#[\w-]+|\.[\w-]+|(?:^|[\s>+~])([a-z][\w-]*)/gi)) {
    if (match[0].startsWith('#')) total += 1_000_000;
    else if (match[0].startsWith('.')) total += 1000;
    else total += 1;
  }
  return total;
}

export class Cascade {
  private readonly rules: Rule[] = [];
  private order = 1_000_000;

  addSheet(css: string, origin: number): void {
    for (const raw of readSheet(css)) {
      const declarations = parseDeclarations(raw.body);
      if (!declarations.length) continue;
      const order = this.order++;
      for (const selector of splitTopLevel(raw.selector, ',')) {
        const trimmed = selector.trim();
        if (!trimmed || /::|:(before|after|first-line|first-letter|marker|placeholder|selection)\b/i.test(trimmed)) continue;
        let test: (element: Element) => boolean;
        try {
          test = compile(trimmed, { xmlMode: false }) as unknown as (element: Element) => boolean;
        } catch {
          // A selector the engine cannot read is ignored, as a browser ignores it.
          continue;
        }
        this.rules.push({ test, specificity: specificity(trimmed), order, origin, declarations });
      }
    }
  }

  /** The cascaded declarations of an element, lowest priority first. */
  declarationsOf(element: Element, presentational: Declaration[]): Declaration[] {
    const found: { d: Declaration; origin: number; specificity: number; order: number }[] = [];
    for (const rule of this.rules) {
      let matches: boolean;
      try {
        matches = rule.test(element);
      } catch {
        // A selector that fails on this element does not match it.
        matches = false;
      }
      if (!matches) continue;
      rule.declarations.forEach((d, i) => found.push({ d, origin: rule.origin, specificity: rule.specificity, order: rule.order * 1000 + i }));
    }
    presentational.forEach((d, i) => found.push({ d, origin: 1, specificity: 0, order: i }));
    const inline = element.attribs.style;
    if (inline) parseDeclarations(inline).forEach((d, i) => found.push({ d, origin: 3, specificity: 0, order: i }));
    found.sort((a, b) => Number(a.d.important) - Number(b.d.important) || a.origin - b.origin || a.specificity - b.specificity || a.order - b.order);
    return found.map((f) => f.d);
  }
}

// ---------------------------------------------------------------------------------------------
// Computed values.

const FONT_KEYWORDS: Record<string, number> = { 'xx-small': 6.75, 'x-small': 7.5, small: 9.75, medium: 12, large: 13.5, 'x-large': 18, 'xx-large': 24, 'xxx-large': 36 };
const MAX_VAR_FALLBACKS = 32;
const MAX_VAR_CHAIN = 256;
const MAX_VAR_LENGTH = 65_536;

/** Resolves `var()` in a value; null when a variable is missing without fallback or cycles. */
export function resolveVars(value: string, custom: ReadonlyMap<string, string>, seen: Set<string> = new Set(), depth = 0): string | null {
  if (!value.includes('var(')) return value;
  if (depth > MAX_VAR_CHAIN) return null;
  let out = '';
  let at = 0;
  for (;;) {
    const start = value.indexOf('var(', at);
    if (start < 0) break;
    out += value.slice(at, start);
    let level = 1;
    let end = start + 4;
    while (end < value.length && level > 0) {
      if (value[end] === '(') level += 1;
      else if (value[end] === ')') level -= 1;
      end += 1;
    }
    const inner = value.slice(start + 4, end - 1);
    const [nameRaw, ...rest] = splitTopLevel(inner, ',');
    const name = nameRaw!.trim();
    let resolved: string | null = null;
    if (custom.has(name) && !seen.has(name)) {
      const next = new Set(seen).add(name);
      resolved = resolveVars(custom.get(name)!, custom, next, depth + 1);
    }
    if (resolved === null && rest.length) {
      if (fallbackDepth(inner) > MAX_VAR_FALLBACKS) return null;
      resolved = resolveVars(rest.join(',').trim(), custom, seen, depth + 1);
    }
    if (resolved === null) return null;
    out += resolved;
    at = end;
  }
  out += value.slice(at);
  return out.length > MAX_VAR_LENGTH ? null : out;
}

function fallbackDepth(text: string): number {
  return (text.match(/var\(/g) ?? []).length;
}

function fontSizeOf(value: string, parent: number, root: number): number | null {
  const text = value.toLowerCase();
  if (text in FONT_KEYWORDS) return FONT_KEYWORDS[text]!;
  if (text === 'smaller') return parent / 1.2;
  if (text === 'larger') return parent * 1.2;
  return parseLength(text, { fontSize: parent, rootFontSize: root, percentOf: parent });
}

function weightOf(value: string, parent: number): number {
  const text = value.toLowerCase();
  if (text === 'bold') return 700;
  if (text === 'normal') return 400;
  if (text === 'bolder') return parent < 350 ? 400 : parent < 550 ? 700 : 900;
  if (text === 'lighter') return parent < 550 ? 100 : parent < 750 ? 400 : 700;
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? parent : n;
}

export const ROOT_STYLE: ComputedStyle = {
  fontSize: 12, color: null, weight: 400, italic: false, smallCaps: false, transform: 'none', letterSpacing: null, fontFamily: null,
  lineHeight: null, textAlign: null, textIndent: 0, direction: null, lang: null, whiteSpace: 'normal', hidden: false, listStyleType: null,
  custom: new Map(), display: 'inline', margin: [0, 0, 0, 0], marginAuto: [false, false], padding: [0, 0, 0, 0], borders: [null, null, null, null],
  background: null, width: null, height: null, minWidth: null, maxWidth: null, minHeight: null, maxHeight: null, verticalAlign: null, float: null,
  breakBefore: null, breakAfter: null, breakInside: null, decorations: { underline: null, lineThrough: false, overline: false, color: null, none: false },
  wordStyle: null, tableLayout: null, whiteSpaceNoWrap: false,
};

/** The computed style of an element from its cascaded declarations and its parent's style. */
export function computeStyle(declarations: readonly Declaration[], parent: ComputedStyle, rootFontSize: number, lang: string | null): ComputedStyle {
  const custom = new Map(parent.custom);
  for (const d of declarations) if (d.property.startsWith('--')) custom.set(d.property, d.value);
  for (const [name, value] of custom) {
    if (value.includes('var(')) {
      const resolved = resolveVars(value, custom, new Set([name]));
      if (resolved === null) custom.delete(name);
      else custom.set(name, resolved);
    }
  }
  const values = new Map<string, string>();
  for (const d of declarations) {
    if (d.property.startsWith('--')) continue;
    const resolved = resolveVars(d.value, custom);
    if (resolved === null) continue;
    if (resolved !== d.value) for (const [p, v] of expandShorthand(d.property, resolved)) values.set(p, v);
    else values.set(d.property, resolved);
  }
  const style: ComputedStyle = {
    ...ROOT_STYLE,
    fontSize: parent.fontSize, color: parent.color, weight: parent.weight, italic: parent.italic, smallCaps: parent.smallCaps,
    transform: parent.transform, letterSpacing: parent.letterSpacing, fontFamily: parent.fontFamily, lineHeight: parent.lineHeight,
    textAlign: parent.textAlign, textIndent: parent.textIndent, direction: parent.direction, lang: lang ?? parent.lang,
    whiteSpace: parent.whiteSpace, hidden: parent.hidden, listStyleType: parent.listStyleType, custom,
    decorations: { ...parent.decorations, none: false },
    margin: [0, 0, 0, 0], padding: [0, 0, 0, 0], borders: [null, null, null, null], marginAuto: [false, false],
  };
  const get = (name: string) => {
    const v = values.get(name);
    if (v === undefined) return undefined;
    const lower = v.trim().toLowerCase();
    if (lower === 'inherit') return INHERIT;
    if (lower === 'initial' || lower === 'unset' || lower === 'revert') return undefined;
    return v.trim();
  };
  const size = get('font-size');
  if (size && size !== INHERIT) {
    const points = fontSizeOf(size, parent.fontSize, rootFontSize);
    if (points !== null) style.fontSize = Math.min(1638, Math.max(1, points));
  }
  const lengthContext = { fontSize: style.fontSize, rootFontSize };
  const length = (v: string | undefined) => (v && v !== INHERIT ? parseLength(v, lengthContext) : null);
  const color = get('color');
  if (color && color !== INHERIT) {
    const parsed = parseColor(color, parent.color ?? '000000');
    if (parsed !== undefined) style.color = parsed;
  }
  const weight = get('font-weight');
  if (weight && weight !== INHERIT) style.weight = weightOf(weight, parent.weight);
  const fontStyle = get('font-style');
  if (fontStyle && fontStyle !== INHERIT) style.italic = /italic|oblique/i.test(fontStyle);
  const caps = get('font-variant-caps');
  if (caps && caps !== INHERIT) style.smallCaps = /small-caps/i.test(caps);
  const transform = get('text-transform');
  if (transform && transform !== INHERIT) style.transform = transform.toLowerCase();
  const spacing = get('letter-spacing');
  if (spacing && spacing !== INHERIT) style.letterSpacing = spacing === 'normal' ? null : length(spacing);
  const family = get('font-family');
  if (family && family !== INHERIT) style.fontFamily = pickFontFamily(family) ?? parent.fontFamily;
  const lineHeight = get('line-height');
  if (lineHeight && lineHeight !== INHERIT) {
    if (lineHeight === 'normal') style.lineHeight = null;
    else if (/^[0-9.]+$/.test(lineHeight)) style.lineHeight = { kind: 'number', value: parseFloat(lineHeight) };
    else if (lineHeight.endsWith('%')) style.lineHeight = { kind: 'percent', value: parseFloat(lineHeight) };
    else {
      const points = length(lineHeight);
      if (points !== null) style.lineHeight = { kind: 'length', points };
    }
  }
  const align = get('text-align');
  if (align && align !== INHERIT) style.textAlign = align.toLowerCase();
  const indent = get('text-indent');
  if (indent && indent !== INHERIT) style.textIndent = length(indent) ?? 0;
  const direction = get('direction');
  if (direction === 'rtl' || direction === 'ltr') style.direction = direction;
  const whiteSpace = get('white-space');
  if (whiteSpace && whiteSpace !== INHERIT) style.whiteSpace = whiteSpace.toLowerCase();
  const visibility = get('visibility');
  if (visibility && visibility !== INHERIT) style.hidden = visibility === 'hidden' || visibility === 'collapse';
  const listType = get('list-style-type');
  if (listType && listType !== INHERIT) style.listStyleType = listType;
  // Not inherited.
  style.display = (get('display') ?? 'inline').toLowerCase();
  SIDES.forEach((side, i) => {
    const margin = get(`margin-${side}`);
    if (margin === 'auto' && (side === 'left' || side === 'right')) style.marginAuto[side === 'left' ? 0 : 1] = true;
    else style.margin[i] = length(margin) ?? 0;
    style.padding[i] = Math.max(0, length(get(`padding-${side}`)) ?? 0);
    const borderStyle = (get(`border-${side}-style`) ?? 'none').toLowerCase();
    if (borderStyle !== 'none' && borderStyle !== 'hidden' && borderStyle !== INHERIT) {
      const widthText = (get(`border-${side}-width`) ?? 'medium').toLowerCase();
      const width = widthText === 'thin' ? 0.75 : widthText === 'medium' ? 2.25 : widthText === 'thick' ? 3.75 : length(widthText) ?? 2.25;
      const borderColor = parseColor(get(`border-${side}-color`) ?? 'currentcolor', style.color ?? '000000');
      if (width > 0) style.borders[i] = { style: borderStyle, width, color: borderColor ?? null };
    }
  });
  const background = get('background-color');
  if (background && background !== INHERIT) style.background = parseColor(background, style.color ?? '000000') ?? null;
  for (const [key, name] of [['width', 'width'], ['height', 'height'], ['minWidth', 'min-width'], ['maxWidth', 'max-width'], ['minHeight', 'min-height'], ['maxHeight', 'max-height']] as const) {
    const v = get(name);
    style[key] = v && v !== INHERIT && v !== 'auto' && v !== 'none' ? v : null;
  }
  style.verticalAlign = get('vertical-align') ?? null;
  style.float = get('float') ?? null;
  style.breakBefore = get('break-before') ?? null;
  style.breakAfter = get('break-after') ?? null;
  style.breakInside = get('break-inside') ?? null;
  style.wordStyle = get('-docx-word-style')?.replace(/^['"]|['"]$/g, '') ?? null;
  style.tableLayout = get('table-layout') ?? null;
  const lines = get('text-decoration-line');
  if (lines && lines !== INHERIT) {
    const decorationStyle = (get('text-decoration-style') ?? 'solid').toLowerCase();
    const decorationColor = get('text-decoration-color');
    const colorValue = decorationColor ? parseColor(decorationColor, style.color) ?? null : null;
    if (/none/i.test(lines)) style.decorations = { ...style.decorations, none: true };
    if (/underline/i.test(lines)) style.decorations = { ...style.decorations, underline: decorationStyle, color: colorValue ?? style.decorations.color };
    if (/line-through/i.test(lines)) style.decorations = { ...style.decorations, lineThrough: true };
    if (/overline/i.test(lines)) style.decorations = { ...style.decorations, overline: true };
  }
  return style;
}

const INHERIT = '\u0000inherit';
