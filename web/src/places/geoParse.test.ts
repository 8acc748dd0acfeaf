import { strToU8, zipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { TrackThinner, kmlOfKmz, parseGeoJson, parseGoogleMapsCsv, parseGpxXml, parseKmlXml, parseSingleGeoFileForEditor, RouteFileTooLarge } from './geoParse';
import { trackToGpx } from './geoTrackIO';

const GPX = `\uFEFF<?xml version="1.0"?>
<gpx version="1.1" creator="x" xmlns="http://www.topografix.com/GPX/1/1" xmlns:ns3="http://www.garmin.com/xmlschemas/TrackPointExtension/v1">
  <metadata><name>Lake loop</name><time>2026-05-01T07:00:00Z</time></metadata>
  <wpt lat="47.0005" lon="8.0005"><name>Bench &amp; view</name><ele>410</ele></wpt>
  <trk><name>Morning</name><type>running</type><desc><![CDATA[<p>Easy&nbsp;pace</p><script>x()</script><br/>Done]]></desc>
    <trkseg>
      <trkpt lat="47.0000" lon="8.0000"><ele>400</ele><time>2026-05-01T08:00:00Z</time><extensions><ns3:TrackPointExtension><ns3:hr>120</ns3:hr></ns3:TrackPointExtension></extensions></trkpt>
      <trkpt lat="47.0010" lon="8.0000"><ele>405</ele><time>2026-05-01T08:00:40Z</time><extensions><ns3:TrackPointExtension><ns3:hr>130</ns3:hr></ns3:TrackPointExtension></extensions></trkpt>
      <trkpt lat="47.0020" lon="8.0000"><ele>409</ele><time>2026-05-01T08:01:20Z</time></trkpt>
    </trkseg>
  </trk>
</gpx>`;

describe('GPX', () => {
  it('reads a track with its waypoints, sensors, type and description as text', () => {
    const { items, skippedInvalid } = parseGpxXml(GPX, 'lake.gpx');
    expect(skippedInvalid).toBe(0);
    expect(items).toHaveLength(1);
    const item = items[0]!;
    expect(item).toMatchObject({ kind: 'track', name: 'Morning', activityType: 'running', description: 'Easy pace\n\nDone', createdAt: '2026-05-01T08:00:00.000Z', location: { lat: 47, lng: 8, label: 'Morning' } });
    if (item.kind !== 'track') return;
    expect(item.track.points).toEqual([[47, 8, 400], [47.001, 8, 405], [47.002, 8, 409]]);
    expect(item.track.waypoints).toEqual([{ lat: 47.0005, lng: 8.0005, name: 'Bench & view', ele: 410 }]);
    expect(item.track).toMatchObject({ avgHr: 125, maxHr: 130, durationSec: 80, elevationGainM: 9 });
  });

  it('reads back what the GPX writer wrote', () => {
    const track = (parseGpxXml(GPX).items[0] as { track: Parameters<typeof trackToGpx>[0] }).track;
    const again = parseGpxXml(trackToGpx(track, 'Again')).items[0] as { name: string; track: typeof track };
    expect(again.name).toBe('Again');
    expect(again.track.points).toEqual(track.points);
    expect(again.track.ptHr).toEqual(track.ptHr);
    expect(again.track.waypoints).toEqual(track.waypoints);
  });

  it('gives one place per waypoint, in a folder named after the file, when there is no track', () => {
    const { items } = parseGpxXml('<gpx><metadata><name>Trip</name></metadata><wpt lat="1.5" lon="2.5"><name>Hut</name></wpt><wpt lat="1.123456" lon="2"/><wpt lat="x" lon="2"/></gpx>');
    expect(items.map((item) => [item.name, item.folderPath, item.location])).toEqual([
      ['Hut', ['Trip'], { lat: 1.5, lng: 2.5, label: 'Hut' }],
      ['1.1235, 2.0000', ['Trip'], { lat: 1.12346, lng: 2, label: '1.1235, 2.0000' }],
    ]);
  });

  it.each([
    ['a document type', '<!DOCTYPE gpx [<!ENTITY a "b">]><gpx/>', 'DOCTYPE_REFUSED'],
    ['a declaration written with spaces and in lower case', '< ! doctype gpx><gpx/>', 'DOCTYPE_REFUSED'],
    ['mismatched tags', '<gpx><trk></gpx>', 'XML_PARSE_ERROR'],
    ['nesting deeper than 128', `<gpx>${'<a>'.repeat(130)}${'</a>'.repeat(130)}</gpx>`, 'XML_PARSE_ERROR'],
    ['another root', '<kml/>', 'NOT_GPX'],
  ])('refuses %s', (_case, text, word) => {
    expect(() => parseGpxXml(text)).toThrow(word);
  });
});

const KML = `<kml xmlns="http://www.opengis.net/kml/2.2" xmlns:gx="http://www.google.com/kml/ext/2.2"><Document><name>Saved</name>
  <Folder><name>Walks</name>
    <Placemark><name>Ridge</name><LineString><coordinates>8,47,400 8,47.001,410</coordinates></LineString><Point><coordinates>8,47.0005</coordinates></Point></Placemark>
    <Placemark><name>Recorded</name><gx:Track><when>2026-05-01T08:00:00Z</when><when>2026-05-01T08:01:00Z</when><gx:coord>8 47 400</gx:coord><gx:coord>8 47.001 401</gx:coord></gx:Track></Placemark>
  </Folder>
  <Placemark><name>Cafe</name><address>Main St 1</address><TimeStamp><when>2026-04-01T10:00:00Z</when></TimeStamp><MultiGeometry><Point><coordinates>7.4,46.9</coordinates></Point></MultiGeometry></Placemark>
  <Placemark><name>Nothing</name></Placemark>
</Document></kml>`;

describe('KML and KMZ', () => {
  it('reads lines as tracks with their points as waypoints, points as places, and folder paths', () => {
    const { items, skippedNoCoords } = parseKmlXml(KML, 'saved.kml');
    expect(skippedNoCoords).toBe(1);
    expect(items.map((item) => [item.kind, item.name, item.folderPath])).toEqual([
      ['track', 'Ridge', ['Saved', 'Walks']],
      ['track', 'Recorded', ['Saved', 'Walks']],
      ['place', 'Cafe', ['Saved']],
    ]);
    expect(items[0]).toMatchObject({ track: { points: [[47, 8, 400], [47.001, 8, 410]], waypoints: [{ lat: 47.0005, lng: 8, name: 'Ridge' }] } });
    expect(items[1]).toMatchObject({ track: { durationSec: 60 } });
    expect(items[2]).toMatchObject({ address: 'Main St 1', createdAt: '2026-04-01T10:00:00.000Z', location: { lat: 46.9, lng: 7.4 } });
    expect(() => parseKmlXml('<gpx/>')).toThrow('NOT_KML');
  });

  it('reads doc.kml in any case before a KML whose name sorts first', async () => {
    const archive = zipSync({ 'a.kml': strToU8('<kml><Placemark><name>Wrong</name></Placemark></kml>'), 'DOC.KML': strToU8(KML) });
    expect(await kmlOfKmz(archive)).toBe(KML);
    expect(await kmlOfKmz(zipSync({ 'notes.txt': strToU8('x') }))).toBeNull();
  });

  it('stops inflating a KML past the cap', async () => {
    const archive = zipSync({ 'doc.kml': new Uint8Array(5_000_000).fill(32) }, { level: 9 });
    expect(archive.length).toBeLessThan(20_000);
    await expect(kmlOfKmz(archive, 1_000_000)).rejects.toBeInstanceOf(RouteFileTooLarge);
  });
});

describe('GeoJSON', () => {
  it('reads points, lines, polygons and multi-points with their properties', () => {
    const { items } = parseGeoJson(JSON.stringify({
      type: 'FeatureCollection',
      features: [
        { type: 'Feature', geometry: { type: 'Point', coordinates: [2.35, 48.85] }, properties: { location: { name: 'Louvre', address: 'Rue de Rivoli' }, google_maps_url: 'https://maps.example/1', Comment: 'Go early', date: '2026-01-02T03:04:05Z' } },
        { type: 'Feature', geometry: { type: 'MultiLineString', coordinates: [[[8, 47], [8, 47.001]], [[8, 47.002, 5]]] }, properties: { title: 'Route' } },
        { type: 'Feature', geometry: { type: 'MultiPoint', coordinates: [[1, 2], [3, 4]] }, properties: {} },
        { type: 'Feature', geometry: null, properties: {} },
      ],
    }), 'export.geojson');
    expect(items.map((item) => [item.kind, item.name])).toEqual([['place', 'Louvre'], ['track', 'Route'], ['place', 'export'], ['place', 'export']]);
    expect(items[0]).toMatchObject({ address: 'Rue de Rivoli', url: 'https://maps.example/1', description: 'Go early', createdAt: '2026-01-02T03:04:05.000Z' });
    expect(items[1]).toMatchObject({ track: { points: [[47, 8], [47.001, 8], [47.002, 8, 5]] } });
  });

  it.each([
    ['text that is not JSON', '{', 'JSON_PARSE_ERROR'],
    ['JSON that is no geometry', '{"type":"Topology"}', 'NOT_GEOJSON'],
  ])('refuses %s', (_case, text, word) => {
    expect(() => parseGeoJson(text)).toThrow(word);
  });
});

describe('a route file dropped into a note', () => {
  const file = (name: string, content: string | Uint8Array) => {
    const bytes = typeof content === 'string' ? strToU8(content) : content;
    return { name, size: bytes.length, text: async () => new TextDecoder().decode(bytes), arrayBuffer: async () => bytes.slice().buffer };
  };

  it.each([
    ['a GPX by its extension', file('lake.gpx', GPX), 'Morning', 3],
    ['a GPX by its content', file('export.xml', GPX), 'Morning', 3],
    ['a KMZ', file('saved.kmz', zipSync({ 'doc.kml': strToU8(KML) })), 'Ridge', 2],
    ['places only, as one track of waypoints', file('spots.geojson', '{"type":"MultiPoint","coordinates":[[1,2],[3,4]]}'), 'spots', 0],
  ])('reads %s', async (_case, input, name, points) => {
    const route = (await parseSingleGeoFileForEditor(input))!;
    expect(route.name).toBe(name);
    expect(route.track.points).toHaveLength(points);
    expect(route.location.label).toBe(name);
  });

  it.each([
    ['a GPX with a document type', file('x.gpx', '<!DOCTYPE gpx><gpx/>')],
    ['a text file', file('notes.txt', 'hello')],
    ['a GPX without points', file('empty.gpx', '<gpx/>')],
    ['a broken archive', file('x.kmz', strToU8('PK not a zip'))],
  ])('answers nothing for %s', async (_case, input) => {
    expect(await parseSingleGeoFileForEditor(input)).toBeNull();
  });
});

describe('point thinning', () => {
  it.each([
    [10, 100, 10],
    [1000, 100, 92],
    [100_001, 100_000, 50_001],
  ])('thins %d points for at most %d to %d, the last one included', (total, maximum, expected) => {
    const thinner = new TrackThinner<number>(total, maximum);
    for (let index = 0; index < total; index += 1) thinner.add(index);
    const kept = thinner.points();
    expect(kept).toHaveLength(expected);
    expect(kept[0]).toBe(0);
    expect(kept[kept.length - 1]).toBe(total - 1);
  });
});

describe('saved-places CSV', () => {
  const header = 'Title,Note,URL,Comment\r\n';
  it.each([
    ['a "!3d…!4d…" link', 'Bear Pit,,https://www.google.com/maps/place/Bear+Pit/data=!4m2!3d46.9479!4d7.4608,', [46.9479, 7.4608]],
    ['a "/@" link', 'Cafe,,https://www.google.com/maps/place/Cafe/@46.94809,7.44744,17z,', [46.94809, 7.44744]],
    ['a quoted "q" link', 'Bridge,,"https://maps.google.com/?q=46.95,7.45",', [46.95, 7.45]],
    ['an unquoted link cut at its commas', 'Square,,https://maps.google.com/?q=46.9466,7.4440&z=16,', [46.9466, 7.444]],
  ])('places a row with %s', (_case, row, [lat, lng]) => {
    const { items, unlocated } = parseGoogleMapsCsv(header + row, 'Bern trip');
    expect(unlocated).toEqual([]);
    expect(items).toHaveLength(1);
    expect(items[0]!.location).toMatchObject({ lat, lng });
    expect(items[0]!.folderPath).toEqual(['Bern trip']);
  });

  it('joins note and comment, reads coordinate columns first, and lists rows without a point as unlocated', () => {
    const text = 'name,Latitude,Longitude,notes,comments,link\n"Home, sweet",47.1,8.2,"first line\nsecond",later,"https://www.google.com/maps/place/x/@1,2"\nSomewhere,,,,,https://maps.app.goo.gl/abc\n';
    const { items, unlocated } = parseGoogleMapsCsv(text);
    expect(items).toEqual([
      {
        kind: 'place',
        name: 'Home, sweet',
        description: 'first line\nsecond\n\nlater',
        url: 'https://www.google.com/maps/place/x/@1,2',
        location: { lat: 47.1, lng: 8.2, label: 'Home, sweet' },
      },
    ]);
    expect(unlocated).toEqual([{ name: 'Somewhere', url: 'https://maps.app.goo.gl/abc' }]);
  });

  it.each([
    ['no title or link column', 'Latitude,Longitude\n1,2\n'],
    ['an empty file', ''],
  ])('refuses %s', (_case, text) => {
    expect(() => parseGoogleMapsCsv(text)).toThrow('NOT_GMAPS_CSV');
  });
});
