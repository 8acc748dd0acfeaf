import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { createNoteEditor, editorMarkdown } from './noteEditor';
import { insertEditorFootnoteNoteLink } from './footnoteNoteLink';

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

const open = (markdown: string): Editor => (editor = createNoteEditor({ markdown }));

describe('linking a note from outside the text', () => {
  it.each([
    ['after the last words', 'first\n\nlast words', {}, 'first\n\nlast words [[Trip]]'],
    ['marked as suggested', 'text', { suggested: true }, 'text [[Trip]]<!--suggested-->'],
    ['before the footnotes, not in them', 'text[^1] more\n\n[^1]: the note', {}, 'text[^1] more [[Trip]]\n\n[^1]: the note'],
    ['in the last block that can hold it, past a code block', 'words\n\n```\ncode\n```', {}, 'words [[Trip]]\n\n```\ncode\n```'],
    ['in a paragraph of its own when no block can hold it', '```\ncode\n```', {}, '```\ncode\n```\n\n[[Trip]]'],
  ])('goes %s', (_case, markdown, options, expected) => {
    const target = open(markdown);
    expect(insertEditorFootnoteNoteLink(target, ' Trip ', options)).toBe(true);
    expect(editorMarkdown(target)).toBe(expected);
  });

  it('goes at the cursor when asked, and the cursor follows it', () => {
    const target = open('one two');
    target.commands.setTextSelection(5);
    expect(insertEditorFootnoteNoteLink(target, 'Trip', { atCursor: true })).toBe(true);
    target.commands.insertContent('!');
    expect(editorMarkdown(target)).toBe('one [[Trip]]!two');
  });

  it('changes nothing in a read-only editor or without a title', () => {
    const target = open('text');
    expect(insertEditorFootnoteNoteLink(target, '   ')).toBe(false);
    target.setEditable(false);
    expect(insertEditorFootnoteNoteLink(target, 'Trip')).toBe(false);
    expect(editorMarkdown(target)).toBe('text');
  });
});
