import { describe, expect, it } from 'vitest';
import { parseMapFenceWithTrack } from '../../../places/geoTrack';
import { buildTrack, placesToGeoJson, trackToGpx } from '../../../places/geoTrackIO';
import { buildZip, type FixtureEntry } from '../../zipTesting';
import { importTime, placeTags, readGoogleMaps, readGpxTracks, readMapFiles, readStrava } from './readPlaces';

const NOW = new Date('2026-06-01T12:00:00.000Z');
const options = { now: () => NOW };
const quiet = () => {};

const gpx = (name: string, time: string, extra = '') =>
  `<?xml version="1.0"?><gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1"><trk><name>${name}</name>${extra}<trkseg>` +
  [0, 1, 2].map((index) => `<trkpt lat="${47 + index * 0.001}" lon="8"><ele>${400 + index * 5}</ele><time>${time.replace('08:00:00', `08:0${index}:00`)}</time></trkpt>`).join('') +
  '</trkseg></trk></gpx>';
const file = (data: string | Uint8Array, name: string) => new File([typeof data === 'string' ? data : new Uint8Array(data)], name);
const zip = (entries: FixtureEntry[], name: string) => file(buildZip(entries), name);
const mapBlock = (body: string) => parseMapFenceWithTrack(/```map\n([\s\S]*?)\n```/.exec(body)![1]!);
const failure = (run: Promise<unknown>) => run.then(() => 'no failure', (error: Error) => error.message);

describe('GPX tracks', () => {
  it('makes a pinned note with its route map, figures and date', async () => {
    const parsed = await readGpxTracks(file(gpx('Morning loop', '2024-05-01T08:00:00Z', '<type>Hiking</type>'), 'loop.gpx'), quiet, options);
    const [note] = parsed.notes;
    expect(note).toMatchObject({ title: 'Morning loop', tags: ['Hiking'], createdAt: '2024-05-01T08:00:00.000Z', updatedAt: '2024-05-01T08:00:00.000Z', trackers: { location: { lat: 47, lng: 8, label: 'Morning loop' } } });
    expect(mapBlock(note!.body)!.track!.points).toHaveLength(3);
    expect(note!.body).toContain('2024-05-01');
    expect(parsed.transforms).toEqual(['Imported 1 GPS track with its route map and location pin.']);
    expect(parsed.source).toBe('gpx');
  });

  it.each([
    ['a date past 2099', '2150-01-01T08:00:00Z', NOW.toISOString()],
    ['a date before 1970', '1960-01-01T08:00:00Z', NOW.toISOString()],
    ['the last day before 2100', '2099-12-31T08:00:00Z', '2099-12-31T08:00:00.000Z'],
  ])('dates a track with %s by the import when it falls outside 1970 to 2100', async (_case, time, expected) => {
    const parsed = await readGpxTracks(file(gpx('Run', time), 'run.gpx'), quiet, options);
    expect(parsed.notes[0]!.createdAt).toBe(expected);
  });

  it.each([
    ['a DOCTYPE with nested entities', '<?xml version="1.0"?><!DOCTYPE gpx [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;&a;">]><gpx><trk><name>&b;</name></trk></gpx>', 'This XML file contains a DOCTYPE declaration and was refused for safety.'],
    ['a KML file picked as GPX', '<kml><Document/></kml>', 'This file is not a valid GPX file. Pick a .gpx file or a .zip of .gpx files.'],
    ['broken XML', '<gpx><trk></gpx>', 'This file is not a valid GPX file. Pick a .gpx file or a .zip of .gpx files.'],
  ])('refuses %s with the source\'s words', async (_case, text, message) => {
    expect(await failure(readGpxTracks(file(text, 'x.gpx'), quiet, options))).toBe(message);
  });

  it('files the tracks of a zip in its folders, counts a bad file, and refuses a zip without any', async () => {
    const parsed = await readGpxTracks(
      zip([{ name: 'export/2024/Alps/a.gpx', data: gpx('A', '2024-07-01T08:00:00Z') }, { name: 'export/2024/b.gpx', data: gpx('B', '2024-07-02T08:00:00Z') }, { name: 'export/bad.gpx', data: '<gpx>' }], 'tracks.zip'),
      quiet,
      options,
    );
    expect(parsed.notes.map((note) => [note.title, note.folderPath])).toEqual([['A', ['2024', 'Alps']], ['B', ['2024']]]);
    expect(parsed.folders!.map((folder) => folder.name).sort()).toEqual(['2024', 'Alps']);
    expect(parsed.transforms).toContain('Rebuilt 2 lists as folders (2 notes filed).');
    expect(parsed.warnings).toEqual(['Skipped 1 unreadable track or point.']);
    expect(await failure(readGpxTracks(zip([{ name: 'readme.txt', data: 'hi' }], 'x.zip'), quiet, options))).toBe('No .gpx files were found inside that .zip archive.');
  });
});

