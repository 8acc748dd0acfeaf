// Places and GPS tracks from route files and map exports: GPX, Strava archives, Google Maps Takeout,
// Organic Maps bookmark lists, KML/KMZ and GeoJSON. The geographic readers do the reading; this turns
// what they find into notes pinned on the Places map, filed in the lists they came from.
import type { Folder } from '../../../folders/folders';
import { kmlOfKmz, MAX_ROUTE_FILE_BYTES, parseGeoJson, parseGoogleMapsCsv, parseGpxXml, parseKmlXml, type GeoFileResult, RouteFileTooLarge, type PlaceItem, type TrackItem, type UnlocatedPlace } from '../../../places/geoParse';
import { formatTrackDuration, formatTrackSummaryLine, mapFenceBodyWithTrack, type UnitSystem } from '../../../places/geoTrack';
import { LOCATION_KEY, MAP_FENCE } from '../../../places/noteLocation';
import { cleanTag } from '../../../notes/tags';
import { entryTooLarge } from '../../importBudget';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { foldersFromPaths, gunzipWithin, ImportBudget, openZip, rootPrefix, type ZipArchive, type ZipEntry } from '../../zipReader';
import { column, readCsv } from '../csv';
import { texts } from './texts';

export type PlaceSource = 'gpx' | 'strava' | 'google-maps' | 'organic-maps' | 'kml-geojson';

export interface PlaceRunOptions {
  units?: UnitSystem;
  now?: () => Date;
}

/** The end of the years an imported date may fall in: the first moment of 2100. */
const LATEST_MS = 4_102_444_800_000;
const SAVED_PLACES = 'Saved Places';
const STRAVA_FOLDER = 'Strava';

type GeoItem = PlaceItem | TrackItem;

/** What one run gathered from all the files it read. */
class Gathered {
  readonly items: GeoItem[] = [];
  readonly unlocated: UnlocatedPlace[] = [];
  /** Activities whose recording could not be read as a trail: kept as plain notes. */
  readonly plain: ImportItem[] = [];
  noCoords = 0;
  invalid = 0;
  binaryTracks = 0;
  doctypeRefused = false;
  readonly cut: string[] = [];

  add(result: GeoFileResult, fileName: string, prefix: readonly string[] = []): void {
    for (const item of result.items) this.items.push({ ...item, folderPath: [...prefix, ...(item.folderPath ?? [])] });
    this.noCoords += result.skippedNoCoords;
    this.invalid += result.skippedInvalid;
    if (result.truncated) this.cut.push(fileName);
  }

  get found(): number {
    return this.items.length + this.unlocated.length + this.plain.length;
  }
}

/** The reader's refusal words, and what the user reads for each on this source. */
function readerFailure(error: unknown, notThisFile: string): Error {
  const word = error instanceof Error ? error.message : String(error);
  if (word === 'DOCTYPE_REFUSED') return new Error(texts.doctype());
  if (['NOT_GPX', 'NOT_KML', 'NOT_GEOJSON', 'JSON_PARSE_ERROR', 'NOT_GMAPS_CSV', 'XML_PARSE_ERROR'].includes(word)) return new Error(notThisFile);
  return error instanceof Error ? error : new Error(word);
}

const extensionOf = (name: string): string => /\.([^./\\]+)$/.exec(name)?.[1]?.toLowerCase() ?? '';
const baseName = (name: string): string => name.replace(/^.*[\\/]/, '').replace(/\.[^.]+$/, '').trim();
const directoryOf = (path: string): string[] => path.split('/').slice(0, -1).filter((part) => part !== '');
const startsAsZip = async (file: Blob): Promise<boolean> => {
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  return head[0] === 0x50 && head[1] === 0x4b;
};

/** The ISO time of a date inside the years an import accepts, else the run's own time. */
export function importTime(value: string | undefined, now: Date): string {
  const ms = value === undefined ? Number.NaN : Date.parse(value);
  return Number.isFinite(ms) && ms >= 0 && ms < LATEST_MS ? new Date(ms).toISOString() : now.toISOString();
}

/** Tags cleaned as the tag row holds them, each kept once whatever its letter case. */
export function placeTags(...lists: (readonly (string | undefined)[])[]): string[] {
  const seen = new Set<string>();
  const tags: string[] = [];
  for (const raw of lists.flat()) {
    const tag = raw === undefined ? '' : cleanTag(raw);
    if (tag === '' || seen.has(tag.toLowerCase())) continue;
    seen.add(tag.toLowerCase());
    tags.push(tag);
  }
  return tags;
}

