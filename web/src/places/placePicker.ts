// What the place entry offers for the typed text: the point itself when the text is coordinates or a
// map link, else the gazetteer's places by name or postal code; with the reason when nothing fits.

import type { Track } from './geoTrack';
import { makeLocation, parseLocationInput, type Location } from './noteLocation';
import { searchPlaces, type Place } from './placeSearch';

/** What the place dialog answers: a place, with the track of a route file when one was read. */
export type PickedPlace = { place: Location; track?: Track };
export type PlaceOption = { key: string; place: Location; label: string; detail: string };
export type PlaceOptions = { options: PlaceOption[]; error: 'unreadable' | 'range' | 'shortLink' | null };

/**
 * The choices for `query`: one point for readable coordinates, "range" or "shortLink" for points that
 * cannot be placed, up to six gazetteer places otherwise, or "unreadable" when none match. `places` is
 * null while the gazetteer is loading or could not be loaded; coordinates work without it.
 */
export function placeOptions(query: string, places: readonly Place[] | null): PlaceOptions {
  if (query.trim() === '') return { options: [], error: null };
  const point = parseLocationInput(query);
  if (point.ok) {
    const place = makeLocation(point.lat, point.lng);
    return place ? { options: [{ key: 'point', place, label: `${place.lat}, ${place.lng}`, detail: '' }], error: null } : { options: [], error: 'unreadable' };
  }
  if (point.error !== 'unreadable') return { options: [], error: point.error };
  const options = searchPlaces(places ?? [], query).flatMap((found, index) => {
    const place = makeLocation(found.lat, found.lng, found.name);
    return place ? [{ key: `${index}:${found.name}`, place, label: found.name, detail: [found.region, found.country].filter((part) => part !== '').join(', ') }] : [];
  });
  return { options, error: options.length === 0 ? 'unreadable' : null };
}
