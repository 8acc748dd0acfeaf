// What each line of a note body is to the Markdown reader (front matter, fenced code, display
// math, table, HTML block, plain), so the line-wise merge can refuse results that would change
// the meaning of lines neither side wrote. Where the structure is ambiguous the text is "unsure".

import { scanFenceLine, type OpenFence } from '../syntax/fence';

export type RoleFamily = 'plain' | 'front' | 'fence' | 'math' | 'table' | 'html';
export type UnsureReason = 'markdown-container' | 'markdown-fence' | 'markdown-math' | 'markdown-table' | 'markdown-html';

/** One line's role: its family and a detail that must also match (fence kind, column count...). */
export type LineRole = { family: RoleFamily; role: string };

export type TableSpan = { start: number; header: number; delimiter: number; end: number; columns: number };
export type BlockSpan = { start: number; end: number };

export type TextRoles = {
  roles: LineRole[];
  unsure: UnsureReason | null;
  /** The front matter's lines [0, end) including its closing line, or null. */
  front: BlockSpan | null;
  unclosedFence: boolean;
  unclosedMath: number;
  unclosedHtml: boolean;
  openTags: string;
  tables: TableSpan[];
  math: BlockSpan[];
  html: BlockSpan[];
  /** Lines where a callout opens onto content, and the first line after each callout. */
  calloutEdges: Set<number>;
  /** Lines opening, closing or inside an HTML construct, or spanning a line end with one. */
  htmlEdges: Set<number>;
};

export const MAX_CONTAINER_DEPTH = 16;

const PLAIN: LineRole = Object.freeze({ family: 'plain', role: 'plain' }) as LineRole;
const role = (family: RoleFamily, detail: string): LineRole => ({ family, role: `${family}:${detail}` });

const BLOCK_TAGS = new Set(('address article aside base basefont blockquote body caption center col colgroup dd details dialog dir div dl dt '
  + 'fieldset figcaption figure footer form frame frameset h1 h2 h3 h4 h5 h6 head header hr html iframe legend li link main menu '
  + 'menuitem nav noframes ol optgroup option p param search section summary table tbody td tfoot th thead title tr track ul').split(' '));
const VOID_TAGS = new Set('area base br col embed hr img input link meta param source track wbr'.split(' '));

const QUOTE = /^ {0,3}> ?/;
// A line that may be anything but a plain paragraph line: a block marker at its start, or an HTML,
// table, fence or math character anywhere. Blank lines and indented code are walked too.
const MAY_BE_STRUCTURE = /^(?:\s|[-*+>#$<|`~[_=]|\d{1,9}[.)])|[<|`~$]/;
const LIST_ITEM = /^( {0,3})([-*+]|\d{1,9}[.)])( +|$)/;
const FOOTNOTE = /^\[\^[^\s\]]+\]:/;
const CALLOUT = /^\[![A-Za-z0-9_-]+(\|[^\]]*)?\][+-]?/;
const DELIMITER = /^ {0,3}\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;

function stripEnd(line: string): string {
  if (line.charCodeAt(line.length - 1) !== 10) return line;
  return line.charCodeAt(line.length - 2) === 13 ? line.slice(0, -2) : line.slice(0, -1);
}
const blank = (line: string): boolean => stripEnd(line).trim() === '';

/** The cells of a table line, split at unescaped pipes, outer pipes dropped. */
export function tableCells(line: string): string[] {
  let text = stripEnd(line).trim();
  if (text.startsWith('|')) text = text.slice(1);
  if (text.endsWith('|') && !text.endsWith('\\|')) text = text.slice(0, -1);
  return text.split(/(?<!\\)\|/);
}

export const hasUnescapedPipe = (line: string): boolean => /(?<!\\)\|/.test(stripEnd(line));

type HtmlStart = { kind: number; end: (line: string) => boolean };

