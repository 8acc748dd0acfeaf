/* eslint-disable no-control-regex -- placeholder marks and address cleaning match control characters on purpose */
import { evaluateTableFormulas, formatFormulaValue, isFormulaCell } from '../formulas/formulas';
import {
  CALLOUT_COLORS, type CalloutColorName, type ColumnsStyle, calloutColor, calloutTitle, cellFill, fenceSize, columnColor, isCompletedFold, isDelimiterRow, kanbanOptions, parseCalloutHeader, parseColumnHead,
  parseColumnsStyle, parseFenceInfo, parseTableFill, TABLE_FILL_COLOURS as FILL_COLOURS, parseTableWidth, splitTableRow, tableAlignments, tableColumnWidths, columnsGap,
} from '../syntax/blocks';
import { scanFenceLine, type OpenFence } from '../syntax/fence';
import { Parking, SiteIcons, escapeHtml, renderInline, renderInlineParked } from './inline';
import { loaded } from './lazyModules';
import { MAP_FENCE, formatCoordinates, osmUrl } from '../places/noteLocation';
import { formatTrackSummaryLine, parseMapFenceWithTrack, type UnitSystem } from '../places/geoTrack';
import { type BlockFinishers, sanitizeHtmlBlocks } from './sanitize';
import { CALLOUT_CARET, MAP_PIN_ICON } from './icons';
import './callouts.css';
import '../doodles/doodles.css';

export { prepareRender } from './lazyModules';

// The program's own Markdown renderer: a line-oriented block pass and a placeholder-based inline pass that
// emit one self-contained HTML string with inline styles, safe to assign as HTML.

type HtmlBlock = { slot: number; source: string; html: string };
type Context = {
  locale: string | undefined;
  units: UnitSystem;
  noteLinks: boolean;
  parking: Parking;
  persianText: boolean;
  htmlBlocks: HtmlBlock[];
  siteIcons: SiteIcons;
};

/**
 * Choices of the user that a render needs but cannot read itself: the settings record lives with the app
 * shell, so callers pass `units` from the user's `measurementUnits` (metric when left out).
 */
export type RenderOptions = { units?: UnitSystem };

let currentContext: Context | null = null;
let noteLinkMode = false;
let footnoteRenders = 0;

const RTL_LETTER = /[\u0590-\u05FF\u0600-\u06FF\u0700-\u074F\u0750-\u077F\u0780-\u07BF\u07C0-\u07FF\u0800-\u083F\u0840-\u085F\u08A0-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF\u{10D00}-\u{10D3F}\u{1E900}-\u{1E95F}]/u;
// The first letter, when no code span, entity or tag comes before it: nothing the direction test strips
// can then change which letter is first.
const PLAIN_FIRST_LETTER = /^[^`&#\p{L}]*(\p{L})/u;

function dirAttribute(text: string): string {
  let letter = PLAIN_FIRST_LETTER.exec(text)?.[1];
  if (letter === undefined) {
    const plain = text.replace(/`[^`]*`/g, '').replace(/&[a-z]+;/gi, '').replace(/(?:^|\s)#[\p{L}\p{N}_/-]+/gu, ' ');
    letter = /\p{L}/u.exec(plain)?.[0];
    if (letter === undefined) return '';
  }
  return ` dir="${letter < '\u0590' || !RTL_LETTER.test(letter) ? 'ltr' : 'rtl'}"`;
}

const PERSIAN_ONLY = /[\u067E\u0686\u0698\u06A9\u06AF\u06CC\u06F0-\u06F9]/;
const ARABIC_ONLY = /[\u0629\u0643\u064A]/;
const ARABIC_SCRIPT = /[\u0600-\u06FF\u0750-\u077F\u08A0-\u08FF]/u;

/** Arabic-script ordered lists count in Persian digits when the list, or failing that the note, reads as Persian. */
function persianNumbering(listText: string, context: Context): boolean {
  const firstLetter = /\p{L}/u.exec(listText)?.[0];
  if (!firstLetter || !ARABIC_SCRIPT.test(firstLetter)) return false;
  if (PERSIAN_ONLY.test(listText)) return true;
  if (ARABIC_ONLY.test(listText)) return false;
  return context.persianText;
}

const LIST_ITEM = /^([ \t]*)([-*+]|\d{1,9}\.)[ \t]+(.*)$/;
const HEADING = /^ {0,3}(#{1,6})(?:[ \t]+(.*?))?[ \t]*$/;
// A heading's closing run of "#" stands after a space (or alone); an escaped or attached "#" is text.
const HEADING_CLOSE = /(?:^|[ \t]+)#+$/;
const THEMATIC_BREAK = /^ {0,3}(?:(?:-[ \t]*){3,}|(?:\*[ \t]*){3,}|(?:_[ \t]*){3,})$/;
const HTML_BLOCK = /^[ \t]*<(table|div|details|figure|p|h[1-6]|ul|ol)(?=[\s>/])/i;
const CLOSING_ONLY = /^[ \t]*<\/(?:table|div|details|figure|thead|tbody|tfoot|tr|th|td)>[ \t]*$/i;
const PLACEHOLDER_LINE = /^[ \t>]*\u0001\d+\u0002[ \t]*$/;
const FENCE_PREFIX = /^((?:[ \t]*>)*[ \t]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+(?:\[[ xX]\][ \t]+)?)?)/;

/** A `doodle` block's drawing, or null when its text is not one (it then shows as code). */
function readDrawing(content: string): { v: 1; strokes: unknown[] } | null {
  try {
    const value: unknown = JSON.parse(content);
    if (typeof value !== 'object' || value === null) return null;
    const { v, strokes } = value as { v?: unknown; strokes?: unknown };
    return v === 1 && Array.isArray(strokes) ? { v: 1, strokes } : null;
  } catch {
    return null;
  }
}

