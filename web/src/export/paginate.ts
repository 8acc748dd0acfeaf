// Cuts a note's printed document into sheets by script, for engines that cannot draw the page label
// in the page margin: every sheet is one paper page with its label in a footer. Blocks that do not
// fit are split where a reader expects it (paragraphs between words, tables between rows, lists
// between items, code between lines, quotations and callouts between their blocks) or moved whole,
// and headings stay with what follows them. Breaks are found by bisection over measured prefixes.
import { pageNumberText, sheetPageStyle, type PageNumbers } from '../settings/pagePrefs';
import type { Paper } from './printPaper';

/** Less body height than this left under a heading sends the heading to the next sheet. */
const HEADING_ROOM_PX = 52;
const FIT_SLACK_PX = 0.5;
const LONG_WORD = 36;
const WORD_PIECE = 12;
const CALLOUT_ROOM = 0.35;

const HEADINGS = new Set(['H1', 'H2', 'H3', 'H4', 'H5', 'H6']);
// Inline elements a line break never enters.
const ATOMIC = [
  'img', 'svg', 'math', 'input', 'button', 'audio', 'video', 'iframe', 'object', 'embed', 'canvas', 'picture',
  '.katex', '.zq-math', '.zq-favicon', '.zq-reminder-chip', '.zq-attachment-chip', '.zq-map-link', '.zq-spoiler', 'sup.footnote-ref',
].join(',');
const SITE_ICON = '.zq-favicon';
const CONTENT_MARKERS = 'img, svg, math, .katex, input, iframe, video, audio, canvas, object, embed';

type Token = { kind: 'text'; text: string; path: Element[] } | { kind: 'node'; node: Element; path: Element[] } | { kind: 'break'; path: Element[] };

interface Sheet {
  root: HTMLElement;
  page: HTMLElement;
  content: HTMLElement;
}

type Split = { rest: Element } | { requeue: Element[] } | null;

export interface PaginateOptions {
  paper: Paper;
  pageNumbers: PageNumbers;
  background: string;
}

/** Lays the frame's document out as sheets; answers the number of sheets. */
export function paginateDocument(doc: Document, options: PaginateOptions): number {
  return new Paginator(doc, options).run();
}

class Paginator {
  private readonly sheets: Sheet[] = [];
  private bodyHeight = 0;
  private readonly holder: HTMLElement;

  constructor(private readonly doc: Document, private readonly options: PaginateOptions) {
    this.holder = doc.body;
  }

  run(): number {
    const { doc, options } = this;
    const column = doc.querySelector<HTMLElement>('.page');
    const article = column?.querySelector<HTMLElement>('article.content');
    if (!column || !article) return 0;
    for (const callout of doc.querySelectorAll('details')) callout.open = true;
    this.replacePageRules();
    const style = doc.createElement('style');
    style.textContent = `${sheetPageStyle(options.pageNumbers, options.paper, options.background)}
.zq-sheet-body img, .zq-sheet-body video, .zq-sheet-body svg { max-height: ${options.paper.pictureHeight}mm; }
.zq-sheet-body pre { white-space: pre-wrap; overflow-wrap: anywhere; overflow: visible; }
.zq-sheet-body .zq-continued { list-style: none; }
.zq-sheet-body .zq-continued::marker { content: none; }
.zq-sheet-body .zq-continued::before { content: none !important; }`;
    doc.head.append(style);
    this.bodyHeight = this.measureBodyHeight();

    const first = this.newSheet(column);
    for (const child of [...column.children]) if (child !== article) first.page.insertBefore(child, first.content);
    const queue = [...article.children];
    column.remove();

    while (queue.length > 0) {
      const block = queue.shift()!;
      const sheet = this.current;
      if (this.sheets.length > 1 && sheet.content.childElementCount === 0 && isEmptyParagraph(block)) continue;
      const wasEmpty = this.isEmpty(sheet);
      sheet.content.append(block);
      if (this.fits()) {
        if (HEADINGS.has(block.tagName) && queue.length > 0 && this.room() < HEADING_ROOM_PX && !wasEmpty) this.startSheet();
        continue;
      }
      const split = this.split(block, wasEmpty);
      if (split && 'requeue' in split) {
        block.remove();
        queue.unshift(...split.requeue);
        continue;
      }
      if (split) {
        queue.unshift(split.rest);
        this.startSheet();
        continue;
      }
      if (wasEmpty) continue;
      block.remove();
      queue.unshift(block);
      this.startSheet();
    }

    const last = this.sheets.at(-1);
    if (this.sheets.length > 1 && last && this.isEmpty(last)) {
      last.root.remove();
      this.sheets.pop();
    }
    const total = this.sheets.length;
    this.sheets.forEach((sheet, index) => {
      const foot = doc.createElement('div');
      foot.className = 'zq-sheet-foot';
      foot.textContent = pageNumberText(options.pageNumbers, index + 1, total);
      sheet.root.append(foot);
    });
    return total;
  }

