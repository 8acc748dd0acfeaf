import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { servedTestBuildWithMapTiles } from './mapTiles.mjs';
import { enterWorkspace, seedNotes } from './notesPage.mjs';

// The map views in Chromium (SwiftShader WebGL) on the test build, whose map-tile host is a loopback
// server holding a small tile archive. Positions are read back through the map itself: each marker's
// centre on screen is turned into a longitude and latitude by the map that drew it.

const TRACK = [
  [47.0, 8.0, 400],
  [47.004, 8.003, 410],
  [47.008, 8.01, 430],
  [47.012, 8.012, 425],
];
const trackBlock = (points, label) => `\`\`\`map\n${points[0][0]}, ${points[0][1]}\n${label}\ntrack: ${JSON.stringify({ p: points, d: 1500, g: 30, t: 900, mt: 840, dt: points.map((_, index) => index * 300), w: [[47.006, 8.004, 'Bench', 415]] })}\n\`\`\``;

/**
 * Where each marker kind of every map on the page stands, as [lat, lng] by the map's own projection:
 * a dot by its centre, the default pin by its tip.
 */
async function markerPositions(page) {
  return page.evaluate(async () => {
    const maps = await window.__zqTest.liveMaps();
    return maps.map((map) => {
      const box = map.getContainer().getBoundingClientRect();
      const at = (tip) => (element) => {
        const rect = element.getBoundingClientRect();
        const point = map.unproject([rect.left + rect.width / 2 - box.left, (tip ? rect.bottom : rect.top + rect.height / 2) - box.top]);
        return [point.lat, point.lng];
      };
      const of = (selector, tip = false) => Array.from(map.getContainer().querySelectorAll(selector)).map(at(tip));
      return {
        pin: of('.maplibregl-marker:not(.zq-map-dot)', true),
        start: of('.zq-map-dot-start'),
        finish: of('.zq-map-dot-finish'),
        split: of('.zq-map-dot-split'),
        waypoint: of('.zq-map-dot-waypoint'),
        track: Boolean(map.getLayer('track-line')),
      };
    });
  });
}

function assertNear(actual, expected, what) {
  assert.equal(actual.length, 1, `${what}: ${JSON.stringify(actual)}`);
  const [[lat, lng]] = actual;
  assert.ok(Math.abs(lat - expected[0]) <= 0.0002 && Math.abs(lng - expected[1]) <= 0.0002, `${what}: ${lat}, ${lng} is not near ${expected}`);
}

