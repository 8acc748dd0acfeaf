import { Extension, type Editor } from '@tiptap/core';
import { foldKey, foldedKeys } from './folds';

// Keys that would change text hidden by a fold open the fold first, so nothing changes unseen.

/** The position of the folded top-level heading whose hidden part ends right before the block at `index`, if any. */
function foldEndingBefore(editor: Editor, index: number): number | null {
  const { doc } = editor.state;
  const folded = foldedKeys(editor.state);
  if (folded.size === 0 || index === 0) return null;
  let hiding: { level: number; position: number } | null = null;
  let position = 0;
  for (let at = 0; at < index; at += 1) {
    const node = doc.child(at);
    const level = node.type.name === 'heading' ? Number(node.attrs.level) : null;
    if (level !== null && hiding !== null && level <= hiding.level) hiding = null;
    if (hiding === null && level !== null && folded.has(foldKey(level, node.textContent))) hiding = { level, position };
    position += node.nodeSize;
  }
  const next = doc.child(index);
  const closes = next.type.name !== 'heading' || hiding === null || Number(next.attrs.level) <= hiding.level;
  return hiding !== null && closes ? hiding.position : null;
}

/** The top-level heading at the caret when it is folded and the caret is at its end. */
function foldedHeadingAtEnd(editor: Editor): number | null {
  const { $from, empty } = editor.state.selection;
  if (!empty || $from.depth !== 1 || $from.parent.type.name !== 'heading') return null;
  if ($from.parentOffset !== $from.parent.content.size) return null;
  const heading = $from.parent;
  return foldedKeys(editor.state).has(foldKey(Number(heading.attrs.level), heading.textContent)) ? $from.before(1) : null;
}

export const FoldKeys = Extension.create({
  name: 'zqFoldKeys',
  priority: 200,
  addKeyboardShortcuts() {
    return {
      // The new line goes below the heading's hidden part once that shows.
      Enter: () => {
        const heading = foldedHeadingAtEnd(this.editor);
        if (heading !== null) this.editor.commands.toggleFold(heading);
        return false;
      },
      Delete: () => {
        const heading = foldedHeadingAtEnd(this.editor);
        return heading !== null && this.editor.commands.toggleFold(heading);
      },
      Backspace: () => {
        const { $from, empty } = this.editor.state.selection;
        if (!empty || $from.depth !== 1 || $from.parentOffset !== 0) return false;
        const heading = foldEndingBefore(this.editor, $from.index(0));
        return heading !== null && this.editor.commands.toggleFold(heading);
      },
    };
  },
});
