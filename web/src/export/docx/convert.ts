/* eslint-disable no-control-regex -- link addresses and text are cleaned of control characters on purpose */
// The HTML-to-Word converter: a small browser without layout. It parses the document, runs the
// cascade, and maps boxes and inline content to Word paragraphs, runs, tables, lists, pictures,
// links, bookmarks and equations. Synchronous and pure: HTML text in, Word body blocks out.
import {
  AlignmentType, Bookmark, BorderStyle, CheckBox, EndnoteReferenceRun, ExternalHyperlink, FootnoteReferenceRun, HeightRule, ImageRun, InternalHyperlink, LevelFormat,
  LineRuleType, Math as WordMath, Paragraph, ShadingType, Tab, Table, TableCell, TableLayoutType, TableRow, TextRun,
  UnderlineType, VerticalAlignTable, WidthType, HorizontalPositionAlign, HorizontalPositionRelativeFrom,
  VerticalPositionRelativeFrom, TextWrappingType, TextWrappingSide,
  type INumberingOptions, type IParagraphOptions, type IRunOptions, type ParagraphChild, type MathComponent, type ITableCellOptions,
} from 'docx';
import type { ChildNode, Element, Text } from 'domhandler';
import { parse } from 'parse5';
import { adapter } from 'parse5-htmlparser2-tree-adapter';
import { Cascade, ROOT_STYLE, UA_STYLESHEET, computeStyle, type ComputedStyle, type Declaration } from './cascade';
import { parseLength } from './cssValues';
import { latexToMath } from './latex';
import { mathmlToParts } from './mathml';
import { rasterType, readPicture, type PictureSource } from './pictures';

export interface ConvertOptions {
  /** Extra CSS appended after the document's own style sheets. */
  stylesheet?: string;
  /** Converted pictures by address: bytes, or SVG text with a raster fallback. */
  images?: ReadonlyMap<string, PictureSource>;
  /** The largest picture width in CSS pixels (601 when not given). */
  maxImageWidth?: number;
}

export type WordBlock = Paragraph | Table;
export type WordNotes = Record<number, { children: Paragraph[] }>;
export interface ConvertResult {
  blocks: WordBlock[];
  numbering: INumberingOptions['config'];
  footnotes: WordNotes;
  endnotes: WordNotes;
}

const MAX_DEPTH = 512;
const HIGHLIGHTS: Record<string, string> = {
  FFFF00: 'yellow', '00FF00': 'green', '00FFFF': 'cyan', FF00FF: 'magenta', '0000FF': 'blue', FF0000: 'red', '000080': 'darkBlue',
  '008080': 'darkCyan', '008000': 'darkGreen', '800080': 'darkMagenta', '800000': 'darkRed', '808000': 'darkYellow', '808080': 'darkGray',
  C0C0C0: 'lightGray', '000000': 'black', FFFFFF: 'white',
};
const BORDER_MAP: Record<string, (typeof BorderStyle)[keyof typeof BorderStyle]> = {
  solid: BorderStyle.SINGLE, double: BorderStyle.DOUBLE, dotted: BorderStyle.DOTTED, dashed: BorderStyle.DASHED, groove: BorderStyle.THREE_D_ENGRAVE,
  ridge: BorderStyle.THREE_D_EMBOSS, inset: BorderStyle.INSET, outset: BorderStyle.OUTSET,
};
const UNSAFE_SCHEMES = /^(javascript|vbscript|data|livescript):/i;
const EMBEDDED = new Set(['iframe', 'video', 'audio', 'canvas', 'object', 'embed', 'applet', 'frame', 'frameset', 'portal', 'fencedframe']);
const TEX_ENCODINGS = new Set(['application/x-tex', 'tex', 'latex', 'application/x-latex']);

// ---------------------------------------------------------------------------------------------
// Intermediate content.

type RunFormat = {
  bold: boolean; italic: boolean; color: string | null; size: number; font: string | null; underline: { type: string; color: string | null } | null;
  strike: boolean; smallCaps: boolean; allCaps: boolean; vert: 'superscript' | 'subscript' | null; position: number | null; spacing: number | null;
  rtl: boolean; lang: string | null; highlight: string | null; shading: string | null; wordStyle: string | null; noUnderline: boolean;
};
type Link = { external: string } | { anchor: string };
type Inline =
  | { t: 'text'; text: string; format: RunFormat; pre: boolean; link: Link | null }
  | { t: 'br'; page: boolean }
  | { t: 'tab'; format: RunFormat; link: Link | null }
  | { t: 'atom'; make: () => ParagraphChild; link: Link | null; block?: boolean }
  | { t: 'bookmark'; name: string };

type ParaProps = {
  align: string | null; left: number; right: number; firstLine: number; before: number; after: number; line: { line: number; rule: 'auto' | 'atLeast' } | null;
  shading: string | null; borders: ComputedStyle['borders']; borderSpace: number[]; rtl: boolean; keepLines: boolean; keepNext: boolean; pageBreakBefore: boolean;
  style: string | null; numbering: { reference: string; level: number } | null;
};
type PendingParagraph = { kind: 'p'; props: ParaProps; content: Inline[] };
type Block = PendingParagraph | { kind: 'table'; table: Table } | { kind: 'break'; page: boolean };

type Context = {
  left: number; right: number; shading: string | null; list: { reference: string; level: number; format: string } | null;
  inListItem: { reference: string; level: number } | null;
};

function defaultProps(): ParaProps {
  return { align: null, left: 0, right: 0, firstLine: 0, before: 0, after: 0, line: null, shading: null, borders: [null, null, null, null], borderSpace: [0, 0, 0, 0], rtl: false, keepLines: false, keepNext: false, pageBreakBefore: false, style: null, numbering: null };
}

// ---------------------------------------------------------------------------------------------

class Converter {
  readonly cascade = new Cascade();
  readonly styles = new WeakMap<Element, ComputedStyle>();
  readonly numbering: { reference: string; levels: { level: number; format: string; text: string; start: number; claimed: boolean }[]; bullet: boolean }[] = [];
  readonly bookmarkNames = new Map<string, string>();
  readonly usedBookmarks = new Set<string>();
  readonly targets = new Set<string>();
  readonly images: ReadonlyMap<string, PictureSource>;
  readonly maxImageWidth: number;
  rootFontSize = 12;
  listCounter = 0;
  /** Note references by their link element: the note's kind, number and target. */
  readonly noteRefs = new Map<Element, { kind: 'footnote' | 'endnote'; number: number }>();
  /** Note containers, back links and the rule before the notes: not written in the body. */
  readonly hiddenForNotes = new Set<Element>();
  readonly footnotes: WordNotes = {};
  readonly endnotes: WordNotes = {};

  constructor(options: ConvertOptions) {
    this.images = options.images ?? new Map();
    this.maxImageWidth = options.maxImageWidth ?? 601;
  }

  style(element: Element, parent: ComputedStyle): ComputedStyle {
    const known = this.styles.get(element);
    if (known) return known;
    const style = computeStyle(this.cascade.declarationsOf(element, presentational(element)), parent, this.rootFontSize, element.attribs.lang ?? null);
    const dir = element.attribs.dir?.toLowerCase();
    if (dir === 'rtl' || dir === 'ltr') style.direction = dir;
    this.styles.set(element, style);
    return style;
  }

  // -- bookmarks -----------------------------------------------------------------------------

  bookmarkFor(target: string): string {
    const known = this.bookmarkNames.get(target);
    if (known) return known;
    let base = target.replace(/[^A-Za-z0-9_]/g, '_');
    if (!/^[A-Za-z]/.test(base)) base = `_${base}`;
    base = base.slice(0, 40);
    let name = base;
    for (let n = 2; this.usedBookmarks.has(name.toLowerCase()); n += 1) name = `${base.slice(0, 40 - String(n).length - 1)}_${n}`;
    this.usedBookmarks.add(name.toLowerCase());
    this.bookmarkNames.set(target, name);
    return name;
  }

  // -- walking -------------------------------------------------------------------------------