describe('Strava archive', () => {
  const csv = [
    'Activity ID,Activity Date,Activity Name,Activity Type,Activity Description,Elapsed Time,Distance,Filename,Calories,Distance',
    '1,"Mar 4, 2024, 7:12:09 AM",Lunch ride,Ride,Windy,3600,20.5,activities/1.gpx,512,20500',
    '2,"Mar 5, 2024, 6:00:00 PM",Track session,Run,Intervals,1800,5.0,activities/2.fit.gz,300,5000',
    '3,"Mar 6, 2024, 6:00:00 PM",Yoga,Workout,,900,,,,',
  ].join('\n');

  it('takes titles, dates, sports and descriptions from activities.csv; .fit activities come without a trail', async () => {
    const parsed = await readStrava(
      zip([{ name: 'export_1/activities.csv', data: csv }, { name: 'export_1/activities/1.gpx', data: gpx('Garmin name', '2024-03-04T07:12:09Z') }, { name: 'export_1/activities/2.fit.gz', data: 'FIT' }], 'export_1.zip'),
      quiet,
      options,
    );
    const byTitle = Object.fromEntries(parsed.notes.map((note) => [note.title, note]));
    expect(Object.keys(byTitle).sort()).toEqual(['Lunch ride', 'Track session', 'Yoga']);
    expect(byTitle['Lunch ride']).toMatchObject({ tags: ['Ride'], createdAt: '2024-03-04T07:12:09.000Z', folderPath: ['Strava'], trackers: { location: { lat: 47, lng: 8 } } });
    expect(byTitle['Lunch ride']!.body).toContain('Windy');
    expect(mapBlock(byTitle['Lunch ride']!.body)!.track!.calories).toBe(512);
    expect(byTitle['Track session']).toMatchObject({ tags: ['Run'], createdAt: '2024-03-05T18:00:00.000Z', folderPath: ['Strava'], body: '5.0 km · 30m · 300 kcal\n\nIntervals' });
    expect(byTitle['Track session']!.trackers).toBeUndefined();
    expect(parsed.warnings).toEqual(['1 activity used a binary .fit or .tcx track file; imported its title, date, stats and description without a trail map.']);
  });

  it('refuses an archive with neither activities nor tracks', async () => {
    expect(await failure(readStrava(zip([{ name: 'profile.csv', data: 'a,b' }], 'export.zip'), quiet, options))).toMatch(/^No Strava activities or GPX tracks were found\./);
  });
});

