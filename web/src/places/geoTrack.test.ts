import { describe, expect, it } from 'vitest';
import {
  decodeIntegers, encodeIntegers, formatSplitDuration, formatTrackDistance, formatTrackDuration, formatTrackPace, formatTrackSpeed, formatTrackSummaryLine,
  formatTrackTemp, mapFenceBodyWithTrack, trackBounds, parseMapFenceWithTrack, parseMapTrack, serializeMapTrack, type Track, type TrackPoint,
} from './geoTrack';

const at = (value: number, digits: number) => Math.round(value * 10 ** digits) / 10 ** digits;
const line = (count: number, withEle = false): TrackPoint[] => Array.from({ length: count }, (_value, index) => {
  const [lat, lng] = [at(38.7 + index / 1e4, 5), at(-9.1 - index / 1e4, 5)];
  return withEle ? [lat, lng, at(10 + index / 10, 1)] : [lat, lng];
});

describe('integer encoding', () => {
  it.each([
    [[0], 'A'],
    [[-1], 'B'],
    [[16], 'gB'],
    [[3_870_000, -910_000, 0, -1], null],
  ])('%j encodes as %s and reads back', (values, text) => {
    const encoded = encodeIntegers(values);
    if (text !== null) expect(encoded).toBe(text);
    expect(decodeIntegers(encoded, values.length)).toEqual(values);
  });

  it.each([
    ['A*', 'a character outside the alphabet'],
    ['g', 'text that ends inside a number'],
    ['AAA', 'more numbers than expected'],
    ['gggggggggggB', 'a multiplier above 2^45'],
  ])('refuses %j: %s', (text) => {
    expect(decodeIntegers(text, 2)).toBeNull();
  });
});

describe('stored tracks', () => {
  it('keeps up to 180 points as a plain list and encodes longer ones, elevations and per-point lists included', () => {
    const plain = JSON.parse(serializeMapTrack({ points: line(180), waypoints: [] })) as Record<string, unknown>;
    expect(Object.keys(plain)).toEqual(['p']);

    const points = line(181, true);
    const track: Track = { points, waypoints: [], ptDt: points.map((_point, index) => index * 2), ptSpd: points.map(() => 2.5) };
    const text = serializeMapTrack(track);
    expect(Object.keys(JSON.parse(text) as object).sort()).toEqual(['de', 'ee', 'pe', 'se']);
    const back = parseMapTrack(text)!;
    expect(back.points).toEqual(points);
    expect(back.ptDt).toEqual(track.ptDt);
    expect(back.ptSpd).toEqual(track.ptSpd);
  });

  it('stores only the first 2,000 points of a long track', () => {
    const back = parseMapTrack(serializeMapTrack({ points: line(5000), waypoints: [] }))!;
    expect(back.points).toHaveLength(2000);
    expect(back.points[1999]).toEqual(line(2000)[1999]);
  });

  it('leaves a point without elevation where the stored elevation is the missing mark', () => {
    const pe = encodeIntegers([3_870_000, -910_000, 10, -10]);
    const ee = encodeIntegers([1000, -121_000]);
    expect(parseMapTrack(JSON.stringify({ pe, ee }))!.points).toEqual([[38.7, -9.1, 100], [38.7001, -9.1001]]);
  });

  it('keeps fields within their limits and drops the rest', () => {
    const track = parseMapTrack(JSON.stringify({
      p: [[1, 2, 25_000], [1.5, 2.5, 100.04], 'x', [91, 0]],
      w: [[1, 2, '  Top \n of hill ', 300], [200, 0, 'off the map'], [1, 2, '', 5]],
      d: 1234, g: -5, t: 0, mt: 600, as: 3.14159, ms: 400, ah: 10, at: 21.26, cal: 60_000, s: 'not a date', n: '  run.gpx ',
      hr: [120, 130], pw: [0, 0], sp: [1, 2, 3],
    }))!;
    expect(track.points).toEqual([[1, 2], [1.5, 2.5, 100]]);
    expect(track.waypoints).toEqual([{ lat: 1, lng: 2, name: 'Top of hill', ele: 300 }, { lat: 1, lng: 2, ele: 5 }]);
    expect(track).toMatchObject({ distanceM: 1234, movingSec: 600, avgSpeedMs: 3.14, avgTempC: 21.3, fileName: 'run.gpx', ptHr: [120, 130] });
    for (const dropped of ['elevationGainM', 'durationSec', 'maxSpeedMs', 'avgHr', 'calories', 'startedAt', 'ptPwr', 'ptSpd']) expect(track).not.toHaveProperty(dropped);
  });

  it.each([
    ['text that is not JSON', 'not json'],
    ['a JSON value that is no object', '[1,2]'],
    ['one point and no waypoints', '{"p":[[1,2]]}'],
    ['an odd count of encoded numbers', '{"pe":"AAA"}'],
    ['an encoded point off the map', JSON.stringify({ pe: encodeIntegers([9_100_000, 0, 0, 0]) })],
    ['more than 131,072 characters', JSON.stringify({ p: [[1, 2], [3, 4]], pad: 'x'.repeat(131_072) })],
  ])('finds no track in %s', (_case, text) => {
    expect(parseMapTrack(text)).toBeNull();
  });
});