function renderCode(content: string, infoText: string, units: UnitSystem): string {
  const info = parseFenceInfo(infoText);
  if (info.language.toLowerCase() === 'abc' && loaded.music) {
    const music = loaded.music(content, /tab/i.test(infoText));
    if (music) return music;
  }
  if (info.language === 'doodle') {
    if (readDrawing(content)) {
      if (!loaded.doodle) return '<p><em>Doodle</em></p>';
      const html = loaded.doodle(content, fenceSize(infoText).height);
      if (html !== null) return html;
    }
  }
  if (info.language === MAP_FENCE) {
    const block = parseMapFenceWithTrack(content);
    if (block) {
      const { place, track } = block;
      const coordinates = formatCoordinates(place.lat, place.lng);
      const summary = track ? formatTrackSummaryLine(track, units) : null;
      const text = place.label ? `${place.label} (${summary ?? coordinates})` : summary ? `${coordinates} (${summary})` : coordinates;
      return `<p class="zq-map-card"><a class="zq-map-link" href="${escapeHtml(osmUrl(place.lat, place.lng))}" target="_blank" rel="noopener noreferrer">${MAP_PIN_ICON}${escapeHtml(text)}</a></p>`;
    }
  }
  if (info.language.toLowerCase() === 'copy') return `<pre class="zq-copybox" style="white-space:pre-wrap">${escapeHtml(content)}</pre>`;
  const highlighter = loaded.highlighter;
  const highlighted = highlighter && info.language ? highlighter.highlightCode(content, info.language) : null;
  const label = highlighter && info.language ? highlighter.codeLanguageLabel(info.language) : null;
  const langAttribute = label ? ` data-lang="${escapeHtml(label)}"` : '';
  const code = `<code>${highlighted ?? escapeHtml(content)}</code>`;
  const style = 'style="overflow:auto;padding:0.75em 1em;border-radius:6px;background:rgba(127,127,127,0.1)"';
  if (info.title) {
    return `<pre ${style}><span class="code-title"${langAttribute} style="display:flex;font-weight:bold;border-bottom:1px solid rgba(127,127,127,0.3);margin-bottom:0.5em">${escapeHtml(info.title)}</span>${code}</pre>`;
  }
  return `<pre${langAttribute} ${style}>${code}</pre>`;
}

/** Takes fenced blocks out first so nothing inside them is read as Markdown, including in quotes and lists. */
function extractFences(lines: string[], context: Context): string[] {
  const out: string[] = [];
  for (let index = 0; index < lines.length; index += 1) {
    const line = lines[index]!;
    if (!line.includes('```') && !line.includes('~~~')) {
      out.push(line);
      continue;
    }
    const prefix = FENCE_PREFIX.exec(line)![1]!;
    const rest = line.slice(prefix.length);
    const scan = scanFenceLine(null, rest);
    if (!scan.isFence || !scan.fence) {
      out.push(line);
      continue;
    }
    const fence: OpenFence = scan.fence;
    const info = rest.replace(/^[ \t]*[`~]+/, '');
    const quoted = prefix.includes('>');
    // Outside quotes a fence belongs to the list item whose marker it follows, or to the top level; its
    // closing line may be indented up to 3 columns past that, and deeper it is content.
    const containerIndent = quoted || !/[-*+\d]/.test(prefix) ? 0 : prefix.length;
    const content: string[] = [];
    let end = index + 1;
    for (; end < lines.length; end += 1) {
      const line = lines[end]!;
      const candidate = line.replace(/^[ \t>]*/, '');
      const closes = quoted || /^[ \t]*/.exec(line)![0].length <= containerIndent + 3;
      if (closes && scanFenceLine(fence, candidate, Infinity).fence === null) break;
      content.push(line);
    }
    const quotePrefix = quoted && /^[ \t>]*$/.test(prefix) ? prefix : null;
    // Only the indentation the fence line itself carries is taken off its content lines.
    const stripped = quotePrefix !== null && content.every((contentLine) => contentLine.startsWith(quotePrefix) || contentLine.trim() === '' || quotePrefix.trimEnd().startsWith(contentLine.trim()))
      ? content.map((contentLine) => contentLine.slice(Math.min(quotePrefix.length, contentLine.length)))
      : quoted ? content.map((contentLine) => contentLine.replace(/^[ \t]{0,3}/, ''))
        : content.map((contentLine) => contentLine.replace(new RegExp(`^[ \\t]{0,${prefix.length}}`), ''));
    out.push(`${prefix}${context.parking.park(renderCode(stripped.join('\n'), info, context.units))}`);
    index = end;
  }
  return out;
}

function inlineOptions(context: Context, tags = true) {
  return { tags, noteLinks: context.noteLinks, siteIcons: context.siteIcons };
}

/** A line starting with a letter starts no block: the common paragraph line skips every block test. */
function startsWithLetter(line: string): boolean {
  const code = line.charCodeAt(0);
  return (code >= 97 && code <= 122) || (code >= 65 && code <= 90) || (code >= 0x80 && NON_ASCII_NON_SPACE.test(line));
}
const NON_ASCII_NON_SPACE = /^[^\s\0-\x7F]/;

function isTableRow(line: string): boolean {
  const trimmed = line.trim();
  return trimmed.length > 1 && trimmed.startsWith('|') && trimmed.endsWith('|');
}

function startsBlock(line: string): boolean {
  return HEADING.test(line) || /^[ \t]*>/.test(line) || LIST_ITEM.test(line) || THEMATIC_BREAK.test(line) || PLACEHOLDER_LINE.test(line)
    || isTableRow(line) || HTML_BLOCK.test(line) || CLOSING_ONLY.test(line);
}

const CELL = 'border:1px solid var(--zq-table-border,#e5e5e5);padding:6px 10px';
/** The colours a table cell may be filled with, by the name the fill line gives. */
export 
function renderTable(rows: string[], widthLine: string | undefined, fillLine: string | undefined, context: Context): string {
  const hasHeader = rows.length >= 2 && isDelimiterRow(rows[1]!);
  const grid = rows.filter((_row, index) => !(hasHeader && index === 1)).map(splitTableRow);
  const alignments = hasHeader ? tableAlignments(rows[1]!) : [];
  const widths = hasHeader ? tableColumnWidths(rows[0]!, rows[1]!) : null;
  const tableWidth = widthLine !== undefined ? parseTableWidth(widthLine) : null;
  const fill = fillLine !== undefined ? parseTableFill(fillLine) : null;
  const formulas = grid.some((cells) => cells.some(isFormulaCell))
    ? evaluateTableFormulas(grid.map((cells) => cells.map((cell) => (isFormulaCell(cell) ? cell : cell.replace(/\\\|/g, '|').replace(/[*_`~]/g, '')))))
    : null;
  const parts = [`<table style="border-collapse:collapse;width:${tableWidth ?? 100}%;margin:1em 0${widths ? ';table-layout:fixed' : ''}">`];
  if (widths) parts.push(`<colgroup>${widths.map((width) => `<col style="width:${width}%">`).join('')}</colgroup>`);
  grid.forEach((cells, row) => {
    const header = hasHeader && row === 0;
    const tag = header ? 'th' : 'td';
    const html = cells.map((cell, column) => {
      const align = alignments[column] ?? 'left';
      const colour = cellFill(fill, row, column);
      const fillStyle = colour ? `;background:${FILL_COLOURS[colour] ?? 'transparent'}` : '';
      const result = formulas?.[row]?.[column];
      const content = result && 'value' in result
        ? `<span class="zq-formula-value">${escapeHtml(formatFormulaValue(result.value, context.locale))}</span>`
        : renderInlineParked(cell.replace(/\\\|/g, '\\|'), inlineOptions(context), context.parking);
      return `<${tag}${colour ? ` data-fill="${escapeHtml(colour)}"` : ''} style="${CELL};text-align:${align}${header ? ';font-weight:bold' : ''}${fillStyle}">${content}</${tag}>`;
    });
    parts.push(`<tr>${html.join('')}</tr>`);
  });
  parts.push('</table>');
  return parts.join('');
}

