// Readers for route and place files: GPX, KML and KMZ, GeoJSON, turned into place and track items; and
// the single route file a user drops into a note. Files are outside input: XML goes through the one
// safe parser, archives are inflated as a stream under a cap, and every count has a limit.

import { Unzip, UnzipInflate, type UnzipFile } from 'fflate';
import { parseXmlSafely, XML_DECLARATION_REFUSAL } from '../import/safeXml';
import { cleanTrackLabel, type Track } from './geoTrack';
import { buildTrack, type RawSample } from './geoTrackIO';
import { makeLocation, type Location } from './noteLocation';

export type PlaceItem = { kind: 'place'; name: string; description?: string; address?: string; url?: string; folderPath?: string[]; createdAt?: string; tags?: string[]; location: Location };
export type TrackItem = { kind: 'track'; name: string; description?: string; activityType?: string; folderPath?: string[]; createdAt?: string; tags?: string[]; track: Track; location: Location };
export type GeoFileResult = { items: (PlaceItem | TrackItem)[]; skippedNoCoords: number; skippedInvalid: number; truncated?: boolean };
export type GeoReadError = 'NOT_GPX' | 'NOT_KML' | 'NOT_GEOJSON' | 'JSON_PARSE_ERROR' | 'NOT_GMAPS_CSV' | 'DOCTYPE_REFUSED' | 'XML_PARSE_ERROR';

export const MAX_GEO_ITEMS = 5000;
export const MAX_THINNED_POINTS = 100_000;
/** The largest route file, and the most a KMZ archive may inflate to. */
export const MAX_ROUTE_FILE_BYTES = 26_214_400;
const MAX_XML_DEPTH = 128;
const MAX_KML_FOLDER_DEPTH = 32;
const MAX_KML_GEOMETRY_DEPTH = 8;
const EXTENSION_SEARCH_DEPTH = 4;
const LATEST_TIME_MS = 4_102_444_800_000;

/** Keeps at most `maximum` of `total` points at an even stride, always ending on the last point seen. */
export class TrackThinner<T> {
  private readonly stride: number;
  private readonly kept: T[] = [];
  private seen = 0;
  private last: T | undefined;
  constructor(total: number, private readonly maximum = MAX_THINNED_POINTS) {
    this.stride = total <= maximum ? 1 : Math.ceil((total - 1) / (maximum - 3));
  }
  add(point: T): void {
    if (this.seen % this.stride === 0 && this.kept.length < this.maximum) this.kept.push(point);
    this.seen += 1;
    this.last = point;
  }
  points(): T[] {
    const result = [...this.kept];
    if (this.last !== undefined && result[result.length - 1] !== this.last) {
      if (result.length >= this.maximum) result[result.length - 1] = this.last;
      else result.push(this.last);
    }
    return result;
  }
}

function fail(word: GeoReadError): never {
  throw new Error(word);
}