describe('Google Maps', () => {
  const savedPlaces = JSON.stringify({
    type: 'FeatureCollection',
    features: [{ type: 'Feature', geometry: { type: 'Point', coordinates: [2.2945, 48.8584] }, properties: { date: '2023-09-01T10:00:00Z', google_maps_url: 'https://maps.google.com/?cid=1', location: { name: 'Eiffel Tower', address: 'Paris' } } }],
  });
  const list = 'Title,Note,URL\nCafe,Good coffee,"https://www.google.com/maps/place/Cafe/@48.85,2.35,17z"\nBakery,,https://www.google.com/maps/place/Bakery/data=!4m2\n';

  it('turns a CSV row whose link has no coordinates into a note with its link, and counts it', async () => {
    const parsed = await readGoogleMaps(file(list, 'Want to go.csv'), quiet, options);
    expect(parsed.notes.map((note) => [note.title, note.folderPath, note.trackers ? 'pinned' : 'unpinned'])).toEqual([['Cafe', ['Want to go'], 'pinned'], ['Bakery', ['Want to go'], 'unpinned']]);
    expect(parsed.notes[1]!.body).toBe('<https://www.google.com/maps/place/Bakery/data=!4m2>');
    expect(parsed.warnings).toEqual(['1 Google Maps CSV row had no coordinates in its link; imported it as a note with its Google Maps link.']);
  });

  it('reads a Takeout zip: each list a folder named after its file, other products\' files passed over', async () => {
    const parsed = await readGoogleMaps(
      zip([{ name: 'Takeout/Maps (your places)/Saved Places.json', data: savedPlaces }, { name: 'Takeout/Saved/Want to go.csv', data: list }, { name: 'Takeout/Profile/Profile.json', data: '{"name":"me"}' }], 'takeout.zip'),
      quiet,
      options,
    );
    expect(parsed.notes.map((note) => [note.title, note.folderPath])).toEqual([['Eiffel Tower', ['Saved Places']], ['Cafe', ['Want to go']], ['Bakery', ['Want to go']]]);
    expect(parsed.notes[0]).toMatchObject({ createdAt: '2023-09-01T10:00:00.000Z', trackers: { location: { lat: 48.8584, lng: 2.2945 } } });
    expect(parsed.notes[0]!.body).toContain('Paris');
    expect(parsed.warnings).not.toContain('Skipped 1 unreadable track or point.');
    expect(await failure(readGoogleMaps(zip([{ name: 'Takeout/Profile/Profile.json', data: '{}' }], 'takeout.zip'), quiet, options))).toMatch(/^No Google Maps places found\./);
  });
});

describe('KML, KMZ and GeoJSON', () => {
  const kml = (document: string, place: string) =>
    `<kml xmlns="http://www.opengis.net/kml/2.2"><Document><name>${document}</name><Folder><name>Food</name><Placemark><name>${place}</name><Point><coordinates>13.4,52.5</coordinates></Point></Placemark></Folder></Document></kml>`;

  it('reads a .kmz with "doc.kml" first and files its items in a folder named after the file', async () => {
    const parsed = await readMapFiles(zip([{ name: 'a.kml', data: kml('Other', 'Second') }, { name: 'doc.kml', data: kml('Berlin', 'First') }], 'Trip.kmz'), quiet, 'organic-maps', options);
    expect(parsed.notes.map((note) => [note.title, note.folderPath])).toEqual([['First', ['Trip', 'Berlin', 'Food']], ['Second', ['Trip', 'Other', 'Food']]]);
    expect(parsed.source).toBe('organic-maps');
  });

  it('reads the lists of a zip: a .kmz inside in a folder of its name, a .gpx in the zip\'s own folders, a damaged .kmz counted', async () => {
    const kmz = buildZip([{ name: 'doc.kml', data: kml('Berlin', 'Museum') }]);
    const parsed = await readMapFiles(
      zip([{ name: 'lists/Holiday.kmz', data: kmz }, { name: 'lists/Broken.kmz', data: 'PK not a zip' }, { name: 'lists/runs/loop.gpx', data: gpx('Loop', '2024-05-01T08:00:00Z') }, { name: 'lists/readme.txt', data: 'hi' }], 'organic.zip'),
      quiet,
      'organic-maps',
      options,
    );
    expect(parsed.notes.map((note) => [note.title, note.folderPath])).toEqual([['Museum', ['Holiday', 'Berlin', 'Food']], ['Loop', ['runs']]]);
    expect(parsed.transforms).toEqual(['Imported 1 GPS track with its route map and location pin.', 'Imported 1 place pinned on the Places map.', 'Rebuilt 4 lists as folders (2 notes filed).']);
    expect(parsed.warnings).toEqual(['Skipped 1 unreadable track or point.']);
  });

  it.each([
    ['organic-maps', 'No Organic Maps bookmarks or tracks found. Export a bookmark list as .kmz, .kml, or .gpx and drop it here.'],
    ['kml-geojson', 'This file is not a valid KML, KMZ, or GeoJSON map file.'],
  ] as const)('%s refuses a file that is no map', async (source, message) => {
    expect(await failure(readMapFiles(file('{"hello":1}', 'notes.json'), quiet, source, options))).toBe(message);
  });

  it('refuses a map file whose items all lack coordinates', async () => {
    const text = '<kml><Document><Placemark><name>Nowhere</name></Placemark></Document></kml>';
    expect(await failure(readMapFiles(file(text, 'empty.kml'), quiet, 'kml-geojson', options))).toBe('No tracks or places with coordinates were found in this file.');
  });
});

