// Rich HTML of other note apps to our Markdown, shared by every converter that meets HTML bodies.
// The HTML is parsed into an inert document (no script runs, no picture or frame loads) and walked
// node by node; nothing is ever assigned to a live element. What is kept, converted or dropped is
// counted for the converter's transform texts.
import { HIGHLIGHT_COLORS, NAMED_FONT_SIZES, TEXT_COLORS, type PaletteColor } from '../editor/colorPalette';
import { cleanAddress, isImportableAddress } from '../markdown/linkSafety';

export interface RichHtmlCounts {
  autolinks: number;
  alignmentKept: number;
  alignmentDropped: number;
  underline: number;
  codeBlocks: number;
  colorsKept: number;
  highlights: number;
  colorsDropped: number;
  fontSizesKept: number;
  fontsDropped: number;
  checklists: number;
  callouts: number;
  math: number;
  tables: number;
  noteLinks: number;
}

export interface RichHtmlOptions {
  /** The blob key of an attachment of the export at this relative address, or null. */
  attachment?: (path: string) => string | null;
  /** The title of another exported note at this relative address, or null. */
  noteTitle?: (path: string) => string | null;
  /** The least indent of a list item's continuation blocks and nested lists, for sources that write four spaces; until set, the marker's width. */
  itemIndent?: number;
}

export interface RichHtmlResult {
  markdown: string;
  counts: RichHtmlCounts;
}

const emptyCounts = (): RichHtmlCounts => ({
  autolinks: 0, alignmentKept: 0, alignmentDropped: 0, underline: 0, codeBlocks: 0, colorsKept: 0, highlights: 0,
  colorsDropped: 0, fontSizesKept: 0, fontsDropped: 0, checklists: 0, callouts: 0, math: 0, tables: 0, noteLinks: 0,
});

const SKIPPED = new Set(['script', 'style', 'head', 'title', 'meta', 'link', 'colgroup', 'col', 'template', 'noscript']);
const BLOCKS = new Set([
  'address', 'article', 'aside', 'blockquote', 'dd', 'details', 'dialog', 'div', 'dl', 'dt', 'fieldset', 'figcaption', 'figure',
  'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr', 'li', 'main', 'nav', 'ol', 'p', 'pre',
  'section', 'summary', 'table', 'ul', 'iframe', 'embed',
]);
const PICTURE_WIDTH = 790;

// Where a text node's output begins, so that a line which starts with text (and only such a line)
// gets its Markdown syntax escaped once the paragraph is assembled. Private-use, never in output.
const TEXT_START = '\uE000';

interface Block {
  text: string;
  /** Joins the block before it with one line break instead of a blank line. */
  tight?: boolean;
  list?: 'bullet' | 'ordered';
  /** A list written with the second set of markers (")" or "*"), so a list right after it keeps its own apart. */
  alternate?: boolean;
}

interface Context {
  counts: RichHtmlCounts;
  options: RichHtmlOptions;
  inLink: boolean;
  /** Inside a paragraph's inline content (maths blocks there become inline maths). */
  inline: boolean;
  /** A heading already used as a callout title, left out of the callout's content. */
  skip: Element | null;
}

const hasClass = (element: Element, name: string): boolean => (element.getAttribute('class') ?? '').split(/\s+/).includes(name);

function styleOf(element: Element): Map<string, string> {
  const style = new Map<string, string>();
  for (const part of (element.getAttribute('style') ?? '').split(';')) {
    const colon = part.indexOf(':');
    if (colon <= 0) continue;
    style.set(part.slice(0, colon).trim().toLowerCase(), part.slice(colon + 1).trim().replace(/\s*!important$/i, ''));
  }
  return style;
}

// ---- Text ----