describe('map views', () => {
  const { served, tiles } = servedTestBuildWithMapTiles();
  const editorOf = (id) => `.zq-note-editor[data-note-id="${id}"] .ProseMirror`;
  // Glyph ranges the fixture host has no face for, and the archive held silent, log as failed loads.
  const unexpected = (errors) => errors.filter((error) => !/status of 404|Failed to load resource/.test(String(error)));

  async function openNote(page, body) {
    await enterWorkspace(page, served.origin, { fresh: true });
    const [note] = await seedNotes(page, [{ title: 'Walk', body }]);
    await page.click(`.zq-row[data-item-id="${note}"]`);
    return note;
  }

  it("the editor's map block draws its place, or its track with start, finish and waypoint dots where they lie", async () => {
    const { page, errors } = await openPage(served.context);
    tiles.log.length = 0;
    const note = await openNote(page, `Lunch\n\n\`\`\`map\n46.94809, 7.44744\nBern\n\`\`\`\n\n${trackBlock(TRACK, 'Ridge')}`);
    await page.waitForSelector(`${editorOf(note)} .zq-note-map[data-loaded="true"]`, { timeout: 20_000 });
    await waitForValue(() => page.$$eval(`${editorOf(note)} .zq-note-map[data-loaded="true"]`, (maps) => maps.length), (count) => count === 2, 'both maps loaded');
    const positions = await markerPositions(page);
    const place = positions.find((map) => map.pin.length > 0);
    const route = positions.find((map) => map.track);
    assert.ok(place && route, JSON.stringify(positions));
    assertNear(place.pin, [46.94809, 7.44744], 'the place pin');
    assert.deepEqual([place.start, place.finish, place.waypoint], [[], [], []]);
    assertNear(route.start, TRACK[0], 'the start dot');
    assertNear(route.finish, TRACK[3], 'the finish dot');
    assertNear(route.waypoint, [47.006, 8.004], 'the waypoint dot');
    assert.deepEqual(route.pin, []);
    // The track's summary and chart sit under its map.
    assert.match(await page.textContent(`${editorOf(note)} .zq-track-view-summary`), /^1\.5 km · \+30 m · 14m/);
    await page.click(`${editorOf(note)} .zq-track-stats summary`);
    assert.ok(await page.$(`${editorOf(note)} .zq-track-chart svg path.zq-track-chart-line`));
    // Tiles come from the archive by range requests, never the whole file.
    assert.ok(tiles.log.some((line) => /^\/planet-20261110\.pmtiles bytes=\d+-\d+$/.test(line)), tiles.log.join('\n'));
    assert.ok(!tiles.log.includes('/planet-20261110.pmtiles'));
    assert.deepEqual(unexpected(errors), []);
    await page.close();
  });

  it('a loop whose ends meet shows one split start and finish dot', async () => {
    const { page, errors } = await openPage(served.context);
    const loop = [...TRACK, [47.00005, 8.00008, 401]];
    const note = await openNote(page, trackBlock(loop, 'Loop'));
    await page.waitForSelector(`${editorOf(note)} .zq-note-map[data-loaded="true"]`, { timeout: 20_000 });
    const [dots] = await markerPositions(page);
    assertNear(dots.split, TRACK[0], 'the split dot');
    assert.deepEqual([dots.start, dots.finish], [[], []]);
    assert.equal(await page.getAttribute(`${editorOf(note)} .zq-map-dot-split`, 'title'), 'Start / Finish');
    assert.deepEqual(unexpected(errors), []);
    await page.close();
  });

  it('after a failed tile read the next request reads the archive header again', async () => {
    const { page } = await openPage(served.context);
    tiles.log.length = 0;
    tiles.state.mode = 'failTiles';
    try {
      const note = await openNote(page, '```map\n46.94809, 7.44744\n```');
      await page.waitForSelector(`${editorOf(note)} .zq-note-map, ${editorOf(note)} .zq-map-fallback`);
      // The header is the read from byte 0; each failed read past it makes the next one start at 0 again.
      await waitForValue(
        () => tiles.log.filter((line) => line.startsWith('/planet-20261110.pmtiles bytes=0-')).length,
        (count) => count >= 2,
        'header reads',
      );
      const reads = tiles.log.filter((line) => line.startsWith('/planet-20261110.pmtiles'));
      const firstFailure = reads.findIndex((line) => !line.includes('bytes=0-'));
      assert.ok(firstFailure >= 0 && reads.slice(firstFailure + 1).some((line) => line.includes('bytes=0-')), reads.join('\n'));
    } finally {
      tiles.state.mode = 'normal';
    }
    await page.close();
  });

  it('shows the OpenStreetMap line when the archive never answers, and when WebGL is off', async () => {
    const { page } = await openPage(served.context);
    await page.clock.install();
    tiles.state.mode = 'silent';
    try {
      const note = await openNote(page, 'Far\n\n```map\n46.94809, 7.44744\nBern\n```');
      await page.waitForSelector(`${editorOf(note)} .zq-note-map`);
      assert.equal(await page.$(`${editorOf(note)} .zq-map-fallback`), null);
      await page.clock.runFor(15_000);
      const fallback = await page.waitForSelector(`${editorOf(note)} .zq-map-fallback a`);
      assert.equal(await fallback.textContent(), 'The map cannot show here. Open it in OpenStreetMap instead.');
      assert.match(await fallback.getAttribute('href'), /mlat=46\.94809&mlon=7\.44744#map=17\/46\.94809\/7\.44744$/);
    } finally {
      tiles.state.mode = 'normal';
    }
    await page.close();

    const noWebGl = await openPage(served.context);
    await noWebGl.page.addInitScript(() => {
      const original = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return /webgl/.test(kind) ? null : original.call(this, kind, ...rest);
      };
    });
    const other = await openNote(noWebGl.page, '```map\n46.94809, 7.44744\n```');
    await noWebGl.page.waitForSelector(`${editorOf(other)} .zq-map-fallback a`);
    await noWebGl.page.close();
  });

  it("the graph window's places map fits its places, groups pins within 44 pixels, lists what its view holds, and rebuilds after a lost WebGL context", async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const [near, nearer, zurich] = await seedNotes(page, [
      { title: 'Cafe', body: '```map\n46.94809, 7.44744\nCafe\n```' },
      { title: 'Bakery', body: '```map\n46.94812, 7.44748\nBakery\n```' },
      { title: 'Lake', body: '```map\n47.36667, 8.55\nLake\n```' },
    ]);
    await page.click('[data-open-graph]');
    await page.click('.zq-graph [role="tab"]:has-text("Places")');
    await page.waitForSelector('.zq-places-map-canvas[data-loaded="true"]', { timeout: 20_000 });
    const panel = page.locator('.zq-graph-lists > label input[type="checkbox"]');
    if (!(await panel.isChecked())) await panel.check();
    const listed = () => page.$$eval('.zq-graph-lists section:first-of-type li button', (buttons) => buttons.map((button) => button.textContent).sort());
    await waitForValue(listed, (names) => names.length === 3, 'all three listed');

    // The first view holds every place; the two a few metres apart share one group.
    const pins = await page.$$eval('.zq-places-pin', (buttons) => buttons.map((button) => ({ key: button.dataset.key, count: button.dataset.count })));
    assert.deepEqual(pins.map((pin) => pin.count).sort(), ['1', '2']);
    assert.equal(pins.find((pin) => pin.count === '2').key, `c:${[near, nearer].sort().join('|')}`);
    assert.equal(pins.find((pin) => pin.count === '1').key, zurich);
    const [lakeAt] = await page.evaluate(async () => {
      const [map] = await window.__zqTest.liveMaps();
      const box = map.getContainer().getBoundingClientRect();
      return Array.from(document.querySelectorAll('.zq-places-pin[data-count="1"]')).map((pin) => {
        const rect = pin.getBoundingClientRect();
        const point = map.unproject([rect.left + rect.width / 2 - box.left, rect.top + rect.height / 2 - box.top]);
        return [point.lat, point.lng];
      });
    });
    assert.ok(Math.abs(lakeAt[0] - 47.36667) <= 0.0002 && Math.abs(lakeAt[1] - 8.55) <= 0.0002, String(lakeAt));

    // Clicking the group of two at one place selects both.
    await page.click('.zq-places-pin[data-count="2"]');
    await page.waitForSelector('.zq-places-pin[data-count="2"][aria-pressed="true"]');

    // Moving the view to the lake reports only the lake.
    await page.evaluate(async () => {
      const [map] = await window.__zqTest.liveMaps();
      map.jumpTo({ center: [8.55, 47.36667], zoom: 12 });
    });
    assert.deepEqual(await waitForValue(listed, (names) => names.length === 1, 'the list of the view'), ['Lake']);

    // A lost WebGL context gives the fallback; "retry" builds the map again.
    await page.evaluate(async () => {
      const [map] = await window.__zqTest.liveMaps();
      map.getCanvas().getContext('webgl2').getExtension('WEBGL_lose_context').loseContext();
    });
    await page.click('.zq-places-map-retry');
    await page.waitForSelector('.zq-places-map-canvas[data-loaded="true"]', { timeout: 20_000 });
    await waitForValue(listed, (names) => names.length === 3, 'all three listed again');
    assert.deepEqual(unexpected(errors), []);
    await page.close();
  });
});
