// SiYuan documents as Markdown: the ".sy" files hold the editor's syntax tree as JSON (one node per
// block or inline run, the inline formatting of current versions as "text mark" nodes), and each
// node type is written in the form the note editor reads. What has no form here is counted so the
// import can say what it did with it.
import { HIGHLIGHT_COLORS, TEXT_COLORS, type PaletteColor } from '../../../editor/colorPalette';
import { cleanAddress, isImportableAddress } from '../../../markdown/linkSafety';
import { isInlineTag } from '../../../syntax/inlineTags';
import { paletteColorOf } from '../../richHtml';

export type SyNode = Record<string, unknown>;

const MAX_DEPTH = 64;

export const obj = (value: unknown): SyNode => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as SyNode) : {});
export const str = (value: unknown): string => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');
export const arr = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const kids = (node: SyNode): SyNode[] => arr(node.Children).map(obj);
const props = (node: SyNode): SyNode => obj(node.Properties);

/** SiYuan names blocks and assets with a 14-digit time, a hyphen and seven lower-case letters or digits. */
export const SIYUAN_ID = /^\d{14}-[0-9a-z]{7}$/;
const ID_SUFFIX = /-\d{14}-[0-9a-z]{7}(?=\.[^./]*$|$)/;

/** A file name without the id SiYuan appends to it: "scan-20240501123000-abcdefg.pdf" → "scan.pdf". */
export const withoutIdSuffix = (name: string): string => name.replace(ID_SUFFIX, '');

export interface BlockCounts {
  databases: number;
  badDatabases: number;
  missing: number;
  deadRefs: number;
  htmlBlocks: number;
  queries: number;
  tabs: number;
  mindMaps: number;
  flashcards: number;
  memos: number;
  colorsDropped: number;
  tooDeep: boolean;
  aligned: boolean;
  alignmentDropped: boolean;
  tables: number;
  code: number;
  math: number;
  checklists: number;
  noteLinks: number;
  highlights: boolean;
}

export const newBlockCounts = (): BlockCounts => ({
  databases: 0, badDatabases: 0, missing: 0, deadRefs: 0, htmlBlocks: 0, queries: 0, tabs: 0, mindMaps: 0, flashcards: 0, memos: 0,
  colorsDropped: 0, tooDeep: false, aligned: false, alignmentDropped: false, tables: 0, code: 0, math: 0, checklists: 0,
  noteLinks: 0, highlights: false,
});

/** What a document's conversion needs from the rest of the export. */
export interface DocContext {
  /** The title of the document holding each block (documents included), by block id. */
  titleOfBlock: ReadonlyMap<string, string>;
  /** A placeholder key for an asset path ("assets/…") the export holds, or null when it does not. */
  assetKey: (path: string, picture: boolean) => string | null;
  /** An attribute view (database) by id, or null when the export does not hold a readable one. */
  database: (id: string) => SyNode | null;
  counts: BlockCounts;
  /** Inline tags met in the document. */
  tags: Set<string>;
  /** Set when the document used bold, italic, underline or strike-through. */
  formatted: boolean;
}

// ---- Inline runs ----

const escapeText = (text: string): string =>
  text
    .replace(/[\\`*_[\]<$|]/g, '\\$&')
    .replace(/~~/g, '\\~\\~')
    .replace(/==/g, '\\=\\=')
    .replace(/#(?=\S)/g, '\\#');

const escapeHtml = (text: string): string => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
const linkAddress = (address: string): string => cleanAddress(address).replace(/[()<>]/g, (char) => `%${char.charCodeAt(0).toString(16).toUpperCase()}`);
// Folded rather than spread: a text of many backtick runs would pass too many arguments to Math.max.
const longestRun = (text: string): number => [...text.matchAll(/`+/g)].reduce((longest, run) => Math.max(longest, run[0].length), 0);
const codeSpan = (text: string): string => {
  const longest = longestRun(text);
  const ticks = '`'.repeat(longest + 1);
  return /^`|`$/.test(text) ? `${ticks} ${text} ${ticks}` : `${ticks}${text}${ticks}`;
};
export const fenceFor = (text: string): string => '`'.repeat(Math.max(3, longestRun(text) + 1));

