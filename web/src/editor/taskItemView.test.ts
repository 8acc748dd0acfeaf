import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '@tiptap/core';
import { createNoteEditor, editorMarkdown } from './noteEditor';
import { TASK_LABEL_DELAY_MS } from './taskItemView';

let editor: Editor | null = null;
afterEach(() => {
  vi.useRealTimers();
  editor?.destroy();
  editor = null;
});

const items = (target: Editor) => Array.from(target.view.dom.querySelectorAll<HTMLLIElement>('li[data-checked]'));
const box = (item: HTMLLIElement) => item.querySelector<HTMLInputElement>(':scope > label > input[type="checkbox"]')!;
const tick = (item: HTMLLIElement) => {
  const checkbox = box(item);
  checkbox.checked = !checkbox.checked;
  checkbox.dispatchEvent(new Event('change'));
};

describe('task item check boxes', () => {
  it('draw each task with its state and a label naming its text, each item its own elements', () => {
    editor = createNoteEditor({ markdown: '- [ ] first\n- [x] second\n  - [ ] nested' });
    const [first, second, nested] = items(editor);
    expect([first, second, nested].map((item) => item!.dataset.checked)).toEqual(['false', 'true', 'false']);
    expect([first, second].map((item) => box(item!).checked)).toEqual([false, true]);
    expect(box(first!).getAttribute('aria-label')).toBe('Task item checkbox for first');
    expect(first!.querySelector('label span')!.textContent).toBe('Task item checkbox for first');
    expect(first!.querySelector('label')!.getAttribute('contenteditable')).toBe('false');
    expect(first!.querySelector(':scope > div')!.textContent).toBe('first');
    expect(box(first!)).not.toBe(box(second!));
    // Pressing a box leaves the caret where it is: the press is refused before the editor's own
    // handling, further up, would see it.
    let refusedOnTheWay: boolean | null = null;
    box(second!).parentElement!.addEventListener('mousedown', (event) => (refusedOnTheWay = event.defaultPrevented));
    box(second!).dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    expect(refusedOnTheWay).toBe(true);
  });

  it('ticks the task in the text from its box, and follows later changes of the task', () => {
    vi.useFakeTimers();
    editor = createNoteEditor({ markdown: '- [ ] first\n- [ ] second' });
    tick(items(editor)[1]!);
    expect(editorMarkdown(editor)).toBe('- [ ] first\n- [x] second');
    const second = items(editor)[1]!;
    expect(second.dataset.checked).toBe('true');
    editor.chain().setTextSelection(editor.state.doc.content.size - 3).insertContent('X').run();
    editor.chain().insertContent('Y').run();
    // The label follows the text once typing pauses, naming what the task says by then.
    expect(box(items(editor)[1]!).getAttribute('aria-label')).toBe('Task item checkbox for second');
    vi.advanceTimersByTime(TASK_LABEL_DELAY_MS);
    expect(box(items(editor)[1]!).getAttribute('aria-label')).toBe('Task item checkbox for secondXY');
    expect(items(editor)[1]!.querySelector('label span')!.textContent).toBe('Task item checkbox for secondXY');
    vi.useRealTimers();
    editor.commands.undo();
    editor.commands.undo();
    editor.commands.undo();
    expect(editorMarkdown(editor)).toBe('- [ ] first\n- [ ] second');
    expect(items(editor)[1]!.dataset.checked).toBe('false');
    expect(box(items(editor)[1]!).checked).toBe(false);
  });

  it('keeps a read-only task as it is when its box is clicked', () => {
    editor = createNoteEditor({ markdown: '- [ ] first', editable: false });
    tick(items(editor)[0]!);
    expect(box(items(editor)[0]!).checked).toBe(false);
    expect(editorMarkdown(editor)).toBe('- [ ] first');
  });
});
