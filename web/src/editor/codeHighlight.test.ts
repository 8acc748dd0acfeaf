import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import type { DecorationSet } from '@tiptap/pm/view';
import { common, createLowlight } from 'lowlight';
import { createNoteEditor } from './noteEditor';
import { allCodeDecorations, codeHighlightKey, LAZY_HIGHLIGHT_MIN_SIZE, OPENING_HEAD_SIZE } from './codeHighlight';

const lowlight = createLowlight(common);
let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
  vi.useRealTimers();
});

type Span = [number, number, string];
const spans = (set: DecorationSet): Span[] =>
  set
    .find()
    .map((decoration) => [decoration.from, decoration.to, String((decoration as unknown as { type: { attrs: { class: string } } }).type.attrs.class)] as Span)
    .sort((left, right) => left[0] - right[0] || left[1] - right[1]);
const shown = (target: Editor) => spans(codeHighlightKey.getState(target.state)!.decorations);
const expected = (doc: ProseNode) => spans(allCodeDecorations(doc, 'codeBlock', lowlight, 'plaintext'));
const codeStart = (target: Editor, index = 0) => {
  const starts: number[] = [];
  target.state.doc.descendants((node, pos) => {
    if (node.type.name === 'codeBlock') starts.push(pos + 1);
    return node.type.name !== 'codeBlock';
  });
  return starts[index]!;
};

const BODY = 'Intro\n\n```js\nconst a = 1;\n```\n\nMiddle\n\n```python\ndef f():\n    return "x"\n```\n\nEnd';

describe('code block colours', () => {
  it.each<[string, (target: Editor) => void]>([
    ['typing a keyword into a code block', (target) => target.chain().insertContentAt(codeStart(target), 'let b = 2; ').run()],
    ['typing outside the code blocks', (target) => target.chain().insertContentAt(2, 'word ').run()],
    ['changing a block language', (target) => target.chain().setTextSelection(codeStart(target, 1)).updateAttributes('codeBlock', { language: 'js' }).run()],
    ['inserting a new code block', (target) => target.chain().insertContentAt(1, { type: 'codeBlock', attrs: { language: 'css' }, content: [{ type: 'text', text: 'a { color: red }' }] }).run()],
    ['deleting a code block with its neighbours', (target) => target.chain().deleteRange({ from: 1, to: codeStart(target, 1) + 3 }).run()],
    ['replacing the whole document', (target) => target.commands.setContent('```css\nb { margin: 0 }\n```')],
  ])('after %s the colours are those of a full colouring', (_name, edit) => {
    editor = createNoteEditor({ markdown: BODY });
    expect(shown(editor)).toEqual(expected(editor.state.doc));
    expect(shown(editor).length).toBeGreaterThan(0);
    const before = editor.state.doc;
    edit(editor);
    expect(editor.state.doc.eq(before)).toBe(false);
    expect(shown(editor)).toEqual(expected(editor.state.doc));
  });

  it('draws the colours into the code block elements', () => {
    editor = createNoteEditor({ markdown: '```js\nconst a = 1;\n```' });
    expect(editor.view.dom.querySelector('pre .hljs-keyword')?.textContent).toBe('const');
  });

  it('colours the head of a long document as it opens and the rest in slices after a frame, keeping edits made meanwhile', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    const block = '```js\nconst value = 42; // a comment long enough to count\n```\n\nSome words between blocks.\n\n';
    editor = createNoteEditor({ markdown: block.repeat(Math.ceil(LAZY_HIGHLIGHT_MIN_SIZE / 50)) });
    const size = editor.state.doc.content.size;
    expect(size).toBeGreaterThanOrEqual(LAZY_HIGHLIGHT_MIN_SIZE);
    // What the first screen shows is coloured before it is painted; nothing further down yet.
    const head = expected(editor.state.doc).filter(([from]) => from < OPENING_HEAD_SIZE);
    expect(head.length).toBeGreaterThan(0);
    expect(shown(editor).slice(0, head.length)).toEqual(head);
    expect(shown(editor).every(([from]) => from < OPENING_HEAD_SIZE + block.length)).toBe(true);
    const headCount = shown(editor).length;
    // No slice runs before the first frame, whatever time passes.
    vi.advanceTimersByTime(5);
    expect(shown(editor).length).toBe(headCount);
    const late = codeStart(editor, Math.ceil(LAZY_HIGHLIGHT_MIN_SIZE / block.length));
    expect(late).toBeGreaterThan(OPENING_HEAD_SIZE + block.length);
    editor.chain().insertContentAt(late, 'let ').run();
    vi.advanceTimersToNextFrame();
    vi.advanceTimersByTime(0);
    for (let slice = 0; slice < 10_000 && codeHighlightKey.getState(editor.state)?.pendingFrom != null; slice += 1) vi.advanceTimersByTime(1);
    expect(codeHighlightKey.getState(editor.state)?.pendingFrom).toBeNull();
    expect(shown(editor)).toEqual(expected(editor.state.doc));
    // The slices are not steps of their own for undo.
    editor.commands.undo();
    expect(editor.state.doc.textContent.includes('let const')).toBe(false);
  });
});
