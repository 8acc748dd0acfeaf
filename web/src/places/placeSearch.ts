// The offline gazetteer: one tab-separated list of named places per language from the map-tile host,
// searched by name or postal code as the user types, and matched against postal addresses so that
// items with only an address can be placed on a map.

import { deployment } from '../boot/config';
import {
  COUNTRY_ALIASES, cityVariants, countryNameTable, countryOf, fold, isAbbreviationAnywhere, isRegionAbbreviation, isStreetLine,
  isTableRegion, isTableRegionAnywhere, isZipPart, looseRegionMatch, normalise, postalCountryPair, regionMatch, removePostalCodes, stateAndZip,
  stateIsAbbreviation, usAbbreviation,
} from './placeVocabulary';

type PostalItem = string | [low: number, high: number, digits: number];
export type Place = {
  name: string;
  lat: number;
  lng: number;
  country: string;
  region: string;
  /** The folded name and alternative names. */
  keys: string[];
  postal: PostalItem[];
};
export type FoundPlace = { name: string; lat: number; lng: number; country: string; region: string };
export type PostalAddress = { street?: string; city?: string; region?: string; country?: string };

/** The gazetteer files' data version, part of their path on the map-tile host. */
export const PLACES_DATA_VERSION = '202611101705';
const MAX_POSTAL_RANGE_DIGITS = 7;

function postalItem(text: string): PostalItem | null {
  const range = /^(\d{4,7})-(\d{4,7})$/.exec(text.trim());
  if (range && range[1]!.length === range[2]!.length && range[1]!.length <= MAX_POSTAL_RANGE_DIGITS && Number(range[1]) <= Number(range[2])) {
    return [Number(range[1]), Number(range[2]), range[1]!.length];
  }
  const compact = text.replace(/[\s-]/g, '').toLowerCase();
  return compact.length >= 2 ? compact : null;
}

/** The places of a gazetteer file; lines without a name or readable coordinates are skipped. */
export function parsePlaces(text: string): Place[] {
  const places: Place[] = [];
  for (const line of text.split('\n')) {
    const columns = line.replace(/\r$/, '').split('\t');
    const name = columns[0]?.trim() ?? '';
    const [latText, lngText] = [columns[1]?.trim() ?? '', columns[2]?.trim() ?? ''];
    if (name === '' || latText === '' || lngText === '') continue;
    const [lat, lng] = [Number(latText), Number(lngText)];
    if (!Number.isFinite(lat) || !Number.isFinite(lng)) continue;
    const keys: string[] = [];
    for (const key of [name, ...(columns[6] ?? '').split('|')].map(fold)) if (key !== '' && !keys.includes(key)) keys.push(key);
    const postal = (columns[7] ?? '').split('|').map(postalItem).filter((item): item is PostalItem => item !== null);
    places.push({ name, lat, lng, country: (columns[3] ?? '').trim().toUpperCase(), region: (columns[4] ?? '').trim(), keys, postal });
  }
  return places;
}

type PlaceIndex = { byKey: Map<string, Place[]>; countries: Set<string>; regions: Map<string, Set<string>>; allRegions: Set<string> };
// Computed once per parsed list and kept beside it for as long as the list lives.
const indexes = new WeakMap<readonly Place[], PlaceIndex>();

function indexOf(places: readonly Place[]): PlaceIndex {
  const known = indexes.get(places);
  if (known) return known;
  const index: PlaceIndex = { byKey: new Map(), countries: new Set(), regions: new Map(), allRegions: new Set() };
  for (const place of places) {
    for (const key of place.keys) {
      const list = index.byKey.get(key);
      if (list) list.push(place);
      else index.byKey.set(key, [place]);
    }
    index.countries.add(place.country);
    const region = fold(place.region);
    if (region !== '') {
      index.allRegions.add(region);
      const regions = index.regions.get(place.country) ?? new Set();
      regions.add(region);
      index.regions.set(place.country, regions);
    }
  }
  indexes.set(places, index);
  return index;
}

