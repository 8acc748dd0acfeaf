/* eslint-disable no-control-regex -- plain blocks are told apart by the control characters they lack */
import DOMPurify, { type Config } from 'dompurify';
import { cleanAddress, isAllowedAssetSource, isAllowedLink } from './linkSafety';

// Raw HTML blocks in notes go through DOMPurify and then a second walk of our own, repeated until the output
// settles, because a single pass can leave markup that only becomes dangerous once re-parsed.

const FORBIDDEN_TAG_LIST = [
  'script', 'style', 'iframe', 'object', 'embed', 'link', 'meta', 'base', 'form', 'noscript', 'template', 'dialog', 'svg', 'math',
  'xmp', 'noembed', 'noframes', 'plaintext', 'textarea', 'title', 'map', 'area',
];
const FORBIDDEN_ATTRIBUTE_LIST = [
  'id', 'name', 'usemap', 'action', 'formaction', 'popover', 'popovertarget', 'popovertargetaction', 'command', 'commandfor', 'interestfor',
];
const ALLOWED_URI = /^(?:(?:https?|mailto|tel|zq|asset):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;
const CONFIG: Config = {
  USE_PROFILES: { html: true },
  FORBID_TAGS: FORBIDDEN_TAG_LIST,
  FORBID_CONTENTS: FORBIDDEN_TAG_LIST,
  FORBID_ATTR: FORBIDDEN_ATTRIBUTE_LIST,
  ADD_ATTR: ['target', 'colwidth'],
  ALLOWED_URI_REGEXP: ALLOWED_URI,
};

const FORBIDDEN_TAGS = new Set(FORBIDDEN_TAG_LIST);
const FORBIDDEN_ATTRIBUTES = new Set(FORBIDDEN_ATTRIBUTE_LIST);
const BLOCKED_PROPERTIES = new Set([
  'position', 'z-index', 'top', 'right', 'bottom', 'left', 'inset', 'transform', 'translate', 'rotate', 'scale', 'pointer-events',
]);
const ALLOWED_CLASSES = new Set(['zq-spoiler', 'zq-spoiler-text']);

type Purifier = ReturnType<typeof DOMPurify>;
let inPlacePurifier: Purifier | null = null;
let copyingPurifier: Purifier | null = null;
let scratch: Document | null = null;

function purifier(inPlace: boolean): Purifier {
  const existing = inPlace ? inPlacePurifier : copyingPurifier;
  if (existing) return existing;
  const created = DOMPurify(window);
  if (!created.isSupported) throw new Error('DOMPurify cannot run here');
  // Set once: a config passed on every call is re-read every call, which cost more than the cleaning itself.
  created.setConfig(inPlace ? { ...CONFIG, IN_PLACE: true } : { ...CONFIG, RETURN_DOM: true, RETURN_TRUSTED_TYPE: false });
  if (inPlace) inPlacePurifier = created;
  else copyingPurifier = created;
  return created;
}

/** An inert document (no browsing context: nothing in it loads or runs) that every block is parsed into. */
function scratchDocument(): Document {
  scratch ??= document.implementation.createHTMLDocument('');
  return scratch;
}

function decodeCssEscapes(text: string): string {
  if (!text.includes('\\')) return text;
  return text.replace(/\\([0-9a-f]{1,6})\s?|\\(.)/gi, (_whole, hex: string | undefined, char: string | undefined) =>
    hex ? String.fromCodePoint(Math.min(Number.parseInt(hex, 16), 0x10ffff) || 0xfffd) : (char ?? ''));
}

export function cleanStyle(style: string): string {
  const withoutComments = style.replace(/\/\*[\s\S]*?(?:\*\/|$)/g, '');
  if (/[{}]/.test(withoutComments)) {
    // Braces mean an attempt to break out of the declaration list; keep only what precedes them.
    return cleanStyle(withoutComments.split(/[{}]/)[0] ?? '');
  }
  const kept: string[] = [];
  for (const declaration of withoutComments.split(';')) {
    const colon = declaration.indexOf(':');
    if (colon < 0) continue;
    const property = decodeCssEscapes(declaration.slice(0, colon)).trim().toLowerCase();
    const value = declaration.slice(colon + 1).trim();
    if (property === '' || property.includes('@')) continue;
    const bare = property.replace(/^-[a-z]+-/, '');
    if (BLOCKED_PROPERTIES.has(bare) || bare.startsWith('offset')) continue;
    if (/(?:url|src|image|image-set)\s*\(/i.test(decodeCssEscapes(value).replace(/\s+/g, ''))) continue;
    if (/(?:url|src|image|image-set)\(/i.test(decodeCssEscapes(value))) continue;
    kept.push(`${property}: ${value}`);
  }
  return kept.join('; ');
}

function srcsetUrls(value: string): string[] {
  return value.split(/,(?=\s|$)|,(?![^\s]*\s)/).map((candidate) => candidate.trim().split(/\s+/)[0] ?? '').filter((url) => url !== '');
}

function walk(root: ParentNode): void {
  for (const element of Array.from(root.querySelectorAll('*'))) {
    const tag = element.tagName.toLowerCase();
    if (FORBIDDEN_TAGS.has(tag) || (tag === 'input' && (element.getAttribute('type') ?? '').toLowerCase() === 'image')) {
      element.remove();
      continue;
    }
    for (const attribute of element.hasAttributes() ? Array.from(element.attributes) : []) {
      const name = attribute.name.toLowerCase();
      const value = attribute.value;
      const remove = () => element.removeAttribute(attribute.name);
      if (name.startsWith('on') || FORBIDDEN_ATTRIBUTES.has(name)) remove();
      else if (name === 'src' || name === 'poster' || name === 'background') {
        const clean = cleanAddress(value).toLowerCase();
        if (!isAllowedAssetSource(value) || /^(?:javascript:|vbscript:|data:text)/.test(clean)) remove();
      } else if (name === 'srcset') {
        if (!srcsetUrls(value).every((url) => isAllowedAssetSource(url) && !/^(?:javascript:|vbscript:|data:text)/.test(cleanAddress(url).toLowerCase()))) remove();
      } else if (name === 'href' || name === 'xlink:href') {
        if (!isAllowedLink(value)) remove();
      } else if (name === 'style') {
        const style = cleanStyle(value);
        if (style === '') remove();
        else element.setAttribute('style', style);
      } else if (name === 'class') {
        const classes = value.split(/\s+/).filter((name) => ALLOWED_CLASSES.has(name));
        if (classes.length === 0) remove();
        else element.setAttribute('class', classes.join(' '));
      }
    }
    if (tag === 'a') element.setAttribute('rel', 'noopener noreferrer');
    // The parser eats the first new line after these start tags and the serialiser does not write it back,
    // so a kept leading new line needs one more in front of it to survive the next parse.
    if (tag === 'pre' || tag === 'listing') {
      const first = element.firstChild;
      if (first && first.nodeType === 3 && (first.nodeValue ?? '').startsWith('\n')) first.nodeValue = `\n${first.nodeValue}`;
    }
  }
}

function parsedBlocks(blocks: readonly string[]): HTMLElement {
  const owner = scratchDocument();
  const root = owner.createElement('div');
  for (const block of blocks) {
    const container = owner.createElement('div');
    container.innerHTML = block;
    root.appendChild(container);
  }
  return root;
}

/** The blocks cleaned by DOMPurify, each in its own container under the returned root. */
function purifiedBlocks(blocks: readonly string[]): HTMLElement {
  const root = parsedBlocks(blocks);
  try {
    // In place: the blocks sit in an inert document already, and having DOMPurify copy them into a document
    // of its own first cost a third of the whole render.
    purifier(true).sanitize(root);
    return root;
  } catch {
    // DOMPurify refuses in-place cleaning where it cannot read the nodes it is given (some test DOMs); the
    // copying way cleans the same, from a fresh parse since a refused root may be half cleaned.
    const body = purifier(false).sanitize(parsedBlocks(blocks)) as unknown as HTMLElement;
    const copied = body.firstElementChild;
    if (body.childNodes.length !== 1 || copied === null) throw new Error('a block reached outside its container');
    return copied as HTMLElement;
  }
}

/**
 * One cleaning round over many blocks at once: each block is parsed into its own container (so no block can
 * reach into another), DOMPurify cleans them all in one call, then our own walk runs over the result.
 */
function cleanRound(blocks: readonly string[]): { html: string[]; containers: HTMLElement[] } {
  const root = purifiedBlocks(blocks);
  const cleaned = Array.from(root.children) as HTMLElement[];
  if (root.childNodes.length !== blocks.length || cleaned.length !== blocks.length || cleaned.some((container) => container.tagName !== 'DIV' || container.attributes.length > 0)) {
    throw new Error('a block reached outside its container');
  }
  walk(root);
  return { html: cleaned.map((container) => container.innerHTML), containers: cleaned };
}

export type BlockFinisher = (container: HTMLElement) => boolean;

/** The renderer's restyling of cleaned blocks, on a DOM container and on the attributes of a plain block's tag. */
export type BlockFinishers = { dom: BlockFinisher; plain: PlainFinisher };

/**
 * The cleaned blocks, each null when it will not settle (the caller then shows it as text). The finishers may
 * restyle a settled block; a restyled block must survive being parsed again unchanged, or the settled form
 * without the restyle is kept. `finish.plain` must restyle a plain block exactly as `finish.dom` would.
 */
export function sanitizeHtmlBlocks(blocks: readonly string[], finish?: BlockFinishers): (string | null)[] {
  const results = blocks.map((block) => cleanPlainBlock(block, finish?.plain));
  const rest: number[] = [];
  results.forEach((result, index) => {
    if (result === null) rest.push(index);
  });
  if (rest.length === 0) return results;
  const thorough = sanitizeHtmlBlocksThoroughly(rest.map((index) => blocks[index]!), finish?.dom);
  rest.forEach((index, position) => {
    results[index] = thorough[position] ?? null;
  });
  return results;
}

/** The full cleaning in a DOM, for every block: what `sanitizeHtmlBlocks` does with blocks that are not plain. */
export function sanitizeHtmlBlocksThoroughly(blocks: readonly string[], finish?: BlockFinisher): (string | null)[] {
  const results: (string | null)[] = blocks.map(() => null);
  let pending = blocks.map((_block, index) => index);
  const current = [...blocks];
  for (let round = 0; round < 8 && pending.length > 0; round += 1) {
    const { html, containers } = cleanRound(pending.map((index) => current[index]!));
    const next: number[] = [];
    pending.forEach((index, position) => {
      const cleaned = html[position]!;
      // Settled when the cleaning left the text alone, or when the text reads back as exactly the tree that
      // was cleaned: whoever assigns it then gets that tree, and cleaning it again has nothing left to remove.
      // Only a text that parses into something else needs another round.
      if (cleaned !== current[index] && !readsBackUnchanged(cleaned)) {
        current[index] = cleaned;
        next.push(index);
        return;
      }
      results[index] = cleaned;
      const container = containers[position]!;
      if (finish && finish(container)) {
        const restyled = container.innerHTML;
        if (readsBackUnchanged(restyled)) results[index] = restyled;
      }
    });
    pending = next;
  }
  return results;
}

function readsBackUnchanged(html: string): boolean {
  const check = scratchDocument().createElement('div');
  check.innerHTML = html;
  return check.innerHTML === html;
}

/** The cleaned block, or null when it will not settle (the caller then shows it as text). */
export function sanitizeHtmlBlock(html: string): string | null {
  return sanitizeHtmlBlocks([html])[0] ?? null;
}

// Plain blocks, cleaned without a DOM. Most raw blocks in notes are a few formatting tags with a style or a
// link, and parsing, cleaning, serialising and re-parsing those in a DOM cost a third of a whole render. A
// block qualifies only when the HTML parser would build exactly the tree written: known tags, properly nested
// where the parser repairs nothing, quoted attributes from a short list (plus handlers and forbidden ones,
// which are dropped whatever they hold), a few character references and no control characters. For such a
// block the cleaned output is decided here with the same rules as DOMPurify and the walk above, and written as
// the DOM serialiser writes it; anything else takes the full cleaning. The browser tests hold both ways to
// byte-identical output.

const PLAIN_INLINE_TAGS = new Set([
  'a', 'abbr', 'b', 'br', 'cite', 'code', 'del', 'em', 'i', 'img', 'ins', 'kbd', 'mark', 'q', 's', 'small', 'span', 'strong', 'sub', 'sup', 'u', 'var',
]);
const PLAIN_BLOCK_TAGS = new Set([
  'blockquote', 'details', 'div', 'figcaption', 'figure', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'li', 'ol', 'p', 'summary', 'table', 'ul',
]);
const PLAIN_VOID_TAGS = new Set(['br', 'col', 'hr', 'img']);
// Elements whose content the parser keeps only when it is inline: a block start inside them closes them.
const INLINE_CONTENT_ONLY = new Set([...PLAIN_INLINE_TAGS, 'p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6']);
// The table parts and what each may hold; text in them may only be white space (other text moves before the table).
const TABLE_CHILDREN: Record<string, readonly string[]> = {
  table: ['colgroup', 'thead', 'tbody', 'tfoot', 'tr'],
  colgroup: ['col'],
  thead: ['tr'],
  tbody: ['tr'],
  tfoot: ['tr'],
  tr: ['th', 'td'],
};
const IMPLIED_BODY = '(tbody)';
const PLAIN_ATTRIBUTES = new Set(['class', 'dir', 'lang', 'style', 'title']);
const TAG_ATTRIBUTES: Record<string, ReadonlySet<string>> = {
  a: new Set(['href', 'target']),
  img: new Set(['src', 'alt', 'width', 'height']),
  details: new Set(['open']),
  th: new Set(['colspan', 'rowspan', 'colwidth', 'data-fill']),
  td: new Set(['colspan', 'rowspan', 'colwidth', 'data-fill']),
  col: new Set(['span']),
  colgroup: new Set(['span']),
};
// DOMPurify tests every attribute value against the address pattern except those it knows hold no address
// and data attributes.
const ADDRESS_FREE_ATTRIBUTES = new Set(['alt', 'class', 'style', 'title', 'data-fill']);
const PURIFY_WHITESPACE = /[\u0000-\u0020\u00A0\u1680\u180E\u2000-\u2029\u205F\u3000]/g;
// Characters the plain way refuses in text and values: controls are rewritten or refused by the parser.
const UNSETTLED = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/;
const CHARACTER_REFERENCE = /&(?:(amp|lt|gt|quot|apos|nbsp)|#([0-9]{1,7})|#[xX]([0-9a-fA-F]{1,6}));/y;
const NAMED_REFERENCES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };
const PLAIN_TAG = /<(\/?)([a-zA-Z][a-zA-Z0-9]*)((?:[ \t\n]+[a-zA-Z][a-zA-Z-]*(?:[ \t\n]*=[ \t\n]*(?:"[^"]*"|'[^']*'))?)*)[ \t\n]*(\/?)>/y;
const PLAIN_ATTRIBUTE = /[ \t\n]+([a-zA-Z][a-zA-Z-]*)(?:[ \t\n]*=[ \t\n]*(?:"([^"]*)"|'([^']*)'))?/g;

/**
 * Text or an attribute value as the parser reads it, or null when it holds a character the parser rewrites or
 * a reference outside the few the plain way knows (the parser reads many more, some without the semicolon).
 */
function decodeReferences(source: string): string | null {
  if (UNSETTLED.test(source)) return null;
  if (!source.includes('&')) return source;
  let decoded = '';
  let position = 0;
  for (let ampersand = source.indexOf('&'); ampersand >= 0; ampersand = source.indexOf('&', position)) {
    decoded += source.slice(position, ampersand);
    CHARACTER_REFERENCE.lastIndex = ampersand;
    const reference = CHARACTER_REFERENCE.exec(source);
    if (reference === null) {
      // An ampersand before white space, another ampersand or the end starts no reference.
      if (!/^(?:[\s&]|$)/.test(source.slice(ampersand + 1, ampersand + 2))) return null;
      decoded += '&';
      position = ampersand + 1;
      continue;
    }
    if (reference[1] !== undefined) decoded += NAMED_REFERENCES[reference[1]]!;
    else {
      const code = Number.parseInt(reference[2] ?? reference[3]!, reference[2] !== undefined ? 10 : 16);
      // Below a space, the C1 range (read as Windows-1252), surrogates and beyond Unicode the parser substitutes.
      if (code < 0x20 || (code >= 0x7f && code < 0xa0) || (code >= 0xd800 && code < 0xe000) || code > 0x10ffff) return null;
      decoded += String.fromCodePoint(code);
    }
    position = CHARACTER_REFERENCE.lastIndex;
  }
  return decoded + source.slice(position);
}

/** Text as the DOM serialiser writes it. */
function serialiseText(text: string): string {
  return /[&<>\u00a0]/.test(text) ? text.replace(/&/g, '&amp;').replace(/\u00a0/g, '&nbsp;').replace(/</g, '&lt;').replace(/>/g, '&gt;') : text;
}

/** An attribute value as the DOM serialiser writes it (values holding "<" or ">" never get here). */
function serialiseValue(value: string): string {
  return /[&"\u00a0]/.test(value) ? value.replace(/&/g, '&amp;').replace(/\u00a0/g, '&nbsp;').replace(/"/g, '&quot;') : value;
}

function fitsIn(tag: string, parent: string, open: readonly string[]): boolean {
  const tableChildren = TABLE_CHILDREN[parent === IMPLIED_BODY ? 'tbody' : parent];
  if (tableChildren) return tableChildren.includes(tag);
  if (!PLAIN_INLINE_TAGS.has(tag) && !PLAIN_BLOCK_TAGS.has(tag)) return false;
  if (tag === 'li') return parent === 'ul' || parent === 'ol';
  if (parent === 'ul' || parent === 'ol') return false;
  if (INLINE_CONTENT_ONLY.has(parent) && !PLAIN_INLINE_TAGS.has(tag)) return false;
  // A link inside a link is closed by the parser before the inner one opens.
  return tag !== 'a' || !open.includes('a');
}

/** The value an attribute keeps after DOMPurify and the walk, or null when one of them removes it. */
function plainAttributeValue(tag: string, name: string, source: string): string | null {
  const value = source.trim();
  // DOMPurify also lets a picture's source start with "data:", leaving the kind of data to the walk.
  const pictureData = tag === 'img' && name === 'src' && value.startsWith('data:');
  if (!ADDRESS_FREE_ATTRIBUTES.has(name) && value !== '' && !pictureData && !ALLOWED_URI.test(value.replace(PURIFY_WHITESPACE, ''))) return null;
  if (name === 'href') return isAllowedLink(value) ? value : null;
  if (name === 'src') return isAllowedAssetSource(value) && !/^(?:javascript:|vbscript:|data:text)/.test(cleanAddress(value).toLowerCase()) ? value : null;
  if (name === 'style') {
    const style = cleanStyle(value);
    return style === '' ? null : style;
  }
  if (name === 'class') {
    const classes = value.split(/\s+/).filter((className) => ALLOWED_CLASSES.has(className));
    return classes.length === 0 ? null : classes.join(' ');
  }
  return value;
}

/** The attributes of a plain start tag after cleaning, in order, or null when the tag is not plain. */
function plainAttributes(tag: string, source: string): [string, string][] | null {
  const kept: [string, string][] = [];
  if (source === '') return tag === 'a' ? [['rel', 'noopener noreferrer']] : kept;
  const seen = new Set<string>();
  for (const match of source.matchAll(PLAIN_ATTRIBUTE)) {
    const name = match[1]!.toLowerCase();
    // The parser keeps the first of two equal names.
    if (seen.has(name)) return null;
    seen.add(name);
    // Handlers and the forbidden attributes go whatever their value; DOMPurify and the walk both drop them.
    if (name.startsWith('on') || FORBIDDEN_ATTRIBUTES.has(name)) continue;
    if (!PLAIN_ATTRIBUTES.has(name) && !TAG_ATTRIBUTES[tag]?.has(name)) return null;
    const value = decodeReferences(match[2] ?? match[3] ?? '');
    // DOMPurify treats values with angle brackets apart, and serialisers differ in how they write them.
    if (value === null || /[<>]/.test(value)) return null;
    const cleaned = plainAttributeValue(tag, name, value);
    if (cleaned !== null) kept.push([name, cleaned]);
  }
  if (tag === 'a') kept.push(['rel', 'noopener noreferrer']);
  return kept;
}

/**
 * Restyles the attributes of a plain start tag in place, as a `BlockFinisher` would restyle the element; the
 * renderer hands both forms of its restyling over together.
 */
export type PlainFinisher = (tag: string, attributes: [string, string][]) => void;

/** The cleaned form of a plain block, or null when the block is not plain and needs the full cleaning. */
export function cleanPlainBlock(html: string, finish?: PlainFinisher): string | null {
  const output: string[] = [];
  const open: string[] = [];
  let position = 0;
  while (position < html.length) {
    const bracket = html.indexOf('<', position);
    const textEnd = bracket < 0 ? html.length : bracket;
    if (textEnd > position) {
      const text = decodeReferences(html.slice(position, textEnd));
      if (text === null) return null;
      if (TABLE_CHILDREN[open[open.length - 1] ?? 'div'] !== undefined || open[open.length - 1] === IMPLIED_BODY) {
        if (!/^[ \t\n]*$/.test(text)) return null;
      }
      output.push(serialiseText(text));
    }
    if (bracket < 0) break;
    PLAIN_TAG.lastIndex = bracket;
    const match = PLAIN_TAG.exec(html);
    if (match === null) return null;
    position = PLAIN_TAG.lastIndex;
    const tag = match[2]!.toLowerCase();
    if (match[1] === '/') {
      if (match[3] !== '' || match[4] !== '') return null;
      // The end of a table also ends the body the parser opened for rows written straight in it.
      if (tag === 'table' && open[open.length - 1] === IMPLIED_BODY) {
        open.pop();
        output.push('</tbody>');
      }
      const current = open[open.length - 1];
      if (current !== tag && !(tag === 'tbody' && current === IMPLIED_BODY)) return null;
      open.pop();
      output.push(`</${tag}>`);
      continue;
    }
    const parent = open[open.length - 1] ?? 'div';
    if (!fitsIn(tag, parent, open)) return null;
    const isVoid = PLAIN_VOID_TAGS.has(tag);
    // "<b/>" opens an element that the rest of the block then sits in: rarely what was meant, so not plain.
    if (match[4] === '/' && !isVoid) return null;
    const attributes = plainAttributes(tag, match[3]!);
    if (attributes === null) return null;
    if (tag === 'tr' && parent === 'table') {
      // Rows written straight in a table get a body from the parser.
      open.push(IMPLIED_BODY);
      output.push('<tbody>');
    }
    finish?.(tag, attributes);
    output.push(`<${tag}${attributes.map(([name, value]) => ` ${name}="${serialiseValue(value)}"`).join('')}>`);
    if (!isVoid) open.push(tag);
  }
  return open.length === 0 ? output.join('') : null;
}