// SiYuan's colour picker offers thirteen slots; each is matched to the palette entry of the hue its default theme shows.
const SLOTS: PaletteColor[] = ['gray', 'red', 'orange', 'yellow', 'lime', 'green', 'teal', 'blue', 'indigo', 'purple', 'grape', 'pink', 'gray'];

function paletteOf(value: string, kind: 'text' | 'background'): PaletteColor | null {
  const slot = /var\(\s*--b3-font-(?:color|background)(\d+)\s*\)/.exec(value);
  if (slot) return SLOTS[Number(slot[1]) - 1] ?? null;
  return paletteColorOf(value, kind);
}

const styleOf = (node: SyNode): Map<string, string> =>
  new Map(
    str(props(node).style)
      .split(';')
      .map((part) => part.split(':'))
      .filter((pair) => pair.length >= 2)
      .map(([name, ...rest]) => [name!.trim().toLowerCase(), rest.join(':').trim()]),
  );

/** Text wrapped in a mark, with the spaces at its edges left outside (emphasis cannot open before one). */
function wrap(text: string, open: string, close: string): string {
  const match = /^(\s*)([\s\S]*?)(\s*)$/.exec(text)!;
  return match[2] === '' ? text : `${match[1]}${open}${match[2]}${close}${match[3]}`;
}

const stripZeroWidth = (text: string): string => text.replace(/^\u200b+|\u200b+$/g, '');

/** A link to an asset of the export, or the marker that stands where the export left it out. */
function assetMarkdown(path: string, label: string, picture: boolean, context: DocContext): string {
  const clean = path.replace(/^\.?\//, '').split(/[?#]/)[0]!;
  const name = withoutIdSuffix(decodeSafely(clean.slice(clean.lastIndexOf('/') + 1)));
  const key = context.assetKey(clean, picture);
  if (key === null) {
    context.counts.missing += 1;
    return `\`[${picture ? 'image' : 'file'}: ${name} - not in the SiYuan export]\``;
  }
  const text = (label === '' || label === clean ? name : withoutIdSuffix(label)).replace(/[[\]]/g, '');
  return picture ? `![${text}](${key})` : `[${text}](${key})`;
}

function decodeSafely(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

const isAsset = (address: string): boolean => /^\.?\/?assets\//.test(address);

/** A note-link for a block reference, or its anchor text when the block is not in the export. */
function blockRef(id: string, anchor: string, context: DocContext): string {
  const title = context.titleOfBlock.get(id);
  if (title === undefined) {
    context.counts.deadRefs += 1;
    return escapeText(anchor);
  }
  context.counts.noteLinks += 1;
  const label = anchor.replace(/[[\]|]/g, '');
  return label === '' || label === title ? `[[${title}]]` : `[[${title}|${label}]]`;
}

function webLink(href: string, text: string, title: string): string {
  if (!isImportableAddress(href)) return escapeText(text);
  const address = linkAddress(href);
  if (text === '' || text === href) return `<${address}>`;
  return `[${escapeText(text)}](${address}${title ? ` "${title.replace(/"/g, "'")}"` : ''})`;
}

