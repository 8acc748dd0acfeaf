import { scanFenceLine, type OpenFence } from './fence';
import { hasMarkdownBody } from '../notes/noteRecord';

// Inline "#tags" in Markdown bodies: where they may stand, what they are named, and the two
// rewrites the tag operations need. Code, headings and link targets never hold tags.

export type InlineTag = { tag: string; raw: string; from: number; to: number };
export type ScanOptions = { stripComments?: boolean };

export const MAX_TAG_LENGTH = 30;

const NAME = /[\p{L}_][\p{L}\p{N}_-]*(?:\/[\p{L}\p{N}_-]+)*/uy;
const WHOLE_NAME = /^[\p{L}_][\p{L}\p{N}_-]*(?:\/[\p{L}\p{N}_-]+)*$/u;
const HEX_COLOUR = /^(?:[0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const HEADING = /^ {0,3}#{1,6}[ \t]/;
const EMPHASIS_TAG = /<\/?(?:u|s|del|em|strong|mark|span|sup|sub)(?:\s[^<>]*)?>$/i;

export function isInlineTag(name: string): boolean {
  return WHOLE_NAME.test(name) && !HEX_COLOUR.test(name) && name.length <= MAX_TAG_LENGTH;
}

const segmenter = typeof Intl !== 'undefined' && 'Segmenter' in Intl ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;

function clipName(name: string): string {
  if (name.length <= MAX_TAG_LENGTH) return name;
  let clipped = '';
  const parts = segmenter ? Array.from(segmenter.segment(name), (part) => part.segment) : Array.from(name);
  for (const part of parts) {
    if (clipped.length + part.length > MAX_TAG_LENGTH) break;
    clipped += part;
  }
  return clipped.replace(/\/+$/, '');
}

/** Marks the parts of one line where no tag can stand: code spans, link targets, note links, comments. */
function maskedRanges(line: string, stripComments: boolean): boolean[] {
  const masked = new Array<boolean>(line.length).fill(false);
  const mask = (from: number, to: number) => {
    for (let index = from; index < to && index < line.length; index += 1) masked[index] = true;
  };
  // Code spans: a run of backticks closed by a run of the same length.
  for (let index = 0; index < line.length; ) {
    if (line[index] !== '`') {
      index += 1;
      continue;
    }
    let run = 1;
    while (line[index + run] === '`') run += 1;
    const closer = line.indexOf('`'.repeat(run), index + run);
    let end = -1;
    for (let at = closer; at !== -1; at = line.indexOf('`'.repeat(run), at + 1)) {
      if (line[at + run] !== '`' && line[at - 1] !== '`') {
        end = at + run;
        break;
      }
    }
    if (end === -1) {
      index += run;
      continue;
    }
    mask(index, end);
    index = end;
  }
  for (const match of line.matchAll(/\]\([^)]*\)/g)) mask(match.index, match.index + match[0].length);
  for (let at = line.indexOf('[['); at !== -1; at = line.indexOf('[[', at + 2)) {
    const close = line.indexOf(']]', at + 2);
    const end = close === -1 ? line.length : close + 2;
    mask(at, end);
    at = end - 2;
  }
  if (stripComments) {
    for (const match of line.matchAll(/%%.*?(?:%%|$)/g)) mask(match.index, match.index + match[0].length);
  }
  return masked;
}

/** Where the run of emphasis marks and inline tags before position `at` begins. */
function emphasisStart(line: string, at: number): number {
  let start = at;
  for (;;) {
    const before = line.slice(0, start);
    if (before.endsWith('*')) start -= 1;
    else if (before.endsWith('~~') || before.endsWith('==') || before.endsWith('||')) start -= 2;
    else {
      const tagMatch = EMPHASIS_TAG.exec(before.slice(Math.max(0, start - 200)));
      if (!tagMatch) return start;
      start -= tagMatch[0].length;
    }
  }
}

function canStartTag(line: string, hashAt: number): boolean {
  const start = emphasisStart(line, hashAt);
  if (start === 0) return true;
  const previous = line[start - 1]!;
  return /\s/.test(previous) || previous === '(' || previous === '[';
}

function scanLine(line: string, offset: number, stripComments: boolean, out: InlineTag[]): void {
  if (!line.includes('#') || HEADING.test(line)) return;
  const masked = maskedRanges(line, stripComments);
  for (let at = line.indexOf('#'); at !== -1; at = line.indexOf('#', at + 1)) {
    if (masked[at] || !canStartTag(line, at)) continue;
    NAME.lastIndex = at + 1;
    const match = NAME.exec(line);
    if (!match || HEX_COLOUR.test(match[0])) continue;
    const name = match[0];
    if (masked[at + name.length]) continue;
    const tag = clipName(name);
    if (tag === '') continue;
    out.push({ tag, raw: `#${name}`, from: offset + at, to: offset + at + 1 + name.length });
    at += name.length;
  }
}

/** Every inline tag outside code, in text order. */
export function scanInlineTags(text: string, options: ScanOptions = {}): InlineTag[] {
  const out: InlineTag[] = [];
  if (!text.includes('#')) return out;
  let fence: OpenFence | null = null;
  let offset = 0;
  for (const line of text.split('\n')) {
    const scan = scanFenceLine(fence, line);
    const insideCode = fence !== null || scan.isFence;
    fence = scan.fence;
    if (!insideCode) scanLine(line, offset, options.stripComments === true, out);
    offset += line.length + 1;
  }
  return out;
}

