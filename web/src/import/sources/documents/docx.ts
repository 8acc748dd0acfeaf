// Word documents (.docx): the body of "word/document.xml" read with its styles, numbering and
// relationships into the editor's Markdown. Elements are matched by local name, so documents written
// with other namespace prefixes read the same.
import type { PaletteColor } from '../../../editor/colorPalette';
import { parseXmlSafely } from '../../safeXml';
import type { ZipArchive } from '../../zipReader';
import {
  DOCUMENT_DAMAGED, type DocPictures, continueLines, oneLine, type DocStats, type Marks, type Segment, emptyStats, fencedBlock, fillPaletteColor,
  hasFormatting, hasHighlight, highlightByName, isCodeFont, joinBlocks, readPackagePicture, renderInline, renderTable, safeHref, textPaletteColor,
} from './docMarkdown';

export interface ConvertedDocument {
  body: string;
  stats: DocStats;
  created: string | null;
  modified: string | null;
  /** Pictures left out for being over the media cap. */
  mediaSkipped: number;
}

/** Parses one XML part of a document; any refusal or parse failure makes the whole file damaged. */
export function documentXml(text: string): Document {
  try {
    return parseXmlSafely(text.replace(/^\uFEFF/, ''));
  } catch {
    throw new Error(DOCUMENT_DAMAGED);
  }
}

export async function optionalXml(archive: ZipArchive, path: string): Promise<Document | null> {
  const entry = archive.find(path);
  return entry ? documentXml(await archive.text(entry)) : null;
}

/** The child elements, or those of one local name. */
export const kids = (element: Element | null | undefined, name?: string): Element[] =>
  element ? [...element.children].filter((child) => name === undefined || child.localName === name) : [];
/** The first child element of a local name, or null. */
export const kid = (element: Element | null | undefined, name: string): Element | null => kids(element, name)[0] ?? null;
/** An attribute by local name, whatever its prefix. */
export function attr(element: Element | null | undefined, name: string): string | null {
  if (!element) return null;
  for (const attribute of [...element.attributes]) {
    // Some DOM implementations keep the prefix in an attribute's local name.
    const local = attribute.localName.slice(attribute.localName.indexOf(':') + 1);
    if (local === name) return attribute.value;
  }
  return null;
}
const val = (element: Element | null | undefined): string | null => attr(element, 'val');
/** A toggle property: present and not switched off. */
const toggle = (element: Element | null): boolean | undefined => (element ? !/^(?:0|false|off)$/i.test(val(element) ?? '') : undefined);

/** Dates from "docProps/core.xml" (or an OpenDocument "meta.xml"), valid ones only. */
export function propertyDate(document: Document | null, names: readonly string[]): string | null {
  if (!document) return null;
  for (const name of names) {
    const text = [...document.getElementsByTagName('*')].find((element) => element.localName === name)?.textContent?.trim();
    const time = text ? Date.parse(text) : NaN;
    if (Number.isFinite(time)) return new Date(time).toISOString();
  }
  return null;
}

function runMarks(properties: Element | null): Marks {
  const marks: Marks = {};
  if (!properties) return marks;
  const set = <K extends keyof Marks>(key: K, value: Marks[K] | undefined) => {
    if (value !== undefined) marks[key] = value;
  };
  set('bold', toggle(kid(properties, 'b')));
  set('italic', toggle(kid(properties, 'i')));
  const strike = toggle(kid(properties, 'strike'));
  const double = toggle(kid(properties, 'dstrike'));
  if (strike !== undefined || double !== undefined) marks.strike = !!(strike || double);
  const underline = kid(properties, 'u');
  if (underline) marks.underline = !/^none$/i.test(val(underline) ?? 'single');
  const position = val(kid(properties, 'vertAlign'));
  if (position) {
    marks.sup = position === 'superscript';
    marks.sub = position === 'subscript';
  }
  const fonts = kid(properties, 'rFonts');
  if (fonts) {
    const face = attr(fonts, 'ascii') ?? attr(fonts, 'hAnsi') ?? attr(fonts, 'cs');
    if (face) marks.code = isCodeFont(face);
  }
  const color = kid(properties, 'color');
  if (color) marks.color = textPaletteColor(val(color));
  const highlight = val(kid(properties, 'highlight'));
  const shade = kid(properties, 'shd');
  if (highlight && highlight !== 'none') marks.highlight = highlightByName(highlight);
  else if (shade) marks.highlight = fillPaletteColor(attr(shade, 'fill'));
  return marks;
}

