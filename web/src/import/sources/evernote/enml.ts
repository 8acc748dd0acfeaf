// ENML (the XHTML of an Evernote note) to our Markdown. The ENML is read as HTML, which expands no
// entities, and Evernote's own elements and block styles are turned into the plain HTML the shared
// rich-HTML conversion understands; that conversion then writes the Markdown and counts what it kept.
import { richHtmlToMarkdown, type RichHtmlCounts } from '../../richHtml';

/** What a note's media element stands for: its placeholder key, and whether it shows as a picture. */
export interface EnmlMedia {
  key: string;
  image: boolean;
  name: string;
}

export interface EnmlCounts extends RichHtmlCounts {
  taskGroups: number;
  encrypted: number;
  formulas: number;
  transcripts: number;
  droppedStyling: number;
}

export interface EnmlTexts {
  encrypted: string;
  attachment: string;
}

const MAX_DEPTH = 64;
const MEDIA_PREFIX = 'evernote-media/';
const NOTE_PREFIX = 'evernote-note/';

// The sixteen HTML colour names, which the shared conversion reads only as numbers.
const NAMED_COLORS: Record<string, string> = {
  black: '#000000', silver: '#c0c0c0', gray: '#808080', white: '#ffffff', maroon: '#800000', red: '#ff0000', purple: '#800080', fuchsia: '#ff00ff',
  green: '#008000', lime: '#00ff00', olive: '#808000', yellow: '#ffff00', navy: '#000080', blue: '#0000ff', teal: '#008080', aqua: '#00ffff',
};

function styleOf(element: Element): Map<string, string> {
  const style = new Map<string, string>();
  for (const part of (element.getAttribute('style') ?? '').split(';')) {
    const colon = part.indexOf(':');
    if (colon > 0) style.set(part.slice(0, colon).trim().toLowerCase(), part.slice(colon + 1).trim());
  }
  return style;
}

const isOn = (style: Map<string, string>, name: string): boolean => (style.get(name) ?? '').replace(/["']/g, '').toLowerCase() === 'true';

function hslToHex(hue: number, saturation: number, lightness: number): string {
  const s = saturation / 100;
  const l = lightness / 100;
  const a = s * Math.min(l, 1 - l);
  const channel = (n: number) => {
    const k = (n + hue / 30) % 12;
    return Math.round(255 * (l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))))
      .toString(16)
      .padStart(2, '0');
  };
  return `#${channel(0)}${channel(8)}${channel(4)}`;
}

