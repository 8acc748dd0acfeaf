// Cuts a note's Markdown into the units a translator may see and rebuilds it from what comes back.
// Everything that must survive unchanged (code, math, links to places, tags, markers) travels as
// a numbered placeholder "⟦n⟧"; an answer whose placeholders do not check out is refused.
import { escapeHtml } from '../markdown/inline';
import { scanFenceLine, type OpenFence } from '../syntax/fence';

const PART_OPEN = '\uE000';
const PART_CLOSE = '\uE001';
const LINK_OPEN = '\uE002';
const LINK_CLOSE = '\uE003';
const LINK_END = '\uE004';
const MARK_OPEN = '\uE005';
const MARK_CLOSE = '\uE006';
const TARGET_OPEN = '\uE007';
const TARGET_CLOSE = '\uE008';

/** At most this many UTF-16 code units of marked text per unit, unless no break point exists. */
export const UNIT_LIMIT = 250;
const LABEL_LIMIT = 200;

export interface TranslationUnit {
  html: string;
  plain: string;
  parts: string[];
  htmlParts: number;
  targets: string[];
  source: string;
}

export type Segment = string | number;

export interface SegmentedNote {
  lines: Segment[][];
  units: TranslationUnit[];
}

interface Marking {
  marked: string;
  parts: string[];
  links: string[];
  targets: string[];
}

const placeholder = (n: number) => `⟦${n}⟧`;
const normaliseLabel = (label: string) => label.trim().replace(/\s+/g, ' ').toLowerCase();
const hasLetter = (text: string) => /\p{L}/u.test(text);

/** The index of the bracket or parenthesis closing the one at `start`, or -1. */
function matching(text: string, start: number): number {
  const stack: string[] = [];
  for (let i = start; i < text.length; i += 1) {
    const char = text[i];
    if (char === '\\') i += 1;
    else if (char === '[' || char === '(') stack.push(char === '[' ? ']' : ')');
    else if (char === ']' || char === ')') {
      if (stack.pop() !== char) return -1;
      if (stack.length === 0) return i;
    }
  }
  return -1;
}