  private get current(): Sheet {
    return this.sheets[this.sheets.length - 1]!;
  }

  // The document's own page rules draw labels in the margins; sheets bring their own.
  private replacePageRules(): void {
    for (const sheet of [...this.doc.styleSheets]) {
      let rules: CSSRuleList;
      try {
        rules = sheet.cssRules;
      } catch {
        continue; // A sheet of another origin cannot be read; the document has none.
      }
      for (let index = rules.length - 1; index >= 0; index -= 1) if (rules[index]!.cssText.startsWith('@page')) sheet.deleteRule(index);
    }
  }

  private measureBodyHeight(): number {
    const probe = this.doc.createElement('div');
    probe.style.cssText = `position: absolute; visibility: hidden; left: 0; top: 0; width: 1px; height: ${this.options.paper.bodyHeight}mm;`;
    this.holder.append(probe);
    const measured = probe.getBoundingClientRect().height;
    probe.remove();
    return measured > 0 ? measured : this.options.paper.bodyHeightPx;
  }

  private newSheet(column: HTMLElement): Sheet {
    const root = this.doc.createElement('div');
    root.className = 'zq-sheet';
    const page = this.doc.createElement('div');
    page.className = `${column.className} zq-sheet-body`;
    const content = this.doc.createElement('article');
    content.className = 'content';
    page.append(content);
    root.append(page);
    this.holder.append(root);
    const sheet = { root, page, content };
    this.sheets.push(sheet);
    return sheet;
  }

  /** A new sheet; headings closing the old one come along, unless they are all it holds. */
  private startSheet(): void {
    const old = this.current;
    const trailing: Element[] = [];
    for (let child = old.content.lastElementChild; child && keepsWithNext(child); child = child.previousElementSibling) trailing.unshift(child);
    const holdsMore = old.content.childElementCount > trailing.length || old.page.firstElementChild !== old.content;
    const sheet = this.newSheet(old.page);
    if (trailing.length > 0 && holdsMore) sheet.content.append(...trailing);
  }

  private isEmpty(sheet: Sheet): boolean {
    return sheet.content.childElementCount === 0 && sheet.page.firstElementChild === sheet.content;
  }

  private fits(): boolean {
    return this.current.page.scrollHeight <= this.bodyHeight + FIT_SLACK_PX;
  }

  private room(): number {
    return this.bodyHeight - this.current.page.scrollHeight;
  }

  /** Splits `block` (already on the sheet, too tall) so that its first part fits; null when it cannot. */
  private split(block: Element, sheetWasEmpty: boolean): Split {
    if (block.classList.contains('vault-notes')) return this.unwrapVaultNotes(block);
    switch (block.tagName) {
      case 'P':
        return this.splitParagraph(block, sheetWasEmpty);
      case 'TABLE':
        return this.splitTable(block);
      case 'UL':
      case 'OL':
        return this.splitList(block, sheetWasEmpty);
      case 'PRE':
        return this.splitCode(block, sheetWasEmpty);
      case 'BLOCKQUOTE':
        return this.splitContainer(block, block, sheetWasEmpty);
    }
    if (block.matches('details.zq-callout')) return this.splitCallout(block, sheetWasEmpty);
    if (block.matches('section.footnotes')) return this.splitFootnotes(block, sheetWasEmpty);
    if (block.matches('section.contact-notes')) return this.splitContainer(block, block, sheetWasEmpty, 1);
    if (block.matches('section.contact-group')) return this.splitContactGroup(block);
    return null;
  }

  private unwrapVaultNotes(block: Element): Split {
    const children = [...block.children];
    if (children.length < 2) return null;
    const label = block.cloneNode(false) as Element;
    label.append(children[0]!);
    return { requeue: [label, ...children.slice(1)] };
  }

  // ---- paragraphs

