import { hasMarkdownBody } from '../notes/noteRecord';
import { scanFenceLine, type OpenFence } from './fence';
import { SUGGESTED_MARKER, findNoteLinks, linksToTitle, normalizeLinkTarget, splitLinkTarget } from './noteLinks';

// Adding and removing links to a note from another item's body, as the related-notes and link pickers do.

type LinkItem = { type?: string | null; body: string };

const FOOTNOTE_DEFINITION = /^ {0,3}\[\^([^\]\s]+)\]:/;
const THEMATIC_BREAK = /^ {0,3}(?:(?:-[ \t]*){3,}|(?:\*[ \t]*){3,}|(?:_[ \t]*){3,})$/;

export function canStoreNoteLinks(type: string | null | undefined): boolean {
  return hasMarkdownBody(type) || type === 'link' || type === 'contact';
}

const linkText = (title: string, suggested: boolean): string => `[[${title}]]${suggested ? SUGGESTED_MARKER : ''}`;

export function appendInlineNoteLink(body: string, title: string, suggested = false): string {
  if (linksToTitle(body, title)) return body;
  const text = body.replace(/\r\n?/g, '\n').replace(/\n+$/, '');
  return text === '' ? linkText(title, suggested) : `${text}\n${linkText(title, suggested)}`;
}

/** Per line: whether it is inside fenced code, a fence line, or part of a footnote definition. */
function classifyLines(lines: readonly string[]): { code: boolean[]; fenceLine: boolean[]; footnote: boolean[] } {
  const code: boolean[] = [];
  const fenceLine: boolean[] = [];
  const footnote: boolean[] = [];
  let fence: OpenFence | null = null;
  let inDefinition = false;
  for (const line of lines) {
    const scan = scanFenceLine(fence, line);
    const inside = fence !== null || scan.isFence;
    fenceLine.push(scan.isFence);
    code.push(inside);
    fence = scan.fence;
    if (!inside && FOOTNOTE_DEFINITION.test(line)) inDefinition = true;
    else if (inDefinition && !(line.trim() === '' || /^(?: {2,}|\t)/.test(line))) inDefinition = false;
    footnote.push(inDefinition && !inside);
  }
  return { code, fenceLine, footnote };
}

export function appendFootnoteNoteLink(body: string, title: string, suggested = false): string {
  if (linksToTitle(body, title)) return body;
  const used = new Set<string>();
  let highest = 0;
  for (const match of body.matchAll(/\[\^([^\]\s]+)\]/g)) {
    used.add(match[1]!);
    if (/^\d{1,9}$/.test(match[1]!)) highest = Math.max(highest, Number(match[1]));
  }
  let label = highest + 1;
  while (used.has(String(label))) label += 1;
  const reference = `[^${label}]`;
  const definition = `${reference}: ${linkText(title, suggested)}`;
  const text = body.replace(/\r\n?/g, '\n').replace(/\n+$/, '');
  if (text.trim() === '') return `${reference}\n\n${definition}`;
  const lines = text.split('\n');
  const { fenceLine, footnote } = classifyLines(lines);
  let target = -1;
  for (let index = lines.length - 1; index >= 0; index -= 1) {
    if (lines[index]!.trim() !== '' && !footnote[index]) {
      target = index;
      break;
    }
  }
  if (target < 0) lines.unshift(reference, '');
  else if (fenceLine[target] || THEMATIC_BREAK.test(lines[target]!)) lines.splice(target + 1, 0, '', reference);
  else lines[target] = `${lines[target]!.trimEnd()}${reference}`;
  return `${lines.join('\n')}\n\n${definition}`;
}

function linksTo(target: string, title: string): boolean {
  const wanted = normalizeLinkTarget(title).toLowerCase();
  return normalizeLinkTarget(target).toLowerCase() === wanted || normalizeLinkTarget(splitLinkTarget(target).note).toLowerCase() === wanted;
}