const ESCAPABLE = new Set('\\`*_{}[]()#+-.!|~=<>$:"\'&^');
const TRANSLATABLE_DESTINATION = /^\s*<?(?:https?:|mailto:|tel:|#)/i;
const TAG_OR_AUTOLINK = /^<(?:[A-Za-z][A-Za-z0-9+.-]*:[^\s<>]*|\/?[A-Za-z][A-Za-z0-9-]*(?:\s[^<>]*)?\/?)>/;
const ENTITY = /^&(?:[A-Za-z][A-Za-z0-9]*|#\d+|#[xX][0-9A-Fa-f]+);/;
const BARE_ADDRESS = /^(?:https?:\/\/|www\.)[^\s<>]*/i;

/** The length of the protected construct at `i` (not a link), or 0. */
function protectedLength(text: string, i: number): number {
  const char = text[i] ?? '';
  const rest = text.slice(i);
  if (char === '⟦' || char === '⟧' || char === '\uFFFD' || (char >= '\uE000' && char <= '\uE008')) return 1;
  if (char === '\\' && ESCAPABLE.has(text[i + 1] ?? '')) return 2;
  if (char === '`') {
    const run = /^`+/.exec(rest)?.[0] ?? '`';
    const close = new RegExp(`(?<!\`)${run}(?!\`)`).exec(rest.slice(run.length));
    return close ? run.length + close.index + run.length : run.length;
  }
  if (rest.startsWith('$$')) {
    const end = rest.indexOf('$$', 2);
    if (end > 2) return end + 2;
  } else if (char === '$' && /\S/.test(text[i + 1] ?? ' ')) {
    for (let j = i + 2; j < text.length; j += 1) {
      if (text[j] === '\\') j += 1;
      else if (text[j] === '$' && text[j - 1] !== ' ' && !/\d/.test(text[j + 1] ?? '')) return j - i + 1;
    }
  }
  if (rest.startsWith('[[')) {
    const end = rest.indexOf(']]', 2);
    if (end > 0) return end + 2;
  }
  if (rest.startsWith('![')) {
    const close = matching(text, i + 1);
    if (close > 0) {
      const after = text[close + 1] === '(' ? matching(text, close + 1) : -1;
      return (after > 0 ? after : close) - i + 1;
    }
  }
  if (rest.startsWith('[^')) {
    const close = matching(text, i);
    if (close > 0) return close - i + 1;
  }
  if (rest.startsWith('<!--')) {
    const end = rest.indexOf('-->', 4);
    return end > 0 ? end + 3 : rest.length;
  }
  if (char === '<') return TAG_OR_AUTOLINK.exec(rest)?.[0].length ?? 0;
  if (char === '&') return ENTITY.exec(rest)?.[0].length ?? 0;
  if (rest.startsWith(':icon[') || rest.startsWith(':logo[')) {
    const end = rest.indexOf(']');
    if (end > 0) return end + 1;
  }
  if ((i === 0 || /[\s(]/.test(text[i - 1] ?? '')) && BARE_ADDRESS.test(rest)) {
    return (BARE_ADDRESS.exec(rest)?.[0] ?? '').replace(/[.,;:!?)'"]+$/, '').length;
  }
  return 0;
}

function isReferenceLink(text: string, start: number, close: number, labels: ReadonlySet<string>): number {
  if (labels.size === 0 || text[start + 1] === '^' || close - start > LABEL_LIMIT) return 0;
  const inner = text.slice(start + 1, close);
  if (text[close + 1] === '[') {
    const second = matching(text, close + 1);
    if (second > 0) {
      const label = text.slice(close + 2, second);
      return labels.has(normaliseLabel(label === '' ? inner : label)) ? second - start + 1 : 0;
    }
  }
  return labels.has(normaliseLabel(inner)) ? close - start + 1 : 0;
}

/** Protects what must not change, then marks links, strikethrough, spoilers and emphasis. */
function protect(text: string, context: Marking, labels: ReadonlySet<string>): string {
  let out = '';
  const part = (source: string) => {
    context.parts.push(source);
    return `${PART_OPEN}${context.parts.length - 1}${PART_CLOSE}`;
  };
  for (let i = 0; i < text.length; ) {
    if (text[i] === '[' && text[i + 1] !== '[' && text[i + 1] !== '^') {
      const close = matching(text, i);
      if (close > 0) {
        const after = text[close + 1] === '(' ? matching(text, close + 1) : -1;
        if (after > 0) {
          const destination = text.slice(close + 2, after);
          if (TRANSLATABLE_DESTINATION.test(destination)) {
            context.links.push(text.slice(i, after + 1));
            context.targets.push(text.slice(close + 1, after + 1));
            const n = context.links.length - 1;
            out += `${LINK_OPEN}${n}${LINK_CLOSE}${protect(text.slice(i + 1, close), context, labels)}${LINK_END}`;
          } else out += part(text.slice(i, after + 1));
          i = after + 1;
          continue;
        }
        const reference = isReferenceLink(text, i, close, labels);
        if (reference > 0) {
          out += part(text.slice(i, i + reference));
          i += reference;
          continue;
        }
      }
    }
    const length = protectedLength(text, i);
    if (length > 0) {
      out += part(text.slice(i, i + length));
      i += length;
    } else {
      out += text[i];
      i += 1;
    }
  }
  return out;
}

/** The Markdown a marked string stands for. */
function restore(marked: string, context: Marking): string {
  return marked
    .replace(/\uE000(\d+)\uE001/g, (_, n: string) => context.parts[Number(n)] ?? '')
    .replace(/\uE002(\d+)\uE003/g, '[')
    .replace(/\uE004/g, () => ']')
    .replace(/\uE005(\/?)([bBimI])\uE006/g, (_, _close: string, kind: string) => MARK_DELIMITERS[kind] ?? '');
}

const MARK_DELIMITERS: Readonly<Record<string, string>> = { b: '**', B: '__', i: '*', I: '_', m: '==' };

/** The link's restored source: text restored, then its destination. */
function restoreWithTargets(marked: string, context: Marking): string {
  let out = marked;
  // Innermost links first, so each link's text is already plain when it is closed.
  for (;;) {
    const next = out.replace(/\uE002(\d+)\uE003([^\uE002\uE004]*)\uE004/, (_, n: string, inner: string) => `[${inner}]${context.targets[Number(n)] ?? ''}`);
    if (next === out) break;
    out = next;
  }
  return restore(out, context);
}

function strikeAndSpoilers(marked: string, context: Marking): string {
  let out = marked;
  for (const delimiter of ['~~', '||']) {
    let from = 0;
    for (;;) {
      const open = out.indexOf(delimiter, from);
      if (open < 0) break;
      if (!/\S/.test(out[open + 2] ?? ' ')) {
        from = open + 1;
        continue;
      }
      let close = out.indexOf(delimiter, open + 3);
      while (close > 0 && /\s/.test(out[close - 1] ?? '')) close = out.indexOf(delimiter, close + 1);
      if (close < 0) break;
      const span = out.slice(open, close + 2);
      if ((span.match(/\uE002/g) ?? []).length !== (span.match(/\uE004/g) ?? []).length) {
        from = open + 1;
        continue;
      }
      context.parts.push(restoreWithTargets(span, context));
      const replacement = `${PART_OPEN}${context.parts.length - 1}${PART_CLOSE}`;
      out = out.slice(0, open) + replacement + out.slice(close + 2);
      from = open + replacement.length;
    }
  }
  return out;
}

const mark = (kind: string) => (_: string, inner: string) => `${MARK_OPEN}${kind}${MARK_CLOSE}${inner}${MARK_OPEN}/${kind}${MARK_CLOSE}`;

function emphasis(marked: string): string {
  return marked
    .replace(/\*\*(?=\S)(.+?)(?<=\S)\*\*/g, mark('b'))
    .replace(/(?<![\p{L}\p{N}_])__(?=\S)(.+?)(?<=\S)__(?![\p{L}\p{N}_])/gu, mark('B'))
    .replace(/==(?=\S)(.+?)(?<=\S)==/g, mark('m'))
    .replace(/\*(?=[^\s*])([^*]*?[^\s*]|[^\s*])\*/g, mark('i'))
    .replace(/(?<![\p{L}\p{N}_])_(?=[^\s_])([^_]*?[^\s_]|[^\s_])_(?![\p{L}\p{N}_])/gu, mark('I'));
}

interface Piece {
  text: string;
  separator: string;
}

/** Cuts a marked string into pieces of at most UNIT_LIMIT, at sentence ends where it can. */
function cut(marked: string): Piece[] {
  if (marked.length <= UNIT_LIMIT) return [{ text: marked, separator: '' }];
  const breaks: { start: number; end: number; stop: boolean }[] = [];
  let depth = 0;
  for (let i = 0; i < marked.length; i += 1) {
    const char = marked[i] ?? '';
    if (char === LINK_OPEN) depth += 1;
    else if (char === LINK_END) depth -= 1;
    else if (char === MARK_OPEN) depth += marked[i + 1] === '/' ? -1 : 1;
    if (depth !== 0) continue;
    if (/\s/.test(char)) {
      let end = i;
      while (end < marked.length && /\s/.test(marked[end] ?? '')) end += 1;
      breaks.push({ start: i, end, stop: /[.!?;:…。！？]/.test(marked[i - 1] ?? '') });
      i = end - 1;
    } else if (/[。！？]/.test(char) && /\S/.test(marked[i + 1] ?? ' ')) breaks.push({ start: i + 1, end: i + 1, stop: true });
  }
  const pieces: Piece[] = [];
  let start = 0;
  while (marked.length - start > UNIT_LIMIT) {
    const within = breaks.filter((point) => point.start > start && point.start <= start + UNIT_LIMIT);
    const stop = [...within].reverse().find((point) => point.stop && point.start - start >= UNIT_LIMIT / 3);
    const chosen = stop ?? within[within.length - 1] ?? breaks.find((point) => point.start > start);
    if (!chosen) break;
    pieces.push({ text: marked.slice(start, chosen.start), separator: marked.slice(chosen.start, chosen.end) });
    start = chosen.end;
  }
  pieces.push({ text: marked.slice(start), separator: '' });
  return pieces;
}

type Token = { kind: 'text'; text: string } | { kind: 'part'; n: number } | { kind: 'link'; n: number } | { kind: 'end' } | { kind: 'mark'; mark: string; close: boolean };

function tokens(marked: string): Token[] {
  const out: Token[] = [];
  const pattern = /\uE000(\d+)\uE001|\uE002(\d+)\uE003|\uE004|\uE005(\/?)([bBimI])\uE006/g;
  let last = 0;
  for (const match of marked.matchAll(pattern)) {
    if (match.index > last) out.push({ kind: 'text', text: marked.slice(last, match.index) });
    if (match[1] !== undefined) out.push({ kind: 'part', n: Number(match[1]) });
    else if (match[2] !== undefined) out.push({ kind: 'link', n: Number(match[2]) });
    else if (match[0] === LINK_END) out.push({ kind: 'end' });
    else out.push({ kind: 'mark', mark: match[4] ?? '', close: match[3] === '/' });
    last = match.index + match[0].length;
  }
  if (last < marked.length) out.push({ kind: 'text', text: marked.slice(last) });
  return out;
}

const TAG_OF: Readonly<Record<string, string>> = { b: 'b', B: 'b', i: 'i', I: 'i', m: 'mark' };

/**
 * The piece's marks and link as properly nested tags, or null: adjacent tokens are regrouped so
 * closers close the innermost open marks first; a crossing, empty or unclosed mark fails.
 */
function nestedHtml(list: Token[], partNumber: (n: number) => number): string | null {
  let html = '';
  const open: string[] = [];
  let textSinceOpen = false;
  for (let i = 0; i < list.length; ) {
    const token = list[i] as Token;
    if (token.kind === 'text' || token.kind === 'part') {
      html += token.kind === 'text' ? escapeHtml(token.text) : placeholder(partNumber(token.n));
      textSinceOpen = true;
      i += 1;
      continue;
    }
    const group: Token[] = [];
    while (i < list.length && list[i]?.kind !== 'text' && list[i]?.kind !== 'part') group.push(list[i++] as Token);
    const closers = group.filter((t) => (t.kind === 'mark' && t.close) || t.kind === 'end').map((t) => (t.kind === 'mark' ? t.mark : 'a'));
    const openers = group.filter((t) => (t.kind === 'mark' && !t.close) || t.kind === 'link');
    if (closers.length > 0) {
      if (!textSinceOpen) return null;
      const top = open.slice(open.length - closers.length);
      if (top.length !== closers.length || [...top].sort().join() !== [...closers].sort().join()) return null;
      for (const name of top.reverse()) html += `</${name === 'a' ? 'a' : TAG_OF[name]}>`;
      open.length -= closers.length;
    }
    const orderedOpeners = [...openers].reverse();
    for (const opener of orderedOpeners) {
      if (opener.kind === 'link') {
        html += `<a href="#L${opener.n}">`;
        open.push('a');
      } else if (opener.kind === 'mark') {
        html += `<${TAG_OF[opener.mark]}>`;
        open.push(opener.mark);
      }
    }
    if (openers.length > 0) textSinceOpen = false;
  }
  return open.length === 0 ? html : null;
}

function makeUnit(piece: string, context: Marking): TranslationUnit | null {
  const list = tokens(piece);
  const partIds: number[] = [];
  const linkIds: number[] = [];
  for (const token of list) {
    if (token.kind === 'part' && !partIds.includes(token.n)) partIds.push(token.n);
    if (token.kind === 'link' && !linkIds.includes(token.n)) linkIds.push(token.n);
  }
  if (!hasLetter(list.map((token) => (token.kind === 'text' ? token.text : '')).join(''))) return null;

  let plain = '';
  let depth = 0;
  for (const token of list) {
    if (token.kind === 'link') {
      if (depth === 0) plain += placeholder(partIds.length + linkIds.indexOf(token.n));
      depth += 1;
    } else if (token.kind === 'end') depth -= 1;
    else if (depth > 0) continue;
    else if (token.kind === 'text') plain += token.text;
    else if (token.kind === 'part') plain += placeholder(partIds.indexOf(token.n));
  }
  const parts = [...partIds.map((n) => context.parts[n] ?? ''), ...linkIds.map((n) => context.links[n] ?? '')];
  const source = restoreWithTargets(piece, context);
  const local = (n: number) => partIds.indexOf(n);
  const renumbered = list.map((token) => (token.kind === 'link' ? { ...token, n: linkIds.indexOf(token.n) } : token));
  const html = linkIds.length <= 1 ? nestedHtml(renumbered, local) : null;
  if (html === null) return { html: escapeHtml(plain), plain, parts, htmlParts: parts.length, targets: [], source };
  return { html, plain, parts, htmlParts: partIds.length, targets: linkIds.map((n) => context.targets[n] ?? ''), source };
}

/** A text run's segments: its edges kept, each piece a unit or its own source. */
function runSegments(text: string, labels: ReadonlySet<string>, units: TranslationUnit[]): Segment[] {
  const lead = /^\s*/.exec(text)?.[0] ?? '';
  const core = text.slice(lead.length).trimEnd();
  const trail = text.slice(lead.length + core.length);
  if (!core) return [text];
  const context: Marking = { marked: '', parts: [], links: [], targets: [] };
  const marked = emphasis(strikeAndSpoilers(protect(core, context, labels), context));
  const out: Segment[] = [lead];
  let made = false;
  for (const piece of cut(marked)) {
    const unit = makeUnit(piece.text, context);
    if (unit) {
      units.push(unit);
      out.push(units.length - 1);
      made = true;
    } else out.push(restoreWithTargets(piece.text, context));
    out.push(piece.separator);
  }
  out.push(trail);
  return made ? out.filter((segment) => segment !== '') : [text];
}

const QUOTE = /^(?:[ \t]*>[ \t]?)*/;
const BLOCK_TAGS =
  'address|article|aside|blockquote|details|dialog|dd|div|dl|dt|fieldset|figcaption|figure|footer|form|h[1-6]|header|hr|li|main|nav|ol|p|pre|section|summary|table|tbody|td|tfoot|th|thead|tr|ul|img|iframe|video|audio';
const BLOCK_HTML = new RegExp(`^\\s*</?(?:${BLOCK_TAGS})(?=[\\s/>]|$)`, 'i');
const ONE_LINE_ELEMENT = /^(\s*<(p|h[1-6])(?:\s[^>]*)?>)(.*)(<\/\2>\s*)$/i;
const LIST_ITEM = /^[ \t]*(?:[-*+]|\d+[.)])[ \t]+(?:\[[ xX]\][ \t]+)?/;
const FOOTNOTE_DEFINITION = /^\[\^[^\]]+\]:[ \t]*/;
const REFERENCE_DEFINITION = /^ {0,3}\[([^^\]][^\]]*)\]:/;

