// Raindrop.io's CSV export (or the zip that holds it) to bookmark items in their collections.
import { serializeLinkBody } from '../../../vault/bodies';
import { ImportBudget } from '../../importBudget';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { openZip } from '../../zipReader';
import { NO_BOOKMARKS, bookmarkTitle, webAddress } from './bookmarks';
import { csvRecords } from './csvRows';
import { fileByPath } from '../../zipReader';
import { plural } from './texts';

const BRAND = 'Raindrop.io';
export const NO_CSV_IN_ZIP = `No .csv file inside this zip. Export the CSV from ${BRAND} and pick that file.`;
export const NOT_RAINDROP = `Not a ${BRAND} export - expected the .csv file from Export > CSV, or the .zip that holds it.`;

async function raindropText(file: Blob): Promise<string> {
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  if (head[0] !== 0x50 || head[1] !== 0x4b) return new TextDecoder('utf-8').decode(await file.arrayBuffer());
  const archive = await openZip(file, new ImportBudget());
  const entry = archive.entries.find((candidate) => /\.csv$/i.test(candidate.name));
  if (!entry) throw new Error(NO_CSV_IN_ZIP);
  return archive.text(entry);
}

/** The folder names of a " / "-separated collection path; "Unsorted" is the top folder itself. */
function collectionPath(folder: string): string[] {
  const names = folder.split(' / ').map((name) => name.trim().replace(/\//g, '-')).filter((name) => name !== '');
  return names.length === 1 && names[0] === 'Unsorted' ? [] : names;
}

function createdTime(value: string): string | null {
  const trimmed = value.trim();
  if (trimmed === '') return null;
  const ms = /^\d+$/.test(trimmed) ? Number(trimmed) * (trimmed.length > 11 ? 1 : 1000) : Date.parse(trimmed);
  return Number.isFinite(ms) ? new Date(ms).toISOString() : null;
}

export function raindropImport(text: string, now: Date = new Date()): ParsedImport {
  const records = csvRecords(text, ['title', 'url', 'folder']);
  if (records === null) throw new Error(NOT_RAINDROP);
  const notes: ImportItem[] = [];
  let notWeb = 0;
  let covers = 0;
  for (const record of records) {
    const address = (record.url ?? '').trim();
    const url = webAddress(address);
    if (!url) {
      notWeb += 1;
      continue;
    }
    if ((record.cover ?? '').trim() !== '') covers += 1;
    const highlights = (record.highlights ?? '').trim();
    const parts = [(record.note ?? '').trim(), (record.excerpt ?? '').trim(), highlights === '' ? '' : `Highlights\n${highlights}`].filter((part) => part !== '');
    const at = createdTime(record.created ?? '') ?? now.toISOString();
    const tags = [...new Set((record.tags ?? '').split(',').map((tag) => tag.trim()).filter((tag) => tag !== ''))];
    const item: ImportItem = {
      title: bookmarkTitle(record.title ?? '', address, url),
      body: serializeLinkBody({ url: address, keyword: '', keywordTag: false, notes: parts.join('\n\n') }, ''),
      tags, createdAt: at, updatedAt: at, type: 'link', folderPath: ['Bookmarks', ...collectionPath(record.folder ?? '')],
    };
    if ((record.favorite ?? '').trim().toLowerCase() === 'true') item.starred = true;
    notes.push(item);
  }
  if (notes.length === 0) throw new Error(NO_BOOKMARKS);
  const warnings: string[] = [];
  if (notWeb > 0) warnings.push(plural(notWeb, '{{count}} bookmark was left out because its address is not a web link.', '{{count}} bookmarks were left out because their addresses are not web links.'));
  if (covers > 0) warnings.push(plural(covers, '{{count}} cover picture was not imported. The bookmark shows the website\'s icon instead.', '{{count}} cover pictures were not imported. The bookmarks show the website\'s icons instead.'));
  return { notes, warnings, transforms: [], source: 'raindrop', folders: fileByPath(notes).folders };
}

export async function readRaindropFile(file: Blob, progress: ImportProgress): Promise<ParsedImport> {
  progress('Reading bookmarks…');
  return raindropImport(await raindropText(file));
}
