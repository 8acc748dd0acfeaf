// Diaro: the unencrypted backup (.zip with DiaroBackup.xml and media) or the bare XML. The XML is read
// only through the safe parser, so a file declaring its own entities is refused before any expansion.
import { ImportBudget, skippedMediaWarning } from '../../importBudget';
import type { Folder } from '../../../folders/folders';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { parseXmlSafely } from '../../safeXml';
import { openZip, type ZipArchive } from '../../zipReader';
import { Counts, IMPORTED_ENTRIES, MediaKeys, collapse, joinBlocks, journalEntry, localDayOf, place, safeMediaName, type JournalContext } from './journalCommon';

export const DIARO_NOT_BACKUP =
  'This is not a Diaro backup. In Diaro, choose Settings > Data > Backup & restore, create an unencrypted backup, and drop the .zip or DiaroBackup.xml here.';
const ENCRYPTED =
  'This Diaro backup is encrypted (DiaroBackup.denc), so it cannot be read here. In Diaro, open Settings > Data > Backup & restore, tap +, leave "Encrypt entries in backup file" unchecked, and drop the fresh .zip here.';
const NO_XML =
  'This .zip holds no DiaroBackup.xml file. In Diaro, choose Settings > Data > Backup & restore, create an unencrypted backup, and drop that .zip here.';
const TOO_LARGE = 'This Diaro XML file is too large to read.';
const EMPTY = 'This Diaro backup holds no entries.';
const XML_MAX = 268_435_456;

/** Mood weight 1 (worst) to 5 (best) on the tracker's 1 to 10 scale. */
export const DIARO_WEIGHT_MOOD: Readonly<Record<number, number>> = { 1: 1, 2: 3, 3: 5, 4: 7, 5: 10 };
const BUILTIN_MOODS: Readonly<Record<number, string>> = { 1: 'awesome', 2: 'happy', 3: 'neutral', 4: 'bad', 5: 'awful' };

type Key = 'entries' | 'folders' | 'photos' | 'files' | 'places' | 'missing' | 'bare' | 'overCap' | 'undated';
const TRANSFORMS: readonly (readonly [Key, string, string])[] = [
  ['entries', ...IMPORTED_ENTRIES],
  ['folders', 'Rebuilt {{count}} Diaro folder as a folder.', 'Rebuilt {{count}} Diaro folders as folders.'],
  ['photos', 'Found {{count}} photo to import.', 'Found {{count}} photos to import.'],
  ['files', 'Found {{count}} attached file to import.', 'Found {{count}} attached files to import.'],
  ['places', 'Added {{count}} place to its entry.', 'Added {{count}} places to their entries.'],
];
const WARNINGS: readonly (readonly [Key, string, string])[] = [
  ['missing', '{{count}} photo or attachment named by entries was not in the backup and was skipped. Create the backup again with "Do not backup attachments" unchecked to bring it along.', '{{count}} photos or attachments named by entries were not in the backup and were skipped. Create the backup again with "Do not backup attachments" unchecked to bring them along.'],
  ['bare', '{{count}} photo or attachment stayed behind: a bare DiaroBackup.xml holds no media. Drop the full .zip backup to bring it along.', '{{count}} photos or attachments stayed behind: a bare DiaroBackup.xml holds no media. Drop the full .zip backup to bring them along.'],
  ['undated', 'Skipped {{count}} entry with no readable date.', 'Skipped {{count}} entries with no readable date.'],
];

type Row = Record<string, string>;

function tables(document: Document): Map<string, Row[]> {
  const out = new Map<string, Row[]>();
  for (const table of [...document.getElementsByTagName('table')]) {
    const rows = [...table.children].filter((child) => child.localName === 'r').map((row) => Object.fromEntries([...row.children].map((field) => [field.localName, field.textContent ?? ''])));
    out.set(table.getAttribute('name') ?? '', [...(out.get(table.getAttribute('name') ?? '') ?? []), ...rows]);
  }
  return out;
}

const byUid = (rows: readonly Row[] | undefined) => new Map((rows ?? []).map((row) => [row.uid ?? '', row]));

/** The tracker mood of a Diaro mood, and its label when the user renamed a built-in one or made their own. */
export function diaroMood(id: string, row: Row | undefined): { mood: number | null; label: string } {
  const number = Number(id);
  const weight = row?.weight !== undefined && row.weight.trim() !== '' ? Number(row.weight) : 6 - number;
  const mood = DIARO_WEIGHT_MOOD[weight] ?? null;
  const title = collapse(row?.title);
  const builtin = BUILTIN_MOODS[number];
  const label = title !== '' && title.toLowerCase() !== builtin ? title : '';
  return { mood, label };
}

