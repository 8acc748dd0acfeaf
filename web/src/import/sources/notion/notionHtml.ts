// A Notion HTML page to our Markdown. Notion writes its blocks as classed elements (to-do lists,
// toggles, callouts, equations, column lists, highlight classes); they are first rewritten in the
// inert document into the forms the shared rich HTML conversion already reads, and the column
// layouts, which it has no form for, are converted column by column and put back by a marker.
import { TEXT_COLORS, type PaletteColor } from '../../../editor/colorPalette';
import { normalizeColumnWidths } from '../../../syntax/blocks';
import { richHtmlToMarkdown } from '../../richHtml';
import { calloutKind } from '../markdown/shared';

export interface NotionHtmlLinks {
  /** The blob key of an attachment at this address (relative to the page), or null. */
  attachment(path: string): string | null;
  /** What a link to another page becomes: its title, "dead" when the page is not in the export, "table" for a database CSV, or null when the address is not a page. */
  page(href: string): { title: string } | 'dead' | 'table' | null;
}

export interface NotionHtmlPage {
  /** The text of the page's title heading, or null when it has none. */
  title: string | null;
  markdown: string;
  tags: string[];
  counts: NotionHtmlCounts;
}

export interface NotionHtmlCounts {
  callouts: number;
  columns: number;
  colors: number;
  noteLinks: number;
  deadLinks: number;
}

const MAX_DEPTH = 64;
const MAX_COLUMNS = 5;
// Marks where a converted column layout goes back into the page's Markdown; private use, never in a page.
const MARK = '\uE101';

const NOTION_COLORS: Readonly<Record<string, PaletteColor>> = {
  gray: 'gray', brown: 'orange', orange: 'orange', yellow: 'yellow', green: 'green', teal: 'teal', blue: 'blue', purple: 'purple', pink: 'pink', red: 'red',
};

const classes = (element: Element): string[] => (element.getAttribute('class') ?? '').split(/\s+/).filter((name) => name !== '');
const hasClass = (element: Element, name: string): boolean => classes(element).includes(name);
const textOf = (node: Node | null | undefined): string => (node?.textContent ?? '').replace(/\s+/g, ' ').trim();

function replaceWith(element: Element, replacement: Node | readonly Node[]): void {
  const nodes = Array.isArray(replacement) ? replacement : [replacement as Node];
  element.replaceWith(...nodes);
}

function unwrap(element: Element): void {
  element.replaceWith(...element.childNodes);
}

function make(document: Document, tag: string, attributes: Record<string, string> = {}, children: readonly Node[] = []): Element {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
  element.append(...children);
  return element;
}

/** Elements nested past the depth any page needs keep only their text, so a forged page cannot exhaust the walk. */
function flattenDeep(root: Element): void {
  const walk = (element: Element, depth: number) => {
    for (let child = element.firstElementChild; child !== null; ) {
      const next = child.nextElementSibling;
      if (depth >= MAX_DEPTH) child.replaceWith(child.ownerDocument.createTextNode(child.textContent ?? ''));
      else if (child.firstElementChild !== null) walk(child, depth + 1);
      child = next;
    }
  };
  walk(root, 1);
}

/** A select or checkbox cell's value as Notion shows it; null when the cell is neither. */
function cellValue(cell: Element): string | null {
  const box = cell.querySelector('.checkbox');
  if (box) return hasClass(box, 'checkbox-on') ? 'Yes' : 'No';
  const selected = [...cell.querySelectorAll('.selected-value')];
  if (selected.length > 0) return selected.map(textOf).filter((value) => value !== '').join(', ');
  return null;
}

/** The header's properties as "Name: value" lines, and the tags a Tags property gives. */
function properties(document: Document, table: Element, tags: string[]): Element | null {
  const lines: Node[] = [];
  for (const row of table.querySelectorAll('tr')) {
    const name = textOf(row.querySelector('th'));
    const cell = row.querySelector('td');
    if (name === '' || !cell) continue;
    const selected = [...cell.querySelectorAll('.selected-value')].map(textOf).filter((value) => value !== '');
    if (/^tags?$/i.test(name)) for (const tag of selected.length > 0 ? selected : textOf(cell).split(',')) if (tag.trim() !== '') tags.push(tag.trim());
    const value = cellValue(cell) ?? textOf(cell);
    if (lines.length > 0) lines.push(document.createElement('br'));
    lines.push(document.createTextNode(`${name}: ${value}`));
  }
  return lines.length > 0 ? make(document, 'p', {}, lines) : null;
}

