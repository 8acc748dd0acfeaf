import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '@tiptap/core';
import type { EditorView } from '@tiptap/pm/view';
import { createNoteEditor } from './noteEditor';
import { scrollOnFrameKey } from './scrollOnFrame';

let editor: Editor | null = null;
afterEach(() => {
  vi.restoreAllMocks();
  editor?.destroy();
  editor = null;
});

type ScrollingView = EditorView & { scrollToSelection(): void };

/** What the view asks before its own scroll to the caret: whether someone else took it. */
const askScroll = (view: EditorView): boolean => Boolean(view.someProp('handleScrollToSelection', (handle) => handle(view)));

function withFrames() {
  const frames: FrameRequestCallback[] = [];
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => frames.push(callback));
  const cancelled = vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => undefined);
  return { frames, cancelled };
}

describe('bringing the caret into view', () => {
  it('waits for the next frame, scrolls once there for all the changes before it, and then lets the view scroll', () => {
    const { frames } = withFrames();
    editor = createNoteEditor({ markdown: 'first line\n\nsecond line' });
    const view = editor.view as ScrollingView;
    expect(scrollOnFrameKey.get(view.state)).toBeDefined();
    const answers: boolean[] = [];
    const scroll = vi.spyOn(view, 'scrollToSelection').mockImplementation(() => void answers.push(askScroll(view)));
    expect([askScroll(view), askScroll(view)]).toEqual([true, true]);
    expect(scroll).not.toHaveBeenCalled();
    expect(frames).toHaveLength(1);
    frames.shift()!(0);
    expect(scroll).toHaveBeenCalledTimes(1);
    // Inside the frame the view's own scroll runs.
    expect(answers).toEqual([false]);
    expect(askScroll(view)).toBe(true);
    expect(frames).toHaveLength(1);
  });

  it('scrolls nothing when the editor is gone before the frame', () => {
    const { frames, cancelled } = withFrames();
    editor = createNoteEditor({ markdown: 'text' });
    const view = editor.view as ScrollingView;
    const scroll = vi.spyOn(view, 'scrollToSelection').mockImplementation(() => undefined);
    askScroll(view);
    editor.destroy();
    expect(cancelled).toHaveBeenCalledTimes(1);
    for (const frame of frames.splice(0)) frame(0);
    expect(scroll).not.toHaveBeenCalled();
  });
});
