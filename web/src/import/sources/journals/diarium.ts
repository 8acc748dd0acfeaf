// Diarium: the JSON export, alone or zipped with its "media/" folder. Dates are .NET ticks of the
// wall-clock time the entry was written.
import { ImportBudget, skippedMediaWarning } from '../../importBudget';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { richHtmlToMarkdown } from '../../richHtml';
import { openZip, type ZipArchive } from '../../zipReader';
import { Counts, FactorCollector, IMPORTED_ENTRIES, MediaKeys, collapse, joinBlocks, journalEntry, place, safeMediaName, validDay, type JournalContext } from './journalCommon';

export const DIARIUM_NOT_EXPORT = 'This is not a Diarium JSON export. In Diarium choose Export, pick JSON, and drop the .zip or .json it saves.';
const NO_JSON = "This .zip holds no JSON file. In Diarium's Export, pick JSON as the format.";
const EMPTY = 'This Diarium export holds no entries.';
const JSON_MAX = 268_435_456;

/** Rating 1 to 5 on the tracker's 1 to 10 scale. */
export const DIARIUM_RATING_MOOD: Readonly<Record<number, number>> = { 1: 1, 2: 3, 3: 5, 4: 7, 5: 10 };

const TICKS_PER_MS = 10_000n;
const EPOCH_TICKS = 621_355_968_000_000_000n;
const PICTURE = /\.(?:jpe?g|png|gif|webp|heic|heif|bmp|avif)$/i;

type Key =
  | 'entries' | 'mood' | 'factorEntries' | 'newFactors' | 'trackers' | 'places' | 'photos' | 'files' | 'links' | 'untitled'
  | 'missing' | 'bare' | 'overCap' | 'undated' | 'outsideLinks';

const TRANSFORMS: readonly (readonly [Key, string, string])[] = [
  ['entries', ...IMPORTED_ENTRIES],
  ['mood', 'Filled in the mood tracker on {{count}} entry from its rating.', 'Filled in the mood tracker on {{count}} entries from their ratings.'],
  ['factorEntries', 'Added tags and people as factors to {{count}} entry.', 'Added tags and people as factors to {{count}} entries.'],
  ['newFactors', 'Added {{count}} new factor to your list.', 'Added {{count}} new factors to your list.'],
  ['trackers', 'Kept the trackers of {{count}} entry as a list in the entry.', 'Kept the trackers of {{count}} entries as a list in each entry.'],
  ['places', 'Added {{count}} place to its entry.', 'Added {{count}} places to their entries.'],
  ['photos', 'Found {{count}} photo to import.', 'Found {{count}} photos to import.'],
  ['files', 'Found {{count}} file to import.', 'Found {{count}} files to import.'],
  ['links', 'Turned {{count}} link to another entry into a note-link.', 'Turned {{count}} links to other entries into note-links.'],
  ['untitled', '{{count}} entry had no heading and got the title a new entry of that day gets.', '{{count}} entries had no heading and got the title a new entry of that day gets.'],
];
const WARNINGS: readonly (readonly [Key, string, string])[] = [
  ['missing', '{{count}} attachment named by entries was not in the export and was skipped.', '{{count}} attachments named by entries were not in the export and were skipped.'],
  ['bare', '{{count}} attachment stayed behind: a .json holds no files. Export again with Attachments on and drop the .zip.', '{{count}} attachments stayed behind: a .json holds no files. Export again with Attachments on and drop the .zip.'],
  ['undated', '{{count}} item had no readable date and was skipped.', '{{count}} items had no readable date and were skipped.'],
  ['outsideLinks', '{{count}} link to another Diarium entry points at an entry that is not in this export, so only its text was kept.', '{{count}} links to other Diarium entries point at entries that are not in this export, so only their text was kept.'],
];

type Row = Record<string, unknown>;
const isRow = (value: unknown): value is Row => typeof value === 'object' && value !== null && !Array.isArray(value);
const texts = (value: unknown): string[] =>
  (Array.isArray(value) ? value : typeof value === 'string' ? value.split(',') : []).map((entry) => collapse(isRow(entry) ? entry.name : entry)).filter((entry) => entry !== '');

/** The wall-clock time of a tick count, as fields: the tick's UTC reading is the local time it was written. */
export function ticksToWall(ticks: unknown): { day: string; created: Date } | null {
  let count: bigint;
  try {
    if (typeof ticks === 'number' && Number.isFinite(ticks)) count = BigInt(Math.trunc(ticks));
    else if (typeof ticks === 'string' && /^\d+$/.test(ticks.trim())) count = BigInt(ticks.trim());
    else return null;
  } catch {
    return null;
  }
  const wall = new Date(Number((count - EPOCH_TICKS) / TICKS_PER_MS));
  if (Number.isNaN(wall.getTime())) return null;
  const day = validDay(wall.getUTCFullYear(), wall.getUTCMonth() + 1, wall.getUTCDate());
  if (day === null) return null;
  const created = new Date(wall.getUTCFullYear(), wall.getUTCMonth(), wall.getUTCDate(), wall.getUTCHours(), wall.getUTCMinutes(), wall.getUTCSeconds());
  return { day, created };
}

function entriesOf(json: unknown): Row[] | null {
  if (Array.isArray(json)) return json.filter(isRow);
  if (isRow(json) && Array.isArray(json.entries)) return json.entries.filter(isRow);
  return null;
}

function trackerLine(tracker: unknown): string | null {
  if (typeof tracker === 'string') return collapse(tracker) === '' ? null : `- ${collapse(tracker)}`;
  if (!isRow(tracker)) return null;
  const name = collapse(tracker.name);
  const value = typeof tracker.value === 'number' || typeof tracker.value === 'boolean' ? String(tracker.value) : collapse(tracker.value);
  if (name === '') return null;
  return value === '' ? `- ${name}` : `- ${name}: ${value}`;
}

