import { describe, expect, it } from 'vitest';
import { groupPins, idsInView, initialView, samePlace } from './placesMapModel';

const size = { width: 400, height: 300 };

describe('places map', () => {
  it.each([
    ['no items: the world', [], null, { center: [10, 25], zoom: 1.6 }],
    ['one item: street level', [{ id: 'a', lat: 46.9, lng: 7.4 }], null, { center: [7.4, 46.9], zoom: 12 }],
    ['items a few metres apart: street level at the first', [{ id: 'a', lat: 46.9, lng: 7.4 }, { id: 'b', lat: 46.9001, lng: 7.4001 }], null, { center: [7.4, 46.9], zoom: 12 }],
    [
      'spread items with a track: their bounds, tracks included, padded by a fifth of the smaller side',
      [{ id: 'a', lat: 46.9, lng: 7.4 }, { id: 'b', lat: 47.3, lng: 8.5, points: [[47.3, 8.5], [47.6, 8.9]] as [number, number][] }],
      null,
      { bounds: [[7.4, 46.9], [8.9, 47.6]], padding: 60, maxZoom: 14 },
    ],
    ['the focused place', [{ id: 'a', lat: 46.9, lng: 7.4 }, { id: 'b', lat: 47.3, lng: 8.5 }], 'b', { center: [8.5, 47.3], zoom: 13 }],
    [
      'the focused track: its bounds',
      [{ id: 'a', lat: 46.9, lng: 7.4 }, { id: 'b', lat: 47.3, lng: 8.5, points: [[47.3, 8.5], [47.6, 8.9]] as [number, number][] }],
      'b',
      { bounds: [[8.5, 47.3], [8.9, 47.6]], padding: 72, maxZoom: 15 },
    ],
  ])('starts at %s', (_case, items, focused, expected) => {
    expect(initialView(items, focused, size)).toEqual(expected);
  });

  it('clamps the padding to 16…64 pixels', () => {
    const items = [{ id: 'a', lat: 1, lng: 1 }, { id: 'b', lat: 2, lng: 2 }];
    expect(initialView(items, null, { width: 40, height: 900 })).toMatchObject({ padding: 16 });
    expect(initialView(items, null, { width: 2000, height: 900 })).toMatchObject({ padding: 64 });
  });

  it('groups pins within 44 pixels of a group\'s seed, in id order, and drops those far off screen', () => {
    const groups = groupPins(
      [
        { id: 'd', x: 100, y: 100 },
        { id: 'b', x: 140, y: 100 },
        { id: 'a', x: 180, y: 100 },
        { id: 'c', x: 300, y: 200 },
        { id: 'e', x: -70, y: 10 },
        { id: 'f', x: -60, y: 10 },
      ],
      size,
    );
    // "a" seeds the first group; "b" lies 40 px from it and joins; "d" lies 80 px from "a" and 40 px
    // from "b", but only seeds count, so it seeds a group of its own.
    expect(groups.map(({ key, ids, x, y }) => ({ key, ids, x, y }))).toEqual([
      { key: 'c:a|b', ids: ['a', 'b'], x: 180, y: 100 },
      { key: 'c', ids: ['c'], x: 300, y: 200 },
      { key: 'd', ids: ['d'], x: 100, y: 100 },
      { key: 'f', ids: ['f'], x: -60, y: 10 },
    ]);
  });

  it('tells items a few metres apart from a real group', () => {
    expect(samePlace([{ id: 'a', lat: 47, lng: 8 }, { id: 'b', lat: 47.0002, lng: 8.0001 }])).toBe(true);
    expect(samePlace([{ id: 'a', lat: 47, lng: 8 }, { id: 'b', lat: 47.001, lng: 8 }])).toBe(false);
  });

  it('reports the items in view, across the date line too', () => {
    const items = [
      { id: 'fiji', lat: -17.7, lng: 178.1 },
      { id: 'samoa', lat: -13.8, lng: -171.8 },
      { id: 'bern', lat: 46.9, lng: 7.4 },
    ];
    expect(idsInView(items, [[170, -30], [190, 0]])).toEqual(['fiji', 'samoa']);
    expect(idsInView(items, [[0, 40], [10, 50]])).toEqual(['bern']);
    expect(idsInView(items, [[-200, -80], [200, 80]])).toEqual(['fiji', 'samoa', 'bern']);
  });
});