  private splitParagraph(paragraph: Element, sheetWasEmpty: boolean): Split {
    const tokens = tokenize(paragraph);
    if (tokens.length < 2) return null;
    const original = [...paragraph.childNodes];
    const show = (from: number, to: number) => paragraph.replaceChildren(build(this.doc, tokens, from, to));
    const fitsWith = (count: number) => {
      show(0, count);
      return this.fits();
    };
    const giveUp = (): Split => {
      paragraph.replaceChildren(...original);
      return null;
    };
    let count = largest(1, tokens.length - 1, fitsWith);
    if (count === 0) return giveUp();
    while (count > 1 && (isSiteIcon(tokens[count - 1]!) || startsSuperscript(tokens[count]!))) count -= 1;

    if (tokens.some((token) => token.kind === 'break')) {
      const lineHeight = lineHeightOf(paragraph);
      const heightOf = (from: number, to: number) => {
        show(from, to);
        return paragraph.getBoundingClientRect().height;
      };
      const lineStart = lastBreakBefore(tokens, count);
      const lineEnd = nextBreakFrom(tokens, count);
      if (count !== lineStart) {
        const here = heightOf(lineStart, count);
        const carried = heightOf(count, lineEnd);
        if (here < 1.75 * lineHeight) {
          if (lineStart === 0) {
            if (!sheetWasEmpty) return giveUp();
          } else count = lineStart;
        } else if (carried < 1.75 * lineHeight) {
          let shortened = 0;
          if (here >= 2.75 * lineHeight) {
            const target = here - 0.75 * lineHeight;
            shortened = largest(lineStart + 1, count - 1, (candidate) => heightOf(lineStart, candidate) <= target);
            if (shortened !== 0 && heightOf(lineStart, shortened) < 1.75 * lineHeight) shortened = 0;
          }
          if (shortened !== 0) count = shortened;
          else if (lineStart === 0) {
            if (!sheetWasEmpty) return giveUp();
          } else count = lineStart;
        }
      }
    }

    const insideLine = tokens[count - 1]?.kind !== 'break' && tokens[count]?.kind !== 'break';
    let end = count;
    while (end > 0 && tokens[end - 1]!.kind === 'break') end -= 1;
    let start = count;
    while (start < tokens.length && tokens[start]!.kind === 'break') start += 1;
    if (end === 0 || start >= tokens.length) return giveUp();
    const rtl = this.doc.defaultView?.getComputedStyle(paragraph).direction === 'rtl';
    const rest = paragraph.cloneNode(false) as Element;
    rest.append(build(this.doc, tokens, start, tokens.length));
    trimEdge(rest, 'start');
    show(0, end);
    trimEdge(paragraph, 'end');
    if (!this.fits()) return giveUp();
    if (rtl && insideLine) rest.setAttribute('dir', 'rtl');
    return { rest };
  }

  // ---- tables

  private splitTable(table: Element): Split {
    const body = table.querySelector(':scope > tbody') ?? table;
    const allRows = [...body.children].filter((row) => row.tagName === 'TR');
    // Header rows written into the body (cells all "th") lead every part like a table head.
    let headRows = 0;
    while (headRows < allRows.length - 1 && isHeaderRow(allRows[headRows]!)) headRows += 1;
    const head = allRows.slice(0, headRows);
    const rows = allRows.slice(headRows);
    if (rows.length < 2) return null;
    for (const row of rows) row.remove();
    let placed = 0;
    for (const row of rows) {
      body.append(row);
      if (!this.fits()) {
        row.remove();
        break;
      }
      placed += 1;
    }
    if (placed === 0) {
      body.append(...rows);
      return null;
    }
    const rest = table.cloneNode(false) as Element;
    for (const part of table.querySelectorAll(':scope > colgroup, :scope > thead')) rest.append(part.cloneNode(true));
    const restBody = body === table ? rest : (body.cloneNode(false) as Element);
    if (restBody !== rest) rest.append(restBody);
    restBody.append(...head.map((row) => row.cloneNode(true)), ...rows.slice(placed));
    return { rest };
  }

  // ---- lists