/** A current-style inline run: its types name every mark it carries ("strong em a"). */
function textMark(node: SyNode, context: DocContext): string {
  const types = new Set(str(node.TextMarkType).split(/\s+/).filter((type) => type !== ''));
  const content = stripZeroWidth(str(node.TextMarkTextContent));
  if (types.has('block-ref')) return blockRef(str(node.TextMarkBlockRefID), content, context);
  if (types.has('file-annotation-ref')) {
    const target = str(node.TextMarkFileAnnotationRefID).replace(/\/\d{14}-[0-9a-z]{7}$/, '');
    return assetMarkdown(target, content, false, context);
  }
  if (types.has('inline-math')) {
    context.counts.math += 1;
    return `$${str(node.TextMarkInlineMathContent).trim()}$`;
  }
  if (types.has('tag')) {
    const name = content.trim();
    if (name !== '') context.tags.add(name);
    const written = name.replace(/\s+/g, '-');
    return isInlineTag(written) ? `#${written}` : escapeText(content);
  }
  let out = types.has('code') ? codeSpan(content) : types.has('kbd') ? codeSpan(content) : escapeText(content);
  const marks: [string, string, string][] = [
    ['strong', '**', '**'], ['em', '*', '*'], ['s', '~~', '~~'], ['u', '<u>', '</u>'], ['mark', '==', '=='], ['sup', '<sup>', '</sup>'], ['sub', '<sub>', '</sub>'],
  ];
  for (const [type, open, close] of marks) {
    if (!types.has(type)) continue;
    out = wrap(out, open, close);
    if (['strong', 'em', 's', 'u'].includes(type)) context.formatted = true;
    if (type === 'mark') context.counts.highlights = true;
  }
  out = colored(node, out, context);
  if (types.has('a')) {
    const href = str(node.TextMarkAHref);
    if (isAsset(href)) out = assetMarkdown(href, content, false, context);
    else if (isImportableAddress(href)) {
      const title = str(node.TextMarkATitle);
      out = types.size === 1 && content === href ? `<${linkAddress(href)}>` : `[${out}](${linkAddress(href)}${title ? ` "${title.replace(/"/g, "'")}"` : ''})`;
    }
  }
  if (types.has('inline-memo')) {
    context.counts.memos += 1;
    out = `${out} (${escapeText(str(node.TextMarkInlineMemoContent).trim())})`;
  }
  return out;
}

/** The run in the colours it carries, matched to the editor's palette; others are dropped and counted. */
function colored(node: SyNode, inner: string, context: DocContext): string {
  const style = styleOf(node);
  let out = inner;
  const color = style.get('color');
  const background = style.get('background-color') ?? style.get('background');
  if (color) {
    const name = paletteOf(color, 'text');
    if (name) {
      out = wrap(out, `<span style="color: ${TEXT_COLORS[name]}">`, '</span>');
    } else context.counts.colorsDropped += 1;
  }
  if (background) {
    const name = paletteOf(background, 'background');
    if (name) {
      const value = HIGHLIGHT_COLORS[name];
      out = value ? wrap(out, `<mark style="background-color: ${value}">`, '</mark>') : wrap(out, '==', '==');
    } else context.counts.colorsDropped += 1;
  }
  return out;
}

const childData = (node: SyNode, type: string): string => str(kids(node).find((child) => child.Type === type)?.Data);

