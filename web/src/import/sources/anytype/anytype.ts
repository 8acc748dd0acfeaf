// The Anytype source: the Any-Block export with the JSON format, one ".pb.json" snapshot per object.
// Pages are read block by block from their root, so the note keeps the page's order, nesting and
// marks; the binary form of the same export cannot be read outside Anytype and is refused by name.
import { HIGHLIGHT_COLORS, TEXT_COLORS, type PaletteColor } from '../../../editor/colorPalette';
import { ArchiveError, ImportBudget, skippedMediaWarning } from '../../importBudget';
import { isOutsideLink } from '../../../markdown/linkSafety';
import { importLogTexts } from '../../importLogTexts';
import { type ImportBlob, type ImportItem, type ImportProgress, type ParsedImport, placeholderKey } from '../../importTypes';
import { sharedTexts } from '../../sharedTexts';
import { foldersFromPaths, openZip, type ZipArchive, type ZipEntry } from '../../zipReader';

const { t, counted } = importLogTexts('anytype');

/** Folders an export writes at its top; a single top folder of another name is the zip's own wrapper. */
const EXPORT_FOLDERS = new Set(['objects', 'types', 'relations', 'relationsOptions', 'templates', 'filesObjects', 'files', 'schemas', 'spaces']);
const MAX_DEPTH = 48;

// Object layouts as Anytype numbers them.
const LAYOUT = { basic: 0, profile: 1, todo: 2, set: 3, note: 9, collection: 14 } as const;
const PAGE_LAYOUTS = new Set<number>([LAYOUT.basic, LAYOUT.profile, LAYOUT.todo, LAYOUT.note]);

const COLORS: Record<string, PaletteColor> = {
  grey: 'gray', gray: 'gray', yellow: 'yellow', orange: 'orange', red: 'red', pink: 'pink', purple: 'purple',
  blue: 'blue', ice: 'teal', teal: 'teal', lime: 'lime', green: 'green',
};
const CALLOUT_KINDS: Record<string, string> = {
  grey: 'note', gray: 'note', yellow: 'idea', orange: 'warning', red: 'danger', pink: 'caution', purple: 'important',
  blue: 'info', ice: 'info', teal: 'tip', lime: 'success', green: 'success',
};
// Details that are the page's own bookkeeping rather than properties someone filled in.
const OWN_DETAILS = new Set([
  'id', 'name', 'description', 'iconEmoji', 'iconImage', 'iconOption', 'coverId', 'coverType', 'coverX', 'coverY', 'coverScale', 'layout',
  'layoutAlign', 'type', 'createdDate', 'lastModifiedDate', 'lastOpenedDate', 'lastModifiedBy', 'creator', 'done', 'isFavorite',
  'isArchived', 'isDeleted', 'isHidden', 'snippet', 'featuredRelations', 'spaceId', 'workspaceId', 'restrictions', 'internalFlags',
  'sourceObject', 'origin', 'importType', 'backlinks', 'links', 'mentions', 'setOf', 'lastUsedDate', 'addedDate', 'syncStatus',
  'syncDate', 'syncError', 'fileExt', 'fileMimeType', 'sizeInBytes', 'source', 'uniqueKey', 'tag', 'recommendedLayout',
]);

export const anytypeFailure = {
  notAnytype: () => t('notAnytype'),
  empty: () => t('empty'),
  binary: () => t('binary'),
  noPages: () => t('noPages'),
};

type Json = Record<string, unknown>;
const obj = (value: unknown): Json => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Json) : {});
const str = (value: unknown): string => (typeof value === 'string' ? value : '');
const arr = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

interface Snapshot {
  id: string;
  sbType: string;
  blocks: Map<string, Json>;
  rootId: string;
  details: Json;
  collection: string[];
}

function readSnapshot(parsed: unknown): Snapshot | null {
  const top = obj(parsed);
  const data = obj(obj(top.snapshot).data);
  const details = obj(data.details);
  const list = arr(data.blocks).map(obj);
  if (list.length === 0 && Object.keys(details).length === 0) return null;
  const blocks = new Map<string, Json>();
  for (const block of list) if (str(block.id)) blocks.set(str(block.id), block);
  const id = str(details.id) || str(list[0]?.id);
  const collection = arr(obj(data.collection).objects).map(str).filter((item) => item !== '');
  return { id, sbType: str(top.sbType), blocks, rootId: str(list[0]?.id), details, collection };
}

const layoutOf = (snapshot: Snapshot): number => (typeof snapshot.details.layout === 'number' ? snapshot.details.layout : LAYOUT.basic);