interface Style {
  id: string;
  name: string;
  basedOn: string | null;
  outline: number | null;
  marks: Marks;
  numId: string | null;
  numLevel: number | null;
}

interface StyleInfo {
  heading: number | null;
  quote: boolean;
  code: boolean;
  marks: Marks;
  numId: string | null;
  numLevel: number | null;
}

const HEADING_NAME = /^(?:heading|toc heading|überschrift|titre|encabezado)\s*([1-6])$/i;
const QUOTE_NAME = /quot(?:e|ation)|block\s*text/i;
const CODE_NAME = /code|verbatim|preformatted/i;

function headingOf(text: string): number | null {
  const trimmed = text.trim();
  if (/^title$/i.test(trimmed)) return 1;
  if (/^subtitle$/i.test(trimmed)) return 2;
  const match = HEADING_NAME.exec(trimmed);
  return match ? Number(match[1]) : null;
}

class Styles {
  private readonly byId = new Map<string, Style>();
  private readonly cache = new Map<string, StyleInfo>();

  constructor(document: Document | null) {
    for (const element of document ? [...document.getElementsByTagName('*')].filter((node) => node.localName === 'style') : []) {
      const id = attr(element, 'styleId') ?? '';
      const paragraph = kid(element, 'pPr');
      const outline = val(kid(paragraph, 'outlineLvl'));
      const numbering = kid(paragraph, 'numPr');
      this.byId.set(id, {
        id,
        name: val(kid(element, 'name')) ?? '',
        basedOn: val(kid(element, 'basedOn')),
        outline: outline !== null && /^[0-5]$/.test(outline) ? Number(outline) : null,
        marks: runMarks(kid(element, 'rPr')),
        numId: val(kid(numbering, 'numId')),
        numLevel: numbering ? Number(val(kid(numbering, 'ilvl')) ?? 0) : null,
      });
    }
  }

  /** What a style means once its chain of base styles (ten steps at most) is followed; the nearest setting wins. */
  info(id: string | null): StyleInfo {
    const info: StyleInfo = { heading: null, quote: false, code: false, marks: {}, numId: null, numLevel: null };
    if (!id) return info;
    const cached = this.cache.get(id);
    if (cached) return cached;
    let outline: number | null = null;
    const chain: Style[] = [];
    for (let style = this.byId.get(id), steps = 0; style && steps <= 10 && !chain.includes(style); style = style.basedOn ? this.byId.get(style.basedOn) : undefined, steps += 1) {
      chain.push(style);
    }
    for (const style of chain) {
      info.heading ??= headingOf(style.id) ?? headingOf(style.name);
      outline ??= style.outline;
      info.quote ||= QUOTE_NAME.test(style.name) || QUOTE_NAME.test(style.id);
      info.code ||= CODE_NAME.test(style.name) || CODE_NAME.test(style.id);
      info.numId ??= style.numId;
      if (info.numLevel === null && style.numLevel !== null) info.numLevel = style.numLevel;
    }
    for (const style of [...chain].reverse()) Object.assign(info.marks, style.marks);
    if (info.heading === null && outline !== null) info.heading = outline + 1;
    this.cache.set(id, info);
    return info;
  }
}

type ListKind = 'bullet' | 'ordered' | 'checkbox';
const ORDERED = new Set(['decimal', 'upperLetter', 'lowerLetter', 'lowerRoman', 'upperRoman']);
const CHECK_GLYPHS = /[☐☑✓✔□■]/;