const fence = (content: string): string => `\`\`\`${MAP_FENCE}\n${content}\n\`\`\``;
const linkLine = (url: string): string => `<${url.replace(/[<>\s]/g, encodeURIComponent)}>`;

function itemBody(item: GeoItem, units: UnitSystem): string {
  const parts: string[] = [];
  if (item.kind === 'track') {
    parts.push(fence(mapFenceBodyWithTrack(item.location, item.track)));
    const date = item.track.startedAt ?? item.createdAt;
    parts.push([formatTrackSummaryLine(item.track, units), ...(date ? [date.slice(0, 10)] : [])].join('\n'));
  } else {
    parts.push(fence(mapFenceBodyWithTrack(item.location, null)));
    if (item.address) parts.push(item.address);
    if (item.url && /^https?:\/\//i.test(item.url)) parts.push(linkLine(item.url));
  }
  if (item.description) parts.push(item.description);
  return parts.join('\n\n');
}

function finish(gathered: Gathered, source: PlaceSource, options: Required<PlaceRunOptions>): ParsedImport {
  const now = options.now();
  const notes: ImportItem[] = gathered.items.map((item) => {
    const time = importTime(item.createdAt, now);
    return {
      title: item.name,
      body: itemBody(item, options.units),
      tags: placeTags(item.kind === 'track' ? [item.activityType] : [], item.tags ?? []),
      createdAt: time,
      updatedAt: time,
      type: 'note',
      trackers: { [LOCATION_KEY]: { ...item.location } },
      ...(item.folderPath && item.folderPath.length > 0 ? { folderPath: item.folderPath } : {}),
    };
  });
  for (const place of gathered.unlocated) {
    const time = now.toISOString();
    const body = [place.url ? linkLine(place.url) : '', place.note ?? ''].filter((part) => part !== '').join('\n\n');
    notes.push({ title: place.name, body, tags: [], createdAt: time, updatedAt: time, type: 'note', ...(place.folderPath?.length ? { folderPath: place.folderPath } : {}) });
  }
  notes.push(...gathered.plain);
  if (gathered.found === 0) throw new Error(gathered.doctypeRefused ? texts.doctype() : texts.noCoordinates());
  const folders = fileNotes(notes);
  const tracks = gathered.items.filter((item) => item.kind === 'track').length;
  const places = gathered.items.length - tracks;
  const filed = notes.filter((note) => note.folderId).length;
  const transforms = [
    ...(tracks > 0 ? [texts.tracks(tracks)] : []),
    ...(places > 0 ? [texts.places(places)] : []),
    ...(folders.length > 0 ? [texts.folders(folders.length, texts.filed(filed))] : []),
  ];
  const warnings = [
    ...(gathered.noCoords > 0 ? [texts.skippedNoCoords(gathered.noCoords)] : []),
    ...(gathered.invalid > 0 ? [texts.skippedInvalid(gathered.invalid)] : []),
    ...(gathered.binaryTracks > 0 ? [texts.binaryTracks(gathered.binaryTracks)] : []),
    ...(gathered.unlocated.length > 0 ? [texts.unlocated(gathered.unlocated.length)] : []),
    ...gathered.cut.map((name) => texts.partLeftOut(name)),
  ];
  return { notes, warnings, transforms, source, folders };
}

/** The folders the notes' lists name, and each note filed in its own. */
function fileNotes(notes: ImportItem[]): Folder[] {
  const { folders, dirToFolderId } = foldersFromPaths(notes.map((note) => (note.folderPath ?? []).map((part) => part.replace(/\//g, '-')).join('/')));
  for (const note of notes) {
    const id = dirToFolderId.get((note.folderPath ?? []).map((part) => part.replace(/\//g, '-')).join('/'));
    if (id) note.folderId = id;
  }
  return folders;
}

/** One map file's text read by the reader its kind names; a .kmz's items go into a folder named after it. */
async function readMapFile(gathered: Gathered, name: string, bytes: () => Promise<Uint8Array>, prefix: string[], notThisFile: string, source: PlaceSource): Promise<boolean> {
  const extension = extensionOf(name);
  try {
    if (extension === 'kmz') {
      const packed = await bytes();
      const kml = await kmlOfKmz(packed).catch((error: unknown) => {
        // A damaged archive is a file of the wrong kind to the person who picked it.
        if (error instanceof RouteFileTooLarge) throw error;
        throw new Error('NOT_KML');
      });
      if (kml === null) return false;
      gathered.add(parseKmlXml(kml, name), name, [...prefix, baseName(name)]);
      return true;
    }
    const text = new TextDecoder().decode(await bytes());
    if (extension === 'gpx') gathered.add(parseGpxXml(text, name), name, prefix);
    else if (extension === 'kml') gathered.add(parseKmlXml(text, name), name, prefix);
    else if (extension === 'csv') {
      const list = baseName(name) || SAVED_PLACES;
      const result = parseGoogleMapsCsv(text, list);
      gathered.add({ items: result.items, skippedNoCoords: 0, skippedInvalid: 0, truncated: result.truncated }, name, prefix);
      gathered.unlocated.push(...result.unlocated.map((place) => ({ ...place, folderPath: [...prefix, ...(place.folderPath ?? [])] })));
    } else if (extension === 'json' || extension === 'geojson') {
      // A Google saved-places file is a list of its own; other GeoJSON keeps the folders it names.
      const list = source === 'google-maps' ? [baseName(name) || SAVED_PLACES] : undefined;
      gathered.add(parseGeoJson(text, name, list), name, prefix);
    } else return false;
    return true;
  } catch (error) {
    // A .kmz that inflates past what one route file may hold is refused like any oversized entry.
    if (error instanceof RouteFileTooLarge) throw entryTooLarge(name, MAX_ROUTE_FILE_BYTES);
    throw readerFailure(error, notThisFile);
  }
}

/** Every map entry of a zip in name order ("doc.kml" first), each entry's folders below the shared root as its list. */
async function readMapZip(gathered: Gathered, archive: ZipArchive, kinds: readonly string[], progress: ImportProgress, notThisFile: string, source: PlaceSource): Promise<number> {
  const entries = archive.entries.filter((entry) => kinds.includes(extensionOf(entry.name)));
  const root = rootPrefix(archive.entries.map((entry) => entry.path));
  entries.sort((a, b) => Number(b.name.toLowerCase() === 'doc.kml') - Number(a.name.toLowerCase() === 'doc.kml') || a.path.localeCompare(b.path));
  for (const [index, entry] of entries.entries()) {
    progress(texts.parsed(index, entries.length));
    const relative = root === null ? entry.path : entry.path.slice(root.length + 1);
    // A Takeout archive files its lists by their own names, not by the product folders around them.
    const prefix = source === 'google-maps' ? [] : directoryOf(relative);
    try {
      // A .kmz holding no KML counts as unreadable like any other bad file.
      if (!(await readMapFile(gathered, entry.name, () => archive.bytes(entry), prefix, notThisFile, source))) gathered.invalid += 1;
    } catch (error) {
      // Takeout holds other products' JSON and CSV files too: they are simply not map lists.
      if (source === 'google-maps' && ['json', 'csv'].includes(extensionOf(entry.name)) && error instanceof Error && error.message === notThisFile) continue;
      // One bad file in an archive costs only its own items; a refused declaration is remembered so an
      // archive of nothing else says why.
      if (error instanceof Error && error.message === texts.doctype()) gathered.doctypeRefused = true;
      else if (error instanceof Error && error.message !== notThisFile) throw error;
      gathered.invalid += 1;
    }
  }
  progress(texts.parsed(entries.length, entries.length));
  return entries.length;
}

async function readSingleOrZip(file: File, source: PlaceSource, kinds: readonly string[], notThisFile: string, nothing: string, progress: ImportProgress, options: Required<PlaceRunOptions>): Promise<ParsedImport> {
  const gathered = new Gathered();
  const extension = extensionOf(file.name);
  // A .kmz is itself a zip of lists for the bookmark sources; Google's My Maps .kmz holds one map.
  if (extension === 'zip' || (extension === 'kmz' && kinds.includes('kmz') && source !== 'google-maps')) {
    if (!(await startsAsZip(file))) throw new Error(notThisFile);
    progress(texts.readingZip());
    const archive = await openZip(file, new ImportBudget());
    if (extension === 'kmz') {
      // A bookmark list's items stay together in a folder named after the list file.
      const inner = new Gathered();
      await readMapZip(inner, archive, ['kml'], progress, notThisFile, source);
      for (const item of inner.items) gathered.items.push({ ...item, folderPath: [baseName(file.name), ...(item.folderPath ?? [])] });
      gathered.noCoords += inner.noCoords;
      gathered.invalid += inner.invalid;
      gathered.cut.push(...inner.cut);
      gathered.doctypeRefused = inner.doctypeRefused;
    } else if ((await readMapZip(gathered, archive, kinds, progress, notThisFile, source)) === 0) throw new Error(nothing);
    if (gathered.found === 0 && gathered.noCoords === 0 && !gathered.doctypeRefused) throw new Error(gathered.invalid > 0 ? notThisFile : nothing);
  } else {
    progress(texts.readingFile());
    if (!kinds.includes(extension)) throw new Error(notThisFile);
    if (!(await readMapFile(gathered, file.name, async () => new Uint8Array(await file.arrayBuffer()), [], notThisFile, source))) throw new Error(nothing);
  }
  return finish(gathered, source, options);
}

const withDefaults = (options: PlaceRunOptions): Required<PlaceRunOptions> => ({ units: options.units ?? 'metric', now: options.now ?? (() => new Date()) });

export function readGpxTracks(file: File, progress: ImportProgress, options: PlaceRunOptions = {}): Promise<ParsedImport> {
  return readSingleOrZip(file, 'gpx', ['gpx'], texts.gpxInvalid(), texts.gpxNone(), progress, withDefaults(options));
}

export function readGoogleMaps(file: File, progress: ImportProgress, options: PlaceRunOptions = {}): Promise<ParsedImport> {
  return readSingleOrZip(file, 'google-maps', ['json', 'geojson', 'csv', 'kml', 'kmz'], texts.googleNone(), texts.googleNone(), progress, withDefaults(options));
}

/** Organic Maps and plain KML/GeoJSON files share one reader; only the words of a refusal differ. */
export function readMapFiles(file: File, progress: ImportProgress, source: 'organic-maps' | 'kml-geojson', options: PlaceRunOptions = {}): Promise<ParsedImport> {
  const refusal = source === 'organic-maps' ? texts.organicNone() : texts.mapInvalid();
  return readSingleOrZip(file, source, ['kml', 'kmz', 'gpx', 'geojson', 'json'], refusal, refusal, progress, withDefaults(options));
}

/** A number a Strava column holds, read with either decimal mark; nothing for blanks and words. */
const stravaNumber = (text: string | undefined): number | undefined => {
  const cleaned = (text ?? '').trim().replace(/,(?=\d{1,2}$)/, '.').replace(/,/g, '');
  if (cleaned === '') return undefined;
  const value = Number(cleaned);
  return Number.isFinite(value) ? value : undefined;
};

interface StravaActivity {
  title: string;
  date?: string;
  sport?: string;
  description?: string;
  calories?: number;
  elapsedSec?: number;
  distanceM?: number;
}

/** The activities of activities.csv by their track file's path in lower case (rows without one by their number). */
function stravaActivities(text: string): Map<string, StravaActivity> {
  const table = readCsv(text);
  const at = (...names: string[]) => column(table.header, ...names);
  const name = at('activity name');
  const file = at('filename');
  const date = at('activity date');
  const type = at('activity type');
  const description = at('activity description');
  const calories = at('calories');
  const elapsed = at('elapsed time');
  // The archive has two "Distance" columns: the first in the user's unit, the later one in metres.
  const distances = table.header.flatMap((heading, index) => (heading === 'distance' ? [index] : []));
  const metres = distances.length > 1 ? distances[distances.length - 1]! : -1;
  const activities = new Map<string, StravaActivity>();
  for (const [index, row] of table.rows.entries()) {
    const cell = (index: number) => (index >= 0 ? (row[index] ?? '').trim() : '');
    const path = cell(file).replace(/\\/g, '/').replace(/^\/+/, '');
    const activity: StravaActivity = { title: cell(name) || cell(type) || 'Strava activity' };
    if (cell(date)) activity.date = cell(date);
    if (cell(type)) activity.sport = cell(type);
    if (cell(description)) activity.description = cell(description);
    const kcal = stravaNumber(cell(calories));
    if (kcal !== undefined && kcal > 0) activity.calories = kcal;
    const seconds = stravaNumber(cell(elapsed));
    if (seconds !== undefined && seconds > 0) activity.elapsedSec = seconds;
    const distance = stravaNumber(cell(metres));
    if (distance !== undefined && distance > 0) activity.distanceM = distance;
    activities.set(path === '' ? `row:${index}` : path.toLowerCase(), activity);
  }
  return activities;
}

/** A Strava date ("Mar 4, 2024, 7:12:09 AM" in UTC) as ISO time, or nothing when it does not parse. */
function stravaDate(text: string | undefined): string | undefined {
  if (!text) return undefined;
  const ms = Date.parse(/[zZ]|[+-]\d\d:?\d\d$/.test(text) ? text : `${text} UTC`);
  const fallback = Number.isFinite(ms) ? ms : Date.parse(text);
  return Number.isFinite(fallback) ? new Date(fallback).toISOString() : undefined;
}

function stravaStats(activity: StravaActivity): string {
  const parts: string[] = [];
  if (activity.distanceM !== undefined) parts.push(activity.distanceM >= 1000 ? `${(activity.distanceM / 1000).toFixed(1)} km` : `${Math.round(activity.distanceM)} m`);
  if (activity.elapsedSec !== undefined) parts.push(formatTrackDuration(activity.elapsedSec));
  if (activity.calories !== undefined) parts.push(`${Math.round(activity.calories)} kcal`);
  return parts.join(' \u00B7 ');
}

/** A Strava archive, or one .gpx of it; everything lands in the "Strava" folder. */
export async function readStrava(file: File, progress: ImportProgress, options: PlaceRunOptions = {}): Promise<ParsedImport> {
  const settings = withDefaults(options);
  const nothing = texts.stravaNone();
  const gathered = new Gathered();
  const extension = extensionOf(file.name);
  if (extension === 'gpx') {
    progress(texts.readingFile());
    await readMapFile(gathered, file.name, async () => new Uint8Array(await file.arrayBuffer()), [STRAVA_FOLDER], nothing, 'strava');
    return finish(gathered, 'strava', settings);
  }
  if (extension !== 'zip' || !(await startsAsZip(file))) throw new Error(nothing);
  progress(texts.readingZip());
  const archive = await openZip(file, new ImportBudget());
  const root = rootPrefix(archive.entries.map((entry) => entry.path));
  const relative = (entry: ZipEntry) => (root === null ? entry.path : entry.path.slice(root.length + 1));
  const csvEntry = archive.entries.find((entry) => relative(entry).toLowerCase() === 'activities.csv') ?? archive.entries.find((entry) => entry.name.toLowerCase() === 'activities.csv');
  const activities = csvEntry ? stravaActivities(await archive.text(csvEntry)) : new Map<string, StravaActivity>();
  const trackFiles = archive.entries.filter((entry) => /\.(gpx|fit|tcx)(\.gz)?$/i.test(entry.name));
  const used = new Set<string>();
  for (const [index, entry] of trackFiles.entries()) {
    progress(texts.parsed(index, trackFiles.length));
    const key = relative(entry).toLowerCase();
    const activity = activities.get(key);
    if (activity) used.add(key);
    if (!/\.gpx(\.gz)?$/i.test(entry.name)) {
      if (activity) gathered.binaryTracks += 1;
      continue;
    }
    const gpxName = entry.name.replace(/\.gz$/i, '');
    try {
      const raw = await archive.bytes(entry);
      const bytes = /\.gz$/i.test(entry.name) ? await gunzipWithin(raw, archive.budget, entry.name) : raw;
      const result = parseGpxXml(new TextDecoder().decode(bytes), gpxName);
      if (activity) {
        result.items = result.items.map((item) => ({
          ...item,
          name: activity.title,
          ...(stravaDate(activity.date) ? { createdAt: stravaDate(activity.date) } : {}),
          ...(item.kind === 'track' && activity.sport ? { activityType: activity.sport } : {}),
          ...(activity.description ? { description: activity.description } : {}),
          ...(item.kind === 'track' && activity.calories !== undefined && item.track.calories === undefined ? { track: { ...item.track, calories: activity.calories } } : {}),
        }));
      }
      gathered.add(result, gpxName, [STRAVA_FOLDER]);
    } catch (error) {
      const failure = readerFailure(error, nothing);
      if (failure.message !== nothing && failure.message !== texts.doctype()) throw failure;
      gathered.invalid += 1;
    }
  }
  progress(texts.parsed(trackFiles.length, trackFiles.length));
  // Activities recorded without a readable trail (binary files, or none at all) keep their words and figures.
  const now = settings.now();
  for (const [key, activity] of activities) {
    if (used.has(key) && !/\.(fit|tcx)(\.gz)?$/i.test(key)) continue;
    if (!used.has(key) && /\.(fit|tcx)(\.gz)?$/i.test(key)) gathered.binaryTracks += 1;
    const time = importTime(stravaDate(activity.date), now);
    const body = [stravaStats(activity), activity.description ?? ''].filter((part) => part !== '').join('\n\n');
    gathered.plain.push({ title: activity.title, body, tags: placeTags([activity.sport]), createdAt: time, updatedAt: time, type: 'note', folderPath: [STRAVA_FOLDER] });
  }
  if (gathered.found === 0) throw new Error(nothing);
  return finish(gathered, 'strava', settings);
}