  blocks(node: Element, style: ComputedStyle, context: Context, depth: number, out: Block[]): void {
    let open: PendingParagraph | null = null;
    const flush = () => {
      if (open && open.content.length) out.push(open);
      open = null;
    };
    const inlineTarget = (): Inline[] => {
      if (!open) open = { kind: 'p', props: this.paragraphProps(style, context, node), content: [] };
      return open.content;
    };
    for (const child of node.children) {
      if (child.type === 'text') {
        this.text(child as Text, style, inlineTarget, null);
        continue;
      }
      if (child.type === 'comment') {
        if ((child as unknown as { data: string }).data.trim().toLowerCase() === 'pagebreak') {
          flush();
          out.push({ kind: 'break', page: true });
        }
        continue;
      }
      if (child.type !== 'tag' && child.type !== 'script' && child.type !== 'style') continue;
      const element = child as Element;
      if (this.hiddenForNotes.has(element)) continue;
      const childStyle = this.style(element, style);
      if (this.isBlock(element, childStyle)) {
        flush();
        this.block(element, childStyle, context, depth + 1, out);
      } else this.inline(element, childStyle, style, inlineTarget, depth + 1, { bg: null, vert: null, link: null, quoteDepth: 0 }, flush, out);
    }
    flush();
  }

  isBlock(element: Element, style: ComputedStyle): boolean {
    if (style.display === 'none') return false;
    const name = element.name;
    if (name === 'math') return element.attribs.display === 'block';
    if (name === 'img' || name === 'svg' || name === 'br') return false;
    return ['block', 'list-item', 'table', 'flex', 'grid', 'flow-root', 'table-caption', 'table-row-group', 'table-header-group', 'table-footer-group', 'table-row', 'table-cell'].includes(style.display);
  }

  paragraphProps(style: ComputedStyle, context: Context, element: Element | null): ParaProps {
    const props = defaultProps();
    props.left = context.left;
    props.right = context.right;
    props.shading = context.shading;
    props.align = style.textAlign;
    if (style.textIndent > 0) props.firstLine = style.textIndent;
    else if (style.textIndent < 0) props.firstLine = style.textIndent;
    props.rtl = style.direction === 'rtl';
    const lh = style.lineHeight;
    if (lh?.kind === 'number') props.line = { line: Math.round((240 * lh.value) / 1.2), rule: 'auto' };
    else if (lh?.kind === 'percent') props.line = { line: Math.round((240 * lh.value) / 100), rule: 'auto' };
    else if (lh?.kind === 'length') props.line = { line: Math.round(lh.points * 20), rule: 'atLeast' };
    props.keepLines = style.breakInside === 'avoid';
    props.keepNext = style.breakInside === 'avoid';
    props.style = style.wordStyle;
    if (element && /^h[1-6]$/.test(element.name) && !props.style) props.style = `Heading${element.name[1]}`;
    else if (element?.attribs.role === 'heading' && !props.style) props.style = `Heading${Math.min(6, Math.max(1, parseInt(element.attribs['aria-level'] ?? '2', 10) || 2))}`;
    return props;
  }

