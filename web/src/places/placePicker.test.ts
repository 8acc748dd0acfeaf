import { describe, expect, it } from 'vitest';
import { placeOptions } from './placePicker';
import { parsePlaces } from './placeSearch';

const places = parsePlaces('Bern\t46.94809\t7.44744\tCH\tBern\t\tBerne\t3000-3030\nBerlin\t52.52437\t13.41053\tDE\tBerlin\t\t\t10115-14199\n');
const shown = (query: string, list = places) => {
  const { options, error } = placeOptions(query, list);
  return { options: options.map((option) => [option.label, option.detail, option.place]), error };
};

describe('place entry choices', () => {
  it.each([
    ['nothing typed', '', [], null],
    ['coordinates', '46.948, 7.447', [['46.948, 7.447', '', { lat: 46.948, lng: 7.447 }]], null],
    ['a name prefix', 'Ber', [['Bern', 'Bern, CH', { lat: 46.94809, lng: 7.44744, label: 'Bern' }], ['Berlin', 'Berlin, DE', { lat: 52.52437, lng: 13.41053, label: 'Berlin' }]], null],
    ['a postal code', '3011', [['Bern', 'Bern, CH', { lat: 46.94809, lng: 7.44744, label: 'Bern' }]], null],
    ['a name the gazetteer lacks', 'Lisbon', [], 'unreadable'],
    ['a point off the map', '95.0, 7.0', [], 'range'],
    ['a short link', 'https://maps.app.goo.gl/abc', [], 'shortLink'],
  ])('for %s', (_case, query, options, error) => {
    expect(shown(query)).toEqual({ options, error });
  });

  it('still reads coordinates while the gazetteer is missing', () => {
    expect(placeOptions('46.948, 7.447', null).options).toHaveLength(1);
    expect(placeOptions('Bern', null)).toEqual({ options: [], error: 'unreadable' });
  });
});