/** Distinct tag names in order of first use. */
export function inlineTagsOf(body: string, options: ScanOptions = {}): string[] {
  const seen = new Set<string>();
  const names: string[] = [];
  for (const { tag } of scanInlineTags(body, options)) {
    const folded = tag.toLowerCase();
    if (seen.has(folded)) continue;
    seen.add(folded);
    names.push(tag);
  }
  return names;
}

/** Keeps a line's indentation (it carries list nesting) while tidying the spacing after it. */
function tidyLine(line: string): string {
  const indent = /^[ \t]*/.exec(line)![0];
  return indent + line.slice(indent.length).replace(/[ \t]{2,}/g, ' ').trimEnd();
}

function rewriteMatches(body: string, tag: string, replace: (found: InlineTag) => string): { body: string; changed: boolean } {
  const folded = tag.replace(/^#/, '').toLowerCase();
  const matches = scanInlineTags(body).filter((found) => found.tag.toLowerCase() === folded);
  if (matches.length === 0) return { body, changed: false };
  let out = '';
  let cursor = 0;
  const touchedLines = new Set<number>();
  for (const found of matches) {
    out += body.slice(cursor, found.from) + replace(found);
    cursor = found.to;
  }
  out += body.slice(cursor);
  if (out === body) return { body, changed: false };
  // Line numbers of the changes in the new text, found by walking both texts' line counts.
  const newLines = out.split('\n');
  const oldLines = body.split('\n');
  for (let index = 0; index < newLines.length; index += 1) if (newLines[index] !== oldLines[index]) touchedLines.add(index);
  const tidied = newLines.map((line, index) => (touchedLines.has(index) ? tidyLine(line) : line)).join('\n');
  return { body: tidied, changed: true };
}

/**
 * Renames every mention of `tag`. A new name that cannot stand as an inline tag leaves the mentions
 * alone and reports that the tag now lives only in the item's tag list.
 */
export function renameInlineTag(body: string, tag: string, newName: string): { body: string; changed: boolean; demotedToHeader: boolean } {
  const name = newName.replace(/^#/, '');
  if (!isInlineTag(name)) {
    const present = scanInlineTags(body).some((found) => found.tag.toLowerCase() === tag.replace(/^#/, '').toLowerCase());
    return { body, changed: false, demotedToHeader: present };
  }
  const result = rewriteMatches(body, tag, () => `#${name}`);
  return { ...result, demotedToHeader: false };
}

/** Removes the "#" of every mention of `tag` and keeps the word. */
export function untagInlineTag(body: string, tag: string): { body: string; changed: boolean } {
  return rewriteMatches(body, tag, (found) => found.raw.slice(1));
}

type TaggedItem = { type?: string | null; body: string; tags: readonly string[] };

const tagCache = new WeakMap<object, { body: string; tags: readonly string[]; merged: string[] }>();

function readsInlineTags(type: string | null | undefined): boolean {
  return hasMarkdownBody(type) && type !== 'template';
}

/** The item's own tags, then the body's inline tags not yet present; cached while body and tag list stay the same. */
export function mergedTags(item: TaggedItem, skipInline = false): string[] {
  if (skipInline || !readsInlineTags(item.type)) return [...item.tags];
  const cached = tagCache.get(item);
  if (cached && cached.body === item.body && cached.tags === item.tags) return cached.merged;
  const merged = withInlineTags(item);
  tagCache.set(item, { body: item.body, tags: item.tags, merged });
  return merged;
}

/**
 * The same tags for one pass over every item, which keeps none of them: a cached list is read, but
 * nothing is added to the cache, so the pass leaves no entry per item for the collector to trace.
 */
export function mergedTagsUncached(item: TaggedItem): readonly string[] {
  if (!readsInlineTags(item.type) || !item.body.includes('#')) return item.tags;
  const cached = tagCache.get(item);
  if (cached && cached.body === item.body && cached.tags === item.tags) return cached.merged;
  return withInlineTags(item);
}

function withInlineTags(item: TaggedItem): string[] {
  const merged = [...item.tags];
  const seen = new Set(merged.map((tag) => tag.toLowerCase()));
  for (const tag of inlineTagsOf(item.body)) {
    if (seen.has(tag.toLowerCase())) continue;
    seen.add(tag.toLowerCase());
    merged.push(tag);
  }
  return merged;
}

export function bodyHasInlineTag(body: string, tag: string): boolean {
  if (!body.includes('#')) return false;
  const wanted = tag.toLowerCase();
  return scanInlineTags(body).some((found) => found.tag.toLowerCase() === wanted);
}

export function hasTag(item: TaggedItem, tag: string, skipInline = false): boolean {
  const wanted = tag.toLowerCase();
  if (item.tags.some((own) => own.toLowerCase() === wanted)) return true;
  return !skipInline && readsInlineTags(item.type) && bodyHasInlineTag(item.body, tag);
}

export function sameInlineTags(first: string, second: string): boolean {
  if (!first.includes('#') && !second.includes('#')) return true;
  const left = new Set(inlineTagsOf(first).map((tag) => tag.toLowerCase()));
  const right = new Set(inlineTagsOf(second).map((tag) => tag.toLowerCase()));
  return left.size === right.size && [...left].every((tag) => right.has(tag));
}