  private splitList(list: Element, sheetWasEmpty: boolean): Split {
    const items = [...list.children].filter((child) => child.tagName === 'LI');
    if (items.length === 0) return null;
    for (const item of items) item.remove();
    let placed = 0;
    let continued: Element | null = null;
    for (const item of items) {
      list.append(item);
      if (this.fits()) {
        placed += 1;
        continue;
      }
      const nested = [...item.children].find((child) => child.tagName === 'UL' || child.tagName === 'OL');
      const nestedItems = nested ? [...nested.children].filter((child) => child.tagName === 'LI').length : 0;
      if (nested && nestedItems >= 2 && (placed > 0 || sheetWasEmpty || items.length === 1)) {
        const inner = this.splitList(nested, false);
        if (inner && 'rest' in inner) {
          continued = item.cloneNode(false) as Element;
          continued.classList.add('zq-continued');
          continued.append(inner.rest);
          break;
        }
      }
      item.remove();
      break;
    }
    const splitInside = continued !== null;
    if (placed === 0 && !splitInside) {
      list.replaceChildren(...items);
      return null;
    }
    const rest = list.cloneNode(false) as Element;
    if (continued) rest.append(continued);
    rest.append(...items.slice(placed + (splitInside ? 1 : 0)));
    if (rest.childElementCount === 0) return null;
    if (list.tagName === 'OL') rest.setAttribute('start', String(startOf(list) + placed));
    return { rest };
  }

  // ---- code

  private splitCode(pre: Element, sheetWasEmpty: boolean): Split {
    const code = pre.querySelector(':scope > code') ?? pre;
    const lines = codeLines(this.doc, code);
    if (lines.length < (sheetWasEmpty ? 2 : 4)) return null;
    const original = [...code.childNodes];
    const show = (target: Element, from: number, to: number) => {
      const parts: Node[] = [];
      for (let index = from; index < to; index += 1) {
        if (index > from) parts.push(this.doc.createTextNode('\n'));
        parts.push(...[...lines[index]!.childNodes].map((node) => node.cloneNode(true)));
      }
      target.replaceChildren(...parts);
    };
    const least = sheetWasEmpty ? 1 : 3;
    const count = largest(least, lines.length - 1, (candidate) => {
      show(code, 0, candidate);
      return this.fits();
    });
    if (count === 0) {
      code.replaceChildren(...original);
      return null;
    }
    show(code, 0, count);
    const rest = pre.cloneNode(false) as Element;
    const restCode = code === pre ? rest : code.cloneNode(false) as Element;
    if (restCode !== rest) rest.append(restCode);
    show(restCode, count, lines.length);
    return { rest };
  }

  // ---- blocks of blocks

  /** Moves `holder`'s child blocks out from the end until the rest fits; a paragraph or list at the break may split. */
  private splitContainer(block: Element, holder: Element, sheetWasEmpty: boolean, keep = 0): Split {
    const children = [...holder.children].slice(keep);
    if (children.length === 0) return null;
    for (const child of children) child.remove();
    let placed = 0;
    let carried: Element | null = null;
    for (const child of children) {
      holder.append(child);
      if (this.fits()) {
        placed += 1;
        continue;
      }
      const inner = child.tagName === 'P' ? this.splitParagraph(child, false) : child.tagName === 'UL' || child.tagName === 'OL' ? this.splitList(child, false) : null;
      if (inner && 'rest' in inner) carried = inner.rest;
      else child.remove();
      break;
    }
    if (placed === 0 && carried === null) {
      for (const child of children) holder.append(child);
      return null;
    }
    const rest = block.cloneNode(false) as Element;
    let restHolder = rest;
    if (holder !== block) {
      for (const part of [...block.children]) {
        if (part === holder) {
          restHolder = holder.cloneNode(false) as Element;
          rest.append(restHolder);
        } else rest.append(decorate(part.cloneNode(true) as Element, block));
      }
    }
    if (carried) restHolder.append(carried);
    restHolder.append(...children.slice(placed + (carried ? 1 : 0)));
    if (!sheetWasEmpty && restHolder.childElementCount === 0) return null;
    return { rest };
  }

  private splitCallout(callout: Element, sheetWasEmpty: boolean): Split {
    const body = callout.querySelector(':scope > .zq-callout-body');
    if (!body || callout.classList.contains('zq-callout-kanban')) return null;
    callout.remove();
    const free = this.room();
    this.current.content.append(callout);
    if (free < CALLOUT_ROOM * this.bodyHeight) return null;
    return this.splitContainer(callout, body, sheetWasEmpty);
  }

