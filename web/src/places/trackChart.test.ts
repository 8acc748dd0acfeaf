import { describe, expect, it } from 'vitest';
import type { Track } from './geoTrack';
import { chartModes, chartSeries, cumulativeDistances, nearestSample } from './trackChart';

// Three points along a meridian, 0.001° (about 111 m) apart.
const track: Track = {
  points: [
    [47, 8, 400],
    [47.001, 8, 448],
    [47.002, 8, 424],
  ],
  waypoints: [],
  ptSpd: [0, 3, 2],
};

describe('track chart', () => {
  it.each([
    [-5, 0],
    [0, 0],
    [40, 0],
    [60, 1],
    [111, 1],
    [160, 1],
    [170, 2],
    [190, 2],
    [1000, 2],
  ])('the sample nearest %i m is %i', (distance, index) => {
    expect(nearestSample([0, 111, 222], distance)).toBe(index);
  });

  it('draws elevation between its extremes and speed from zero, across the whole width', () => {
    const distances = cumulativeDistances(track);
    expect(distances[2]).toBeCloseTo(222.4, 1);
    expect(chartSeries(track, 'elevation', distances)).toEqual({ line: 'M0,54 L320,6 L640,30', area: 'M0,54 L320,6 L640,30 L640,60 L0,60 Z', min: 400, max: 448 });
    expect(chartSeries(track, 'speed', distances)?.line).toBe('M0,54 L320,6 L640,22');
    expect(chartSeries(track, 'hr', distances)).toBeNull();
  });

  it('offers the series the track has at least two samples of', () => {
    expect(chartModes(track)).toEqual(['elevation', 'speed']);
    expect(chartModes({ points: [[47, 8], [47.1, 8, 5]], waypoints: [], ptHr: [120, 130], ptPwr: [0, 200] })).toEqual(['hr']);
  });
});
