// Block conventions on top of common Markdown: callouts and boards, column layouts, table widths and fills,
// and fenced-code info strings. Every form stays plain Markdown that other tools show as quotes or tables.

export const CALLOUT_COLORS = {
  gray: { color: '#868e96', rgb: '134 142 150' },
  red: { color: '#e03131', rgb: '224 49 49' },
  orange: { color: '#e8590c', rgb: '232 89 12' },
  yellow: { color: '#f08c00', rgb: '240 140 0' },
  green: { color: '#2f9e44', rgb: '47 158 68' },
  teal: { color: '#0c8599', rgb: '12 133 153' },
  blue: { color: '#1971c2', rgb: '25 113 194' },
  purple: { color: '#7048e8', rgb: '112 72 232' },
  pink: { color: '#c2255c', rgb: '194 37 92' },
} as const;
export type CalloutColorName = keyof typeof CALLOUT_COLORS;

type KindEntry = { aliases: string[]; color: CalloutColorName | null; title: string };
const kind = (color: CalloutColorName | null, title: string, ...aliases: string[]): KindEntry => ({ aliases, color, title });

export const CALLOUT_KINDS = {
  fold: kind(null, 'Fold', 'toggle', 'details', 'collapse'),
  box: kind(null, 'Box', 'frame'),
  panel: kind(null, 'Panel', 'card'),
  info: kind('blue', 'Info'),
  note: kind('blue', 'Note'),
  update: kind('blue', 'Update', 'edit', 'updated'),
  tip: kind('teal', 'Tip', 'hint'),
  idea: kind('yellow', 'Idea'),
  important: kind('purple', 'Important', 'pinned'),
  warning: kind('orange', 'Warning', 'warn', 'attention'),
  caution: kind('pink', 'Caution'),
  danger: kind('red', 'Danger', 'error'),
  success: kind('green', 'Success', 'check', 'done'),
  failure: kind('red', 'Failure', 'fail', 'missing'),
  bug: kind('pink', 'Bug'),
  todo: kind('blue', 'Todo'),
  goal: kind('green', 'Goal'),
  decision: kind('purple', 'Decision'),
  time: kind('teal', 'Time', 'deadline', 'date', 'due'),
  steps: kind('green', 'Steps', 'howto', 'how-to'),
  place: kind('orange', 'Place', 'location', 'address'),
  quote: kind('gray', 'Quote', 'cite'),
  example: kind('purple', 'Example'),
  abstract: kind('teal', 'Abstract', 'summary', 'tldr'),
  question: kind('yellow', 'Question', 'help', 'faq'),
  definition: kind('teal', 'Definition'),
  seealso: kind('gray', 'See also', 'see-also', 'related'),
  kanban: kind(null, 'Kanban board'),
  column: kind('gray', 'Column'),
} satisfies Record<string, KindEntry>;
export type CalloutKind = keyof typeof CALLOUT_KINDS;

const KIND_BY_KEYWORD = new Map<string, CalloutKind>();
for (const [name, entry] of Object.entries(CALLOUT_KINDS) as [CalloutKind, KindEntry][]) {
  KIND_BY_KEYWORD.set(name, name);
  for (const alias of entry.aliases) KIND_BY_KEYWORD.set(alias, name);
}

export function normalizeCalloutKind(keyword: string): CalloutKind {
  return KIND_BY_KEYWORD.get(keyword.trim().toLowerCase()) ?? 'info';
}

export type CalloutHeader = { keyword: string; kind: CalloutKind; meta: string | null; collapsed: boolean; title: string };

/** The callout header of a quote's first line (given without its "> "); column layouts are not callouts. */
export function parseCalloutHeader(line: string): CalloutHeader | null {
  const match = /^\[!([A-Za-z0-9_-]+)(?:\|([A-Za-z0-9_-]+))?\]([+-])?(?: (.*))?$/.exec(line.trimEnd());
  if (!match) return null;
  const keyword = match[1]!;
  const lower = keyword.toLowerCase();
  if (lower === 'columns' || lower === 'col') return null;
  return { keyword, kind: normalizeCalloutKind(keyword), meta: match[2] ?? null, collapsed: match[3] === '-', title: (match[4] ?? '').trim() };
}

export function calloutTitle(kind: CalloutKind): string {
  return CALLOUT_KINDS[kind].title;
}

const metaTokens = (meta: string | null | undefined): string[] => (meta ? meta.toLowerCase().split('-').filter((token) => token !== '') : []);
const isColorName = (token: string): token is CalloutColorName => token in CALLOUT_COLORS;

