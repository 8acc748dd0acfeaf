import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { loadPlaces, matchPlaceAddress, nearestPlace, parsePlaces, searchPlaces, type PlacesFetch } from './placeSearch';
import { cityVariants, countryOf, removePostalCodes } from './placeVocabulary';

const places = parsePlaces(readFileSync(resolve(process.cwd(), 'src/places/fixtures/gazetteer.tsv'), 'utf8'));
const where = (found: { name: string; country: string; region: string } | null) => (found ? `${found.name} ${found.country} ${found.region}` : null);

describe('gazetteer file', () => {
  it('skips lines without a name or readable coordinates and reads postal ranges and codes', () => {
    expect(places.map((place) => place.name)).not.toContain('Nowhere');
    expect(places.every((place) => place.name !== '')).toBe(true);
    expect(places.find((place) => place.name === 'London')!.postal).toEqual(['ec1a1bb']);
    expect(places[0]!.postal).toEqual([[62701, 62796, 5]]);
    expect(places.find((place) => place.name === 'Zürich')!.keys).toEqual(['zurich', 'zurigo']);
  });
});

describe('place search', () => {
  it.each([
    ['a name prefix, file order', 'Par', ['Paris FR Île-de-France', 'Paris US Texas', 'Paris US Illinois']],
    ['a state code with a ZIP code', 'Pa, TX 75460', ['Paris US Texas']],
    ['a state code, then a ZIP code part', 'pa, tx, 75460', ['Paris US Texas']],
    ['a bare 5-digit number, searched as the name alone', 'Paris, 75460', ['Paris FR Île-de-France', 'Paris US Texas', 'Paris US Illinois']],
    ['a state name', 'Paris, Illinois', ['Paris US Illinois']],
    ['a country name in another language', 'Paris, Frankreich', ['Paris FR Île-de-France']],
    ['the start of a country name', 'Paris, Fran', ['Paris FR Île-de-France']],
    ['a postal code with its country', 'Zur, 8001 CH', ['Zürich CH Zurich']],
    ['an accented name typed plainly', 'zuri', ['Zürich CH Zurich']],
    ['a later word of a name', 'gallen', ['St. Gallen CH Saint Gallen']],
    ['a full postal code inside a range', '62750', ['Springfield US Illinois']],
    ['a postal code in the listed text form', 'EC1A 1BB', ['London GB England']],
    ['the start of a postal code', '7546', ['Paris US Texas']],
    ['one character', 'P', []],
    ['a state that has no such town', 'Plano, IL 61944', []],
  ])('finds %s', (_case, query, expected) => {
    expect(searchPlaces(places, query).map(where)).toEqual(expected);
  });

  it('stops at the limit and finds nothing without places or room', () => {
    expect(searchPlaces(places, 'Par', 2)).toHaveLength(2);
    expect(searchPlaces(places, 'Par', 0)).toEqual([]);
    expect(searchPlaces([], 'Paris')).toEqual([]);
  });

  it('answers the nearest place within the distance, else nothing', () => {
    expect(nearestPlace(places, 46.95, 7.45)?.name).toBe('Bern');
    expect(nearestPlace(places, 46.95, 7.45, 0.01)).toBeNull();
    expect(nearestPlace(places, 0, 0)).toBeNull();
  });
});

describe('address vocabulary', () => {
  it.each([
    ['Deutschland', 'DE'],
    ['U.S.A.', 'US'],
    ['Schweiz', 'CH'],
    ['Alemania', 'DE'],
    ['日本', 'JP'],
    ['ch', 'CH'],
    ['zz', null],
    ['Atlantis', null],
  ])('reads the country of %s', (text, code) => {
    expect(countryOf(text)).toBe(code);
  });

  it.each([
    ['8001 Zürich', 'Zürich'],
    ['1012 AB Amsterdam', 'Amsterdam'],
    ['London EC1A 1BB', 'London'],
    ['Toronto M5V 2T6', 'Toronto'],
    ['〒100-0001 Chiyoda', 'Chiyoda'],
    ['Springfield 62701-1234', 'Springfield'],
    ['Basel 4051 CH', 'Basel 4051 CH'],
    ['Zwolle 8011 NL', 'Zwolle'],
    ['75001', ''],
  ])('removes the postal codes of %s', (text, expected) => {
    expect(removePostalCodes(text)).toBe(expected);
  });

  it('spells St. Gallen every way it may be listed', () => {
    expect(cityVariants('St. Gallen')).toEqual(expect.arrayContaining(['st. gallen', 'st gallen', 'saint gallen', 'sankt gallen']));
    expect(cityVariants('1012 AB Amsterdam')).toEqual(expect.arrayContaining(['amsterdam']));
  });
});