/** The colour class of a highlight or coloured span ("red", "blue_background", "default"), or null. */
function colorClass(element: Element): string | null {
  const declared = element.getAttribute('data-notion-highlight');
  if (declared) return declared;
  const named = classes(element).find((name) => name.startsWith('highlight-'));
  return named ? named.slice('highlight-'.length) : null;
}

function recolor(element: Element, counts: NotionHtmlCounts): void {
  const name = colorClass(element);
  const document = element.ownerDocument;
  if (name === null) {
    if (element.localName === 'mark') counts.colors += 1;
    return;
  }
  const background = name.endsWith('_background');
  const palette = NOTION_COLORS[name.replace(/_background$/, '')];
  if (!palette) {
    unwrap(element);
    return;
  }
  counts.colors += 1;
  const style = background ? `background-color: ${TEXT_COLORS[palette]}` : `color: ${TEXT_COLORS[palette]}`;
  replaceWith(element, make(document, 'span', { style }, [...element.childNodes]));
}

const underlined = (element: Element): boolean => /border-bottom|text-decoration[^;]*underline/i.test(element.getAttribute('style') ?? '');

/** Lists Notion writes one item per element, joined back so they read as one list. */
function joinAdjacentLists(root: Element): void {
  for (const list of [...root.querySelectorAll('ul, ol')]) {
    if (!root.contains(list)) continue;
    let next = list.nextSibling;
    while (next && next.nodeType === 3 && (next.nodeValue ?? '').trim() === '') next = next.nextSibling;
    while (next && next.nodeType === 1 && (next as Element).localName === list.localName && classes(next as Element).join(' ') === classes(list).join(' ')) {
      const following = next as Element;
      list.append(...following.childNodes);
      next = following.nextSibling;
      following.remove();
      while (next && next.nodeType === 3 && (next.nodeValue ?? '').trim() === '') next = next.nextSibling;
    }
  }
}

function columnRatio(column: Element): number | null {
  const style = column.getAttribute('style') ?? '';
  const product = /\*\s*([\d.]+)\s*\)\s*;?\s*$/.exec(style) ?? /\*\s*([\d.]+)\s*\)/.exec(style);
  if (product) return Number(product[1]);
  const percent = /width\s*:\s*([\d.]+)%/.exec(style);
  return percent ? Number(percent[1]) / 100 : null;
}

function quoteLines(text: string, depth: number): string {
  const prefix = '> '.repeat(depth).trimEnd();
  return text
    .split('\n')
    .map((line) => (line === '' ? prefix : `${prefix} ${line}`))
    .join('\n');
}

interface Run {
  links: NotionHtmlLinks;
  counts: NotionHtmlCounts;
  layouts: string[];
}

