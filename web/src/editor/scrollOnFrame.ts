import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';

// Bringing the caret into view reads where it stands, and read straight after a change that makes
// the browser lay the whole page out there and then, once more than the frame that shows the key
// does anyway. The reading waits for that frame instead: scrolled before it is painted, the caret
// shows in the same frame as it would have, and the layout is done once.

type ScrollingView = EditorView & { scrollToSelection(): void };

export const scrollOnFrameKey = new PluginKey('zqScrollOnFrame');

export function scrollOnFramePlugin(): Plugin {
  let frame: number | null = null;
  let scrollingNow = false;
  let current: ScrollingView | null = null;
  return new Plugin({
    key: scrollOnFrameKey,
    props: {
      handleScrollToSelection(view) {
        // Where the page has no animation frames the scroll happens at once.
        if (scrollingNow || typeof requestAnimationFrame !== 'function') return false;
        current = view as ScrollingView;
        if (frame !== null) return true;
        frame = requestAnimationFrame(() => {
          frame = null;
          const target = current;
          if (!target || target.isDestroyed) return;
          scrollingNow = true;
          try {
            // The view's own scroll, for the selection as it stands now.
            target.scrollToSelection();
          } finally {
            scrollingNow = false;
          }
        });
        return true;
      },
    },
    view: () => ({
      destroy() {
        if (frame !== null) cancelAnimationFrame(frame);
        frame = null;
        current = null;
      },
    }),
  });
}

export const ScrollOnFrame = Extension.create({
  name: 'zqScrollOnFrame',
  addProseMirrorPlugins() {
    return [scrollOnFramePlugin()];
  },
});