const indentOf = (text: string) => {
  let width = 0;
  for (const char of text) {
    if (char === ' ') width += 1;
    else if (char === '\t') width += 4 - (width % 4);
    else break;
  }
  return width;
};

/** Cuts a note into lines of kept text and translation units. */
export function segment(markdown: string): SegmentedNote {
  const lines = markdown.replace(/\r\n?|\u2028|\u2029/g, '\n').split('\n');
  const split = lines.map((line) => {
    const quote = QUOTE.exec(line)?.[0] ?? '';
    return { line, quote, content: line.slice(quote.length), depth: (quote.match(/>/g) ?? []).length };
  });
  const labels = new Set<string>();
  for (const { content } of split) {
    const match = REFERENCE_DEFINITION.exec(content);
    if (match?.[1]) labels.add(normaliseLabel(match[1]));
  }
  const units: TranslationUnit[] = [];
  const out: Segment[][] = [];
  let fence: { open: OpenFence; depth: number; indent: number } | null = null;
  let mathEnd = -1;
  let comment: 'block' | 'inline' | null = null;
  let htmlBlock = false;
  let indented = false;
  let previousBlank = true;
  let inList = false;

  const textLine = (quote: string, content: string, index: number): Segment[] => {
    let prefix = /^[ \t]*/.exec(content)?.[0] ?? '';
    const heading = /^#{1,6}[ \t]+/.exec(content);
    const callout = quote ? /^\[![^\]|]+(?:\|[^\]]*)?\][+-]?[ \t]?/.exec(content) : null;
    const special = heading ?? callout ?? FOOTNOTE_DEFINITION.exec(content) ?? LIST_ITEM.exec(content);
    if (special) prefix = special[0];
    let text = content.slice(prefix.length);
    let aside = '';
    let after = '';
    const commentAt = text.indexOf('<!--');
    if (commentAt >= 0 && !text.includes('-->', commentAt)) {
      for (let j = index + 1; j < split.length && (split[j]?.content.trim() ?? '') !== ''; j += 1) {
        if (split[j]?.line.includes('-->')) {
          comment = 'inline';
          after = text.slice(commentAt);
          text = text.slice(0, commentAt);
          break;
        }
      }
    }
    if (!after) {
      const closing = heading ? /[ \t]+#+[ \t]*$/.exec(text) : null;
      if (closing) {
        aside = closing[0];
        text = text.slice(0, closing.index);
      }
      if (/(?<!\\)\\$/.test(text)) {
        aside = `\\${aside}`;
        text = text.slice(0, -1);
      }
    }
    return [quote + prefix, ...runSegments(text, labels, units), aside + after].filter((segment) => segment !== '');
  };

  split.forEach(({ line, quote, content, depth }, index) => {
    const blank = content.trim() === '';
    const keep = () => out.push([line]);
    const handled = ((): boolean => {
      if (fence) {
        if (depth < fence.depth) fence = null;
        else {
          const inner = content.replace(new RegExp(`^[ \\t]{0,${fence.indent}}`), '');
          const scan = scanFenceLine(fence.open, inner, 3);
          fence = scan.fence ? { ...fence, open: scan.fence } : null;
          keep();
          return true;
        }
      }
      if (index <= mathEnd) return keep(), true;
      if (comment) {
        const end = line.indexOf('-->');
        if (end < 0) return keep(), true;
        const kind = comment;
        comment = null;
        if (kind === 'block') return keep(), true;
        out.push([line.slice(0, end + 3), ...runSegments(line.slice(end + 3), labels, units)].filter((segment) => segment !== ''));
        return true;
      }
      if (indented || (previousBlank && !inList && !blank && indentOf(content) >= 4)) {
        if (blank || indentOf(content) >= 4) {
          indented = true;
          return keep(), true;
        }
        indented = false;
      }
      const opening = scanFenceLine(null, content, 99);
      if (opening.isFence && opening.fence) {
        fence = { open: opening.fence, depth, indent: indentOf(content) };
        return keep(), true;
      }
      const trimmed = content.trim();
      if (trimmed.startsWith('$$')) {
        if (trimmed.endsWith('$$') && trimmed.length > 4) return keep(), true;
        const end = split.findIndex((later, j) => j > index && later.content.trimEnd().endsWith('$$'));
        if (end > index) {
          mathEnd = end;
          return keep(), true;
        }
      }
      if (trimmed.startsWith('<!--')) {
        if (!trimmed.includes('-->', 4)) comment = 'block';
        return keep(), true;
      }
      if (blank) {
        htmlBlock = false;
        return keep(), true;
      }
      const element = ONE_LINE_ELEMENT.exec(content);
      if (element) {
        out.push([quote + (element[1] ?? ''), ...runSegments(element[3] ?? '', labels, units), element[4] ?? ''].filter((segment) => segment !== ''));
        return true;
      }
      if (htmlBlock || BLOCK_HTML.test(content)) {
        htmlBlock = true;
        return keep(), true;
      }
      const squeezed = content.replace(/\s/g, '');
      if (/^(?:\*{3,}|-{3,}|_{3,})$/.test(squeezed) || (/^[|:-]+$/.test(trimmed) && trimmed.includes('-') && trimmed.includes('|')) || /^ {0,3}(?:=+|-+)[ \t]*$/.test(content) || REFERENCE_DEFINITION.test(content)) {
        return keep(), true;
      }
      if (/^\s*\|/.test(content)) {
        const cells: Segment[] = [quote];
        let cell = '';
        let code = false;
        for (let i = 0; i < content.length; i += 1) {
          const char = content[i] ?? '';
          if (char === '\\') {
            cell += char + (content[i + 1] ?? '');
            i += 1;
          } else if (char === '`') {
            code = !code;
            cell += char;
          } else if (char === '|' && !code) {
            cells.push(...runSegments(cell, labels, units), '|');
            cell = '';
          } else cell += char;
        }
        cells.push(...runSegments(cell, labels, units));
        out.push(cells.filter((segment) => segment !== ''));
        return true;
      }
      return false;
    })();
    if (!handled) out.push(textLine(quote, content, index));
    if (!blank) inList = LIST_ITEM.test(content) || FOOTNOTE_DEFINITION.test(content) || (inList && indentOf(content) > 0);
    previousBlank = blank;
  });
  return { lines: out, units };
}