  private splitFootnotes(section: Element, sheetWasEmpty: boolean): Split {
    const list = section.querySelector(':scope > ol');
    if (!list) return null;
    const inner = this.splitList(list, sheetWasEmpty);
    if (!inner || !('rest' in inner)) return null;
    const rest = section.cloneNode(false) as HTMLElement;
    rest.style.marginTop = '0';
    rest.style.paddingTop = '0';
    rest.style.borderTop = '0';
    rest.append(inner.rest);
    return { rest };
  }

  private splitContactGroup(group: Element): Split {
    const rows = group.querySelector(':scope > dl');
    if (!rows) return null;
    const entries = [...rows.children];
    if (entries.length < 2) return null;
    for (const entry of entries) entry.remove();
    let placed = 0;
    for (const entry of entries) {
      rows.append(entry);
      if (!this.fits()) {
        entry.remove();
        break;
      }
      placed += 1;
    }
    if (placed === 0) {
      rows.append(...entries);
      return null;
    }
    const rest = group.cloneNode(false) as Element;
    const restRows = rows.cloneNode(false) as Element;
    restRows.append(...entries.slice(placed));
    rest.append(restRows);
    return { rest };
  }
}

const isHeaderRow = (row: Element): boolean => row.children.length > 0 && [...row.children].every((cell) => cell.tagName === 'TH');

// A callout's continuation keeps its title for the layout, hidden.
function decorate(part: Element, block: Element): Element {
  if (block.matches('details.zq-callout') && part.tagName === 'SUMMARY') (part as HTMLElement).style.display = 'none';
  return part;
}

function keepsWithNext(element: Element): boolean {
  if (HEADINGS.has(element.tagName)) return true;
  return element.classList.contains('vault-notes') && element.childElementCount === 1 && element.textContent?.trim() !== '' && element.firstElementChild?.tagName === 'P';
}

function isEmptyParagraph(block: Element): boolean {
  return block.tagName === 'P' && (block.textContent ?? '').trim() === '' && block.querySelector(CONTENT_MARKERS) === null;
}

/** The largest n in [low, high] for which `fits` holds, assuming it holds for every smaller n; 0 when none. */
function largest(low: number, high: number, fits: (count: number) => boolean): number {
  if (high < low || !fits(low)) return 0;
  let good = low;
  let bad = high + 1;
  while (bad - good > 1) {
    const middle = Math.floor((good + bad) / 2);
    if (fits(middle)) good = middle;
    else bad = middle;
  }
  return good;
}

function startOf(list: Element): number {
  const start = Number.parseInt(list.getAttribute('start') ?? '1', 10);
  return Number.isFinite(start) ? start : 1;
}

function lineHeightOf(element: Element): number {
  const style = element.ownerDocument.defaultView?.getComputedStyle(element);
  const line = Number.parseFloat(style?.lineHeight ?? '');
  if (Number.isFinite(line) && line > 0) return line;
  const size = Number.parseFloat(style?.fontSize ?? '');
  return (Number.isFinite(size) && size > 0 ? size : 16) * 1.6;
}

const isSiteIcon = (token: Token): boolean => token.kind === 'node' && token.node.matches(SITE_ICON);
const startsSuperscript = (token: Token): boolean =>
  (token.kind === 'node' && token.node.tagName === 'SUP') || token.path.some((element) => element.tagName === 'SUP');

function lastBreakBefore(tokens: Token[], count: number): number {
  for (let index = count - 1; index >= 0; index -= 1) if (tokens[index]!.kind === 'break') return index + 1;
  return 0;
}

function nextBreakFrom(tokens: Token[], count: number): number {
  for (let index = count; index < tokens.length; index += 1) if (tokens[index]!.kind === 'break') return index;
  return tokens.length;
}

/** The paragraph's content as words, line breaks and unbreakable elements, each with its inline ancestors. */
function tokenize(paragraph: Element): Token[] {
  const tokens: Token[] = [];
  const walk = (node: Node, path: Element[]) => {
    for (const child of node.childNodes) {
      if (child.nodeType === 3) {
        const text = child.nodeValue ?? '';
        for (const match of text.matchAll(/\s*\S+\s*|\s+/g)) {
          const word = match[0];
          if (word.trim().length > LONG_WORD) {
            const lead = /^\s*/.exec(word)![0];
            const core = word.trim();
            const trail = /\s*$/.exec(word)![0];
            for (let at = 0; at < core.length; at += WORD_PIECE) {
              const piece = core.slice(at, at + WORD_PIECE);
              tokens.push({ kind: 'text', text: (at === 0 ? lead : '') + piece + (at + WORD_PIECE >= core.length ? trail : ''), path });
            }
          } else tokens.push({ kind: 'text', text: word, path });
        }
      } else if (child.nodeType === 1) {
        const element = child as Element;
        if (element.tagName === 'BR') tokens.push({ kind: 'break', path });
        else if (element.matches(ATOMIC) || element.childNodes.length === 0) tokens.push({ kind: 'node', node: element, path });
        else walk(element, [...path, element]);
      }
    }
  };
  walk(paragraph, []);
  return tokens;
}

