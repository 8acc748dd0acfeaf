import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { after, before, describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { enterWorkspace, seedNotes } from './notesPage.mjs';
import { servedTestBuild } from './testBuild.mjs';

// The editor's place entry in Chromium on the test build: the gazetteer comes from a loopback server
// standing in for the map-tile host (the build points the host there), which logs every file asked for.

const GAZETTEER = readFileSync(new URL('../../src/places/fixtures/gazetteer.tsv', import.meta.url), 'utf8');
const PLACES_PATH = '/places/202611101705/';
const ROUTE_GPX = `<?xml version="1.0"?>
<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1"><trk><name>Morning</name><trkseg>
  <trkpt lat="47.0000" lon="8.0000"><ele>400</ele><time>2026-05-01T08:00:00Z</time></trkpt>
  <trkpt lat="47.0010" lon="8.0000"><ele>405</ele><time>2026-05-01T08:00:40Z</time></trkpt>
  <trkpt lat="47.0020" lon="8.0000"><ele>409</ele><time>2026-05-01T08:01:20Z</time></trkpt>
</trkseg></trk></gpx>`;

/** Answers "default.tsv" only, like a host without per-language files; `asked` lists every request's file. */
async function serveGazetteer() {
  const asked = [];
  let down = false;
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://127.0.0.1').pathname;
    asked.push(path.startsWith(PLACES_PATH) ? path.slice(PLACES_PATH.length) : path);
    const headers = { 'access-control-allow-origin': '*', 'cache-control': 'no-store' };
    if (down || path !== `${PLACES_PATH}default.tsv`) {
      response.writeHead(404, headers).end();
      return;
    }
    response.writeHead(200, { ...headers, 'content-type': 'text/tab-separated-values; charset=utf-8' }).end(GAZETTEER);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    asked,
    setDown: (value) => void (down = value),
    close: () => new Promise((done) => server.close(done)),
  };
}