/** One inline node (and its children) as Markdown; a line break is "\n" for the caller to place. */
function inline(node: SyNode, context: DocContext, depth = 0): string {
  if (depth >= MAX_DEPTH) {
    context.counts.tooDeep = true;
    return '';
  }
  const all = (): string => kids(node).map((child) => inline(child, context, depth + 1)).join('');
  switch (str(node.Type)) {
    case 'NodeText': return escapeText(stripZeroWidth(str(node.Data)));
    case 'NodeTextMark': return textMark(node, context);
    case 'NodeBr': case 'NodeHardBreak': case 'NodeSoftBreak': return '\n';
    case 'NodeStrong': context.formatted = true; return wrap(all(), '**', '**');
    case 'NodeEmphasis': context.formatted = true; return wrap(all(), '*', '*');
    case 'NodeStrikethrough': context.formatted = true; return wrap(all(), '~~', '~~');
    case 'NodeUnderline': context.formatted = true; return wrap(all(), '<u>', '</u>');
    case 'NodeMark': context.counts.highlights = true; return wrap(all(), '==', '==');
    case 'NodeSup': return wrap(all(), '<sup>', '</sup>');
    case 'NodeSub': return wrap(all(), '<sub>', '</sub>');
    case 'NodeKbd': case 'NodeCodeSpan': return codeSpan(kids(node).map((child) => str(child.Data)).join('') || str(node.Data));
    case 'NodeInlineMath': context.counts.math += 1; return `$${childData(node, 'NodeInlineMathContent').trim()}$`;
    case 'NodeImage': {
      const dest = childData(node, 'NodeLinkDest');
      const alt = childData(node, 'NodeLinkText');
      if (isAsset(dest)) return assetMarkdown(dest, alt, true, context);
      return isImportableAddress(dest) ? `![${escapeText(alt)}](${linkAddress(dest)})` : escapeText(alt);
    }
    case 'NodeLink': {
      const dest = childData(node, 'NodeLinkDest');
      const text = kids(node).filter((child) => child.Type === 'NodeLinkText').map((child) => str(child.Data)).join('');
      if (isAsset(dest)) return assetMarkdown(dest, text, false, context);
      return webLink(dest, text, childData(node, 'NodeLinkTitle'));
    }
    case 'NodeInlineHTML': return /^<br\s*\/?>$/i.test(str(node.Data).trim()) ? '\n' : escapeText(str(node.Data));
    case 'NodeKramdownSpanIAL': case 'NodeBang': case 'NodeOpenBracket': case 'NodeCloseBracket': case 'NodeOpenParen': case 'NodeCloseParen':
    case 'NodeLinkDest': case 'NodeLinkTitle':
      return '';
    case 'NodeEmojiUnicode': case 'NodeEmojiAlias': return str(node.Data);
    default: return node.Children === undefined ? escapeText(str(node.Data)) : all();
  }
}

const inlineOf = (node: SyNode, context: DocContext): string => kids(node).map((child) => inline(child, context)).join('');
const plainOnly = (node: SyNode): boolean => kids(node).every((child) => child.Type === 'NodeText' || child.Type === 'NodeKramdownSpanIAL');

// ---- Blocks ----

const MARKERS = new Set([
  'NodeKramdownBlockIAL', 'NodeYamlFrontMatter', 'NodeBlockquoteMarker', 'NodeSuperBlockOpenMarker', 'NodeSuperBlockLayoutMarker',
  'NodeSuperBlockCloseMarker', 'NodeTaskListItemMarker', 'NodeHeadingC8hMarker', 'NodeCodeBlockFenceOpenMarker', 'NodeCodeBlockFenceInfoMarker',
  'NodeCodeBlockFenceCloseMarker', 'NodeMathBlockOpenMarker', 'NodeMathBlockCloseMarker',
]);
const PLAIN_LANGUAGES = new Set(['plain', 'plaintext', 'text', 'none']);
const ALIGNS = ['', 'left', 'center', 'right'];
const quote = (lines: string[]): string[] => lines.map((line) => (line === '' ? '>' : `> ${line}`));
const indent = (lines: string[], width: number): string[] => lines.map((line) => (line === '' ? '' : `${' '.repeat(width)}${line}`));

/** The code block's info word: the tree keeps it as text or, in Go's way with bytes, as base64. */
function codeInfo(node: SyNode): string {
  const raw = str(node.CodeBlockInfo) || str(kids(node).find((child) => child.Type === 'NodeCodeBlockFenceInfoMarker')?.CodeBlockInfo);
  if (raw === '') return '';
  if (/^[A-Za-z0-9+/]+={0,2}$/.test(raw) && raw.length % 4 === 0) {
    try {
      const decoded = atob(raw);
      if (/^[\x20-\x7e]+$/.test(decoded)) return decoded;
    } catch {
      // Not base64 after all: the info is the text as written.
    }
  }
  return raw;
}

/** An HTML block, frame, video, audio or widget: a link to its asset or web source, else its HTML fenced. */
function embedded(node: SyNode, context: DocContext): string[] {
  context.counts.htmlBlocks += 1;
  const html = str(node.Data);
  const src = /\bsrc\s*=\s*["']([^"']*)["']/i.exec(html)?.[1] ?? '';
  if (src && isAsset(src)) return [assetMarkdown(src, '', false, context)];
  if (src && isImportableAddress(src)) return [`<${linkAddress(src)}>`];
  const fence = fenceFor(html);
  return [`${fence}html`, html, fence];
}

