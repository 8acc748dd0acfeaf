import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { createNoteEditor } from './noteEditor';
import { outlineOf } from './findReplace';
import { nextOutline, sameOutline } from './outlineUpdate';
import { textEnd } from './editorHarness';

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

const BODY = '# One\n\nplain text\n\n## Two\n\n> [!tip]+ Tip title\n> tip body\n\n- item\n\n  ## Listed heading\n\n# Three\n\nlast words';


describe('the outline while the note changes', () => {
  it.each<[string, (target: Editor) => void, boolean]>([
    ['typing in a paragraph', (target) => target.chain().insertContentAt(textEnd(target, 'plain'), 'x').run(), false],
    ['a new paragraph', (target) => target.chain().insertContentAt(textEnd(target, 'last words') + 1, '<p>more</p>').run(), false],
    ['typing in a heading', (target) => target.chain().insertContentAt(textEnd(target, 'Two'), 'x').run(), true],
    ['typing in a callout title', (target) => target.chain().insertContentAt(textEnd(target, 'Tip title'), 'x').run(), true],
    ['typing in a callout body', (target) => target.chain().insertContentAt(textEnd(target, 'tip body'), 'x').run(), false],
    ['a paragraph turned into a heading', (target) => target.chain().setTextSelection(textEnd(target, 'plain')).setHeading({ level: 2 }).run(), true],
    ['a heading level changed', (target) => target.chain().setTextSelection(textEnd(target, 'Three')).setHeading({ level: 3 }).run(), true],
    ['a heading deleted with the text around it', (target) => target.chain().deleteRange({ from: textEnd(target, 'plain') - 2, to: textEnd(target, 'Tw') }).run(), true],
    ['typing in a heading inside a list', (target) => target.chain().insertContentAt(textEnd(target, 'Listed heading'), 'x').run(), true],
    ['typing in a list beside a heading', (target) => target.chain().insertContentAt(textEnd(target, 'item'), 'x').run(), false],
    ['the whole note replaced', (target) => target.commands.setContent('# Only'), true],
  ])('after %s the outline is the one read afresh', (_name, edit, changes) => {
    editor = createNoteEditor({ markdown: BODY });
    const before = editor.state.doc;
    const shown = outlineOf(before);
    edit(editor);
    const after = editor.state.doc;
    expect(after.eq(before)).toBe(false);
    const next = nextOutline(shown, before, after);
    expect(sameOutline(next, outlineOf(after))).toBe(true);
    // An unchanged outline stays the very list shown, so the panel draws nothing again.
    expect(next === shown).toBe(!changes);
  });
});