/** Rewrites Notion's blocks under `root` in place into the shapes the shared conversion reads. */
function rewrite(root: Element, run: Run): void {
  const document = root.ownerDocument;
  for (const element of [...root.querySelectorAll('script, style, link, noscript, template, meta')]) element.remove();

  // Column layouts first, outermost only: each column is converted on its own and kept aside.
  for (const list of [...root.querySelectorAll('.column-list')]) {
    if (!root.contains(list) || list.parentElement?.closest('.column-list')) continue;
    const columns = [...list.children].filter((child) => hasClass(child, 'column'));
    if (columns.length < 2) {
      unwrap(list);
      continue;
    }
    const kept = columns.slice(0, MAX_COLUMNS);
    const ratios: (number | null)[] = kept.map(columnRatio);
    for (const extra of columns.slice(MAX_COLUMNS)) {
      kept[MAX_COLUMNS - 1]!.append(...extra.childNodes);
      const ratio = columnRatio(extra);
      ratios[MAX_COLUMNS - 1] = ratios[MAX_COLUMNS - 1] !== null && ratio !== null ? ratios[MAX_COLUMNS - 1]! + ratio : null;
    }
    const widths = ratios.every((ratio) => ratio !== null) ? normalizeColumnWidths(ratios) : null;
    const bodies = kept.map((column, index) => {
      const body = convert(column, run);
      const head = widths ? `[!col|${widths[index]}]+` : '[!col]+';
      return quoteLines(body === '' ? head : `${head}\n${body}`, 2);
    });
    run.counts.columns += 1;
    run.layouts.push(`> [!columns]+\n${bodies.join('\n>\n')}`);
    replaceWith(list, make(document, 'p', {}, [document.createTextNode(`${MARK}${run.layouts.length - 1}${MARK}`)]));
  }

  for (const icon of [...root.querySelectorAll('.icon, .page-header-icon')]) if (!icon.closest('aside, .callout')) icon.remove();

  for (const element of [...root.querySelectorAll('mark, [data-notion-highlight], [class*="highlight-"]')]) recolor(element, run.counts);
  for (const element of [...root.querySelectorAll('span[style]')]) {
    if (underlined(element)) replaceWith(element, make(document, 'u', {}, [...element.childNodes]));
  }

  for (const token of [...root.querySelectorAll('.notion-text-equation-token')]) {
    const tex = token.querySelector('annotation');
    replaceWith(token, make(document, 'span', { class: 'math-inline' }, [document.createTextNode(tex ? (tex.textContent ?? '') : textOf(token))]));
  }
  for (const figure of [...root.querySelectorAll('figure.equation')]) {
    const tex = figure.querySelector('annotation');
    replaceWith(figure, make(document, 'div', { class: 'math-block' }, [document.createTextNode(tex ? (tex.textContent ?? '') : textOf(figure))]));
  }

  for (const pre of [...root.querySelectorAll('pre')]) {
    const code = pre.querySelector('code');
    const declared = pre.getAttribute('data-notion-code-syntax') ?? code?.getAttribute('data-notion-code-syntax') ?? /(?:^|\s)language-(.+)$/.exec(code?.getAttribute('class') ?? pre.getAttribute('class') ?? '')?.[1] ?? '';
    const language = /^plain\s*text$/i.test(declared.trim()) ? 'text' : declared.trim().toLowerCase().replace(/\s+/g, '-');
    pre.setAttribute('data-language', language);
  }

  for (const list of [...root.querySelectorAll('ul.to-do-list')]) {
    list.setAttribute('class', 'checklist');
    for (const item of list.children) {
      const box = item.querySelector('.checkbox');
      if (box && hasClass(box, 'checkbox-on')) item.setAttribute('class', 'checked');
      box?.remove();
    }
  }

  // Toggles: a toggle heading keeps its heading; any other toggle becomes a fold callout.
  for (const list of [...root.querySelectorAll('ul.toggle')]) {
    const items = [...list.children].flatMap((item) => [...item.childNodes]);
    replaceWith(list, items);
  }
  for (const details of [...root.querySelectorAll('details')].reverse()) {
    const summary = [...details.children].find((child) => child.localName === 'summary');
    const heading = summary?.querySelector('h1, h2, h3, h4, h5, h6');
    summary?.remove();
    if (heading) {
      replaceWith(details, [heading, ...details.childNodes]);
      continue;
    }
    // The summary is the title; a heading among the content stays in it.
    const callout = make(document, 'div', { class: details.hasAttribute('open') ? 'callout' : 'callout collapsed', 'data-callout-type': 'fold', 'data-callout-title': textOf(summary) });
    callout.append(...details.childNodes);
    replaceWith(details, callout);
  }

  for (const callout of [...root.querySelectorAll('aside, figure.callout')].reverse()) {
    const icon = callout.querySelector('.icon');
    const emoji = textOf(icon) || textOf(callout).slice(0, 2);
    icon?.closest('div:not(.callout), span')?.remove();
    icon?.remove();
    run.counts.callouts += 1;
    // A Notion callout has no title: a heading inside it is part of its body.
    replaceWith(callout, make(document, 'div', { class: 'callout', 'data-callout-type': calloutKind(emoji).kind, 'data-callout-title': '' }, [...callout.childNodes]));
  }

  for (const figure of [...root.querySelectorAll('figure')]) {
    const caption = [...figure.children].find((child) => child.localName === 'figcaption');
    const picture = figure.querySelector('img');
    const bookmark = figure.querySelector('a.bookmark, .bookmark a') ?? (hasClass(figure, 'bookmark') ? figure.querySelector('a') : null);
    if (picture) {
      const src = picture.getAttribute('src') ?? '';
      const alt = textOf(caption) || (picture.getAttribute('alt') ?? '').trim() || decodeName(src);
      replaceWith(figure, make(document, 'p', {}, [make(document, 'img', { src, alt })]));
    } else if (bookmark) {
      const title = textOf(bookmark.querySelector('.bookmark-title')) || bookmark.getAttribute('href') || '';
      replaceWith(figure, make(document, 'p', {}, [make(document, 'a', { href: bookmark.getAttribute('href') ?? '' }, [document.createTextNode(title)])]));
    } else if (figure.querySelector('.source a') && !figure.querySelector('pre')) {
      const anchor = figure.querySelector('.source a')!;
      const href = anchor.getAttribute('href') ?? '';
      replaceWith(figure, make(document, 'p', {}, [make(document, 'a', { href }, [document.createTextNode(textOf(anchor) || decodeName(href))])]));
    } else if (caption) {
      replaceWith(caption, make(document, 'p', {}, [...caption.childNodes]));
    }
  }

  // Tables: a head makes the first row the header; check boxes and selects read as their values.
  for (const table of [...root.querySelectorAll('table')]) {
    const head = table.querySelector('thead');
    if (head) for (const cell of [...head.querySelectorAll('td')]) replaceWith(cell, make(document, 'th', {}, [...cell.childNodes]));
    for (const cell of [...table.querySelectorAll('td, th')]) {
      const value = cellValue(cell);
      if (value !== null) cell.replaceChildren(document.createTextNode(value));
    }
  }

  for (const anchor of [...root.querySelectorAll('a[href]')]) {
    if (anchor.parentElement?.closest('a')) continue;
    const target = run.links.page(anchor.getAttribute('href') ?? '');
    if (target === null) continue;
    // A page with no title at all cannot be named by a note-link either: the link keeps its text.
    if (target === 'dead' || target === 'table' || target.title.trim() === '') {
      if (target === 'dead') run.counts.deadLinks += 1;
      unwrap(anchor);
      continue;
    }
    run.counts.noteLinks += 1;
    anchor.setAttribute('href', `${encodeURIComponent(target.title.replace(/[[\]|\n]/g, ' ')) || 'page'}.html`);
    anchor.setAttribute('data-title', target.title);
  }

  joinAdjacentLists(root);
}

