import { describe, expect, it } from 'vitest';
import { buildTrack, greatCircleM, placesToGeoJson, trackSplits, trackToGpx, type RawSample } from './geoTrackIO';
import type { Track } from './geoTrack';

const START = Date.parse('2026-05-01T08:00:00Z');
// A straight run northwards: `metres` per step, one step every `seconds`.
function run(steps: number, metres: number, seconds: number, extra: (index: number) => Partial<RawSample> = () => ({})): RawSample[] {
  return Array.from({ length: steps + 1 }, (_value, index) => ({ lat: 47 + (index * metres) / 111_195, lng: 8, timeMs: START + index * seconds * 1000, ...extra(index) }));
}

describe('track builder', () => {
  // The climb counts in steps of 3 m from the last counted height: the final 2 m of the 50 m stay uncounted.
  it('sums distance, time, speeds, climbing and sensors of a steady run', () => {
    const track = buildTrack(run(100, 10, 4, (index) => ({ ele: 400 + index / 2, hr: 140 + (index % 3), powerW: index % 2 ? 200 : 0 })), { fileName: ' run.gpx ', calories: 300 })!;
    expect(track.distanceM).toBeCloseTo(1000, -1);
    expect(track).toMatchObject({ durationSec: 400, movingSec: 400, avgSpeedMs: 2.5, elevationGainM: 48, elevationLossM: 0, minEleM: 400, maxEleM: 450, avgHr: 141, maxHr: 142, avgPowerW: 200, maxPowerW: 200, calories: 300, fileName: 'run.gpx', startedAt: '2026-05-01T08:00:00.000Z' });
    expect(track.maxSpeedMs).toBeCloseTo(2.5, 1);
    expect(track.ptDt).toHaveLength(101);
    expect(track.ptSpd!.every((speed) => Math.abs(speed - 2.5) < 0.05)).toBe(true);
  });

  it('drops a GPS spike 5 km off between two fixes a second apart, and adds no distance for it', () => {
    const samples = run(20, 3, 1);
    samples.splice(10, 0, { lat: samples[10]!.lat + 5000 / 111_195, lng: 8, timeMs: samples[9]!.timeMs! + 500 });
    const track = buildTrack(samples)!;
    expect(track.points).toHaveLength(21);
    expect(track.distanceM).toBe(60);
  });

  it('counts no moving time for a 90-second pause and starts a new run for the maximum speed there', () => {
    const before = run(30, 5, 2);
    const after = run(30, 5, 2).map((sample) => ({ ...sample, lat: sample.lat + 150 / 111_195, timeMs: sample.timeMs! + 60_000 + 90_000 }));
    const track = buildTrack([...before, ...after])!;
    expect(track.movingSec).toBe(120);
    expect(track.durationSec).toBe(210);
    expect(track.maxSpeedMs).toBeCloseTo(2.5, 1);
  });

  it('keeps at most 2,000 points of a long recording, first, last, lowest and highest among them', () => {
    const samples = run(4999, 5, 1, (index) => ({ lng: 8 + Math.sin(index / 40) / 1000, ele: index === 1234 ? 900 : index === 4321 ? 100 : 500 + Math.sin(index / 100) * 20 }));
    const track = buildTrack(samples)!;
    expect(track.points.length).toBeLessThanOrEqual(2000);
    expect(track.points.length).toBeGreaterThan(200);
    expect(track.points[0]!.slice(0, 2)).toEqual([47, 8]);
    expect(track.points.some((point) => point[2] === 900)).toBe(true);
    expect(track.points.some((point) => point[2] === 100)).toBe(true);
    expect(track.ptDt).toHaveLength(track.points.length);
  });

  it.each([
    ['one sample and no waypoints', [{ lat: 1, lng: 2 }], undefined, null],
    ['invalid coordinates only', [{ lat: 95, lng: 2 }, { lat: Number.NaN, lng: 2 }], undefined, null],
  ])('gives nothing for %s', (_case, samples, waypoints, expected) => {
    expect(buildTrack(samples, { waypoints })).toEqual(expected);
  });

  it('keeps waypoints alone, cleaned, and drops values past their limits', () => {
    const track = buildTrack([{ lat: 1, lng: 2, hr: 300, ele: 30_000 }], { waypoints: [{ lat: 1.123456, lng: 2, name: '  Summit\n hut ', ele: 2345.67 }, { lat: 200, lng: 0 }] })!;
    expect(track.waypoints).toEqual([{ lat: 1.12346, lng: 2, name: 'Summit hut', ele: 2345.7 }]);
    expect(track.points).toEqual([[1, 2]]);
    expect(track).not.toHaveProperty('avgHr');
    expect(track).not.toHaveProperty('maxEleM');
  });
});