function readXml(text: string): Element {
  // CDATA is plain text, written out here as escaped text so every parser reads it alike; &nbsp; is
  // common in exported descriptions but is no XML entity.
  const cleaned = text
    .replace(/^\uFEFF/, '')
    .replace(/<!\[CDATA\[([\s\S]*?)\]\]>/g, (_whole, content: string) => content.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;'))
    .replace(/&nbsp;/g, '&#160;');
  let document: Document;
  try {
    document = parseXmlSafely(cleaned);
  } catch (error) {
    fail(error instanceof Error && error.message === XML_DECLARATION_REFUSAL ? 'DOCTYPE_REFUSED' : 'XML_PARSE_ERROR');
  }
  const root = document.documentElement;
  const tooDeep = (element: Element, depth: number): boolean => depth > MAX_XML_DEPTH || [...element.children].some((child) => tooDeep(child, depth + 1));
  if (tooDeep(root, 1)) fail('XML_PARSE_ERROR');
  return root;
}

const children = (element: Element | undefined, name: string): Element[] => (element ? [...element.children].filter((child) => child.localName === name) : []);
const child = (element: Element | undefined, name: string): Element | undefined => children(element, name)[0];
const textOf = (element: Element | undefined, name: string): string | undefined => {
  const value = child(element, name)?.textContent?.trim();
  return value ? value : undefined;
};
function findDeep(element: Element | undefined, names: readonly string[], depth = EXTENSION_SEARCH_DEPTH): string | undefined {
  if (!element || depth <= 0) return undefined;
  for (const item of element.children) {
    if (names.includes(item.localName.toLowerCase()) && item.children.length === 0) {
      const value = item.textContent?.trim();
      if (value) return value;
    }
    const deeper = findDeep(item, names, depth - 1);
    if (deeper !== undefined) return deeper;
  }
  return undefined;
}

function timeMsOf(text: string | undefined): number | undefined {
  if (!text) return undefined;
  const time = Date.parse(text);
  return Number.isFinite(time) && time >= 0 && time < LATEST_TIME_MS ? time : undefined;
}
const isoOf = (text: string | undefined): string | undefined => {
  const time = timeMsOf(text);
  return time === undefined ? undefined : new Date(time).toISOString();
};
const numberOf = (text: string | undefined | null): number | undefined => {
  if (text === undefined || text === null || text.trim() === '') return undefined;
  const value = Number(text);
  return Number.isFinite(value) ? value : undefined;
};

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ' };
/** The text of a description that may hold HTML: tags gone, line breaks kept, entities decoded. */
export function descriptionText(value: string | undefined): string | undefined {
  if (!value) return undefined;
  let text = value;
  if (/<[a-z/!][^>]*>/i.test(text)) {
    text = text
      .replace(/<(script|style)\b[\s\S]*?<\/\1\s*>/gi, '')
      .replace(/<br\s*\/?>/gi, '\n')
      .replace(/<\/(?:p|div|li|tr|h[1-6])\s*>/gi, '\n')
      .replace(/<[^>]*>/g, '');
  }
  text = text
    .replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name: string) => {
      if (name.startsWith('#')) {
        const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : Number(name.slice(1));
        return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
      }
      return ENTITIES[name.toLowerCase()] ?? whole;
    })
    .replace(/\r\n?/g, '\n')
    .replace(/[ \t]+\n/g, '\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
  return text === '' ? undefined : text;
}

const baseName = (fileName: string): string => fileName.replace(/^.*[\\/]/, '').replace(/\.[^.]+$/, '').trim();

class ItemList {
  readonly result: GeoFileResult = { items: [], skippedNoCoords: 0, skippedInvalid: 0 };
  add(item: PlaceItem | TrackItem): void {
    if (this.result.items.length >= MAX_GEO_ITEMS) this.result.truncated = true;
    else this.result.items.push(item);
  }
  place(fields: Omit<PlaceItem, 'kind' | 'location'>, lat: number | undefined, lng: number | undefined): void {
    const location = makeLocation(lat, lng, fields.name);
    if (!location) {
      this.result.skippedInvalid += 1;
      return;
    }
    this.add({ kind: 'place', ...withoutUndefined(fields), location });
  }
  track(fields: Omit<TrackItem, 'kind' | 'location' | 'track'>, track: Track | null): void {
    const first = track?.points[0] ?? (track?.waypoints[0] ? [track.waypoints[0].lat, track.waypoints[0].lng] : undefined);
    const location = first ? makeLocation(first[0], first[1], fields.name) : null;
    if (!track || !location) {
      this.result.skippedInvalid += 1;
      return;
    }
    this.add({ kind: 'track', ...withoutUndefined(fields), track, location });
  }
}

function withoutUndefined<T extends Record<string, unknown>>(fields: T): T {
  return Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined)) as T;
}