  block(element: Element, style: ComputedStyle, context: Context, depth: number, out: Block[]): void {
    if (depth > MAX_DEPTH) {
      out.push({ kind: 'p', props: defaultProps(), content: [{ t: 'text', text: collapse(textOf(element)), format: plainFormat(), pre: false, link: null }] });
      return;
    }
    const name = element.name;
    if (EMBEDDED.has(name)) return;
    if (name === 'table' || style.display === 'table') {
      this.table(element, style, context, depth, out);
      return;
    }
    if (name === 'math') {
      const props = this.paragraphProps(style, context, null);
      out.push({ kind: 'p', props, content: [this.equationAtom(element, style)] });
      return;
    }
    if (name === 'hr') {
      const props = this.paragraphProps(style, context, null);
      const border = style.borders[0] ?? style.borders[2];
      const color = border?.color ?? style.background ?? null;
      const height = parseLength(style.height ?? '', { fontSize: style.fontSize, rootFontSize: this.rootFontSize });
      props.borders = [null, null, { style: border?.style ?? 'solid', width: border?.width ?? height ?? 0.75, color: color ?? '808080' }, null];
      out.push({ kind: 'p', props, content: [] });
      return;
    }
    const isList = ['ul', 'ol', 'menu', 'dir'].includes(name);
    const start = out.length;
    const inner: Context = { ...context };
    const [mt, mr, mb, ml] = style.margin;
    const [pt, pr, pb, pl] = style.padding;
    inner.left += ml + (style.borders[3] ? 0 : pl);
    inner.right += mr + (style.borders[1] ? 0 : pr);
    if (style.background) inner.shading = style.background;
    if (isList) {
      this.list(element, style, inner, depth, out);
    } else if (style.display === 'list-item' && context.list) {
      this.listItem(element, style, inner, depth, out);
    } else {
      const before = out.length;
      const bookmark = this.elementBookmark(element);
      this.blocks(element, style, inner, depth, out);
      const emptyKept = ['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'dt', 'dd'].includes(name) || element.attribs.role === 'heading';
      if (out.length === before && emptyKept) out.push({ kind: 'p', props: this.paragraphProps(style, inner, element), content: [] });
      const own = out.slice(before).filter((b): b is PendingParagraph => b.kind === 'p');
      const ownFirst = own[0];
      if (bookmark && ownFirst) ownFirst.content.unshift({ t: 'bookmark', name: bookmark });
      // The heading style and paragraph settings of the element itself go on the paragraphs it holds directly.
      for (const p of own) {
        if (!p.props.style) p.props.style = this.paragraphProps(style, inner, element).style;
      }
    }
    const produced = out.slice(start).filter((b): b is PendingParagraph => b.kind === 'p');
    const hasBorder = style.borders.some(Boolean);
    if (hasBorder) for (const p of produced) {
      p.props.borders = style.borders;
      p.props.borderSpace = style.padding.map((v) => Math.min(31, v));
    }
    const first = produced[0];
    const last = produced[produced.length - 1];
    if (first) first.props.before += mt + (style.borders[0] ? 0 : pt);
    if (last) last.props.after += mb + (style.borders[2] ? 0 : pb);
    if (style.breakBefore === 'page' && first) first.props.pageBreakBefore = true;
    if (style.breakAfter === 'page') out.push({ kind: 'break', page: true });
    if (style.breakInside === 'avoid') for (const p of produced) {
      p.props.keepLines = true;
      if (p !== last) p.props.keepNext = true;
    }
  }

  elementBookmark(element: Element): string | null {
    const id = element.attribs.id ?? (element.name === 'a' ? element.attribs.name : undefined);
    return id !== undefined && this.targets.has(id) ? this.bookmarkFor(id) : null;
  }

  // -- lists ---------------------------------------------------------------------------------

  list(element: Element, style: ComputedStyle, context: Context, depth: number, out: Block[]): void {
    const level = context.list ? Math.min(8, context.list.level + 1) : 0;
    const format = listFormat(element.attribs.type ?? null, style.listStyleType, element.name === 'ol');
    const items = element.children.filter((c): c is Element => c.type === 'tag' && (c as Element).name === 'li');
    const startAttr = parseInt(element.attribs.start ?? '', 10);
    const start = Number.isFinite(startAttr) ? startAttr : 'reversed' in element.attribs ? items.length : 1;
    let reference: string;
    const parent = context.list ? this.numbering.find((n) => n.reference === context.list!.reference) : undefined;
    const parentLevel = parent?.levels[level];
    if (parent && parentLevel && (!parentLevel.claimed || parentLevel.format === format.format) && (!parentLevel.claimed || parentLevel.text === format.text(level))) {
      reference = parent.reference;
      parentLevel.claimed = true;
      parentLevel.format = format.format;
      parentLevel.text = format.text(level);
      parentLevel.start = start;
    } else {
      this.listCounter += 1;
      reference = `docx-html-list-${this.listCounter}`;
      const bullet = format.format === 'bullet';
      const levels = Array.from({ length: 9 }, (_, n) => defaultLevel(n, bullet));
      levels[level] = { level, format: format.format, text: format.text(level), start, claimed: true };
      this.numbering.push({ reference, levels, bullet });
    }
    const inner: Context = { ...context, list: { reference, level, format: format.format }, inListItem: null };
    // The list's own margins are the numbering's indentation in Word.
    inner.left = context.left - style.margin[3] - (style.borders[3] ? 0 : style.padding[3]);
    for (const child of element.children) {
      if (child.type !== 'tag') continue;
      const childElement = child as Element;
      const childStyle = this.style(childElement, style);
      if (childStyle.display === 'none') continue;
      if (this.isBlock(childElement, childStyle) || childStyle.display === 'list-item') this.block(childElement, childStyle, inner, depth + 1, out);
    }
  }

  listItem(element: Element, style: ComputedStyle, context: Context, depth: number, out: Block[]): void {
    const list = context.list!;
    const before = out.length;
    const bookmark = this.elementBookmark(element);
    const inner: Context = { ...context, inListItem: { reference: list.reference, level: list.level } };
    this.blocks(element, style, inner, depth, out);
    let first = out.slice(before).find((b): b is PendingParagraph => b.kind === 'p');
    if (!first) {
      first = { kind: 'p', props: this.paragraphProps(style, inner, null), content: [] };
      out.push(first);
    }
    const task = taskState(element);
    if (task !== null) first.content.unshift({ t: 'atom', make: () => new CheckBox({ checked: task }) as unknown as ParagraphChild, link: null }, { t: 'text', text: ' ', format: formatOf(style, null, null), pre: true, link: null });
    if (bookmark) first.content.unshift({ t: 'bookmark', name: bookmark });
    first.props.numbering = { reference: list.reference, level: list.level };
    const indent = 720 * (list.level + 1);
    for (const block of out.slice(before)) {
      if (block.kind !== 'p' || block.props.numbering) continue;
      block.props.left += indent / 20;
    }
  }

  // -- inline --------------------------------------------------------------------------------

  text(node: Text, style: ComputedStyle, target: () => Inline[], link: Link | null, extra: InlineState | null = null): void {
    const raw = cleanText(node.data);
    if (!raw) return;
    if (style.hidden) return;
    const format = formatOf(style, extra?.bg ?? null, extra?.vert ?? null);
    let text = raw;
    if (style.transform === 'lowercase') text = text.toLowerCase();
    else if (style.transform === 'capitalize') text = text.replace(/(^|\s)(\p{L})/gu, (_, space: string, letter: string) => space + letter.toUpperCase());
    const mode = style.whiteSpace;
    const list = target();
    if (mode === 'pre' || mode === 'pre-wrap' || mode === 'break-spaces') {
      const lines = text.replace(/\r\n?/g, '\n').split('\n');
      lines.forEach((line, index) => {
        if (index > 0) list.push({ t: 'br', page: false });
        line.split('\t').forEach((piece, pieceIndex) => {
          if (pieceIndex > 0) list.push({ t: 'tab', format, link });
          if (piece) list.push({ t: 'text', text: piece, format, pre: true, link });
        });
      });
      return;
    }
    if (mode === 'pre-line') {
      const lines = text.replace(/\r\n?/g, '\n').split('\n');
      lines.forEach((line, index) => {
        if (index > 0) list.push({ t: 'br', page: false });
        const collapsed = collapse(line);
        if (collapsed) list.push({ t: 'text', text: collapsed, format, pre: false, link });
      });
      return;
    }
    list.push({ t: 'text', text: collapse(text), format, pre: false, link });
  }

  inline(element: Element, style: ComputedStyle, parentStyle: ComputedStyle, target: () => Inline[], depth: number, state: InlineState, flush: () => void, out: Block[]): void {
    if (style.display === 'none' || this.hiddenForNotes.has(element)) return;
    const name = element.name;
    const note = this.noteRefs.get(element);
    if (note) {
      const number = note.number;
      target().push({ t: 'atom', make: () => (note.kind === 'footnote' ? new FootnoteReferenceRun(number) : new EndnoteReferenceRun(number)), link: null });
      return;
    }
    if (depth > MAX_DEPTH) {
      const text = collapse(textOf(element));
      if (text) target().push({ t: 'text', text, format: plainFormat(), pre: false, link: state.link });
      return;
    }
    if (EMBEDDED.has(name) || element.attribs.class?.split(/\s+/).includes('katex-html')) return;
    if (element.attribs['data-latex'] !== undefined || element.attribs.class?.split(/\s+/).includes('math-tex') || (element.attribs.class?.split(/\s+/).includes('ql-formula') && element.attribs['data-value'] !== undefined)) {
      const latex = element.attribs['data-latex'] ?? element.attribs['data-value'] ?? textOf(element);
      target().push(this.latexAtom(latex, style, state));
      return;
    }
    if (name === 'script') {
      if (/^math\/tex/i.test(element.attribs.type ?? '')) target().push(this.latexAtom(textOf(element), style, state));
      return;
    }
    if (name === 'math') {
      target().push(this.equationAtom(element, style, state));
      return;
    }
    const bookmark = this.elementBookmark(element);
    if (bookmark) target().push({ t: 'bookmark', name: bookmark });
    if (name === 'br') {
      target().push({ t: 'br', page: style.breakBefore === 'page' || style.breakAfter === 'page' });
      return;
    }
    if (name === 'wbr') {
      target().push({ t: 'text', text: '\u200B', format: formatOf(style, state.bg, state.vert), pre: true, link: state.link });
      return;
    }
    if (name === 'img' || name === 'svg') {
      const atom = this.picture(element, style, state.link);
      if (atom) target().push(atom);
      return;
    }
    if (name === 'input') {
      const type = (element.attribs.type ?? 'text').toLowerCase();
      const checked = 'checked' in element.attribs;
      if (type === 'checkbox') {
        target().push({ t: 'atom', make: () => new CheckBox({ checked }) as unknown as ParagraphChild, link: null }, { t: 'text', text: ' ', format: formatOf(style, state.bg, state.vert), pre: true, link: null });
      } else if (type === 'radio') {
        target().push({ t: 'atom', make: () => new CheckBox({ checked, checkedState: { value: '25C9', font: 'Segoe UI Symbol' }, uncheckedState: { value: '25CB', font: 'Segoe UI Symbol' } }) as unknown as ParagraphChild, link: null }, { t: 'text', text: ' ', format: formatOf(style, state.bg, state.vert), pre: true, link: null });
      } else if (type !== 'hidden' && element.attribs.value) {
        target().push({ t: 'text', text: collapse(element.attribs.value), format: formatOf(style, state.bg, state.vert), pre: false, link: state.link });
      }
      return;
    }
    if (name === 'select') {
      const options = element.children.filter((c): c is Element => c.type === 'tag' && (c as Element).name === 'option');
      const chosen = options.find((o) => 'selected' in o.attribs) ?? options[0];
      if (chosen) target().push({ t: 'text', text: collapse(textOf(chosen)), format: formatOf(style, state.bg, state.vert), pre: false, link: state.link });
      return;
    }
    const next: InlineState = { ...state };
    if (style.background) next.bg = style.background;
    if (style.verticalAlign === 'super' || style.verticalAlign === 'sub') next.vert = style.verticalAlign === 'super' ? 'superscript' : 'subscript';
    if (name === 'a' && element.attribs.href !== undefined) next.link = this.link(element.attribs.href);
    if (name === 'q') next.quoteDepth += 1;
    const quotes = name === 'q' ? (state.quoteDepth % 2 === 0 ? ['\u201C', '\u201D'] : ['\u2018', '\u2019']) : null;
    if (quotes) target().push({ t: 'text', text: quotes[0]!, format: formatOf(style, next.bg, next.vert), pre: true, link: next.link });
    const hasRp = name === 'ruby' ? element.children.some((c) => c.type === 'tag' && (c as Element).name === 'rp') : false;
    for (const child of element.children) {
      if (child.type === 'text') {
        this.text(child as Text, style, target, next.link, next);
        continue;
      }
      if (child.type !== 'tag' && child.type !== 'script' && child.type !== 'style') continue;
      const childElement = child as Element;
      const childStyle = this.style(childElement, style);
      if (this.isBlock(childElement, childStyle)) {
        // A block inside inline content ends the anonymous paragraph, as a browser breaks the line.
        flush();
        this.block(childElement, childStyle, freshContext(), depth + 1, out);
        continue;
      }
      if (childElement.name === 'rt' && !hasRp) {
        target().push({ t: 'text', text: '(', format: formatOf(childStyle, next.bg, next.vert), pre: true, link: next.link });
        this.inline(childElement, childStyle, style, target, depth + 1, next, flush, out);
        target().push({ t: 'text', text: ')', format: formatOf(childStyle, next.bg, next.vert), pre: true, link: next.link });
        continue;
      }
      this.inline(childElement, childStyle, style, target, depth + 1, next, flush, out);
    }
    if (quotes) target().push({ t: 'text', text: quotes[1]!, format: formatOf(style, next.bg, next.vert), pre: true, link: next.link });
  }

  link(href: string): Link | null {
    const cleaned = href.replace(/[\t\n\r]/g, '').replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '').replace(/[\u0000-\u001F\u007F]/g, (c) => encodeURIComponent(c));
    if (UNSAFE_SCHEMES.test(cleaned)) return null;
    if (cleaned.startsWith('#')) {
      const target = decodeURIComponentSafe(cleaned.slice(1));
      if (this.targets.has(target) && this.elementsById.has(target)) return { anchor: this.bookmarkFor(target) };
      if (target === '' || target.toLowerCase() === 'top') return { anchor: '_top' };
      return null;
    }
    return { external: cleaned };
  }

  elementsById = new Set<string>();