/** A colour as the shared conversion reads it (hex or rgb), or null when it is none of Evernote's forms. */
function readableColor(value: string): string | null {
  const text = value.trim().toLowerCase();
  if (NAMED_COLORS[text]) return NAMED_COLORS[text];
  const hsl = /^hsla?\(\s*([\d.]+)(?:deg)?[\s,]+([\d.]+)%[\s,]+([\d.]+)%/.exec(text);
  if (hsl) return hslToHex(Number(hsl[1]) % 360, Number(hsl[2]), Number(hsl[3]));
  return /^(?:#[0-9a-f]{3,8}|rgba?\(.*\))$/.test(text) ? text : null;
}

/** The words of a voice note's transcript: the text of its segments, joined by spaces. */
function transcriptOf(value: string): string {
  let raw = value.trim();
  if (/^["']/.test(raw)) raw = raw.slice(1, -1);
  let data: unknown;
  try {
    data = JSON.parse(raw.includes('%7B') || raw.includes('%22') ? decodeURIComponent(raw) : raw);
  } catch {
    return '';
  }
  const words: string[] = [];
  const walk = (node: unknown): void => {
    if (Array.isArray(node)) node.forEach(walk);
    else if (node && typeof node === 'object') {
      const record = node as Record<string, unknown>;
      if (Array.isArray(record.segments)) {
        for (const segment of record.segments) {
          const text = (segment as { text?: unknown } | null)?.text;
          if (typeof text === 'string' && text.trim() !== '') words.push(text.trim());
        }
      } else Object.values(record).forEach(walk);
    }
  };
  walk(data);
  return words.join(' ');
}

/** The text of an element too deep to walk: its text nodes joined by spaces. */
function flatText(element: Element): string {
  const parts: string[] = [];
  const walker = element.ownerDocument.createTreeWalker(element, 4);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = (node.nodeValue ?? '').trim();
    if (text !== '') parts.push(text);
  }
  return parts.join(' ');
}

interface Prep {
  counts: EnmlCounts;
  media: (hash: string) => EnmlMedia | null;
  texts: EnmlTexts;
  noteLinks: number;
}

function replaceWith(element: Element, tag: string, text: string): Element {
  const replacement = element.ownerDocument.createElement(tag);
  replacement.textContent = text;
  element.replaceWith(replacement);
  return replacement;
}

/** A check box at the start of a paragraph makes the paragraph a one-item check list. */
function todo(box: Element): void {
  const checked = ['true', 'checked'].includes((box.getAttribute('checked') ?? '').toLowerCase());
  const parent = box.parentElement;
  const document = box.ownerDocument;
  if (parent && parent.localName === 'li') {
    parent.setAttribute('data-checked', String(checked));
    parent.parentElement?.setAttribute('class', 'checklist');
    box.remove();
    return;
  }
  const item = document.createElement('li');
  item.setAttribute('data-checked', String(checked));
  const list = document.createElement('ul');
  list.setAttribute('class', 'checklist');
  list.append(item);
  if (parent && (parent.localName === 'div' || parent.localName === 'p') && parent.firstElementChild === box) {
    box.remove();
    item.append(...parent.childNodes);
    parent.replaceWith(list);
  } else {
    // A box in the middle of a line takes the rest of that line with it.
    let next = box.nextSibling;
    while (next && !(next.nodeType === 1 && ['br', 'div', 'p'].includes((next as Element).localName))) {
      const after = next.nextSibling;
      item.append(next);
      next = after;
    }
    box.replaceWith(list);
  }
}

function prepare(element: Element, depth: number, prep: Prep): void {
  for (const child of [...element.children]) {
    const style = styleOf(child);
    const tag = child.localName;
    if ((style.get('display') ?? '').toLowerCase() === 'none') {
      child.remove();
      continue;
    }
    if (depth + 1 > MAX_DEPTH) {
      replaceWith(child, 'p', flatText(child));
      continue;
    }
    if (isOn(style, '--en-task-group')) {
      prep.counts.taskGroups += 1;
      child.remove();
      continue;
    }
    if (isOn(style, '--en-codeblock')) {
      const lines = [...child.children].filter((line) => line.localName === 'div' || line.localName === 'p');
      replaceWith(child, 'pre', lines.length > 0 ? lines.map((line) => line.textContent ?? '').join('\n') : (child.textContent ?? ''));
      continue;
    }
    if (isOn(style, '--en-formulablock')) {
      const formula = (child.textContent ?? '').trim();
      if (formula === '') child.remove();
      else {
        prep.counts.formulas += 1;
        replaceWith(child, 'div', formula).setAttribute('class', 'math-block');
      }
      continue;
    }
    if (tag === 'en-crypt') {
      prep.counts.encrypted += 1;
      const paragraph = child.ownerDocument.createElement('p');
      paragraph.append(child.ownerDocument.createElement('code'));
      paragraph.firstElementChild!.textContent = prep.texts.encrypted;
      child.replaceWith(paragraph);
      continue;
    }
    if (tag === 'img' && child.hasAttribute('data-en-media')) {
      media(child, style, prep);
      continue;
    }
    if (tag === 'input' && child.hasAttribute('data-en-todo')) {
      todo(child);
      continue;
    }
    if ((tag === 'ul' || tag === 'ol') && isOn(style, '--en-todo')) {
      child.setAttribute('class', 'checklist');
      for (const item of child.children) if (isOn(styleOf(item), '--en-checked')) item.setAttribute('data-checked', 'true');
    }
    if (tag === 'a' && /^evernote:/i.test((child.getAttribute('href') ?? '').trim())) {
      prep.noteLinks += 1;
      child.setAttribute('href', `${NOTE_PREFIX}${prep.noteLinks}.html`);
    }
    if (style.has('--en-highlight')) {
      const mark = child.ownerDocument.createElement('mark');
      mark.append(...child.childNodes);
      child.append(mark);
    }
    if ((tag === 'div' || tag === 'p') && [...style.keys()].some((name) => /^(?:text-align$|padding|margin)/.test(name))) prep.counts.droppedStyling += 1;
    if (tag === 'ol') {
      const start = parseInt(child.getAttribute('start') ?? '1', 10);
      child.setAttribute('start', String(Number.isFinite(start) && start > 1 ? start : 1));
    }
    if (tag === 'table') headerRow(child);
    if (child.hasAttribute('style') || tag === 'font') restyle(child, style);
    prepare(child, depth + 1, prep);
  }
}

/** Evernote's tables have no header cells; the first row is taken as the header. */
function headerRow(table: Element): void {
  const first = [...table.querySelectorAll('tr')].find((row) => row.closest('table') === table);
  for (const cell of first ? [...first.children] : []) {
    if (cell.localName !== 'td') continue;
    const header = cell.ownerDocument.createElement('th');
    for (const { name, value } of [...cell.attributes]) header.setAttribute(name, value);
    header.append(...cell.childNodes);
    cell.replaceWith(header);
  }
}

/**
 * Keeps only what the note keeps of an element's inline style: its text colour in a form the shared
 * conversion reads. Font sizes, font families, background colours, alignment and spacing are not
 * carried across.
 */
function restyle(element: Element, style: Map<string, string>): void {
  const color = style.get('color') ?? (element.localName === 'font' ? element.getAttribute('color') : null);
  const readable = color && (element.localName === 'span' || element.localName === 'font') ? readableColor(color) : null;
  const kept = [...style].filter(([name]) => !/^(?:color|font-size|font-family|font|background|background-color|text-align)$|^(?:padding|margin)/.test(name));
  if (readable) kept.push(['color', readable]);
  for (const name of ['color', 'face', 'size']) if (element.localName === 'font') element.removeAttribute(name);
  element.setAttribute('style', kept.map(([name, value]) => `${name}: ${value}`).join('; '));
}

function media(element: Element, style: Map<string, string>, prep: Prep): void {
  const found = prep.media((element.getAttribute('hash') ?? '').trim().toLowerCase());
  const document = element.ownerDocument;
  if (!found) {
    element.remove();
    return;
  }
  let shown: Element;
  if (found.image) {
    shown = document.createElement('img');
    shown.setAttribute('src', MEDIA_PREFIX + found.key);
    shown.setAttribute('alt', '');
  } else {
    shown = document.createElement('a');
    shown.setAttribute('href', MEDIA_PREFIX + found.key);
    shown.textContent = found.name || prep.texts.attachment;
  }
  element.replaceWith(shown);
  const transcript = style.has('--en-transcription') ? transcriptOf(style.get('--en-transcription')!) : '';
  if (transcript !== '') {
    prep.counts.transcripts += 1;
    const quote = document.createElement('blockquote');
    quote.textContent = transcript;
    shown.after(quote);
  }
}

/**
 * Converts a note's ENML to Markdown. `media` answers a resource by its MD5 hash (lowercase hex), or
 * null when the note carries no such resource, which then shows nothing.
 */
export function enmlToMarkdown(enml: string, media: (hash: string) => EnmlMedia | null, texts: EnmlTexts): { markdown: string; counts: EnmlCounts } {
  // Evernote's media and check boxes are written self-closing, which HTML does not honour for
  // unknown elements: they become a picture and an input first, both marked as Evernote's.
  const html = enml
    .replace(/<\?xml[^>]*\?>/gi, '')
    .replace(/<\s*en-media\b([^>]*?)\/?\s*>/gi, '<img data-en-media$1>')
    .replace(/<\s*\/\s*en-media\s*>/gi, '')
    .replace(/<\s*en-todo\b([^>]*?)\/?\s*>/gi, '<input type="checkbox" data-en-todo$1>')
    .replace(/<\s*\/\s*en-todo\s*>/gi, '');
  const document = new DOMParser().parseFromString(html, 'text/html');
  const prep: Prep = {
    counts: { ...richHtmlToMarkdown('').counts, taskGroups: 0, encrypted: 0, formulas: 0, transcripts: 0, droppedStyling: 0 },
    media,
    texts,
    noteLinks: 0,
  };
  // The note's root reads as a plain block, so its paragraphs stay paragraphs.
  for (const root of [...document.body.getElementsByTagName('en-note')]) {
    const block = document.createElement('div');
    block.append(...root.childNodes);
    root.replaceWith(block);
  }
  prepare(document.body, 0, prep);
  // Each Evernote check box sits in a paragraph of its own: a run of them is one check list.
  for (const list of [...document.body.querySelectorAll('ul.checklist')]) {
    let before = list.previousSibling;
    while (before && before.nodeType === 3 && (before.nodeValue ?? '').trim() === '') before = before.previousSibling;
    if (before && before.nodeType === 1 && (before as Element).localName === 'ul' && (before as Element).getAttribute('class') === 'checklist') {
      (before as Element).append(...list.childNodes);
      list.remove();
    }
  }
  const { markdown, counts } = richHtmlToMarkdown(document.body, {
    attachment: (path) => (path.startsWith(MEDIA_PREFIX) ? path.slice(MEDIA_PREFIX.length) : null),
    noteTitle: () => null,
  });
  const cleaned = markdown
    .replace(/\u00a0/g, ' ')
    .replace(/[ \t]+\n/g, '\n')
    .replace(/\n{3,}/g, '\n\n')
    .replace(/^([ \t]*- \[[ x]\] .*)\n\n(?=[ \t]*- \[[ x]\] )/gm, '$1\n')
    .trim();
  return { markdown: cleaned, counts: { ...prep.counts, ...counts } };
}
