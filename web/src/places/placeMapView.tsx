// The editor's view of a map block: the block's place and track drawn by `PlaceTrackView` in a React root
// of its own inside the editor's node view. A block that holds no place is left to the rendered card.
import { createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { fenceSize } from '../syntax/blocks';
import { parseMapFenceWithTrack } from './geoTrack';
import { clampMapHeight } from './noteLocation';
import { PlaceTrackView } from './PlaceTrackView';

export type FenceView = { show(info: string, code: string): boolean; destroy(): void };

/** Mounts the map view in `host`; `show` answers false when the block has no place to show. */
export function mountPlaceMapView(host: HTMLElement): FenceView {
  let root: Root | null = null;
  return {
    show(info, code) {
      const block = parseMapFenceWithTrack(code);
      if (!block) {
        root?.unmount();
        root = null;
        return false;
      }
      if (!root) {
        host.replaceChildren();
        root = createRoot(host);
      }
      root.render(createElement(PlaceTrackView, { place: block.place, rawTrack: block.track ?? null, height: clampMapHeight(fenceSize(info).height) }));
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