  latexAtom(latex: string, style: ComputedStyle, state: InlineState): Inline {
    try {
      const parts = latexToMath(latex);
      return { t: 'atom', make: () => new WordMath({ children: parts as MathComponent[] }), link: null };
    } catch {
      // A formula the reader refuses stays as its source text.
      return { t: 'text', text: latex, format: formatOf(style, state.bg, state.vert), pre: true, link: null };
    }
  }

  equationAtom(element: Element, style: ComputedStyle, state: InlineState = { bg: null, vert: null, link: null, quoteDepth: 0 }): Inline {
    const annotation = findAnnotation(element);
    if (annotation !== null) return this.latexAtom(annotation, style, state);
    if (element.attribs['data-latex']) return this.latexAtom(element.attribs['data-latex'], style, state);
    try {
      const parts = mathmlToParts(element);
      return { t: 'atom', make: () => new WordMath({ children: parts as MathComponent[] }), link: null };
    } catch {
      // MathML that cannot be mapped keeps its text.
      return { t: 'text', text: collapse(textOf(element)), format: formatOf(style, state.bg, state.vert), pre: false, link: null };
    }
  }

  picture(element: Element, style: ComputedStyle, link: Link | null): Inline | null {
    let address = element.attribs.src;
    let svgText: string | null = null;
    if (element.name === 'svg') {
      svgText = serializeSvg(element);
      address = undefined;
    }
    const images = svgText ? new Map<string, PictureSource>([['svg', { data: svgText }]]) : this.images;
    const picture = readPicture(svgText ? 'svg' : address, images);
    if (!picture) return null;
    const context = { fontSize: style.fontSize, rootFontSize: this.rootFontSize };
    const px = (value: string | null, percentOf: number | null) => {
      if (!value) return null;
      const points = parseLength(value, { ...context, percentOf: percentOf === null ? null : percentOf * 0.75 });
      return points === null ? null : points / 0.75;
    };
    const maxWidth = Math.min(px(style.maxWidth, this.maxImageWidth) ?? Infinity, this.maxImageWidth);
    let width = px(style.width, this.maxImageWidth);
    let height = px(style.height, null);
    if (width === null && height === null) {
      width = picture.width;
      height = picture.height;
    } else if (width === null) width = (height! * picture.width) / picture.height;
    else if (height === null) height = (width * picture.height) / picture.width;
    const ratio = height! / width;
    const minWidth = px(style.minWidth, this.maxImageWidth);
    const minHeight = px(style.minHeight, null);
    if (minWidth !== null && width < minWidth) width = minWidth;
    if (minHeight !== null && height! < minHeight) height = minHeight;
    const maxHeight = px(style.maxHeight, null);
    if (maxHeight !== null && height! > maxHeight) {
      height = maxHeight;
      width = height / ratio;
    }
    if (width > maxWidth) {
      width = maxWidth;
      height = width * ratio;
    }
    const transformation = { width: Math.max(1, Math.round(width)), height: Math.max(1, Math.round(height!)) };
    const alt = element.attribs.alt ?? element.attribs['aria-label'];
    const altText = alt === undefined ? undefined : { name: alt || 'decorative', description: alt, title: element.attribs.title ?? '' };
    const side = style.float === 'left' || style.float === 'right' ? style.float : element.attribs.align === 'left' || element.attribs.align === 'right' ? element.attribs.align : null;
    const emu = (points: number) => Math.round(points * 12_700);
    const floating = side
      ? {
          horizontalPosition: { relative: HorizontalPositionRelativeFrom.COLUMN, align: side === 'left' ? HorizontalPositionAlign.LEFT : HorizontalPositionAlign.RIGHT },
          verticalPosition: { relative: VerticalPositionRelativeFrom.PARAGRAPH, offset: 0 },
          wrap: { type: TextWrappingType.SQUARE, side: TextWrappingSide.BOTH_SIDES },
          margins: {
            top: emu(style.margin[0]), bottom: emu(style.margin[2]),
            left: style.margin[3] ? emu(style.margin[3]) : side === 'right' ? 114_300 : 0,
            right: style.margin[1] ? emu(style.margin[1]) : side === 'left' ? 114_300 : 0,
          },
        }
      : undefined;
    const make = () =>
      picture.type === 'svg'
        ? new ImageRun({ type: 'svg', data: picture.bytes, fallback: { type: rasterType(picture.fallback!), data: picture.fallback! }, transformation, altText, floating })
        : new ImageRun({ type: picture.type as 'png' | 'jpg' | 'gif' | 'bmp', data: picture.bytes, transformation, altText, floating });
    return { t: 'atom', make, link };
  }

  // -- tables --------------------------------------------------------------------------------

  table(element: Element, style: ComputedStyle, context: Context, depth: number, out: Block[]): void {
    const caption = element.children.find((c): c is Element => c.type === 'tag' && (c as Element).name === 'caption');
    if (caption) {
      const before = out.length;
      this.block(caption, this.style(caption, style), context, depth + 1, out);
      for (const block of out.slice(before)) if (block.kind === 'p') block.props.keepNext = true;
    }
    type Group = { kind: string; rows: Element[] };
    const groups: Group[] = [];
    const looseRows: Element[] = [];
    for (const child of element.children) {
      if (child.type !== 'tag') continue;
      const c = child as Element;
      if (c.name === 'thead' || c.name === 'tbody' || c.name === 'tfoot') groups.push({ kind: c.name, rows: c.children.filter((r): r is Element => r.type === 'tag' && (r as Element).name === 'tr') });
      else if (c.name === 'tr') looseRows.push(c);
    }
    if (looseRows.length) groups.push({ kind: 'tbody', rows: looseRows });
    const ordered = [...groups.filter((g) => g.kind === 'thead'), ...groups.filter((g) => g.kind === 'tbody'), ...groups.filter((g) => g.kind === 'tfoot')];
    const hasHead = ordered.some((g) => g.kind === 'thead');
    const styled = this.tableDeclaresBorders(element, style);
    const rows: TableRow[] = [];
    let columnCount = 0;
    let leadingHeader = !hasHead;
    for (const group of ordered) {
      const groupStyle = group.rows[0]?.parent ? this.style(group.rows[0].parent as Element, style) : style;
      const occupied: number[][] = group.rows.map(() => []);
      group.rows.forEach((row, r) => {
        const rowStyle = this.style(row, groupStyle);
        const cellElements = row.children.filter((c): c is Element => c.type === 'tag' && ((c as Element).name === 'td' || (c as Element).name === 'th'));
        const cells: TableCell[] = [];
        let column = 0;
        let tallest: number | null = null;
        for (const cellElement of cellElements) {
          while (occupied[r]!.includes(column)) {
            column += 1;
          }
          const cellStyle = this.style(cellElement, rowStyle);
          const colspan = clamp(parseInt(cellElement.attribs.colspan ?? '1', 10) || 1, 1, 1000);
          const remaining = group.rows.length - r;
          const rawSpan = parseInt(cellElement.attribs.rowspan ?? '1', 10);
          const rowspan = rawSpan === 0 ? remaining : clamp(Number.isNaN(rawSpan) ? 1 : rawSpan, 1, Math.min(remaining, 65_534));
          for (let extra = 1; extra < rowspan; extra += 1) for (let c = 0; c < colspan; c += 1) occupied[r + extra]!.push(column + c);
          const height = parseLength(cellStyle.height ?? '', { fontSize: cellStyle.fontSize, rootFontSize: this.rootFontSize });
          if (height !== null) tallest = Math.max(tallest ?? 0, height);
          cells.push(this.cell(cellElement, cellStyle, rowStyle, style, colspan, rowspan, depth, styled));
          column += colspan;
        }
        while (occupied[r]!.includes(column)) column += 1;
        const rowHeight = parseLength(rowStyle.height ?? '', { fontSize: rowStyle.fontSize, rootFontSize: this.rootFontSize });
        if (rowHeight !== null) tallest = Math.max(tallest ?? 0, rowHeight);
        columnCount = Math.max(columnCount, column);
        const header = group.kind === 'thead' || (leadingHeader && cellElements.length > 0 && cellElements.every((c) => c.name === 'th'));
        if (!header) leadingHeader = false;
        rows.push(
          new TableRow({
            children: cells,
            tableHeader: header || undefined,
            cantSplit: rowStyle.breakInside === 'avoid' || undefined,
            height: tallest !== null ? { value: Math.round(tallest * 20), rule: HeightRule.ATLEAST } : undefined,
          }),
        );
        (rows[rows.length - 1] as unknown as { zqColumns: number }).zqColumns = column + occupied[r]!.filter((c) => c >= column).length;
      });
    }
    if (!rows.length) return;
    // Short rows are padded with empty cells so that every row covers the grid.
    const padded = rows.map((row) => {
      const covered = (row as unknown as { zqColumns: number }).zqColumns;
      for (let c = covered; c < columnCount; c += 1) row.addCellToColumnIndex(new TableCell({ children: [new Paragraph({})] }), c);
      return row;
    });
    const widthPoints = style.width?.endsWith('%') ? null : parseLength(style.width ?? '', { fontSize: style.fontSize, rootFontSize: this.rootFontSize });
    const widthPercent = style.width?.endsWith('%') ? parseFloat(style.width) : null;
    const align = style.marginAuto[0] && style.marginAuto[1] ? AlignmentType.CENTER : style.marginAuto[0] ? AlignmentType.RIGHT : undefined;
    const columnWidths = this.columnWidths(element, columnCount);
    const border = (side: ComputedStyle['borders'][number]) => (side ? { style: BORDER_MAP[side.style] ?? BorderStyle.SINGLE, size: eighths(side.width), color: side.color ?? '000000' } : { style: BorderStyle.NONE, size: 0, color: 'auto' });
    const table = new Table({
      rows: padded,
      width: widthPercent !== null ? { size: Math.round(widthPercent * 50), type: WidthType.PERCENTAGE } : widthPoints !== null ? { size: Math.round(widthPoints * 20), type: WidthType.DXA } : undefined,
      columnWidths: columnWidths ?? undefined,
      layout: style.tableLayout === 'fixed' ? TableLayoutType.FIXED : undefined,
      alignment: align,
      indent: context.left ? { size: Math.round(context.left * 20), type: WidthType.DXA } : undefined,
      visuallyRightToLeft: style.direction === 'rtl' || undefined,
      borders: styled
        ? { top: border(style.borders[0]), right: border(style.borders[1]), bottom: border(style.borders[2]), left: border(style.borders[3]), insideHorizontal: border(null), insideVertical: border(null) }
        : undefined,
    });
    out.push({ kind: 'table', table });
  }