export function calloutColor(kind: CalloutKind, meta?: string | null): { color: string; rgb: string } | null {
  if (kind === 'column') return CALLOUT_COLORS[columnColor(meta) ?? 'gray'];
  const color = CALLOUT_KINDS[kind].color;
  return color ? CALLOUT_COLORS[color] : null;
}

export function isCompletedFold(kind: CalloutKind, meta?: string | null): boolean {
  return kind === 'fold' && (meta ?? '').toLowerCase() === 'completed';
}

export function kanbanOptions(meta?: string | null): { checkboxes: boolean; syncDone: boolean } {
  const tokens = metaTokens(meta);
  return { checkboxes: tokens.includes('check'), syncDone: !tokens.includes('nosync') };
}

export function kanbanMeta(options: { checkboxes: boolean; syncDone: boolean }, oldMeta?: string | null): string | null {
  const tokens = metaTokens(oldMeta).filter((token) => token !== 'check' && token !== 'nosync');
  if (options.checkboxes) tokens.push('check');
  if (!options.syncDone) tokens.push('nosync');
  return tokens.length > 0 ? tokens.join('-') : null;
}

export function columnColor(meta?: string | null): CalloutColorName | null {
  return metaTokens(meta).find(isColorName) ?? null;
}

export const columnIsDone = (meta?: string | null): boolean => metaTokens(meta).includes('done');

export function columnMeta(color: CalloutColorName | null, done: boolean, oldMeta?: string | null): string | null {
  const others = metaTokens(oldMeta).filter((token) => !isColorName(token) && token !== 'done');
  const tokens = [...(color ? [color] : []), ...others, ...(done ? ['done'] : [])];
  return tokens.length > 0 ? tokens.join('-') : null;
}

export type ColumnsStyle = { style: 'none' | 'divider' | 'boxes' | 'frame'; line: 'solid' | 'dashed' | 'dotted'; weight: 1 | 2; color: string | null; tint: boolean };

export function parseColumnsStyle(text: string | null | undefined, labelColors: readonly string[] = Object.keys(CALLOUT_COLORS)): ColumnsStyle {
  const result: ColumnsStyle = { style: 'none', line: 'solid', weight: 1, color: null, tint: false };
  for (const token of metaTokens(text)) {
    if (token === 'divider' || token === 'boxes' || token === 'frame') result.style = token;
    else if (token === 'dashed' || token === 'dotted') result.line = token;
    else if (token === 'thick') result.weight = 2;
    else if (token === 'tint') result.tint = true;
    else if (labelColors.includes(token) && result.color === null) result.color = token;
  }
  if (result.style === 'none') return { style: 'none', line: 'solid', weight: 1, color: null, tint: false };
  if (result.style === 'divider') result.tint = false;
  return result;
}

export function columnsStyleText(style: ColumnsStyle): string | null {
  if (style.style === 'none') return null;
  const tokens: string[] = [style.style];
  if (style.line !== 'solid') tokens.push(style.line);
  if (style.weight === 2) tokens.push('thick');
  if (style.color) tokens.push(style.color);
  if (style.tint && style.style !== 'divider') tokens.push('tint');
  return tokens.join('-');
}

export const columnsGap = (style: ColumnsStyle): string => (style.style === 'frame' ? '0' : style.style === 'boxes' ? '0.75rem' : '1.25rem');

/** A column head '[!col|W] text' (without its quote markers). */
export function parseColumnHead(line: string): { width: number | null; lead: string } | null {
  const match = /^\[!col(?:\|(\d{1,2}))?\](?: ?(.*))?$/i.exec(line.trim());
  if (!match) return null;
  const width = match[1] === undefined ? null : Number(match[1]);
  return { width: width !== null && width >= 1 && width <= 99 ? width : null, lead: match[2] ?? '' };
}

