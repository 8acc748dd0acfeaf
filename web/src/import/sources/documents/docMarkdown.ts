// What the Word and OpenDocument readers share once a document's XML is understood: runs of text with
// their marks, written out as the editor's Markdown, the palette matching of colours and fills, and the
// counts the import log reports.
import { HIGHLIGHT_COLORS, TEXT_COLORS, type PaletteColor } from '../../../editor/colorPalette';
import { tableFillComment } from '../../../syntax/blocks';
import { isOutsideLink } from '../../../markdown/linkSafety';
import { type ImportBlob, placeholderKey } from '../../importTypes';
import type { ZipArchive } from '../../zipReader';
import { paletteColorOf, parseCssColor } from '../../richHtml';

export const DOCUMENT_DAMAGED = 'This document file appears to be damaged or unreadable.';

export interface Marks {
  bold?: boolean;
  italic?: boolean;
  strike?: boolean;
  underline?: boolean;
  sup?: boolean;
  sub?: boolean;
  code?: boolean;
  /** A text palette colour. */
  color?: PaletteColor | null;
  /** A highlight palette colour. */
  highlight?: PaletteColor | null;
}

/** A piece of a paragraph: text with marks, a line break, or text inside a link. */
export type Segment = { text: string; marks: Marks; href?: string } | { lineBreak: true };

const CODE_FONT = /courier|consolas|menlo|monaco|mono|code|fixedsys|lucida console|inconsolata|\bhack\b/i;
export const isCodeFont = (name: string | null | undefined): boolean => !!name && CODE_FONT.test(name);

/**
 * A text colour as a palette entry. Black, white, faint colours and dark greys carry nothing: word
 * processors write a dark grey as the ordinary text colour, and matching it would grey out whole documents.
 */
export function textPaletteColor(hex: string | null | undefined): PaletteColor | null {
  if (!hex || !/^[0-9a-f]{6}$/i.test(hex)) return null;
  const name = paletteColorOf(`#${hex}`, 'text');
  if (name !== 'gray') return name;
  const channels = [0, 2, 4].map((index) => parseInt(hex.slice(index, index + 2), 16));
  return (Math.max(...channels) + Math.min(...channels)) / 2 / 255 < 0.45 ? null : name;
}

/** Word's highlight names as the editor's highlight palette. */
const HIGHLIGHT_NAMES: Readonly<Record<string, PaletteColor>> = {
  yellow: 'yellow', green: 'lime', cyan: 'teal', magenta: 'grape', blue: 'blue', red: 'red', darkblue: 'indigo',
  darkcyan: 'teal', darkgreen: 'green', darkmagenta: 'purple', darkred: 'red', darkyellow: 'orange', darkgray: 'gray',
  lightgray: 'gray', black: 'gray',
};
export const highlightByName = (name: string | null | undefined): PaletteColor | null => HIGHLIGHT_NAMES[(name ?? '').toLowerCase()] ?? null;

/**
 * A fill ("RRGGBB", "#RRGGBB" or with alpha "RRGGBBAA") as a highlight palette entry. A fill with alpha below
 * 26 counts as none; a strong colour is lightened first, since a fill that saturated is rarely meant as more
 * than "this cell is marked".
 */
export function fillPaletteColor(value: string | null | undefined): PaletteColor | null {
  const raw = (value ?? '').replace(/^#/, '');
  if (!/^(?:[0-9a-f]{6}|[0-9a-f]{8})$/i.test(raw) || /^(?:auto|ffffff)$/i.test(raw.slice(0, 6))) return null;
  if (raw.length === 8 && parseInt(raw.slice(6), 16) < 26) return null;
  const color = parseCssColor(`#${raw.slice(0, 6)}`);
  if (!color) return null;
  const max = Math.max(color.r, color.g, color.b);
  const min = Math.min(color.r, color.g, color.b);
  const saturated = max - min > 150;
  const mix = (channel: number) => Math.round(saturated ? channel + (255 - channel) * 0.5 : channel);
  const hex = [color.r, color.g, color.b].map((channel) => mix(channel).toString(16).padStart(2, '0')).join('');
  return paletteColorOf(`#${hex}`, 'background');
}

function escapeText(text: string): string {
  return text
    .replace(/[\\`*_[\]<$]/g, '\\$&')
    .replace(/~~/g, '\\~\\~')
    .replace(/==/g, '\\=\\=')
    .replace(/^(\s*)([#>+-])(?=\s|$)/, '$1\\$2')
    .replace(/^(\s*\d+)([.)])(?=\s|$)/, '$1\\$2');
}

function codeSpan(text: string): string {
  const longest = Math.max(0, ...[...text.matchAll(/`+/g)].map((run) => run[0].length));
  const fence = '`'.repeat(longest + 1);
  const pad = text.startsWith('`') || text.endsWith('`') ? ' ' : '';
  return `${fence}${pad}${text}${pad}${fence}`;
}