/** The places and tracks of a GPX file. Throws "NOT_GPX", "DOCTYPE_REFUSED" or "XML_PARSE_ERROR". */
export function parseGpxXml(text: string, fileName = ''): GeoFileResult {
  const root = readXml(text);
  if (root.localName !== 'gpx') fail('NOT_GPX');
  const metadata = child(root, 'metadata') ?? root;
  const fileTitle = textOf(metadata, 'name') ?? textOf(root, 'name');
  const fileDescription = descriptionText(textOf(metadata, 'desc') ?? textOf(root, 'desc'));
  const fileTime = isoOf(textOf(metadata, 'time') ?? textOf(root, 'time'));
  const calories = numberOf(findDeep(child(metadata, 'extensions') ?? child(root, 'extensions'), ['calories', 'kcal']));
  const waypoints = children(root, 'wpt').map((point) => ({
    lat: numberOf(point.getAttribute('lat')) ?? Number.NaN,
    lng: numberOf(point.getAttribute('lon')) ?? Number.NaN,
    name: cleanTrackLabel(textOf(point, 'name')),
    description: descriptionText(textOf(point, 'desc') ?? textOf(point, 'cmt')),
    ele: numberOf(textOf(point, 'ele')),
    time: isoOf(textOf(point, 'time')),
  }));
  const list = new ItemList();
  const routes = [...children(root, 'trk').map((track) => ({ element: track, points: children(track, 'trkseg').flatMap((segment) => children(segment, 'trkpt')) })), ...children(root, 'rte').map((route) => ({ element: route, points: children(route, 'rtept') }))];
  routes.forEach((route, index) => {
    const thinner = new TrackThinner<Element>(route.points.length);
    route.points.forEach((point) => thinner.add(point));
    const samples: RawSample[] = thinner.points().map((point) => {
      const extensions = child(point, 'extensions');
      const sample: RawSample = { lat: numberOf(point.getAttribute('lat')) ?? Number.NaN, lng: numberOf(point.getAttribute('lon')) ?? Number.NaN };
      const values: [keyof RawSample, number | undefined][] = [
        ['ele', numberOf(textOf(point, 'ele'))],
        ['timeMs', timeMsOf(textOf(point, 'time'))],
        ['speedMs', numberOf(textOf(point, 'speed') ?? findDeep(extensions, ['speed']))],
        ['hr', numberOf(findDeep(extensions, ['hr', 'heartrate']))],
        ['cad', numberOf(findDeep(extensions, ['cad', 'cadence', 'runcadence']))],
        ['powerW', numberOf(findDeep(extensions, ['power', 'watts']))],
        ['tempC', numberOf(findDeep(extensions, ['atemp', 'temp', 'temperature']))],
      ];
      for (const [key, value] of values) if (value !== undefined) (sample as Record<string, number>)[key] = value;
      return sample;
    });
    const trackCalories = calories ?? numberOf(findDeep(child(route.element, 'extensions'), ['calories', 'kcal']));
    const name = textOf(route.element, 'name') ?? fileTitle ?? (baseName(fileName) || 'GPX Track');
    const track = buildTrack(samples, {
      waypoints: index === 0 ? waypoints.map(({ lat, lng, name: label, ele }) => ({ lat, lng, ...(label ? { name: label } : {}), ...(ele !== undefined ? { ele } : {}) })) : [],
      fileName,
      ...(trackCalories !== undefined ? { calories: trackCalories } : {}),
    });
    list.track(
      {
        name,
        description: descriptionText(textOf(route.element, 'desc') ?? textOf(route.element, 'cmt')) ?? fileDescription,
        activityType: textOf(route.element, 'type'),
        createdAt: track?.startedAt ?? fileTime,
      },
      track,
    );
  });
  if (routes.length === 0) {
    for (const point of waypoints) {
      const name = point.name ?? (Number.isFinite(point.lat) && Number.isFinite(point.lng) ? `${point.lat.toFixed(4)}, ${point.lng.toFixed(4)}` : 'GPX waypoint');
      list.place({ name, description: point.description, folderPath: fileTitle ? [fileTitle] : undefined, createdAt: point.time }, point.lat, point.lng);
    }
  }
  return list.result;
}

type KmlGeometry = { points: [number, number, number?][]; lines: RawSample[][] };

function coordinatesOf(text: string | undefined): [number, number, number?][] {
  if (!text) return [];
  return text
    .trim()
    .split(/\s+/)
    .flatMap((tuple) => {
      const [lng, lat, ele] = tuple.split(',').map((part) => Number(part));
      if (lng === undefined || lat === undefined || !Number.isFinite(lng) || !Number.isFinite(lat)) return [];
      return [ele !== undefined && Number.isFinite(ele) ? [lat, lng, ele] : [lat, lng]] as [number, number, number?][];
    });
}
const asSamples = (tuples: [number, number, number?][]): RawSample[] => tuples.map(([lat, lng, ele]) => (ele !== undefined ? { lat, lng, ele } : { lat, lng }));

