import { describe, expect, it } from 'vitest';
import { corpus } from '../../../bench/editor/corpus';
import { createNoteEditor, editorMarkdown } from './noteEditor';
import { markdownDocument, markdownDocumentThroughHtml, markdownElement } from './markdownDocument';

describe('opening a long note', () => {
  it('reads the bench note to the same document as the HTML round trip, and opens its cached document the same', () => {
    const body = corpus(30_000);
    const editor = createNoteEditor({ markdown: body, editable: false });
    const cached = createNoteEditor({ markdown: body, editable: false, cachedDoc: editor.getJSON() });
    try {
      expect(editor.state.doc.toJSON()).toEqual(markdownDocumentThroughHtml(editor, body).toJSON());
      expect(markdownDocument(editor, body).eq(editor.state.doc)).toBe(true);
      expect(cached.state.doc.toJSON()).toEqual(editor.state.doc.toJSON());
      expect(editorMarkdown(cached)).toBe(editorMarkdown(editor));
    } finally {
      editor.destroy();
      cached.destroy();
    }
  });

  it('builds the element the Markdown extension writes out, text for text', () => {
    // Both fix the element the same way (blocks out of paragraphs, line breaks after elements), so they hold the same texts.
    const body = `${corpus(3_000)}\n\n<div>\n<b>raw</b>\n</div>\n\nline<br>\nnext\n\n\`\`\`\n<b>x</b>\n\n<i>y</i>\n\`\`\``;
    const editor = createNoteEditor({ markdown: '', editable: false });
    try {
      const parser = (editor.storage as unknown as { markdown: { parser: { parse(content: string): string } } }).markdown.parser;
      const written = document.createElement('body');
      written.innerHTML = parser.parse(body);
      written.normalize();
      const texts = (root: Node) => {
        const found: string[] = [];
        const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        for (let text = walker.nextNode(); text; text = walker.nextNode()) if (!/^(\n\s\s|\n)$/.test(text.nodeValue ?? '')) found.push(text.nodeValue ?? '');
        return found;
      };
      const built = markdownElement(editor, body);
      expect(texts(built)).toEqual(texts(written));
      expect(texts(built)).toEqual(expect.arrayContaining(['next', '<b>x</b>\n\n<i>y</i>']));
    } finally {
      editor.destroy();
    }
  });

  it('leaves the Markdown parser as it was, so pasting and replacing the body still read Markdown', () => {
    const editor = createNoteEditor({ markdown: '# Head', editable: true });
    try {
      editor.commands.setContent('Some **bold** text');
      expect(editorMarkdown(editor)).toBe('Some **bold** text');
    } finally {
      editor.destroy();
    }
  });
});
