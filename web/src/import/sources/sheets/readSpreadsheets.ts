// The spreadsheet import: .xlsx, .ods, .csv and .tsv files, or a zip of them, become notes holding one
// table per sheet. A workbook is read whole before any of it becomes a note, so a damaged part fails the
// file instead of leaving half a workbook behind.
import { ArchiveError, ImportBudget } from '../../importBudget';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { fileByPath, openZip, rootPrefix, type ZipArchive } from '../../zipReader';
import { chooseDelimiter, csvRecords } from '../csv';
import { isOdsArchive, readOds } from './ods';
import { LARGE_SHEET_ROWS, setCell, sheetToTable, type Sheet } from './sheetTable';
import { isXlsxArchive, readXlsx } from './xlsx';
import { texts } from './texts';

const COMPOUND = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];

const extensionOf = (name: string): string => /\.([^./]+)$/.exec(name)?.[1]?.toLowerCase() ?? '';
const baseName = (name: string): string => (name.split('/').pop() ?? name).replace(/\.[^.]+$/, '') || name;

function startsWith(bytes: Uint8Array, signature: readonly number[]): boolean {
  return signature.every((byte, index) => bytes[index] === byte);
}

/** "PK" and then a local file, an empty archive's end record, or a spanning mark. */
function isZipSignature(bytes: Uint8Array): boolean {
  if (bytes[0] !== 0x50 || bytes[1] !== 0x4b) return false;
  return (bytes[2] === 3 && bytes[3] === 4) || (bytes[2] === 5 && bytes[3] === 6) || (bytes[2] === 7 && bytes[3] === 8);
}

/** One spreadsheet file read into its sheets; where it came from decides its note names and folder. */
interface Workbook {
  name: string;
  directory: string;
  sheets: Sheet[];
  truncated: boolean;
  date: string;
}

function textSheet(name: string, text: string, delimiter: string | null): Sheet {
  const body = text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  const records = csvRecords(body, delimiter ?? chooseDelimiter(body));
  const sheet: Sheet = { name, rows: new Map() };
  records.forEach((record, row) => {
    record.forEach((value, column) => {
      if (value.trim() !== '') setCell(sheet, row, column, { text: value });
    });
  });
  return sheet;
}

async function readWorkbookArchive(archive: ZipArchive): Promise<{ sheets: Sheet[]; truncated: boolean } | null> {
  if (isXlsxArchive(archive)) return { sheets: await readXlsx(archive), truncated: false };
  if (isOdsArchive(archive)) return readOds(archive);
  return null;
}

interface Counts {
  legacy: number;
  encrypted: number;
  unreadable: string[];
}

/**
 * One workbook of a zip, or null when it is damaged: a bad file among many is named and skipped
 * rather than costing the others. Running past the import's limits still fails the whole import.
 */
async function readInnerWorkbook(archive: ZipArchive, bytes: Uint8Array): Promise<{ sheets: Sheet[]; truncated: boolean } | null> {
  if (!isZipSignature(bytes)) return null;
  try {
    return await readWorkbookArchive(await openZip(bytes, archive.budget));
  } catch (error) {
    if (error instanceof ArchiveError ? !error.kind.startsWith('budget-') : error instanceof Error && error.message === texts.damaged()) return null;
    throw error;
  }
}

/** The workbooks a zip holds: itself when it is one, else its spreadsheet entries. */
async function readZipOfSheets(archive: ZipArchive, fileName: string, fileTime: number, counts: Counts, progress: ImportProgress): Promise<Workbook[]> {
  const itself = await readWorkbookArchive(archive);
  if (itself) return [{ name: baseName(fileName), directory: '', ...itself, date: isoTime(fileTime) }];
  const wanted = archive.entries.filter((entry) => ['xlsx', 'ods', 'csv', 'tsv', 'xls'].includes(extensionOf(entry.name)));
  const root = rootPrefix(wanted.map((entry) => entry.path));
  const books: Workbook[] = [];
  for (const entry of wanted) {
    const extension = extensionOf(entry.name);
    const relative = root ? entry.path.slice(root.length + 1) : entry.path;
    const directory = relative.includes('/') ? relative.slice(0, relative.lastIndexOf('/')) : '';
    const date = isoTime(entry.modified ?? fileTime);
    if (extension === 'xls') {
      counts.legacy += 1;
      continue;
    }
    if (entry.encrypted) {
      counts.encrypted += 1;
      continue;
    }
    progress(entry.name);
    if (extension === 'csv' || extension === 'tsv') {
      const sheet = textSheet(baseName(entry.name), await archive.text(entry), extension === 'tsv' ? '\t' : null);
      books.push({ name: baseName(entry.name), directory, sheets: [sheet], truncated: false, date });
      continue;
    }
    const bytes = await archive.bytes(entry);
    if (startsWith(bytes, COMPOUND)) {
      counts.encrypted += 1;
      continue;
    }
    const inner = await readInnerWorkbook(archive, bytes);
    if (!inner) {
      counts.unreadable.push(entry.name);
      continue;
    }
    books.push({ name: baseName(entry.name), directory, ...inner, date });
  }
  return books;
}

