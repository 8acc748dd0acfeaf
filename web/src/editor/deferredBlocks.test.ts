import { afterEach, describe, expect, it, vi } from 'vitest';
import { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { corpus } from '../../../bench/editor/corpus';
import { noteEditorExtensions } from './extensions';
import { createNoteEditor, editorMarkdown } from './noteEditor';
import { fullMarkdown } from './incrementalMarkdown';
import { DEFERRED_BLOCK_CLASS, DEFERRED_DRAW_MIN_SIZE, DRAWN_AROUND, deferredBlocksKey, drawBlocksAround } from './deferredBlocks';
import { codeHighlightKey, OPENING_HEAD_SIZE } from './codeHighlight';

const editors: Editor[] = [];
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  vi.useRealTimers();
});

const open = (markdown: string, editable = true) => {
  const editor = createNoteEditor({ markdown, editable });
  editors.push(editor);
  return editor;
};

/** Runs the work that follows the first frame (drawing, code colours) to its end. */
const settle = (editor: Editor) => {
  vi.advanceTimersToNextFrame();
  vi.advanceTimersToNextFrame();
  const busy = () => deferredBlocksKey.getState(editor.state)?.waiting != null || codeHighlightKey.getState(editor.state)?.pendingFrom != null;
  for (let slice = 0; slice < 10_000 && busy(); slice += 1) vi.advanceTimersByTime(1);
  expect(busy()).toBe(false);
};

/** The page an editor that draws every block as it opens gives for the same document. */
const wholePage = (editor: Editor): string => {
  const stock = new Editor({ element: document.createElement('div'), extensions: noteEditorExtensions({}), content: editor.getJSON(), editable: editor.isEditable });
  editors.push(stock);
  if (vi.isFakeTimers()) settle(stock);
  return stock.view.dom.innerHTML;
};

const standIns = (editor: Editor) => editor.view.dom.querySelectorAll(`:scope > .${DEFERRED_BLOCK_CLASS}`);
/** The positions of the top-level blocks drawn as stand-ins. */
const waitingStarts = (editor: Editor): number[] => {
  const starts: number[] = [];
  editor.state.doc.forEach((_child, offset, index) => {
    if (editor.view.dom.children[index]?.classList.contains(DEFERRED_BLOCK_CLASS)) starts.push(offset);
  });
  return starts;
};

const LONG = corpus(100_000);

