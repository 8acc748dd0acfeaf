import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openDemo, openPage, waitForValue } from './harness.mjs';
import { servedTestBuildWithMapTiles } from './mapTiles.mjs';
import { enterWorkspace } from './notesPage.mjs';
import { storedZip } from './zipFixture.mjs';
import { pickImportFile, runImportAndClose } from './importWindow.mjs';

// The place and track imports in Chromium, both builds made to fetch map tiles from a loopback host:
// - on the shipped front end, in the demo workspace, one file for each of the five sources is
//   picked through the real chooser, previewed and written, and every item then stands on the graph
//   window's places map;
// - on the test build, the stored items' folders, tags and dates are read through its hooks.
// Fixtures are made here.

const GPX = `<?xml version="1.0"?>
<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1"><trk><name>Ridge run</name><type>Running</type><trkseg>
  <trkpt lat="47.0000" lon="8.0000"><ele>400</ele><time>2025-05-01T08:00:00Z</time></trkpt>
  <trkpt lat="47.0010" lon="8.0000"><ele>405</ele><time>2025-05-01T08:00:40Z</time></trkpt>
  <trkpt lat="47.0020" lon="8.0000"><ele>409</ele><time>2025-05-01T08:01:20Z</time></trkpt>
</trkseg></trk></gpx>`;
const SAVED_PLACES = JSON.stringify({
  type: 'FeatureCollection',
  features: [{ type: 'Feature', geometry: { type: 'Point', coordinates: [8.01, 47.01] }, properties: { date: '2024-09-01T10:00:00Z', location: { name: 'Old bridge', address: 'River road 1' } } }],
});
const LIST = 'Title,Note,URL\nCorner cafe,Good coffee,"https://www.google.com/maps/place/Cafe/@47.005,8.02,17z"\n';
const GEOJSON = JSON.stringify({
  type: 'FeatureCollection',
  features: [{ type: 'Feature', geometry: { type: 'Point', coordinates: [8.03, 46.99] }, properties: { name: 'Lookout', tags: ['view'], createdAt: '2023-07-07T07:00:00Z' } }],
});

const STRAVA_CSV = [
  'Activity ID,Activity Date,Activity Name,Activity Type,Activity Description,Elapsed Time,Distance,Filename',
  '1,"Mar 4, 2024, 7:12:09 AM",Lunch ride,Ride,Windy,3600,20.5,activities/1.gpx',
].join('\n');
const KML = `<kml xmlns="http://www.opengis.net/kml/2.2"><Document><name>Berlin</name><Placemark><name>Museum island</name><Point><coordinates>8.04,47.02</coordinates></Point></Placemark></Document></kml>`;

const unexpected = (errors) => errors.filter((error) => !/status of 404|Failed to load resource/.test(String(error)));

async function importFile(page, [card, label], file, transform) {
  await pickImportFile(page, { card, search: label, files: file });
  assert.match(await page.textContent('[data-import-transforms]'), transform);
  await runImportAndClose(page);
}

/** Waits until every title stands in the list beside the graph window's places map. */
async function seeOnPlacesMap(page, titles) {
  await page.click('[data-open-graph]');
  await page.click('.zq-graph [role="tab"]:has-text("Places")');
  await page.waitForSelector('.zq-places-map-canvas[data-loaded="true"]', { timeout: 20_000 });
  const panel = page.locator('.zq-graph-lists > label input[type="checkbox"]');
  if (!(await panel.isChecked())) await panel.check();
  const listed = () => page.$$eval('.zq-graph-lists section:first-of-type li button', (buttons) => buttons.map((button) => button.textContent.trim()).sort());
  await waitForValue(listed, (names) => titles.every((title) => names.some((name) => name.includes(title))), `${titles.join(', ')} listed on the places map`);
}

const takeoutZip = () => storedZip([['Takeout/Maps (your places)/Saved Places.json', SAVED_PLACES], ['Takeout/Saved/Coffee.csv', LIST]]);