const WEB_ADDRESS = /\bhttps?:\/\/[^\s<>"'`]+/gi;
const TRAILING = /[.,;:!?"'}*_~]+$/;

function escapeInline(text: string): string {
  return text.replace(/[\\`*_[\]<$]/g, '\\$&').replace(/~~/g, '\\~\\~').replace(/==/g, '\\=\\=');
}

/** Trailing punctuation and unbalanced closing brackets stay outside an address. */
function trimAddress(address: string): string {
  let end = address.length;
  for (;;) {
    const tail = TRAILING.exec(address.slice(0, end));
    if (tail) {
      end -= tail[0].length;
      continue;
    }
    const last = address[end - 1];
    const pairs: Record<string, string> = { ')': '(', ']': '[' };
    const open = last ? pairs[last] : undefined;
    if (open) {
      const head = address.slice(0, end);
      if (head.split(last!).length > head.split(open).length) {
        end -= 1;
        continue;
      }
    }
    return address.slice(0, end);
  }
}

function textToMarkdown(raw: string, context: Context): string {
  const text = raw.replace(/[ \t\n\r\f]+/g, ' ');
  if (text === '') return '';
  let out = '';
  if (context.inLink) return TEXT_START + escapeInline(text);
  let at = 0;
  for (const match of text.matchAll(WEB_ADDRESS)) {
    const address = trimAddress(match[0]);
    if (address.length <= 'https://'.length) continue;
    out += escapeInline(text.slice(at, match.index)) + `<${address.replace(/>/g, '%3E')}>`;
    at = match.index + address.length;
    context.counts.autolinks += 1;
  }
  return TEXT_START + out + escapeInline(text.slice(at));
}

/** Escapes what a line of text would start: headings, quotes, list markers, fences, rules, tables. */
function escapeLineStart(rest: string): string {
  if (/^#{1,6}(?=\s|$)/.test(rest) || /^>/.test(rest) || /^[-+](?=\s|$)/.test(rest) || /^~~~/.test(rest) || /^\|/.test(rest)) return `\\${rest}`;
  if (/^(?:-[ \t]*){3,}$/.test(rest) || /^=+[ \t]*$/.test(rest)) return `\\${rest}`;
  const ordered = /^(\d{1,9})([.)])(?=\s|$)/.exec(rest);
  if (ordered) return `${ordered[1]}\\${rest.slice(ordered[1]!.length)}`;
  return rest;
}

/** A paragraph's final lines: text-started lines escaped and trimmed at the start, markers gone. */
function finishLines(text: string): string {
  return text
    .split('\n')
    .map((line) => {
      const start = /^[ \t]*\uE000[ \t]*/.exec(line);
      const body = start ? escapeLineStart(line.slice(start[0].length).replace(/^(?:\uE000[ \t]*)+/, '')) : line.replace(/^[ \t]+/, '');
      return body.replaceAll(TEXT_START, '');
    })
    .join('\n');
}

// ---- Colours and sizes ----

interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

export function parseCssColor(value: string): Rgba | null {
  const text = value.trim().toLowerCase();
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/.exec(text);
  if (hex) {
    const digits = hex[1]!.length === 3 ? [...hex[1]!].map((digit) => digit + digit).join('') : hex[1]!;
    const part = (index: number) => parseInt(digits.slice(index * 2, index * 2 + 2), 16);
    return { r: part(0), g: part(1), b: part(2), a: digits.length === 8 ? part(3) / 255 : 1 };
  }
  const functional = /^rgba?\(\s*([\d.]+%?)[\s,]+([\d.]+%?)[\s,]+([\d.]+%?)(?:\s*[,/]\s*([\d.]+%?))?\s*\)$/.exec(text);
  if (!functional) return null;
  const channel = (part: string) => Math.min(255, part.endsWith('%') ? (parseFloat(part) * 255) / 100 : parseFloat(part));
  const alpha = functional[4] === undefined ? 1 : functional[4].endsWith('%') ? parseFloat(functional[4]) / 100 : parseFloat(functional[4]);
  const values = [channel(functional[1]!), channel(functional[2]!), channel(functional[3]!), alpha];
  if (values.some((number) => !Number.isFinite(number))) return null;
  return { r: values[0]!, g: values[1]!, b: values[2]!, a: Math.min(1, values[3]!) };
}

function toHsl({ r, g, b }: Rgba): { h: number; s: number; l: number } {
  const [red, green, blue] = [r / 255, g / 255, b / 255];
  const max = Math.max(red, green, blue);
  const min = Math.min(red, green, blue);
  const l = (max + min) / 2;
  const d = max - min;
  if (d === 0) return { h: 0, s: 0, l };
  const s = d / (1 - Math.abs(2 * l - 1));
  let h: number;
  if (max === red) h = ((green - blue) / d) % 6;
  else if (max === green) h = (blue - red) / d + 2;
  else h = (red - green) / d + 4;
  h *= 60;
  if (h < 0) h += 360;
  return { h, s, l };
}

const HUES: [number, PaletteColor][] = [
  [12, 'red'], [32, 'orange'], [70, 'yellow'], [108, 'lime'], [155, 'green'], [195, 'teal'], [218, 'blue'], [242, 'indigo'],
  [272, 'purple'], [315, 'grape'], [345, 'pink'], [360, 'red'],
];

/** The palette colour a CSS colour is named by, or null when it is dropped (unreadable, too faint, black or white text, white background). */
export function paletteColorOf(value: string, kind: 'text' | 'background'): PaletteColor | null {
  const color = parseCssColor(value);
  if (!color || color.a < 0.1) return null;
  const { h, s, l } = toHsl(color);
  if (kind === 'text' ? l < 0.2 || l > 0.85 : l > 0.92) return null;
  if (s < 0.25) return 'gray';
  return HUES.find(([limit]) => h < limit)![1];
}

function namedSize(value: string): string | null {
  const size = /^([\d.]+)(px|pt)$/i.exec(value.trim());
  if (!size) return null;
  const px = parseFloat(size[1]!) * (size[2]!.toLowerCase() === 'pt' ? 4 / 3 : 1);
  if (px < 12) return NAMED_FONT_SIZES.small;
  if (px >= 24) return NAMED_FONT_SIZES.huge;
  if (px > 15) return NAMED_FONT_SIZES.large;
  return null;
}

/** Wraps inline Markdown in the element's colour, highlight and size, counting what it keeps and drops. */
function styled(element: Element, inner: string, context: Context): string {
  const style = styleOf(element);
  const tag = element.localName;
  const textColor = style.get('color') ?? (tag === 'font' ? element.getAttribute('color') : null) ?? null;
  const background = style.get('background-color') ?? style.get('background') ?? null;
  const size = style.get('font-size') ?? null;
  const family = style.get('font-family') ?? (tag === 'font' ? element.getAttribute('face') : null) ?? null;
  const isMark = tag === 'mark';
  if (!textColor && !background && !size && !family && !isMark) return inner;
  if (inner.trim() === '' || /\n[ \t]*\n/.test(inner)) return inner;
  const spanStyle: string[] = [];
  if (textColor) {
    const name = paletteColorOf(textColor, 'text');
    if (name) {
      spanStyle.push(`color: ${TEXT_COLORS[name]}`);
      context.counts.colorsKept += 1;
    } else context.counts.colorsDropped += 1;
  }
  if (size) {
    const named = namedSize(size);
    if (named) {
      spanStyle.push(`font-size: ${named}`);
      context.counts.fontSizesKept += 1;
    } else context.counts.fontsDropped += 1;
  }
  if (family) context.counts.fontsDropped += 1;
  let out = inner;
  if (spanStyle.length > 0) out = `<span style="${spanStyle.join('; ')}">${out}</span>`;
  if (background || isMark) {
    const name = background ? paletteColorOf(background, 'background') : 'yellow';
    if (name) {
      const value = HIGHLIGHT_COLORS[name];
      out = value ? `<mark style="background-color: ${value}">${out}</mark>` : wrap('==', out);
      context.counts.highlights += 1;
    } else context.counts.colorsDropped += 1;
  }
  return out;
}

// ---- Inline ----

/** Wraps text in a marker with the spaces kept outside; a wrapper around nothing or only punctuation is left off. */
function wrap(marker: string, inner: string, close = marker): string {
  const bare = inner.replaceAll(TEXT_START, '');
  if (!/[\p{L}\p{N}\p{S}]/u.test(bare.replace(/\\(.)/g, '$1'))) return inner;
  const lead = /^[\s\uE000]*/.exec(inner)![0];
  const trail = /[\s\uE000]*$/.exec(inner.slice(lead.length))![0];
  return `${lead}${marker}${inner.slice(lead.length, inner.length - trail.length)}${close}${trail}`;
}

function codeSpan(text: string): string {
  const longest = Math.max(0, ...[...text.matchAll(/`+/g)].map((run) => run[0].length));
  const fence = '`'.repeat(longest + 1);
  const pad = text.startsWith('`') || text.endsWith('`') ? ' ' : '';
  return text === '' ? '' : `${fence}${pad}${text}${pad}${fence}`;
}

function texOf(element: Element): string {
  const annotation = [...element.getElementsByTagName('annotation')].find((node) => /tex/i.test(node.getAttribute('encoding') ?? ''));
  return (annotation ?? element).textContent?.trim() ?? '';
}

function safeUrl(address: string): string {
  return address.trim().replace(/[\s()<>]/g, (char) => `%${char.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`);
}

const hasScheme = (address: string): boolean => /^[a-z][a-z0-9+.-]*:/i.test(cleanAddress(address));

/** A relative address inside the export: no scheme, not protocol-relative, without its query and fragment. */
function relativePath(address: string): string | null {
  const trimmed = address.trim();
  if (trimmed === '' || hasScheme(trimmed) || trimmed.startsWith('//') || trimmed.startsWith('#')) return null;
  const path = trimmed.replace(/[?#].*$/, '');
  try {
    return decodeURIComponent(path);
  } catch {
    return path;
  }
}

const noteLinkText = (text: string): string => text.replace(/[[\]|\n]/g, ' ').replace(/\s+/g, ' ').trim();

function link(element: Element, context: Context): string {
  const inner = inlineChildren(element, { ...context, inLink: true });
  if (context.inLink) return inner;
  const href = element.getAttribute('href') ?? '';
  const path = relativePath(href);
  const plainText = noteLinkText(element.textContent ?? '');
  if (path !== null) {
    const key = context.options.attachment?.(path) ?? null;
    if (key !== null) return `[${inner.trim() || escapeInline(path.split('/').pop() ?? path)}](${safeUrl(key)})`;
    if (/\.(?:html?|md)$/i.test(path)) {
      const title = context.options.noteTitle?.(path) ?? null;
      const name = title !== null ? noteLinkText(title) : plainText;
      if (name !== '') {
        context.counts.noteLinks += 1;
        return `[[${name}]]`;
      }
    }
    return inner;
  }
  if (!isImportableAddress(href)) return inner;
  const text = inner.replaceAll(TEXT_START, '').trim();
  if (text === '') return `<${safeUrl(href)}>`;
  return `[${inner.trim()}](${safeUrl(href)})`;
}

function picture(element: Element, context: Context): string {
  const src = element.getAttribute('src') ?? '';
  const path = relativePath(src);
  const key = path !== null ? (context.options.attachment?.(path) ?? null) : null;
  const target = key ?? (path === null && isImportableAddress(src) ? src : null);
  if (target === null) return '';
  const alt = escapeInline((element.getAttribute('alt') ?? '').replace(/\s+/g, ' ').trim());
  const options: string[] = [];
  const width = parseFloat(element.getAttribute('width') ?? '');
  if (Number.isFinite(width) && width > 0 && width < PICTURE_WIDTH) options.push(`width=${Math.round((width / PICTURE_WIDTH) * 100)}`);
  const align = (element.getAttribute('data-align') ?? '').toLowerCase();
  if (align === 'center' || align === 'right') options.push(`align=${align}`);
  return `![${alt}](${safeUrl(target)})${options.length > 0 ? `{${options.join(' ')}}` : ''}`;
}

/** A frame or embed: an attachment as a file link named by its file name, an address as a link, a frame's text read as HTML. */
function embedded(element: Element, context: Context): Block[] {
  const src = element.getAttribute('src') ?? '';
  const path = relativePath(src);
  const key = path !== null ? (context.options.attachment?.(path) ?? null) : null;
  const blocks: Block[] = [];
  if (key !== null && path !== null) {
    const name = (path.split('/').pop() ?? path).replace(/^[0-9a-f]{8,32}-/i, '');
    blocks.push({ text: `[${escapeInline(name)}](${safeUrl(key)})` });
  } else if (path === null && isImportableAddress(src)) {
    blocks.push({ text: `<${safeUrl(src)}>` });
  }
  const inner = element.localName === 'iframe' ? (element.textContent ?? '') : '';
  if (inner.trim() !== '') {
    const document = new DOMParser().parseFromString(inner, 'text/html');
    blocks.push(...blockChildren(document.body, context));
  }
  return blocks;
}

function inlineElement(element: Element, context: Context): string {
  const tag = element.localName;
  if (SKIPPED.has(tag)) return '';
  if (hasClass(element, 'math-inline') || hasClass(element, 'math-block')) {
    const tex = texOf(element);
    if (tex === '') return '';
    context.counts.math += 1;
    return `$${tex.replace(/\s*\n\s*/g, ' ')}$`;
  }
  switch (tag) {
    case 'br':
      return '\n';
    case 'img':
      return picture(element, context);
    case 'a':
      return link(element, context);
    case 'code':
    case 'kbd':
    case 'samp':
    case 'tt':
      return codeSpan((element.textContent ?? '').replace(/\s+/g, ' '));
    case 'input':
      return '';
  }
  const inner = inlineChildren(element, context);
  let out: string;
  switch (tag) {
    case 'strong':
    case 'b':
      out = wrap('**', inner);
      break;
    case 'em':
    case 'i':
      out = wrap('*', inner);
      break;
    case 'u':
      out = wrap('<u>', inner, '</u>');
      if (out !== inner) context.counts.underline += 1;
      break;
    case 's':
    case 'del':
    case 'strike':
      out = wrap('~~', inner);
      break;
    case 'sup':
    case 'sub':
      out = wrap(`<${tag}>`, inner, `</${tag}>`);
      break;
    default:
      out = inner;
  }
  return styled(element, out, context);
}

/**
 * The text of `node` joined with the text nodes right after it, and the last of them: a tree that a
 * converter rewrote may hold several in a row where a parser would have made one, and escapes,
 * autolinks and white space must read them as one.
 */
function textRun(node: ChildNode): [string, ChildNode] {
  let text = node.nodeValue ?? '';
  let last = node;
  while (last.nextSibling !== null && last.nextSibling.nodeType === 3) {
    last = last.nextSibling;
    text += last.nodeValue ?? '';
  }
  return [text, last];
}

function inlineChildren(parent: Node, context: Context): string {
  let out = '';
  for (let node = parent.firstChild; node; node = node.nextSibling) {
    if (node.nodeType === 3) {
      const [text, last] = textRun(node);
      out += textToMarkdown(text, context);
      node = last;
    } else if (node.nodeType === 1) {
      const element = node as Element;
      if (element === context.skip) continue;
      if (BLOCKS.has(element.localName)) {
        // A block inside inline content (a list in a link, a paragraph in a span) reads as its lines.
        out += `\n${joinBlocks(blockElement(element, { ...context, inline: false }, undefined))}\n`;
      } else out += inlineElement(element, { ...context, inline: true });
    }
  }
  return out;
}

// ---- Blocks ----

function joinBlocks(blocks: readonly Block[]): string {
  let out = '';
  for (const block of blocks) {
    if (block.text === '') continue;
    out += out === '' ? block.text : `${block.tight ? '\n' : '\n\n'}${block.text}`;
  }
  return out;
}

function indent(text: string, width: number, first: string): string {
  const pad = ' '.repeat(width);
  return text
    .split('\n')
    .map((line, index) => (index === 0 ? first + line : line === '' ? '' : pad + line))
    .join('\n');
}

function quote(text: string): string {
  return text
    .split('\n')
    .map((line) => (line === '' ? '>' : `> ${line}`))
    .join('\n');
}

const ALIGNMENTS = new Set(['center', 'right', 'justify']);

/** A heading, paragraph or div: its alignment kept as HTML when its content is plain text, else dropped. */
function aligned(element: Element, markdown: string, context: Context): string | null {
  const align = (styleOf(element).get('text-align') ?? '').toLowerCase();
  if (!ALIGNMENTS.has(align)) return null;
  const plain = [...element.childNodes].every((node) => node.nodeType === 3 || (node.nodeType === 1 && (node as Element).localName === 'br'));
  if (!plain || markdown.trim() === '') {
    context.counts.alignmentDropped += 1;
    return null;
  }
  context.counts.alignmentKept += 1;
  const html = [...element.childNodes]
    .map((node) => (node.nodeType === 3 ? escapeHtml(node.nodeValue ?? '') : '<br>'))
    .join('')
    .replace(/\s+/g, ' ')
    .trim();
  const tag = /^h[1-6]$/.test(element.localName) ? element.localName : 'p';
  return `<${tag} style="text-align: ${align}">${html}</${tag}>`;
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function paragraph(text: string): string {
  return finishLines(text.replace(/^\n+|\n+$/g, '')).replace(/\n{3,}/g, '\n\n').trim();
}

function codeBlock(element: Element, context: Context): string {
  const code = element.querySelector('code');
  const languageOf = (node: Element | null): string | null =>
    node?.getAttribute('data-language') ?? /(?:^|\s)language-(\S+)/.exec(node?.getAttribute('class') ?? '')?.[1] ?? null;
  let language = (languageOf(element) ?? languageOf(code) ?? '').toLowerCase().replace(/[^\w+#.-]/g, '');
  if (['plaintext', 'text', 'none'].includes(language)) language = '';
  const text = (element.textContent ?? '').replace(/\n$/, '');
  const longest = Math.max(0, ...[...text.matchAll(/`+/g)].map((run) => run[0].length));
  const fence = '`'.repeat(Math.max(3, longest + 1));
  context.counts.codeBlocks += 1;
  return `${fence}${language}\n${text}\n${fence}`;
}

function isChecked(item: Element): boolean {
  if (hasClass(item, 'checked') || item.getAttribute('data-checked') === 'true') return true;
  const box = item.querySelector('input[type="checkbox" i]');
  return box !== null && box.hasAttribute('checked');
}

function list(element: Element, context: Context, alternate: boolean): Block[] {
  const ordered = element.localName === 'ol';
  const checklist = !ordered && hasClass(element, 'checklist');
  const start = ordered ? parseInt(element.getAttribute('start') ?? '1', 10) : 1;
  let number = Number.isFinite(start) ? start : 1;
  const lines: string[] = [];
  for (const item of element.children) {
    if (item.localName !== 'li') continue;
    let marker: string;
    if (ordered) marker = `${number++}${alternate ? ')' : '.'} `;
    else marker = alternate ? '* ' : '- ';
    const width = Math.max(marker.length, context.options.itemIndent ?? 0);
    if (checklist) {
      marker += isChecked(item) ? '[x] ' : '[ ] ';
      context.counts.checklists += 1;
    }
    const body = joinItem(blockChildren(item, context));
    lines.push(indent(body, width, marker));
  }
  const blocks: Block[] = [];
  const title = element.getAttribute('data-title');
  if (title && title.trim() !== '') blocks.push({ text: paragraph(textToMarkdown(title, context)) });
  blocks.push({ text: lines.join('\n'), list: ordered ? 'ordered' : 'bullet', alternate });
  return blocks;
}

/** An item's blocks: a nested list follows its text on the next line, other blocks after a blank line. */
function joinItem(blocks: readonly Block[]): string {
  return joinBlocks(blocks.map((block, index) => (index > 0 && block.list ? { ...block, tight: true } : block)));
}

function callout(element: Element, context: Context): string {
  context.counts.callouts += 1;
  const declared = element.getAttribute('data-callout-type') ?? '';
  const type = /^\w+$/.test(declared) ? declared.toLowerCase() : 'info';
  // A title given by the source (empty for none) leaves every heading in the body; else the first
  // heading that is this callout's own, not one of a callout inside it.
  const given = element.getAttribute('data-callout-title');
  const heading = given !== null ? null : ([...element.querySelectorAll('h1, h2, h3, h4, h5, h6')].find((candidate) => candidate.closest('div.callout') === element) ?? null);
  const title = given !== null ? paragraph(textToMarkdown(given, context)).replace(/\n/g, ' ') : heading ? paragraph(inlineChildren(heading, context)).replace(/\n/g, ' ') : '';
  const body = joinBlocks(blockChildren(element, { ...context, skip: heading }));
  const fold = hasClass(element, 'collapsed') ? '-' : '+';
  const head = `> [!${type}]${fold}${title ? ` ${title}` : ''}`;
  return body === '' ? head : `${head}\n${quote(body)}`;
}

const CELL_BLOCKS = 'ul, ol, table, pre, blockquote, h1, h2, h3, h4, h5, h6, hr, p + p, div + div, p + div, div + p';

function table(element: Element, context: Context): string {
  context.counts.tables += 1;
  const rows = [...element.querySelectorAll('tr')].filter((row) => row.closest('table') === element);
  const cellsOf = (row: Element) => [...row.children].filter((cell) => cell.localName === 'td' || cell.localName === 'th');
  const complex = rows.some((row) =>
    cellsOf(row).some((cell) => Number(cell.getAttribute('colspan') ?? 1) > 1 || Number(cell.getAttribute('rowspan') ?? 1) > 1 || cell.querySelector(CELL_BLOCKS) !== null),
  );
  const simpleEnough = element.querySelector('table, pre, img') === null;
  if (complex && simpleEnough) {
    const body = rows
      .map((row) => {
        const cells = cellsOf(row).map((cell) => {
          const span = ['colspan', 'rowspan']
            .filter((name) => Number(cell.getAttribute(name) ?? 1) > 1)
            .map((name) => ` ${name}="${Number(cell.getAttribute(name))}"`)
            .join('');
          return `<${cell.localName}${span}>${cellHtml(cell)}</${cell.localName}>`;
        });
        return `<tr>${cells.join('')}</tr>`;
      })
      .join('');
    return `<table>${body}</table>`;
  }
  const grid = rows.map((row) => cellsOf(row).map((cell) => cellMarkdown(cell, context)));
  const width = Math.max(1, ...grid.map((row) => row.length));
  const line = (cells: readonly string[]) => `| ${Array.from({ length: width }, (_, index) => cells[index] ?? '').join(' | ')} |`;
  const headed = rows[0] !== undefined && cellsOf(rows[0]).some((cell) => cell.localName === 'th');
  const header = headed ? grid[0]! : [];
  const body = headed ? grid.slice(1) : grid;
  return [line(header), `| ${Array.from({ length: width }, () => '---').join(' | ')} |`, ...body.map(line)].join('\n');
}

function cellMarkdown(cell: Element, context: Context): string {
  return joinBlocks(blockChildren(cell, context))
    .replace(/\n+/g, '<br>')
    .replace(/(?<!\\)\|/g, '\\|');
}

function cellHtml(cell: Element): string {
  const parts: string[] = [];
  const walk = (node: Node) => {
    if (node.nodeType === 3) parts.push(escapeHtml(node.nodeValue ?? ''));
    else if (node.nodeType === 1) {
      const element = node as Element;
      if (SKIPPED.has(element.localName)) return;
      if (element.localName === 'br') parts.push('<br>');
      else if (element.localName === 'li') parts.push('<br>• ');
      else if (BLOCKS.has(element.localName)) parts.push('<br>');
      for (let child = node.firstChild; child; child = child.nextSibling) walk(child);
    }
  };
  for (let child = cell.firstChild; child; child = child.nextSibling) walk(child);
  return parts.join('').replace(/\s+/g, ' ').replace(/^(?:\s|<br>)+|(?:\s|<br>)+$/g, '').replace(/(?:<br>\s*){2,}/g, '<br>');
}

function mathBlock(element: Element, context: Context): string {
  const tex = texOf(element);
  if (tex === '') return '';
  context.counts.math += 1;
  return tex.includes('\n') ? `$$\n${tex}\n$$` : `$$${tex}$$`;
}

function blockElement(element: Element, context: Context, previous: Block | undefined): Block[] {
  const tag = element.localName;
  if (hasClass(element, 'math-block') && !context.inline && tag !== 'span') return [{ text: mathBlock(element, context) }];
  if (tag === 'div' && hasClass(element, 'callout')) return [{ text: callout(element, context) }];
  switch (tag) {
    case 'h1':
    case 'h2':
    case 'h3':
    case 'h4':
    case 'h5':
    case 'h6': {
      const text = paragraph(inlineChildren(element, context)).replace(/\n+/g, ' ');
      if (text === '') return [];
      return [{ text: aligned(element, text, context) ?? `${'#'.repeat(Number(tag[1]))} ${text}` }];
    }
    case 'hr':
      return [{ text: '---' }];
    case 'pre':
      return [{ text: codeBlock(element, context) }];
    case 'ul':
    case 'ol': {
      const kind = tag === 'ol' ? 'ordered' : 'bullet';
      return list(element, context, previous?.list === kind && !previous.alternate);
    }
    case 'blockquote': {
      const body = joinBlocks(blockChildren(element, context));
      return body === '' ? [] : [{ text: quote(body) }];
    }
    case 'table':
      return [{ text: table(element, context) }];
    case 'iframe':
    case 'embed':
      return embedded(element, context);
    case 'p':
    case 'div': {
      const hasBlocks = [...element.children].some((child) => BLOCKS.has(child.localName) || hasClass(child, 'math-block'));
      if (hasBlocks) return blockChildren(element, context);
      const text = paragraph(inlineChildren(element, context));
      if (text === '') return [];
      const tight = tag === 'p' && element.getAttribute('data-spacing') === 'single' && previous !== undefined && previous.text !== '' && !previous.list;
      return [{ text: aligned(element, text, context) ?? text, tight }];
    }
    default:
      return blockChildren(element, context);
  }
}

function blockChildren(parent: Node, context: Context): Block[] {
  const blocks: Block[] = [];
  let run = '';
  const flush = () => {
    const text = paragraph(run);
    if (text !== '') blocks.push({ text });
    run = '';
  };
  for (let node = parent.firstChild; node; node = node.nextSibling) {
    if (node.nodeType === 3) {
      const [text, last] = textRun(node);
      run += textToMarkdown(text, context);
      node = last;
      continue;
    }
    if (node.nodeType !== 1) continue;
    const element = node as Element;
    if (element === context.skip || SKIPPED.has(element.localName)) continue;
    const isBlock = BLOCKS.has(element.localName) || (hasClass(element, 'math-block') && element.localName !== 'span');
    if (!isBlock) {
      run += inlineElement(element, { ...context, inline: true });
      continue;
    }
    flush();
    blocks.push(...blockElement(element, { ...context, inline: false }, blocks[blocks.length - 1]));
  }
  flush();
  return blocks;
}

/**
 * Converts an HTML body to Markdown and counts what it kept, converted and dropped. Text is only
 * ever parsed into an inert document; a node already parsed (a converter that rewrote a page's own
 * blocks first) is walked as it stands, its content read as the body, and left unchanged. Never
 * fails: unreadable parts keep their text.
 */
export function richHtmlToMarkdown(html: string | Node, options: RichHtmlOptions = {}): RichHtmlResult {
  const root = typeof html === 'string' ? new DOMParser().parseFromString(html, 'text/html').body : html.nodeType === 9 ? ((html as Document).body ?? html) : html;
  const context: Context = { counts: emptyCounts(), options, inLink: false, inline: false, skip: null };
  const markdown = joinBlocks(blockChildren(root, context))
    .replaceAll(TEXT_START, '')
    .replace(/[ \t]+$/gm, '')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
  return { markdown, counts: context.counts };
}
