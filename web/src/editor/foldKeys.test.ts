import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { createNoteEditor, editorMarkdown } from './noteEditor';

let editor: Editor | null = null;
beforeEach(() => localStorage.clear());
afterEach(() => {
  editor?.destroy();
  editor = null;
  document.body.innerHTML = '';
});

const BODY = '# One\n\na\n\n## Sub\n\nb\n\n# Two\n\nc';

function open(): Editor {
  const element = document.createElement('div');
  document.body.append(element);
  const created = createNoteEditor({ element, markdown: BODY, noteId: 'fold-keys' });
  let one = -1;
  created.state.doc.forEach((node, offset) => {
    if (node.textContent === 'One') one = offset;
  });
  created.commands.toggleFold(one);
  return created;
}

const hidden = (target: Editor) => Array.from(target.view.dom.querySelectorAll('.zq-fold-hidden')).map((element) => element.textContent);

/** Puts the caret `offset` characters into the top-level block holding `text` (-1: at its end). */
function caretIn(target: Editor, text: string, offset: number): void {
  target.state.doc.forEach((node, position) => {
    if (node.textContent === text) target.commands.setTextSelection(position + 1 + (offset < 0 ? node.content.size : offset));
  });
}

function press(target: Editor, key: string): void {
  target.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
}

describe('keys next to a fold', () => {
  it.each([
    ['Enter at the end of the folded heading', 'One', -1, 'Enter'],
    ['Delete at the end of the folded heading', 'One', -1, 'Delete'],
    ['Backspace at the start of the block after the fold', 'Two', 0, 'Backspace'],
  ])('%s opens it', (_name, block, offset, key) => {
    editor = open();
    expect(hidden(editor)).toEqual(['a', 'Sub', 'b']);
    caretIn(editor, block, offset);
    press(editor, key);
    expect(hidden(editor)).toEqual([]);
    // Only Enter goes on to change the text, and it does so below the heading, now shown.
    if (key === 'Enter') expect(editorMarkdown(editor)).toBe(BODY.replace('# One\n\n', '# One\n\n&nbsp;\n\n'));
    else expect(editorMarkdown(editor)).toBe(BODY);
  });

  it.each([
    ['Enter at the end of a heading that is not folded', 'Two', -1, 'Enter'],
    ['Backspace at the start of a block that follows no fold', 'c', 0, 'Backspace'],
  ])('%s leaves the fold closed', (_name, block, offset, key) => {
    editor = open();
    caretIn(editor, block, offset);
    press(editor, key);
    expect(hidden(editor)).toEqual(['a', 'Sub', 'b']);
  });
});
