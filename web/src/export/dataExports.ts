// The Export tab's files for other programs: the vault for password managers, bookmarks for
// browsers, contacts for address books, the calendar, drawings for Excalidraw, and places with their
// routes for map tools.
// Each reads only the library and ends in the save guard.
import type { ExportOutcome } from '../backup/backupActions';
import type { MissingMedia } from '../backup/autoBackupRunner';
import { exportSlug, uniqueExportSlugs } from '../backup/exportNames';
import { localDateStamp } from '../backup/backupFormat';
import type { SaveOptions, SaveResult } from '../backup/saveFile';
import { memorySink, StoredZipWriter } from '../backup/zipWriter';
import { buildCalendarFiles } from '../calendar/calendarFiles';
import type { Folder } from '../folders/folders';
import type { NoteRecord } from '../notes/noteRecord';
import { parseMapFenceWithTrack, type Track } from '../places/geoTrack';
import { placesToGeoJson, trackToGpx, type GeoJsonItem } from '../places/geoTrackIO';
import { readLocation } from '../places/noteLocation';
import { isVaultType } from '../vault/bodies';
import { buildVcardFile, vcardPhoto, type YesNoWords } from '../vault/vcard';
import { buildBitwardenJson } from './bitwarden';
import { buildBookmarksHtml } from './bookmarksNetscape';
import { exportSceneJson, parseScene, pictureIdOf, sceneReferences, type Scene } from '../drawings/drawingScene';
import type { ExportProgress } from './noteExports';

export interface DataExportEnv {
  saveBlob: (blob: Blob, name: string, options: SaveOptions) => Promise<SaveResult>;
  now: () => Date;
}

const live = (item: Pick<NoteRecord, 'deleted' | 'trashed'>): boolean => item.deleted !== 1 && item.trashed !== 1;

function outcomeOf(result: SaveResult): ExportOutcome {
  if (result.ok) return result.path ? { missing: [], savedPath: result.path } : { missing: [] };
  return result.reason === 'cancelled' ? { missing: [], cancelled: true } : { missing: [], failed: result };
}

async function saveText(env: DataExportEnv, text: string, type: string, name: string, extension: string): Promise<ExportOutcome> {
  const result = await env.saveBlob(new Blob([text], { type }), name, { mime: type.split(';')[0], filters: [{ name: extension.toUpperCase(), extensions: [extension] }] });
  return outcomeOf(result);
}

/** The vault items as a Bitwarden JSON file. */
export function exportVaultBitwarden(items: readonly NoteRecord[], folders: readonly Folder[], env: DataExportEnv): Promise<ExportOutcome> {
  return saveText(env, buildBitwardenJson(items, folders), 'application/json', `tessellarium-vault-${localDateStamp(env.now())}.json`, 'json');
}

/** The bookmarks as the browsers' bookmark file; `skipped` counts those left out for their address. */
export async function exportBookmarksHtml(items: readonly NoteRecord[], folders: readonly Folder[], env: DataExportEnv): Promise<ExportOutcome & { skipped: number }> {
  const counter = { skipped: 0 };
  const text = buildBookmarksHtml(items.filter((item) => item.type === 'link' && live(item)), folders, counter);
  const outcome = await saveText(env, text, 'text/html;charset=utf-8', `tessellarium-bookmarks-${localDateStamp(env.now())}.html`, 'html');
  return { ...outcome, skipped: counter.skipped };
}

/** The contacts as one vCard file, each with its photo when it can be read. */
export async function exportContactsVcf(items: readonly NoteRecord[], loadPicture: (id: string) => Promise<Uint8Array | null>, words: YesNoWords, env: DataExportEnv): Promise<ExportOutcome> {
  const contacts = items.filter((item) => item.type === 'contact' && live(item)).map((item) => ({ ...item, updatedAt: item.editedAt || item.updatedAt }));
  const photos = await Promise.all(contacts.map((contact) => vcardPhoto(contact.body, loadPicture).catch(() => null)));
  return saveText(env, buildVcardFile(contacts, words, photos), 'text/vcard;charset=utf-8', `tessellarium-contacts-${localDateStamp(env.now())}.vcf`, 'vcf');
}

/**
 * The dated items as iCalendar: nothing saved when nothing is dated, one file, or, when the builder
 * splits a large calendar, a zip of "calendar-1.ics" and on. Answers null when there was nothing.
 */
export async function exportCalendarIcs(items: readonly NoteRecord[], env: DataExportEnv): Promise<ExportOutcome | null> {
  const now = env.now();
  const files = buildCalendarFiles(items, { split: true, now });
  if (files.length === 0) return null;
  const date = localDateStamp(now);
  if (files.length === 1) return saveText(env, files[0]!, 'text/calendar;charset=utf-8', `tessellarium-calendar-${date}.ics`, 'ics');
  const sink = memorySink();
  const zip = new StoredZipWriter(sink);
  const encoder = new TextEncoder();
  for (const [index, text] of files.entries()) await zip.add(`calendar-${index + 1}.ics`, encoder.encode(text));
  await zip.finish();
  const result = await env.saveBlob(new Blob([sink.bytes() as BlobPart], { type: 'application/zip' }), `tessellarium-calendar-${date}.zip`, {
    mime: 'application/zip', filters: [{ name: 'Zip archive', extensions: ['zip'] }],
  });
  return outcomeOf(result);
}