/** The countries held by the gazetteer that a text names, fully or (from 3 characters) by the start of a name. */
function countriesNamed(text: string, index: PlaceIndex): Set<string> {
  const named = new Set<string>();
  const country = countryOf(text);
  if (country && index.countries.has(country)) named.add(country);
  const normalised = normalise(text);
  if (normalised.length >= 3 || (normalised.length >= 2 && /[^a-z -]/.test(normalised))) {
    for (const table of [COUNTRY_ALIASES, countryNameTable()]) {
      for (const [name, code] of table) if (index.countries.has(code) && name.startsWith(normalised)) named.add(code);
    }
  }
  return named;
}

const knownRegionOf = (text: string, country: string, index: PlaceIndex): boolean => index.regions.get(country)?.has(fold(text)) === true || isTableRegion(country, text);
const knownRegionAnywhere = (text: string, index: PlaceIndex): boolean => index.allRegions.has(fold(text)) || isTableRegionAnywhere(text);

type PickContext = { country: string | null; region: string; secondary: readonly string[]; regionFromZip: boolean; preferred: string | null };

function pickCandidate(all: readonly Place[], pick: PickContext, index: PlaceIndex): Place | null {
  let candidates = all;
  if (pick.country !== null) {
    candidates = candidates.filter((place) => place.country === pick.country);
    if (candidates.length === 0) return null;
  }
  if (pick.region !== '') {
    const wanted = fold(pick.region);
    const found = candidates.find((place) => fold(place.region) === wanted) ?? candidates.find((place) => regionMatch(place.region, pick.region, place.country));
    if (found) return found;
    // A state read from a ZIP line is certain: a town of that name elsewhere is another town.
    if (pick.regionFromZip) return null;
    const known = pick.country !== null ? knownRegionOf(pick.region, pick.country, index) : knownRegionAnywhere(pick.region, index);
    if (known) {
      candidates = candidates.filter((place) => fold(place.region) === '' || place.country === pick.preferred);
      if (candidates.length === 0) return null;
    }
  }
  if (pick.secondary.length > 0 && candidates.length > 1) {
    for (const region of pick.secondary) {
      const found = candidates.find((place) => regionMatch(place.region, region, place.country));
      if (found) return found;
    }
  }
  return candidates[0] ?? null;
}

const found = (place: Place): FoundPlace => ({ name: place.name, lat: place.lat, lng: place.lng, country: place.country, region: place.region });

function postalMatch(place: Place, query: string): 'full' | 'partial' | null {
  let partial = false;
  const numeric = /^\d+$/.test(query);
  for (const item of place.postal) {
    if (typeof item === 'string') {
      if (item === query) return 'full';
      if (item.startsWith(query)) partial = true;
      continue;
    }
    if (!numeric) continue;
    const [low, high, digits] = item;
    if (digits === query.length) {
      if (Number(query) >= low && Number(query) <= high) return 'full';
    } else if (digits > query.length) {
      const scale = 10 ** (digits - query.length);
      const [from, to] = [Number(query) * scale, (Number(query) + 1) * scale - 1];
      if (from <= high && to >= low) partial = true;
    }
  }
  return partial ? 'partial' : null;
}

type Qualifier = (place: Place) => boolean;

function qualifiersOf(parts: readonly string[], index: PlaceIndex): Qualifier[] {
  const qualifiers: Qualifier[] = [];
  for (let at = 0; at < parts.length; at += 1) {
    const part = parts[at]!.replace(/\s+/g, ' ');
    const zipState = stateAndZip(part);
    const abbreviation = usAbbreviation(part);
    const state = zipState !== null && stateIsAbbreviation(part) ? zipState : abbreviation !== null && isZipPart(parts[at + 1] ?? '') ? abbreviation : null;
    if (state !== null) {
      if (zipState === null) at += 1;
      qualifiers.push((place) => place.country === 'US' && regionMatch(place.region, state, 'US'));
      continue;
    }
    const paired = postalCountryPair(part);
    if (paired) {
      qualifiers.push((place) => place.country === paired);
      continue;
    }
    const bare = removePostalCodes(part);
    const named = new Set([...countriesNamed(part, index), ...(bare !== '' ? countriesNamed(bare, index) : [])]);
    if (bare === '' && named.size === 0) continue;
    qualifiers.push((place) =>
      looseRegionMatch(place.region, part, place.country) || (bare !== part && bare !== '' && looseRegionMatch(place.region, bare, place.country)) || named.has(place.country));
  }
  return qualifiers;
}