function tableLines(node: SyNode, context: DocContext): string[] {
  context.counts.tables += 1;
  const rows: SyNode[] = [];
  for (const part of kids(node)) {
    if (part.Type === 'NodeTableHead') rows.push(...kids(part).filter((row) => row.Type === 'NodeTableRow'));
    else if (part.Type === 'NodeTableRow') rows.push(part);
  }
  const cellsOf = (row: SyNode): SyNode[] => kids(row).filter((cell) => cell.Type === 'NodeTableCell');
  const width = rows.reduce((widest, row) => Math.max(widest, cellsOf(row).length), 1);
  const tableAligns = arr(node.TableAligns).map(Number);
  const aligns = Array.from({ length: width }, (_, column) => {
    const value = tableAligns.length > 0 ? tableAligns[column] : Number(cellsOf(rows[0] ?? {})[column]?.TableCellAlign ?? 0);
    return ALIGNS[value ?? 0] ?? '';
  });
  const cell = (row: SyNode, column: number): string => {
    const found = cellsOf(row)[column];
    const text = found ? inlineOf(found, context).trim().replace(/\n/g, '<br>') : '';
    return text === '' ? ' ' : text;
  };
  const line = (cells: string[]): string => `| ${cells.join(' | ')} |`;
  const rule = aligns.map((align) => (align === 'left' ? ':--' : align === 'center' ? ':-:' : align === 'right' ? '--:' : '---'));
  const [head, ...body] = rows;
  return [
    line(Array.from({ length: width }, (_, column) => (head ? cell(head, column) : ' '))),
    line(rule),
    ...body.map((row) => line(Array.from({ length: width }, (_, column) => cell(row, column)))),
  ];
}

export class DocWriter {
  constructor(private readonly context: DocContext) {}

  /** The document's children as one Markdown body. */
  render(doc: SyNode): string {
    return this.blocks(kids(doc), 0).join('\n').replace(/\n{3,}/g, '\n\n').replace(/^\n+|\n+$/g, '');
  }

  /** Blocks set apart by blank lines; inside a list item a nested list follows its text directly, so the list stays tight. */
  private blocks(nodes: SyNode[], depth: number, inItem = false): string[] {
    const out: string[] = [];
    for (const node of nodes) {
      const lines = this.block(node, depth);
      if (lines.length === 0) continue;
      if (out.length > 0 && !(inItem && node.Type === 'NodeList')) out.push('');
      out.push(...lines);
    }
    return out;
  }