function collectGeometry(element: Element, into: KmlGeometry, depth: number): void {
  for (const item of element.children) {
    switch (item.localName) {
      case 'Point':
        into.points.push(...coordinatesOf(textOf(item, 'coordinates')).slice(0, 1));
        break;
      case 'LineString':
        into.lines.push(asSamples(coordinatesOf(textOf(item, 'coordinates'))));
        break;
      case 'Polygon': {
        const ring = child(child(item, 'outerBoundaryIs'), 'LinearRing');
        into.lines.push(asSamples(coordinatesOf(textOf(ring, 'coordinates'))));
        break;
      }
      case 'Track': {
        const times = children(item, 'when').map((when) => timeMsOf(when.textContent?.trim()));
        const line = children(item, 'coord').flatMap((coord, index) => {
          const [lng, lat, ele] = (coord.textContent ?? '').trim().split(/\s+/).map(Number);
          if (lng === undefined || lat === undefined || !Number.isFinite(lng) || !Number.isFinite(lat)) return [];
          const sample: RawSample = { lat, lng };
          if (ele !== undefined && Number.isFinite(ele)) sample.ele = ele;
          if (times[index] !== undefined) sample.timeMs = times[index];
          return [sample];
        });
        into.lines.push(line);
        break;
      }
      case 'MultiTrack':
      case 'MultiGeometry':
        if (depth < MAX_KML_GEOMETRY_DEPTH) collectGeometry(item, into, depth + 1);
        break;
      default:
        break;
    }
  }
}

/** The places and tracks of a KML file. Throws "NOT_KML", "DOCTYPE_REFUSED" or "XML_PARSE_ERROR". */
export function parseKmlXml(text: string, fileName = ''): GeoFileResult {
  const root = readXml(text);
  if (root.localName !== 'kml') fail('NOT_KML');
  const list = new ItemList();
  const walk = (element: Element, path: string[], depth: number, top: boolean) => {
    for (const item of element.children) {
      if (item.localName === 'Document' || item.localName === 'Folder') {
        if (depth >= MAX_KML_FOLDER_DEPTH) continue;
        const name = textOf(item, 'name');
        const named = name && (item.localName === 'Folder' || top) ? [...path, name] : path;
        walk(item, named, depth + 1, false);
      } else if (item.localName === 'Placemark') {
        placemark(item, path);
      }
    }
  };
  const placemark = (item: Element, path: string[]) => {
    const name = textOf(item, 'name') ?? (baseName(fileName) || 'Untitled place');
    const timeStamp = child(item, 'TimeStamp');
    const timeSpan = child(item, 'TimeSpan');
    const createdAt = isoOf(textOf(timeStamp, 'when') ?? textOf(timeSpan, 'begin') ?? textOf(timeSpan, 'end'));
    const geometry: KmlGeometry = { points: [], lines: [] };
    collectGeometry(item, geometry, 0);
    const base = { name, description: descriptionText(textOf(item, 'description')), folderPath: path.length > 0 ? path : undefined, createdAt };
    if (geometry.lines.some((line) => line.length > 0)) {
      const joined = geometry.lines.flat();
      const thinner = new TrackThinner<RawSample>(joined.length);
      joined.forEach((sample) => thinner.add(sample));
      const waypoints = geometry.points.map(([lat, lng, ele]) => ({ lat, lng, name, ...(ele !== undefined ? { ele } : {}) }));
      list.track(base, buildTrack(thinner.points(), { waypoints, fileName }));
    } else if (geometry.points.length > 0) {
      const [lat, lng] = geometry.points[0]!;
      list.place({ ...base, address: textOf(item, 'address') }, lat, lng);
    } else {
      list.result.skippedNoCoords += 1;
    }
  };
  walk(root, [], 0, true);
  return list.result;
}

type Json = Record<string, unknown>;
const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);
const firstText = (source: Json, keys: readonly string[]): string | undefined => {
  for (const key of keys) {
    const value = source[key];
    if (typeof value === 'string' && value.trim() !== '') return value.trim();
  }
  return undefined;
};
const GEOMETRY_TYPES = ['Point', 'LineString', 'MultiLineString', 'Polygon', 'MultiPoint'];
const positionSample = (position: unknown): RawSample[] => {
  if (!Array.isArray(position) || typeof position[0] !== 'number' || typeof position[1] !== 'number') return [];
  const sample: RawSample = { lat: position[1], lng: position[0] };
  if (typeof position[2] === 'number') sample.ele = position[2];
  return [sample];
};