function htmlBlockStart(line: string, afterParagraph: boolean): HtmlStart | null {
  const text = stripEnd(line);
  if (!/^ {0,3}</.test(text)) return null;
  const body = text.trimStart();
  if (/^<(script|pre|style|textarea)(\s|>|$)/i.test(body)) return { kind: 1, end: (l) => /<\/(script|pre|style|textarea)>/i.test(l) };
  if (body.startsWith('<!--')) return { kind: 2, end: (l) => l.includes('-->') };
  if (body.startsWith('<?')) return { kind: 3, end: (l) => l.includes('?>') };
  if (/^<![A-Za-z]/.test(body)) return { kind: 4, end: (l) => l.includes('>') };
  if (body.startsWith('<![CDATA[')) return { kind: 5, end: (l) => l.includes(']]>') };
  const tag = /^<\/?([A-Za-z][A-Za-z0-9-]*)(\s|\/?>|$)/.exec(body);
  if (tag && BLOCK_TAGS.has(tag[1]!.toLowerCase())) return { kind: 6, end: (l) => blank(l) };
  if (!afterParagraph && /^(<[A-Za-z][A-Za-z0-9-]*(\s+[A-Za-z_:][\w.:-]*(\s*=\s*("[^"]*"|'[^']*'|[^\s"'=<>`]+))?)*\s*\/?>|<\/[A-Za-z][A-Za-z0-9-]*\s*>)\s*$/.test(body)) {
    return { kind: 7, end: (l) => blank(l) };
  }
  return null;
}

/** Whether a paragraph line leaves an inline HTML construct open at its end. */
function opensInlineHtml(text: string): boolean {
  if (!text.includes('<')) return false;
  const withoutCode = text.replace(/`[^`]*`/g, '');
  const comment = withoutCode.lastIndexOf('<!--');
  if (comment >= 0 && !withoutCode.includes('-->', comment)) return true;
  const tag = withoutCode.search(/<\/?[A-Za-z][^>]*$/);
  return tag >= 0;
}

function countTags(text: string, open: Map<string, number>): void {
  if (!text.includes('<')) return;
  for (const match of text.replace(/`[^`]*`/g, '').matchAll(/<(\/?)([A-Za-z][A-Za-z0-9-]*)([^>]*?)(\/?)>/g)) {
    const name = match[2]!.toLowerCase();
    if (VOID_TAGS.has(name) || match[4] === '/') continue;
    open.set(name, (open.get(name) ?? 0) + (match[1] === '/' ? -1 : 1));
  }
}

// The same test as one scan of the text and a look at each line's first character; blank lines
// alone start nothing.
const STRUCTURE_ANYWHERE = /[<|`~$]/;
const STRUCTURE_START = new Uint8Array(128);
for (const char of ' \t-*+>#$<|`~[_=') STRUCTURE_START[char.charCodeAt(0)] = 1;

/** Whether a text holds a character that may make some line more than a paragraph line. */
export const mayHoldStructure = (text: string): boolean => STRUCTURE_ANYWHERE.test(text);

/**
 * Whether the line of `text` starting at `at` begins like a block: a marker character, or an
 * ordered-list number (one to nine digits, then "." or ")"). Read by character code, as it runs
 * on every line of every side.
 */
export function startsLikeBlock(text: string, at: number): boolean {
  const first = text.charCodeAt(at);
  if (first < 128 && STRUCTURE_START[first] === 1) return true;
  if (first < 48 || first > 57) return false;
  let end = at + 1;
  while (end - at < 10 && isDigit(text.charCodeAt(end))) end += 1;
  if (end - at > 9) return false;
  const next = text.charCodeAt(end);
  return next === 46 || next === 41;
}

const isDigit = (code: number): boolean => code >= 48 && code <= 57;

type Frame = { depth: number; inList: boolean };

/** The roles of every line of a text, its open constructs at the end, and whether it is unsure. */
export function lineRoles(lines: readonly string[]): TextRoles {
  const out: TextRoles = {
    roles: new Array<LineRole>(lines.length).fill(PLAIN), unsure: null, front: null, unclosedFence: false, unclosedMath: 0,
    unclosedHtml: false, openTags: '', tables: [], math: [], html: [], calloutEdges: new Set(), htmlEdges: new Set(),
  };
  const tags = new Map<string, number>();
  analyse(lines, 0, lines.length, { depth: 0, inList: false }, out, tags, (index) => index);
  out.openTags = [...tags].filter(([, count]) => count > 0).map(([name]) => name).sort().join(',');
  return out;
}

function unsure(out: TextRoles, reason: UnsureReason): void {
  out.unsure ??= reason;
}

/**
 * Walks lines [from, to) of a (possibly quoted) text. `at` maps an index of `lines` to the
 * outer text's line, so roles of quoted content land on the outer lines.
 */
function analyse(lines: readonly string[], from: number, to: number, frame: Frame, out: TextRoles, tags: Map<string, number>, at: (index: number) => number): void {
  let index = from;
  const outer = frame.depth === 0 && !frame.inList;
  if (outer && index < to && stripEnd(lines[index]!) === '---') {
    const close = lines.findIndex((line, position) => position > index && position < to && (stripEnd(line) === '---' || stripEnd(line) === '...'));
    if (close > 0) {
      for (let position = index; position <= close; position += 1) out.roles[at(position)] = role('front', position === index ? 'open' : position === close ? 'close' : 'inside');
      out.front = { start: at(index), end: at(close) + 1 };
      index = close + 1;
    }
  }
  let listIndent = -1;
  let previousPlain = false;
  while (index < to) {
    const line = lines[index]!;
    const text = stripEnd(line);
    // Most lines start no structure and hold no HTML: plain, decided without the walk below.
    if (listIndent < 0 && text !== '' && !MAY_BE_STRUCTURE.test(text)) {
      previousPlain = true;
      index += 1;
      continue;
    }
    const indent = /^[ \t]*/.exec(text)![0];
    if (blank(line)) {
      previousPlain = false;
      index += 1;
      continue;
    }
    // List items: their indented content is followed only as plain text.
    const item = LIST_ITEM.exec(text);
    // Only a list starting at 1 may interrupt a paragraph; other numbers are paragraph text.
    if (item && !(previousPlain && listIndent < 0 && /^\d/.test(item[2]!) && !/^1[.)]/.test(item[2]!))) {
      listIndent = item[1]!.length + item[2]!.length + Math.max(1, Math.min(item[3]!.length, 4));
      index = containerLine(lines, index, text.slice(listIndent), out);
      previousPlain = true;
      continue;
    }
    if (FOOTNOTE.test(text)) {
      listIndent = 4;
      previousPlain = true;
      index += 1;
      continue;
    }
    if (listIndent >= 0) {
      if (indent.includes('\t')) unsure(out, 'markdown-container');
      if (indent.length >= listIndent) {
        index = containerLine(lines, index, text.slice(listIndent), out);
        previousPlain = true;
        continue;
      }
      if (previousPlain && !startsBlock(text)) {
        index += 1;
        continue;
      }
      listIndent = -1;
    }
    if (QUOTE.test(text)) {
      index = quoteBlock(lines, index, to, frame, out, tags, at);
      previousPlain = false;
      continue;
    }
    const fence = scanFenceLine(null, text);
    if (fence.isFence && fence.fence) {
      index = fencedBlock(lines, index, to, fence.fence, out, at);
      previousPlain = false;
      continue;
    }
    if (/^ {0,3}\$\$/.test(text)) {
      index = mathBlock(lines, index, to, out, at);
      previousPlain = false;
      continue;
    }
    const html = htmlBlockStart(text, previousPlain);
    if (html) {
      index = htmlBlock(lines, index, to, html, out, tags, at);
      previousPlain = false;
      continue;
    }
    if (!previousPlain && index + 1 < to && hasUnescapedPipe(text) && DELIMITER.test(stripEnd(lines[index + 1]!))
      && tableCells(text).length === tableCells(lines[index + 1]!).length) {
      index = tableBlock(lines, index, to, out, at);
      previousPlain = false;
      continue;
    }
    countTags(text, tags);
    if (opensInlineHtml(text)) index = inlineHtmlSpan(lines, index, to, out, tags, at);
    else index += 1;
    previousPlain = !/^ {0,3}#{1,6}(\s|$)/.test(text);
  }
}

function startsBlock(text: string): boolean {
  return QUOTE.test(text) || LIST_ITEM.test(text) || scanFenceLine(null, text).isFence || /^ {0,3}(\$\$|#{1,6}\s|<)/.test(text);
}

/** A line inside a list item: structure there is not followed, so any of it makes the text unsure. */
function containerLine(lines: readonly string[], index: number, content: string, out: TextRoles): number {
  if (QUOTE.test(content) && CALLOUT.test(content.replace(QUOTE, ''))) unsure(out, 'markdown-container');
  if (scanFenceLine(null, content).isFence || /^ {0,3}(\$\$|<|>)/.test(content) || (hasUnescapedPipe(content) && DELIMITER.test(stripEnd(lines[index + 1] ?? '').trim()))) {
    unsure(out, 'markdown-container');
  }
  return index + 1;
}

function quoteBlock(lines: readonly string[], start: number, to: number, frame: Frame, out: TextRoles, tags: Map<string, number>, at: (index: number) => number): number {
  let end = start;
  while (end < to && QUOTE.test(stripEnd(lines[end]!))) end += 1;
  if (frame.depth + 1 > MAX_CONTAINER_DEPTH) {
    unsure(out, 'markdown-container');
    return end;
  }
  const inner = lines.slice(start, end).map((line) => line.replace(QUOTE, ''));
  const first = stripEnd(inner[0]!);
  if (CALLOUT.test(first)) {
    if (frame.inList) unsure(out, 'markdown-container');
    if (start + 1 < end && !blank(inner[1]!)) out.calloutEdges.add(at(start));
    if (end < to) out.calloutEdges.add(at(end));
  }
  analyse(inner, 0, inner.length, { depth: frame.depth + 1, inList: frame.inList }, out, tags, (index) => at(start + index));
  // A lazy line after quoted structure that is still open would continue it or not: ambiguous.
  if (end < to && !blank(lines[end]!) && !startsBlock(stripEnd(lines[end]!))) {
    const last = stripEnd(inner[inner.length - 1]!);
    if (scanFenceLine(null, last).isFence || last.startsWith('$$') || last.startsWith('<')) unsure(out, 'markdown-container');
  }
  return end;
}

function fencedBlock(lines: readonly string[], start: number, to: number, open: OpenFence, out: TextRoles, at: (index: number) => number): number {
  const detail = `${open.char}${open.len}`;
  out.roles[at(start)] = role('fence', `open${detail}`);
  let fence: OpenFence | null = open;
  for (let index = start + 1; index < to; index += 1) {
    const scan = scanFenceLine(fence, stripEnd(lines[index]!));
    if (scan.isFence && scan.fence === null) {
      out.roles[at(index)] = role('fence', `close${detail}`);
      return index + 1;
    }
    fence = scan.fence;
    out.roles[at(index)] = role('fence', `content${detail}`);
  }
  out.unclosedFence = true;
  return to;
}

function mathBlock(lines: readonly string[], start: number, to: number, out: TextRoles, at: (index: number) => number): number {
  const text = stripEnd(lines[start]!).trim();
  if (text.length > 4 && text.endsWith('$$')) {
    out.roles[at(start)] = role('math', 'line');
    return start + 1;
  }
  out.roles[at(start)] = role('math', 'open');
  for (let index = start + 1; index < to; index += 1) {
    if (/^ {0,3}\$\$/.test(stripEnd(lines[index]!)) || stripEnd(lines[index]!).trimEnd().endsWith('$$')) {
      out.roles[at(index)] = role('math', 'close');
      out.math.push({ start: at(start), end: at(index) + 1 });
      return index + 1;
    }
    out.roles[at(index)] = role('math', 'inside');
  }
  out.unclosedMath += 1;
  out.math.push({ start: at(start), end: at(to - 1) + 1 });
  return to;
}

function htmlBlock(lines: readonly string[], start: number, to: number, html: HtmlStart, out: TextRoles, tags: Map<string, number>, at: (index: number) => number): number {
  const byBlank = html.kind >= 6;
  for (let index = start; index < to; index += 1) {
    const text = stripEnd(lines[index]!);
    if (byBlank && index > start && blank(text)) {
      out.html.push({ start: at(start), end: at(index) });
      out.htmlEdges.add(at(index - 1));
      return index;
    }
    countTags(text, tags);
    const closes = !byBlank && html.end(index === start ? text.slice(text.indexOf('<') + 2) : text);
    out.roles[at(index)] = role('html', `${html.kind}${index === start ? 'open' : closes ? 'close' : 'inside'}`);
    out.htmlEdges.add(at(index));
    if (closes) {
      out.html.push({ start: at(start), end: at(index) + 1 });
      return index + 1;
    }
  }
  if (!byBlank) out.unclosedHtml = true;
  out.html.push({ start: at(start), end: at(to - 1) + 1 });
  return to;
}

function inlineHtmlSpan(lines: readonly string[], start: number, to: number, out: TextRoles, tags: Map<string, number>, at: (index: number) => number): number {
  out.roles[at(start)] = role('html', 'span');
  out.htmlEdges.add(at(start));
  for (let index = start + 1; index < to; index += 1) {
    const text = stripEnd(lines[index]!);
    if (blank(text)) return index;
    countTags(text, tags);
    out.roles[at(index)] = role('html', 'span');
    out.htmlEdges.add(at(index));
    if (text.includes('>') && !opensInlineHtml(text.slice(text.lastIndexOf('>') + 1))) return index + 1;
  }
  return to;
}

function tableBlock(lines: readonly string[], start: number, to: number, out: TextRoles, at: (index: number) => number): number {
  const columns = tableCells(lines[start]!).length;
  out.roles[at(start)] = role('table', `header${columns}`);
  out.roles[at(start + 1)] = role('table', `delimiter${columns}`);
  let index = start + 2;
  while (index < to && !blank(lines[index]!) && !startsBlock(stripEnd(lines[index]!))) {
    out.roles[at(index)] = role('table', `row${columns}`);
    index += 1;
  }
  if (index > start + 2) out.roles[at(index - 1)] = role('table', `trail${columns}`);
  out.tables.push({ start: at(start), header: at(start), delimiter: at(start + 1), end: at(index - 1) + 1, columns });
  return index;
}
