// A stand-in for the map-tile host on loopback: a small PMTiles v3 archive made here (land, a lake and
// a road cut into zoom 0 to 3 tiles), empty glyph ranges, a 1 × 1 sprite and the gazetteer fixture.
// It answers range requests as the host does and logs every request with its range.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { after, before } from 'node:test';
import GeoJSONVT from 'geojson-vt';
import { fromGeojsonVt } from '@maplibre/vt-pbf';
import { zxyToTileId } from 'pmtiles';
import { servedTestBuild } from './testBuild.mjs';

export const ARCHIVE = 'planet-20261110.pmtiles';
const MAX_ZOOM = 3;

const polygon = (ring) => ({ type: 'Feature', properties: {}, geometry: { type: 'Polygon', coordinates: [ring] } });
const LAYERS = {
  earth: [polygon([[-179, -80], [179, -80], [179, 80], [-179, 80], [-179, -80]])],
  water: [polygon([[6, 46], [9, 46], [9, 48], [6, 48], [6, 46]])],
  roads: [{ type: 'Feature', properties: { kind: 'highway' }, geometry: { type: 'LineString', coordinates: [[-60, 10], [0, 47], [60, 20]] } }],
};

function varint(value, into) {
  let rest = value;
  while (rest >= 0x80) {
    into.push((rest % 0x80) | 0x80);
    rest = Math.floor(rest / 0x80);
  }
  into.push(rest);
}

/** The tile directory: counts, id deltas, run lengths, lengths and offsets (0 when contiguous), as varints. */
function directory(entries) {
  const bytes = [];
  varint(entries.length, bytes);
  let last = 0;
  for (const entry of entries) {
    varint(entry.tileId - last, bytes);
    last = entry.tileId;
  }
  for (const entry of entries) varint(entry.runLength, bytes);
  for (const entry of entries) varint(entry.length, bytes);
  entries.forEach((entry, index) => {
    const previous = entries[index - 1];
    varint(previous && entry.offset === previous.offset + previous.length ? 0 : entry.offset + 1, bytes);
  });
  return Uint8Array.from(bytes);
}

/** Writes a PMTiles v3 archive of vector tiles, uncompressed, with a root directory only. */
export function makeArchive() {
  const indexes = Object.fromEntries(Object.entries(LAYERS).map(([name, features]) => [name, new GeoJSONVT({ type: 'FeatureCollection', features }, { maxZoom: MAX_ZOOM, indexMaxZoom: MAX_ZOOM })]));
  const tiles = [];
  for (let z = 0; z <= MAX_ZOOM; z += 1) {
    for (let x = 0; x < 2 ** z; x += 1) {
      for (let y = 0; y < 2 ** z; y += 1) {
        const layers = {};
        for (const [name, index] of Object.entries(indexes)) {
          const tile = index.getTile(z, x, y);
          if (tile && tile.features.length > 0) layers[name] = tile;
        }
        if (Object.keys(layers).length > 0) tiles.push({ tileId: zxyToTileId(z, x, y), data: fromGeojsonVt(layers, { version: 2 }) });
      }
    }
  }
  tiles.sort((a, b) => a.tileId - b.tileId);
  let offset = 0;
  const entries = tiles.map((tile) => {
    const entry = { tileId: tile.tileId, runLength: 1, length: tile.data.length, offset };
    offset += tile.data.length;
    return entry;
  });
  const root = directory(entries);
  const metadata = new TextEncoder().encode('{}');
  const header = Buffer.alloc(127);
  header.write('PMTiles', 0, 'ascii');
  header.writeUInt8(3, 7);
  const u64 = (value, at) => header.writeBigUInt64LE(BigInt(value), at);
  const rootOffset = 127;
  const metadataOffset = rootOffset + root.length;
  const dataOffset = metadataOffset + metadata.length;
  u64(rootOffset, 8);
  u64(root.length, 16);
  u64(metadataOffset, 24);
  u64(metadata.length, 32);
  u64(dataOffset, 40);
  u64(0, 48);
  u64(dataOffset, 56);
  u64(offset, 64);
  u64(tiles.length, 72);
  u64(tiles.length, 80);
  u64(tiles.length, 88);
  header.writeUInt8(1, 96); // clustered
  header.writeUInt8(1, 97); // internal compression: none
  header.writeUInt8(1, 98); // tile compression: none
  header.writeUInt8(1, 99); // vector tiles
  header.writeUInt8(0, 100);
  header.writeUInt8(MAX_ZOOM, 101);
  header.writeInt32LE(-180e7, 102);
  header.writeInt32LE(-85e7, 106);
  header.writeInt32LE(180e7, 110);
  header.writeInt32LE(85e7, 114);
  header.writeUInt8(0, 118);
  return { bytes: Buffer.concat([header, root, metadata, ...tiles.map((tile) => tile.data)]), tileCount: tiles.length };
}