describe('reading the app\'s own exports back', () => {
  const samples = [0, 1, 2, 3].map((index) => ({ lat: 46.5 + index * 0.002, lng: 7.9, ele: 1200 + index * 10, timeMs: Date.parse('2025-08-10T06:00:00Z') + index * 60_000 }));
  const track = buildTrack(samples, { waypoints: [{ lat: 46.5, lng: 7.9, name: 'Hut' }] })!;

  it('gives the same names, tags and dates from the places GeoJSON export', async () => {
    const exported = placesToGeoJson([
      { title: 'Ridge walk', kind: 'note', location: { lat: 46.5, lng: 7.9, label: 'Ridge walk' }, tags: ['hike', 'alps'], createdAt: '2025-08-10T06:00:00.000Z', track },
      { title: 'Lake', kind: 'note', location: { lat: 46.7, lng: 7.8, label: 'Lake' }, tags: ['swim'], createdAt: '2024-06-01T09:30:00.000Z' },
    ]);
    const parsed = await readMapFiles(file(exported, 'tessellarium-places-2026-06-01.geojson'), quiet, 'kml-geojson', options);
    expect(parsed.notes.map((note) => [note.title, note.tags, note.createdAt])).toEqual([
      ['Ridge walk', ['hike', 'alps'], '2025-08-10T06:00:00.000Z'],
      ['Lake', ['swim'], '2024-06-01T09:30:00.000Z'],
    ]);
    // The waypoint goes back onto its route instead of becoming a place of its own.
    expect(mapBlock(parsed.notes[0]!.body)!.track!.waypoints).toEqual([{ lat: 46.5, lng: 7.9, name: 'Hut' }]);
  });

  it('gives the same name and date from a track\'s GPX export', async () => {
    const parsed = await readGpxTracks(file(trackToGpx(track, 'Ridge walk'), 'ridge-walk.gpx'), quiet, options);
    expect(parsed.notes.map((note) => [note.title, note.tags, note.createdAt])).toEqual([['Ridge walk', [], '2025-08-10T06:00:00.000Z']]);
    expect(mapBlock(parsed.notes[0]!.body)!.track!.points).toHaveLength(4);
  });
});

describe('dates and tags of an imported item', () => {
  it.each([
    ['2024-01-01T00:00:00Z', '2024-01-01T00:00:00.000Z'],
    ['2100-01-01T00:00:00Z', NOW.toISOString()],
    ['1970-01-01T00:00:00Z', '1970-01-01T00:00:00.000Z'],
    ['not a date', NOW.toISOString()],
    [undefined, NOW.toISOString()],
  ])('%s is kept only inside 1970 to 2100', (value, expected) => {
    expect(importTime(value, NOW)).toBe(expected);
  });

  it('cleans tags and keeps each once whatever its case', () => {
    expect(placeTags(['Hiking', ' #hiking '], ['Trail, run', undefined, ''], ['HIKING', 'Alps'])).toEqual(['Hiking', 'Trail run', 'Alps']);
  });
});
