// Google Journal: a Google Takeout archive. Every entry is a folder two levels below "Journal" holding
// one JSON file and the entry's pictures and videos.
import { ImportBudget, skippedMediaWarning } from '../../importBudget';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { richHtmlToMarkdown } from '../../richHtml';
import { openZip, type ZipArchive, type ZipEntry } from '../../zipReader';
import { Counts, IMPORTED_ENTRIES, MediaKeys, collapse, joinBlocks, journalEntry, localDayOf, safeMediaName, type JournalContext } from './journalCommon';

export const NOT_TAKEOUT = 'This is not a Google Takeout archive. In Google Takeout, choose Journal and drop the .zip it sends.';
export const NO_JOURNAL =
  'This Takeout archive holds no Journal entries. Turn on Back up your journal in Journal on your Pixel, wait a few minutes, and export Journal from Takeout again.';
const LEFT_OUT = 'Takeout leaves out the place names, writing prompts, bookmarks and reflections of your entries. A map comes along as a picture.';
const PICTURE = /\.(?:jpe?g|png|gif|webp|heic|heif|avif|bmp)$/i;

type Key = 'entries' | 'photos' | 'unreadable' | 'overCap' | 'skipped';
const TRANSFORMS: readonly (readonly [Key, string, string])[] = [
  ['entries', ...IMPORTED_ENTRIES],
  ['photos', 'Found {{count}} photo to import.', 'Found {{count}} photos to import.'],
];
const WARNINGS: readonly (readonly [Key, string, string])[] = [
  ['skipped', '{{count}} entry folder had no readable entry and was skipped.', '{{count}} entry folders had no readable entry and were skipped.'],
];

type Row = Record<string, unknown>;
const isRow = (value: unknown): value is Row => typeof value === 'object' && value !== null && !Array.isArray(value);

/** A Takeout time ({seconds, nanos}) in the years a journal accepts, else null. */
export function takeoutTime(value: unknown): Date | null {
  if (!isRow(value)) return null;
  const seconds = typeof value.seconds === 'string' ? Number(value.seconds) : value.seconds;
  const nanos = typeof value.nanos === 'string' ? Number(value.nanos) : (value.nanos ?? 0);
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || typeof nanos !== 'number' || !Number.isFinite(nanos)) return null;
  const date = new Date(seconds * 1000 + Math.floor(nanos / 1_000_000));
  return localDayOf(date) === null ? null : date;
}

/** The entry folders: folder path → its files, for folders exactly two levels below a "Journal" folder. */
function entryFolders(archive: ZipArchive): Map<string, ZipEntry[]> {
  const folders = new Map<string, ZipEntry[]>();
  for (const entry of archive.entries) {
    const segments = entry.path.split('/');
    if (segments.includes('..')) continue;
    const journal = segments.lastIndexOf('Journal', segments.length - 4);
    if (journal < 0 || journal !== segments.length - 4) continue;
    const folder = segments.slice(0, -1).join('/');
    folders.set(folder, [...(folders.get(folder) ?? []), entry]);
  }
  return folders;
}

export async function readGoogleJournal(file: File, progress: ImportProgress, context: JournalContext): Promise<ParsedImport> {
  let archive: ZipArchive;
  try {
    archive = await openZip(file, new ImportBudget());
  } catch {
    throw new Error(NOT_TAKEOUT);
  }
  if (!archive.entries.some((entry) => entry.path.split('/')[0] === 'Takeout' || entry.path.split('/').includes('Journal'))) throw new Error(NOT_TAKEOUT);
  const folders = entryFolders(archive);
  if (folders.size === 0) throw new Error(NO_JOURNAL);
  const counts = new Counts<Key>();
  const media = new MediaKeys('gjblob');
  const read: { created: Date; item: ImportItem }[] = [];
  let index = 0;
  for (const files of folders.values()) {
    if (index % 25 === 0) progress(`Reading entry ${index + 1} of ${folders.size}...`);
    index += 1;
    const jsonFile = files.find((entry) => /\.json$/i.test(entry.name));
    let entity: Row | null = null;
    if (jsonFile) {
      try {
        const data: unknown = JSON.parse((await archive.text(jsonFile)).replace(/^\uFEFF/, ''));
        const content = isRow(data) && isRow(data.journal_content) ? data.journal_content.journalContentEntity : null;
        entity = isRow(content) ? content : null;
      } catch {
        entity = null;
      }
    }
    const created = entity ? takeoutTime(entity.createdTime) : null;
    const day = created ? localDayOf(created) : null;
    if (!entity || !created || day === null) {
      counts.add('skipped');
      continue;
    }
    const updated = takeoutTime(entity.modifiedTime) ?? created;
    const text = typeof entity.content === 'string' ? entity.content : '';
    const lines = text.replace(/\r\n?/g, '\n').split('\n').map((line) => (line.trim() === '' ? '' : richHtmlToMarkdown(line).markdown));
    const mediaLines: string[] = [];
    const mediaFiles = files.filter((entry) => entry !== jsonFile).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const entry of mediaFiles) {
      let bytes: Uint8Array | null;
      try {
        bytes = await archive.media(entry);
      } catch {
        counts.add('unreadable');
        continue;
      }
      if (bytes === null) {
        counts.add('overCap');
        continue;
      }
      const picture = PICTURE.test(entry.name);
      if (picture) counts.add('photos');
      mediaLines.push(media.markdown({ name: safeMediaName(entry.name, 'file'), data: bytes }, picture));
    }
    const title = collapse(entity.title) || context.title(day);
    read.push({ created, item: journalEntry({ title, body: joinBlocks([lines.join('\n'), mediaLines.join('\n\n')]), day, created, updated }) });
  }
  read.sort((a, b) => a.created.getTime() - b.created.getTime());
  counts.add('entries', read.length);
  const warnings = [LEFT_OUT, ...counts.texts(WARNINGS)];
  if (counts.get('overCap') > 0) warnings.push(skippedMediaWarning(counts.get('overCap')));
  return { notes: read.map((entry) => entry.item), warnings, transforms: counts.texts(TRANSFORMS), source: 'google-journal', blobs: media.blobs };
}