// A 1 × 1 transparent PNG.
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64');
const GAZETTEER = readFileSync(new URL('../../src/places/fixtures/gazetteer.tsv', import.meta.url), 'utf8');

/**
 * Serves the archive and the host's other files. `log` lists "path range" per request; `mode` set to
 * "silent" holds archive requests unanswered, "failTiles" answers 500 to reads past the header.
 */
export async function serveMapTiles() {
  const archive = makeArchive();
  const log = [];
  const state = { mode: 'normal' };
  const held = [];
  const server = createServer((request, response) => {
    const url = new URL(request.url ?? '/', 'http://127.0.0.1');
    const path = decodeURIComponent(url.pathname);
    const range = request.headers.range ?? '';
    log.push(`${path} ${range}`.trim());
    const headers = { 'access-control-allow-origin': '*', 'access-control-expose-headers': 'etag, content-range, content-length', 'cache-control': 'no-store' };
    if (request.method === 'OPTIONS') {
      response.writeHead(204, { ...headers, 'access-control-allow-headers': 'range, if-match', 'access-control-allow-methods': 'GET' }).end();
      return;
    }
    if (path === `/${ARCHIVE}`) {
      if (state.mode === 'silent') {
        held.push(response);
        return;
      }
      const match = /^bytes=(\d+)-(\d+)$/.exec(range);
      const start = match ? Number(match[1]) : 0;
      const end = match ? Math.min(Number(match[2]), archive.bytes.length - 1) : archive.bytes.length - 1;
      if (state.mode === 'failTiles' && start > 0) {
        response.writeHead(500, headers).end();
        return;
      }
      response.writeHead(match ? 206 : 200, { ...headers, 'content-type': 'application/octet-stream', etag: '"fixture"', 'content-range': `bytes ${start}-${end}/${archive.bytes.length}` });
      response.end(archive.bytes.subarray(start, end + 1));
      return;
    }
    if (path.startsWith('/fonts/') && path.endsWith('.pbf')) {
      response.writeHead(200, { ...headers, 'content-type': 'application/x-protobuf' }).end();
      return;
    }
    const sprite = /^\/sprites\/v4\/(light|dark)(@2x)?\.(json|png)$/.exec(path);
    if (sprite) {
      if (sprite[3] === 'json') response.writeHead(200, { ...headers, 'content-type': 'application/json' }).end('{}');
      else response.writeHead(200, { ...headers, 'content-type': 'image/png' }).end(PIXEL);
      return;
    }
    if (path.endsWith('/default.tsv')) {
      response.writeHead(200, { ...headers, 'content-type': 'text/tab-separated-values; charset=utf-8' }).end(GAZETTEER);
      return;
    }
    response.writeHead(404, headers).end();
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    log,
    state,
    tileCount: archive.tileCount,
    archiveSize: archive.bytes.length,
    close: () => {
      for (const response of held.splice(0)) response.destroy();
      server.closeAllConnections?.();
      return new Promise((done) => server.close(done));
    },
  };
}

/**
 * Registers the suite's loopback tile host and a build made to fetch its tiles there (the tile host
 * is fixed when the front end is built): the test build, or with `mode` "production" the shipped
 * front end. Answers the served build and the host, whose `log`, `state` and `origin` are filled in
 * once the suite's first `before` has run.
 */
export function servedTestBuildWithMapTiles({ mode = 'test' } = {}) {
  const tiles = {};
  before(async () => {
    Object.assign(tiles, await serveMapTiles());
    process.env.VITE_MAP_TILES_BASE = tiles.origin;
  });
  after(async () => {
    delete process.env.VITE_MAP_TILES_BASE;
    await tiles.close?.();
  });
  return { served: servedTestBuild({ mode }), tiles };
}