function wrapCode(text: string): string {
  const lead = /^\s*/.exec(text)![0];
  const trail = /\s*$/.exec(text)![0];
  return `${lead}${codeSpan(text.slice(lead.length, text.length - trail.length))}${trail}`;
}

/** Wraps text inside its outer spaces; nothing is wrapped around white space alone. */
function wrap(inner: string, open: string, close = open): string {
  const lead = /^\s*/.exec(inner)![0];
  if (lead.length === inner.length) return inner;
  const trail = /\s*$/.exec(inner)![0];
  return `${lead}${open}${inner.slice(lead.length, inner.length - trail.length)}${close}${trail}`;
}

const marksKey = (marks: Marks, href?: string): string =>
  JSON.stringify([marks.bold, marks.italic, marks.strike, marks.underline, marks.sup, marks.sub, marks.code, marks.color, marks.highlight, href]);

export const hasFormatting = (marks: Marks): boolean => !!(marks.bold || marks.italic || marks.strike || marks.underline);

/** A link address the note may hold: web, mail and phone addresses only, spaces and ")" percent-encoded. */
export function safeHref(target: string | null | undefined): string | null {
  const address = (target ?? '').trim();
  if (!isOutsideLink(address)) return null;
  return address.replace(/ /g, '%20').replace(/\)/g, '%29');
}

function renderMarked(text: string, marks: Marks): string {
  if (marks.code && text.trim() === '') return text;
  let out = marks.code ? wrapCode(text) : escapeText(text);
  if (marks.sup) out = wrap(out, '<sup>', '</sup>');
  else if (marks.sub) out = wrap(out, '<sub>', '</sub>');
  if (marks.underline) out = wrap(out, '<u>', '</u>');
  if (marks.strike) out = wrap(out, '~~');
  if (marks.italic) out = wrap(out, '*');
  if (marks.bold) out = wrap(out, '**');
  if (marks.color) out = wrap(out, `<span style="color: ${TEXT_COLORS[marks.color]}">`, '</span>');
  if (marks.highlight) {
    const value = HIGHLIGHT_COLORS[marks.highlight];
    out = value ? wrap(out, `<mark style="background-color: ${value}">`, '</mark>') : wrap(out, '==');
  }
  return out;
}

/** A paragraph's segments as one line of inline Markdown; neighbours with the same marks are joined first. */
export function renderInline(segments: readonly Segment[]): string {
  const merged: Segment[] = [];
  for (const segment of segments) {
    const last = merged[merged.length - 1];
    if (last && 'text' in last && 'text' in segment && marksKey(last.marks, last.href) === marksKey(segment.marks, segment.href)) {
      merged[merged.length - 1] = { ...last, text: last.text + segment.text };
    } else merged.push(segment);
  }
  let out = '';
  for (let index = 0; index < merged.length; index += 1) {
    const segment = merged[index]!;
    if ('lineBreak' in segment) {
      out += '\n';
      continue;
    }
    if (segment.href) {
      const href = segment.href;
      let inner = '';
      let plain = '';
      for (; index < merged.length; index += 1) {
        const part = merged[index]!;
        if (!('text' in part) || part.href !== href) break;
        inner += renderMarked(part.text, part.marks);
        plain += part.text;
      }
      index -= 1;
      out += plain.trim() === '' ? `<${href}>` : `[${inner.trim()}](${href})`;
      continue;
    }
    out += renderMarked(segment.text, segment.marks);
  }
  return out.replace(/\s+$/, '').replace(/^\s+/, '');
}