function decodeName(address: string): string {
  const last = address.split(/[?#]/)[0]!.split('/').pop() ?? '';
  try {
    return decodeURIComponent(last);
  } catch {
    return last;
  }
}

/** One element's content as Markdown, with column layouts put back in place. */
function convert(root: Element, run: Run): string {
  rewrite(root, run);
  const titles = new Map<string, string>();
  for (const anchor of root.querySelectorAll('a[data-title]')) titles.set(decodeName(anchor.getAttribute('href') ?? ''), anchor.getAttribute('data-title') ?? '');
  // The rewritten tree is walked as it stands: parsing its serialised form again cost as much as the rest of the page.
  const { markdown } = richHtmlToMarkdown(root, {
    attachment: (path) => run.links.attachment(path),
    noteTitle: (path) => titles.get(path.split('/').pop() ?? path) ?? null,
    // Notion indents an item's further blocks by four spaces, an ordered item's by its marker when wider.
    itemIndent: 4,
  });
  return markdown.replace(new RegExp(`${MARK}(\\d+)${MARK}`, 'g'), (whole, index: string) => run.layouts[Number(index)] ?? whole);
}

/** The text of a page's title heading, read without parsing the whole page; null when it has none. */
export function notionPageTitle(html: string): string | null {
  const match = /<h1\b[^>]*\bclass="[^"]*\bpage-title\b[^"]*"[^>]*>([\s\S]*?)<\/h1>/i.exec(html);
  if (!match) return null;
  return textOf(new DOMParser().parseFromString(match[1]!, 'text/html').body);
}

/** Converts one exported Notion HTML page; never fails (what it cannot read keeps its text). */
export function notionHtmlToMarkdown(html: string, links: NotionHtmlLinks): NotionHtmlPage {
  // A template's content is inert (no script runs, no picture loads) and, unlike a document of its
  // own per page, shares one owner document whose parsed selectors every page reuses.
  const template = window.document.createElement('template');
  template.innerHTML = html;
  const page = template.content;
  const document = page.ownerDocument;
  const counts: NotionHtmlCounts = { callouts: 0, columns: 0, colors: 0, noteLinks: 0, deadLinks: 0 };
  const run: Run = { links, counts, layouts: [] };
  const article = page.querySelector('article.page') ?? page.querySelector('article') ?? page;
  const titleElement = article.querySelector('h1.page-title') ?? page.querySelector('h1.page-title');
  const title = titleElement ? textOf(titleElement) : null;
  const tags: string[] = [];
  const container = document.createElement('div');
  const header = article.querySelector('header');
  if (header) {
    const table = header.querySelector('table.properties');
    const lines = table ? properties(document, table, tags) : null;
    if (lines) container.append(lines);
    const description = header.querySelector('.page-description');
    if (description && textOf(description) !== '') container.append(make(document, 'p', {}, [...description.childNodes]));
    header.remove();
  }
  container.append(...article.childNodes);
  flattenDeep(container);
  const markdown = convert(container, run).replace(/\n{3,}/g, '\n\n').trim();
  return { title, markdown, tags, counts };
}