describe('address matching', () => {
  it.each([
    ['a country alias', { city: 'Berlin', country: 'Deutschland' }, 'Berlin DE Berlin'],
    ['a country the gazetteer lacks', { city: 'Berlin', country: 'Japan' }, null],
    ['a country that is no country', { city: 'Berlin', country: 'Atlantis' }, null],
    ['a city written with "St."', { city: 'St. Gallen' }, 'St. Gallen CH Saint Gallen'],
    ['a city written with "Sankt"', { city: 'sankt gallen' }, 'St. Gallen CH Saint Gallen'],
    ['a Dutch postal code before the town', { city: '1012 AB Amsterdam' }, 'Amsterdam NL North Holland'],
    ['a state code with a ZIP code after the town', { city: 'Springfield, IL 62701' }, 'Springfield US Illinois'],
    ['a state code and ZIP code no candidate fits', { city: 'Plano, IL 61944' }, null],
    ['a region name among the candidates', { city: 'Springfield', region: 'Missouri' }, 'Springfield US Missouri'],
    ['a Swiss canton abbreviation', { city: 'Bern', region: 'BE' }, 'Bern CH Bern'],
    ['a country narrowing a shared name', { city: 'Freiburg', country: 'CH' }, 'Fribourg CH Fribourg'],
    ['a country as the last city part', { city: 'Freiburg, Germany' }, 'Freiburg im Breisgau DE Baden-Württemberg'],
    ['a postal-country pair as a city part', { city: 'Zurich, 8001 CH' }, 'Zürich CH Zurich'],
    ['a town in another country than the one given', { city: 'Paris', country: 'CH' }, null],
    ['street lines ending in a state and ZIP code', { street: '1 Main Street\nSpringfield\nIL 62701' }, 'Springfield US Illinois'],
    ['street lines ending in a country', { street: '10 Downing Street, London, United Kingdom' }, 'London GB England'],
    ['street lines naming a country the gazetteer lacks', { street: '1 Chome, Chiyoda, Japan' }, null],
    ['nothing but a street', { street: '1 Main Street' }, null],
    ['an empty address', {}, null],
  ])('matches %s', (_case, address, expected) => {
    expect(where(matchPlaceAddress(places, address))).toBe(expected);
  });

  it('matches nothing in an empty gazetteer', () => {
    expect(matchPlaceAddress([], { city: 'Berlin' })).toBeNull();
  });
});

describe('loading the gazetteer', () => {
  const host = (answers: Record<string, string | Error>) => {
    const asked: string[] = [];
    const fetchText: PlacesFetch = async (url) => {
      asked.push(url.slice(url.lastIndexOf('/') + 1));
      const answer = answers[url.slice(url.lastIndexOf('/') + 1)];
      if (answer instanceof Error) throw answer;
      return { ok: answer !== undefined, text: async () => answer ?? '' };
    };
    return { asked, fetchText };
  };

  it('tries the tag, its base language and the default, once for every caller', async () => {
    const { asked, fetchText } = host({ 'default.tsv': 'Bern\t46.9\t7.4\tCH\tBern\t\t\t3000' });
    const [first, second] = await Promise.all([loadPlaces('pt-BR', fetchText), loadPlaces('pt-BR', fetchText)]);
    expect(asked).toEqual(['pt-BR.tsv', 'pt.tsv', 'default.tsv']);
    expect(first).toBe(second);
    expect(first.map((place) => place.name)).toEqual(['Bern']);
  });

  it('forgets a failed load so the next use asks again', async () => {
    const { asked, fetchText } = host({ 'de.tsv': new Error('offline'), 'default.tsv': new Error('offline') });
    await expect(loadPlaces('de-CH', fetchText)).rejects.toThrow('places unavailable');
    await expect(loadPlaces('de-CH', fetchText)).rejects.toThrow('places unavailable');
    expect(asked).toEqual(['de-CH.tsv', 'de.tsv', 'default.tsv', 'de-CH.tsv', 'de.tsv', 'default.tsv']);
  });
});
