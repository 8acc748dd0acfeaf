import { afterEach, describe, expect, it } from 'vitest';
import type { Editor, JSONContent } from '@tiptap/core';
import { createNoteEditor, editorMarkdown } from './noteEditor';
import { settleDelimiters } from './markDelimiters';

// Marks that close on the same character, as typed in the editor: no Markdown reads back into
// "x" + "(b)" in bold and strike + "y", so the text is written in the form closest to it, and that
// form must read back with every mark still on "b" and be written again unchanged.

const editors: Editor[] = [];
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
});

const text = (value: string, ...marks: string[]): JSONContent => ({ type: 'text', text: value, ...(marks.length ? { marks: marks.map((type) => (type === 'link' ? { type, attrs: { href: 'https://example.com' } } : { type })) } : {}) });

function written(content: JSONContent[]): string {
  const editor = createNoteEditor({ markdown: '', editable: false });
  editors.push(editor);
  editor.commands.setContent({ type: 'doc', content: [{ type: 'paragraph', content }] });
  return editorMarkdown(editor);
}

function marksOn(markdown: string, letter: string): string[] {
  const editor = createNoteEditor({ markdown, editable: false });
  editors.push(editor);
  const found: string[] = [];
  editor.state.doc.descendants((node) => {
    if (node.isText && node.text?.includes(letter)) found.push(...node.marks.map((mark) => mark.type.name));
  });
  return found.sort();
}

describe('marks closing together', () => {
  it.each([
    ['bold and strike', [text('x'), text('(b)', 'bold', 'strike'), text('y')], 'x(**~~b~~**)y'],
    ['strike and bold over a longer bold', [text('x'), text('a', 'bold'), text('(b)', 'bold', 'strike'), text('y')], 'x**a(~~b~~**)y'],
    ['bold and italic', [text('x'), text('(b)', 'bold', 'italic'), text('y')], 'x(***b***)y'],
    ['italic and strike', [text('x'), text('(b)', 'italic', 'strike'), text('y')], 'x(*~~b~~*)y'],
    ['bold ending a link', [text('x'), text('a', 'bold'), text('(b)', 'bold', 'link'), text('y')], 'x**a[(b](https://example.com)**)y'],
    ['bold, strike and underline', [text('x'), text('(b)', 'bold', 'strike', 'underline'), text('y')], 'x(**~~<u>b</u>~~**)y'],
    ['bold and strike opening and closing on spaces', [text('x '), text('(b)', 'bold', 'strike'), text(' y')], 'x **~~(b)~~** y'],
  ])('%s keep both closings', (_name, content, markdown) => {
    const marks = [...new Set(content.flatMap((node) => (node.text?.includes('b') ? (node.marks ?? []).map((mark) => mark.type) : [])))].sort();
    expect(written(content)).toBe(markdown);
    expect(marksOn(markdown, 'b')).toEqual(marks);
    expect(written(createNoteEditor({ markdown, editable: false }).getJSON().content![0]!.content!)).toBe(markdown);
  });

  it('drops marks that no delimiter can hold rather than leave stray ones', () => {
    // Inside a word, "**" before "~~" opens nothing; the letters stay, plain.
    expect(written([text('x'), text('b', 'bold', 'strike'), text('y')])).toBe('xby');
  });
});

describe('settling delimiters', () => {
  it('moves delimiters written side by side together and keeps a lone one as the extension does', () => {
    // 'x**~~(b)~~**y': bold from 1 to 8, strike from 3 to 6.
    expect(settleDelimiters('x**~~(b)~~**y', [{ start: 1, end: 10, delimiter: '**' }, { start: 3, end: 8, delimiter: '~~' }])).toBe('x(**~~b~~**)y');
    expect(settleDelimiters('x**(b)**y', [{ start: 1, end: 6, delimiter: '**' }])).toBe('x(**b**)y');
    expect(settleDelimiters('a **b** c', [{ start: 2, end: 5, delimiter: '**' }])).toBe('a **b** c');
  });
});
