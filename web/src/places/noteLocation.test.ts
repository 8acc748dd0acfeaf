import { describe, expect, it } from 'vitest';
import {
  clampMapHeight, formatCoordinates, googleMapsUrl, importedLocation, makeLocation, mapFenceBody, osmUrl, parseFrontMatterLocation, parseLocationInput,
  parseMapFence, readLocation,
} from './noteLocation';

describe('coordinate text', () => {
  it.each([
    ['', { ok: false, error: 'unreadable' }],
    ['geo:38.7223,-9.1393?z=12', { ok: true, lat: 38.7223, lng: -9.1393 }],
    ['GEO: -33.5 , 151.25', { ok: true, lat: -33.5, lng: 151.25 }],
    ['38.7223, -9.1393', { ok: true, lat: 38.7223, lng: -9.1393 }],
    ['(38.7223°; -9.1393°)', { ok: true, lat: 38.7223, lng: -9.1393 }],
    ['[~48.85 2.35]', { ok: true, lat: 48.85, lng: 2.35 }],
    ['12,34', { ok: false, error: 'unreadable' }],
    ['12, 34', { ok: true, lat: 12, lng: 34 }],
    ['91.0, 10.0', { ok: false, error: 'range' }],
    ['10.0, -180.5', { ok: false, error: 'range' }],
    ['Lisbon', { ok: false, error: 'unreadable' }],
  ])('%j', (text, expected) => {
    expect(parseLocationInput(text)).toEqual(expected);
  });
});

it.each([
  '48.8584, 2.2945',
  '[48.8584; 2.2945]',
  '48°51\'30.24"N 2°17\'40.2"E',
  'geo:48.8584,2.2945',
])('reads %s as the same point as the others', (text) => {
  const point = parseLocationInput(text);
  expect(point.ok).toBe(true);
  if (!point.ok) return;
  expect(makeLocation(point.lat, point.lng)).toEqual({ lat: 48.8584, lng: 2.2945 });
});

describe('degrees, minutes and seconds', () => {
  it.each([
    ['letters after the values', '38°43\'20.28"N 9°8\'21.48"W', [38.7223, -9.1393]],
    ['letters before the values', 'N 38°43′20.28″ W 9°8′21.48″', [38.7223, -9.1393]],
    ['seconds marked with two apostrophes', '38°43\'20.28\'\'N, 9°8\'21.48\'\'W', [38.7223, -9.1393]],
    ['decimal degrees in lower case', '38.7223° n, 9.1393° e', [38.7223, 9.1393]],
    ['east before north', '~151°12’E 33°52’S', [-33.86667, 151.2]],
    ['the first neighbouring north-south and east-west pair', '10°N 20°N 30°E', [20, 30]],
    ['values apart by a long run of white space', `38°N${' '.repeat(500)}\t9°E`, [38, 9]],
  ])('reads %s', (_case, text, [lat, lng]) => {
    const point = parseLocationInput(text);
    expect(point.ok).toBe(true);
    if (!point.ok) return;
    expect(point.lat).toBeCloseTo(lat!, 4);
    expect(point.lng).toBeCloseTo(lng!, 4);
  });

  it.each([
    ['a value with 60 minutes or more', '38°75\'N 9°W', 'unreadable'],
    ['two values on one axis only', '38°N 39°S', 'unreadable'],
    ['a web address', 'https://example.com/38N 9W', 'unreadable'],
    ['a host name and path', 'example.com/38N 9W', 'unreadable'],
    ['a latitude past the pole', '91°N 10°E', 'range'],
  ])('refuses %s', (_case, text, error) => {
    expect(parseLocationInput(text)).toEqual({ ok: false, error });
  });
});