export function normalizeColumnWidths(widths: readonly (number | null | undefined)[]): number[] | null {
  const count = widths.length;
  if (count < 2) return null;
  const given = widths.filter((width): width is number => typeof width === 'number' && Number.isFinite(width) && width > 0);
  if (given.length === 0) return null;
  const minimum = Math.ceil(Math.min(10, 50 / count));
  if (count * minimum > 100) return null;
  const mean = given.reduce((total, width) => total + width, 0) / given.length;
  const filled = widths.map((width) => (typeof width === 'number' && Number.isFinite(width) && width > 0 ? width : mean));
  const total = filled.reduce((sum, width) => sum + width, 0);
  const shares = filled.map((width) => (width / total) * 100);
  for (let round = 0; round < count; round += 1) {
    const shortfall = shares.reduce((sum, share) => sum + Math.max(0, minimum - share), 0);
    if (shortfall <= 1e-9) break;
    const excess = shares.reduce((sum, share) => sum + Math.max(0, share - minimum), 0);
    for (let index = 0; index < count; index += 1) {
      const share = shares[index]!;
      shares[index] = share < minimum ? minimum : share - (excess > 0 ? ((share - minimum) / excess) * shortfall : 0);
    }
  }
  const floors = shares.map(Math.floor);
  let leftover = 100 - floors.reduce((sum, value) => sum + value, 0);
  const order = shares.map((share, index) => ({ index, fraction: share - Math.floor(share) })).sort((a, b) => b.fraction - a.fraction || a.index - b.index);
  for (const { index } of order) {
    if (leftover <= 0) break;
    floors[index]! += 1;
    leftover -= 1;
  }
  for (let index = 0; index < count; index += 1) {
    while (floors[index]! < minimum) {
      const widest = floors.indexOf(Math.max(...floors));
      if (widest === index || floors[widest]! <= minimum) break;
      floors[widest]! -= 1;
      floors[index]! += 1;
    }
  }
  return Math.max(...floors) - Math.min(...floors) <= 1 ? null : floors;
}

/** Cells of a pipe-table row, split on unescaped bars, with the outer empty cells dropped. */
export function splitTableRow(line: string): string[] {
  let text = line.trim();
  if (text.startsWith('|')) text = text.slice(1);
  if (text.endsWith('|') && !text.endsWith('\\|')) text = text.slice(0, -1);
  const cells: string[] = [];
  let current = '';
  for (let index = 0; index < text.length; index += 1) {
    const char = text[index]!;
    if (char === '\\' && text[index + 1] === '|') {
      current += '\\|';
      index += 1;
    } else if (char === '|') {
      cells.push(current);
      current = '';
    } else current += char;
  }
  cells.push(current);
  return cells.map((cell) => cell.trim());
}

export const isDelimiterRow = (line: string): boolean => {
  const cells = splitTableRow(line);
  return cells.length > 0 && cells.every((cell) => /^:?-+:?$/.test(cell));
};

export type Alignment = 'left' | 'center' | 'right';

export function tableAlignments(delimiter: string): Alignment[] {
  return splitTableRow(delimiter).map((cell) => (cell.startsWith(':') && cell.endsWith(':') && cell.length > 1 ? 'center' : cell.endsWith(':') ? 'right' : 'left'));
}

export function tableColumnWidths(header: string, delimiter: string): number[] | null {
  const headCells = splitTableRow(header);
  const delimiterCells = splitTableRow(delimiter);
  const counts = delimiterCells.map((cell) => cell.replace(/:/g, '').length);
  if (counts.every((count) => count === counts[0])) return null;
  const rawDelimiter = delimiter.trim().replace(/^\||\|$/g, '').split('|');
  const rawHeader = header.trim().replace(/^\||\|$/g, '').split('|');
  const mirrors = rawHeader.length === rawDelimiter.length && rawDelimiter.every((cell, index) => Math.abs(cell.length - rawHeader[index]!.length) <= 2);
  if (mirrors && headCells.length === delimiterCells.length) return null;
  return normalizeColumnWidths(counts);
}

const greatestDivisor = (a: number, b: number): number => (b === 0 ? a : greatestDivisor(b, a % b));

export function delimiterRow(header: string, widths: readonly number[] | null, alignments: readonly Alignment[]): string {
  const dashes = (count: number, alignment: Alignment | undefined): string =>
    alignment === 'center' ? `:${'-'.repeat(count)}:` : alignment === 'right' ? `${'-'.repeat(count)}:` : '-'.repeat(count);
  const columns = widths?.length ?? alignments.length;
  if (!widths) return `| ${Array.from({ length: columns }, (_, index) => dashes(3, alignments[index])).join(' | ')} |`;
  const divisor = widths.reduce((gcd, width) => greatestDivisor(gcd, width), 0) || 1;
  const units = widths.map((width) => width / divisor);
  let scale = Math.ceil(3 / Math.min(...units));
  for (let attempt = 0; attempt < 16; attempt += 1, scale *= 2) {
    const row = `| ${units.map((unit, index) => dashes(unit * scale, alignments[index])).join(' | ')} |`;
    if (tableColumnWidths(header, row) !== null) return row;
  }
  return `| ${units.map((unit, index) => dashes(unit * scale, alignments[index])).join(' | ')} |`;
}