type ListItem = { indent: number; kind: 'bullet' | 'ordered' | 'task'; number: number; checked: boolean; text: string; gap: number };

function readItem(line: string): ListItem | null {
  const match = LIST_ITEM.exec(line);
  if (!match) return null;
  const indent = match[1]!.replace(/\t/g, '    ').length;
  const marker = match[2]!;
  const task = /^\[([ xX])\][ \t]+(.*)$/.exec(match[3]!);
  if (/^\d/.test(marker)) return { indent, kind: 'ordered', number: Number(marker.slice(0, -1)), checked: false, text: match[3]!, gap: 0 };
  if (task) return { indent, kind: 'task', number: 0, checked: task[1] !== ' ', text: task[2]!, gap: 0 };
  return { indent, kind: 'bullet', number: 0, checked: false, text: match[3]!, gap: 0 };
}

const DONE_TASK_STYLES: Record<string, string> = {
  'fade-strike': 'text-decoration:line-through;opacity:0.6',
  fade: 'opacity:0.6',
  strike: 'text-decoration:line-through',
  none: '',
};

/** The user's look for ticked tasks, which the settings mirror on the document element. */
function doneTaskStyle(): string {
  const chosen = globalThis.document?.documentElement?.dataset.checkedTaskStyle ?? '';
  return DONE_TASK_STYLES[chosen] ?? DONE_TASK_STYLES['fade-strike']!;
}

function doneTaskText(inner: string): string {
  const style = doneTaskStyle();
  return `<span class="zq-task-done"${style ? ` style="${style}"` : ''}>${inner}</span>`;
}

const TASK_BOX = (checked: boolean) => `<span aria-hidden="true" style="flex:none;width:1.45em;height:1.45em;border-radius:0.33em;border:1.5px solid ${checked ? '#1e40af' : '#a3a3a3'};background:${checked ? '#1e40af' : 'transparent'};color:#fff;display:inline-flex;align-items:center;justify-content:center;font-size:0.8em">${checked ? '\u2713' : ''}</span>`;

