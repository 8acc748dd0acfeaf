// A downloaded page made into a clip: its metadata, its main text found by Readability and turned
// into Markdown by Turndown with our own rules, and the pictures it refers to as zq-clip:N.
// Parsing uses the page's own DOMParser, so this module runs in the browser only.

import { Readability } from '@mozilla/readability';
import TurndownService from 'turndown';
import { strikethrough, tables, taskListItems } from 'turndown-plugin-gfm';
import { isSafeMarkdown } from '../bridge/contentGuards';
import { collapse, cut, plainMarkdown } from './clipRules';

export type ClipImage = { src: string; alt: string; caption?: string };
export type Clip = { title: string; byline: string; siteName: string; published: string; description: string; markdown: string; images: ClipImage[] };
export type ClipMode = 'main' | 'page';

const FIELD = 300;
const IMAGE_ADDRESS = 2_000;
const ALT = 200;
const CAPTION = 500;
const TINY = 48;
const LARGEST_SOURCE = 2_048;

const ARTICLE_LD = ['Article', 'NewsArticle', 'BlogPosting', 'Report', 'ScholarlyArticle', 'TechArticle', 'Recipe', 'HowTo', 'ReportageNewsArticle', 'AnalysisNewsArticle', 'OpinionNewsArticle'];
const METADATA_LD = ['Article', 'NewsArticle', 'BlogPosting', 'Report', 'ScholarlyArticle', 'TechArticle', 'Recipe', 'WebPage', 'HowTo'];

const isWeb = (address: URL) => address.protocol === 'http:' || address.protocol === 'https:';

function resolve(href: string | null | undefined, base: string): URL | null {
  if (href === null || href === undefined) return null;
  try {
    return new URL(href.trim(), base);
  } catch {
    return null;
  }
}

type Metadata = { title: string; byline: string; siteName: string; published: string; description: string; image: string; article: boolean };

function metaValues(doc: Document): Map<string, string> {
  const out = new Map<string, string>();
  for (const meta of doc.querySelectorAll('meta')) {
    const name = (meta.getAttribute('name') ?? meta.getAttribute('property') ?? '').trim().toLowerCase();
    const content = collapse(meta.getAttribute('content') ?? '');
    if (name !== '' && content !== '' && !out.has(name)) out.set(name, content);
  }
  return out;
}

type LdObject = Record<string, unknown>;

function ldTypes(object: LdObject): string[] {
  const type = object['@type'];
  return (Array.isArray(type) ? type : [type]).filter((value): value is string => typeof value === 'string');
}

/** JSON-LD objects of the page, searched to depth 4 and through @graph. */
function ldObjects(doc: Document): LdObject[] {
  const out: LdObject[] = [];
  const visit = (value: unknown, depth: number) => {
    if (depth > 4 || value === null || typeof value !== 'object') return;
    if (Array.isArray(value)) {
      for (const entry of value) visit(entry, depth + 1);
      return;
    }
    const object = value as LdObject;
    out.push(object);
    if (object['@graph'] !== undefined) visit(object['@graph'], depth + 1);
    for (const [key, entry] of Object.entries(object)) if (key !== '@graph' && typeof entry === 'object') visit(entry, depth + 1);
  };
  for (const script of doc.querySelectorAll('script[type="application/ld+json"]')) {
    try {
      visit(JSON.parse(script.textContent ?? ''), 0);
    } catch {
      // A broken block of JSON-LD is one missing source of metadata, no more.
    }
  }
  return out;
}

const text = (value: unknown): string => (typeof value === 'string' ? collapse(value) : '');

function ldNames(value: unknown): string {
  const list = Array.isArray(value) ? value : [value];
  return list
    .map((entry) => (typeof entry === 'string' ? collapse(entry) : entry && typeof entry === 'object' ? text((entry as LdObject).name) : ''))
    .filter((name) => name !== '')
    .slice(0, 3)
    .join(', ');
}

function ldImage(value: unknown): string {
  const first = Array.isArray(value) ? value[0] : value;
  if (typeof first === 'string') return first.trim();
  if (first && typeof first === 'object') return text((first as LdObject).url);
  return '';
}