  tableDeclaresBorders(element: Element, style: ComputedStyle): boolean {
    if (style.borders.some(Boolean) || element.attribs.border !== undefined) return true;
    const stack: Element[] = [element];
    while (stack.length) {
      const current = stack.pop()!;
      for (const child of current.children) {
        if (child.type !== 'tag') continue;
        const c = child as Element;
        if (c.name === 'table') continue;
        const s = this.style(c, this.style(current, style));
        if ((c.name === 'td' || c.name === 'th') && s.borders.some(Boolean)) return true;
        stack.push(c);
      }
    }
    return false;
  }

  columnWidths(element: Element, count: number): number[] | null {
    const widths: number[] = [];
    const cols: Element[] = [];
    for (const child of element.children) {
      if (child.type !== 'tag') continue;
      const c = child as Element;
      if (c.name === 'col') cols.push(c);
      if (c.name === 'colgroup') {
        const inner = c.children.filter((x): x is Element => x.type === 'tag' && (x as Element).name === 'col');
        if (inner.length) cols.push(...inner);
        else cols.push(c);
      }
    }
    for (const col of cols) {
      const span = clamp(parseInt(col.attribs.span ?? '1', 10) || 1, 1, 1000);
      const styleWidth = /width\s*:\s*([0-9.]+)px/i.exec(col.attribs.style ?? '')?.[1];
      const px = styleWidth ?? /^([0-9.]+)(px)?$/.exec(col.attribs.width ?? '')?.[1];
      if (px === undefined) return null;
      for (let i = 0; i < span; i += 1) widths.push(Math.round(parseFloat(px) * 15));
    }
    return widths.length === count && count > 0 ? widths : null;
  }

  cell(element: Element, style: ComputedStyle, rowStyle: ComputedStyle, tableStyle: ComputedStyle, colspan: number, rowspan: number, depth: number, styled: boolean): TableCell {
    const out: Block[] = [];
    const context = freshContext();
    const cellStyle = { ...style, margin: [0, 0, 0, 0] as [number, number, number, number], padding: [0, 0, 0, 0] as [number, number, number, number], borders: [null, null, null, null] as ComputedStyle['borders'], background: null };
    this.blocks(element, cellStyle, context, depth + 1, out);
    const children = finishBlocks(out);
    if (!children.length || !(children[children.length - 1] instanceof Paragraph)) children.push(new Paragraph({}));
    const shading = style.background ?? rowStyle.background ?? tableStyle.background;
    const valign = (style.verticalAlign ?? rowStyle.verticalAlign ?? '').toLowerCase();
    const width = style.width?.endsWith('%') ? { size: Math.round(parseFloat(style.width) * 50), type: WidthType.PERCENTAGE } : (() => {
      const points = parseLength(style.width ?? '', { fontSize: style.fontSize, rootFontSize: this.rootFontSize });
      return points === null ? undefined : { size: Math.round(points * 20), type: WidthType.DXA };
    })();
    const anyBorder = style.borders.some(Boolean);
    const side = (b: ComputedStyle['borders'][number]) => (b ? { style: BORDER_MAP[b.style] ?? BorderStyle.SINGLE, size: eighths(b.width), color: b.color ?? '000000' } : { style: BorderStyle.NONE, size: 0, color: 'auto' });
    const options: ITableCellOptions = {
      children,
      columnSpan: colspan > 1 ? colspan : undefined,
      rowSpan: rowspan > 1 ? rowspan : undefined,
      shading: shading ? { type: ShadingType.CLEAR, fill: shading, color: 'auto' } : undefined,
      verticalAlign: valign === 'middle' ? VerticalAlignTable.CENTER : valign === 'bottom' ? VerticalAlignTable.BOTTOM : valign === 'top' ? VerticalAlignTable.TOP : undefined,
      width,
      margins: style.padding.some((p) => p > 0) ? { top: twips(style.padding[0]), right: twips(style.padding[1]), bottom: twips(style.padding[2]), left: twips(style.padding[3]) } : undefined,
      borders: anyBorder && styled ? { top: side(style.borders[0]), right: side(style.borders[1]), bottom: side(style.borders[2]), left: side(style.borders[3]) } : undefined,
    };
    return new TableCell(options);
  }
}

type InlineState = { bg: string | null; vert: 'superscript' | 'subscript' | null; link: Link | null; quoteDepth: number };

/** The context of content that starts over at the column's edge (a block inside inline content, a cell). */
function freshContext(): Context {
  return { left: 0, right: 0, shading: null, list: null, inListItem: null };
}

function twips(points: number): number {
  return Math.round(points * 20);
}

function eighths(points: number): number {
  return clamp(Math.round(points * 8), 2, 96);
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

function decodeURIComponentSafe(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    // A broken escape is looked up as written.
    return text;
  }
}

function cleanText(text: string): string {
  return text
    .replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g, '')
    .replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '');
}

function collapse(text: string): string {
  return text.replace(/[ \t\n\r\f]+/g, ' ');
}

function textOf(node: ChildNode | Element): string {
  if (node.type === 'text') return (node as Text).data;
  if ('children' in node) return (node as Element).children.map(textOf).join('');
  return '';
}

function findAnnotation(element: Element): string | null {
  for (const child of element.children) {
    if (child.type !== 'tag') continue;
    const c = child as Element;
    if (c.name === 'annotation' && TEX_ENCODINGS.has((c.attribs.encoding ?? '').toLowerCase())) return textOf(c).trim();
    const inner = findAnnotation(c);
    if (inner !== null) return inner;
  }
  return null;
}

function serializeSvg(element: Element): string {
  const attrs = { ...element.attribs };
  if (!attrs.xmlns) attrs.xmlns = 'http://www.w3.org/2000/svg';
  const escape = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  const write = (node: ChildNode, top: boolean): string => {
    if (node.type === 'text') return escape((node as Text).data);
    if (node.type !== 'tag') return '';
    const e = node as Element;
    const own = top ? attrs : e.attribs;
    if (own['xlink:href'] !== undefined && !attrs['xmlns:xlink']) attrs['xmlns:xlink'] = 'http://www.w3.org/1999/xlink';
    const attributes = Object.entries(own).map(([k, v]) => ` ${k}="${escape(v)}"`).join('');
    return `<${e.name}${attributes}>${e.children.map((c) => write(c, false)).join('')}</${e.name}>`;
  };
  return write(element, true);
}