/** The places and tracks of a GeoJSON file. Throws "JSON_PARSE_ERROR" or "NOT_GEOJSON". */
export function parseGeoJson(text: string, fileName = '', folderPath?: string[]): GeoFileResult {
  let data: unknown;
  try {
    data = JSON.parse(text.replace(/^\uFEFF/, ''));
  } catch {
    fail('JSON_PARSE_ERROR');
  }
  if (!isObject(data)) fail('NOT_GEOJSON');
  const features: unknown[] =
    data.type === 'FeatureCollection' && Array.isArray(data.features) ? data.features
      : data.type === 'Feature' ? [data]
        : GEOMETRY_TYPES.includes(String(data.type)) ? [{ type: 'Feature', geometry: data, properties: {} }]
          : fail('NOT_GEOJSON');
  // The app's own export writes a route's waypoints as points naming their track; they go back onto
  // that track instead of becoming places of their own.
  const waypointsOf = new Map<string, { lat: number; lng: number; name?: string }[]>();
  const lineNames = new Set<string>();
  for (const feature of features) {
    if (!isObject(feature) || !isObject(feature.geometry) || !isObject(feature.properties)) continue;
    const { properties, geometry } = feature;
    if (geometry.type === 'LineString' && typeof properties.name === 'string') lineNames.add(properties.name.trim());
    if (properties.kind !== 'waypoint' || typeof properties.parentTrack !== 'string' || geometry.type !== 'Point') continue;
    const [sample] = positionSample(geometry.coordinates);
    if (!sample) continue;
    const parent = properties.parentTrack.trim();
    const label = cleanTrackLabel(properties.name);
    waypointsOf.set(parent, [...(waypointsOf.get(parent) ?? []), { lat: sample.lat, lng: sample.lng, ...(label ? { name: label } : {}) }]);
  }
  const list = new ItemList();
  for (const feature of features) {
    if (isObject(feature) && isObject(feature.properties) && feature.properties.kind === 'waypoint' && typeof feature.properties.parentTrack === 'string' && lineNames.has(feature.properties.parentTrack.trim())) continue;
    if (!isObject(feature) || !isObject(feature.geometry)) {
      list.result.skippedNoCoords += 1;
      continue;
    }
    const properties = isObject(feature.properties) ? feature.properties : {};
    const location = isObject(properties.location) ? properties.location : {};
    const name = firstText(location, ['name']) ?? firstText(properties, ['name', 'title', 'Title', 'label']) ?? (baseName(fileName) || 'Untitled place');
    const base = {
      name,
      description: descriptionText(firstText(properties, ['Comment', 'comment', 'description', 'desc', 'note', 'Note'])),
      folderPath,
      createdAt: isoOf(firstText(properties, ['date', 'time', 'createdAt', 'timestamp'])),
      tags: Array.isArray(properties.tags) ? properties.tags.filter((tag): tag is string => typeof tag === 'string' && tag.trim() !== '') : undefined,
    };
    const extra = { address: firstText(location, ['address']) ?? firstText(properties, ['address']), url: firstText(properties, ['google_maps_url', 'url', 'URL', 'link']) };
    const { type, coordinates } = feature.geometry;
    const lists = Array.isArray(coordinates) ? coordinates : [];
    if (type === 'Point') {
      const [sample] = positionSample(coordinates);
      list.place({ ...base, ...extra }, sample?.lat, sample?.lng);
    } else if (type === 'MultiPoint') {
      for (const position of lists) {
        const [sample] = positionSample(position);
        list.place({ ...base, ...extra }, sample?.lat, sample?.lng);
      }
    } else if (type === 'LineString' || type === 'MultiLineString' || type === 'Polygon') {
      const positions = type === 'LineString' ? lists : type === 'Polygon' ? (Array.isArray(lists[0]) ? lists[0] : []) : lists.flatMap((line) => (Array.isArray(line) ? line : []));
      const thinner = new TrackThinner<unknown>(positions.length);
      (positions as unknown[]).forEach((position) => thinner.add(position));
      list.track(base, buildTrack(thinner.points().flatMap(positionSample), { fileName, waypoints: waypointsOf.get(name) ?? [] }));
    } else {
      list.result.skippedNoCoords += 1;
    }
  }
  return list.result;
}

export type UnlocatedPlace = { name: string; url?: string; note?: string; folderPath?: string[] };
export type SavedPlacesResult = { items: PlaceItem[]; unlocated: UnlocatedPlace[]; truncated?: boolean };