describe('place entry in the notes view', () => {
  let gazetteer;
  // Registered before the build's own set-up, so the build is made against this server's address.
  before(async () => {
    gazetteer = await serveGazetteer();
    process.env.VITE_MAP_TILES_BASE = gazetteer.origin;
  });
  after(async () => {
    delete process.env.VITE_MAP_TILES_BASE;
    await gazetteer?.close();
  });
  const served = servedTestBuild();
  const editorOf = (id) => `.zq-note-editor[data-note-id="${id}"] .ProseMirror`;
  const bodyOf = (page, id) => page.evaluate(async (noteId) => (await window.__zqTest.notesRepo.getNote(noteId))?.body, id);

  // The host answers 404 for the languages it has no file for, and for the tile archive it lacks (the
  // map then gives way to its fallback); the console reports each one.
  const unexpected = (errors) => errors.filter((error) => !/status of 404|Bad response code: 404/.test(String(error)));

  async function openPlaceEntry(page, id, label = 'Place', { newLine = true } = {}) {
    await page.click(`.zq-row[data-item-id="${id}"]`);
    await page.click(editorOf(id));
    await page.keyboard.press('Control+End');
    if (newLine) await page.keyboard.press('Enter');
    await page.keyboard.type(`/${label.toLowerCase()}`);
    await page.locator('.zq-slash-menu [role="option"]', { hasText: label }).first().click();
    await page.waitForSelector('.zq-place-picker .zq-place-picker-field');
  }

  it('a place found by name becomes a map block with its name', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const [note] = await seedNotes(page, [{ title: 'Trip', body: 'Where we stayed' }]);
    gazetteer.asked.length = 0;
    await openPlaceEntry(page, note);
    await page.fill('.zq-place-picker-field', 'Ber');
    await page.waitForSelector('.zq-place-picker-options [role="option"]:has-text("Bern")');
    const shown = await page.$$eval('.zq-place-picker-options [role="option"] span', (spans) => spans.map((span) => span.textContent));
    assert.deepEqual(shown, ['Bern', 'Berlin']);
    await page.click('.zq-place-picker-options [role="option"]:has-text("Bern") button');
    const body = await waitForValue(() => bodyOf(page, note), (text) => text?.includes('```map'), 'the map block');
    assert.equal(body, 'Where we stayed\n\n```map\n46.94809, 7.44744\nBern\n```');
    // The new map block asks the same host for tiles; only the gazetteer files count here.
    assert.deepEqual(gazetteer.asked.filter((file) => file.endsWith('.tsv')), ['en.tsv', 'default.tsv']);
    assert.deepEqual(unexpected(errors), []);
    await page.close();
  });

  it('numbers off the map and short links show why and insert nothing; coordinates work while the gazetteer is down', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const [note] = await seedNotes(page, [{ title: 'Trip', body: 'Where we stayed' }]);
    gazetteer.setDown(true);
    try {
      await openPlaceEntry(page, note);
      await page.waitForSelector('.zq-place-picker-note');
      for (const [typed, message] of [
        ['95.5, 7.5', 'Those numbers are outside the map.'],
        ['https://maps.app.goo.gl/AbC123', 'Short links need the internet to open. Open the link, then copy the full address.'],
        ['Bern', 'No place found. Type a place, or paste coordinates or a map link.'],
      ]) {
        await page.fill('.zq-place-picker-field', typed);
        await page.waitForSelector(`.zq-place-picker-error:has-text("${message}")`);
        await page.press('.zq-place-picker-field', 'Enter');
        assert.equal(await page.$('.zq-place-picker-field') !== null, true);
      }
      await page.keyboard.press('Escape');
      await page.waitForSelector('.zq-place-picker', { state: 'detached' });
      assert.equal(await bodyOf(page, note), 'Where we stayed');

      await openPlaceEntry(page, note, 'Place', { newLine: false });
      await page.fill('.zq-place-picker-field', 'geo:46.94809,7.44744');
      await page.press('.zq-place-picker-field', 'Enter');
      const body = await waitForValue(() => bodyOf(page, note), (text) => text?.includes('```map'), 'the map block');
      assert.equal(body, 'Where we stayed\n\n```map\n46.94809, 7.44744\n```');
    } finally {
      gazetteer.setDown(false);
    }
    assert.deepEqual(unexpected(errors), []);
    await page.close();
  });

  it('a GPX read through the route file tab becomes a map block with its track, shown with its summary after a reload; an unreadable file inserts nothing', async () => {
    const { page, errors } = await openPage(served.context);
    const key = await enterWorkspace(page, served.origin, { fresh: true });
    const [note] = await seedNotes(page, [{ title: 'Run', body: 'Morning run' }]);
    await openPlaceEntry(page, note);
    await page.click('.zq-place-picker [role="tab"][data-tab="route"]');
    await page.setInputFiles('.zq-track-upload input[type="file"]', { name: 'notes.gpx', mimeType: 'application/gpx+xml', buffer: Buffer.from('<!DOCTYPE gpx><gpx/>') });
    await page.waitForSelector('.zq-place-picker-error:has-text("Could not read a route or places from that file.")');
    assert.equal(await page.isDisabled('.zq-track-insert'), true);
    await page.setInputFiles('.zq-track-upload input[type="file"]', { name: 'lake.gpx', mimeType: 'application/gpx+xml', buffer: Buffer.from(ROUTE_GPX) });
    await page.waitForSelector('.zq-track-read[data-track-points="3"]');
    assert.equal(await page.inputValue('.zq-track-name'), 'Morning');
    await page.fill('.zq-track-name', 'Lake loop');
    // A note without a place of its own is offered the route's, ticked.
    assert.equal(await page.isChecked('.zq-track-set-place input'), true);
    await page.click('.zq-track-insert');
    const body = await waitForValue(() => bodyOf(page, note), (text) => text?.includes('track: '), 'the track');
    const place = await page.evaluate(async (noteId) => (await window.__zqTest.notesRepo.getNote(noteId))?.trackers?.location, note);
    assert.deepEqual(place, { lat: 47, lng: 8, label: 'Lake loop' });
    assert.match(body, /^Morning run\n\n```map\n47, 8\nLake loop\ntrack: \{"p":\[\[47,8,400\],\[47\.001,8,405\],\[47\.002,8,409\]\].*\n```$/s);

    // Once the note has a place, the route tab no longer offers to replace it.
    await openPlaceEntry(page, note);
    await page.click('.zq-place-picker [role="tab"][data-tab="route"]');
    await page.setInputFiles('.zq-track-upload input[type="file"]', { name: 'lake.gpx', mimeType: 'application/gpx+xml', buffer: Buffer.from(ROUTE_GPX) });
    await page.waitForSelector('.zq-track-read');
    assert.equal(await page.$('.zq-track-set-place'), null);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.zq-place-picker', { state: 'detached' });

    await enterWorkspace(page, served.origin, { keyHex: key });
    await page.click(`.zq-row[data-item-id="${note}"]`);
    const head = await page.waitForSelector(`${editorOf(note)} .zq-track-view-head`);
    assert.equal(await head.$eval('strong', (name) => name.textContent), 'Lake loop');
    assert.equal(await head.$eval('.zq-track-view-summary', (line) => line.textContent), '222 m · +9 m · 1m · 6:00 /km');
    assert.deepEqual(unexpected(errors), []);
    await page.close();
  });

  it('the graph window\'s places lens places a contact with only an address at the gazetteer place it lies in', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(async () => {
      const { notesRepo } = window.__zqTest;
      const addresses = (city, postal, country) => JSON.stringify({ addresses: [{ label: 'home', street: 'Kramgasse 1', city, postal, country }] });
      await notesRepo.createNote('Anna Meier', addresses('Bern', '3011', 'Schweiz'), [], false, 'contact');
      await notesRepo.createNote('Tom Berg', addresses('Bern', '3011', 'Japan'), [], false, 'contact');
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
    });
    await page.click('[data-open-graph]');
    await page.click('.zq-graph [role="tab"]:has-text("Places")');
    const panel = page.locator('.zq-graph-lists > label input[type="checkbox"]');
    if (!(await panel.isChecked())) await panel.check();
    const placed = page.locator('.zq-graph-lists section').first();
    await placed.locator('li:has-text("Anna Meier")').waitFor();
    assert.equal((await placed.locator('li:has-text("Anna Meier") .zq-related-why').textContent()).trim(), 'Bern');
    // A country the gazetteer does not hold places nothing.
    assert.equal(await placed.locator('li:has-text("Tom Berg")').count(), 0);
    await page.locator('.zq-graph-lists section').nth(1).locator('li:has-text("Tom Berg")').waitFor();
    assert.deepEqual(unexpected(errors), []);
    await page.close();
  });

  it('asks for the gazetteer of "pt-BR" as "pt-BR", then "pt", then "default"', async () => {
    const { page } = await openPage(served.context);
    const key = await enterWorkspace(page, served.origin, { fresh: true });
    const [note] = await seedNotes(page, [{ title: 'Viagem', body: 'Onde ficamos' }]);
    await page.evaluate(() => localStorage.setItem('tessellarium.language', 'pt-BR'));
    await enterWorkspace(page, served.origin, { keyHex: key });
    await page.waitForFunction(() => document.documentElement.lang === 'pt-BR');
    gazetteer.asked.length = 0;
    const label = JSON.parse(readFileSync(new URL('../../src/i18n/bundles/pt-BR/editor.json', import.meta.url), 'utf8')).slash.items.location;
    await openPlaceEntry(page, note, label);
    await page.fill('.zq-place-picker-field', 'Zur');
    await page.waitForSelector('.zq-place-picker-options [role="option"]:has-text("Zürich")');
    assert.deepEqual(gazetteer.asked.filter((file) => file.endsWith('.tsv')), ['pt-BR.tsv', 'pt.tsv', 'default.tsv']);
    await page.close();
  });
});
