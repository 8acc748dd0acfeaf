// OpenDocument text (.odt): "content.xml" read with the named styles of both style parts into the
// editor's Markdown. Elements and attributes are matched by local name, whatever their prefixes.
import type { PaletteColor } from '../../../editor/colorPalette';
import type { ZipArchive } from '../../zipReader';
import {
  DOCUMENT_DAMAGED, type DocPictures, continueLines, oneLine, type Marks, type Segment, emptyStats, fencedBlock, fillPaletteColor, hasFormatting,
  hasHighlight, isCodeFont, joinBlocks, readPackagePicture, renderInline, renderTable, safeHref, textPaletteColor,
} from './docMarkdown';
import { type ConvertedDocument, attr, documentXml, kid, kids, optionalXml, propertyDate } from './docx';

/** Refused like a password-protected file: the manifest lists encryption data for its parts. */
export const ODT_ENCRYPTED = 'encrypted';

const all = (document: Document | null, name: string): Element[] =>
  document ? [...document.getElementsByTagName('*')].filter((element) => element.localName === name) : [];

const MAX_LIST_DEPTH = 64;
const MAX_REPEAT = 64;
const MAX_SPACES = 64;

interface RawStyle {
  parent: string | null;
  marks: Marks;
  align: string | null;
  fill: PaletteColor | null;
  quote: boolean;
  code: boolean;
}

interface StyleInfo {
  marks: Marks;
  align: string | null;
  fill: PaletteColor | null;
  quote: boolean;
  code: boolean;
}

const QUOTE_NAME = /quotation|blockquote/i;
const CODE_NAME = /preformatted|source.?text|code/i;