function repairSpacing(line: string, hardBreak: boolean): string {
  const indent = /^[ \t]*(?:>[ \t]?)*(?:[-*+][ \t](?:\[[ xX]\][ \t])?|\d+[.)][ \t])?/.exec(line)![0];
  let rest = line.slice(indent.length).replace(/^[ \t]+/, '');
  rest = rest.replace(/[ \t]+([.,;:?]|!(?!\[))/g, '$1').replace(/(\S) {2}(?=\S)/g, '$1 ').trimEnd();
  return `${indent}${rest}${hardBreak && rest !== '' ? '  ' : ''}`;
}

export function removeNoteLink(body: string, title: string): string {
  if (!body.includes('[[')) return body;
  const lines = body.split('\n');
  const { code } = classifyLines(lines);
  const removedLabels = new Set<string>();
  const dropped = new Array<boolean>(lines.length).fill(false);
  lines.forEach((line, index) => {
    if (code[index]) return;
    const definition = /^ {0,3}\[\^([^\]\s]+)\]:[ \t]*\[\[([^\]|]+)(?:\|[^\]]+)?\]\](?:<!--suggested-->)?[ \t]*$/.exec(line);
    const next = lines[index + 1];
    if (definition && linksTo(definition[2]!, title) && !(next !== undefined && /^(?: {2,}|\t)\S/.test(next))) {
      removedLabels.add(definition[1]!);
      dropped[index] = true;
    }
  });
  let changed = removedLabels.size > 0;
  const result = lines.map((line, index) => {
    if (code[index] || dropped[index]) return line;
    const pieces = line.split(/(`+[^`]*`+)/);
    let touched = false;
    let hardBreak = false;
    const rewritten = pieces.map((piece, pieceIndex) => {
      if (pieceIndex % 2 === 1) return piece;
      let text = piece;
      for (const link of findNoteLinks(piece).reverse()) {
        if (!linksTo(link.target, title)) continue;
        touched = true;
        if (pieceIndex === pieces.length - 1 && /^ {2,}$/.test(piece.slice(link.to))) hardBreak = true;
        text = text.slice(0, link.from) + (link.label ?? '') + text.slice(link.to);
      }
      return text.replace(/\[\^([^\]\s]+)\](?!:)/g, (whole: string, label: string) => {
        if (!removedLabels.has(label)) return whole;
        touched = true;
        return '';
      });
    }).join('');
    if (!touched) return line;
    changed = true;
    const repaired = repairSpacing(rewritten, hardBreak);
    if (repaired.trim() === '' && line.trim() !== '') dropped[index] = true;
    return repaired;
  });
  if (!changed) return body;
  const kept: string[] = [];
  let lastDropped = false;
  result.forEach((line, index) => {
    if (dropped[index]) {
      lastDropped = true;
      return;
    }
    if (lastDropped && line.trim() === '' && (kept.length === 0 || kept[kept.length - 1]!.trim() === '')) return;
    lastDropped = false;
    kept.push(line);
  });
  if (dropped[dropped.length - 1]) while (kept.length > 0 && kept[kept.length - 1]!.trim() === '') kept.pop();
  return kept.join('\n');
}

function formNotes(body: string): Record<string, unknown> | null {
  try {
    const parsed: unknown = JSON.parse(body || '{}');
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function editItem(item: LinkItem, edit: (text: string, markdown: boolean) => string): string | null {
  if (!canStoreNoteLinks(item.type)) return null;
  if (hasMarkdownBody(item.type)) {
    const next = edit(item.body, true);
    return next === item.body ? null : next;
  }
  const form = formNotes(item.body);
  if (!form) return null;
  const notes = typeof form.notes === 'string' ? form.notes : '';
  const next = edit(notes, false);
  return next === notes ? null : JSON.stringify({ ...form, notes: next });
}

export function addItemNoteLink(item: LinkItem, title: string, suggested = false): string | null {
  if (normalizeLinkTarget(title) === '') return null;
  return editItem(item, (text, markdown) => (markdown ? appendFootnoteNoteLink(text, title, suggested) : appendInlineNoteLink(text, title, suggested)));
}

export function removeItemNoteLink(item: LinkItem, title: string): string | null {
  return editItem(item, (text) => removeNoteLink(text, title));
}
