import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';

// Linking the open note to another from outside the text (the related-notes panel, the graph): the link goes
// where the user is typing, or after the last words of the note, never into its footnotes.

export type FootnoteNoteLinkOptions = { atCursor?: boolean; suggested?: boolean; focus?: boolean };

/** Where a link goes when it is not put at the cursor: the end of the last block outside the footnotes that can hold it. */
function lastTextEnd(editor: Editor): number | null {
  const linkType = editor.schema.nodes.wikiLink!;
  let end: number | null = null;
  editor.state.doc.descendants((node, position) => {
    if (node.type.name === 'footnotes') return false;
    if (node.isTextblock) {
      if (node.canReplaceWith(node.childCount, node.childCount, linkType)) end = position + node.nodeSize - 1;
      return false;
    }
    return true;
  });
  return end;
}

/** Inserts a note link to `title` into an editable editor; answers whether it did. */
export function insertEditorFootnoteNoteLink(editor: Editor, title: string, options: FootnoteNoteLinkOptions = {}): boolean {
  const { atCursor = false, suggested = false, focus = true } = options;
  const target = title.trim();
  if (!editor.isEditable || target === '') return false;
  const linkType = editor.schema.nodes.wikiLink!;
  const link = linkType.create({ target, label: null, suggested });
  const { state } = editor;
  const $cursor = state.selection.$to;
  const cursorFits = atCursor && $cursor.parent.canReplaceWith($cursor.index(), $cursor.index(), linkType);
  const transaction = state.tr;
  let position: number;
  if (cursorFits) {
    position = $cursor.pos;
    transaction.insert(position, link);
  } else {
    const end = lastTextEnd(editor);
    if (end === null) {
      // No block can hold it: the link starts a paragraph of its own, ahead of any footnotes.
      let before = state.doc.content.size;
      state.doc.forEach((node, offset) => {
        if (node.type.name === 'footnotes' && offset < before) before = offset;
      });
      transaction.insert(before, state.schema.nodes.paragraph!.create(null, link));
      position = before + 1;
    } else {
      // After words, a space keeps the link from running into the last one.
      const previous = state.doc.textBetween(Math.max(0, end - 1), end, '\n', '\uFFFC');
      const spaced = previous !== '' && !/\s/.test(previous);
      transaction.insert(end, spaced ? [state.schema.text(' '), link] : link);
      position = end + (spaced ? 1 : 0);
    }
  }
  if (focus) transaction.setSelection(TextSelection.create(transaction.doc, position + link.nodeSize));
  editor.view.dispatch(transaction.scrollIntoView());
  if (focus) editor.view.focus();
  return true;
}