/** Rebuilds the Markdown: each unit's number replaced by its text. */
export function join(note: SegmentedNote, texts: readonly string[]): string {
  return note.lines.map((line) => line.map((segment) => (typeof segment === 'number' ? (texts[segment] ?? note.units[segment]?.source ?? '') : segment)).join('')).join('\n');
}

/** The plain text of the note's units, placeholders as spaces, each unit on its line, cut to `limit`. */
export function detectionSample(note: SegmentedNote, limit = 2000): string {
  let sample = '';
  for (const unit of note.units) {
    if (sample.length >= limit) break;
    sample += `${unit.plain.replace(/⟦\d+⟧/g, ' ')}\n`;
  }
  return sample.slice(0, limit);
}

/** Keeps well-formed placeholders (inner spaces removed) and deletes broken pieces of them. */
export function cleanPlaceholders(text: string): string {
  return text.replace(/⟦\s*(\d+)\s*⟧|⟦\d*⟧?|\uFFFD+\d*⟧?|\d+⟧/g, (_, n: string | undefined) => (n === undefined ? '' : placeholder(Number(n))));
}

const decodeEntities = (text: string) =>
  text.replace(/&(amp|lt|gt|quot|#39|#x27|nbsp);/g, (_, name: string) => ({ amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'", '#x27': "'", nbsp: '\u00a0' })[name] ?? '');

interface HtmlNode {
  tag: string;
  href: string | null;
  children: (HtmlNode | string)[];
}

const DELIMITER_OF: Readonly<Record<string, string>> = { b: '**', i: '*', s: '~~', mark: '==', u: '||' };
const textOf = (node: HtmlNode | string): string => (typeof node === 'string' ? node : node.children.map(textOf).join(''));
const meaningful = (text: string) => /[\p{L}\p{N}⟦]/u.test(text);

/** The Markdown of a unit from the translator's HTML, or null when the answer does not check out. */
export function fromHtml(unit: TranslationUnit, html: string): string | null {
  const root: HtmlNode = { tag: '', href: null, children: [] };
  const stack = [root];
  const pattern = /<(\/?)([a-z]+)((?:\s[^>]*)?)>/gi;
  let last = 0;
  const anchors: HtmlNode[] = [];
  for (const match of html.matchAll(pattern)) {
    const top = stack[stack.length - 1] as HtmlNode;
    if (match.index > last) top.children.push(html.slice(last, match.index));
    last = match.index + match[0].length;
    const tag = (match[2] ?? '').toLowerCase();
    if (!['a', 'b', 'i', 's', 'mark', 'u'].includes(tag)) continue;
    if (match[1]) {
      if (top.tag !== tag) return null;
      stack.pop();
    } else {
      const href = tag === 'a' ? (/href\s*=\s*["']#L(\d+)["']/.exec(match[3] ?? '')?.[1] ?? null) : null;
      if (tag === 'a' && (href === null || Number(href) >= unit.targets.length)) return null;
      const node: HtmlNode = { tag, href, children: [] };
      top.children.push(node);
      stack.push(node);
      if (tag === 'a') anchors.push(node);
    }
  }
  if (stack.length !== 1) return null;
  if (last < html.length) root.children.push(html.slice(last));

  const chosen = new Set<HtmlNode>();
  for (let n = 0; n < unit.targets.length; n += 1) {
    const candidates = anchors.filter((anchor) => Number(anchor.href) === n && meaningful(decodeEntities(textOf(anchor))));
    const best = candidates.sort((a, b) => textOf(b).length - textOf(a).length)[0];
    if (!best) return null;
    chosen.add(best);
  }
  const write = (node: HtmlNode | string): string => {
    if (typeof node === 'string') return cleanPlaceholders(decodeEntities(node));
    const inner = node.children.map(write).join('');
    if (!meaningful(inner) || (node.tag === 'a' && !chosen.has(node))) return inner;
    const lead = /^\s*/.exec(inner)?.[0] ?? '';
    const core = inner.trim();
    const trail = inner.slice(lead.length + core.length);
    if (node.tag === 'a') return `${lead}[${core}]${TARGET_OPEN}${node.href}${TARGET_CLOSE}${trail}`;
    const delimiter = DELIMITER_OF[node.tag] ?? '';
    return `${lead}${delimiter}${core}${delimiter}${trail}`;
  };
  const markdown = write(root);
  const found = [...markdown.matchAll(/⟦(\d+)⟧/g)].map((match) => Number(match[1])).sort((a, b) => a - b);
  if (found.length !== unit.htmlParts || found.some((n, i) => n !== i)) return null;
  return markdown.replace(/⟦(\d+)⟧/g, (_, n: string) => unit.parts[Number(n)] ?? '').replace(/\uE007(\d+)\uE008/g, (_, n: string) => unit.targets[Number(n)] ?? '');
}

/** The Markdown of a unit from a plain translation: each part once, the lost ones appended. */
export function fromPlain(unit: TranslationUnit, text: string): string {
  const used = new Set<number>();
  const known = new Set([...unit.plain.matchAll(/⟦(\d+)⟧/g)].map((match) => Number(match[1])));
  let out = cleanPlaceholders(text).replace(/⟦(\d+)⟧/g, (_, raw: string) => {
    const n = Number(raw);
    if (!known.has(n) || used.has(n)) return '';
    used.add(n);
    return unit.parts[n] ?? '';
  });
  for (const n of [...known].sort((a, b) => a - b)) if (!used.has(n)) out += ` ${unit.parts[n] ?? ''}`;
  return out;
}
