import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { db } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { createNote, getNote, updateNote } from '../notes/notesRepo';
import { findMatches, matchCounter, outlineOf, queryFromSelection, replaceAll, searchHighlightKey } from './findReplace';
import { createNoteEditor, editorMarkdown } from './noteEditor';
import { splitDocumentAt, splitNote, splitTitle, undoNoteSplit } from './noteSplit';

let editor: Editor | null = null;
const open = (markdown: string) => (editor = createNoteEditor({ markdown }));
afterEach(() => {
  editor?.destroy();
  editor = null;
});

describe('find and replace', () => {
  it.each([
    ['two words', 'two words'],
    ['two\nlines', null],
    ['', null],
    ['x'.repeat(81), null],
  ])('selection %j opens find with %j', (selected, query) => {
    expect(queryFromSelection(selected)).toBe(query);
  });

  it('replaces every word match and leaves a priority chip alone', () => {
    const target = open('- [ ] a :p[1] a');
    expect(findMatches(target.state.doc, ':p[1]').map((match) => match.isNode)).toEqual([true]);
    expect(replaceAll(target, 'a', 'b')).toBe(2);
    expect(editorMarkdown(target)).toBe('- [ ] b :p[1] b');
  });

  it.each([
    // Folds that change the length before the match must not move it.
    ['İstanbul abc', 'abc', false, 'İstanbul xyz'],
    ['İstanbul abc\n\nnext', 'abc', false, 'İstanbul xyz\n\nnext'],
    ['İstanbul', 'istanbul', false, 'xyz'],
    ['Straße strasse', 'strasse', false, 'xyz xyz'],
    ['Maß mass', 's', false, 'Maß maxyzxyz'],
    ['ﬁle file', 'file', false, 'xyz xyz'],
    ['Café CAFE cafe', 'cafe', false, 'xyz xyz xyz'],
    ['Café cafe', 'cafe', true, 'Café xyz'],
    ['İstanbul abc ABC', 'ABC', true, 'İstanbul abc xyz'],
    // Matches at the edges of blocks stay inside their block.
    ['abc\n\nabc', 'abc', false, 'xyz\n\nxyz'],
    ['ab\n\nc', 'bc', false, 'ab\n\nc'],
  ])('in %j replaces every %j (case-sensitive: %s) and nothing else', (markdown, query, caseSensitive, expected) => {
    const target = open(markdown);
    replaceAll(target, query, 'xyz', caseSensitive);
    expect(editorMarkdown(target)).toBe(expected);
  });

  it('highlights exactly the matched characters after a fold that changes the length', () => {
    const target = open('İİ abc');
    const [match] = findMatches(target.state.doc, 'ABC');
    expect(target.state.doc.textBetween(match!.from, match!.to)).toBe('abc');
  });

  it('matches case-insensitively unless asked, and counts for the panel', () => {
    const target = open('Apple apple APPLE');
    expect(findMatches(target.state.doc, 'apple')).toHaveLength(3);
    expect(findMatches(target.state.doc, 'apple', true)).toHaveLength(1);
    expect(matchCounter('apple', 1, 3)).toBe('2/3');
    expect(matchCounter('pear', 0, 0)).toBe('0/0');
    expect(matchCounter('', 0, 0)).toBe('');
  });

  it('highlights matches through the search plugin and clears them', () => {
    const target = open('one two one');
    target.view.dispatch(target.state.tr.setMeta(searchHighlightKey, { query: 'one', active: 1 }));
    expect(searchHighlightKey.getState(target.state)?.matches).toHaveLength(2);
    target.view.dispatch(target.state.tr.setMeta(searchHighlightKey, { query: null }));
    expect(searchHighlightKey.getState(target.state)?.matches).toEqual([]);
  });
});

describe('outline', () => {
  it('nests entries under the nearest heading of a higher level', () => {
    const target = open('# A\n\n## B\n\n> [!tip]+ Hint\n> x\n\n### C\n\n## D\n\n# E');
    const shape = (entries: ReturnType<typeof outlineOf>): unknown => entries.map((entry) => [entry.text || entry.kind, shape(entry.children)]);
    expect(shape(outlineOf(target.state.doc))).toEqual([
      ['A', [['B', [['Hint', []], ['C', []]]], ['D', []]]],
      ['E', []],
    ]);
  });
});

describe('note split', () => {
  withSealedTestDatabase();

  const texts = { continuedTitle: (title: string) => `${title} (continued)`, continuedIn: (link: string) => `Continued in ${link}.` };

  it.each([
    ['## Chapter two ##\n\nbody', ['Other'], 'Chapter two'],
    ['## Chapter two\n\nbody', ['Chapter two'], 'Chapter two 2'],
    ['## Chapter two', ['chapter two', 'Chapter two 2'], 'Chapter two 3'],
    ['plain text', [], 'Plan (continued)'],
    ['# [[Link|x]]', [], 'Linkx'],
  ])('tail %j with titles %j is titled %j', (tail, titles, title) => {
    expect(splitTitle(tail, 'Plan', titles, texts.continuedTitle)).toBe(title);
  });

  it('splits at the top-level block under the caret, and undoes only while nothing changed', async () => {
    const body = 'Intro\n\n## Chapter two\n\nMore';
    const note = await createNote('Plan', body);
    const target = open(body);
    let caret = 0;
    target.state.doc.forEach((child, offset) => {
      if (child.type.name === 'heading') caret = offset + 2;
    });
    const parts = splitDocumentAt(target, caret);
    expect(parts).toEqual({ head: 'Intro', tail: '## Chapter two\n\nMore' });
    const outcome = await splitNote(note, parts, ['Plan'], texts);
    if (!outcome.ok) throw new Error('split refused');
    expect((await getNote(note.id))?.body).toBe('Intro\n\nContinued in [[Chapter two]].');
    expect((await getNote(outcome.undo.newId))?.title).toBe('Chapter two');

    await updateNote(outcome.undo.newId, { body: 'edited' });
    expect(await undoNoteSplit(outcome.undo)).toBe(false);
    expect((await getNote(note.id))?.body).toBe('Intro\n\nContinued in [[Chapter two]].');
  });

  it('undoes a split into the original body', async () => {
    const note = await createNote('Plan', 'A\n\nB');
    const outcome = await splitNote(note, { head: 'A', tail: 'B' }, [], texts);
    if (!outcome.ok) throw new Error('split refused');
    expect(await undoNoteSplit(outcome.undo)).toBe(true);
    expect((await getNote(note.id))?.body).toBe('A\n\nB');
    expect((await getNote(outcome.undo.newId))?.deleted).toBe(1);
  });

  it('refuses an empty tail, and removes the new note when the old one changed meanwhile', async () => {
    const note = await createNote('Plan', 'A\n\nB');
    expect(await splitNote(note, { head: 'A\n\nB', tail: '  ' }, [], texts)).toEqual({ ok: false, reason: 'cannot' });
    await updateNote(note.id, { body: 'changed elsewhere' });
    expect(await splitNote(note, { head: 'A', tail: 'B' }, [], texts)).toEqual({ ok: false, reason: 'cannot' });
    expect((await db.notes.toArray()).filter((record) => record.deleted !== 1).map((record) => record.title)).toEqual(['Plan']);
  });
});