/** A paragraph's line breaks continued under a block's prefix (a list item's indent, a quote's "> "). */
export const continueLines = (text: string, prefix: string): string => text.replace(/\n/g, `\n${prefix}`);

/** A paragraph's line breaks where a block holds one line: HTML breaks in an aligned paragraph, spaces in a heading. */
export const oneLine = (text: string, joiner: string): string => text.replace(/\n/g, joiner);

/** A Markdown table from cells of inline Markdown, the first row the header, with its fill line when any cell is filled. */
export function renderTable(rows: readonly (readonly { text: string; fill: PaletteColor | null }[])[]): string {
  const width = Math.max(1, ...rows.map((row) => row.length));
  const cell = (text: string) => text.replace(/\|/g, '\\|').replace(/\n/g, '<br>');
  const line = (row: readonly { text: string }[]) =>
    `| ${Array.from({ length: width }, (_unused, index) => cell(row[index]?.text ?? '')).join(' | ')} |`;
  const out = [line(rows[0] ?? []), `|${' --- |'.repeat(width)}`, ...rows.slice(1).map(line)];
  const fills = rows.map((row) => Array.from({ length: width }, (_unused, index) => row[index]?.fill ?? null));
  const comment = tableFillComment(fills);
  if (comment) out.push(comment);
  return out.join('\n');
}

/** A fenced code block, with a longer fence when the code holds three backticks. */
export function fencedBlock(lines: readonly string[]): string {
  const text = lines.join('\n');
  const fence = text.includes('```') ? '````' : '```';
  return `${fence}\n${text}\n${fence}`;
}

/** The pictures of one document or of a whole import: "docimg:" keys with a six-digit counter. */
export class DocPictures {
  readonly blobs = new Map<string, ImportBlob>();
  private next = 1;
  /** `prefix` starts every key, so an app whose notes carry their own picture keys keeps them apart. */
  constructor(private readonly prefix = 'docimg') {}
  add(name: string, data: Uint8Array, mime?: string): string {
    const key = placeholderKey(this.prefix, this.next++);
    this.blobs.set(key, { name, data, ...(mime ? { mime } : {}) });
    return key;
  }
}

/**
 * A picture part of the package as a stored blob's key. Each part is read once however often the
 * document shows it; a part over the media cap is counted and left out.
 */
export async function readPackagePicture(
  archive: ZipArchive,
  path: string,
  pictures: DocPictures,
  seen: Map<string, string>,
  counts: { stats: DocStats; mediaSkipped: number },
): Promise<string | null> {
  const known = seen.get(path);
  if (known) return known;
  const entry = archive.find(path);
  if (!entry) return null;
  const data = await archive.media(entry);
  if (!data) {
    counts.mediaSkipped += 1;
    return null;
  }
  const key = pictures.add(entry.name, data);
  seen.set(path, key);
  counts.stats.pictures += 1;
  return key;
}

/** What one document's conversion found, for the import log. */
export interface DocStats {
  formatted: boolean;
  tables: number;
  checklists: number;
  pictures: number;
  truncated: boolean;
  /** Some text kept a highlight or shading as a `mark`. */
  highlighted: boolean;
  /** Some paragraph kept its centre, right or justified alignment. */
  aligned: boolean;
}

export const emptyStats = (): DocStats => ({ formatted: false, tables: 0, checklists: 0, pictures: 0, truncated: false, highlighted: false, aligned: false });

/** Whether a highlight reaches the note: marks wrap only the text inside the outer spaces, so blank runs show none. */
export const hasHighlight = (segments: readonly Segment[]): boolean =>
  segments.some((segment) => 'marks' in segment && !!segment.marks.highlight && segment.text.trim() !== '');

/** The blocks of a body joined by blank lines, list items and quote lines of one run kept together. */
export function joinBlocks(blocks: readonly { text: string; kind: 'list' | 'quote' | 'other' }[]): string {
  let out = '';
  let previous: string | null = null;
  for (const block of blocks) {
    if (previous !== null) out += previous === block.kind && block.kind === 'list' ? '\n' : previous === block.kind && block.kind === 'quote' ? '\n>\n' : '\n\n';
    out += block.text;
    previous = block.kind;
  }
  // Only blank lines go: the first line's indent is a list level.
  return out.replace(/^(?:[ \t]*\n)+/, '').trimEnd();
}