/** The kind of list each numbering instance and level draws. */
function numberingKinds(document: Document | null): (numId: string, level: number) => ListKind {
  const abstracts = new Map<string, Map<number, ListKind>>();
  const instances = new Map<string, string>();
  for (const element of document ? [...document.documentElement.children] : []) {
    if (element.localName === 'abstractNum') {
      const levels = new Map<number, ListKind>();
      for (const level of kids(element, 'lvl')) {
        const format = val(kid(level, 'numFmt')) ?? 'bullet';
        const text = val(kid(level, 'lvlText')) ?? '';
        levels.set(Number(attr(level, 'ilvl') ?? 0), CHECK_GLYPHS.test(text) ? 'checkbox' : ORDERED.has(format) ? 'ordered' : 'bullet');
      }
      abstracts.set(attr(element, 'abstractNumId') ?? '', levels);
    } else if (element.localName === 'num') {
      instances.set(attr(element, 'numId') ?? '', val(kid(element, 'abstractNumId')) ?? '');
    }
  }
  return (numId, level) => {
    const levels = abstracts.get(instances.get(numId) ?? '');
    return levels?.get(level) ?? levels?.get(0) ?? 'bullet';
  };
}

interface Relationship {
  target: string;
  external: boolean;
}

function relationships(document: Document | null): Map<string, Relationship> {
  const out = new Map<string, Relationship>();
  for (const element of document ? [...document.documentElement.children] : []) {
    if (element.localName !== 'Relationship') continue;
    out.set(attr(element, 'Id') ?? '', { target: attr(element, 'Target') ?? '', external: /^external$/i.test(attr(element, 'TargetMode') ?? '') });
  }
  return out;
}

/** A part path inside the package from a target relative to "word/". */
function partPath(target: string): string {
  if (target.startsWith('/')) return target.slice(1);
  const parts = ['word'];
  for (const segment of target.split('/')) {
    if (segment === '..') parts.pop();
    else if (segment !== '.' && segment !== '') parts.push(segment);
  }
  return parts.join('/');
}

/** A field instruction's words, a quoted one whole (quotes dropped). */
const fieldTokens = (instruction: string | null) =>
  [...(instruction ?? '').matchAll(/"([^"]*)"|(\S+)/g)].map((match) => ({ quoted: match[1] !== undefined, text: match[1] ?? match[2] ?? '' }));

/** Whether a field instruction is a HYPERLINK field, whatever its address. */
const isHyperlinkField = (instruction: string | null): boolean => {
  const first = fieldTokens(instruction)[0];
  return first?.quoted === false && first.text.toUpperCase() === 'HYPERLINK';
};

/**
 * The address of a HYPERLINK field instruction (`HYPERLINK "url" \l "anchor"`), under the same rule as
 * relationship links; a bookmark-only link (just `\l`) points inside the document and gives none.
 */
function fieldHyperlink(instruction: string | null): string | null {
  if (!isHyperlinkField(instruction)) return null;
  const tokens = fieldTokens(instruction);
  let address: string | null = null;
  let anchor: string | null = null;
  for (let index = 1; index < tokens.length; index += 1) {
    const token = tokens[index]!;
    if (!token.quoted && token.text.startsWith('\\')) {
      const value = tokens[index + 1];
      // \l names a bookmark; \o, \t and the others carry a value that is not part of the address.
      if (/^\\[lot]$/i.test(token.text) && value) {
        if (token.text.toLowerCase() === '\\l') anchor = value.text;
        index += 1;
      }
    } else address ??= token.text;
  }
  if (address === null) return null;
  return safeHref(anchor ? `${address}#${anchor}` : address);
}

/** One complex field of a paragraph (begin … instruction … separate … result … end). */
interface Field {
  instruction: string;
  result: boolean;
  /** A HYPERLINK field, safe address or not: its result is drawn as a link either way. */
  link: boolean;
  href: string | null;
}

/** The link a field's result runs take: the innermost showing hyperlink field's, else the one outside. */
function fieldLink(fields: readonly Field[], outside: string | undefined): string | undefined {
  for (let index = fields.length - 1; index >= 0; index -= 1) if (fields[index]!.result && fields[index]!.href) return fields[index]!.href!;
  return outside;
}

// The blue underline of a link is how the word processor draws links, not the author's formatting.
const plainLinkMarks = (marks: Marks): Marks => ({ ...marks, color: null, underline: false });

type Block = { text: string; kind: 'list' | 'quote' | 'other' };

interface Paragraph {
  segments: Segment[];
  pictures: string[];
  checkbox: boolean | null;
}

class DocxReader {
  readonly stats = emptyStats();
  mediaSkipped = 0;
  private readonly counters = new Map<string, number[]>();
  private readonly pictureKeys = new Map<string, string>();