describe('place and track import in the shipped front end', () => {
  const { served } = servedTestBuildWithMapTiles({ mode: 'production' });

  it('imports one file of each place source in the demo workspace and shows every item on the places map', async () => {
    const { page, errors } = await openDemo(served);
    await importFile(page, ['gpx', 'GPX tracks'], { name: 'ridge.gpx', mimeType: 'application/gpx+xml', buffer: Buffer.from(GPX) }, /Imported 1 GPS track with its route map and location pin\./);
    const strava = storedZip([['export_1/activities.csv', STRAVA_CSV], ['export_1/activities/1.gpx', GPX]]);
    await importFile(page, ['strava', 'Strava'], { name: 'export_1.zip', mimeType: 'application/zip', buffer: strava }, /Imported 1 GPS track with its route map and location pin\./);
    await importFile(page, ['google-maps', 'Google Maps'], { name: 'takeout.zip', mimeType: 'application/zip', buffer: takeoutZip() }, /Imported 2 places pinned on the Places map\./);
    await importFile(page, ['organic-maps', 'Organic Maps'], { name: 'Berlin.kml', mimeType: 'application/vnd.google-earth.kml+xml', buffer: Buffer.from(KML) }, /Imported 1 place pinned on the Places map\./);
    await importFile(page, ['kml-geojson', 'KML & GeoJSON'], { name: 'spots.geojson', mimeType: 'application/geo+json', buffer: Buffer.from(GEOJSON) }, /Imported 1 place pinned on the Places map\./);
    await seeOnPlacesMap(page, ['Ridge run', 'Lunch ride', 'Old bridge', 'Corner cafe', 'Museum island', 'Lookout']);
    assert.deepEqual(unexpected(errors), []);
    await page.close();
  });
});

describe('place and track import in Chromium', () => {
  const { served } = servedTestBuildWithMapTiles();

  it('imports a GPX track, a Google Takeout zip and a GeoJSON file, and shows them on the places map', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await importFile(page, ['gpx', 'GPX tracks'], { name: 'ridge.gpx', mimeType: 'application/gpx+xml', buffer: Buffer.from(GPX) }, /Imported 1 GPS track with its route map and location pin\./);
    await importFile(page, ['google-maps', 'Google Maps'], { name: 'takeout.zip', mimeType: 'application/zip', buffer: takeoutZip() }, /Imported 2 places pinned on the Places map\./);
    await importFile(page, ['kml-geojson', 'KML & GeoJSON'], { name: 'spots.geojson', mimeType: 'application/geo+json', buffer: Buffer.from(GEOJSON) }, /Imported 1 place pinned on the Places map\./);

    const stored = await page.evaluate(async () => {
      const { notesRepo, loadLocalSettings } = window.__zqTest;
      const folders = loadLocalSettings().folders;
      const items = (await notesRepo.listNotes()).filter((item) => item.trackers?.location && !item.deleted);
      return items.map((item) => ({ title: item.title, tags: item.tags, createdAt: item.createdAt, folder: folders.find((folder) => folder.id === item.folderId)?.name ?? null })).sort((a, b) => a.title.localeCompare(b.title));
    });
    // The writer adds each card's source tag; a saved place from a link carries no date of its own.
    assert.deepEqual(stored, [
      { title: 'Corner cafe', tags: ['google-maps'], createdAt: stored[0].createdAt, folder: 'Coffee' },
      { title: 'Lookout', tags: ['view', 'map'], createdAt: '2023-07-07T07:00:00.000Z', folder: null },
      { title: 'Old bridge', tags: ['google-maps'], createdAt: '2024-09-01T10:00:00.000Z', folder: 'Saved Places' },
      { title: 'Ridge run', tags: ['Running', 'gpx'], createdAt: '2025-05-01T08:00:00.000Z', folder: null },
    ]);

    await seeOnPlacesMap(page, ['Corner cafe', 'Lookout', 'Old bridge', 'Ridge run']);
    assert.deepEqual(unexpected(errors), []);
    await page.close();
  });
});