/** A file's or entry's time as ISO text, now when it has none. */
const isoTime = (time: number): string => new Date(Number.isFinite(time) && time > 0 ? time : Date.now()).toISOString();

async function readWorkbooks(file: File, counts: Counts, progress: ImportProgress): Promise<Workbook[]> {
  const extension = extensionOf(file.name);
  const date = isoTime(file.lastModified);
  if (extension === 'xls') throw new Error(texts.legacy());
  if (extension === 'csv' || extension === 'tsv') {
    const sheet = textSheet(baseName(file.name), await file.text(), extension === 'tsv' ? '\t' : null);
    return [{ name: baseName(file.name), directory: '', sheets: [sheet], truncated: false, date }];
  }
  const head = new Uint8Array(await file.slice(0, 8).arrayBuffer());
  if (startsWith(head, COMPOUND)) {
    if (extension === 'zip') throw new Error(texts.notASpreadsheet());
    throw new Error(texts.protected());
  }
  if (!isZipSignature(head)) throw new Error(texts.notASpreadsheet());
  const archive = await openZip(file, new ImportBudget());
  if (extension === 'zip') return readZipOfSheets(archive, file.name, file.lastModified, counts, progress);
  const book = await readWorkbookArchive(archive);
  if (!book) throw new Error(texts.damaged());
  return [{ name: baseName(file.name), directory: '', ...book, date }];
}

export async function readSpreadsheets(file: File, progress: ImportProgress): Promise<ParsedImport> {
  const counts: Counts = { legacy: 0, encrypted: 0, unreadable: [] };
  const books = await readWorkbooks(file, counts, progress);
  const notes: ImportItem[] = [];
  const warnings: string[] = [];
  const transforms: string[] = [];
  let empty = 0;
  let live = 0;
  let unknown = 0;
  let large = 0;
  let filled = 0;
  let collapsed = 0;
  for (const book of books) {
    const tables = book.sheets.map((sheet) => ({ sheet, table: sheetToTable(sheet) }));
    const kept = tables.filter((entry) => entry.table !== null);
    empty += tables.length - kept.length;
    if (book.truncated) warnings.push(texts.partLeftOut(book.name));
    // Several sheets make a folder named after the file; one sheet is the file.
    const several = kept.length > 1;
    const folder = [book.directory, several ? book.name : ''].filter((part) => part !== '').join('/');
    for (const { sheet, table } of kept) {
      live += table!.liveFormulas;
      unknown += table!.unknownFunctions;
      if (table!.rowCount > LARGE_SHEET_ROWS) large += 1;
      if (table!.filled) filled += 1;
      if (table!.collapsed) collapsed += 1;
      notes.push({
        title: several ? sheet.name : book.name,
        body: table!.markdown,
        tags: [],
        createdAt: book.date,
        updatedAt: book.date,
        type: 'note',
        folderPath: folder === '' ? [] : folder.split('/'),
      });
    }
  }
  if (notes.length === 0) {
    // A zip whose only workbooks were damaged says so, rather than that it held no data.
    throw new Error(counts.encrypted > 0 ? texts.protected() : counts.unreadable.length > 0 ? texts.damaged() : texts.empty());
  }

  const { folders, filed: filedCount } = fileByPath(notes);

  transforms.push(texts.sheets(notes.length));
  if (live > 0) transforms.push(texts.liveFormulas(live));
  if (filled > 0) transforms.push(texts.colors(filled));
  if (folders.length > 0) transforms.push(texts.folders(folders.length, texts.filed(filedCount)));
  if (unknown > 0) warnings.push(texts.savedResults(unknown));
  if (large > 0) warnings.push(texts.large(large, LARGE_SHEET_ROWS));
  if (empty > 0) warnings.push(texts.emptySheets(empty));
  if (counts.legacy > 0) warnings.push(texts.legacySkipped(counts.legacy));
  if (counts.encrypted > 0) warnings.push(texts.protectedSkipped(counts.encrypted));
  if (counts.unreadable.length > 0) warnings.push(texts.unreadable(counts.unreadable));
  if (collapsed > 0) warnings.push(texts.collapsed(collapsed));
  return { notes, warnings, transforms, source: 'spreadsheets', folders };
}