function textMarks(properties: Element | null, fonts: Map<string, string>): Marks {
  const marks: Marks = {};
  if (!properties) return marks;
  const weight = attr(properties, 'font-weight');
  if (weight) marks.bold = weight === 'bold' || (/^\d+$/.test(weight) && Number(weight) >= 700 && Number(weight) <= 900);
  const style = attr(properties, 'font-style');
  if (style) marks.italic = style === 'italic' || style === 'oblique';
  const underline = attr(properties, 'text-underline-style');
  if (underline) marks.underline = underline !== 'none';
  const through = attr(properties, 'text-line-through-style');
  if (through) marks.strike = through !== 'none';
  const position = attr(properties, 'text-position');
  if (position) {
    const first = position.split(/\s+/)[0] ?? '';
    marks.sup = first === 'super' || (/^\d/.test(first) && parseFloat(first) > 0);
    marks.sub = first === 'sub' || first.startsWith('-');
  }
  const fontName = attr(properties, 'font-name');
  const family = attr(properties, 'font-family') ?? (fontName ? (fonts.get(fontName) ?? fontName) : null);
  if (family) marks.code = isCodeFont(family);
  const color = attr(properties, 'color');
  if (color) marks.color = textPaletteColor(color.replace(/^#/, ''));
  const background = attr(properties, 'background-color');
  if (background) marks.highlight = background === 'transparent' ? null : fillPaletteColor(background);
  return marks;
}

class OdtStyles {
  private readonly byName = new Map<string, RawStyle>();
  private readonly lists = new Map<string, Map<number, 'bullet' | 'ordered'>>();

  constructor(parts: readonly (Document | null)[]) {
    const fonts = new Map<string, string>();
    for (const part of parts) for (const face of all(part, 'font-face')) fonts.set(attr(face, 'name') ?? '', (attr(face, 'font-family') ?? '').replace(/['"]/g, ''));
    for (const part of parts) {
      for (const element of all(part, 'style')) {
        const name = attr(element, 'name') ?? '';
        const display = `${name} ${attr(element, 'display-name') ?? ''}`;
        const cell = kid(element, 'table-cell-properties');
        this.byName.set(name, {
          parent: attr(element, 'parent-style-name'),
          marks: textMarks(kid(element, 'text-properties'), fonts),
          align: attr(kid(element, 'paragraph-properties'), 'text-align'),
          fill: cell ? fillPaletteColor(attr(cell, 'background-color')) : null,
          quote: QUOTE_NAME.test(display),
          code: CODE_NAME.test(display),
        });
      }
      for (const list of all(part, 'list-style')) {
        const levels = new Map<number, 'bullet' | 'ordered'>();
        for (const level of kids(list)) {
          const number = Number(attr(level, 'level') ?? 1);
          if (level.localName === 'list-level-style-number') levels.set(number, attr(level, 'num-format') ? 'ordered' : 'bullet');
          else levels.set(number, 'bullet');
        }
        this.lists.set(attr(list, 'name') ?? '', levels);
      }
    }
  }

  /** A style with its parents followed (twelve steps at most), the nearest setting winning. */
  info(name: string | null): StyleInfo {
    const info: StyleInfo = { marks: {}, align: null, fill: null, quote: false, code: false };
    const chain: RawStyle[] = [];
    for (let style = name ? this.byName.get(name) : undefined, steps = 0; style && steps <= 12 && !chain.includes(style); style = style.parent ? this.byName.get(style.parent) : undefined, steps += 1) {
      chain.push(style);
    }
    for (const style of chain) {
      info.align ??= style.align;
      info.fill ??= style.fill;
      info.quote ||= style.quote;
      info.code ||= style.code;
    }
    for (const style of [...chain].reverse()) Object.assign(info.marks, style.marks);
    return info;
  }

  listKind(style: string | null, level: number): 'bullet' | 'ordered' {
    return (style ? this.lists.get(style)?.get(level) : undefined) ?? 'bullet';
  }
}

type Block = { text: string; kind: 'list' | 'quote' | 'other' };

class OdtReader {
  readonly stats = emptyStats();
  mediaSkipped = 0;
  private readonly pictureKeys = new Map<string, string>();

  constructor(
    private readonly archive: ZipArchive,
    private readonly styles: OdtStyles,
    private readonly pictures: DocPictures,
  ) {}

  async body(element: Element): Promise<string> {
    const blocks: Block[] = [];
    let code: string[] | null = null;
    const flush = () => {
      if (code) blocks.push({ text: fencedBlock(code), kind: 'other' });
      code = null;
    };
    const list = async (element: Element, depth: number, inherited: string | null): Promise<void> => {
      const style = attr(element, 'style-name') ?? inherited;
      const level = Math.min(depth, MAX_LIST_DEPTH - 1);
      let number = 0;
      for (const item of kids(element)) {
        if (item.localName !== 'list-item' && item.localName !== 'list-header') continue;
        let first = true;
        for (const child of kids(item)) {
          if (child.localName === 'list') {
            await list(child, depth + 1, style);
            continue;
          }
          if (child.localName !== 'p' && child.localName !== 'h') continue;
          const paragraph = await this.paragraph(child);
          const indent = '  '.repeat(level);
          let marker = '  ';
          if (first && item.localName === 'list-item') {
            number += 1;
            marker = this.styles.listKind(style, Math.min(level + 1, 10)) === 'ordered' ? `${number}. ` : '- ';
          }
          const text = renderInline(paragraph.segments);
          blocks.push({ text: [`${indent}${first ? marker : ' '.repeat(marker.length)}${continueLines(text, indent + ' '.repeat(marker.length))}`, ...paragraph.pictures.map((key) => `${indent}${' '.repeat(marker.length)}![](${key})`)].join('\n'), kind: 'list' });
          first = false;
        }
      }
    };
    const walk = async (parent: Element): Promise<void> => {
      for (const child of kids(parent)) {
        const name = child.localName;
        if (name === 'section' || name === 'index-body' || name === 'table-of-content') await walk(name === 'table-of-content' ? (kid(child, 'index-body') ?? child) : child);
        else if (name === 'list') {
          flush();
          await list(child, 0, null);
        } else if (name === 'table') {
          flush();
          blocks.push({ text: await this.table(child), kind: 'other' });
          this.stats.tables += 1;
        } else if (name === 'p' || name === 'h') {
          const style = this.styles.info(attr(child, 'style-name'));
          const outline = name === 'h' ? Math.min(6, Math.max(1, Number(attr(child, 'outline-level') ?? 1) || 1)) : null;
          if (style.code && outline === null) {
            code ??= [];
            code.push(this.plainText(child));
            continue;
          }
          flush();
          const paragraph = await this.paragraph(child, outline === null);
          const text = renderInline(paragraph.segments);
          if (text !== '') {
            if (outline !== null) blocks.push({ text: `${'#'.repeat(outline)} ${oneLine(text, ' ')}`, kind: 'other' });
            else if (style.quote) blocks.push({ text: `> ${continueLines(text, '> ')}`, kind: 'quote' });
            else {
              const align = style.align === 'center' ? 'center' : style.align === 'end' || style.align === 'right' ? 'right' : style.align === 'justify' ? 'justify' : null;
              if (align) this.stats.aligned = true;
              blocks.push({ text: align ? `<p style="text-align: ${align}">${oneLine(text, '<br>')}</p>` : text, kind: 'other' });
            }
          }
          blocks.push(...paragraph.pictures.map((key) => ({ text: `![](${key})`, kind: 'other' as const })));
        }
      }
    };
    await walk(element);
    flush();
    return joinBlocks(blocks);
  }

  private plainText(element: Element): string {
    let out = '';
    const visit = (node: Element) => {
      for (const child of [...node.childNodes]) {
        if (child.nodeType === 3) out += child.textContent ?? '';
        else if (child.nodeType === 1) {
          const part = child as Element;
          if (part.localName === 's') out += ' '.repeat(Math.min(MAX_SPACES, Math.max(1, Number(attr(part, 'c') ?? 1) || 1)));
          else if (part.localName === 'tab') out += '    ';
          else if (part.localName === 'line-break') out += '\n';
          else if (part.localName !== 'note' && part.localName !== 'annotation') visit(part);
        }
      }
    };
    visit(element);
    return out;
  }

  private async paragraph(element: Element, withStyle = true): Promise<{ segments: Segment[]; pictures: string[] }> {
    const segments: Segment[] = [];
    const pictures: string[] = [];
    const visit = async (node: Element, marks: Marks, href: string | undefined): Promise<void> => {
      for (const child of [...node.childNodes]) {
        if (child.nodeType === 3) {
          const text = (child.textContent ?? '').replace(/[ \t\r\n]+/g, ' ');
          if (text !== '') segments.push({ text, marks, ...(href ? { href } : {}) });
          continue;
        }
        if (child.nodeType !== 1) continue;
        const part = child as Element;
        switch (part.localName) {
          case 'span':
            await visit(part, { ...marks, ...this.styles.info(attr(part, 'style-name')).marks }, href);
            break;
          case 'a':
            await visit(part, marks, safeHref(attr(part, 'href')) ?? undefined);
            break;
          case 's':
            segments.push({ text: '\u00a0'.repeat(Math.min(MAX_SPACES, Math.max(1, Number(attr(part, 'c') ?? 1) || 1))), marks, ...(href ? { href } : {}) });
            break;
          case 'tab':
            segments.push({ text: ' ', marks, ...(href ? { href } : {}) });
            break;
          case 'line-break':
            segments.push({ lineBreak: true });
            break;
          case 'frame':
            for (const image of kids(part, 'image')) {
              const key = await this.picture(attr(image, 'href'));
              if (key) pictures.push(key);
            }
            break;
          case 'note': case 'annotation': case 'bookmark-ref': case 'soft-page-break':
            break;
          default:
            await visit(part, marks, href);
        }
      }
    };
    await visit(element, withStyle ? this.styles.info(attr(element, 'style-name')).marks : {}, undefined);
    if (segments.some((segment) => 'marks' in segment && hasFormatting(segment.marks))) this.stats.formatted = true;
    if (hasHighlight(segments)) this.stats.highlighted = true;
    return { segments, pictures };
  }

  private async picture(href: string | null): Promise<string | null> {
    if (!href || /^[a-z][a-z0-9+.-]*:/i.test(href)) return null;
    const path = href.replace(/^\.\//, '');
    return readPackagePicture(this.archive, path, this.pictures, this.pictureKeys, this);
  }

  private repeat(element: Element, name: string): number {
    const count = Math.max(1, Number(attr(element, name) ?? 1) || 1);
    if (count > MAX_REPEAT) this.stats.truncated = true;
    return Math.min(MAX_REPEAT, count);
  }

  private async table(element: Element): Promise<string> {
    const rows: { text: string; fill: PaletteColor | null }[][] = [];
    const rowElements: Element[] = [];
    const gather = (parent: Element) => {
      for (const child of kids(parent)) {
        if (child.localName === 'table-row') rowElements.push(child);
        else if (child.localName === 'table-header-rows' || child.localName === 'table-rows' || child.localName === 'table-row-group') gather(child);
      }
    };
    gather(element);
    for (const row of rowElements) {
      const cells: { text: string; fill: PaletteColor | null }[] = [];
      for (const cell of kids(row)) {
        if (cell.localName !== 'table-cell' && cell.localName !== 'covered-table-cell') continue;
        const times = this.repeat(cell, 'number-columns-repeated');
        let text = '';
        let fill: PaletteColor | null = null;
        if (cell.localName === 'table-cell') {
          fill = this.styles.info(attr(cell, 'style-name')).fill;
          const parts: string[] = [];
          for (const child of kids(cell)) {
            if (child.localName !== 'p' && child.localName !== 'h' && child.localName !== 'list') continue;
            const paragraphs = child.localName === 'list' ? [...child.getElementsByTagName('*')].filter((node) => node.localName === 'p') : [child];
            for (const paragraph of paragraphs) {
              const read = await this.paragraph(paragraph);
              const line = [renderInline(read.segments), ...read.pictures.map((key) => `![](${key})`)].filter((piece) => piece !== '').join(' ');
              if (line !== '') parts.push(line);
            }
          }
          text = parts.join('<br>');
        }
        for (let index = 0; index < times; index += 1) cells.push({ text, fill });
      }
      const times = this.repeat(row, 'number-rows-repeated');
      for (let index = 0; index < times; index += 1) rows.push(cells);
    }
    return renderTable(rows);
  }
}

/** Converts an OpenDocument text package already opened as a zip; an encrypted one fails with `ODT_ENCRYPTED`. */
export async function convertOdt(archive: ZipArchive, pictures: DocPictures): Promise<ConvertedDocument> {
  const manifest = await optionalXml(archive, 'META-INF/manifest.xml');
  if (all(manifest, 'encryption-data').length > 0) throw new Error(ODT_ENCRYPTED);
  const main = archive.find('content.xml');
  if (!main) throw new Error(DOCUMENT_DAMAGED);
  const content = documentXml(await archive.text(main));
  const styles = new OdtStyles([await optionalXml(archive, 'styles.xml'), content]);
  const text = all(content, 'text').find((element) => element.parentElement?.localName === 'body');
  if (!text) throw new Error(DOCUMENT_DAMAGED);
  const reader = new OdtReader(archive, styles, pictures);
  const body = await reader.body(text);
  const meta = await optionalXml(archive, 'meta.xml');
  return {
    body,
    stats: reader.stats,
    created: propertyDate(meta, ['creation-date']),
    modified: propertyDate(meta, ['date']),
    mediaSkipped: reader.mediaSkipped,
  };
}