  private block(node: SyNode, depth: number): string[] {
    const type = str(node.Type);
    if (MARKERS.has(type)) return [];
    if (depth >= MAX_DEPTH) {
      this.context.counts.tooDeep = true;
      return [];
    }
    if (str(props(node)['custom-riff-decks'])) this.context.counts.flashcards += 1;
    const context = this.context;
    const counts = context.counts;
    const align = styleOf(node).get('text-align') ?? '';
    const aligned = /^(center|right|justify)$/.test(align);
    switch (type) {
      case 'NodeParagraph': {
        if (aligned && plainOnly(node)) {
          counts.aligned = true;
          return [`<p style="text-align: ${align}">${escapeHtml(kids(node).map((child) => str(child.Data)).join('').trim())}</p>`];
        }
        if (aligned) counts.alignmentDropped = true;
        const lines = inlineOf(node, context).split('\n').map((line) => line.trim()).filter((line) => line !== '');
        return lines.length === 0 ? ['\u00a0'] : [lines.join('\\\n')];
      }
      case 'NodeHeading': {
        const level = Math.min(6, Math.max(1, Number(node.HeadingLevel) || 1));
        if (aligned && plainOnly(node)) {
          counts.aligned = true;
          return [`<h${level} style="text-align: ${align}">${escapeHtml(kids(node).map((child) => str(child.Data)).join('').trim())}</h${level}>`];
        }
        if (aligned) counts.alignmentDropped = true;
        return [`${'#'.repeat(level)} ${inlineOf(node, context).replace(/\n/g, ' ').trim()}`];
      }
      case 'NodeList': return this.list(node, depth);
      case 'NodeBlockquote': return quote(this.blocks(kids(node), depth + 1));
      case 'NodeSuperBlock': case 'NodeDocument': return this.blocks(kids(node), depth + 1);
      case 'NodeCodeBlock': {
        const code = childData(node, 'NodeCodeBlockCode');
        const info = codeInfo(node).trim().split(/\s+/)[0] ?? '';
        if (info.toLowerCase() === 'mindmap') {
          counts.mindMaps += 1;
          return code.replace(/\s+$/, '').split('\n');
        }
        const language = /^\w{1,40}$/.test(info) && !PLAIN_LANGUAGES.has(info.toLowerCase()) ? info : '';
        const fence = fenceFor(code);
        counts.code += 1;
        return [`${fence}${language}`, ...code.replace(/\n$/, '').split('\n'), fence];
      }
      case 'NodeMathBlock':
        counts.math += 1;
        return [`$$${childData(node, 'NodeMathBlockContent').trim()}$$`];
      case 'NodeTable': return tableLines(node, context);
      case 'NodeThematicBreak': return ['---'];
      case 'NodeCallout': {
        const rawType = str(node.CalloutType).trim();
        const kind = /^\w{1,30}$/.test(rawType) ? rawType.toLowerCase() : 'note';
        const title = str(node.CalloutTitle).trim();
        const head = title !== '' && title.toLowerCase() !== kind ? `> [!${kind}]+ ${escapeText(title)}` : `> [!${kind}]+`;
        return [head, ...quote(this.blocks(kids(node), depth + 1))];
      }
      case 'NodeTabs': {
        counts.tabs += 1;
        const out: string[] = [];
        for (const tab of kids(node).filter((child) => child.Type === 'NodeTab')) {
          if (out.length > 0) out.push('');
          out.push(`> [!fold]+ ${escapeText(str(tab.TabTitle) || str(props(tab).title))}`.trimEnd(), ...quote(this.blocks(kids(tab), depth + 1)));
        }
        return out;
      }
      case 'NodeHTMLBlock': case 'NodeIFrame': case 'NodeVideo': case 'NodeAudio': case 'NodeWidget':
        return embedded(node, context);
      case 'NodeAttributeView': return this.database(str(node.AttributeViewID));
      case 'NodeBlockQueryEmbed': {
        counts.queries += 1;
        const sql = childData(node, 'NodeBlockQueryEmbedScript').trim();
        const fence = fenceFor(sql);
        return [`${fence}sql`, ...sql.split('\n'), fence];
      }
      default: {
        if (node.Children !== undefined && kids(node).some((child) => /Node(Paragraph|Heading|List|Blockquote|SuperBlock)$/.test(str(child.Type)))) {
          return this.blocks(kids(node), depth + 1);
        }
        const text = inlineOf(node, context) || escapeText(str(node.Data));
        return text.trim() === '' ? [] : [text.trim()];
      }
    }
  }

  private list(node: SyNode, depth: number): string[] {
    const items = kids(node).filter((child) => child.Type === 'NodeListItem');
    const data = obj(node.ListData);
    const first = obj(items[0]?.ListData);
    let number = Number(first.Num) || Number(data.Start) || 1;
    const ordered = Number(data.Typ) === 1;
    const out: string[] = [];
    for (const item of items) {
      const task = kids(item).find((child) => child.Type === 'NodeTaskListItemMarker');
      let marker: string;
      if (task) {
        this.context.counts.checklists += 1;
        marker = task.TaskListItemChecked === true ? '- [x] ' : '- [ ] ';
      } else if (ordered) {
        marker = `${number}. `;
        number += 1;
      } else marker = '- ';
      const lines = this.blocks(kids(item), depth + 1, true);
      const width = task || !ordered ? 2 : marker.length;
      const [head = '', ...rest] = lines;
      out.push(`${marker}${head}`.trimEnd(), ...indent(rest, width));
    }
    return out;
  }