  constructor(
    private readonly archive: ZipArchive,
    private readonly styles: Styles,
    private readonly listKind: (numId: string, level: number) => ListKind,
    private readonly rels: Map<string, Relationship>,
    private readonly pictures: DocPictures,
  ) {}

  async body(element: Element): Promise<string> {
    const blocks: Block[] = [];
    let code: string[] | null = null;
    let checklist = false;
    const flush = () => {
      if (code) blocks.push({ text: fencedBlock(code), kind: 'other' });
      code = null;
    };
    const walk = async (parent: Element): Promise<void> => {
      for (const child of kids(parent)) {
        if (child.localName === 'sdt' || child.localName === 'customXml') await walk(kid(child, 'sdtContent') ?? child);
        else if (child.localName === 'tbl') {
          flush();
          blocks.push({ text: await this.table(child), kind: 'other' });
          this.stats.tables += 1;
        } else if (child.localName === 'p') {
          const properties = kid(child, 'pPr');
          const style = this.styles.info(val(kid(properties, 'pStyle')));
          const numbering = kid(properties, 'numPr');
          const numId = val(kid(numbering, 'numId')) ?? style.numId;
          const level = Math.min(8, Math.max(0, Number(val(kid(numbering, 'ilvl')) ?? style.numLevel ?? 0) || 0));
          const inList = numId !== null && numId !== '0';
          const directOutline = val(kid(properties, 'outlineLvl'));
          const heading = style.heading ?? (directOutline !== null && /^[0-5]$/.test(directOutline) ? Number(directOutline) + 1 : null);
          if (style.code && !inList && heading === null) {
            code ??= [];
            code.push(this.plainText(child));
            continue;
          }
          flush();
          const paragraph = await this.paragraph(child, heading === null && !style.code ? style.marks : {});
          // A heading is bold by its nature; bold on its runs is the word processor's look for it.
          if (heading !== null) for (const segment of paragraph.segments) if ('marks' in segment) segment.marks = { ...segment.marks, bold: false };
          const text = renderInline(paragraph.segments);
          const pictureLines = paragraph.pictures.map((key) => `![](${key})`);
          if (paragraph.checkbox !== null) {
            const indent = '  '.repeat(inList ? level : 0);
            if (!checklist) this.stats.checklists += 1;
            checklist = true;
            blocks.push({ text: [`${indent}- [${paragraph.checkbox ? 'x' : ' '}] ${continueLines(text, `${indent}      `)}`, ...pictureLines.map((line) => `${indent}  ${line}`)].join('\n'), kind: 'list' });
            continue;
          }
          if (inList && heading === null) {
            const kind = this.listKind(numId, level);
            const indent = '  '.repeat(level);
            let marker = '- ';
            if (kind === 'ordered') marker = `${this.count(numId, level)}. `;
            else if (kind === 'checkbox') marker = '- [ ] ';
            if (kind === 'checkbox' && !checklist) this.stats.checklists += 1;
            checklist = kind === 'checkbox';
            blocks.push({ text: [`${indent}${marker}${continueLines(text, indent + ' '.repeat(marker.length))}`, ...pictureLines.map((line) => `${indent}${' '.repeat(marker.length)}${line}`)].join('\n'), kind: 'list' });
            continue;
          }
          checklist = false;
          const lines: Block[] = [];
          if (heading !== null) {
            if (text !== '') lines.push({ text: `${'#'.repeat(heading)} ${oneLine(text, ' ')}`, kind: 'other' });
          } else if (style.quote) {
            if (text !== '') lines.push({ text: `> ${continueLines(text, '> ')}`, kind: 'quote' });
          } else if (text !== '') {
            const align = val(kid(properties, 'jc'));
            const css = align === 'center' ? 'center' : align === 'right' || align === 'end' ? 'right' : align === 'both' || align === 'distribute' ? 'justify' : null;
            if (css) this.stats.aligned = true;
            lines.push({ text: css ? `<p style="text-align: ${css}">${oneLine(text, '<br>')}</p>` : text, kind: 'other' });
          } else if (paragraph.pictures.length === 0 && kid(kid(properties, 'pBdr'), 'bottom')) {
            lines.push({ text: '---', kind: 'other' });
          }
          blocks.push(...lines, ...pictureLines.map((line) => ({ text: line, kind: 'other' as const })));
        }
      }
    };
    await walk(element);
    flush();
    return joinBlocks(blocks);
  }