function taskState(element: Element): boolean | null {
  const list = element.attribs['data-list'];
  if (list === 'checked' || list === 'unchecked') return list === 'checked';
  if (element.attribs.role === 'checkbox' && element.attribs['aria-checked'] !== undefined) return element.attribs['aria-checked'] === 'true';
  if (element.attribs['data-checked'] !== undefined) return element.attribs['data-checked'] === 'true';
  const parent = element.parent as Element | null;
  if (parent?.attribs?.['data-checked'] !== undefined) return parent.attribs['data-checked'] === 'true';
  // Task items of the note editors carry a check box of their own; it becomes the Word check box.
  return null;
}

const BULLETS: Record<string, string> = { disc: '•', circle: '◦', square: '▪', 'disclosure-closed': '▸', 'disclosure-open': '▾', none: '' };
const NUMBER_FORMATS: Record<string, string> = {
  decimal: LevelFormat.DECIMAL, 'decimal-leading-zero': LevelFormat.DECIMAL_ZERO, 'lower-roman': LevelFormat.LOWER_ROMAN, 'upper-roman': LevelFormat.UPPER_ROMAN,
  'lower-alpha': LevelFormat.LOWER_LETTER, 'lower-latin': LevelFormat.LOWER_LETTER, 'upper-alpha': LevelFormat.UPPER_LETTER, 'upper-latin': LevelFormat.UPPER_LETTER,
  'cjk-ideographic': LevelFormat.IDEOGRAPH__DIGITAL, hebrew: LevelFormat.HEBREW1, 'arabic-indic': LevelFormat.ARABIC_ALPHA, 'lower-greek': LevelFormat.LOWER_LETTER,
  'hiragana': LevelFormat.AIUEO, katakana: LevelFormat.AIUEO_FULL_WIDTH, 'decimal-full-width': LevelFormat.DECIMAL_FULL_WIDTH,
};
const TYPE_ATTRIBUTES: Record<string, string> = { '1': 'decimal', a: 'lower-alpha', A: 'upper-alpha', i: 'lower-roman', I: 'upper-roman', disc: 'disc', circle: 'circle', square: 'square' };