export function parseTableWidth(line: string): number | null {
  const match = /^\s*<!--\s*table-width:\s*(\d{1,3})%\s*-->\s*$/.exec(line);
  if (!match) return null;
  const width = Number(match[1]);
  return width >= 20 && width <= 99 ? width : null;
}

export const tableWidthComment = (percent: number): string => `<!-- table-width: ${Math.round(percent)}% -->`;

/** The colours a table cell may be filled with, by the name the fill line gives. */
export const TABLE_FILL_COLOURS: Readonly<Record<string, string>> = {
  yellow: '#fef08a', green: '#bbf7d0', blue: '#bfdbfe', purple: '#e9d5ff', pink: '#fbcfe8', red: '#fecaca', orange: '#fed7aa', gray: '#e5e5e5',
};

export type TableFill = { rows: Map<number, string>; cells: Map<string, string> };

export function parseTableFill(line: string): TableFill | null {
  const match = /^\s*<!--\s*table-fill:\s*(.*?)\s*-->\s*$/.exec(line);
  if (!match) return null;
  const fill: TableFill = { rows: new Map(), cells: new Map() };
  for (const entry of match[1]!.split(/\s+/)) {
    const parsed = /^r(\d{1,4})(?:c(\d{1,3}))?=([a-z]{1,16})$/.exec(entry);
    if (!parsed) continue;
    if (parsed[2] === undefined) fill.rows.set(Number(parsed[1]), parsed[3]!);
    else fill.cells.set(`${Number(parsed[1])}:${Number(parsed[2])}`, parsed[3]!);
  }
  return fill.rows.size + fill.cells.size > 0 ? fill : null;
}

export function cellFill(fill: TableFill | null, row: number, column: number): string | null {
  if (!fill) return null;
  return fill.cells.get(`${row}:${column}`) ?? fill.rows.get(row) ?? null;
}

/** The fill comment for a grid of colour names (null for no colour), header row first. */
export function tableFillComment(grid: readonly (readonly (string | null)[])[]): string | null {
  const entries: string[] = [];
  grid.forEach((cells, row) => {
    const first = cells[0];
    if (cells.length > 0 && first && cells.every((cell) => cell === first)) {
      entries.push(`r${row}=${first}`);
      return;
    }
    cells.forEach((cell, column) => {
      if (cell) entries.push(`r${row}c${column}=${cell}`);
    });
  });
  return entries.length > 0 ? `<!-- table-fill: ${entries.join(' ')} -->` : null;
}

export type FenceInfo = { language: string; title: string | null; folded: boolean };

export function parseFenceInfo(info: string): FenceInfo {
  const text = info.trim();
  const titleMatch = /(?:^|\s)title=(?:"([^"]*)"|'([^']*)'|(\S+))/.exec(text);
  const title = titleMatch ? (titleMatch[1] ?? titleMatch[2] ?? titleMatch[3] ?? '').replace(/["'`\r\n]/g, '') : null;
  const withoutTitle = titleMatch ? text.replace(titleMatch[0], ' ') : text;
  const words = withoutTitle.split(/\s+/).filter((word) => word !== '');
  const first = words[0] ?? '';
  const language = first === 'fold' || first.includes('=') ? '' : first;
  return { language, title, folded: words.includes('fold') };
}

export function fenceInfoText(language: string, title: string | null, folded: boolean): string {
  const parts = [language.replace(/[\s`]/g, '')].filter((part) => part !== '');
  if (title) parts.push(`title="${title.replace(/["'`\r\n]/g, '')}"`);
  if (folded) parts.push('fold');
  return parts.join(' ');
}

export function fenceSize(info: string): { width: number | null; height: number | null } {
  const width = /(?:^|\s)width=(\d{1,4})(?:\s|$)/.exec(info);
  const height = /(?:^|\s)height=(\d{1,4})(?:\s|$)/.exec(info);
  return { width: width ? Number(width[1]) : null, height: height ? Number(height[1]) : null };
}

export function longerFence(content: string): string {
  let longest = 0;
  for (const line of content.split('\n')) {
    const run = /^[ \t]*(`+)/.exec(line);
    if (run) longest = Math.max(longest, run[1]!.length);
  }
  return '`'.repeat(Math.max(3, longest + 1));
}

/** The tilde fence for content whose fence line needs one: longer than any tilde run opening a line. */
export function longerTildeFence(content: string): string {
  let longest = 0;
  for (const line of content.split('\n')) {
    const run = /^[ \t]*(~+)/.exec(line);
    if (run) longest = Math.max(longest, run[1]!.length);
  }
  return '~'.repeat(Math.max(3, longest + 1));
}
