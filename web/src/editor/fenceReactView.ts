// A block's live view drawn by React in a root of its own inside the editor's node view.
import type { ReactElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';

export type FenceView = { show(info: string, code: string): boolean; destroy(): void };

/**
 * Mounts a view in `host` that shows what `render` gives for the block's info and text; `show`
 * answers false (and the block is left to its rendered form) when `render` gives null.
 */
export function mountReactFenceView(host: HTMLElement, render: (info: string, code: string) => ReactElement | null): FenceView {
  let root: Root | null = null;
  return {
    show(info, code) {
      const element = render(info, code);
      if (!element) {
        root?.unmount();
        root = null;
        return false;
      }
      if (!root) {
        host.replaceChildren();
        root = createRoot(host);
      }
      root.render(element);
      return true;
    },
    destroy() {
      // Unmounting inside the editor's own update would warn; the root goes after this turn.
      const gone = root;
      root = null;
      if (gone) queueMicrotask(() => gone.unmount());
    },
  };
}