  private count(numId: string, level: number): number {
    const levels = this.counters.get(numId) ?? [];
    levels[level] = (levels[level] ?? 0) + 1;
    levels.length = level + 1;
    this.counters.set(numId, levels);
    return levels[level]!;
  }

  private plainText(element: Element): string {
    let out = '';
    const visit = (node: Element) => {
      for (const child of kids(node)) {
        if (child.localName === 't') out += child.textContent ?? '';
        else if (child.localName === 'tab') out += '    ';
        else if (child.localName === 'br' || child.localName === 'cr') out += '\n';
        else if (child.localName !== 'del' && child.localName !== 'instrText' && child.localName !== 'pPr' && child.localName !== 'rPr') visit(child);
      }
    };
    visit(element);
    return out;
  }

  private async paragraph(element: Element, base: Marks): Promise<Paragraph> {
    const paragraph: Paragraph = { segments: [], pictures: [], checkbox: null };
    // Complex fields open and close across runs; one that runs on past its paragraph ends there.
    const fields: Field[] = [];
    const asLink = async (child: Element, href: string | undefined): Promise<void> => {
      const start = paragraph.segments.length;
      await visit(child, href);
      for (const segment of paragraph.segments.slice(start)) if ('marks' in segment) segment.marks = plainLinkMarks(segment.marks);
    };
    const visit = async (node: Element, href: string | undefined): Promise<void> => {
      for (const child of kids(node)) {
        switch (child.localName) {
          case 'r':
            await this.run(child, base, href, paragraph, fields);
            break;
          case 'hyperlink': {
            const rel = this.rels.get(attr(child, 'id') ?? '');
            await asLink(child, rel?.external ? (safeHref(rel.target) ?? undefined) : undefined);
            break;
          }
          case 'fldSimple': {
            const instruction = attr(child, 'instr');
            if (isHyperlinkField(instruction)) await asLink(child, fieldHyperlink(instruction) ?? undefined);
            else await visit(child, href);
            break;
          }
          case 'sdt': {
            const box = [...(kid(child, 'sdtPr')?.children ?? [])].find((property) => property.localName === 'checkbox');
            if (box) {
              paragraph.checkbox = /^(?:1|true|on)$/i.test(val(kid(box, 'checked')) ?? '0');
              break;
            }
            await visit(kid(child, 'sdtContent') ?? child, href);
            break;
          }
          case 'ins': case 'moveTo': case 'smartTag': case 'customXml': case 'dir': case 'bdo':
            await visit(child, href);
            break;
          default:
        }
      }
    };
    await visit(element, undefined);
    if (paragraph.segments.some((segment) => 'marks' in segment && hasFormatting(segment.marks))) this.stats.formatted = true;
    if (hasHighlight(paragraph.segments)) this.stats.highlighted = true;
    return paragraph;
  }

  private async run(run: Element, base: Marks, outside: string | undefined, paragraph: Paragraph, fields: Field[]): Promise<void> {
    const properties = kid(run, 'rPr');
    const styled: Marks = { ...base, ...this.styles.info(val(kid(properties, 'rStyle'))).marks, ...runMarks(properties) };
    const push = (text: string) => {
      const href = fieldLink(fields, outside);
      const marks = fields.some((field) => field.result && field.link) ? plainLinkMarks(styled) : styled;
      paragraph.segments.push({ text, marks, ...(href ? { href } : {}) });
    };
    for (const child of kids(run)) {
      if (child.localName === 'fldChar') {
        const kind = attr(child, 'fldCharType');
        if (kind === 'begin') fields.push({ instruction: '', result: false, link: false, href: null });
        else if (kind === 'separate' && fields.length > 0) {
          const field = fields.at(-1)!;
          field.result = true;
          field.link = isHyperlinkField(field.instruction);
          field.href = fieldHyperlink(field.instruction);
        } else if (kind === 'end') fields.pop();
        continue;
      }
      if (child.localName === 'instrText') {
        const field = fields.at(-1);
        if (field && !field.result) field.instruction += child.textContent ?? '';
        continue;
      }
      // What stands between a field's start and its result is the field's code, never shown.
      if (fields.some((field) => !field.result)) continue;
      switch (child.localName) {
        case 't':
          push(child.textContent ?? '');
          break;
        case 'tab': case 'ptab':
          push(' ');
          break;
        case 'br': case 'cr':
          paragraph.segments.push({ lineBreak: true });
          break;
        case 'drawing': case 'pict': case 'object':
          await this.drawnPictures(child, paragraph);
          break;
        case 'AlternateContent': {
          // The choice and its fallback draw the same picture; the fallback counts only when the choice holds none.
          const choice = kid(child, 'Choice');
          if (!choice || !(await this.drawnPictures(choice, paragraph))) {
            const fallback = kid(child, 'Fallback');
            if (fallback) await this.drawnPictures(fallback, paragraph);
          }
          break;
        }
        default:
      }
    }
  }