describe('drawing a long note after its first screen', () => {
  it('opens with the blocks past the head standing in, then draws them in slices into the page drawn whole', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    const editor = open(LONG);
    const starts = waitingStarts(editor);
    expect(starts.length).toBeGreaterThan(100);
    // Every block that starts before the head's end is drawn, every later one waits.
    expect(starts[0]).toBeGreaterThanOrEqual(OPENING_HEAD_SIZE);
    expect(starts[0]! - OPENING_HEAD_SIZE).toBeLessThan(editor.state.doc.childBefore(starts[0]!).node?.nodeSize ?? 1_000);
    expect(starts.length).toBe(editor.state.doc.childCount - editor.state.doc.childBefore(starts[0]! - 1).index - 1);
    // Only the view waits: the document and its text are whole.
    expect(editorMarkdown(editor)).toBe(fullMarkdown(open(LONG, false)));
    // Nothing is drawn before the first frame is painted.
    vi.advanceTimersByTime(5);
    expect(standIns(editor).length).toBe(starts.length);
    settle(editor);
    expect(standIns(editor).length).toBe(0);
    expect(editor.view.dom.innerHTML).toBe(wholePage(editor));
    // The slices are no steps of their own: the first undo finds nothing to take back.
    expect(editor.can().undo()).toBe(false);
  });

  it('draws the blocks near the selection with the selection, and the rest stays whole through edits', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    const editor = open(LONG);
    const end = editor.state.doc.content.size;
    editor.commands.focus('end');
    const waiting = waitingStarts(editor);
    // The end and the text before it are drawn, the middle still waits.
    expect(waiting.length).toBeGreaterThan(0);
    expect(Math.max(...waiting)).toBeLessThan(end - DRAWN_AROUND);
    expect(editor.view.dom.lastElementChild?.classList.contains(DEFERRED_BLOCK_CLASS)).toBe(false);
    // An edit far away from the selection (as a replace-all makes) draws the block it changes.
    const middle = waiting[Math.floor(waiting.length / 2)]!;
    const edit = editor.state.tr.insertText('Changed ', middle + 1, middle + 1);
    editor.view.dispatch(edit.setSelection(TextSelection.create(edit.doc, 1)));
    expect(waitingStarts(editor)).not.toContain(middle);
    editor.commands.insertContentAt(end - 1, ' typed');
    const text = editorMarkdown(editor);
    expect(text).toBe(fullMarkdown(editor));
    expect(text).toContain('Changed ');
    expect(text).toContain(' typed');
    settle(editor);
    // A task's check box names its text a moment after the text changes.
    vi.advanceTimersByTime(5_000);
    expect(editor.view.dom.innerHTML).toBe(wholePage(editor));
    editor.commands.undo();
    editor.commands.undo();
    expect(fullMarkdown(editor)).toBe(fullMarkdown(open(LONG, false)));
  });

  it('waits with the drawing while keys come quickly, and draws on once they stop', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    const editor = open(LONG);
    const waiting = standIns(editor).length;
    const press = () => editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'x', bubbles: true }));
    press();
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    for (let key = 0; key < 10; key += 1) {
      vi.advanceTimersByTime(100);
      press();
    }
    expect(standIns(editor).length).toBe(waiting);
    settle(editor);
    expect(standIns(editor).length).toBe(0);
  });

  it('draws the blocks around a place asked for, a pressed stand-in, or where a page key can take the caret', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    const editor = open(LONG);
    const waiting = waitingStarts(editor);
    const target = waiting[Math.floor(waiting.length / 2)]!;
    drawBlocksAround(editor.view, target + 3);
    const after = waitingStarts(editor);
    expect(after).not.toContain(target);
    expect(after.every((start) => start < target - DRAWN_AROUND || start > target + DRAWN_AROUND)).toBe(true);
    expect(after.length).toBeGreaterThan(0);
    // A page key from the caret in the head draws the blocks it could reach.
    const first = waitingStarts(editor)[0]!;
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 1)));
    expect(waitingStarts(editor)[0]).toBe(first);
    // The key's (and below, the press's) own handling is the browser's; only the editor's part runs here.
    const plugin = deferredBlocksKey.get(editor.state)!;
    plugin.props.handleKeyDown!.call(plugin, editor.view, new KeyboardEvent('keydown', { key: 'PageDown' }));
    expect(waitingStarts(editor)[0]).toBeGreaterThan(1 + 3 * DRAWN_AROUND);
    const pressed = waitingStarts(editor).at(-1)!;
    const standIn = editor.view.dom.children[editor.state.doc.childBefore(pressed + 1).index]!;
    plugin.props.handleDOMEvents!.mousedown!.call(plugin, editor.view, { target: standIn } as unknown as MouseEvent);
    expect(waitingStarts(editor)).not.toContain(pressed);
    settle(editor);
    expect(standIns(editor).length).toBe(0);
    expect(editor.view.dom.innerHTML).toBe(wholePage(editor));
  });

  it('draws every place of a waiting block that stands twice in the note', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    const editor = open(LONG);
    const waiting = waitingStarts(editor);
    const copied = editor.state.doc.nodeAt(waiting[Math.floor(waiting.length / 2)]!)!;
    // The same node put in again near the end, as a copy dropped there keeps it.
    const end = waiting.at(-1)!;
    editor.view.dispatch(editor.state.tr.insert(end, copied).setMeta('addToHistory', false));
    const places: number[] = [];
    editor.state.doc.forEach((child, offset) => {
      if (child === copied) places.push(offset);
    });
    expect(places).toHaveLength(2);
    drawBlocksAround(editor.view, places[1]!, 1);
    for (const place of places) expect(waitingStarts(editor)).not.toContain(place);
    settle(editor);
    expect(editor.view.dom.innerHTML).toBe(wholePage(editor));
  });

  it('draws a note shorter than the threshold whole', () => {
    const body = corpus(DEFERRED_DRAW_MIN_SIZE - 2_000);
    const editor = open(body);
    expect(standIns(editor).length).toBe(0);
    expect(deferredBlocksKey.getState(editor.state)?.waiting).toBeNull();
  });
});