/** The drawings a zip export holds: live drawing items whose scene reads. */
export function exportableDrawings(items: readonly NoteRecord[], source: string): Array<{ item: NoteRecord; scene: Scene }> {
  return items.flatMap((item) => {
    if (item.type !== 'drawing' || !live(item)) return [];
    const scene = parseScene(item.body, source);
    return scene === 'unreadable' ? [] : [{ item, scene }];
  });
}

/**
 * Every drawing as its own ".excalidraw" file with its pictures inside, in one zip. Each picture is
 * read once (`pictures` gives a data URL, or null when this device does not hold it); those that
 * cannot be read are left out and listed as missing.
 */
export async function exportDrawingsZip(
  items: readonly NoteRecord[],
  pictures: (reference: string) => Promise<string | null>,
  progress: ExportProgress,
  signal: AbortSignal | undefined,
  env: DataExportEnv & { source: string },
): Promise<ExportOutcome> {
  const drawings = exportableDrawings(items, env.source);
  const references = [...new Set(drawings.flatMap(({ scene }) => sceneReferences(scene)))];
  const loaded = new Map<string, string>();
  const missing: MissingMedia[] = [];
  for (const [index, reference] of references.entries()) {
    signal?.throwIfAborted();
    progress({ step: 'pictures', done: index, total: references.length });
    const id = pictureIdOf(reference) ?? reference;
    try {
      const dataUrl = await pictures(reference);
      if (dataUrl === null) missing.push({ id, kind: 'image', reason: 'notFound' });
      else loaded.set(reference, dataUrl);
    } catch {
      missing.push({ id, kind: 'image', reason: 'failed' });
    }
  }
  signal?.throwIfAborted();
  progress({ step: 'zip' });
  const sink = memorySink();
  const zip = new StoredZipWriter(sink);
  const encoder = new TextEncoder();
  const names = uniqueExportSlugs(drawings.map(({ item }) => item));
  for (const [index, { scene }] of drawings.entries()) await zip.add(`${names[index]}.excalidraw`, encoder.encode(exportSceneJson(scene, loaded).json));
  await zip.finish();
  signal?.throwIfAborted();
  const result = await env.saveBlob(new Blob([sink.bytes() as BlobPart], { type: 'application/zip' }), `tessellarium-drawings-${localDateStamp(env.now())}.zip`, {
    mime: 'application/zip', filters: [{ name: 'Zip archive', extensions: ['zip'] }],
  });
  const outcome = outcomeOf(result);
  return outcome.cancelled ? outcome : { ...outcome, missing };
}

const MAP_BLOCK = /^```map[ \t]*\n([\s\S]*?)\n```/m;

/**
 * The items a map export shows: live, neither protected nor locked, no templates or vault items,
 * with a place (their own, else their first map block) and the route that block holds.
 */
export function placeableItems(items: readonly NoteRecord[], displayTitle: (item: NoteRecord) => string): GeoJsonItem[] {
  return items.flatMap((item): GeoJsonItem[] => {
    const type = item.type ?? 'note';
    if (!live(item) || item.pinProtected === 1 || item.locked === 1 || type === 'template' || isVaultType(type)) return [];
    const match = item.body.includes('```map') ? MAP_BLOCK.exec(item.body) : null;
    const block = match ? parseMapFenceWithTrack(match[1]!) : null;
    const location = readLocation(item) ?? block?.place ?? null;
    if (!location) return [];
    return [{ title: displayTitle(item), kind: type, location, tags: item.tags, createdAt: item.createdAt, track: block?.track ?? null }];
  });
}

/** Places and their routes as one GeoJSON file. */
export function exportPlacesGeoJsonFile(places: readonly GeoJsonItem[], env: DataExportEnv): Promise<ExportOutcome> {
  return saveText(env, placesToGeoJson(places), 'application/geo+json;charset=utf-8', `tessellarium-places-${localDateStamp(env.now())}.geojson`, 'geojson');
}

/** One route as a GPX file named after the place, else "track". */
export function exportTrackGpxFile(track: Track, name: string | undefined, env: Pick<DataExportEnv, 'saveBlob'>): Promise<ExportOutcome> {
  const base = name?.trim() ? exportSlug(name) : 'track';
  return saveText({ ...env, now: () => new Date() }, trackToGpx(track, name), 'application/gpx+xml;charset=utf-8', `${base}.gpx`, 'gpx');
}