function listFormat(typeAttribute: string | null, styleType: string | null, ordered: boolean): { format: string; text: (level: number) => string } {
  const type = (typeAttribute && TYPE_ATTRIBUTES[typeAttribute]) ?? styleType ?? (ordered ? 'decimal' : 'disc');
  if (type in BULLETS) return { format: 'bullet', text: () => BULLETS[type]! };
  const quoted = /^(["'])(.*)\1$/.exec(type);
  if (quoted) return { format: 'bullet', text: () => quoted[2]! };
  const format = NUMBER_FORMATS[type] ?? (ordered ? LevelFormat.DECIMAL : 'bullet');
  if (format === 'bullet') return { format, text: () => '•' };
  return { format, text: (level) => `%${level + 1}.` };
}

function defaultLevel(level: number, bullet: boolean): { level: number; format: string; text: string; start: number; claimed: boolean } {
  if (bullet) return { level, format: 'bullet', text: ['•', '◦', '▪'][Math.min(level, 2)]!, start: 1, claimed: false };
  const formats = [LevelFormat.DECIMAL, LevelFormat.LOWER_LETTER, LevelFormat.LOWER_ROMAN];
  return { level, format: formats[level % 3]!, text: `%${level + 1}.`, start: 1, claimed: false };
}

function plainFormat(): RunFormat {
  return { bold: false, italic: false, color: null, size: 24, font: null, underline: null, strike: false, smallCaps: false, allCaps: false, vert: null, position: null, spacing: null, rtl: false, lang: null, highlight: null, shading: null, wordStyle: null, noUnderline: false };
}

function formatOf(style: ComputedStyle, background: string | null, vert: 'superscript' | 'subscript' | null): RunFormat {
  const decorations = style.decorations;
  let position: number | null = null;
  if (style.verticalAlign && !['super', 'sub', 'baseline', 'top', 'middle', 'bottom', 'text-top', 'text-bottom'].includes(style.verticalAlign)) {
    const points = parseLength(style.verticalAlign, { fontSize: style.fontSize, rootFontSize: 12 });
    if (points !== null) position = Math.round(points * 2);
  }
  const underlineTypes: Record<string, string> = { solid: UnderlineType.SINGLE, double: UnderlineType.DOUBLE, dotted: UnderlineType.DOTTED, dashed: UnderlineType.DASH, wavy: UnderlineType.WAVE };
  return {
    bold: style.weight >= 600,
    italic: style.italic,
    color: style.color,
    size: Math.max(2, Math.round(style.fontSize * 2)),
    font: style.fontFamily,
    underline: decorations.underline ? { type: underlineTypes[decorations.underline] ?? UnderlineType.SINGLE, color: decorations.color } : null,
    strike: decorations.lineThrough,
    smallCaps: style.smallCaps,
    allCaps: style.transform === 'uppercase',
    vert,
    position,
    spacing: style.letterSpacing === null ? null : Math.round(style.letterSpacing * 20),
    rtl: style.direction === 'rtl',
    lang: style.lang,
    highlight: background && HIGHLIGHTS[background] ? HIGHLIGHTS[background] : null,
    shading: background && !HIGHLIGHTS[background] ? background : null,
    wordStyle: style.wordStyle,
    noUnderline: decorations.none,
  };
}

function sameFormat(a: RunFormat, b: RunFormat): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

function sameLink(a: Link | null, b: Link | null): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

function runOptions(format: RunFormat, linked: boolean): IRunOptions {
  return {
    bold: format.bold || undefined,
    italics: format.italic || undefined,
    color: format.color ?? undefined,
    size: format.size !== 24 ? format.size : undefined,
    font: format.font ?? undefined,
    underline: format.underline ? { type: format.underline.type as (typeof UnderlineType)[keyof typeof UnderlineType], color: format.underline.color ?? undefined } : linked && format.noUnderline ? { type: UnderlineType.NONE } : undefined,
    strike: format.strike || undefined,
    smallCaps: format.smallCaps || undefined,
    allCaps: format.allCaps || undefined,
    superScript: format.vert === 'superscript' || undefined,
    subScript: format.vert === 'subscript' || undefined,
    position: format.position !== null ? `${format.position / 2}pt` : undefined,
    characterSpacing: format.spacing ?? undefined,
    rightToLeft: format.rtl || undefined,
    language: format.lang ? { value: format.lang } : undefined,
    highlight: format.highlight ?? undefined,
    shading: format.shading ? { type: ShadingType.CLEAR, fill: format.shading, color: 'auto' } : undefined,
    style: format.wordStyle ?? (linked ? 'Hyperlink' : undefined),
  } as IRunOptions;
}

/** Collapses white space across runs, merges equal runs and drops a closing line break. */
function tidyContent(content: Inline[]): Inline[] {
  const out: Inline[] = [];
  let lastSpace = true;
  for (const item of content) {
    if (item.t === 'text') {
      let text = item.text;
      if (!item.pre) {
        if (lastSpace) text = text.replace(/^ /, '');
        if (!text) continue;
        lastSpace = text.endsWith(' ');
      } else lastSpace = text.endsWith(' ');
      const previous = out[out.length - 1];
      if (previous?.t === 'text' && previous.pre === item.pre && sameFormat(previous.format, item.format) && sameLink(previous.link, item.link)) {
        out[out.length - 1] = { ...previous, text: previous.text + text };
        continue;
      }
      out.push({ ...item, text });
      continue;
    }
    if (item.t === 'br') lastSpace = true;
    if (item.t === 'atom') lastSpace = false;
    out.push(item);
  }
  // No paragraph ends with a space or a line break.
  for (;;) {
    const last = out[out.length - 1];
    if (last?.t === 'br' && !last.page) out.pop();
    else if (last?.t === 'text' && !last.pre && last.text.endsWith(' ')) {
      const trimmed = last.text.replace(/ +$/, '');
      if (trimmed) {
        out[out.length - 1] = { ...last, text: trimmed };
        break;
      }
      out.pop();
    } else break;
  }
  return out;
}

function paragraphChildren(content: Inline[]): ParagraphChild[] {
  const children: ParagraphChild[] = [];
  let linkBuffer: { link: Link; items: ParagraphChild[] } | null = null;
  const flushLink = () => {
    if (!linkBuffer) return;
    const { link, items } = linkBuffer;
    children.push('external' in link ? new ExternalHyperlink({ link: link.external, children: items }) : new InternalHyperlink({ anchor: link.anchor, children: items }));
    linkBuffer = null;
  };
  let pendingBreaks = 0;
  let lastFormat: RunFormat | null = null;
  const put = (child: ParagraphChild, link: Link | null) => {
    if (link) {
      if (!linkBuffer || !sameLink((linkBuffer as { link: Link }).link, link)) {
        flushLink();
        linkBuffer = { link, items: [] };
      }
      (linkBuffer as { items: ParagraphChild[] }).items.push(child);
    } else {
      flushLink();
      children.push(child);
    }
  };
  for (const item of content) {
    if (item.t === 'br' && !item.page) {
      pendingBreaks += 1;
      continue;
    }
    if (pendingBreaks) {
      const format = item.t === 'text' || item.t === 'tab' ? item.format : lastFormat ?? plainFormat();
      const link = item.t === 'text' || item.t === 'tab' || item.t === 'atom' ? item.link : null;
      put(new TextRun({ ...runOptions(format, !!link), break: pendingBreaks }), link);
      pendingBreaks = 0;
      if (item.t === 'text') {
        // The breaks and this text share the run.
        put(new TextRun({ ...runOptions(item.format, !!item.link), text: item.text }), item.link);
        lastFormat = item.format;
        continue;
      }
    }
    switch (item.t) {
      case 'text':
        put(new TextRun({ ...runOptions(item.format, !!item.link), text: item.text }), item.link);
        lastFormat = item.format;
        break;
      case 'tab':
        put(new TextRun({ ...runOptions(item.format, !!item.link), children: [new Tab()] }), item.link);
        break;
      case 'br':
        put(new TextRun({ break: 1, children: [] }), null);
        break;
      case 'atom':
        put(item.make(), item.link);
        break;
      case 'bookmark':
        flushLink();
        children.push(new Bookmark({ id: item.name, children: [] }) as unknown as ParagraphChild);
        break;
    }
  }
  flushLink();
  return children;
}

const ALIGNMENTS: Record<string, (typeof AlignmentType)[keyof typeof AlignmentType]> = {
  left: AlignmentType.LEFT, right: AlignmentType.RIGHT, center: AlignmentType.CENTER, justify: AlignmentType.JUSTIFIED, start: AlignmentType.START, end: AlignmentType.END,
};

function toParagraph(block: PendingParagraph): Paragraph {
  const props = block.props;
  const content = tidyContent(block.content);
  const border = (side: ComputedStyle['borders'][number], space: number) => (side ? { style: BORDER_MAP[side.style] ?? BorderStyle.SINGLE, size: eighths(side.width), color: side.color ?? 'auto', space: Math.round(space) } : undefined);
  const hasBorders = props.borders.some(Boolean);
  const hanging = props.numbering ? undefined : props.firstLine < 0 ? twips(-props.firstLine) : undefined;
  const options: IParagraphOptions = {
    children: paragraphChildren(content),
    alignment: props.align ? ALIGNMENTS[props.align] : undefined,
    indent: props.numbering
      ? { left: 720 * (props.numbering.level + 1) + twips(props.left), hanging: 360 }
      : props.left || props.right || props.firstLine
        ? { left: twips(props.left) || undefined, right: twips(props.right) || undefined, firstLine: props.firstLine > 0 ? twips(props.firstLine) : undefined, hanging }
        : undefined,
    spacing: props.before || props.after || props.line
      ? { before: props.before ? twips(props.before) : undefined, after: props.after ? twips(props.after) : undefined, line: props.line?.line, lineRule: props.line ? (props.line.rule === 'auto' ? LineRuleType.AUTO : LineRuleType.AT_LEAST) : undefined }
      : undefined,
    shading: props.shading ? { type: ShadingType.CLEAR, fill: props.shading, color: 'auto' } : undefined,
    border: hasBorders ? { top: border(props.borders[0], props.borderSpace[0] ?? 0), right: border(props.borders[1], props.borderSpace[1] ?? 0), bottom: border(props.borders[2], props.borderSpace[2] ?? 0), left: border(props.borders[3], props.borderSpace[3] ?? 0) } : undefined,
    bidirectional: props.rtl || undefined,
    keepLines: props.keepLines || undefined,
    keepNext: props.keepNext || undefined,
    pageBreakBefore: props.pageBreakBefore || undefined,
    style: props.style ?? undefined,
    numbering: props.numbering ?? undefined,
  };
  return new Paragraph(options);
}

function finishBlocks(blocks: Block[]): WordBlock[] {
  // A paragraph holding only bookmarks joins the next paragraph (or the previous one at the end).
  const merged: Block[] = [];
  let carried: Inline[] = [];
  for (const block of blocks) {
    if (block.kind === 'p' && block.content.length > 0 && block.content.every((c) => c.t === 'bookmark')) {
      carried.push(...block.content);
      continue;
    }
    if (block.kind === 'p' && carried.length) {
      block.content.unshift(...carried);
      carried = [];
    }
    merged.push(block);
  }
  if (carried.length) {
    const last = [...merged].reverse().find((b): b is PendingParagraph => b.kind === 'p');
    if (last) last.content.push(...carried);
    else merged.push({ kind: 'p', props: defaultProps(), content: carried });
  }
  const out: WordBlock[] = [];
  let pageBreak = false;
  for (const block of merged) {
    if (block.kind === 'break') {
      pageBreak = true;
      continue;
    }
    if (block.kind === 'table') {
      if (pageBreak) out.push(new Paragraph({ pageBreakBefore: true }));
      pageBreak = false;
      out.push(block.table);
      continue;
    }
    if (pageBreak) block.props.pageBreakBefore = true;
    pageBreak = false;
    out.push(toParagraph(block));
  }
  if (pageBreak) out.push(new Paragraph({ pageBreakBefore: true }));
  return out;
}

function presentational(element: Element): Declaration[] {
  const a = element.attribs;
  const out: Declaration[] = [];
  const add = (property: string, value: string) => out.push({ property, value, important: false });
  const name = element.name;
  const size = (value: string) => (/^[0-9.]+$/.test(value.trim()) ? `${value.trim()}px` : value.trim());
  if (a.align) {
    const align = a.align.toLowerCase();
    if (name === 'table') {
      if (align === 'center') {
        add('margin-left', 'auto');
        add('margin-right', 'auto');
      } else if (align === 'right') add('margin-left', 'auto');
    } else if (name === 'img') {
      if (align === 'left' || align === 'right') add('float', align);
    } else if (['left', 'right', 'center', 'justify'].includes(align)) add('text-align', align);
  }
  if (a.valign) add('vertical-align', a.valign.toLowerCase() === 'middle' ? 'middle' : a.valign.toLowerCase());
  if (a.bgcolor) add('background-color', a.bgcolor);
  if (a.width && ['table', 'td', 'th', 'img', 'col', 'colgroup', 'hr', 'iframe', 'video', 'embed', 'object', 'canvas'].includes(name)) add('width', size(a.width));
  if (a.height && ['table', 'tr', 'td', 'th', 'img', 'iframe', 'video', 'embed', 'object', 'canvas'].includes(name)) add('height', size(a.height));
  if (a.nowrap !== undefined && (name === 'td' || name === 'th')) add('white-space', 'nowrap');
  if (name === 'table' && a.border !== undefined) {
    const width = a.border === '' ? 1 : parseInt(a.border, 10) || 0;
    if (width > 0) add('border', `${width}px solid`);
  }
  if ((name === 'td' || name === 'th') && element.parent) {
    let table: Element | null = element.parent as Element;
    while (table && table.name !== 'table') table = table.parent as Element | null;
    if (table?.attribs.border !== undefined && (table.attribs.border === '' || parseInt(table.attribs.border, 10) > 0)) add('border', '1px solid');
    if (table?.attribs.cellpadding !== undefined) add('padding', size(table.attribs.cellpadding));
  }
  if (name === 'font') {
    if (a.color) add('color', a.color);
    if (a.face) add('font-family', a.face);
    if (a.size) {
      const raw = a.size.trim();
      let n = raw.startsWith('+') || raw.startsWith('-') ? 3 + parseInt(raw, 10) : parseInt(raw, 10);
      if (!Number.isNaN(n)) {
        n = clamp(n, 1, 7);
        add('font-size', ['x-small', 'small', 'medium', 'large', 'x-large', 'xx-large', 'xxx-large'][n - 1]!);
      }
    }
  }
  if (a.type && ['ol', 'ul', 'li'].includes(name) && TYPE_ATTRIBUTES[a.type]) add('list-style-type', TYPE_ATTRIBUTES[a.type]!);
  if (a.dir && ['rtl', 'ltr'].includes(a.dir.toLowerCase())) add('direction', a.dir.toLowerCase());
  if (a.hidden !== undefined) add('display', 'none');
  return out;
}

function collectTargets(root: Element, converter: Converter): void {
  const stack: ChildNode[] = [...root.children];
  while (stack.length) {
    const node = stack.pop()!;
    if (node.type !== 'tag' && node.type !== 'script' && node.type !== 'style') continue;
    const element = node as Element;
    if (element.name === 'a' && element.attribs.href?.trim().startsWith('#')) converter.targets.add(decodeURIComponentSafe(element.attribs.href.trim().slice(1)));
    if (element.attribs.id) converter.elementsById.add(element.attribs.id);
    if (element.name === 'a' && element.attribs.name) converter.elementsById.add(element.attribs.name);
    stack.push(...element.children);
  }
}

const NOTE_REF_CLASS = /(^|\s)(footnote-ref|footnote-reference|fnref|noteref|MsoFootnoteReference|MsoEndnoteReference)(\s|$)/i;
const NOTE_SECTION = /(^|\s)(footnotes?|endnotes?|footnote-item|MsoFootnoteText|MsoEndnoteText)(\s|$)/i;

function marked(element: Element | null): boolean {
  if (!element?.attribs) return false;
  const a = element.attribs;
  return a.role === 'doc-noteref' || /noteref/.test(a['epub:type'] ?? '') || a.rel === 'footnote' || a['data-footnote-ref'] !== undefined || NOTE_REF_CLASS.test(a.class ?? '');
}

function endnoteMark(element: Element | null): boolean {
  return !!element?.attribs && (/endnote/i.test(element.attribs.class ?? '') || element.attribs.role === 'doc-endnotes' || element.attribs.role === 'doc-endnote' || /endnote/.test(element.attribs['epub:type'] ?? ''));
}

/** The nearest note-like container of a note target: a list item, note section or marked block. */
function noteBlock(target: Element): { block: Element; section: Element | null } | null {
  let section: Element | null = null;
  for (let at: Element | null = target; at && at.attribs; at = at.parent as Element | null) {
    if (at.name === 'section' || at.name === 'aside' || at.name === 'div' || at.name === 'ol') {
      const a = at.attribs;
      if (NOTE_SECTION.test(a.class ?? '') || /doc-(end|foot)notes?/.test(a.role ?? '') || /(foot|end)notes?/.test(a['epub:type'] ?? '')) {
        section = at;
        break;
      }
    }
  }
  const block = target.name === 'li' || /doc-(foot|end)note/.test(target.attribs.role ?? '') || NOTE_SECTION.test(target.attribs.class ?? '') ? target : section ? target : null;
  return block ? { block, section } : null;
}

function documentOrder(root: Element): Map<Element, number> {
  const order = new Map<Element, number>();
  const walk = (node: Element) => {
    order.set(node, order.size);
    for (const child of node.children) if (child.type === 'tag') walk(child as Element);
  };
  walk(root);
  return order;
}

/** Finds the note references and their notes, and builds each note's paragraphs. */
function collectNotes(body: Element, bodyStyle: ComputedStyle, converter: Converter): void {
  const order = documentOrder(body);
  const byId = new Map<string, Element>();
  for (const element of order.keys()) {
    const id = element.attribs.id ?? (element.name === 'a' ? element.attribs.name : undefined);
    if (id && !byId.has(id)) byId.set(id, element);
  }
  let footnote = 0;
  let endnote = 0;
  for (const link of order.keys()) {
    if (link.name !== 'a' || !link.attribs.href?.startsWith('#')) continue;
    const target = byId.get(decodeURIComponentSafe(link.attribs.href.slice(1)));
    if (!target || (order.get(target) ?? 0) <= (order.get(link) ?? 0)) continue;
    const parent = link.parent as Element | null;
    const note = noteBlock(target);
    const shortMarker = /^\[?\s*[0-9a-z*†‡]{1,4}\s*\]?$/i.test(textOf(link).trim());
    const linksBack = target.attribs.id !== undefined && [...order.keys()].some((a) => a.name === 'a' && a.attribs.href === `#${link.attribs.id}` && (order.get(a) ?? 0) > (order.get(target) ?? 0));
    if (!note || !(marked(link) || marked(parent) || (shortMarker && (linksBack || note.section)))) continue;
    const kind = endnoteMark(link) || endnoteMark(parent) || endnoteMark(note.block) || (note.section && endnoteMark(note.section) && !/footnote/i.test(note.section.attribs.class ?? '')) ? 'endnote' : 'footnote';
    for (const back of order.keys()) {
      if (back.name !== 'a' || (order.get(back) ?? 0) < (order.get(note.block) ?? 0)) continue;
      if ((link.attribs.id !== undefined && back.attribs.href === `#${link.attribs.id}`) || back.attribs.role === 'doc-backlink' || /backref/i.test(back.attribs.class ?? '')) converter.hiddenForNotes.add(back);
    }
    const blocks: Block[] = [];
    converter.blocks(note.block, converter.style(note.block, bodyStyle), freshContext(), 2, blocks);
    const paragraphs = blocks.filter((b): b is PendingParagraph => b.kind === 'p');
    if (!paragraphs.length) continue;
    const number = kind === 'footnote' ? ++footnote : ++endnote;
    converter.noteRefs.set(link, { kind, number });
    if (parent && parent.name === 'sup' && marked(parent)) converter.noteRefs.set(parent, { kind, number });
    const first = paragraphs[0]!;
    const firstText = first.content.find((c): c is Extract<Inline, { t: 'text' }> => c.t === 'text');
    if (firstText) firstText.text = firstText.text.replace(/^\s+/, '');
    first.content.unshift({ t: 'text', text: ' ', format: firstText?.format ?? plainFormat(), pre: true, link: null });
    for (const p of paragraphs) p.props = { ...defaultProps(), style: kind === 'footnote' ? 'FootnoteText' : 'EndnoteText' };
    const written = finishBlocks(paragraphs).filter((b): b is Paragraph => b instanceof Paragraph);
    const store = kind === 'footnote' ? converter.footnotes : converter.endnotes;
    store[number] = { children: written };
    converter.hiddenForNotes.add(note.section ?? note.block);
    if (note.section) {
      const previous = note.section.prev;
      if (previous && previous.type === 'tag' && (previous as Element).name === 'hr') converter.hiddenForNotes.add(previous as Element);
    }
  }
}

function findElement(node: { children: ChildNode[] }, name: string): Element | null {
  for (const child of node.children) {
    if (child.type !== 'tag') continue;
    const element = child as Element;
    if (element.name === name) return element;
    const inner = findElement(element, name);
    if (inner) return inner;
  }
  return null;
}

function collectStyles(node: { children: ChildNode[] }, out: string[]): void {
  for (const child of node.children) {
    if (child.type !== 'tag' && child.type !== 'style') continue;
    const element = child as Element;
    if (element.name === 'template') continue;
    if (element.name === 'style') {
      const media = (element.attribs.media ?? '').trim().toLowerCase();
      const ok = !media || media === 'all' || media.split(',').some((m) => /^(only\s+)?(print|all)\b/.test(m.trim()));
      if (ok) out.push(textOf(element));
      continue;
    }
    collectStyles(element, out);
  }
}

/** Converts an HTML document into Word body blocks and the numbering definitions they use. */
export function convertHtml(html: string, options: ConvertOptions = {}): ConvertResult {
  const document = parse(html, { treeAdapter: adapter }) as unknown as { children: ChildNode[] };
  const converter = new Converter(options);
  converter.cascade.addSheet(UA_STYLESHEET, 0);
  const sheets: string[] = [];
  collectStyles(document, sheets);
  for (const sheet of sheets) converter.cascade.addSheet(sheet, 2);
  if (options.stylesheet) converter.cascade.addSheet(options.stylesheet, 2);
  const htmlElement = findElement(document, 'html');
  const body = findElement(document, 'body');
  if (!htmlElement || !body) return { blocks: [], numbering: [], footnotes: {}, endnotes: {} };
  const rootStyle = converter.style(htmlElement, ROOT_STYLE);
  converter.rootFontSize = rootStyle.fontSize;
  collectTargets(body, converter);
  const bodyStyle = converter.style(body, rootStyle);
  collectNotes(body, bodyStyle, converter);
  const blocks: Block[] = [];
  converter.blocks(body, bodyStyle, freshContext(), 1, blocks);
  const numbering = converter.numbering.map((definition) => ({
    reference: definition.reference,
    levels: definition.levels.map((level) => ({
      level: level.level,
      format: level.format === 'bullet' ? LevelFormat.BULLET : (level.format as (typeof LevelFormat)[keyof typeof LevelFormat]),
      text: level.text,
      start: level.start,
      alignment: AlignmentType.LEFT,
      style: { paragraph: { indent: { left: 720 * (level.level + 1), hanging: 360 } } },
    })),
  }));
  return { blocks: finishBlocks(blocks), numbering, footnotes: converter.footnotes, endnotes: converter.endnotes };
}