/** A list starting at `start`; returns the HTML and the index after it. */
function renderList(lines: string[], start: number, context: Context): { html: string; next: number } {
  const first = readItem(lines[start]!)!;
  // An item's parts in their order: runs of text lines (a new run after a blank line or a block) and the
  // blocks under it (nested lists, quotes).
  const items: { item: ListItem; body: string[]; parts: ({ lines: string[] } | { html: string })[] }[] = [];
  let index = start;
  let gap = 0;
  const indentOf = (line: string) => /^[ \t]*/.exec(line)![0].replace(/\t/g, '    ').length;
  while (index < lines.length) {
    const line = lines[index]!;
    if (line.trim() === '') {
      gap += 1;
      index += 1;
      continue;
    }
    const item = readItem(line);
    if (item && item.indent === first.indent && item.kind === first.kind) {
      items.push({ item: { ...item, gap }, body: [item.text], parts: [{ lines: [item.text] }] });
      gap = 0;
      index += 1;
      continue;
    }
    const current = items[items.length - 1];
    if (current && indentOf(line) > first.indent) {
      const last = current.parts[current.parts.length - 1]!;
      if (item) {
        const nested = renderList(lines, index, context);
        current.parts.push({ html: nested.html });
        index = nested.next;
      } else if (/^[ \t]*>/.test(line)) {
        const quote: string[] = [];
        while (index < lines.length && indentOf(lines[index]!) > first.indent && /^[ \t]*>/.test(lines[index]!)) quote.push(lines[index++]!.trim());
        current.parts.push({ html: renderBlocks(quote, context) });
      } else {
        current.body.push(line.trim());
        if ('lines' in last && gap === 0) last.lines.push(line.trim());
        else current.parts.push({ lines: [line.trim()] });
        index += 1;
      }
      gap = 0;
      continue;
    }
    break;
  }
  // Blank lines after the last item belong to what follows.
  while (index > start && lines[index - 1]!.trim() === '') index -= 1;
  const all = items.map((entry) => entry.body.join('\n')).join('\n');
  const tag = first.kind === 'ordered' ? 'ol' : 'ul';
  const listStyle = first.kind === 'task'
    ? ' style="list-style:none;padding-inline-start:0"'
    : first.kind === 'ordered' && persianNumbering(all, context) ? ' style="list-style-type:persian"' : '';
  const startAttribute = first.kind === 'ordered' && first.number !== 1 ? ` start="${first.number}"` : '';
  const html = items.map(({ item, body, parts }) => {
    const inner = renderLines((parts[0] as { lines: string[] }).lines, context);
    const nested = parts.slice(1).map((part) => ('html' in part ? part.html : `<p style="margin:0.5em 0">${renderLines(part.lines, context)}</p>`)).join('');
    const gapAttribute = item.gap > 0 ? ` data-gap="${item.gap}"${item.gap > 1 ? ` style="--zq-gap:${item.gap - 1}"` : ''}` : '';
    if (item.kind === 'task') {
      const text = item.checked ? doneTaskText(inner) : inner;
      return `<li${gapAttribute}${dirAttribute(body.join(' '))}><div style="display:flex;gap:0.5em;align-items:flex-start">${TASK_BOX(item.checked)}<div>${text}</div></div>${nested}</li>`;
    }
    return `<li${gapAttribute}${dirAttribute(body.join(' '))}>${inner}${nested}</li>`;
  }).join('');
  return { html: `<${tag}${startAttribute}${listStyle}${dirAttribute(all)}>${html}</${tag}>`, next: index };
}

const COLUMNS_LINE = 'var(--zq-columns-border-width) var(--zq-columns-border-style) var(--zq-columns-border-color)';

/**
 * Inline styles for a bordered column layout. The grid carries the line and tint as variables so every
 * column draws from one place; the styles stay inline so a copied layout keeps its look.
 */
function columnsLook(style: ColumnsStyle): { grid: string; column: string; laterColumn: string } {
  if (style.style === 'none') return { grid: '', column: '', laterColumn: '' };
  const rgb = style.color !== null && style.color in CALLOUT_COLORS ? CALLOUT_COLORS[style.color as CalloutColorName].rgb : undefined;
  const lineColour = rgb ? `rgb(${rgb} / 0.62)` : `rgb(${CALLOUT_COLORS.gray.rgb} / 0.45)`;
  const background = !style.tint ? 'transparent' : rgb ? `rgb(${rgb} / 0.12)` : `rgb(${CALLOUT_COLORS.gray.rgb} / 0.06)`;
  const variables = `;--zq-columns-border-width:${style.weight}px;--zq-columns-border-style:${style.line};--zq-columns-border-color:${lineColour};--zq-columns-bg:${background}`;
  if (style.style === 'boxes') {
    const box = `;border:${COLUMNS_LINE};border-radius:7px;background:var(--zq-columns-bg);padding:0.5rem 0.75rem`;
    return { grid: variables, column: box, laterColumn: box };
  }
  if (style.style === 'frame') {
    const grid = `${variables};border:${COLUMNS_LINE};border-radius:7px;background:var(--zq-columns-bg);overflow:hidden`;
    return { grid, column: ';padding:0.5rem 0.75rem', laterColumn: `;padding:0.5rem 0.75rem;border-inline-start:${COLUMNS_LINE}` };
  }
  return { grid: variables, column: '', laterColumn: `;border-inline-start:${COLUMNS_LINE};padding-inline-start:1.25rem` };
}