/**
 * Up to `limit` places for a typed query: "name, qualifier, …" where qualifiers narrow by state and ZIP,
 * postal code and country, region or country name. Names starting with the text come first, then names
 * with a later word starting with it; a query with digits also finds postal codes.
 */
export function searchPlaces(places: readonly Place[], query: string, limit = 6): FoundPlace[] {
  if (places.length === 0 || limit <= 0) return [];
  const parts = query.split(',').map((part) => part.trim()).filter((part) => part !== '');
  const prefix = fold(parts[0] ?? '');
  if (prefix.length < 2) return [];
  const index = indexOf(places);
  const qualifiers = qualifiersOf(parts.slice(1), index);
  const first = parts[0]!;
  const postalQuery = /^[\p{L}\p{N} -]+$/u.test(first) && /\d/.test(first) ? first.toLowerCase().replace(/[\s-]/g, '') : '';
  const usePostal = postalQuery.length >= 3;
  const firstClass: Place[] = [];
  const secondClass: Place[] = [];
  for (const place of places) {
    if (!qualifiers.every((qualifier) => qualifier(place))) continue;
    const postal = usePostal ? postalMatch(place, postalQuery) : null;
    if (postal === 'full' || place.keys.some((key) => key.startsWith(prefix))) {
      firstClass.push(place);
      if (firstClass.length >= limit) break;
      continue;
    }
    if (secondClass.length < limit && (postal === 'partial' || place.keys.some((key) => key.includes(` ${prefix}`) || key.includes(`-${prefix}`)))) {
      secondClass.push(place);
    }
  }
  return [...firstClass, ...secondClass].slice(0, limit).map(found);
}

const EARTH_DIAMETER_KM = 12_742;
function distanceKm(lat1: number, lng1: number, lat2: number, lng2: number): number {
  const radians = Math.PI / 180;
  const a = Math.sin(((lat2 - lat1) * radians) / 2) ** 2 + Math.cos(lat1 * radians) * Math.cos(lat2 * radians) * Math.sin(((lng2 - lng1) * radians) / 2) ** 2;
  return EARTH_DIAMETER_KM * Math.asin(Math.min(1, Math.sqrt(a)));
}

/** The place nearest to a point, when it lies closer than `maxKm`; else null. */
export function nearestPlace(places: readonly Place[], lat: number, lng: number, maxKm = 25): FoundPlace | null {
  let best: Place | null = null;
  let bestDistance = maxKm;
  for (const place of places) {
    const distance = distanceKm(lat, lng, place.lat, place.lng);
    if (distance < bestDistance) {
      best = place;
      bestDistance = distance;
    }
  }
  return best ? found(best) : null;
}

type MatchState = { country: string | null; region: string; secondary: string[]; regionFromZip: boolean; preferred: string | null };

/** The country a text gives as a postal-country pair, a name, or a name once postal codes are removed. */
const countryOfAny = (text: string): string | null => postalCountryPair(text) ?? countryOf(text) ?? countryOf(removePostalCodes(text));
const FOUR_DIGITS_TWO_LETTERS = /^\d{4} [A-Za-z]{2}$/;
const collapse = (text: string): string => text.replace(/\s+/g, ' ').trim();