/** The rows of comma-separated text: quoted fields may hold commas, line ends and doubled quotes. */
function csvRows(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = '';
  let quoted = false;
  const source = text.replace(/^\uFEFF/, '');
  for (let index = 0; index < source.length; index += 1) {
    const character = source[index]!;
    if (quoted) {
      if (character !== '"') field += character;
      else if (source[index + 1] === '"') {
        field += '"';
        index += 1;
      } else quoted = false;
    } else if (character === '"') quoted = true;
    else if (character === ',') {
      row.push(field);
      field = '';
    } else if (character === '\n' || character === '\r') {
      if (character === '\r' && source[index + 1] === '\n') index += 1;
      row.push(field);
      rows.push(row);
      row = [];
      field = '';
    } else field += character;
  }
  if (field !== '' || row.length > 0) rows.push([...row, field]);
  return rows.filter((cells) => cells.some((cell) => cell.trim() !== ''));
}

const DECIMAL = String.raw`-?\d{1,3}(?:\.\d+)?`;

/** The point a saved-place link names: "!3d…!4d…", "/@lat,lng", or a q, query or ll parameter of "lat,lng". */
function pointOfLink(link: string): [number, number] | null {
  const pair = (lat: string | undefined, lng: string | undefined): [number, number] | null => {
    const location = makeLocation(numberOf(lat), numberOf(lng));
    return location ? [location.lat, location.lng] : null;
  };
  const data = new RegExp(`!3d(${DECIMAL})!4d(${DECIMAL})`).exec(link);
  if (data) return pair(data[1], data[2]);
  const at = new RegExp(`/@(${DECIMAL}),(${DECIMAL})`).exec(link);
  if (at) return pair(at[1], at[2]);
  const query = /\?([^#]*)/.exec(link)?.[1] ?? '';
  for (const part of query.split('&')) {
    const [key = '', value = ''] = part.split('=');
    if (!['q', 'query', 'll'].includes(key.toLowerCase())) continue;
    let decoded = value;
    try {
      decoded = decodeURIComponent(value.replace(/\+/g, ' '));
    } catch {
      // A malformed escape leaves the value as written; it then only matches when it held no escape.
    }
    const numbers = new RegExp(`^\\s*(${DECIMAL})\\s*,\\s*(${DECIMAL})\\s*$`).exec(decoded);
    if (numbers) return pair(numbers[1], numbers[2]);
  }
  return null;
}

/**
 * The saved places of a map service's CSV export. Throws "NOT_GMAPS_CSV" without a title or link
 * column. Rows without coordinates (in columns or in their link) are listed as unlocated.
 */
export function parseGoogleMapsCsv(text: string, folderName?: string): SavedPlacesResult {
  const [header, ...rows] = csvRows(text);
  const names = (header ?? []).map((name) => name.trim().toLowerCase());
  const column = (...candidates: string[]) => names.findIndex((name) => candidates.includes(name));
  const title = column('title', 'name');
  const url = column('url', 'link');
  if (title < 0 && url < 0) fail('NOT_GMAPS_CSV');
  const note = column('note', 'notes', 'description');
  const comment = column('comment', 'comments');
  const lat = column('lat', 'latitude');
  const lng = column('lng', 'lon', 'longitude');
  const folderPath = folderName?.trim() ? [folderName.trim()] : undefined;
  const result: SavedPlacesResult = { items: [], unlocated: [] };
  for (const row of rows) {
    if (result.items.length + result.unlocated.length >= MAX_GEO_ITEMS) {
      result.truncated = true;
      break;
    }
    const cell = (index: number) => (index >= 0 ? (row[index] ?? '').trim() : '');
    const link = cell(url);
    const description = [cell(note), cell(comment)].filter((part) => part !== '').join('\n\n') || undefined;
    const name = cleanTrackLabel(cell(title)) ?? cleanTrackLabel(link) ?? 'Untitled place';
    let point: [number, number] | null = null;
    const fromColumns = makeLocation(numberOf(cell(lat)), numberOf(cell(lng)));
    if (lat >= 0 && lng >= 0 && fromColumns) point = [fromColumns.lat, fromColumns.lng];
    point ??= link === '' ? null : pointOfLink(link);
    // An unquoted link holding commas was cut into the following cells; read it whole again.
    if (!point && url >= 0 && row.length > url + 1) point = pointOfLink(row.slice(url).join(','));
    if (!point) {
      result.unlocated.push(withoutUndefined({ name, url: link || undefined, note: description, folderPath }));
      continue;
    }
    const location = makeLocation(point[0], point[1], name)!;
    result.items.push(withoutUndefined({ kind: 'place' as const, name, description, url: link || undefined, folderPath, location }));
  }
  return result;
}

export class RouteFileTooLarge extends Error {
  constructor() {
    super('too-large');
  }
}

/**
 * The KML text of a KMZ archive: "doc.kml" in any case first, else the first KML by name. Entries are
 * inflated as a stream and the reading stops once the text passes `limit` bytes, so a small archive
 * that inflates to gigabytes never fills the page's memory. Null when the archive holds no KML.
 */
export async function kmlOfKmz(bytes: Uint8Array, limit = MAX_ROUTE_FILE_BYTES): Promise<string | null> {
  // First the names (nothing is inflated), then only the chosen entry.
  const names: string[] = [];
  const listing = new Unzip((file) => {
    if (/\.kml$/i.test(file.name)) names.push(file.name);
  });
  listing.push(bytes, true);
  const chosen = names.find((name) => name.replace(/^.*\//, '').toLowerCase() === 'doc.kml') ?? [...names].sort()[0];
  if (chosen === undefined) return null;
  return new Promise((resolve, reject) => {
    const chunks: Uint8Array[] = [];
    let size = 0;
    let settled = false;
    const read = (file: UnzipFile) => {
      file.ondata = (error, chunk, final) => {
        if (settled) return;
        if (error) {
          settled = true;
          reject(error);
          return;
        }
        size += chunk.length;
        if (size > limit) {
          settled = true;
          file.terminate();
          reject(new RouteFileTooLarge());
          return;
        }
        chunks.push(chunk);
        if (!final) return;
        settled = true;
        const joined = new Uint8Array(size);
        let at = 0;
        for (const part of chunks) {
          joined.set(part, at);
          at += part.length;
        }
        resolve(new TextDecoder().decode(joined));
      };
      file.start();
    };
    const unzip = new Unzip((file) => {
      if (file.name === chosen && !settled) read(file);
    });
    unzip.register(UnzipInflate);
    try {
      unzip.push(bytes, true);
    } catch (error) {
      if (!settled) reject(error instanceof Error ? error : new Error(String(error)));
      return;
    }
    if (!settled) reject(new Error('unreadable archive'));
  });
}

export type RouteFile = { name: string; size: number; text(): Promise<string>; arrayBuffer(): Promise<ArrayBuffer> };
export type EditorRoute = { name: string; location: Location; track: Track };

/**
 * The one route a file dropped into a note holds: its first track, or its places as waypoints of one
 * track. Null for anything unreadable, too large or without a route.
 */
export async function parseSingleGeoFileForEditor(file: RouteFile): Promise<EditorRoute | null> {
  try {
    const lower = file.name.toLowerCase();
    let result: GeoFileResult;
    if (lower.endsWith('.kmz')) {
      if (file.size > MAX_ROUTE_FILE_BYTES) return null;
      const kml = await kmlOfKmz(new Uint8Array(await file.arrayBuffer()));
      if (kml === null) return null;
      result = parseKmlXml(kml, file.name);
    } else {
      if (file.size > MAX_ROUTE_FILE_BYTES) return null;
      const text = await file.text();
      const trimmed = text.replace(/^\uFEFF/, '').trimStart();
      if (lower.endsWith('.gpx')) result = parseGpxXml(text, file.name);
      else if (lower.endsWith('.kml')) result = parseKmlXml(text, file.name);
      else if (lower.endsWith('.geojson') || lower.endsWith('.json') || trimmed.startsWith('{')) result = parseGeoJson(text, file.name);
      else if (text.includes('<gpx')) result = parseGpxXml(text, file.name);
      else if (text.includes('<kml')) result = parseKmlXml(text, file.name);
      else return null;
    }
    const first = result.items.find((item): item is TrackItem => item.kind === 'track');
    if (first) return { name: first.name, location: first.location, track: first.track };
    const places = result.items.filter((item): item is PlaceItem => item.kind === 'place');
    if (places.length === 0) return null;
    const name = places.length === 1 ? places[0]!.name : baseName(file.name) || places[0]!.name;
    const track = buildTrack([], { waypoints: places.map((place) => ({ lat: place.location.lat, lng: place.location.lng, name: place.name })), fileName: file.name });
    const location = makeLocation(places[0]!.location.lat, places[0]!.location.lng, name);
    return track && location ? { name, location, track } : null;
  } catch {
    return null; // every reader's refusal reads the same to the person who dropped the file
  }
}
