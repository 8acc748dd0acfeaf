import { afterAll, describe, expect, it } from 'vitest';
import type { Node as ProseNode } from '@tiptap/pm/model';
import { createNoteEditor } from './noteEditor';
import { fullMarkdown } from './incrementalMarkdown';
import { elementDocument, markdownElement } from './markdownDocument';
import { tokenDocument } from './tokenDocument';

const reader = createNoteEditor({ markdown: '', editable: false });
afterAll(() => reader.destroy());

/** Each list's tightness, in document order. */
function tightness(doc: ProseNode): boolean[] {
  const found: boolean[] = [];
  doc.descendants((node) => {
    if (node.type.name.endsWith('List')) found.push(node.attrs.tight as boolean);
  });
  return found;
}

describe('a list is tight or loose by its own items', () => {
  // Body, the tightness of each list, and the text it is saved as when that differs from the body.
  it.each<[string, string, boolean[], string?]>([
    ['items on consecutive lines', '- a\n- b', [true]],
    ['a blank line between items', '- a\n\n- b', [false]],
    ['a quote inside an item', '1. Mix.\n2. Rest:\n   > covered\n3. Bake', [true]],
    ['a task holding a quote', '- [ ] a\n  > q\n- [ ] b', [true]],
    ['a paragraph after a sub-list', '- one\n  - one a\n\n  back in one\n- two', [true, true]],
    ['two paragraphs in an item, which need the blank line', '- a\n\n  b\n- c', [true]],
    ['a loose sub-list', '- a\n  - b\n\n  - c\n- d', [true, false]],
    ['a blank line after a heading, where none is needed', '- # a\n\n  b\n- c', [false], '- # a\n\n  b\n\n- c'],
    ['a heading and a paragraph', '- # a\n  b\n- c', [true]],
    ['a blank line between items inside a quote', '> - a\n>\n> - b', [false]],
    ['bullet lists side by side', '- a\n- b\n* c', [true, true]],
  ])('%s', (_name, body, expected, saved = body) => {
    const fromTokens = tokenDocument(reader, body);
    const fromElement = elementDocument(reader, markdownElement(reader, body));
    expect(fromTokens, 'read from the tokens').not.toBeNull();
    expect(tightness(fromTokens!)).toEqual(expected);
    expect(tightness(fromElement)).toEqual(expected);
    const editor = createNoteEditor({ markdown: body, editable: false });
    try {
      expect(fullMarkdown(editor)).toBe(saved);
    } finally {
      editor.destroy();
    }
  });

  it('keeps the blank line a tight item needs when the item is typed, and reads the list back tight', () => {
    const editor = createNoteEditor({ markdown: '- one\n- two', editable: false });
    try {
      const item = (text: string, ...rest: object[]) => ({ type: 'listItem', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }, ...rest] });
      const quote = { type: 'blockquote', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'q' }] }] };
      const after = { type: 'paragraph', content: [{ type: 'text', text: 'after' }] };
      editor.commands.setContent({ type: 'doc', content: [{ type: 'bulletList', attrs: { tight: true }, content: [item('one', quote, after), item('two')] }] });
      const written = fullMarkdown(editor);
      expect(written).toBe('- one\n  > q\n\n  after\n- two');
      expect(tightness(tokenDocument(reader, written)!)).toEqual([true]);
    } finally {
      editor.destroy();
    }
  });
});

describe('a tight list pasted as text', () => {
  it.each([
    ['a quote under an item', '1. Mix.\n2. Rest:\n   > covered\n3. Bake'],
    ['a sub-list under an item', '- one\n  - one a\n- two'],
  ])('reads %s as when the note is opened, without a line break ending the item line', (_name, text) => {
    const editor = createNoteEditor({ markdown: '', editable: true });
    try {
      const slice = editor.view.someProp('clipboardTextParser', (parse) => parse(text, editor.state.doc.resolve(1), false, editor.view));
      expect(slice?.content.toJSON()).toEqual(tokenDocument(reader, text)!.toJSON().content);
    } finally {
      editor.destroy();
    }
  });
});