  /** The pictures drawn inside an element, added to the paragraph; answers whether there were any. */
  private async drawnPictures(element: Element, paragraph: Paragraph): Promise<boolean> {
    const found = [...element.getElementsByTagName('*')].filter((node) => node.localName === 'blip' || node.localName === 'imagedata');
    for (const picture of found) {
      const key = await this.picture(attr(picture, 'embed') ?? attr(picture, 'id'));
      if (key) paragraph.pictures.push(key);
    }
    return found.length > 0;
  }

  private async picture(id: string | null): Promise<string | null> {
    const rel = id ? this.rels.get(id) : undefined;
    if (!rel || rel.external) return null;
    const path = partPath(rel.target);
    return readPackagePicture(this.archive, path, this.pictures, this.pictureKeys, this);
  }

  private async table(element: Element): Promise<string> {
    const rows: { text: string; fill: PaletteColor | null }[][] = [];
    for (const row of kids(element, 'tr')) {
      const cells: { text: string; fill: PaletteColor | null }[] = [];
      for (const cell of kids(row, 'tc')) {
        const properties = kid(cell, 'tcPr');
        const fill = fillPaletteColor(attr(kid(properties, 'shd'), 'fill'));
        const parts: string[] = [];
        const collect = async (parent: Element): Promise<void> => {
          for (const child of kids(parent)) {
            if (child.localName === 'p') {
              const paragraph = await this.paragraph(child, this.styles.info(val(kid(kid(child, 'pPr'), 'pStyle'))).marks);
              const text = [renderInline(paragraph.segments), ...paragraph.pictures.map((key) => `![](${key})`)].filter((part) => part !== '').join(' ');
              if (text !== '') parts.push(text);
            } else if (child.localName === 'tbl') {
              for (const inner of kids(child, 'tr')) for (const innerCell of kids(inner, 'tc')) await collect(innerCell);
            } else if (child.localName === 'sdt') await collect(kid(child, 'sdtContent') ?? child);
          }
        };
        await collect(cell);
        const span = Math.max(1, Math.min(64, Number(val(kid(properties, 'gridSpan')) ?? 1) || 1));
        cells.push({ text: parts.join('<br>'), fill });
        for (let extra = 1; extra < span; extra += 1) cells.push({ text: '', fill });
      }
      rows.push(cells);
    }
    return renderTable(rows);
  }
}

/** Converts a Word package already opened as a zip. Fails with the damaged text when its main part is missing or unreadable. */
export async function convertDocx(archive: ZipArchive, pictures: DocPictures): Promise<ConvertedDocument> {
  const main = archive.find('word/document.xml');
  if (!main) throw new Error(DOCUMENT_DAMAGED);
  const document = documentXml(await archive.text(main));
  const reader = new DocxReader(
    archive,
    new Styles(await optionalXml(archive, 'word/styles.xml')),
    numberingKinds(await optionalXml(archive, 'word/numbering.xml')),
    relationships(await optionalXml(archive, 'word/_rels/document.xml.rels')),
    pictures,
  );
  const bodyElement = kid(document.documentElement, 'body');
  if (!bodyElement) throw new Error(DOCUMENT_DAMAGED);
  const body = await reader.body(bodyElement);
  const core = await optionalXml(archive, 'docProps/core.xml');
  return {
    body,
    stats: reader.stats,
    created: propertyDate(core, ['created']),
    modified: propertyDate(core, ['modified']),
    mediaSkipped: reader.mediaSkipped,
  };
}
