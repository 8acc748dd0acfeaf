// Notes too large to sync are found before the write and, when the user keeps the option on, cut
// into parts that each fit: at headings first, then paragraphs, then lines, then characters.
import { utf8Bytes } from '../crypto/encoding';
import type { NoteRecord } from '../notes/noteRecord';
import { SYNC_ITEM_LIMIT } from '../editor/sizeMeter';
import { contentOf } from '../sync/push';
import { scanFenceLine, type OpenFence } from '../syntax/fence';
import { flag, type ImportItem } from './importTypes';

const PLACEHOLDER_ID = '00000000-0000-4000-8000-000000000000';

/** The item as the sync service would hold it: 4 × ⌈(serialised sealed fields + 16) / 3⌉ characters. */
export function sealedSyncSize(item: ImportItem): number {
  const record: NoteRecord = {
    id: PLACEHOLDER_ID, title: String(item.title ?? ''), body: String(item.body ?? ''), tags: item.tags ?? [],
    createdAt: item.createdAt, updatedAt: item.updatedAt, editedAt: item.editedAt ?? item.updatedAt, dirty: 1, deleted: 0,
    trashed: flag(item.trashed), starred: flag(item.starred), locked: flag(item.locked), pinProtected: flag(item.pinProtected),
    archived: flag(item.archived), type: item.type ?? 'note', folderId: item.folderId ?? null,
  };
  if (item.trackers && Object.keys(item.trackers).length > 0) record.trackers = item.trackers;
  return 4 * Math.ceil((utf8Bytes(JSON.stringify(contentOf(record))).length + 16) / 3);
}

/** A note without an id (own-backup items keep their shape) that would not sync. */
export function isOversize(item: ImportItem): boolean {
  return (item.type ?? 'note') === 'note' && item.id === undefined && sealedSyncSize(item) > SYNC_ITEM_LIMIT;
}

/** A body's measure: the UTF-8 length of its JSON string form without the quotes. */
export function bodySize(text: string): number {
  return utf8Bytes(JSON.stringify(text)).length - 2;
}

/** The most body one part may hold, leaving room for the item's other fields and a part title. */
export function partBodyLimit(item: ImportItem): number {
  const bare = sealedSyncSize({ ...item, body: '', title: `${item.title} (99/99)` });
  return Math.floor((SYNC_ITEM_LIMIT * 3) / 4) - Math.ceil((3 / 4) * bare) - 2048;
}

const HEADING = /^ {0,3}#{1,6}(?:\s|$)/;
const isBlank = (line: string): boolean => line.trim() === '';

type Level = 'heading' | 'paragraph' | 'line';
const LEVELS: readonly Level[] = ['heading', 'paragraph', 'line'];

/** Cuts before the lines the level allows; every piece keeps its line ends, so the pieces join back to the text. */
function cutAtLines(text: string, level: Level): string[] {
  const lines = text.split('\n');
  const pieces: string[] = [];
  let current: string[] = [];
  let fence: OpenFence | null = null;
  let previousFence = false;
  lines.forEach((line, index) => {
    const scan = scanFenceLine(fence, line);
    const outside = fence === null;
    let cut = false;
    if (index > 0) {
      if (level === 'line') cut = true;
      else if (level === 'heading') cut = outside && HEADING.test(line);
      else cut = !isBlank(line) && ((outside && isBlank(lines[index - 1]!)) || previousFence || (outside && scan.isFence));
    }
    if (cut && current.length > 0) {
      pieces.push(current.join('\n') + '\n');
      current = [];
    }
    current.push(line);
    fence = scan.fence;
    previousFence = scan.isFence && scan.fence === null;
  });
  pieces.push(current.join('\n'));
  return pieces.filter((piece) => piece !== '');
}

/** One character's share of `bodySize`, without building a string per character. */
function charCost(char: string): number {
  const code = char.codePointAt(0)!;
  if (code === 0x22 || code === 0x5c) return 2;
  if (code < 0x20) return code === 8 || code === 9 || code === 10 || code === 12 || code === 13 ? 2 : 6;
  if (code < 0x80) return 1;
  if (code < 0x800) return 2;
  // A lone surrogate is written as a \u escape.
  if (code >= 0xd800 && code <= 0xdfff) return 6;
  return code < 0x10000 ? 3 : 4;
}

function cutAtCharacters(text: string, limit: number): string[] {
  const pieces: string[] = [];
  let current = '';
  let size = 0;
  for (const char of text) {
    const cost = charCost(char);
    if (size + cost > limit && current !== '') {
      pieces.push(current);
      current = '';
      size = 0;
    }
    current += char;
    size += cost;
  }
  if (current !== '') pieces.push(current);
  return pieces;
}

function cut(text: string, limit: number, level: number): string[] {
  if (bodySize(text) <= limit) return [text];
  const pieces = level < LEVELS.length ? cutAtLines(text, LEVELS[level]!) : cutAtCharacters(text, limit);
  return pieces.flatMap((piece) => (bodySize(piece) <= limit ? [piece] : cut(piece, limit, level + 1)));
}

/** The body cut into parts within the limit, packed greedily in order. */
export function splitBody(body: string, limit: number): string[] {
  // Fields other than the body fill a part already: no cut can help.
  if (limit <= 0) return [body];
  const parts: string[] = [];
  let current = '';
  let size = 0;
  for (const piece of cut(body, limit, 0)) {
    const pieceSize = bodySize(piece);
    if (current !== '' && size + pieceSize > limit) {
      parts.push(current);
      current = '';
      size = 0;
    }
    current += piece;
    size += pieceSize;
  }
  if (current !== '' || parts.length === 0) parts.push(current);
  return parts;
}

export type SplitWords = {
  untitled: string;
  part: (title: string, index: number, total: number) => string;
  continued: (link: string) => string;
};

/** An oversize note as its parts, each ending with a link to the next; a body that does not make two parts stays whole. */
export function splitOversizeItem(item: ImportItem, words: SplitWords): ImportItem[] {
  const bodies = splitBody(item.body, partBodyLimit(item));
  if (bodies.length < 2) return [item];
  const title = item.title.trim() === '' ? words.untitled : item.title;
  const titles = bodies.map((_, index) => words.part(title, index + 1, bodies.length));
  return bodies.map((body, index) => ({
    ...item,
    title: titles[index]!,
    body: index < bodies.length - 1 ? `${body.trimEnd()}\n\n${words.continued(`[[${titles[index + 1]}]]`)}` : body,
  }));
}
