import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { createNoteEditor } from './noteEditor';
import { findMatches, searchHighlightKey } from './findReplace';
import { textEnd } from './editorHarness';

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

const BODY = 'A cat here.\n\n- [ ] feed the cat :p[1]\n\n> [!note]+ Cat callout\n> another CAT\n\n[[Cat note]] and more text\n\nLast line about cats';

const chipAt = (target: Editor) => {
  let found = -1;
  target.state.doc.descendants((node, pos) => {
    if (node.type.name === 'wikiLink') found = pos;
  });
  return found;
};

describe('find highlights while the note changes', () => {
  it.each<[string, (target: Editor) => void]>([
    ['typing a new match', (target) => target.chain().insertContentAt(textEnd(target, 'more'), ' cat').run()],
    ['typing inside a match, breaking it', (target) => target.chain().insertContentAt(textEnd(target, 'A ca'), 'x').run()],
    ['joining two blocks into a match', (target) => target.chain().insertContentAt(textEnd(target, 'here.'), ' c').run()],
    ['deleting a block holding matches', (target) => target.chain().deleteRange({ from: 0, to: textEnd(target, 'here.') + 1 }).run()],
    ['deleting across blocks', (target) => target.chain().deleteRange({ from: textEnd(target, 'A c'), to: textEnd(target, 'feed the c') }).run()],
    ['removing a note link chip', (target) => target.chain().deleteRange({ from: chipAt(target), to: chipAt(target) + 1 }).run()],
    ['replacing the whole note', (target) => target.commands.setContent('cat cat\n\ndog')],
  ])('after %s the matches are those of a fresh search', (_name, edit) => {
    editor = createNoteEditor({ markdown: BODY });
    editor.view.dispatch(editor.state.tr.setMeta(searchHighlightKey, { query: 'cat', caseSensitive: false, active: 0 }));
    const before = searchHighlightKey.getState(editor.state)!.matches;
    expect(before).toEqual(findMatches(editor.state.doc, 'cat'));
    expect(before.some((match) => match.isNode)).toBe(true);
    const doc = editor.state.doc;
    edit(editor);
    expect(editor.state.doc.eq(doc)).toBe(false);
    const after = searchHighlightKey.getState(editor.state)!;
    expect(after.matches).toEqual(findMatches(editor.state.doc, 'cat'));
    expect(editor.view.dom.querySelectorAll('.zq-search-match').length).toBe(after.matches.length);
  });
});