export async function readDiaroXml(text: string, archive: ZipArchive | null, context: JournalContext): Promise<ParsedImport> {
  let document: Document;
  try {
    document = parseXmlSafely(text.replace(/^\uFEFF/, ''));
  } catch {
    // Damaged XML and XML that declares its own entities (refused unparsed) are both not a Diaro backup.
    throw new Error(DIARO_NOT_BACKUP);
  }
  const data = tables(document);
  const entries = data.get('diaro_entries');
  if (!entries) throw new Error(DIARO_NOT_BACKUP);
  if (entries.length === 0) throw new Error(EMPTY);
  const counts = new Counts<Key>();
  const media = new MediaKeys('drblob');
  const folderRows = byUid(data.get('diaro_folders'));
  const tags = byUid(data.get('diaro_tags'));
  const moods = byUid(data.get('diaro_moods'));
  const locations = byUid(data.get('diaro_locations'));
  const attachments = new Map<string, Row[]>();
  for (const row of data.get('diaro_attachments') ?? []) attachments.set(row.entry_uid ?? '', [...(attachments.get(row.entry_uid ?? '') ?? []), row]);
  const folders: Folder[] = [];
  const folderIds = new Map<string, string>();
  const notes: ImportItem[] = [];
  for (const entry of entries) {
    const ms = Number(entry.date);
    const created = new Date(entry.date?.trim() !== '' && Number.isFinite(ms) ? ms : NaN);
    const day = localDayOf(created);
    if (day === null) {
      counts.add('undated');
      continue;
    }
    const trackers: Record<string, unknown> = {};
    let folderId: string | null = null;
    let folderPath: string[] | undefined;
    const folder = folderRows.get(entry.folder_uid ?? '');
    const folderName = collapse(folder?.title).replaceAll('/', '-');
    if (folder && folderName !== '') {
      folderId = folderIds.get(folderName) ?? null;
      if (folderId === null) {
        folderId = `diaro-${folders.length + 1}`;
        folderIds.set(folderName, folderId);
        folders.push({ id: folderId, name: folderName, parentId: null, order: folders.length });
        counts.add('folders');
      }
      folderPath = [folderName];
    }
    const tagNames = (entry.tags ?? '').split(',').map((uid) => collapse(tags.get(uid.trim())?.title)).filter((name) => name !== '');
    let moodLabel = '';
    if ((entry.mood ?? '').trim() !== '' && entry.mood !== '0') {
      const mood = diaroMood(entry.mood!.trim(), moods.get(entry.mood!.trim()));
      if (mood.mood !== null) trackers.mood = mood.mood;
      moodLabel = mood.label;
    }
    const location = locations.get(entry.location_uid ?? '');
    if (location) {
      const label = collapse(location.title) || collapse(location.address);
      const spot = place(location.lat, location.lng, label);
      if (spot) {
        trackers.location = spot;
        counts.add('places');
      }
    }
    const weather = [collapse(entry.weather_description), entry.weather_temperature?.trim() ? `${Number(entry.weather_temperature).toFixed(1).replace(/\.0$/, '')} °C` : '']
      .filter((part) => part !== '' && part !== 'NaN °C')
      .join(', ');
    const mediaLines: string[] = [];
    for (const attachment of attachments.get(entry.uid ?? '') ?? []) {
      const name = safeMediaName(attachment.filename, 'file');
      const picture = (attachment.type ?? 'photo') === 'photo';
      if (archive === null) {
        counts.add('bare');
        continue;
      }
      const file = archive.entries.find((candidate) => candidate.path.startsWith('media/') && candidate.name === attachment.filename);
      if (!file) {
        counts.add('missing');
        continue;
      }
      const bytes = await archive.media(file);
      if (bytes === null) {
        counts.add('overCap');
        continue;
      }
      counts.add(picture ? 'photos' : 'files');
      mediaLines.push(media.markdown({ name, data: bytes }, picture));
    }
    notes.push(journalEntry({
      title: collapse(entry.title) || context.title(day),
      body: joinBlocks([moodLabel, (entry.text ?? '').replace(/\r\n?/g, '\n'), weather, mediaLines.join('\n\n')]),
      day,
      created,
      trackers,
      tags: tagNames,
      folderId,
      folderPath,
    }));
  }
  counts.add('entries', notes.length);
  const warnings = counts.texts(WARNINGS);
  if (counts.get('overCap') > 0) warnings.splice(1, 0, skippedMediaWarning(counts.get('overCap')));
  return { notes, warnings, transforms: counts.texts(TRANSFORMS), source: 'diaro', folders, blobs: media.blobs };
}

export async function readDiaro(file: File, progress: ImportProgress, context: JournalContext): Promise<ParsedImport> {
  progress('Reading the Diaro backup...');
  if (/\.denc$/i.test(file.name)) throw new Error(ENCRYPTED);
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  if (head[0] !== 0x50 || head[1] !== 0x4b) {
    if (file.size > XML_MAX) throw new Error(TOO_LARGE);
    return readDiaroXml(await file.text(), null, context);
  }
  const archive = await openZip(file, new ImportBudget());
  if (archive.entries.some((entry) => entry.name === 'DiaroBackup.denc')) throw new Error(ENCRYPTED);
  const xml = archive.entries.find((entry) => entry.name === 'DiaroBackup.xml');
  if (!xml) throw new Error(NO_XML);
  if (xml.size > XML_MAX) throw new Error(TOO_LARGE);
  return readDiaroXml(await archive.text(xml), archive, context);
}