function matchCity(city: string, state: MatchState, index: PlaceIndex): Place | null | 'none' {
  const filters: Qualifier[] = [];
  let later = city.split(',').slice(1).map(collapse).filter((part) => part !== '');
  if (state.country === null && later.length > 0) {
    const last = later[later.length - 1]!;
    const country = stateAndZip(last) === null ? countryOfAny(last) : null;
    if (country && (postalCountryPair(last) !== null || later.length >= 2 || !isAbbreviationAnywhere(removePostalCodes(last)))) {
      if (!index.countries.has(country)) return 'none';
      state.country = country;
      later = later.slice(0, -1);
    }
  }
  for (let at = 0; at < later.length; at += 1) {
    const part = later[at]!;
    const zipState = stateAndZip(part);
    const abbreviation = zipState === null && isZipPart(later[at + 1] ?? '') ? usAbbreviation(part) : null;
    const usState = zipState ?? abbreviation;
    if (usState !== null) {
      if ((state.country !== null && state.country !== 'US') || !index.countries.has('US')) return 'none';
      if (abbreviation !== null) at += 1;
      state.country = 'US';
      if (state.region === '') state.region = usState;
      state.regionFromZip = true;
      filters.push((place) => place.country === 'US' && regionMatch(place.region, usState, 'US'));
      continue;
    }
    const paired = postalCountryPair(part);
    if (paired) {
      if (state.country === 'NL' && FOUR_DIGITS_TWO_LETTERS.test(part)) continue;
      if ((state.country !== null && state.country !== paired) || !index.countries.has(paired)) return 'none';
      state.country = paired;
      filters.push((place) => place.country === paired);
      continue;
    }
    const bare = removePostalCodes(part);
    if (bare === '') continue;
    const country = state.country;
    if (country !== null) {
      if (isRegionAbbreviation(country, bare)) {
        if (state.region === '') state.region = bare;
        filters.push((place) => regionMatch(place.region, bare, place.country));
        continue;
      }
      const named = new Set([...countriesNamed(part, index), ...countriesNamed(bare, index)]);
      if (named.size > 0) {
        if (!named.has(country)) return 'none';
        continue;
      }
      if (knownRegionOf(bare, country, index)) {
        if (state.region === '') state.region = bare;
        filters.push((place) => regionMatch(place.region, part, place.country) || regionMatch(place.region, bare, place.country));
        continue;
      }
      if (state.region !== '') state.secondary.push(bare);
      else state.region = bare;
      continue;
    }
    const given = countryOf(part) ?? countryOf(bare);
    const held = given !== null && index.countries.has(given) ? given : null;
    if (state.region === '' && !(held !== null && !isAbbreviationAnywhere(bare))) {
      state.region = bare;
      state.preferred = held;
    }
    filters.push((place) => regionMatch(place.region, part, place.country) || regionMatch(place.region, bare, place.country) || (held !== null && place.country === held));
  }
  for (const variant of cityVariants(city)) {
    const candidates = (index.byKey.get(variant) ?? []).filter((place) => filters.every((filter) => filter(place)));
    const place = pickCandidate(candidates, state, index);
    if (place) return place;
  }
  return null;
}

function matchStreet(street: string, state: MatchState, index: PlaceIndex): Place | null {
  const lines = street.split(/[\n,]/).map(collapse).filter((line) => line !== '');
  const used = new Set<number>();
  const firstNumbered = lines.length > 1 ? lines.findIndex((line) => /^\d+\s/.test(line)) : -1;
  const hasUs = index.countries.has('US');
  if (state.country === null) {
    for (let at = lines.length - 1; at >= 0; at -= 1) {
      const line = lines[at]!;
      if (stateAndZip(line) !== null) {
        if (!hasUs) return null;
        state.country = 'US';
        break;
      }
      const paired = postalCountryPair(line);
      if (paired) {
        if (!index.countries.has(paired)) return null;
        state.country = paired;
        used.add(at);
        break;
      }
      const abbreviation = usAbbreviation(removePostalCodes(line));
      if (abbreviation !== null && (isZipPart(lines[at + 1] ?? '') || (at === lines.length - 1 && lines.length >= 3))) {
        if (!hasUs) return null;
        state.country = 'US';
        if (state.region === '') {
          state.region = abbreviation;
          state.regionFromZip = true;
        }
        used.add(at);
        break;
      }
      const country = countryOf(line);
      if (country !== null) {
        if (index.countries.has(country)) {
          state.country = country;
          used.add(at);
          break;
        }
        const heldAbbreviation = /^[A-Za-z]{2}$/.test(line) && [...index.countries].some((held) => isRegionAbbreviation(held, line));
        if (at < lines.length - 1 && heldAbbreviation) continue;
        return null;
      }
    }
  }
  const isKey = (text: string) => index.byKey.has(fold(text));
  const placeAbove = (line: number) =>
    lines.slice(0, line).some((text, at) => !used.has(at) && !isStreetLine(text) && at !== firstNumbered && cityVariants(removePostalCodes(text)).some((variant) => index.byKey.has(variant)));
  state.secondary = lines.map(removePostalCodes).filter((line) => line !== '');
  for (let at = lines.length - 1; at >= 0; at -= 1) {
    if (used.has(at)) continue;
    const line = lines[at]!;
    const zipState = stateAndZip(line);
    const abbreviation = zipState === null && isZipPart(lines[at + 1] ?? '') ? usAbbreviation(line) : null;
    const usState = zipState ?? abbreviation;
    if (usState !== null) {
      if ((state.country !== null && state.country !== 'US') || !hasUs) return null;
      state.country = 'US';
      if (state.region === '') state.region = usState;
      state.regionFromZip = true;
      // "Springfield 62701" names a town, not a state; only a line naming the state in words is tried as a place.
      const townLike = zipState !== null && !stateIsAbbreviation(line) && isKey(removePostalCodes(line)) && !placeAbove(at);
      if (!townLike) continue;
    } else {
      const paired = postalCountryPair(line);
      if (paired) {
        if (state.country === 'NL' && FOUR_DIGITS_TWO_LETTERS.test(line)) continue;
        if ((state.country !== null && state.country !== paired) || !index.countries.has(paired)) return null;
        state.country = paired;
        continue;
      }
      if (isStreetLine(line) || at === firstNumbered) continue;
    }
    const bare = removePostalCodes(line);
    const folded = fold(bare);
    if (folded === '' || /^\d+$/.test(folded) || folded.length < 2) continue;
    const country = state.country;
    const known = country !== null
      ? isRegionAbbreviation(country, bare) || knownRegionOf(bare, country, index)
      : isAbbreviationAnywhere(bare) || knownRegionAnywhere(bare, index);
    if (at > 0 && known && (!index.byKey.has(folded) || placeAbove(at))) {
      if (state.region === '') state.region = bare;
      continue;
    }
    const normalised = normalise(bare);
    const alias = COUNTRY_ALIASES.get(normalised);
    const named = alias ?? (index.byKey.has(folded) ? undefined : countryNameTable().get(normalised));
    if (named !== undefined) {
      if (country !== null && named !== country) return null;
      continue;
    }
    for (const variant of cityVariants(bare)) {
      const place = pickCandidate(index.byKey.get(variant) ?? [], { ...state, preferred: null }, index);
      if (place) return place;
    }
  }
  return null;
}

