import type { Editor } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import { createNote, deleteForever, trashNote, undoSplit, updateNoteWith } from '../notes/notesRepo';
import type { NoteRecord } from '../notes/noteRecord';
import { hasMarkdownBody } from '../notes/noteRecord';
import { fullMarkdown } from './incrementalMarkdown';

// Splitting a long note in two at the caret, with an undo that only acts while neither note changed.

function serialize(editor: Editor, children: ProseNode[]): string {
  return fullMarkdown(editor, editor.schema.topNodeType.create(null, children));
}

/** Head and tail Markdown of the document split at the top-level block holding `pos`. */
export function splitDocumentAt(editor: Editor, pos: number): { head: string; tail: string } {
  const doc = editor.state.doc;
  const index = doc.resolve(Math.min(Math.max(pos, 0), doc.content.size)).index(0);
  const head: ProseNode[] = [];
  const tail: ProseNode[] = [];
  doc.forEach((child, _offset, childIndex) => (childIndex < index ? head : tail).push(child));
  return { head: serialize(editor, head), tail: serialize(editor, tail) };
}

const HEADING_LINE = /^#{1,6}[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$/;

/** The new note's title: the tail's heading, else the continued title, unique among live titles. */
export function splitTitle(tail: string, noteTitle: string, liveTitles: readonly string[], continuedTitle: (title: string) => string, untitled = 'Untitled'): string {
  const firstLine = tail.split('\n', 1)[0] ?? '';
  const heading = HEADING_LINE.exec(firstLine);
  const raw = heading ? (heading[1] ?? '').replace(/#+$/, '').trim() : continuedTitle(noteTitle || untitled);
  const base = raw.replace(/[[\]|]/g, '').trim() || untitled;
  return numberedTitle(base, liveTitles);
}

/** `base`, or `base 2`, `base 3` ... : the first that no live title has (ignoring case). */
export function numberedTitle(base: string, liveTitles: readonly string[]): string {
  const taken = new Set(liveTitles.map((title) => title.toLowerCase()));
  if (!taken.has(base.toLowerCase())) return base;
  for (let number = 2; ; number += 1) {
    const candidate = `${base} ${number}`;
    if (!taken.has(candidate.toLowerCase())) return candidate;
  }
}

export type SplitUndo = { kind: 'split'; noteId: string; newId: string; title: string; head: string; tail: string; original: string; newUpdatedAt: string };

export type SplitTexts = { continuedTitle: (title: string) => string; continuedIn: (link: string) => string; untitled?: string };

export type SplitOutcome = { ok: true; undo: SplitUndo } | { ok: false; reason: 'cannot' };

/** Creates the new note from the tail and shortens the open note, unless it changed meanwhile. */
export async function splitNote(
  note: NoteRecord,
  parts: { head: string; tail: string },
  liveTitles: readonly string[],
  texts: SplitTexts,
): Promise<SplitOutcome> {
  if (!hasMarkdownBody(note.type) || parts.tail.trim() === '') return { ok: false, reason: 'cannot' };
  const original = note.body ?? '';
  const title = splitTitle(parts.tail, note.title, liveTitles, texts.continuedTitle, texts.untitled);
  const created = await createNote(title, parts.tail, note.tags ?? [], false, 'note', note.folderId ?? null);
  const head = `${parts.head.replace(/\s+$/, '')}\n\n${texts.continuedIn(`[[${title}]]`)}`;
  const written = await updateNoteWith(note.id, (record) => ((record.body ?? '') === original ? { body: head } : null));
  if (!written) {
    // Only a trashed note can be deleted for good.
    await trashNote(created.id);
    await deleteForever(created.id);
    return { ok: false, reason: 'cannot' };
  }
  return { ok: true, undo: { kind: 'split', noteId: note.id, newId: created.id, title, head, tail: parts.tail, original, newUpdatedAt: created.updatedAt } };
}

/** Puts the note back as it was and removes the new one, only when neither changed since the split. */
export async function undoNoteSplit(undo: SplitUndo, editorsStale = false): Promise<boolean> {
  if (editorsStale) return false;
  return undoSplit(undo.noteId, undo.newId, undo.head, undo.tail, undo.original, undo.newUpdatedAt);
}