describe('map blocks with a track', () => {
  it('writes the place and the track and reads both back, backtick runs in the track defused', () => {
    const track: Track = { points: line(2), waypoints: [{ lat: 1, lng: 2, name: 'a ```b' }], distanceM: 500 };
    const body = mapFenceBodyWithTrack({ lat: 38.7, lng: -9.1, label: 'Walk' }, track);
    expect(body.split('\n').slice(0, 2)).toEqual(['38.7, -9.1', 'Walk']);
    expect(body).not.toContain('```');
    expect(parseMapFenceWithTrack(body)).toEqual({ place: { lat: 38.7, lng: -9.1, label: 'Walk' }, track: { ...track, waypoints: [{ lat: 1, lng: 2, name: 'a ``b' }] } });
  });

  it('keeps the place when the track cannot be read, and gives nothing without a place', () => {
    expect(parseMapFenceWithTrack('38.7, -9.1\ntrack: {broken\nLabel')).toEqual({ place: { lat: 38.7, lng: -9.1, label: 'Label' } });
    expect(parseMapFenceWithTrack(`somewhere\ntrack: ${serializeMapTrack({ points: line(2), waypoints: [] })}`)).toBeNull();
  });
});

describe('track figures', () => {
  it.each([
    ['1234 m', formatTrackDistance(1234), '1.2 km'],
    ['123,456 m', formatTrackDistance(123_456), '123 km'],
    ['a negative distance', formatTrackDistance(-3), '0 m'],
    ['100 m in feet', formatTrackDistance(100, 'imperial'), '328 ft'],
    ['5000 m in miles', formatTrackDistance(5000, 'imperial'), '3.1 mi'],
    ['10 m/s', formatTrackSpeed(10), '36.0 km/h'],
    ['no speed', formatTrackSpeed(0), ''],
    ['a 5:30 pace', formatTrackPace(1000 / 330), '5:30 /km'],
    ['a crawl', formatTrackPace(0.1), ''],
    ['20 seconds', formatTrackDuration(20), '1m'],
    ['an hour', formatTrackDuration(3600), '1h'],
    ['5430 seconds', formatTrackDuration(5430), '1h 31m'],
    ['a 5:30 pace in miles', formatTrackPace(1000 / 330, 'imperial'), '8:51 /mi'],
    ['21.6 °C', formatTrackTemp(21.6), '22 \u00B0C'],
    ['21.6 °C in Fahrenheit', formatTrackTemp(21.6, 'imperial'), '71 \u00B0F'],
    ['a split of 5:07', formatSplitDuration(307), '5:07'],
    ['a split over an hour', formatSplitDuration(3725), '1:02:05'],
    ['a split of nothing', formatSplitDuration(0), '0:00'],
    ['a split of no number', formatSplitDuration(Number.NaN), '0:00'],
  ])('shows %s as the expected text', (_case, shown, expected) => {
    expect(shown).toBe(expected);
  });

  it.each([
    [{ distanceM: 5400, elevationGainM: 42, movingSec: 1800, durationSec: 2000 }, '5.4 km · +42 m · 30m · 5:33 /km'],
    [{ distanceM: 40_000, durationSec: 3600 }, '40.0 km · 1h · 40.0 km/h'],
    [{ distanceM: 40_000, durationSec: 3600, avgSpeedMs: 2 }, '40.0 km · 1h · 8:20 /km'],
    [{ waypoints: [{ lat: 1, lng: 2 }] }, '1 waypoint'],
    [{}, '0 waypoints'],
  ])('%j sums up as %j', (fields, expected) => {
    expect(formatTrackSummaryLine({ points: line(2), waypoints: [], ...fields })).toBe(expected);
  });

  it('bounds a track by its points and waypoints, and nothing when it has neither', () => {
    expect(trackBounds({ points: [[47, 8, 400], [46.5, 8.4]], waypoints: [{ lat: 47.2, lng: 7.9 }] })).toEqual([[7.9, 46.5], [8.4, 47.2]]);
    expect(trackBounds({ points: [], waypoints: [] })).toBeNull();
  });
});