/**
 * The gazetteer place a postal address lies in, from its city (with any state, ZIP, region and country
 * parts) or, without a city, from the lines of its street field; null when nothing fits with certainty.
 */
export function matchPlaceAddress(places: readonly Place[], address: PostalAddress): FoundPlace | null {
  if (places.length === 0) return null;
  const index = indexOf(places);
  const state: MatchState = { country: null, region: (address.region ?? '').trim(), secondary: [], regionFromZip: false, preferred: null };
  const givenCountry = (address.country ?? '').trim();
  if (givenCountry !== '') {
    const code = countryOfAny(givenCountry);
    if (code === null || !index.countries.has(code)) return null;
    state.country = code;
  }
  const city = (address.city ?? '').trim();
  if (city !== '') {
    const place = matchCity(city, state, index);
    return place && place !== 'none' ? found(place) : null;
  }
  const street = (address.street ?? '').trim();
  if (street === '') return null;
  const place = matchStreet(street, state, index);
  return place ? found(place) : null;
}

export type PlacesFetch = (url: string, init: RequestInit) => Promise<Pick<Response, 'ok' | 'text'>>;
const loads = new Map<string, Promise<Place[]>>();

/** The languages tried for a tag, most specific first: "pt-BR", "pt", "default". */
export function placesCandidates(language: string): string[] {
  const candidates = [language.trim(), language.trim().split(/[-_]/)[0]!, 'default'].filter((candidate) => candidate !== '');
  return [...new Set(candidates)];
}

/**
 * The gazetteer of a language, fetched once and shared; the first of the tag, its base language and
 * "default" that the host answers is used. Rejects with "places unavailable" when none answers, and
 * forgets that failure so the next use asks again.
 */
export function loadPlaces(language: string, fetchText: PlacesFetch = (url, init) => fetch(url, init)): Promise<Place[]> {
  const known = loads.get(language);
  if (known) return known;
  const load = (async () => {
    for (const candidate of placesCandidates(language)) {
      try {
        const response = await fetchText(`${deployment.mapTilesBase}/places/${PLACES_DATA_VERSION}/${encodeURIComponent(candidate)}.tsv`, { cache: 'force-cache' });
        if (response.ok) return parsePlaces(await response.text());
      } catch {
        // the next candidate may still answer
      }
    }
    throw new Error('places unavailable');
  })();
  loads.set(language, load);
  load.catch(() => loads.delete(language));
  return load;
}