// Folds and frames are plain containers: their summary is the title alone.
const UNTYPED_SUMMARY = new Set(['fold', 'box', 'panel']);
// An inline icon token or a leading emoji (pictograph, flag pair or keycap) already heads a board's title.
const LEADING_ICON = /^(?::(?:icon|logo)\[[a-z0-9][a-z0-9-]*\]|\p{Extended_Pictographic}|\p{Regional_Indicator}{2}|[0-9#*]\uFE0F?\u20E3)/u;

function renderCallout(quoteLines: string[], context: Context): string | null {
  const firstLine = quoteLines[0] ?? '';
  const columns = /^\[!columns(?:\|([A-Za-z0-9_-]+))?\]\s*$/i.exec(firstLine.trim());
  if (columns) {
    const style = parseColumnsStyle(columns[1]);
    const groups: { width: number | null; lines: string[] }[] = [];
    for (const line of quoteLines.slice(1)) {
      const inner = line.replace(/^>[ ]?/, '');
      const head = line.startsWith('>') ? parseColumnHead(inner) : null;
      if (head) groups.push({ width: head.width, lines: head.lead ? [head.lead] : [] });
      else if (groups.length > 0) groups[groups.length - 1]!.lines.push(line.startsWith('>') ? inner : line);
    }
    const allWidths = groups.length > 0 && groups.every((group) => group.width !== null);
    const template = allWidths ? groups.map((group) => `minmax(0,${group.width}fr)`).join(' ') : `repeat(${Math.max(1, groups.length)},minmax(0,1fr))`;
    const border = style.style === 'none' ? '' : ` data-border-style="${style.style}"`;
    const look = columnsLook(style);
    const body = groups
      .map((group, index) => `<div class="zq-columns-col" style="min-width:0${index === 0 ? look.column : look.laterColumn}">${renderBlocks(group.lines, context)}</div>`)
      .join('');
    return `<div class="zq-columns"${border} style="display:grid;grid-template-columns:${template};gap:${columnsGap(style)}${look.grid}">${body}</div>`;
  }
  const header = parseCalloutHeader(firstLine);
  if (!header) return null;
  const bodyLines = quoteLines.slice(1);
  const body = renderBlocks(bodyLines, context);
  const title = header.title ? renderInlineParked(header.title, inlineOptions(context), context.parking) : escapeHtml(calloutTitle(header.kind));
  const direction = dirAttribute(quoteLines.join(' '));
  if (header.kind === 'kanban') {
    const { checkboxes } = kanbanOptions(header.meta);
    const glyph = LEADING_ICON.test(header.title) ? '' : loaded.calloutIcons?.get('kanban') ?? '';
    return `<div class="zq-callout zq-callout-kanban"${checkboxes ? '' : ' data-kanban-checkboxes="false"'}${direction} style="margin:1em 0"><div style="font-weight:600;margin-bottom:0.4rem;display:flex;align-items:center;gap:0.4em">${glyph}<span>${title}</span></div><div class="zq-callout-body zq-kanban-body" style="display:grid;grid-template-columns:repeat(auto-fill,minmax(160px,1fr));gap:0.6rem">${body}</div></div>`;
  }
  if (header.kind === 'column') {
    const colour = calloutColor('column', header.meta)!;
    const tasks = bodyLines.filter((line) => /^\s*[-*+]\s+\[[ xX]\]\s/.test(line)).length;
    const pill = tasks > 0 ? ` <span style="border-radius:999px;padding:0 0.45em;font-size:0.8em;background:rgba(${colour.rgb.replace(/ /g, ',')},0.15)">${tasks}</span>` : '';
    return `<div class="zq-callout zq-callout-column"${direction} style="border-top:3px solid ${columnColor(header.meta) ? colour.color : '#868e96'};border-radius:6px;padding:0.4rem"><div style="font-weight:600">${title}${pill}</div><div class="zq-callout-body zq-kanban-col-body">${body}</div></div>`;
  }
  const completed = isCompletedFold(header.kind, header.meta);
  const count = completed ? ` (${bodyLines.filter((line) => /^\s*[-*+]\s+\[[ xX]\]\s/.test(line)).length})` : '';
  const colour = calloutColor(header.kind, header.meta);
  let style = 'margin:1em 0';
  let titleStyle = 'cursor:pointer;font-weight:600';
  if (header.kind === 'box' || header.kind === 'panel') {
    style += `;border:1px solid #d4d4d4;border-radius:6px${header.kind === 'panel' ? ';background:#f5f5f5' : ''}`;
    titleStyle += ';background:#f0f0f0;padding:0.3em 0.6em';
  } else if (colour) {
    const rgb = colour.rgb.replace(/ /g, ',');
    style += `;border:1px solid rgba(${rgb},0.35);border-inline-start:3px solid ${colour.color};background:rgba(${rgb},0.09);border-radius:6px;padding:0.4em 0.8em`;
    titleStyle += `;color:${colour.color}`;
  }
  const typeIcon = UNTYPED_SUMMARY.has(header.kind) ? undefined : loaded.calloutIcons?.get(header.kind);
  const classes = `zq-callout zq-callout-${header.kind}${typeIcon ? ' zq-callout-typed' : ''}${completed ? ' zq-callout-completed' : ''}`;
  const summary = `<summary class="zq-callout-summary" style="${titleStyle};display:flex;align-items:center;gap:0.4em;list-style:none">${typeIcon ?? ''}${CALLOUT_CARET}<span style="min-width:0">${title}${count}</span></summary>`;
  return `<details class="${classes}"${header.collapsed ? '' : ' open'}${direction} style="${style}">${summary}<div class="zq-callout-body">${body}</div></details>`;
}

/** Block mathematics on the lines left after fences; an unclosed or unrenderable formula stays text. */
function extractBlockMath(lines: string[], context: Context): string[] {
  const math = loaded.math;
  if (!math || !lines.some((line) => line.startsWith('$$'))) return lines;
  const out: string[] = [];
  for (let index = 0; index < lines.length; index += 1) {
    const line = lines[index]!;
    if (!line.startsWith('$$')) {
      out.push(line);
      continue;
    }
    const single = /^\$\$(.+)\$\$[ \t]*$/.exec(line);
    let tex: string | null = null;
    let end = index;
    if (single) tex = single[1]!;
    else {
      for (let search = index + 1; search < lines.length; search += 1) {
        if (/\$\$[ \t]*$/.test(lines[search]!)) {
          end = search;
          tex = [line.slice(2), ...lines.slice(index + 1, search), lines[search]!.replace(/\$\$[ \t]*$/, '')].join('\n');
          break;
        }
      }
    }
    const html = tex === null ? null : math(tex, true);
    if (html === null) {
      out.push(line);
      continue;
    }
    out.push(context.parking.park(`<div style="text-align:center;margin:1em 0">${html}</div>`));
    index = end;
  }
  return out;
}

function renderBlocks(sourceLines: string[], context: Context): string {
  const lines = extractBlockMath(extractFences(sourceLines, context), context);
  const parts: string[] = [];
  const inline = (text: string, tags = true) => renderInlineParked(text, inlineOptions(context, tags), context.parking);
  let index = 0;
  while (index < lines.length) {
    const line = lines[index]!;
    if (startsWithLetter(line)) {
      index = renderParagraph(lines, index, parts, context);
      continue;
    }
    if (PLACEHOLDER_LINE.test(line)) {
      parts.push(line.trim());
      index += 1;
      continue;
    }
    if (/^(?: {4}|\t)/.test(line) && line.trim() !== '' && !previousIsListItem(lines, index)) {
      const code: string[] = [];
      while (index < lines.length && (/^(?: {4}|\t)/.test(lines[index]!) || (lines[index]!.trim() === '' && /^(?: {4}|\t)/.test(lines[index + 1] ?? '')))) {
        code.push(lines[index]!.replace(/^(?: {4}|\t)/, ''));
        index += 1;
      }
      parts.push(`<pre><code>${escapeHtml(code.join('\n'))}</code></pre>`);
      continue;
    }
    const htmlStart = HTML_BLOCK.exec(line);
    if (htmlStart) {
      const closing = new RegExp(`</${htmlStart[1]!}\\s*>`, 'i');
      let end = index;
      while (end < lines.length - 1 && !closing.test(lines[end]!)) end += 1;
      const block = lines.slice(index, end + 1).join('\n');
      // Cleaned all together once the whole text is read; a page of blocks costs one cleaning call.
      const { placeholder, slot } = context.parking.reserve();
      context.htmlBlocks.push({ slot, source: block, html: context.parking.restore(block) });
      parts.push(placeholder);
      index = end + 1;
      continue;
    }
    if (CLOSING_ONLY.test(line)) {
      index += 1;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      const level = heading[1]!.length;
      parts.push(`<h${level}>${inline((heading[2] ?? '').replace(HEADING_CLOSE, ''), false)}</h${level}>`);
      index += 1;
      continue;
    }
    if (THEMATIC_BREAK.test(line)) {
      parts.push('<hr>');
      index += 1;
      continue;
    }
    if (/^[ \t]*>/.test(line)) {
      const quoted: string[] = [];
      while (index < lines.length && /^[ \t]*>/.test(lines[index]!)) {
        quoted.push(lines[index]!.replace(/^[ \t]*>[ ]?/, ''));
        index += 1;
      }
      const callout = renderCallout(quoted, context);
      parts.push(callout ?? `<blockquote${dirAttribute(quoted.join(' '))} style="margin:1em 0;padding-inline-start:1em;border-inline-start:3px solid #d4d4d4">${renderBlocks(quoted, context)}</blockquote>`);
      continue;
    }
    const item = readItem(line);
    if (item && item.indent === 0) {
      const list = renderList(lines, index, context);
      parts.push(list.html);
      index = list.next;
      continue;
    }
    if (isTableRow(line)) {
      const rows: string[] = [];
      while (index < lines.length && isTableRow(lines[index]!)) rows.push(lines[index++]!);
      const widthLine = index < lines.length && parseTableWidth(lines[index]!) !== null ? lines[index++] : undefined;
      const fillLine = index < lines.length && /^\s*<!--\s*table-fill:/.test(lines[index]!) ? lines[index++] : undefined;
      parts.push(renderTable(rows, widthLine, fillLine, context));
      continue;
    }
    if (line.trim() === '') {
      index += 1;
      continue;
    }
    index = renderParagraph(lines, index, parts, context);
  }
  return parts.join('\n');
}

function previousIsListItem(lines: readonly string[], index: number): boolean {
  let previous = index - 1;
  while (previous >= 0 && lines[previous]!.trim() === '') previous -= 1;
  return previous >= 0 && LIST_ITEM.test(lines[previous]!);
}

/** The paragraph starting at `start`, pushed onto `parts`; answers the index after it. */
function renderParagraph(lines: readonly string[], start: number, parts: string[], context: Context): number {
  let end = start + 1;
  while (end < lines.length && (startsWithLetter(lines[end]!) || (lines[end]!.trim() !== '' && !startsBlock(lines[end]!)))) end += 1;
  const rendered = renderLines(lines.slice(start, end), context);
  // A paragraph that is one captioned picture is the figure itself.
  const figure = end - start === 1 ? context.parking.parkedAlone(rendered) : null;
  if (figure !== null && figure.startsWith('<figure')) parts.push(rendered);
  else parts.push(`<p${dirAttribute(end - start === 1 ? lines[start]! : lines.slice(start, end).join(' '))}>${rendered}</p>`);
  return end;
}

/**
 * The lines of one paragraph or list item as one inline run, so that marks reach across the line breaks
 * the editor writes: each line break shows as one, and a single backslash ending a line is the break itself.
 */
function renderLines(lines: readonly string[], context: Context): string {
  const joined = lines.map((line, index) => (index < lines.length - 1 ? line.replace(/(?<!\\)\\$/, '').trimEnd() : line.trimEnd())).join('\n');
  const html = renderInlineParked(joined, inlineOptions(context), context.parking);
  return lines.length > 1 ? html.replace(/\n/g, '<br>') : html;
}

const TABLE_STYLE = 'border-collapse:collapse;width:100%;margin:1em 0';

// Editor chips inside a pasted task list become the same chips the Markdown tokens give.
const CHIP_TOKENS: Record<string, (chip: Element) => string | null> = {
  taskReminder: (chip) => `:remind[${chip.getAttribute('data-spec') ?? ''}]`,
  taskPriority: (chip) => `:p[${chip.getAttribute('data-level') ?? ''}]`,
  taskDone: (chip) => `:done[${chip.getAttribute('data-spec') ?? ''}]`,
};

function redrawTaskList(list: Element, context: Context): void {
  const items = Array.from(list.children).filter((child) => child.tagName === 'LI').map((item) => {
    for (const chip of Array.from(item.querySelectorAll('[data-type]'))) {
      const token = CHIP_TOKENS[chip.getAttribute('data-type') ?? '']?.(chip);
      if (token === undefined || token === null) continue;
      const html = renderInline(token, { tags: false }, context.parking);
      // A token the chip rules refuse comes back as its own escaped text; the chip then goes.
      if (html === escapeHtml(token)) chip.remove();
      else chip.outerHTML = context.parking.restore(html);
    }
    for (const box of Array.from(item.children).filter((child) => child.tagName === 'LABEL' || child.tagName === 'INPUT')) box.remove();
    const only = item.children.length === 1 && item.firstElementChild!.tagName === 'DIV' && (item.textContent ?? '').trim() === (item.firstElementChild!.textContent ?? '').trim();
    const inner = only ? item.firstElementChild!.innerHTML : item.innerHTML;
    const checked = item.getAttribute('data-checked') === 'true';
    return `<li><div style="display:flex;gap:0.5em;align-items:flex-start">${TASK_BOX(checked)}<div>${checked ? doneTaskText(inner) : inner}</div></div></li>`;
  });
  list.outerHTML = `<ul style="list-style:none;padding-inline-start:0">${items.join('')}</ul>`;
}

/** The default table look for a cleaned table, header or cell: its new style, or null to leave it as it is. */
function tableStyle(tag: string, style: string | null, filled: boolean): string | null {
  if (tag === 'table') return style === null ? TABLE_STYLE : null;
  if (style === null) return `${CELL}${tag === 'th' ? ';font-weight:bold;text-align:left' : ''}`;
  return filled || /background/i.test(style) ? `${CELL};${style}` : null;
}

/** The default table look on raw tables, in both forms the cleaning needs: on a DOM and on a plain tag. */
export const rawTableFinishers: BlockFinishers = {
  dom: (container) => {
    let changed = false;
    for (const element of Array.from(container.querySelectorAll('table, th, td'))) {
      const style = tableStyle(element.tagName.toLowerCase(), element.getAttribute('style'), element.hasAttribute('data-fill'));
      if (style === null) continue;
      element.setAttribute('style', style);
      changed = true;
    }
    return changed;
  },
  plain: (tag, attributes) => {
    if (tag !== 'table' && tag !== 'th' && tag !== 'td') return;
    const current = attributes.find(([name]) => name === 'style');
    const style = tableStyle(tag, current?.[1] ?? null, attributes.some(([name]) => name === 'data-fill'));
    if (style === null) return;
    if (current) current[1] = style;
    else attributes.push(['style', style]);
  },
};

/** What a cleaned raw block gets from the renderer's own look; answers whether it changed anything. */
function finishBlock(container: HTMLElement, context: Context): boolean {
  let changed = false;
  // Innermost lists first, so an outer list reads its items with the nested lists already redrawn.
  for (const list of Array.from(container.querySelectorAll('ul[data-type="taskList"]')).reverse()) {
    redrawTaskList(list, context);
    changed = true;
  }
  return rawTableFinishers.dom(container) || changed;
}

function cleanBlocks(blocks: readonly HtmlBlock[], context: Context): (string | null)[] {
  try {
    // Editor task lists are never plain blocks (they carry data attributes), so the plain form restyles tables only.
    return sanitizeHtmlBlocks(blocks.map((block) => block.html), { dom: (container) => finishBlock(container, context), plain: rawTableFinishers.plain });
  } catch (error) {
    if (blocks.length === 1) {
      console.warn('[render] raw HTML block shown as text:', error);
      return [null];
    }
    // One block broke the shared round: clean each alone so only that one falls back to text.
    return blocks.flatMap((block) => cleanBlocks([block], context));
  }
}

function settleHtmlBlocks(context: Context): void {
  const cleaned = cleanBlocks(context.htmlBlocks, context);
  context.htmlBlocks.forEach((block, position) => {
    context.parking.fill(block.slot, cleaned[position] ?? `<p>${escapeHtml(block.source).replace(/\n/g, '<br>')}</p>`);
  });
}

const DEFINITION = /^ {0,3}\[\^([^\]\s]+)\]:[ \t]?(.*)$/;

function maskCode(line: string): string {
  return line.replace(/`[^`\n]+`/g, (code) => '\u0000'.repeat(code.length)).replace(/\]\([^)]*\)/g, (target) => '\u0000'.repeat(target.length));
}

function footnotePass(text: string, context: Context): string | null {
  const lines = text.split('\n');
  const bodyLines: string[] = [];
  const definitions = new Map<string, string[]>();
  let fence: OpenFence | null = null;
  let current: string[] | null = null;
  for (const line of lines) {
    const scan = scanFenceLine(fence, line);
    const inCode = fence !== null || scan.isFence;
    fence = scan.fence;
    const definition = !inCode ? DEFINITION.exec(line) : null;
    if (definition) {
      current = [definition[2]!];
      if (!definitions.has(definition[1]!)) definitions.set(definition[1]!, current);
      continue;
    }
    if (current && !inCode) {
      if (/^(?: {4}|\t)/.test(line)) {
        current.push(line.replace(/^(?: {4}|\t)/, ''));
        continue;
      }
      if (line.trim() !== '' && !startsBlock(line) && current[current.length - 1]!.trim() !== '') {
        current.push(line);
        continue;
      }
      if (line.trim() === '') {
        current.push('');
        continue;
      }
      current = null;
    }
    bodyLines.push(line);
  }
  for (const content of definitions.values()) while (content.length > 0 && content[content.length - 1]!.trim() === '') content.pop();
  let highest = 0;
  for (const label of definitions.keys()) if (/^\d{1,9}$/.test(label)) highest = Math.max(highest, Number(label));
  const used = new Set<string>(definitions.keys());
  for (const match of text.matchAll(/\[\^([^\]\s]+)\]/g)) used.add(match[1]!);
  const freeLabel = (): string => {
    let label = highest + 1;
    while (used.has(String(label))) label += 1;
    highest = label;
    used.add(String(label));
    return String(label);
  };
  // Inline footnotes become numbered definitions; code and escaped forms are left alone.
  fence = null;
  const body = bodyLines.map((line) => {
    const scan = scanFenceLine(fence, line);
    const inCode = fence !== null || scan.isFence;
    fence = scan.fence;
    if (inCode || !line.includes('^[')) return line;
    const masked = maskCode(line);
    let result = '';
    let last = 0;
    for (const match of masked.matchAll(/(?<!\\)\^\[([^\]\u0000]+)\]/g)) {
      const label = freeLabel();
      definitions.set(label, [line.slice(match.index + 2, match.index + match[0].length - 1)]);
      result += `${line.slice(last, match.index)}[^${label}]`;
      last = match.index + match[0].length;
    }
    return result + line.slice(last);
  });
  if (definitions.size === 0) return null;
  const order: string[] = [];
  const ordered = new Set<string>();
  const collect = (source: string[]) => {
    let fenceState: OpenFence | null = null;
    for (const line of source) {
      const scan = scanFenceLine(fenceState, line);
      const inCode = fenceState !== null || scan.isFence;
      fenceState = scan.fence;
      if (inCode || !line.includes('[^')) continue;
      for (const match of maskCode(line).matchAll(/(?<!\\)\[\^([^\]\s\u0000]+)\](?!:)/g)) {
        const label = match[1]!;
        if (definitions.has(label) && !ordered.has(label)) {
          order.push(label);
          ordered.add(label);
        }
      }
    }
  };
  collect(body);
  for (let position = 0; position < order.length; position += 1) collect(definitions.get(order[position]!)!);
  if (order.length === 0 && body.every((line) => !line.includes('[^'))) {
    if (definitions.size === 0) return null;
  }
  footnoteRenders += 1;
  const prefix = `fn${footnoteRenders}`;
  const numbers = new Map<string, number>();
  order.forEach((label, position) => numbers.set(label, position + 1));
  let unusedNumber = order.length;
  const unused = [...definitions.keys()].filter((label) => !numbers.has(label));
  for (const label of unused) numbers.set(label, ++unusedNumber);
  const referenceCounts = new Map<string, number>();
  const replaceReferences = (source: string[]): string[] => {
    let fenceState: OpenFence | null = null;
    return source.map((line) => {
      const scan = scanFenceLine(fenceState, line);
      const inCode = fenceState !== null || scan.isFence;
      fenceState = scan.fence;
      if (inCode || !line.includes('[^')) return line;
      const masked = maskCode(line);
      let result = '';
      let last = 0;
      for (const match of masked.matchAll(/(?<!\\)\[\^([^\]\s\u0000]+)\](?!:)/g)) {
        const label = match[1]!;
        const number = numbers.get(label);
        const replacement = number === undefined || !ordered.has(label)
          ? context.parking.park(escapeHtml(`[^${label}]`))
          : (() => {
            const count = (referenceCounts.get(label) ?? 0) + 1;
            referenceCounts.set(label, count);
            return context.parking.park(`<sup class="footnote-ref"><a href="#${prefix}-${number}" id="${prefix}-ref-${number}-${count}">${number}</a></sup>`);
          })();
        result += line.slice(last, match.index) + replacement;
        last = match.index + match[0].length;
      }
      return result + line.slice(last);
    });
  };
  const renderedBody = renderBlocks(replaceReferences(body), context);
  const entries = [...order, ...unused].map((label) => {
    const number = numbers.get(label)!;
    let html = renderBlocks(replaceReferences(definitions.get(label)!), context);
    if (ordered.has(label)) {
      const back = ` <a href="#${prefix}-ref-${number}-1" class="footnote-backref" role="doc-backlink">\u21A9\uFE0E</a>`;
      const lastParagraph = html.lastIndexOf('</p>');
      html = lastParagraph >= 0 ? `${html.slice(0, lastParagraph)}${back}${html.slice(lastParagraph)}` : `${html}${back}`;
    }
    return `<li id="${prefix}-${number}">${html}</li>`;
  });
  const allText = [...definitions.values()].flat().join(' ');
  return `${renderedBody}\n<section class="footnotes" role="doc-endnotes"${dirAttribute(allText)}><hr><ol>${entries.join('')}</ol></section>`;
}

/** Renders a note body to safe, self-contained HTML. Throws only on internal faults. */
export function renderMarkdown(text: string, locale?: string, options: RenderOptions = {}): string {
  const outer = currentContext;
  const context: Context = {
    locale: locale ?? outer?.locale,
    units: options.units ?? outer?.units ?? 'metric',
    noteLinks: outer?.noteLinks ?? noteLinkMode,
    parking: outer?.parking ?? new Parking(),
    persianText: outer ? outer.persianText : PERSIAN_ONLY.test(text),
    htmlBlocks: outer?.htmlBlocks ?? [],
    siteIcons: outer?.siteIcons ?? new SiteIcons(),
  };
  currentContext = context;
  try {
    const clean = text.replace(/\r\n?/g, '\n').replace(/[\u0001\u0002]/g, '');
    const withFootnotes = clean.includes('[^') || clean.includes('^[') ? footnotePass(clean, context) : null;
    const html = withFootnotes ?? renderBlocks(clean.split('\n'), context);
    if (outer) return html;
    if (context.htmlBlocks.length > 0) settleHtmlBlocks(context);
    return context.parking.restore(html);
  } finally {
    currentContext = outer;
  }
}

export function renderMarkdownSafe(text: string, locale?: string, options: RenderOptions = {}): string {
  try {
    return renderMarkdown(text, locale, options);
  } catch (error) {
    console.error('[render] falling back to plain text:', error);
    return `<pre>${escapeHtml(text)}</pre>`;
  }
}

export function renderMarkdownWithNoteLinks(text: string, locale?: string, options: RenderOptions = {}): string {
  const previous = noteLinkMode;
  noteLinkMode = true;
  try {
    return renderMarkdownSafe(text, locale, options);
  } finally {
    noteLinkMode = previous;
  }
}