  /** An attribute view: its name in bold over a table of its columns and rows. */
  private database(id: string): string[] {
    const counts = this.context.counts;
    const view = this.context.database(id);
    if (!view) {
      counts.badDatabases += 1;
      return [];
    }
    counts.databases += 1;
    const keyValues = arr(view.keyValues).map(obj);
    const views = arr(view.views).map(obj);
    const shown = views.find((candidate) => str(candidate.id) === str(view.viewID)) ?? views[0] ?? {};
    const layout = obj(shown.table);
    const columnIds = arr(layout.columns ?? shown.columns).map(obj).filter((column) => column.hidden !== true).map((column) => str(column.id));
    const keys = columnIds.length > 0
      ? columnIds.map((columnId) => keyValues.find((entry) => str(obj(entry.key).id) === columnId)).filter((entry): entry is SyNode => entry !== undefined)
      : keyValues;
    const rowOf = (value: SyNode): string => str(value.blockID) || str(value.itemID);
    let rowIds = arr(layout.rowIds ?? shown.itemIds).map(str);
    if (rowIds.length === 0) rowIds = [...new Set(keyValues.flatMap((entry) => arr(entry.values).map((value) => rowOf(obj(value)))))];
    const cell = (entry: SyNode, row: string): string => {
      const value = arr(entry.values).map(obj).find((candidate) => rowOf(candidate) === row);
      return value ? cellText(value) : '';
    };
    const escape = (text: string): string => (text === '' ? ' ' : escapeText(text).replace(/\n/g, '<br>'));
    const line = (cells: string[]): string => `| ${cells.join(' | ')} |`;
    const name = str(view.name).trim();
    return [
      ...(name ? [`**${escapeText(name)}**`, ''] : []),
      line(keys.map((entry) => escape(str(obj(entry.key).name)))),
      line(keys.map(() => '---')),
      ...rowIds.map((row) => line(keys.map((entry) => escape(cell(entry, row))))),
    ];
  }
}

const pad = (value: number): string => String(value).padStart(2, '0');

/** A date of a database cell: the day, with the time to the minute unless the cell holds a day only. */
function shownDate(ms: unknown, withTime: boolean): string {
  const value = Number(ms);
  if (!Number.isFinite(value) || value === 0) return '';
  const date = new Date(value);
  const day = `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
  return withTime ? `${day} ${pad(date.getHours())}:${pad(date.getMinutes())}` : day;
}

/** One database cell as text, by its value type. */
function cellText(value: SyNode): string {
  const type = str(value.type);
  const part = obj(value[type]);
  switch (type) {
    case 'block': case 'text': case 'url': case 'email': case 'phone': case 'template':
      return str(part.content);
    case 'number':
      return part.isNotEmpty === false ? '' : str(part.formattedContent) || str(part.content);
    case 'select': case 'mSelect':
      return arr(value.mSelect).map((option) => str(obj(option).content)).filter((text) => text !== '').join(', ');
    case 'mAsset':
      return arr(value.mAsset).map((asset) => str(obj(asset).name) || withoutIdSuffix(str(obj(asset).content).replace(/^.*\//, ''))).join(', ');
    case 'checkbox':
      return part.checked === true ? '✓' : '';
    case 'date': {
      if (part.isNotEmpty === false) return '';
      const withTime = part.isNotTime !== true;
      const start = shownDate(part.content, withTime);
      return part.hasEndDate === true ? `${start} → ${shownDate(part.content2, withTime)}` : start;
    }
    case 'created': case 'updated':
      return shownDate(part.content, true);
    default:
      return '';
  }
}
