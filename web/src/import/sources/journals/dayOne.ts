// Day One: the JSON export, zipped with its media folders or as one bare .json. Each journal file's
// entries carry Markdown text whose "dayone-moment" links name the photos and attachments.
import type { Folder } from '../../../folders/folders';
import { ImportBudget, skippedMediaWarning } from '../../importBudget';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { openZip, type ZipArchive, type ZipEntry } from '../../zipReader';
import { Counts, IMPORTED_ENTRIES, MediaKeys, collapse, joinBlocks, journalEntry, localDayOf, place, safeMediaName, validDay, type JournalContext } from './journalCommon';

const NO_JSON = 'No .json journal file found inside this zip. Export your journal as JSON from Day One and drop that .zip here.';
export const DAY_ONE_NOT_EXPORT = 'This does not look like a Day One JSON export. In Day One, export your journal as JSON (.zip or .json) and pick that file.';
const EMPTY = 'No entries found in this Day One export.';

type Key = 'entries' | 'folders' | 'attachments' | 'photos' | 'places' | 'links' | 'untitled' | 'missing' | 'bare' | 'overCap' | 'skipped' | 'outsideLinks';
const TRANSFORMS: readonly (readonly [Key, string, string])[] = [
  ['entries', ...IMPORTED_ENTRIES],
  ['folders', 'Rebuilt {{count}} journal as a folder.', 'Rebuilt {{count}} journals as folders.'],
  ['attachments', 'Found {{count}} audio, video or PDF attachment to import.', 'Found {{count}} audio, video or PDF attachments to import.'],
  ['photos', 'Found {{count}} photo to import.', 'Found {{count}} photos to import.'],
  ['places', 'Added {{count}} place to its entry.', 'Added {{count}} places to their entries.'],
  ['links', 'Converted {{count}} Day One entry link into a note-link.', 'Converted {{count}} Day One entry links into note-links.'],
  ['untitled', 'Titled {{count}} entry without a heading from its date.', 'Titled {{count}} entries without a heading from their dates.'],
];
const WARNINGS: readonly (readonly [Key, string, string])[] = [
  ['missing', '{{count}} photo or attachment was referenced by entries but not in the zip. Export again with media included to bring it along.', '{{count}} photos or attachments were referenced by entries but not in the zip. Export again with media included to bring them along.'],
  ['bare', '{{count}} photo or attachment was referenced, but a bare .json holds no media. Drop the full .zip export to bring it along.', '{{count}} photos or attachments were referenced, but a bare .json holds no media. Drop the full .zip export to bring them along.'],
  ['skipped', 'Skipped {{count}} entry that had no readable date or content.', 'Skipped {{count}} entries that had no readable date or content.'],
  ['outsideLinks', '{{count}} Day One entry link points outside this export and kept only its text.', '{{count}} Day One entry links point outside this export and kept only their text.'],
];

type Row = Record<string, unknown>;
const isRow = (value: unknown): value is Row => typeof value === 'object' && value !== null && !Array.isArray(value);
const rows = (value: unknown): Row[] => (Array.isArray(value) ? value.filter(isRow) : []);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');

const MEDIA_FOLDERS: Readonly<Record<string, string>> = { photo: 'photos', video: 'videos', audio: 'audios', pdfAttachment: 'pdfs' };
type Moment = { kind: 'photo' | 'video' | 'audio' | 'pdfAttachment'; md5: string; type: string };

/** The local day of a moment in the entry's own time zone, else in this device's. */
function dayIn(date: Date, zone: string): string | null {
  if (zone !== '') {
    try {
      const parts = Object.fromEntries(new Intl.DateTimeFormat('en-US', { timeZone: zone, year: 'numeric', month: 'numeric', day: 'numeric' }).formatToParts(date).map((part) => [part.type, part.value]));
      return validDay(Number(parts.year), Number(parts.month), Number(parts.day));
    } catch {
      // an unknown zone name: the device's own day
    }
  }
  return localDayOf(date);
}

