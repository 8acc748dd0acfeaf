import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import type { Decoration } from '@tiptap/pm/view';
import { createNoteEditor } from './noteEditor';
import { foldedKeys, hiddenRanges } from './folds';

let editor: Editor | null = null;
beforeEach(() => localStorage.clear());
afterEach(() => {
  editor?.destroy();
  editor = null;
});

const BODY = '# One\n\nfirst\n\nsecond\n\n## Two\n\ninside two\n\n# Three\n\nthird\n\n## Four\n\nfour body\n\n# Five\n\nlast';

const blockAt = (target: Editor, text: string): { from: number; to: number } => {
  let found = { from: -1, to: -1 };
  target.state.doc.forEach((node, offset) => {
    if (found.from === -1 && node.textContent === text) found = { from: offset, to: offset + node.nodeSize };
  });
  if (found.from === -1) throw new Error(`no block "${text}"`);
  return found;
};

const shown = (decorations: readonly Decoration[]) =>
  decorations.map((decoration) => [decoration.from, decoration.to, (decoration.spec as { fold: string }).fold]).sort((left, right) => Number(left[0]) - Number(right[0]));

const drawn = (target: Editor) => {
  const hidden = Array.from(target.view.dom.querySelectorAll('.zq-fold-hidden')).map((element) => element.textContent);
  const folded = Array.from(target.view.dom.querySelectorAll('.zq-folded')).map((element) => element.textContent);
  return { hidden, folded };
};

describe('fold decorations while the note changes', () => {
  it.each<[string, (target: Editor) => void]>([
    ['typing in a hidden block', (target) => target.chain().insertContentAt(blockAt(target, 'first').to - 1, 'x').run()],
    ['typing in a shown block', (target) => target.chain().insertContentAt(blockAt(target, 'third').to - 1, 'x').run()],
    ['a new block inside a fold', (target) => target.chain().insertContentAt(blockAt(target, 'first').to, '<p>new</p>').run()],
    ['a new block right after a folded heading', (target) => target.chain().insertContentAt(blockAt(target, 'One').to, '<p>new</p>').run()],
    ['a new block after the last hidden one', (target) => target.chain().insertContentAt(blockAt(target, 'inside two').to, '<p>new</p>').run()],
    ['a new block at the start', (target) => target.chain().insertContentAt(0, '<p>new</p>').run()],
    ['a new block after a shown heading', (target) => target.chain().insertContentAt(blockAt(target, 'Three').to, '<p>new</p>').run()],
    ['splitting a hidden block', (target) => target.chain().setTextSelection(blockAt(target, 'second').from + 3).splitBlock().run()],
    ['joining a hidden block with a shown one', (target) => target.chain().deleteRange({ from: blockAt(target, 'inside two').to - 2, to: blockAt(target, 'third').from + 2 }).run()],
    ['deleting a hidden block', (target) => target.chain().deleteRange(blockAt(target, 'second')).run()],
    ['typing in a folded heading', (target) => target.chain().insertContentAt(blockAt(target, 'One').to - 1, 'x').run()],
    ['deleting the heading that ends a fold', (target) => target.chain().deleteRange(blockAt(target, 'Three')).run()],
    ['a heading typed inside a fold', (target) => target.chain().insertContentAt(blockAt(target, 'first').to, '<h1>Six</h1>').run()],
    ['a paragraph turned into a heading', (target) => target.chain().setTextSelection(blockAt(target, 'four body').from + 1).setHeading({ level: 1 }).run()],
    ['a pasted run of blocks', (target) => target.chain().insertContentAt(blockAt(target, 'inside two').to, '<p>a</p><ul><li><p>b</p></li></ul><p>c</p>').run()],
    ['the whole note replaced', (target) => target.commands.setContent('# One\n\nonly')],
  ])('after %s the folds are those drawn afresh', (_name, edit) => {
    editor = createNoteEditor({ markdown: BODY, noteId: 'n1' });
    editor.commands.toggleFold(blockAt(editor, 'One').from);
    editor.commands.toggleFold(blockAt(editor, 'Four').from);
    expect(drawn(editor).hidden).toEqual(['first', 'second', 'Two', 'inside two', 'four body']);
    const doc = editor.state.doc;
    edit(editor);
    expect(editor.state.doc.eq(doc)).toBe(false);
    const state = editor.state;
    const expected = hiddenRanges(state.doc, foldedKeys(state));
    const plugin = state.plugins.find((candidate) => (candidate as unknown as { key: string }).key.startsWith('zqFolds'))!;
    const decorations = plugin.props.decorations!.call(plugin, state) as unknown as { find(): Decoration[] };
    expect(shown(decorations.find())).toEqual(shown(expected));
    expect(drawn(editor).hidden.length).toBe(expected.filter((decoration) => (decoration.spec as { fold: string }).fold === 'hidden').length);
  });
});