const ENTRY_LINK = /^diarium:\/\/view\?entryId=(\d+)$/i;

export async function readDiariumJson(source: string, archive: ZipArchive | null, context: JournalContext): Promise<ParsedImport> {
  let json: unknown;
  try {
    json = JSON.parse(source.replace(/^\uFEFF/, ''));
  } catch {
    throw new Error(DIARIUM_NOT_EXPORT);
  }
  const entries = entriesOf(json);
  if (entries === null) throw new Error(DIARIUM_NOT_EXPORT);
  if (entries.length === 0) throw new Error(EMPTY);
  const counts = new Counts<Key>();
  const factors = new FactorCollector(context.factors);
  const media = new MediaKeys('dmblob');
  const dated = entries.map((entry) => ({ entry, when: ticksToWall(entry.date) }));
  // Headings first, so a link to a later entry finds its title.
  const titles = new Map<string, string>();
  for (const { entry, when } of dated) {
    if (when === null) continue;
    const id = String(entry.id ?? entry.entryId ?? '');
    if (id !== '') titles.set(id, collapse(entry.heading) || context.title(when.day));
  }
  const notes: ImportItem[] = [];
  for (const { entry, when } of dated) {
    if (when === null) {
      counts.add('undated');
      continue;
    }
    const trackers: Record<string, unknown> = {};
    const rating = typeof entry.rating === 'number' ? DIARIUM_RATING_MOOD[entry.rating] : undefined;
    if (rating !== undefined) {
      trackers.mood = rating;
      counts.add('mood');
    }
    const factorIds: string[] = [];
    const addFactor = (name: string, group?: string) => {
      const id = factors.id(name, group);
      if (id !== null && !factorIds.includes(id)) factorIds.push(id);
    };
    texts(entry.tags).forEach((tag) => addFactor(tag));
    texts(entry.people).forEach((person) => addFactor(person, 'People'));
    if (factorIds.length > 0) {
      trackers.factors = factorIds;
      counts.add('factorEntries');
    }
    const location = isRow(entry.location) ? place(entry.location.lat ?? entry.location.latitude, entry.location.lng ?? entry.location.longitude, collapse(entry.location.name)) : null;
    if (location) {
      trackers.location = location;
      counts.add('places');
    }
    // Links to entries of the export become note-links through their headings; others keep their text.
    const html = typeof entry.html === 'string' ? entry.html : typeof entry.text === 'string' ? entry.text : '';
    const page = new DOMParser().parseFromString(html, 'text/html');
    for (const anchor of [...page.querySelectorAll('a[href]')]) {
      const match = ENTRY_LINK.exec(anchor.getAttribute('href')!.trim());
      if (!match) continue;
      if (titles.has(match[1]!)) anchor.setAttribute('href', `diarium-entry-${match[1]}.html`);
      else {
        anchor.removeAttribute('href');
        counts.add('outsideLinks');
      }
    }
    const converted = richHtmlToMarkdown(page.body, {
      noteTitle: (path) => titles.get(/^diarium-entry-(\d+)\.html$/.exec(path)?.[1] ?? '') ?? null,
    });
    counts.add('links', converted.counts.noteLinks);
    const trackerLines = (Array.isArray(entry.trackers) ? entry.trackers : []).map(trackerLine).filter((line): line is string => line !== null);
    if (trackerLines.length > 0) counts.add('trackers');
    const sky = [collapse(entry.weather), collapse(entry.sun), collapse(entry.moon)].filter((line) => line !== '');
    const mediaLines: string[] = [];
    for (const name of texts(entry.attachments ?? entry.media)) {
      if (archive === null) {
        counts.add('bare');
        continue;
      }
      const file = archive.find(`media/${name}`) ?? archive.entries.find((candidate) => candidate.path.startsWith('media/') && candidate.name === name);
      if (!file) {
        counts.add('missing');
        continue;
      }
      const bytes = await archive.media(file);
      if (bytes === null) {
        counts.add('overCap');
        continue;
      }
      const picture = PICTURE.test(file.name);
      counts.add(picture ? 'photos' : 'files');
      mediaLines.push(media.markdown({ name: safeMediaName(file.name, 'file'), data: bytes }, picture));
    }
    let title = collapse(entry.heading);
    if (title === '') {
      title = context.title(when.day);
      counts.add('untitled');
    }
    notes.push(journalEntry({
      title,
      body: joinBlocks([converted.markdown, trackerLines.join('\n'), sky.join('\n'), mediaLines.join('\n\n')]),
      day: when.day,
      created: when.created,
      trackers,
    }));
  }
  counts.add('entries', notes.length);
  counts.add('newFactors', factors.added.length);
  const transforms = counts.texts(TRANSFORMS);
  const warnings = counts.texts(WARNINGS);
  if (counts.get('overCap') > 0) warnings.splice(2, 0, skippedMediaWarning(counts.get('overCap')));
  return { notes, warnings, transforms, source: 'diarium', blobs: media.blobs, settings: factors.settings() };
}

export async function readDiarium(file: File, progress: ImportProgress, context: JournalContext): Promise<ParsedImport> {
  progress('Reading the Diarium export...');
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  if (head[0] !== 0x50 || head[1] !== 0x4b) {
    if (file.size > JSON_MAX) throw new Error(DIARIUM_NOT_EXPORT);
    return readDiariumJson(await file.text(), null, context);
  }
  const archive = await openZip(file, new ImportBudget());
  const json = archive.entries.find((entry) => /\.json$/i.test(entry.name) && !entry.path.startsWith('media/'));
  if (!json) throw new Error(NO_JSON);
  return readDiariumJson(await archive.text(json), archive, context);
}
