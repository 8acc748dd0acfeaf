// The editor's view of a map block: the block's place and track drawn by `PlaceTrackView` in a React root
// of its own inside the editor's node view. A block that holds no place is left to the rendered card.
import { createElement } from 'react';
import { mountReactFenceView, type FenceView } from '../editor/fenceReactView';
import { fenceSize } from '../syntax/blocks';
import { parseMapFenceWithTrack } from './geoTrack';
import { clampMapHeight } from './noteLocation';
import { PlaceTrackView } from './PlaceTrackView';

/** Mounts the map view in `host`; `show` answers false when the block has no place to show. */
export function mountPlaceMapView(host: HTMLElement): FenceView {
  return mountReactFenceView(host, (info, code) => {
    const block = parseMapFenceWithTrack(code);
    return block ? createElement(PlaceTrackView, { place: block.place, rawTrack: block.track ?? null, height: clampMapHeight(fenceSize(info).height) }) : null;
  });
}