/** The context line: weather, activity with its steps, music. */
export function dayOneContext(entry: Row): string {
  const pieces: string[] = [];
  if (isRow(entry.weather)) {
    const weather = [collapse(entry.weather.conditionsDescription)];
    const temperature = entry.weather.temperatureCelsius;
    if (typeof temperature === 'number' && Number.isFinite(temperature)) weather.push(`${Math.round(temperature * 10) / 10} °C`);
    const line = weather.filter((part) => part !== '').join(', ');
    if (line !== '') pieces.push(line);
  }
  if (isRow(entry.userActivity)) {
    const name = collapse(entry.userActivity.activityName);
    const steps = entry.userActivity.stepCount;
    const count = typeof steps === 'number' && Number.isFinite(steps) && steps > 0 ? `(${Math.round(steps).toLocaleString('en-US')} steps)` : '';
    const line = [name, count].filter((part) => part !== '').join(' ');
    if (line !== '') pieces.push(line);
  }
  if (isRow(entry.music)) {
    const line = [collapse(entry.music.track), collapse(entry.music.artist)].filter((part) => part !== '').join(' - ');
    if (line !== '') pieces.push(line);
  }
  return pieces.join(' · ');
}

function placeOf(location: unknown) {
  if (!isRow(location)) return null;
  const names: string[] = [];
  for (const part of [location.placeName, location.localityName, location.administrativeArea, location.country]) {
    const name = collapse(part);
    if (name !== '' && !names.includes(name)) names.push(name);
  }
  return place(location.latitude, location.longitude, names.join(', '));
}

const MOMENT = /!?\[([^\]]*)\]\(dayone-moment:\/{0,2}(?:(video|audio|pdfAttachment)\/)?([A-Za-z0-9-]+)\)/g;
const ENTRY_LINK = /\[([^\]]*)\]\(dayone2?:\/\/view\?entryId=([A-Za-z0-9-]+)\)/g;