interface Counts {
  collections: number;
  mermaid: number;
  callouts: number;
  toggles: number;
  embeds: number;
  tasks: number;
  properties: number;
  colors: boolean;
  missingFiles: number;
  outsideLinks: number;
  multiCollection: number;
  badCollections: number;
  sets: number;
  templates: number;
  dropped: number;
  icons: number;
  covers: number;
  colorsDropped: number;
  unreadable: number;
  formatted: number;
  tables: number;
  code: number;
  math: number;
  noteLinks: number;
  checklists: number;
  alignmentDropped: boolean;
  aligned: boolean;
  pictures: number;
  files: number;
  mediaSkipped: number;
}

const newCounts = (): Counts => ({
  collections: 0, mermaid: 0, callouts: 0, toggles: 0, embeds: 0, tasks: 0, properties: 0, colors: false, missingFiles: 0,
  outsideLinks: 0, multiCollection: 0, badCollections: 0, sets: 0, templates: 0, dropped: 0, icons: 0, covers: 0, colorsDropped: 0,
  unreadable: 0, formatted: 0, tables: 0, code: 0, math: 0, noteLinks: 0, checklists: 0, alignmentDropped: false, aligned: false,
  pictures: 0, files: 0, mediaSkipped: 0,
});

/** What the page conversion needs to know about the rest of the export. */
interface Context {
  titles: Map<string, string>;
  fileObjects: Map<string, Json>;
  fileEntries: Map<string, ZipEntry>;
  archive: ZipArchive;
  blobs: Map<string, ImportBlob>;
  counts: Counts;
  formatted: boolean;
  /** Relation options (tags, statuses) by id, for property values and tags. */
  options: Map<string, string>;
  /** The key each file in the export is carried under, by its path; filled as pages use them. */
  fileKeys: Map<string, string>;
}

const fenceFor = (text: string): string => '`'.repeat(Math.max(3, ...[...text.matchAll(/`+/g)].map((run) => run[0].length + 1)));
const PLAIN_LANGUAGES = new Set(['plain', 'plaintext', 'text', 'none']);
const linkAddress = (address: string): string => address.trim().replace(/[\s()<>]/g, (char) => `%${char.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`);
const isWebAddress = (address: string): boolean => /^https?:\/\/\S+$/i.test(address.trim());
const ALIGN: Record<string, string> = { AlignCenter: 'center', AlignRight: 'right', AlignJustify: 'justify' };
const escapeHtml = (text: string): string => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// Marks open from the outside in: a link wraps the emphasis inside it, inline code sits innermost.
const MARK_ORDER = ['Link', 'Mention', 'Object', 'Emoji', 'BackgroundColor', 'TextColor', 'Underscored', 'Strikethrough', 'Bold', 'Italic', 'Keyboard'];
const TRIMMED = new Set(['Bold', 'Italic', 'Strikethrough']);

interface Mark {
  type: string;
  from: number;
  to: number;
  param: string;
}

/**
 * The text of a block with its marks as Markdown, or as HTML for a block written as an HTML element
 * (an aligned paragraph or heading), where Markdown would not be read; overlapping marks nest in the
 * fixed order above.
 */
function inlineMarkdown(text: string, rawMarks: unknown, context: Context, form: 'markdown' | 'html' = 'markdown'): string {
  const html = form === 'html';
  const plain = (part: string): string => (html ? escapeHtml(part) : part);
  const chars = [...text];
  const marks: Mark[] = [];
  for (const raw of arr(obj(rawMarks).marks).map(obj)) {
    const range = obj(raw.range);
    const from = Math.max(0, Number(range.from ?? 0) || 0);
    let to = Math.min(chars.length, Number(range.to ?? 0) || 0);
    let start = from;
    const type = str(raw.type);
    if (TRIMMED.has(type)) {
      while (start < to && /\s/.test(chars[start]!)) start += 1;
      while (to > start && /\s/.test(chars[to - 1]!)) to -= 1;
    }
    if (to <= start || !MARK_ORDER.includes(type)) continue;
    marks.push({ type, from: start, to, param: str(raw.param) });
  }
  if (marks.length === 0) return plain(chars.join(''));
  if (marks.some((mark) => ['Bold', 'Italic', 'Strikethrough', 'Underscored'].includes(mark.type))) context.formatted = true;
  // Mentions, object links and emoji stand for their whole range, so the text inside them is not marked again.
  const whole = marks.filter((mark) => mark.type === 'Mention' || mark.type === 'Object' || mark.type === 'Emoji');
  const open = (mark: Mark): [string, string] => {
    const inner = chars.slice(mark.from, mark.to).join('');
    switch (mark.type) {
      case 'Bold': return html ? ['<strong>', '</strong>'] : ['**', '**'];
      case 'Italic': return html ? ['<em>', '</em>'] : ['*', '*'];
      case 'Strikethrough': return html ? ['<s>', '</s>'] : ['~~', '~~'];
      case 'Underscored': return ['<u>', '</u>'];
      case 'Keyboard': return html ? ['<code>', '</code>'] : ['`', '`'];
      case 'Link':
        if (!isOutsideLink(mark.param)) return ['', ''];
        return html ? [`<a href="${escapeHtml(linkAddress(mark.param)).replace(/"/g, '&quot;')}">`, '</a>'] : ['[', `](${linkAddress(mark.param)})`];
      case 'TextColor': {
        const color = COLORS[mark.param];
        if (!color) {
          if (mark.param) context.counts.colorsDropped += 1;
          return ['', ''];
        }
        context.counts.colors = true;
        return [`<span style="color: ${TEXT_COLORS[color]}">`, '</span>'];
      }
      case 'BackgroundColor': {
        const color = COLORS[mark.param];
        if (!color) {
          if (mark.param) context.counts.colorsDropped += 1;
          return ['', ''];
        }
        context.counts.colors = true;
        const value = HIGHLIGHT_COLORS[color];
        if (value) return [`<mark style="background-color: ${value}">`, '</mark>'];
        return html ? ['<mark>', '</mark>'] : ['==', '=='];
      }
      case 'Emoji': return [plain(mark.param || inner), ''];
      default: return [objectLink(mark.param, inner, context, form), ''];
    }
  };
  const starts = new Set<number>([0, chars.length]);
  for (const mark of marks) starts.add(mark.from).add(mark.to);
  const cuts = [...starts].sort((a, b) => a - b);
  let out = '';
  let stack: Mark[] = [];
  const closers = new Map<Mark, string>();
  for (let index = 0; index < cuts.length - 1; index += 1) {
    const at = cuts[index]!;
    const end = cuts[index + 1]!;
    const active = marks.filter((mark) => mark.from <= at && mark.to >= end).sort((a, b) => MARK_ORDER.indexOf(a.type) - MARK_ORDER.indexOf(b.type) || a.from - b.from);
    let keep = 0;
    while (keep < stack.length && keep < active.length && stack[keep] === active[keep]) keep += 1;
    let segment = whole.some((mark) => mark.from <= at && mark.to >= end) ? '' : plain(chars.slice(at, end).join(''));
    // Emphasis cannot close after a space or open before one, so spaces at a cut stay outside the marks.
    if (keep < stack.length) {
      const trailing = /\s*$/.exec(out)![0];
      out = out.slice(0, out.length - trailing.length);
      for (let close = stack.length - 1; close >= keep; close -= 1) out += closers.get(stack[close]!) ?? '';
      out += trailing;
    }
    if (keep < active.length) {
      const leading = /^\s*/.exec(segment)![0];
      out += leading;
      segment = segment.slice(leading.length);
    }
    for (const mark of active.slice(keep)) {
      const [before, after] = open(mark);
      out += before;
      closers.set(mark, after);
    }
    stack = active;
    out += segment;
  }
  for (let close = stack.length - 1; close >= 0; close -= 1) out += closers.get(stack[close]!) ?? '';
  return out;
}

