import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { createNoteEditor, editorMarkdown } from './noteEditor';
import { FOLDS_KEY, foldKey, storeFolds, storedFolds } from './folds';

let editor: Editor | null = null;
beforeEach(() => localStorage.clear());
afterEach(() => {
  editor?.destroy();
  editor = null;
});

const hiddenTexts = (target: Editor) => Array.from(target.view.dom.querySelectorAll('.zq-fold-hidden')).map((element) => element.textContent);
const headingAt = (target: Editor, text: string) => {
  let found = -1;
  target.state.doc.forEach((node, offset) => {
    if (node.type.name === 'heading' && node.textContent === text) found = offset;
  });
  return found;
};

describe('folding headings', () => {
  it('hides what follows a folded heading up to the next heading of its level, remembers it, and never changes the text', () => {
    const body = '# One\n\na\n\n## Two\n\nb\n\n# Three\n\nc';
    editor = createNoteEditor({ markdown: body, noteId: 'n1' });
    editor.commands.toggleFold(headingAt(editor, 'One'));
    expect(hiddenTexts(editor)).toEqual(['a', 'Two', 'b']);
    expect(editorMarkdown(editor)).toBe(body);
    expect(storedFolds('n1')).toEqual([foldKey(1, 'One')]);
    editor.destroy();

    editor = createNoteEditor({ markdown: body, noteId: 'n1' });
    expect(hiddenTexts(editor)).toEqual(['a', 'Two', 'b']);
    editor.commands.toggleFold(headingAt(editor, 'One'));
    expect(hiddenTexts(editor)).toEqual([]);
    expect(storedFolds('n1')).toEqual([]);
  });

  it('keeps the folds of at most 500 notes, forgetting the oldest', () => {
    for (let index = 0; index < 501; index += 1) storeFolds(`n${index}`, ['0000abcd'], true, index);
    const stored = JSON.parse(localStorage.getItem(FOLDS_KEY) ?? '{}');
    expect(Object.keys(stored)).toHaveLength(500);
    expect(stored.n0).toBeUndefined();
    storeFolds('untrusted', ['0000abcd'], false);
    expect(storedFolds('untrusted')).toEqual([]);
  });
});
