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
const CONFIG: Config = {
  USE_PROFILES: { html: true },
  FORBID_TAGS: FORBIDDEN_TAG_LIST,
  FORBID_CONTENTS: FORBIDDEN_TAG_LIST,
  FORBID_ATTR: FORBIDDEN_ATTRIBUTE_LIST,
  ADD_ATTR: ['target', 'colwidth'],
  ALLOWED_URI_REGEXP: /^(?:(?:https?|mailto|tel|zq|asset):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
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

/**
 * The cleaned blocks, each null when it will not settle (the caller then shows it as text). `finish` may
 * restyle a settled block in place and answers whether it changed anything; a restyled block must survive
 * being parsed again unchanged, or the settled form without the restyle is kept.
 */
export function sanitizeHtmlBlocks(blocks: readonly string[], finish?: BlockFinisher): (string | null)[] {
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
