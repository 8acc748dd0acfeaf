import { scanFenceLine, type OpenFence } from './fence';

// Note links "[[Target#Heading|Label]]": finding them outside code, splitting headings, renaming.

export type NoteLink = { target: string; suggested: boolean };
export type NoteLinkMatch = { from: number; to: number; target: string; label: string | null; suggested: boolean };
export type LinkSegment = { kind: 'text'; text: string } | { kind: 'link'; target: string; label?: string };

export const SUGGESTED_MARKER = '<!--suggested-->';

export function normalizeLinkTarget(text: string): string {
  return text.replace(/[[\]|]/g, ' ').replace(/\s+/g, ' ').trim();
}

const sameTitle = (a: string, b: string): boolean => normalizeLinkTarget(a).toLowerCase() === normalizeLinkTarget(b).toLowerCase();

/** Links of one stretch of text that holds no fenced code; inline code spans are skipped. */
function scanLine(text: string, backslashEscapes: boolean): NoteLinkMatch[] {
  const found: NoteLinkMatch[] = [];
  let index = 0;
  while (index < text.length) {
    const char = text[index]!;
    if (char === '`') {
      const close = text.indexOf('`', index + 1);
      if (close > 0) {
        index = close + 1;
        continue;
      }
      index += 1;
      continue;
    }
    if (char !== '[' || text[index + 1] !== '[') {
      index += 1;
      continue;
    }
    if (backslashEscapes) {
      let slashes = 0;
      for (let back = index - 1; back >= 0 && text[back] === '\\'; back -= 1) slashes += 1;
      if (slashes % 2 === 1) {
        index += 2;
        continue;
      }
    }
    const match = /^\[\[([^\]|]+)(?:\|([^\]]+))?\]\]/.exec(text.slice(index));
    if (!match) {
      const next = text.indexOf(']', index + 2);
      index = next < 0 ? text.length : next + 1;
      continue;
    }
    let to = index + match[0].length;
    const target = match[1]!.trim();
    const label = match[2]?.trim() || null;
    const suggested = text.startsWith(SUGGESTED_MARKER, to);
    if (suggested) to += SUGGESTED_MARKER.length;
    if (text[index - 1] !== '!' && target !== '') found.push({ from: index, to, target, label, suggested });
    index = to;
  }
  return found;
}

/** Every link of a body outside fenced code, with positions in the body. */
export function findNoteLinks(body: string, backslashEscapes = false): NoteLinkMatch[] {
  const found: NoteLinkMatch[] = [];
  let fence: OpenFence | null = null;
  let offset = 0;
  for (const line of body.split('\n')) {
    const scan = scanFenceLine(fence, line);
    const inside = fence !== null || scan.isFence;
    fence = scan.fence;
    if (!inside && line.includes('[[')) {
      for (const link of scanLine(line, backslashEscapes)) found.push({ ...link, from: link.from + offset, to: link.to + offset });
    }
    offset += line.length + 1;
  }
  return found;
}

export function listNoteLinks(body: string): NoteLink[] {
  return findNoteLinks(body).map(({ target, suggested }) => ({ target, suggested }));
}

export function noteLinkTargets(body: string): string[] {
  return findNoteLinks(body).map((link) => link.target);
}

export function noteLinkSegments(text: string): LinkSegment[] {
  const segments: LinkSegment[] = [];
  let last = 0;
  for (const link of scanLine(text, true)) {
    if (link.from > last) segments.push({ kind: 'text', text: text.slice(last, link.from) });
    segments.push(link.label === null ? { kind: 'link', target: link.target } : { kind: 'link', target: link.target, label: link.label });
    last = link.to;
  }
  if (last < text.length) segments.push({ kind: 'text', text: text.slice(last) });
  return segments;
}

export function singleLinkTarget(text: string): string | null {
  const trimmed = text.trim();
  const links = scanLine(trimmed, false);
  const only = links[0];
  return links.length === 1 && only && only.from === 0 && only.to === trimmed.length && !only.suggested ? only.target : null;
}

export type SplitTarget = { note: string; heading: string | null };

export function splitLinkTarget(target: string, isTitle?: (text: string) => boolean): SplitTarget {
  const text = target.trim();
  const split = (at: number): SplitTarget => ({ note: text.slice(0, at).trim(), heading: text.slice(at + 1).trim() });
  if (isTitle) {
    if (isTitle(text)) return { note: text, heading: null };
    for (let at = text.lastIndexOf('#', 1000); at >= 0; at = at === 0 ? -1 : text.lastIndexOf('#', at - 1)) {
      if (at === text.length - 1) continue;
      if (at === 0 || isTitle(text.slice(0, at).trim())) return split(at);
    }
  }
  for (let at = text.indexOf('#'); at >= 0; at = text.indexOf('#', at + 1)) {
    const after = text[at + 1];
    const before = text[at - 1];
    if (after !== undefined && /\S/.test(after) && (at === 0 || (before !== undefined && /\S/.test(before)))) return split(at);
  }
  return { note: text, heading: null };
}

export function linkDisplayLabel(target: string): string {
  const { note, heading } = splitLinkTarget(target);
  if (heading === null || heading === '') return target.trim();
  return note === '' ? heading : `${note} \u203A ${heading}`;
}

export function findNotesByTitle<T>(notes: readonly T[], target: string, titleOf: (note: T) => string): T[] {
  const lower = target.toLowerCase();
  const exact = notes.filter((note) => titleOf(note).toLowerCase() === lower);
  if (exact.length > 0) return exact;
  const normal = normalizeLinkTarget(target).toLowerCase();
  return notes.filter((note) => normalizeLinkTarget(titleOf(note)).toLowerCase() === normal);
}

export function rewriteNoteLinks(
  body: string, replace: (target: string, label: string | null) => string | null,
): { body: string; count: number } | null {
  let count = 0;
  let result = '';
  let last = 0;
  for (const link of findNoteLinks(body)) {
    const replacement = replace(link.target, link.label);
    if (replacement === null) continue;
    const marker = link.suggested ? SUGGESTED_MARKER : '';
    result += body.slice(last, link.from) + replacement + marker;
    last = link.to;
    count += 1;
  }
  return count === 0 ? null : { body: result + body.slice(last), count };
}

export function renameNoteLinks(
  body: string, oldTitle: string, newTitle: string, isTitle: (text: string) => boolean,
): { body: string; count: number } | null {
  const oldNormal = normalizeLinkTarget(oldTitle);
  const newNormal = normalizeLinkTarget(newTitle);
  if (body === '' || oldNormal === '' || newNormal === '' || oldNormal.toLowerCase() === newNormal.toLowerCase()) return null;
  const test = (text: string) => sameTitle(text, oldNormal) || isTitle(text);
  return rewriteNoteLinks(body, (target, label) => {
    const { note, heading } = splitLinkTarget(target, test);
    if (!sameTitle(note, oldNormal)) return null;
    return `[[${newNormal}${heading !== null ? `#${heading}` : ''}${label !== null ? `|${label}` : ''}]]`;
  });
}

/** True when any link's note part (or whole target) already names the title. */
export function linksToTitle(body: string, title: string): boolean {
  return findNoteLinks(body).some((link) => sameTitle(link.target, title) || sameTitle(splitLinkTarget(link.target).note, title));
}
