// The places map's arithmetic, apart from the map library: where the map first looks, which pins
// group together at the current view, and which items the view holds.
import type { TrackPoint } from './geoTrack';

export const GROUP_RADIUS_PX = 44;
export const OFFSCREEN_MARGIN_PX = 64;
export const SAME_PLACE_DEGREES = 0.0002;

export type PlacesMapItem = { id: string; lat: number; lng: number; points?: readonly TrackPoint[] };
export type Bounds = [[number, number], [number, number]];
export type InitialView = { center: [number, number]; zoom: number } | { bounds: Bounds; padding: number; maxZoom: number };

function boundsOf(items: readonly PlacesMapItem[]): Bounds {
  let [west, south, east, north] = [180, 90, -180, -90];
  const add = (lat: number, lng: number) => {
    west = Math.min(west, lng);
    east = Math.max(east, lng);
    south = Math.min(south, lat);
    north = Math.max(north, lat);
  };
  for (const item of items) {
    add(item.lat, item.lng);
    for (const [lat, lng] of item.points ?? []) add(lat, lng);
  }
  return [
    [west, south],
    [east, north],
  ];
}

const spread = (bounds: Bounds) => Math.max(bounds[1][0] - bounds[0][0], bounds[1][1] - bounds[0][1]);

/**
 * The first view: the focused item (its track's bounds when it has one), else all items (one place, or
 * all within a few metres, at street level; else their bounds with a padding of a fifth of the smaller
 * side within 16…64 pixels), else the whole world.
 */
export function initialView(items: readonly PlacesMapItem[], focusedId: string | null, size: { width: number; height: number }): InitialView {
  const focused = focusedId === null ? undefined : items.find((item) => item.id === focusedId);
  if (focused) {
    if (focused.points && focused.points.length > 1) return { bounds: boundsOf([focused]), padding: 72, maxZoom: 15 };
    return { center: [focused.lng, focused.lat], zoom: 13 };
  }
  if (items.length === 0) return { center: [10, 25], zoom: 1.6 };
  const bounds = boundsOf(items);
  if (spread(bounds) <= SAME_PLACE_DEGREES) return { center: [items[0]!.lng, items[0]!.lat], zoom: 12 };
  const padding = Math.min(64, Math.max(16, Math.round(Math.min(size.width, size.height) * 0.2)));
  return { bounds, padding, maxZoom: 14 };
}

export type ProjectedItem = { id: string; x: number; y: number };
export type PinGroup = { key: string; ids: string[]; x: number; y: number };

/**
 * Groups the items on screen: those farther than 64 pixels outside the view are dropped; in id order,
 * each joins the first group whose seed lies within 44 pixels, or seeds a group of its own.
 */
export function groupPins(projected: readonly ProjectedItem[], size: { width: number; height: number }): PinGroup[] {
  const shown = projected
    .filter(({ x, y }) => x >= -OFFSCREEN_MARGIN_PX && y >= -OFFSCREEN_MARGIN_PX && x <= size.width + OFFSCREEN_MARGIN_PX && y <= size.height + OFFSCREEN_MARGIN_PX)
    .sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const groups: PinGroup[] = [];
  for (const item of shown) {
    const group = groups.find((seed) => Math.hypot(seed.x - item.x, seed.y - item.y) <= GROUP_RADIUS_PX);
    if (group) group.ids.push(item.id);
    else groups.push({ key: '', ids: [item.id], x: item.x, y: item.y });
  }
  for (const group of groups) group.key = group.ids.length === 1 ? group.ids[0]! : `c:${[...group.ids].sort().join('|')}`;
  return groups;
}

/** Whether the items of a group stand within a few metres of each other (a click then selects them). */
export function samePlace(items: readonly PlacesMapItem[]): boolean {
  return items.length > 0 && spread(boundsOf(items.map(({ id, lat, lng }) => ({ id, lat, lng })))) <= SAME_PLACE_DEGREES;
}

/** The ids of items inside the view, longitudes compared around the globe. */
export function idsInView(items: readonly PlacesMapItem[], view: Bounds): string[] {
  const [[west, south], [east, north]] = view;
  const width = east - west;
  return items
    .filter((item) => {
      if (item.lat < south || item.lat > north) return false;
      if (width >= 360) return true;
      const offset = (((item.lng - west) % 360) + 360) % 360;
      return offset <= width;
    })
    .map((item) => item.id);
}

export { boundsOf as placesBounds };