function readMetadata(doc: Document): Metadata {
  const meta = metaValues(doc);
  const first = (...names: string[]) => names.map((name) => meta.get(name) ?? '').find((value) => value !== '') ?? '';
  const objects = ldObjects(doc);
  const ld = objects.find((object) => ldTypes(object).some((type) => METADATA_LD.includes(type)));
  const publisher = ld?.publisher;
  const sources: Omit<Metadata, 'article'>[] = [
    { title: first('citation_title'), byline: first('citation_author'), siteName: first('citation_journal_title', 'citation_publisher'), published: first('citation_publication_date', 'citation_date'), description: '', image: '' },
    {
      title: first('og:title'), byline: first('article:author', 'author'), siteName: first('og:site_name'),
      published: first('article:published_time', 'date', 'pubdate', 'publishdate', 'publish-date', 'parsely-pub-date', 'sailthru.date'),
      description: first('og:description', 'description'), image: first('og:image', 'og:image:url', 'og:image:secure_url', 'twitter:image'),
    },
    ld
      ? {
          title: text(ld.headline) || text(ld.name), byline: ldNames(ld.author),
          siteName: publisher && typeof publisher === 'object' ? text((publisher as LdObject).name) : text(publisher),
          published: text(ld.datePublished), description: text(ld.description), image: ldImage(ld.image),
        }
      : { title: '', byline: '', siteName: '', published: '', description: '', image: '' },
    {
      title: first('dc.title', 'dcterms.title'), byline: first('dc.creator', 'dcterms.creator'), siteName: first('dc.publisher', 'dcterms.publisher'),
      published: first('dc.date', 'dcterms.date', 'dc.issued', 'dcterms.issued'), description: first('dc.description', 'dcterms.description'), image: '',
    },
    { title: collapse(doc.title ?? ''), byline: '', siteName: '', published: '', description: '', image: '' },
  ];
  const pick = (field: keyof Omit<Metadata, 'article'>) =>
    sources.map((source) => source[field]).find((value) => value !== '' && !(field === 'byline' && /^https?:\/\//i.test(value))) ?? '';
  const published = pick('published');
  const article =
    meta.get('og:type')?.toLowerCase() === 'article' || published !== '' || objects.some((object) => ldTypes(object).some((type) => ARTICLE_LD.includes(type)));
  return {
    title: cut(pick('title'), FIELD), byline: cut(pick('byline'), FIELD), siteName: cut(pick('siteName'), FIELD),
    published: cut(published, FIELD), description: cut(pick('description'), FIELD), image: cut(pick('image'), IMAGE_ADDRESS), article,
  };
}

const REMOVED = 'script, style, noscript, template, iframe, frame, frameset, object, embed, link, svg, canvas, dialog';
const HIDDEN_CLASSES = ['screen-reader-text', 'screen-reader-only', 'sr-only', 'visually-hidden', 'visuallyhidden', 'a11y-hidden', 'assistive-text'];
const LAZY_SOURCES = ['data-src', 'data-lazy-src', 'data-original', 'data-url', 'data-hi-res-src'];
const PLACEHOLDER = /(?:^|\/)(?:blank|spacer|pixel|placeholder|transparent)\.(?:gif|png)(?:[?#]|$)/i;

function clean(doc: Document): void {
  for (const element of doc.querySelectorAll(REMOVED)) element.remove();
  const hidden = ['[hidden]', '[aria-hidden="true"]', ...HIDDEN_CLASSES.map((name) => `.${name}`)].join(', ');
  for (const element of doc.querySelectorAll(hidden)) element.remove();
  for (const element of doc.querySelectorAll<HTMLElement>('[style]')) {
    const style = (element.getAttribute('style') ?? '').toLowerCase().replace(/\s+/g, '');
    if (/(?:^|;)display:none/.test(style) || /(?:^|;)visibility:hidden/.test(style)) element.remove();
  }
  for (const picture of doc.querySelectorAll('img')) {
    const src = (picture.getAttribute('src') ?? '').trim();
    if (src === '' || /^data:/i.test(src) || PLACEHOLDER.test(src)) {
      const lazy = LAZY_SOURCES.map((name) => (picture.getAttribute(name) ?? '').trim()).find((value) => value !== '' && !/^data:/i.test(value));
      if (lazy) picture.setAttribute('src', lazy);
    }
    if (!picture.hasAttribute('srcset')) {
      const lazySet = picture.getAttribute('data-srcset') ?? picture.getAttribute('data-lazy-srcset');
      if (lazySet) picture.setAttribute('srcset', lazySet);
    }
  }
}

/** The picture's address: src, else the widest srcset candidate up to 2,048, else the narrowest. */
function pictureSource(picture: Element, base: string): URL | null {
  const src = (picture.getAttribute('src') ?? '').trim();
  if (src !== '' && !/^data:/i.test(src)) return resolve(src, base);
  const candidates = (picture.getAttribute('srcset') ?? '')
    .split(/,\s+/)
    .map((entry) => {
      const [address = '', descriptor = ''] = entry.trim().split(/\s+/);
      const width = /^(\d+(?:\.\d+)?)w$/.exec(descriptor);
      const density = /^(\d+(?:\.\d+)?)x$/.exec(descriptor);
      return { address, width: width ? Number(width[1]) : density ? Number(density[1]) * 1000 : 1000 };
    })
    .filter((candidate) => candidate.address !== '' && !/^data:/i.test(candidate.address));
  if (candidates.length === 0) return null;
  const fitting = candidates.filter((candidate) => candidate.width <= LARGEST_SOURCE).sort((a, b) => b.width - a.width);
  const chosen = fitting[0] ?? [...candidates].sort((a, b) => a.width - b.width)[0]!;
  return resolve(chosen.address, base);
}

function isTiny(picture: Element): boolean {
  const sizes = ['width', 'height'].map((name) => picture.getAttribute(name)).filter((value): value is string => value !== null && /^\s*\d+/.test(value));
  return sizes.length > 0 && sizes.every((value) => parseInt(value, 10) <= TINY);
}

const escapeLabel = (value: string) => value.replace(/([\\[\]])/g, '\\$1');
const escapeTitle = (value: string) => value.replace(/(["\\])/g, '\\$1');
const escapeTarget = (value: string) => value.replace(/ /g, '%20').replace(/</g, '%3C').replace(/>/g, '%3E').replace(/([()])/g, '\\$1');

const LAYOUT_CELL = 'table, p, h1, h2, h3, h4, h5, h6, pre, blockquote, hr';

function isLayoutTable(table: HTMLTableElement): boolean {
  const rows = [...table.rows];
  if (rows.every((row) => row.cells.length <= 1)) return true;
  return [...table.querySelectorAll('td, th')].some((cell) => cell.closest('table') === table && (cell.querySelector(LAYOUT_CELL) !== null || /<br\s*\/?>\s*<br/i.test(cell.innerHTML)));
}

/** Layout tables become their cells as plain blocks, and a data table without thead gets a header row. */
function settleTables(root: Element): void {
  const doc = root.ownerDocument;
  for (const table of [...root.querySelectorAll('table')].reverse()) {
    // An inner table went with its outer layout table's cells; Readability's content is detached, so containment decides.
    if (!root.contains(table)) continue;
    if (isLayoutTable(table)) {
      const blocks = doc.createElement('div');
      if (table.caption) {
        const caption = doc.createElement('p');
        caption.append(...table.caption.childNodes);
        blocks.append(caption);
      }
      for (const cell of table.querySelectorAll('td, th')) {
        if (cell.closest('table') !== table) continue;
        const block = doc.createElement('div');
        block.append(...cell.childNodes);
        blocks.append(block);
      }
      table.replaceWith(blocks);
    } else if (!table.tHead) {
      const first = table.rows[0];
      if (!first) continue;
      for (const cell of [...first.cells]) {
        if (cell.tagName === 'TH') continue;
        const header = doc.createElement('th');
        header.append(...cell.childNodes);
        cell.replaceWith(header);
      }
    }
  }
}

const FOOTNOTE_MARK = /^(?:\[?\(?\d{1,4}\)?\]?|¶|#|§|↑|\^|🔗|\[[^\]]{1,12}\])$/u;
const CODE_LANGUAGE = /(?:^|\s)(?:language-|lang-|highlight-source-|highlight-)([A-Za-z0-9_+#]{1,30})(?=\s|$)/;
const BRUSH = /brush:\s*([A-Za-z0-9_+#]{1,30})/;

function codeLanguage(pre: Element): string {
  for (const element of [pre, ...pre.querySelectorAll('code')]) {
    const classes = element.getAttribute('class') ?? '';
    const match = CODE_LANGUAGE.exec(classes) ?? BRUSH.exec(classes);
    if (match) return match[1]!;
  }
  return '';
}

function codeText(node: Node): string {
  let out = '';
  const walk = (current: Node) => {
    if (current.nodeType === 3) out += current.nodeValue ?? '';
    else if (current.nodeType === 1) {
      const element = current as Element;
      if (element.tagName === 'BR') {
        out += '\n';
        return;
      }
      for (const child of element.childNodes) walk(child);
      const lineEnd = ['DIV', 'P', 'LI'].includes(element.tagName) || (element.getAttribute('class') ?? '').split(/\s+/).includes('line');
      if (lineEnd && current !== node && !out.endsWith('\n')) out += '\n';
    }
  };
  walk(node);
  return out.replace(/\n$/, '');
}

type Conversion = { markdown: string; images: ClipImage[] };

/** The Markdown of `root` with our rules; pictures numbered by address in order of first use. */
function toMarkdown(root: Element, pageUrl: string, base: string): Conversion {
  const images: ClipImage[] = [];
  const numbers = new Map<string, number>();
  const number = (src: string, alt: string, caption?: string) => {
    let index = numbers.get(src);
    if (index === undefined) {
      index = images.length;
      numbers.set(src, index);
      images.push(caption ? { src, alt, caption } : { src, alt });
    } else if (caption && !images[index]!.caption) images[index]!.caption = caption;
    return index;
  };
  const page = resolve(pageUrl, pageUrl);

  const service = new TurndownService({
    headingStyle: 'atx', hr: '---', bulletListMarker: '-', codeBlockStyle: 'fenced', emDelimiter: '*', strongDelimiter: '**',
    keepReplacement: (_content, node) => `\n\n${(node as Element).outerHTML}\n\n`,
  });
  service.use([tables, taskListItems, strikethrough]);
  const baseEscape = service.escape.bind(service);
  service.escape = (value: string) => baseEscape(value).replace(/(^|[^\\])(?=[<$=|])/g, '$1\\').replace(/(^|[^\\])!$/, '$1\\!');
  service.remove(['button', 'input', 'select', 'textarea', 'video', 'audio', 'source', 'track', 'map', 'area']);

  service.addRule('strike', {
    filter: (node) => ['DEL', 'S', 'STRIKE'].includes(node.nodeName),
    replacement: (content) => (content === '' ? '' : `~~${content}~~`),
  });
  service.addRule('looseRow', {
    filter: (node) => ['TR', 'TD', 'TH'].includes(node.nodeName) && node.closest('table') === null,
    replacement: (content) => `\n\n${content}\n\n`,
  });
  service.addRule('cell', {
    filter: ['th', 'td'],
    replacement: (content, node) => {
      const cell = node as HTMLTableCellElement;
      const prefix = cell.cellIndex === 0 || cell.previousElementSibling === null ? '| ' : ' ';
      return `${prefix}${content.replace(/\n+/g, ' ').trim().replace(/(^|[^\\])\|/g, '$1\\|')} |`;
    },
  });
  service.addRule('fence', {
    filter: (node) => node.nodeName === 'PRE',
    replacement: (_content, node) => {
      const code = codeText(node);
      if (code.trim() === '') return '';
      const longest = Math.max(0, ...[...code.matchAll(/`+/g)].map((match) => match[0].length));
      const fence = '`'.repeat(Math.max(3, longest + 1));
      return `\n\n${fence}${codeLanguage(node as Element)}\n${code}\n${fence}\n\n`;
    },
  });
  service.addRule('item', {
    filter: 'li',
    replacement: (content, node) => {
      const item = node as HTMLLIElement;
      const list = item.parentElement;
      let marker = '- ';
      if (list?.nodeName === 'OL') {
        const start = Number.parseInt(list.getAttribute('start') ?? '1', 10);
        const position = [...list.children].filter((child) => child.nodeName === 'LI').indexOf(item);
        marker = `${(Number.isFinite(start) ? start : 1) + position}. `;
      }
      let body = content.replace(/^\n+/, '').replace(/\n+$/, '');
      const paragraphs = body.split(/\n\n+/);
      if (paragraphs.length > 1 && paragraphs.every((part) => !part.includes('\n') && !/^(?:[-*+>#|]|\d+[.)]|```|~~~)/.test(part))) body = paragraphs.join(' ');
      const indent = ' '.repeat(marker.length);
      body = body.replace(/\n(?=.)/g, `\n${indent}`);
      return `${marker}${body}${item.nextElementSibling ? '\n' : ''}`;
    },
  });
  service.addRule('link', {
    filter: (node) => node.nodeName === 'A' && (node as Element).hasAttribute('href'),
    replacement: (content, node) => {
      const href = (node as Element).getAttribute('href') ?? '';
      const target = resolve(href, base);
      const inPage = href.trim().startsWith('#') || (target !== null && page !== null && target.hash !== '' && target.origin === page.origin && target.pathname === page.pathname && target.search === page.search);
      const label = content.trim();
      if (inPage) return FOOTNOTE_MARK.test(collapse(node.textContent ?? '')) ? '' : content;
      if (target === null || label === '' || !['http:', 'https:', 'mailto:'].includes(target.protocol)) return content;
      return `[${content}](${escapeTarget(target.href)})`;
    },
  });
  const pictureMarkdown = (picture: Element, caption?: string): string => {
    const alt = cut(collapse(picture.getAttribute('alt') ?? ''), ALT);
    if (isTiny(picture)) return service.escape(alt);
    const src = pictureSource(picture, base);
    if (src === null || !isWeb(src)) return '';
    const index = number(src.href, alt, caption);
    return `![${escapeLabel(alt)}](zq-clip:${index}${caption ? ` "${escapeTitle(caption)}"` : ''})`;
  };
  service.addRule('picture', { filter: 'img', replacement: (_content, node) => pictureMarkdown(node as Element) });
  service.addRule('figure', {
    filter: (node) => {
      if (node.nodeName !== 'FIGURE') return false;
      const pictures = [...node.querySelectorAll('img')].filter((picture) => !isTiny(picture));
      const caption = node.querySelector('figcaption');
      if (pictures.length !== 1 || !caption || collapse(caption.textContent ?? '') === '') return false;
      if (node.querySelector('table, pre, blockquote, ul, ol')) return false;
      const rest = node.cloneNode(true) as Element;
      rest.querySelector('figcaption')?.remove();
      return collapse(rest.textContent ?? '') === '';
    },
    replacement: (_content, node) => {
      const caption = cut(collapse(node.querySelector('figcaption')!.textContent ?? ''), CAPTION);
      const picture = [...node.querySelectorAll('img')].find((candidate) => !isTiny(candidate))!;
      const markdown = pictureMarkdown(picture, caption);
      return markdown === '' ? '' : `\n\n${markdown}\n\n`;
    },
  });

  settleTables(root);
  unbracketNumberedLinks(root, page);
  const markdown = service.turndown(root as HTMLElement).replace(/\n{3,}/g, '\n\n').trim();
  return renumber(markdown, images);
}

/** Drops the brackets a page writes around a numbered in-page link ("[<a href="#n1">1</a>]"), which the link rule removes. */
function unbracketNumberedLinks(root: Element, page: URL | null): void {
  for (const link of root.querySelectorAll('a[href]')) {
    const href = link.getAttribute('href') ?? '';
    const target = page ? resolve(href, page.href) : null;
    const inPage = href.trim().startsWith('#') || (target !== null && page !== null && target.hash !== '' && target.origin === page.origin && target.pathname === page.pathname && target.search === page.search);
    if (!inPage || !/^\d{1,4}$/.test(collapse(link.textContent ?? ''))) continue;
    const before = link.previousSibling;
    const after = link.nextSibling;
    if (before?.nodeType !== 3 || after?.nodeType !== 3 || !/\[\s*$/.test(before.nodeValue ?? '') || !/^\s*\]/.test(after.nodeValue ?? '')) continue;
    before.nodeValue = (before.nodeValue ?? '').replace(/\[\s*$/, '');
    after.nodeValue = (after.nodeValue ?? '').replace(/^\s*\]/, '');
  }
}

/** Pictures renumbered in order of first use; those no longer used are dropped. */
function renumber(markdown: string, images: readonly ClipImage[]): Conversion {
  const order = new Map<number, number>();
  const out = markdown.replace(/\]\(zq-clip:(\d+)/g, (_match, digits: string) => {
    const old = Number(digits);
    let next = order.get(old);
    if (next === undefined) {
      next = order.size;
      order.set(old, next);
    }
    return `](zq-clip:${next}`;
  });
  const kept: ClipImage[] = [];
  for (const [old, next] of order) if (images[old]) kept[next] = images[old];
  return { markdown: out, images: kept };
}

/** The file stem used to tell two sizes of the same picture apart from two pictures. */
function pictureStem(address: URL): string {
  const file = decodeURIComponentSafe(address.pathname.split('/').pop() ?? '');
  return file.replace(/^\d{2,4}px-/, '').replace(/(\.[A-Za-z0-9]+)+$/, '').replace(/(?:[-_]\d+x\d+|@\dx)$/, '');
}

function decodeURIComponentSafe(value: string): string {
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}

function samePicture(a: URL, b: URL): boolean {
  if (a.origin === b.origin && a.pathname === b.pathname) return true;
  const stem = pictureStem(a);
  return stem.length >= 12 && stem === pictureStem(b);
}

/** The text of the content with a paragraph break after each block. */
function blockText(root: Element): string {
  const clone = root.cloneNode(true) as Element;
  for (const block of clone.querySelectorAll('p, div, li, h1, h2, h3, h4, h5, h6, pre, blockquote, tr, br, section, article')) block.after('\n\n');
  return clone.textContent ?? '';
}

/**
 * The clip of a page, or null when it has no main text. `check` is an extra safety test of the
 * Markdown; an unsafe result falls back to the plain text without pictures.
 */
export function clipHtml(html: string, url: string, mode: ClipMode, check?: (markdown: string) => boolean): Clip | null {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const given = doc.querySelector('base[href]');
  const fromBase = resolve(given?.getAttribute('href'), url);
  const base = fromBase && isWeb(fromBase) ? fromBase.href : url;
  for (const element of doc.querySelectorAll('base')) element.remove();
  const baseElement = doc.createElement('base');
  baseElement.setAttribute('href', base);
  doc.head.prepend(baseElement);

  const metadata = readMetadata(doc);
  clean(doc);

  let content: Element;
  let article: { title?: string | null; byline?: string | null; siteName?: string | null; publishedTime?: string | null; excerpt?: string | null } = {};
  if (mode === 'main') {
    const found = new Readability(doc, { keepClasses: true, serializer: (node: Node) => node as Element }).parse() as (typeof article & { content: Element | null }) | null;
    if (!found?.content || collapse(found.content.textContent ?? '') === '') return null;
    content = found.content;
    article = found;
  } else {
    content = doc.body;
  }

  let { markdown, images } = toMarkdown(content, url, base);
  if (mode === 'main' && metadata.article && metadata.image !== '') {
    const lead = resolve(metadata.image, base);
    if (lead && isWeb(lead) && !images.some((image) => samePicture(new URL(image.src), lead))) {
      const shifted = markdown.replace(/\]\(zq-clip:(\d+)/g, (_match, digits: string) => `](zq-clip:${Number(digits) + 1}`);
      markdown = `![](zq-clip:0)\n\n${shifted}`;
      images = [{ src: lead.href, alt: '' }, ...images];
    }
  }
  if (!isSafeMarkdown(markdown) || (check && !check(markdown))) {
    markdown = plainMarkdown(blockText(content));
    images = [];
  }
  if (markdown === '') return null;
  const field = (value: string | null | undefined) => cut(collapse(value ?? ''), FIELD);
  return {
    title: metadata.title || field(article.title),
    byline: metadata.byline || field(article.byline),
    siteName: metadata.siteName || field(article.siteName),
    published: metadata.published || field(article.publishedTime),
    description: metadata.description || field(article.excerpt),
    markdown,
    images,
  };
}
