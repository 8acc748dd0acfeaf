import { describe, expect, it } from 'vitest';
import { createNoteEditor, editorMarkdown, normalizeMediaGaps, roundTrip } from './noteEditor';
import { markdownDocument, markdownDocumentThroughHtml } from './markdownDocument';
import { escapeTableCellText } from './nodes';
import { DOCUMENTS, EXTRA, NORMALISED, UNCHANGED } from './markdownCases';

// Markdown -> editor -> Markdown. The stored body is the truth, so every construct of the note syntax
// must come back byte for byte; where the serialiser writes a canonical spelling, the case names it
// and checks that the canonical form itself is stable.

describe('Markdown round trip through the editor', () => {
  it.each(UNCHANGED)('%s comes back unchanged', (_name, body) => {
    expect(roundTrip(body)).toBe(body);
  });

  it.each(NORMALISED)('%s', (_name, body, normal) => {
    expect(roundTrip(body)).toBe(normal);
    expect(roundTrip(normal)).toBe(normal);
  });

  it('reads a spoiler anywhere in a line as a spoiler, not only at its start', () => {
    const editor = createNoteEditor({ markdown: 'a ||secret *word*|| and a || b', editable: false });
    try {
      const spoiled: string[] = [];
      editor.state.doc.descendants((node) => {
        if (node.isText && node.marks.some((mark) => mark.type.name === 'spoiler')) spoiled.push(node.text ?? '');
      });
      expect(spoiled).toEqual(['secret ', 'word']);
      expect(roundTrip('a ||secret *word*|| and a || b')).toBe('a ||secret *word*|| and a || b');
    } finally {
      editor.destroy();
    }
  });

  it.each(DOCUMENTS)('%s is written in a form that reads back stable', (_name, content, body) => {
    const editor = createNoteEditor({ markdown: '', editable: false });
    try {
      editor.commands.setContent({ type: 'doc', content });
      expect(editorMarkdown(editor)).toBe(body);
      expect(roundTrip(body)).toBe(roundTrip(roundTrip(body)));
    } finally {
      editor.destroy();
    }
  });

  it('keeps a lone invalid task token as text', () => {
    expect(roundTrip('- [ ] x :p[7] :remind[someday]')).toBe('- [ ] x :p\\[7\\] :remind\\[someday\\]');
    expect(roundTrip(roundTrip('- [ ] x :p[7] :remind[someday]'))).toBe('- [ ] x :p\\[7\\] :remind\\[someday\\]');
  });
});

describe('table cell bars', () => {
  it.each([
    ['a | b', 'a \\| b'],
    ['a \\| b', 'a \\| b'],
    ['a \\\\| b', 'a \\\\\\| b'],
  ])('%s is written as %s', (written, escaped) => {
    expect(escapeTableCellText(written)).toBe(escaped);
  });
});

describe('media gaps', () => {
  it('closes runs of blank lines between pictures and attachments only', () => {
    const picture = '![a](zq:img/1)';
    const file = '[f.txt|1 B|text/plain](zq:file/0a0a0a0a-1111-2222-3333-444444444444)';
    expect(normalizeMediaGaps(`${picture}\n\n\n\n${file}`)).toBe(`${picture}\n\n${file}`);
    expect(normalizeMediaGaps(`text\n\n\n\n${picture}`)).toBe(`text\n\n\n\n${picture}`);
  });
});

describe('reading a body without the HTML round trip', () => {
  it.each([...UNCHANGED.map(([, body]) => body), ...NORMALISED.map(([, body]) => body), ...EXTRA])('gives the same document for %j', (body) => {
    const editor = createNoteEditor({ markdown: '', editable: false });
    try {
      const direct = markdownDocument(editor, body);
      expect(direct.toJSON()).toEqual(markdownDocumentThroughHtml(editor, body).toJSON());
      expect(direct.childCount).toBeGreaterThan(0);
    } finally {
      editor.destroy();
    }
  });
});
