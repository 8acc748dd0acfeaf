import { describe, expect, it } from 'vitest';
import { corpus } from '../../../bench/editor/corpus';
import { createNoteEditor, editorMarkdown } from './noteEditor';
import { markdownDocument, markdownDocumentThroughHtml } from './markdownDocument';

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
