// Simplenote's export: a zip holding source/notes.json, or that file alone. A note is one text whose
// first line is its title; Simplenote shows single line breaks as breaks, so they are kept as such.
import { cleanTag } from '../../../notes/tags';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { sharedTexts } from '../../sharedTexts';
import { ImportBudget, openZip } from '../../zipReader';
import { texts } from './texts';

// Lines that are Markdown structure of their own: a break next to them would change what they are.
const STRUCTURE = /^\s*(?:[-*+]\s|\d+[.)]\s|#{1,6}(?:\s|$)|>|```|~~~|\|)/;
const FENCE = /^\s*(?:```|~~~)/;

/** Single line breaks inside paragraphs as hard breaks; code blocks and Markdown structure as they are. */
export function hardBreaks(body: string): string {
  const lines = body.split('\n');
  let fenced = false;
  return lines
    .map((line, index) => {
      const opensOrCloses = FENCE.test(line);
      const inCode = fenced || opensOrCloses;
      if (opensOrCloses) fenced = !fenced;
      const next = lines[index + 1];
      if (inCode || next === undefined || line.trim() === '' || next.trim() === '') return line;
      if (STRUCTURE.test(line) || STRUCTURE.test(next)) return line;
      return `${line}<br>`;
    })
    .join('\n');
}

/** A note's text to its title (the first line, one heading marker dropped) and its body. */
export function splitContent(content: string): { title: string; body: string } {
  const normal = content.replace(/\r\n?/g, '\n');
  const newline = normal.indexOf('\n');
  const first = newline < 0 ? normal : normal.slice(0, newline);
  const rest = newline < 0 ? '' : normal.slice(newline + 1);
  return { title: first.replace(/^#{1,6}\s*/, '').trim(), body: rest.replace(/^(?:[ \t]*\n)+/, '').trimEnd() };
}

function isoOf(value: unknown, fallback: string): string {
  if (typeof value !== 'string' && typeof value !== 'number') return fallback;
  const date = new Date(value);
  return Number.isFinite(date.getTime()) ? date.toISOString() : fallback;
}

async function notesText(file: File, progress: ImportProgress): Promise<string> {
  if (!/\.zip$/i.test(file.name)) return file.text();
  progress(texts.unzipping());
  const archive = await openZip(file, new ImportBudget());
  const jsons = archive.entries.filter((entry) => /\.json$/i.test(entry.name));
  const entry = archive.find('source/notes.json') ?? archive.find('notes.json') ?? (jsons.length === 1 ? jsons[0] : undefined);
  if (!entry) throw new Error(texts.noNotesFile());
  return archive.text(entry);
}

export async function readSimplenote(file: File, progress: ImportProgress, now: () => Date = () => new Date()): Promise<ParsedImport> {
  const text = await notesText(file, progress);
  let data: unknown;
  try {
    data = JSON.parse(text.replace(/^\uFEFF/, ''));
  } catch {
    throw new Error(texts.notJson());
  }
  const record = typeof data === 'object' && data !== null ? (data as Record<string, unknown>) : {};
  const active = record.activeNotes;
  const trashed = record.trashedNotes;
  if (!Array.isArray(active) && !Array.isArray(trashed)) throw new Error(texts.noArrays());
  const stamp = now().toISOString();
  const notes: ImportItem[] = [];
  let blank = 0;
  let pinned = 0;
  let inTrash = 0;
  let markdown = 0;
  let shared = 0;
  const lists: [unknown, boolean][] = [[active, false], [trashed, true]];
  for (const [list, isTrashed] of lists) {
    for (const raw of Array.isArray(list) ? list : []) {
      const note = typeof raw === 'object' && raw !== null ? (raw as Record<string, unknown>) : {};
      const { title, body } = splitContent(typeof note.content === 'string' ? note.content : '');
      if (title === '' && body === '') {
        blank += 1;
        continue;
      }
      const createdAt = isoOf(note.creationDate, stamp);
      const item: ImportItem = {
        title,
        body: hardBreaks(body),
        tags: [...new Set((Array.isArray(note.tags) ? note.tags : []).map((tag) => (typeof tag === 'string' ? cleanTag(tag) : '')).filter((tag) => tag !== ''))],
        createdAt,
        updatedAt: isoOf(note.lastModified, createdAt),
      };
      if (note.pinned === true) {
        item.starred = 1;
        pinned += 1;
      }
      if (isTrashed) {
        item.trashed = 1;
        inTrash += 1;
      }
      if (note.markdown === true) markdown += 1;
      if (Array.isArray(note.collaboratorEmails) && note.collaboratorEmails.length > 0) shared += 1;
      notes.push(item);
    }
  }
  if (notes.length === 0) throw new Error(texts.noArrays());
  const transforms = [
    pinned > 0 && sharedTexts.pinned(pinned),
    inTrash > 0 && sharedTexts.trashed(inTrash),
    markdown > 0 && texts.markdown(markdown),
  ].filter((line): line is string => typeof line === 'string');
  const warnings = [blank > 0 && texts.blank(blank), shared > 0 && texts.collaborators(shared)].filter((line): line is string => typeof line === 'string');
  return { notes, warnings, transforms, source: 'simplenote' };
}