export async function readDayOneJournals(journals: readonly { name: string; json: string }[], archive: ZipArchive | null, context: JournalContext): Promise<ParsedImport> {
  const counts = new Counts<Key>();
  const media = new MediaKeys('doblob');
  const parsedJournals = journals.map(({ name, json }) => {
    let data: unknown;
    try {
      data = JSON.parse(json.replace(/^\uFEFF/, ''));
    } catch {
      throw new Error(DAY_ONE_NOT_EXPORT);
    }
    if (!isRow(data) || !Array.isArray(data.entries)) throw new Error(DAY_ONE_NOT_EXPORT);
    return { name: name.replaceAll('/', '-'), entries: rows(data.entries) };
  });
  if (parsedJournals.every((journal) => journal.entries.length === 0)) throw new Error(EMPTY);
  const folders: Folder[] = [];
  const byFolder = new Map<string, string>();
  if (parsedJournals.length > 1) {
    for (const journal of parsedJournals) {
      if (byFolder.has(journal.name)) continue;
      const id = `dayone-${folders.length + 1}`;
      byFolder.set(journal.name, id);
      folders.push({ id, name: journal.name, parentId: null, order: folders.length });
    }
    counts.add('folders', folders.length);
  }
  const mediaFiles = new Map<string, ZipEntry>();
  for (const entry of archive?.entries ?? []) mediaFiles.set(`${entry.path.split('/').slice(-2, -1)[0] ?? ''}/${entry.name.replace(/\.[^.]*$/, '')}`, entry);

  // Titles first, so links between entries find the title of an entry read later.
  type Prepared = { entry: Row; journal: string; created: Date; day: string; title: string | null; body: string };
  const prepared: Prepared[] = [];
  for (const journal of parsedJournals) {
    for (const entry of journal.entries) {
      const created = new Date(text(entry.creationDate));
      const day = Number.isNaN(created.getTime()) ? null : dayIn(created, text(entry.timeZone));
      const content = text(entry.text);
      if (day === null || (content.trim() === '' && text(entry.richText) === '' && text(entry.uuid) === '')) {
        counts.add('skipped');
        continue;
      }
      const lines = content.replace(/\r\n?/g, '\n').split('\n');
      const first = lines.findIndex((line) => line.trim() !== '');
      const heading = first >= 0 ? /^#{1,6}\s+(.*)$/.exec(lines[first]!.trim()) : null;
      const title = heading ? collapse(heading[1]!.replace(/\\([\\`*_{}[\]()#+\-.!])/g, '$1')) || null : null;
      const body = heading ? lines.slice(first + 1).join('\n') : content;
      prepared.push({ entry, journal: journal.name, created, day, title, body });
    }
  }
  const titles = new Map(prepared.map((item) => [text(item.entry.uuid), item.title ?? context.title(item.day)]));
  const notes: ImportItem[] = [];
  for (const item of prepared) {
    const { entry } = item;
    const moments = new Map<string, Moment>();
    for (const [list, kind] of [['photos', 'photo'], ['videos', 'video'], ['audios', 'audio'], ['pdfAttachments', 'pdfAttachment']] as const) {
      for (const moment of rows(entry[list])) moments.set(text(moment.identifier), { kind, md5: text(moment.md5), type: text(moment.type) || (kind === 'pdfAttachment' ? 'pdf' : '') });
    }
    let body = item.body;
    const replacements: (() => Promise<[string, string]>)[] = [];
    for (const match of body.matchAll(MOMENT)) {
      const whole = match[0];
      const moment = moments.get(match[3]!);
      replacements.push(async (): Promise<[string, string]> => {
        if (!moment) return [whole, ''];
        if (archive === null) {
          counts.add('bare');
          return [whole, ''];
        }
        const file = mediaFiles.get(`${MEDIA_FOLDERS[moment.kind]}/${moment.md5}`);
        if (!file) {
          counts.add('missing');
          return [whole, ''];
        }
        const bytes = await archive.media(file);
        if (bytes === null) {
          counts.add('overCap');
          return [whole, ''];
        }
        const picture = moment.kind === 'photo';
        counts.add(picture ? 'photos' : 'attachments');
        return [whole, media.markdown({ name: safeMediaName(file.name, 'file'), data: bytes }, picture)];
      });
    }
    // One after another, so the placeholders count up in the order the text names them.
    for (const replace of replacements) {
      const [whole, replacement] = await replace();
      body = body.replace(whole, () => replacement);
    }
    body = body.replace(ENTRY_LINK, (_whole, label: string, id: string) => {
      const title = titles.get(id);
      if (title === undefined) {
        counts.add('outsideLinks');
        return label;
      }
      counts.add('links');
      return `[[${title.replace(/[[\]|]/g, ' ').trim()}]]`;
    });
    const trackers: Record<string, unknown> = {};
    const location = placeOf(entry.location);
    if (location) {
      trackers.location = location;
      counts.add('places');
    }
    let title = item.title;
    if (title === null) {
      title = context.title(item.day);
      counts.add('untitled');
    }
    const folderId = byFolder.get(item.journal) ?? null;
    notes.push(journalEntry({
      title,
      body: joinBlocks([dayOneContext(entry), body]),
      day: item.day,
      created: item.created,
      updated: new Date(text(entry.modifiedDate)),
      trackers,
      tags: (Array.isArray(entry.tags) ? entry.tags : []).map(collapse).filter((tag) => tag !== ''),
      starred: entry.starred === true || entry.isPinned === true,
      folderId,
      folderPath: folderId ? [item.journal] : undefined,
    }));
  }
  counts.add('entries', notes.length);
  const warnings = counts.texts(WARNINGS);
  if (counts.get('overCap') > 0) warnings.splice(0, 0, skippedMediaWarning(counts.get('overCap')));
  return { notes, warnings, transforms: counts.texts(TRANSFORMS), source: 'day-one', folders, blobs: media.blobs };
}

export async function readDayOne(file: File, progress: ImportProgress, context: JournalContext): Promise<ParsedImport> {
  progress('Reading Day One export...');
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  if (head[0] !== 0x50 || head[1] !== 0x4b) return readDayOneJournals([{ name: file.name.replace(/\.json$/i, ''), json: await file.text() }], null, context);
  const archive = await openZip(file, new ImportBudget());
  const files = archive.entries.filter((entry) => /\.json$/i.test(entry.name) && !entry.path.includes('/'));
  const found = files.length > 0 ? files : archive.entries.filter((entry) => /\.json$/i.test(entry.name));
  if (found.length === 0) throw new Error(NO_JSON);
  const journals = [];
  for (const entry of found) journals.push({ name: entry.name.replace(/\.json$/i, ''), json: await archive.text(entry) });
  return readDayOneJournals(journals, archive, context);
}