describe('splits', () => {
  const timed = (metres: number, step: number): Track => {
    const samples = run(Math.round(metres / step), step, step / 3);
    return buildTrack(samples)!;
  };

  it('cuts a 5.4 km run into five kilometres and a sixth of 0.4 km', () => {
    const splits = trackSplits(timed(5400, 10));
    expect(splits.map((split) => split.label)).toEqual(['1 km', '2 km', '3 km', '4 km', '5 km', '0.4 km']);
    expect(splits[0]!.distM).toBe(1000);
    expect(splits[0]!.durationSec).toBe(333);
    expect(splits[5]!.distM).toBeCloseTo(400, -1);
  });

  it('labels miles in imperial units, and gives none for a 240 m walk or a track without times', () => {
    expect(trackSplits(timed(5400, 10), 'imperial').map((split) => split.label)).toEqual(['1 mi', '2 mi', '3 mi', '0.4 mi']);
    expect(trackSplits(timed(240, 10))).toEqual([]);
    expect(trackSplits({ points: [[47, 8], [47.01, 8]], waypoints: [] })).toEqual([]);
  });
});

describe('writers', () => {
  const track: Track = {
    points: [[47, 8, 400], [47.001, 8, 401.5]], waypoints: [{ lat: 47, lng: 8, name: 'Start & "go"', ele: 400 }],
    startedAt: '2026-05-01T08:00:00.000Z', ptDt: [0, 30], ptHr: [120, 0], ptPwr: [0, 210], calories: 12, distanceM: 111,
  };

  it('writes GPX 1.1 with the heart-rate extension only when the track has heart rate', () => {
    const gpx = trackToGpx(track, 'Morning <run>');
    expect(gpx.split('\n').slice(0, 4)).toEqual([
      '<?xml version="1.0" encoding="UTF-8"?>',
      '<gpx version="1.1" creator="Tessellarium" xmlns="http://www.topografix.com/GPX/1/1" xmlns:gpxtpx="http://www.garmin.com/xmlschemas/TrackPointExtension/v1">',
      '  <metadata>',
      '    <name>Morning &lt;run&gt;</name>',
    ]);
    expect(gpx).toContain('<name>Start &amp; &quot;go&quot;</name>');
    expect(gpx).toContain('        <time>2026-05-01T08:00:30.000Z</time>');
    expect(gpx).toContain('<gpxtpx:hr>120</gpxtpx:hr>');
    expect(gpx).toContain('<power>210</power>');
    expect(gpx.endsWith('</gpx>\n')).toBe(true);
    expect(trackToGpx({ points: [[1, 2], [1.1, 2]], waypoints: [] })).not.toContain('gpxtpx');
  });

  it('writes tracks as lines with their waypoints and other places as points', () => {
    const json = JSON.parse(placesToGeoJson([
      { title: 'Run', kind: 'journal', location: { lat: 47, lng: 8, label: 'Park' }, tags: ['sport'], createdAt: '2026-05-01', track },
      { location: { lat: 46.9, lng: 7.4 } },
    ])) as { features: { geometry: { type: string; coordinates: unknown }; properties: Record<string, unknown> }[] };
    expect(json.features.map((feature) => feature.geometry.type)).toEqual(['LineString', 'Point', 'Point']);
    expect(json.features[0]!.geometry.coordinates).toEqual([[8, 47, 400], [8, 47.001, 401.5]]);
    expect(json.features[0]!.properties).toMatchObject({ name: 'Run', kind: 'journal', place: 'Park', tags: ['sport'], distanceMeters: 111, calories: 12 });
    expect(json.features[1]!.properties).toEqual({ name: 'Start & "go"', kind: 'waypoint', parentTrack: 'Run' });
    expect(json.features[2]!.properties).toMatchObject({ name: 'Untitled', kind: 'note' });
  });

  it('measures great-circle distance on the mean Earth sphere', () => {
    expect(greatCircleM(0, 0, 0, 1)).toBeCloseTo(111_195, -1);
  });
});