describe('map links', () => {
  it.each([
    ['an OpenStreetMap marker', 'https://www.openstreetmap.org/?mlat=38.7223&mlon=-9.1393#map=17/1/2', { ok: true, lat: 38.7223, lng: -9.1393 }],
    ['an empty marker falls through to the fragment', 'https://www.openstreetmap.org/?mlat=&mlon=-9#map=17/38.7223/-9.1393', { ok: true, lat: 38.7223, lng: -9.1393 }],
    ['a place page data pair before the view', 'https://www.google.com/maps/place/Cafe/@1,2,15z/data=!3m1!4b1!8m2!3d38.7223!4d-9.1393', { ok: true, lat: 38.7223, lng: -9.1393 }],
    ['a search query with "+" for spaces', 'https://www.google.com/maps/search/?api=1&query=38.7223,+-9.1393', { ok: true, lat: 38.7223, lng: -9.1393 }],
    ['"loc:" before the pair', 'https://maps.google.com/maps?q=LOC:38.7223%2C-9.1393', { ok: true, lat: 38.7223, lng: -9.1393 }],
    ['a name in q passed over for ll', 'https://maps.apple.com/?q=Cafe&ll=38.7223,-9.1393', { ok: true, lat: 38.7223, lng: -9.1393 }],
    ['ll before q', 'https://maps.apple.com/?q=1.5,2.5&ll=38.7223,-9.1393', { ok: true, lat: 38.7223, lng: -9.1393 }],
    ['a directions destination', 'comgooglemaps://?daddr=38.7223,-9.1393&directionsmode=driving', { ok: true, lat: 38.7223, lng: -9.1393 }],
    ['the view in the path', 'https://www.google.com/maps/@38.7223,-9.1393,15z', { ok: true, lat: 38.7223, lng: -9.1393 }],
    ['a host name and path without a scheme', 'www.google.com/maps/@38.7223,-9.1393,15z', { ok: true, lat: 38.7223, lng: -9.1393 }],
    ['the view in the fragment', 'https://www.openstreetmap.org/#map=12.5/38.7223/-9.1393', { ok: true, lat: 38.7223, lng: -9.1393 }],
    ['a view past the pole', 'https://www.google.com/maps/@95.1,10.5,15z', { ok: false, error: 'range' }],
    ['a marker that is not a number', 'https://www.openstreetmap.org/?mlat=north&mlon=west', { ok: false, error: 'unreadable' }],
    ['a link without a point', 'https://www.google.com/maps/place/Lisbon', { ok: false, error: 'unreadable' }],
    ['a broken address', 'https://exa mple.com:99999/', { ok: false, error: 'unreadable' }],
  ])('reads %s', (_case, text, expected) => {
    expect(parseLocationInput(text)).toEqual(expected);
  });

  it.each([
    'https://maps.app.goo.gl/AbCdEf123',
    'maps.app.goo.gl/AbCdEf123',
    'HTTPS://GOO.GL/maps/xyz',
    'https://g.co/kgs/abc',
    'https://maps.apple/p/abc.def',
    'http://apple.co/3xyz?ll=38.7,-9.1',
  ])('asks for the full address of the short link %s', (text) => {
    expect(parseLocationInput(text)).toEqual({ ok: false, error: 'shortLink' });
  });
});

describe('places and map blocks', () => {
  it('rounds, wraps the date line and cleans the label', () => {
    expect(makeLocation(38.7223456, 180, '  Old \n town  ')).toEqual({ lat: 38.72235, lng: -180, label: 'Old town' });
    expect(makeLocation(Number.NaN, 0)).toBeNull();
    expect(makeLocation(-0.000001, 0, '   ')).toEqual({ lat: 0, lng: 0 });
  });

  it('reads a block back from the body it writes, fences in the label defused', () => {
    const body = mapFenceBody({ lat: 38.72235, lng: -9.1393, label: 'Cafe ```x' });
    expect(body).toBe('38.72235, -9.1393\nCafe ``x');
    expect(parseMapFence(`${body}\ntrack: {"p":[]}`)).toEqual({ lat: 38.72235, lng: -9.1393, label: 'Cafe ``x' });
    expect(parseMapFence('somewhere\nLabel')).toBeNull();
  });

  it('formats coordinates and the map page addresses', () => {
    expect(formatCoordinates(38.72235, -9.1393)).toBe('38.7224, -9.1393');
    expect(osmUrl(38.72235, -9.1393)).toBe('https://www.openstreetmap.org/?mlat=38.72235&mlon=-9.1393#map=17/38.72235/-9.1393');
    expect(googleMapsUrl(38.72235, -9.1393)).toBe('https://www.google.com/maps/search/?api=1&query=38.72235,-9.1393');
  });

  it('reads the stored place of a note through the same checks', () => {
    expect(readLocation({ trackers: { location: { lat: 38.7223456, lng: -9.1393, label: ' Home ' } } })).toEqual({ lat: 38.72235, lng: -9.1393, label: 'Home' });
    expect(readLocation({ trackers: { location: { lat: 95, lng: 0 } } })).toBeNull();
    expect(readLocation({ trackers: { location: '38.7, -9.1' } })).toBeNull();
    expect(readLocation({})).toBeNull();
  });

  it.each([
    ['numeric text', '38.7223', ' -9.1393 ', { lat: 38.7223, lng: -9.1393, label: 'Cafe' }],
    ['numbers', 38.7223, -9.1393, { lat: 38.7223, lng: -9.1393, label: 'Cafe' }],
    ['the point (0, 0), which exports write for "no place"', '0', 0, null],
    ['empty text', '', '', null],
    ['words', 'north', 'west', null],
  ])('takes an imported place from %s', (_case, lat, lng, expected) => {
    expect(importedLocation(lat, lng, 'Cafe')).toEqual(expected);
  });

  it.each([
    [undefined, 240],
    ['tall', 240],
    [50, 120],
    ['333.6', 334],
    [5000, 720],
  ])('clamps the map height %j to %d', (height, expected) => {
    expect(clampMapHeight(height)).toBe(expected);
  });

  it.each([
    ['a quoted pair', '"48.8584, 2.2945"', { lat: 48.8584, lng: 2.2945, label: 'Tower' }],
    ['a bracketed list', '[48.8584, 2.2945]', { lat: 48.8584, lng: 2.2945, label: 'Tower' }],
    ['the lines of a list', ['48.8584', '2.2945'], { lat: 48.8584, lng: 2.2945, label: 'Tower' }],
    ['a map link', 'https://www.openstreetmap.org/#map=12/48.8584/2.2945', { lat: 48.8584, lng: 2.2945, label: 'Tower' }],
    ['a place name', 'Paris', null],
    ['nothing', undefined, null],
  ])('reads the front matter location from %s', (_case, value, expected) => {
    expect(parseFrontMatterLocation(value, 'Tower')).toEqual(expected);
  });
});