/** Tokens `from`..`to` rebuilt inside shallow copies of their ancestors. */
function build(doc: Document, tokens: Token[], from: number, to: number): DocumentFragment {
  const fragment = doc.createDocumentFragment();
  let openPath: Element[] = [];
  let openCopies: Node[] = [fragment];
  for (let index = from; index < to; index += 1) {
    const token = tokens[index]!;
    let shared = 0;
    while (shared < openPath.length && shared < token.path.length && openPath[shared] === token.path[shared]) shared += 1;
    openPath = openPath.slice(0, shared);
    openCopies = openCopies.slice(0, shared + 1);
    for (const element of token.path.slice(shared)) {
      const copy = element.cloneNode(false);
      openCopies.at(-1)!.appendChild(copy);
      openPath.push(element);
      openCopies.push(copy);
    }
    const parent = openCopies.at(-1)!;
    if (token.kind === 'text') parent.appendChild(doc.createTextNode(token.text));
    else if (token.kind === 'break') parent.appendChild(doc.createElement('br'));
    else parent.appendChild(token.node.cloneNode(true));
  }
  return fragment;
}

// Spaces and line breaks at the cut belong to neither side.
function trimEdge(element: Element, edge: 'start' | 'end'): void {
  for (;;) {
    const node = deepEdge(element, edge);
    if (!node) return;
    if (node.nodeType === 1 && (node as Element).tagName === 'BR') {
      node.parentNode!.removeChild(node);
      continue;
    }
    if (node.nodeType === 3) {
      const text = node.nodeValue ?? '';
      const trimmed = edge === 'start' ? text.trimStart() : text.trimEnd();
      if (trimmed === '') {
        node.parentNode!.removeChild(node);
        continue;
      }
      node.nodeValue = trimmed;
    }
    return;
  }
}

function deepEdge(element: Element, edge: 'start' | 'end'): Node | null {
  let node: Node | null = edge === 'start' ? element.firstChild : element.lastChild;
  while (node && node.nodeType === 1 && (node as Element).tagName !== 'BR' && node.childNodes.length > 0 && !(node as Element).matches(ATOMIC)) {
    node = edge === 'start' ? node.firstChild : node.lastChild;
  }
  return node;
}

/** The code's lines, each a holder of its nodes with the highlighting spans open at that line reopened. */
function codeLines(doc: Document, code: Element): Element[] {
  const lines: Element[] = [];
  let line = doc.createElement('span');
  let chain: Element[] = [];
  let copies: Node[] = [line];
  const startLine = () => {
    lines.push(line);
    line = doc.createElement('span');
    copies = [line];
    for (const element of chain) {
      const copy = element.cloneNode(false);
      copies.at(-1)!.appendChild(copy);
      copies.push(copy);
    }
  };
  const walk = (node: Node) => {
    for (const child of node.childNodes) {
      if (child.nodeType === 3) {
        const parts = (child.nodeValue ?? '').split('\n');
        parts.forEach((part, index) => {
          if (index > 0) startLine();
          if (part) copies.at(-1)!.appendChild(doc.createTextNode(part));
        });
      } else if (child.nodeType === 1) {
        const element = child as Element;
        const copy = element.cloneNode(false);
        copies.at(-1)!.appendChild(copy);
        chain.push(element);
        copies.push(copy);
        walk(element);
        chain = chain.slice(0, -1);
        copies = copies.slice(0, -1);
        // Closing tags end on the line they are reached on.
      }
    }
  };
  walk(code);
  lines.push(line);
  // A final newline makes no line of its own.
  while (lines.length > 1 && (lines.at(-1)!.textContent ?? '') === '' && lines.at(-1)!.querySelector('*:not(span)') === null) lines.pop();
  return lines;
}