/**
 * A link to another object: a note-link to a page, a file link to a file, or the text alone. In
 * HTML a note-link stays as its text in brackets, and a file, which HTML cannot show as a file
 * chip, as its text.
 */
function objectLink(target: string, text: string, context: Context, form: 'markdown' | 'html' = 'markdown'): string {
  const title = context.titles.get(target);
  if (title !== undefined) {
    context.counts.noteLinks += 1;
    const link = text === '' || text === title ? `[[${title}]]` : `[[${title}|${text}]]`;
    return form === 'html' ? escapeHtml(link) : link;
  }
  const file = context.fileObjects.get(target);
  if (file) return form === 'html' ? escapeHtml(text || fileName(file)) : fileMarkdown(target, text, false, context);
  context.counts.outsideLinks += 1;
  return form === 'html' ? escapeHtml(text) : text;
}

function fileName(details: Json): string {
  const name = str(details.name);
  const ext = str(details.fileExt);
  return ext && !name.toLowerCase().endsWith(`.${ext.toLowerCase()}`) ? `${name}.${ext}` : name;
}

/** A file object as a picture or file link to its bytes, or the marker when the export left it out. */
function fileMarkdown(target: string, label: string, picture: boolean, context: Context, fallbackName = ''): string {
  const details = context.fileObjects.get(target);
  const name = details ? fileName(details) : fallbackName;
  const entry = details ? (context.fileEntries.get(str(details.source).replace(/^.*\//, '')) ?? context.fileEntries.get(name)) : context.fileEntries.get(name);
  if (!entry) {
    context.counts.missingFiles += 1;
    return `\`[file: ${name || label || target} - not in the Anytype export]\``;
  }
  const keys = context.fileKeys;
  const key = keys.get(entry.path) ?? placeholderKey('anyfile', keys.size + 1);
  keys.set(entry.path, key);
  const text = (label || name).replace(/[[\]]/g, '');
  return picture ? `![${text}](${key})` : `[${text}](${key})`;
}

/** The bytes behind the file keys the pages use, read once each under the media cap. */
async function readFiles(context: Context): Promise<void> {
  for (const [path, key] of context.fileKeys) {
    const entry = context.archive.find(path)!;
    const data = await context.archive.media(entry);
    if (!data) {
      context.counts.mediaSkipped += 1;
      continue;
    }
    const picture = /\.(png|jpe?g|gif|webp|bmp|svg)$/i.test(entry.name);
    if (picture) context.counts.pictures += 1;
    else context.counts.files += 1;
    context.blobs.set(key, { name: entry.name, data, ...(picture ? {} : { file: true }) });
  }
}

interface Rendered {
  lines: string[];
}

class PageWriter {
  private numbered = 0;
  constructor(
    private readonly snapshot: Snapshot,
    private readonly context: Context,
  ) {}

  render(): string {
    const root = this.snapshot.blocks.get(this.snapshot.rootId);
    if (!root) return '';
    const out: Rendered = { lines: [] };
    this.children(root, 0, out);
    return out.lines.join('\n').replace(/\n{3,}/g, '\n\n').replace(/^\n+|\n+$/g, '');
  }

  private children(block: Json, depth: number, out: Rendered): void {
    this.numbered = 0;
    for (const id of arr(block.childrenIds).map(str)) {
      const child = this.snapshot.blocks.get(id);
      if (child) this.block(child, depth, out);
    }
  }

  /** The lines a block's children give, for quoting or indenting under it. */
  private nested(block: Json, depth: number): string[] {
    const out: Rendered = { lines: [] };
    const numbered = this.numbered;
    this.children(block, depth + 1, out);
    this.numbered = numbered;
    while (out.lines.at(-1) === '') out.lines.pop();
    return out.lines;
  }

  private block(block: Json, depth: number, out: Rendered): void {
    if (depth >= MAX_DEPTH) return;
    const counts = this.context.counts;
    // Rows, columns and plain containers only arrange their children; a div drawn as a line or dots is a divider.
    if ('layout' in block || ('div' in block && !['Line', 'Dots'].includes(str(obj(block.div).style)))) {
      this.children(block, depth + 1, out);
      return;
    }
    const text = block.text === undefined ? null : obj(block.text);
    const background = str(block.backgroundColor);
    const style = text ? str(text.style) || 'Paragraph' : '';
    // The title, the description and the featured properties belong to the page's header, which the note's title and property list stand for.
    if ((text && (style === 'Title' || style === 'Description')) || 'featuredRelations' in block) return;
    if (!text) this.numbered = 0;
    // Blocks are set apart by a blank line; list items (which drop theirs) stay tight with each other.
    const push = (...lines: string[]): void => {
      if (out.lines.length > 0 && out.lines.at(-1) !== '') out.lines.push('');
      out.lines.push(...lines, '');
    };
    const pushItem = (...lines: string[]): void => {
      out.lines.push(...lines);
    };
    if (text) {
      if (style !== 'Numbered') this.numbered = 0;
      const align = ALIGN[str(block.align)];
      // An aligned paragraph or heading is written as an HTML element, so its marks are HTML too.
      const asHtml = align !== undefined && (style === 'Paragraph' || /^Header[1-4]$/.test(style));
      const inline = inlineMarkdown(str(text.text), text.marks, this.context, asHtml ? 'html' : 'markdown');
      const kids = (): string[] => this.nested(block, depth);
      // A code block shows no colour; a callout spends its colour on its kind.
      if (background && style === 'Code') counts.colorsDropped += 1;
      switch (style) {
        case 'Paragraph':
          if (align) {
            counts.aligned = true;
            push(`<p style="text-align: ${align}">${inline}</p>`);
          } else push(inline === '' ? '\u00a0' : inline);
          break;
        case 'Header1': case 'Header2': case 'Header3': case 'Header4': {
          const level = Number(style.slice(-1));
          if (align) {
            counts.aligned = true;
            push(`<h${level} style="text-align: ${align}">${inline}</h${level}>`);
          } else push(`${'#'.repeat(level)} ${inline}`);
          break;
        }
        case 'Quote':
          push(...[inline, ...kids()].map((line) => (line === '' ? '>' : `> ${line}`)));
          break;
        case 'Code': {
          const body = str(text.text);
          const language = str(obj(block.fields).lang);
          const named = /^\w{1,30}$/.test(language) && !PLAIN_LANGUAGES.has(language.toLowerCase()) ? language : '';
          const fence = fenceFor(body);
          counts.code += 1;
          push(`${fence}${named}`, body, fence);
          break;
        }
        case 'Marked':
          pushItem(`- ${inline}`, ...kids().map((line) => (line === '' ? '' : `  ${line}`)));
          break;
        case 'Numbered': {
          this.numbered += 1;
          const marker = `${this.numbered}. `;
          const numbered = this.numbered;
          const lines = kids();
          this.numbered = numbered;
          pushItem(`${marker}${inline}`, ...lines.map((line) => (line === '' ? '' : `${' '.repeat(marker.length)}${line}`)));
          break;
        }
        case 'Checkbox':
          counts.checklists += 1;
          pushItem(`- [${text.checked === true ? 'x' : ' '}] ${inline}`, ...kids().map((line) => (line === '' ? '' : `  ${line}`)));
          break;
        case 'Toggle': case 'ToggleHeader1': case 'ToggleHeader2': case 'ToggleHeader3':
          counts.toggles += 1;
          push(`> [!fold]- ${inline}`, ...kids().map((line) => (line === '' ? '>' : `> ${line}`)));
          break;
        case 'Callout': {
          counts.callouts += 1;
          const kind = CALLOUT_KINDS[background] ?? CALLOUT_KINDS[str(text.color)] ?? 'note';
          push(`> [!${kind}]+`, ...[inline, ...kids()].map((line) => (line === '' ? '>' : `> ${line}`)));
          break;
        }
        default:
          push(inline, ...kids());
      }
      if (align && style !== 'Paragraph' && !/^Header[1-4]$/.test(style)) counts.alignmentDropped = true;
      return;
    }
    if (background) counts.colorsDropped += 1;
    if ('div' in block) {
      push('---');
    } else if ('latex' in block) {
      const latex = obj(block.latex);
      const formula = str(latex.text);
      const processor = str(latex.processor);
      if (processor === 'Mermaid') {
        counts.mermaid += 1;
        const fence = fenceFor(formula);
        push(`${fence}mermaid`, formula, fence);
      } else if (processor === '' || processor === 'Latex') {
        counts.math += 1;
        push(`$$${formula}$$`);
      } else {
        counts.embeds += 1;
        if (isWebAddress(formula)) push(`<${linkAddress(formula)}>`);
        else {
          const name = processor.toLowerCase().replace(/\W/g, '');
          const fence = fenceFor(formula);
          push(`${fence}${name}`, formula, fence);
        }
      }
    } else if ('bookmark' in block) {
      const bookmark = obj(block.bookmark);
      const url = str(bookmark.url);
      const title = str(bookmark.title) || url;
      if (isOutsideLink(url)) push(`[${title.replace(/[[\]]/g, '')}](${linkAddress(url)})`);
      else if (title) push(title);
    } else if ('link' in block) {
      const target = str(obj(block.link).targetBlockId);
      push(objectLink(target, '', this.context) || target);
    } else if ('file' in block) {
      const file = obj(block.file);
      const target = str(file.targetObjectId) || str(file.hash);
      push(fileMarkdown(target, str(file.name), str(file.type) === 'Image', this.context, str(file.name)));
    } else if ('table' in block) {
      push(...this.table(block));
    } else {
      counts.dropped += 1;
    }
  }

  private table(block: Json): string[] {
    const blocks = this.snapshot.blocks;
    const parts = arr(block.childrenIds).map((id) => blocks.get(str(id))).filter((part): part is Json => part !== undefined);
    const columns = parts.find((part) => 'layout' in part && str(obj(part.layout).style) === 'TableColumns');
    const rowsHolder = parts.find((part) => 'layout' in part && str(obj(part.layout).style) === 'TableRows');
    const columnIds = arr(columns?.childrenIds).map(str);
    const rows = arr(rowsHolder?.childrenIds).map((id) => blocks.get(str(id))).filter((row): row is Json => row !== undefined);
    if (columnIds.length === 0) return [];
    this.context.counts.tables += 1;
    const cellText = (row: Json, column: string): string => {
      const cell = blocks.get(`${str(row.id)}-${column}`);
      const text = cell ? obj(cell.text) : {};
      return inlineMarkdown(str(text.text), text.marks, this.context).replace(/\|/g, '\\|').replace(/\n/g, '<br>');
    };
    const line = (cells: string[]): string => `| ${cells.join(' | ')} |`;
    const header = rows[0] && obj(rows[0].tableRow).isHeader === true ? rows.shift()! : null;
    return [
      line(columnIds.map((column) => (header ? cellText(header, column) : ' '))),
      line(columnIds.map(() => '---')),
      ...rows.map((row) => line(columnIds.map((column) => cellText(row, column)))),
    ];
  }
}

const dateOf = (seconds: unknown): string | null => (typeof seconds === 'number' && seconds > 0 ? new Date(seconds * 1000).toISOString() : null);

/** A page's properties as list lines: relation values by their names, dates to the day or minute. */
function propertyLines(details: Json, relationNames: Map<string, string>, context: Context): string[] {
  const lines: string[] = [];
  for (const [key, value] of Object.entries(details)) {
    if (OWN_DETAILS.has(key) || value === null || value === '' || (Array.isArray(value) && value.length === 0)) continue;
    const label = relationNames.get(key);
    if (label === undefined) continue;
    let shown: string;
    if (typeof value === 'number') shown = /date/i.test(key) || relationNames.get(`${key}#format`) === 'date' ? shownDate(value) : String(value);
    else if (typeof value === 'boolean') shown = value ? '✓' : '✗';
    else shown = (Array.isArray(value) ? value : [value]).map((item) => valueName(str(item), context)).join(', ');
    if (shown !== '') lines.push(`- ${label}: ${shown}`);
  }
  return lines;
}

function shownDate(seconds: number): string {
  const date = new Date(seconds * 1000);
  const pad = (n: number): string => String(n).padStart(2, '0');
  const day = `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
  return date.getHours() === 0 && date.getMinutes() === 0 ? day : `${day} ${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

function valueName(value: string, context: Context): string {
  const option = context.titles.get(value) ?? context.options.get(value);
  if (option !== undefined) return context.titles.has(value) ? `[[${option}]]` : option;
  if (context.fileObjects.has(value)) return fileMarkdown(value, '', false, context);
  return value;
}

async function readJson(archive: ZipArchive, entry: ZipEntry): Promise<unknown | undefined> {
  try {
    return JSON.parse(await archive.text(entry));
  } catch (error) {
    if (error instanceof ArchiveError && error.kind !== 'unreadable') throw error;
    return undefined;
  }
}

/** Anytype's Markdown export: a schemas folder, or Markdown whose front matter opens with its schema line. */
async function isMarkdownExport(archive: ZipArchive, within: (entry: ZipEntry, folder: string) => boolean): Promise<boolean> {
  if (archive.entries.some((entry) => within(entry, 'schemas'))) return true;
  const markdown = archive.entries.find((entry) => /\.md$/i.test(entry.name));
  if (!markdown) return false;
  const text = await archive.text(markdown);
  return /^\ufeff?---\r?\n#\s*yaml-language-server:\s*\$schema=/.test(text);
}

export async function readAnytype(file: File, progress: ImportProgress): Promise<ParsedImport> {
  const budget = new ImportBudget();
  let archive: ZipArchive;
  try {
    archive = await openZip(file, budget);
  } catch (error) {
    if (error instanceof ArchiveError && error.kind !== 'corrupt' && error.kind !== 'unreadable') throw error;
    throw new Error(anytypeFailure.notAnytype(), { cause: error });
  }
  if (archive.entries.length === 0) throw new Error(anytypeFailure.empty());
  const first = new Set(archive.entries.map((entry) => entry.path.split('/')[0]!));
  const wrapper = first.size === 1 && archive.entries.every((entry) => entry.path.includes('/')) && !EXPORT_FOLDERS.has([...first][0]!) ? `${[...first][0]!}/` : '';
  const inner = (entry: ZipEntry): string => (wrapper && entry.path.startsWith(wrapper) ? entry.path.slice(wrapper.length) : entry.path);
  const folderOf = (entry: ZipEntry): string => inner(entry).split('/')[0] ?? '';
  const within = (entry: ZipEntry, folder: string): boolean => inner(entry).startsWith(`${folder}/`);

  const jsonEntries = archive.entries.filter((entry) => entry.name.endsWith('.pb.json'));
  if (!jsonEntries.some((entry) => within(entry, 'objects'))) {
    if (archive.entries.some((entry) => entry.name.endsWith('.pb') && ['objects', 'types', 'relations'].includes(folderOf(entry)))) throw new Error(anytypeFailure.binary());
    if (await isMarkdownExport(archive, within)) {
      // The Markdown export is plain Markdown files, read as such, with word of what it already lost.
      const parsed = await (await import('../markdown/markdownFolder')).readMarkdownFolder(file, progress);
      return { ...parsed, source: 'anytype', warnings: [...parsed.warnings, t('markdown')] };
    }
    throw new Error(anytypeFailure.notAnytype());
  }

  progress(t('reading'));
  const counts = newCounts();
  const snapshots: Snapshot[] = [];
  const fileObjects = new Map<string, Json>();
  const relationNames = new Map<string, string>();
  const options = new Map<string, string>();
  for (const entry of jsonEntries) {
    const parsed = await readJson(archive, entry);
    const snapshot = parsed === undefined ? null : readSnapshot(parsed);
    if (!snapshot) {
      counts.unreadable += 1;
      continue;
    }
    const folder = folderOf(entry);
    if (folder === 'filesObjects' || snapshot.sbType === 'FileObject') fileObjects.set(snapshot.id, snapshot.details);
    else if (folder === 'relations' || snapshot.sbType === 'STRelation') {
      const key = str(snapshot.details.relationKey);
      if (key) {
        relationNames.set(key, str(snapshot.details.name) || key);
        if (snapshot.details.relationFormat === 4) relationNames.set(`${key}#format`, 'date');
      }
    } else if (folder === 'relationsOptions' || snapshot.sbType === 'STRelationOption') options.set(snapshot.id, str(snapshot.details.name));
    else if (folder === 'objects' || folder === 'templates') {
      if (folder === 'templates' || snapshot.sbType === 'Template') counts.templates += 1;
      else snapshots.push(snapshot);
    }
  }

  const fileEntries = new Map<string, ZipEntry>();
  for (const entry of archive.entries) if (within(entry, 'files')) fileEntries.set(entry.name, entry);
  const pages = snapshots.filter((snapshot) => PAGE_LAYOUTS.has(layoutOf(snapshot)) && snapshot.sbType !== 'Template');
  const collections = snapshots.filter((snapshot) => layoutOf(snapshot) === LAYOUT.collection);
  counts.sets = snapshots.filter((snapshot) => layoutOf(snapshot) === LAYOUT.set).length;
  if (pages.length === 0) throw new Error(anytypeFailure.noPages());

  const titles = new Map<string, string>();
  for (const page of pages) titles.set(page.id, str(page.details.name));
  const context: Context = { titles, fileObjects, fileEntries, archive, blobs: new Map(), counts, formatted: false, options, fileKeys: new Map() };

  // A page goes into the folder of the first collection holding it.
  const folderNames: string[] = [];
  const pageFolder = new Map<string, string>();
  const inSeveral = new Set<string>();
  for (const collection of collections) {
    const name = str(collection.details.name).replace(/\//g, '-').trim();
    if (name === '') {
      counts.badCollections += 1;
      continue;
    }
    folderNames.push(name);
    for (const member of collection.collection) {
      if (!titles.has(member)) continue;
      if (pageFolder.has(member)) inSeveral.add(member);
      else pageFolder.set(member, name);
    }
  }
  counts.multiCollection = inSeveral.size;
  const { folders, dirToFolderId } = foldersFromPaths(folderNames);
  counts.collections = dirToFolderId.size;

  const notes: ImportItem[] = [];
  const now = new Date().toISOString();
  for (const page of pages) {
    const details = page.details;
    context.formatted = false;
    let body = new PageWriter(page, context).render();
    const properties = propertyLines(details, relationNames, context);
    if (properties.length > 0) {
      counts.properties += 1;
      body = `${properties.join('\n')}\n\n${body}`;
    }
    if (layoutOf(page) === LAYOUT.todo) {
      counts.tasks += 1;
      body = `- [${details.done === true ? 'x' : ' '}] ${str(details.name)}${body ? `\n\n${body}` : ''}`;
    }
    if (str(details.iconEmoji) || str(details.iconImage)) counts.icons += 1;
    if (str(details.coverId)) counts.covers += 1;
    if (context.formatted) counts.formatted += 1;
    const createdAt = dateOf(details.createdDate) ?? now;
    const modified = dateOf(details.lastModifiedDate) ?? createdAt;
    const folder = pageFolder.get(page.id);
    const folderId = folder === undefined ? undefined : dirToFolderId.get(folder);
    const tags = arr(details.tag).map((tag) => options.get(str(tag)) ?? '').filter((tag) => tag !== '');
    notes.push({
      title: str(details.name),
      body,
      tags,
      createdAt,
      updatedAt: modified < createdAt ? createdAt : modified,
      ...(folderId ? { folderId, folderPath: [folder!] } : {}),
      ...(details.isFavorite === true ? { starred: 1 } : {}),
      ...(details.isArchived === true ? { archived: 1 } : {}),
    });
  }
  await readFiles(context);

  const transforms: string[] = [];
  const warnings: string[] = [];
  const add = (list: string[], count: number | boolean, text: () => string): void => {
    if (count) list.push(text());
  };
  const c = (key: string, one: string, other: string) => (count: number) => (): string => counted(key, count, one, other);
  add(transforms, counts.collections, () => counted('collections', counts.collections, 'Rebuilt {{count}} collection as a folder.', 'Rebuilt {{count}} collections as folders.'));
  add(transforms, counts.formatted, () => sharedTexts.formatting(counts.formatted));
  add(transforms, counts.mermaid, c('mermaid', 'Kept {{count}} Mermaid diagram.', 'Kept {{count}} Mermaid diagrams.')(counts.mermaid));
  add(transforms, counts.callouts, c('callouts', 'Kept {{count}} callout.', 'Kept {{count}} callouts.')(counts.callouts));
  add(transforms, counts.toggles, c('toggles', 'Turned {{count}} toggle into a fold.', 'Turned {{count}} toggles into folds.')(counts.toggles));
  add(transforms, counts.embeds, c('embeds', 'Turned {{count}} embed into a link or code block.', 'Turned {{count}} embeds into links or code blocks.')(counts.embeds));
  add(transforms, counts.tasks, c('tasks', 'Turned {{count}} task into a task you can tick off.', 'Turned {{count}} tasks into tasks you can tick off.')(counts.tasks));
  add(transforms, counts.properties, c('properties', 'Wrote the properties of {{count}} page as a list at the top of the note.', 'Wrote the properties of {{count}} pages as a list at the top of each note.')(counts.properties));
  add(transforms, counts.colors, () => t('colors'));
  add(transforms, counts.tables, () => sharedTexts.tables(counts.tables));
  add(transforms, counts.code, () => sharedTexts.codeBlocks(counts.code));
  add(transforms, counts.math, () => sharedTexts.math(counts.math));
  add(transforms, counts.noteLinks, () => sharedTexts.noteLinks(counts.noteLinks));
  add(transforms, counts.checklists, () => sharedTexts.checklists(counts.checklists));
  add(transforms, counts.aligned, () => sharedTexts.alignment());
  add(transforms, counts.pictures, () => sharedTexts.pictures(counts.pictures));
  add(transforms, counts.files, () => sharedTexts.files(counts.files));
  add(warnings, counts.missingFiles, c('missingFiles', '{{count}} file is not in the export. A marker line stands in its place. Export with "Include files" to bring it along.', '{{count}} files are not in the export. A marker line stands in their place. Export with "Include files" to bring them along.')(counts.missingFiles));
  add(warnings, counts.outsideLinks, c('outsideLinks', '{{count}} link points at a page that is not in the export. Its text is kept.', '{{count}} links point at pages that are not in the export. Their text is kept.')(counts.outsideLinks));
  add(warnings, counts.multiCollection, c('multiCollection', '{{count}} page is in more than one collection. It went into the folder of the first one.', '{{count}} pages are in more than one collection. Each went into the folder of the first one.')(counts.multiCollection));
  add(warnings, counts.badCollections, c('badCollections', '{{count}} collection could not become a folder. Its pages are imported without one.', '{{count}} collections could not become folders. Their pages are imported without one.')(counts.badCollections));
  add(warnings, counts.sets, c('sets', 'Skipped {{count}} set. A set is a saved search, and its pages are imported on their own.', 'Skipped {{count}} sets. A set is a saved search, and its pages are imported on their own.')(counts.sets));
  add(warnings, counts.templates, c('templates', 'Skipped {{count}} template. A template is not a note.', 'Skipped {{count}} templates. A template is not a note.')(counts.templates));
  add(warnings, counts.dropped, c('dropped', 'Dropped {{count}} block that has no counterpart here, such as a table of contents, a property block or an inline set.', 'Dropped {{count}} blocks that have no counterpart here, such as a table of contents, a property block or an inline set.')(counts.dropped));
  add(warnings, counts.icons, c('icons', 'Dropped the icon of {{count}} page.', 'Dropped the icons of {{count}} pages.')(counts.icons));
  add(warnings, counts.covers, c('covers', 'Dropped the cover of {{count}} page. Notes have no covers.', 'Dropped the covers of {{count}} pages. Notes have no covers.')(counts.covers));
  add(warnings, counts.colorsDropped, c('colorsDropped', 'Dropped the color of {{count}} block that cannot hold one, such as a code block, an image or a divider.', 'Dropped the colors of {{count}} blocks that cannot hold one, such as code blocks, images or dividers.')(counts.colorsDropped));
  add(warnings, counts.alignmentDropped, () => sharedTexts.alignmentDropped());
  add(warnings, counts.unreadable, c('unreadable', 'Skipped {{count}} file in the export that could not be read.', 'Skipped {{count}} files in the export that could not be read.')(counts.unreadable));
  add(warnings, counts.mediaSkipped, () => skippedMediaWarning(counts.mediaSkipped));
  return {
    notes,
    warnings,
    transforms,
    source: 'anytype',
    ...(folders.length > 0 ? { folders } : {}),
    ...(context.blobs.size > 0 ? { blobs: context.blobs } : {}),
  };
}
