// The Samsung Notes source: the app shares a note as a text file or a Word document, and people
// collect them in a zip. Word files go through the document reader so their formatting, lists and
// pictures come along; text files only get their bullets and check boxes turned into Markdown.
import { ArchiveError, ImportBudget, skippedMediaWarning } from '../../importBudget';
import { importLogTexts } from '../../importLogTexts';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { sharedTexts } from '../../sharedTexts';
import { openZip, type ZipArchive } from '../../zipReader';
import { DOCUMENT_DAMAGED, DocPictures } from '../documents/docMarkdown';
import { convertDocx } from '../documents/docx';

const { t, counted } = importLogTexts('samsung');

export const samsungFailure = {
  invalidDocx: () => t('invalidDocx'),
  none: () => t('none'),
};

/** "Title_YYMMDD_HHMMSS" gives the title and the local time the app saved it; other names are the title. */
export function nameParts(fileName: string): { title: string; time: number | null } {
  const base = fileName.replace(/^.*\//, '').replace(/\.[^.]*$/, '');
  const stamped = /^(.*)_(\d{2})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})$/.exec(base);
  if (!stamped) return { title: base.trim(), time: null };
  const [yy, mo, dd, hh, mi, ss] = stamped.slice(2).map(Number) as [number, number, number, number, number, number];
  const date = new Date(2000 + yy, mo - 1, dd, hh, mi, ss);
  const valid = date.getMonth() === mo - 1 && date.getDate() === dd && date.getHours() === hh && date.getMinutes() === mi && date.getSeconds() === ss;
  return { title: stamped[1]!.trim(), time: valid ? date.getTime() : null };
}

interface TextResult {
  body: string;
  lists: boolean;
  checkboxes: boolean;
  whitespace: boolean;
}

/** A text export as Markdown: bullets become list items, check boxes tasks, long gaps three line breaks. */
export function convertText(text: string): TextResult {
  let lists = false;
  let checkboxes = false;
  const lines = text.replace(/^\ufeff/, '').replace(/\r\n?/g, '\n').split('\n').map((line) => {
    if (line.startsWith('• ')) {
      lists = true;
      return `- ${line.slice(2)}`;
    }
    const box = /^\[( {2}|✓|[xXvV])\] ?/.exec(line);
    if (box) {
      checkboxes = true;
      return `- [${box[1] === '  ' ? ' ' : 'x'}] ${line.slice(box[0].length)}`;
    }
    return line;
  });
  const joined = lines.join('\n');
  const body = joined.replace(/\n{4,}/g, '\n\n\n');
  return { body, lists, checkboxes, whitespace: body !== joined };
}

/** Drops a first body line that only repeats the title. */
function withoutTitleLine(body: string, title: string): string {
  const trimmed = body.replace(/^\s*\n/, '');
  const [first, ...rest] = trimmed.split('\n');
  return title !== '' && first?.trim() === title ? rest.join('\n').replace(/^\s*\n/, '') : body;
}

class Conversion {
  readonly notes: ImportItem[] = [];
  readonly pictures = new DocPictures('samsungimg');
  word = 0;
  text = 0;
  formatted = 0;
  lists = 0;
  checkboxes = 0;
  whitespace = 0;
  pictureCount = 0;
  empty = 0;
  mediaSkipped = 0;

  add(title: string, body: string, time: number): void {
    const cleaned = withoutTitleLine(body, title).trim();
    if (title === '' && cleaned === '') {
      this.empty += 1;
      return;
    }
    const at = new Date(time).toISOString();
    this.notes.push({ title, body: cleaned, tags: [], createdAt: at, updatedAt: at });
  }

  addText(name: string, text: string, entryTime: number | null): void {
    const { title, time } = nameParts(name);
    const converted = convertText(text);
    this.text += 1;
    const before = this.notes.length;
    this.add(title, converted.body, entryTime ?? time ?? Date.now());
    if (this.notes.length === before) return;
    if (converted.lists) this.lists += 1;
    if (converted.checkboxes) this.checkboxes += 1;
    if (converted.whitespace) this.whitespace += 1;
  }

  async addWord(name: string, archive: ZipArchive, entryTime: number | null): Promise<void> {
    if (!archive.find('word/document.xml')) throw new Error(samsungFailure.invalidDocx());
    const converted = await convertDocx(archive, this.pictures);
    const { title, time } = nameParts(name);
    this.mediaSkipped += converted.mediaSkipped;
    this.word += 1;
    const before = this.notes.length;
    this.add(title, converted.body, entryTime ?? time ?? Date.now());
    if (this.notes.length === before) return;
    if (converted.stats.formatted) this.formatted += 1;
    if (converted.stats.checklists > 0) this.checkboxes += 1;
    this.pictureCount += converted.stats.pictures;
  }
}

const isZip = (head: Uint8Array): boolean => head[0] === 0x50 && head[1] === 0x4b;

export async function readSamsungNotes(file: File, progress: ImportProgress): Promise<ParsedImport> {
  const budget = new ImportBudget();
  const conversion = new Conversion();
  if (/\.txt$/i.test(file.name)) {
    progress(counted('readingText', 1, 'Reading {{count}} text file…', 'Reading {{count}} text files…'));
    conversion.addText(file.name, await file.text(), null);
  } else if (/\.docx$/i.test(file.name)) {
    progress(counted('parsingWord', 1, 'Parsing {{count}} Word document…', 'Parsing {{count}} Word documents…'));
    if (!isZip(new Uint8Array(await file.slice(0, 4).arrayBuffer()))) throw new Error(samsungFailure.invalidDocx());
    await readWord(conversion, file.name, await openZip(file, budget), null);
  } else {
    await readCollection(file, budget, conversion, progress);
  }
  if (conversion.word + conversion.text === 0) throw new Error(samsungFailure.none());
  if (conversion.notes.length === 0) throw new Error(samsungFailure.none());
  return summarise(conversion, budget);
}

async function readWord(conversion: Conversion, name: string, archive: ZipArchive, entryTime: number | null): Promise<void> {
  try {
    await conversion.addWord(name, archive, entryTime);
  } catch (error) {
    if (error instanceof Error && error.message === DOCUMENT_DAMAGED) throw new Error(samsungFailure.invalidDocx(), { cause: error });
    throw error;
  }
}

async function readCollection(file: File, budget: ImportBudget, conversion: Conversion, progress: ImportProgress): Promise<void> {
  const archive = await openZip(file, budget);
  const words = archive.entries.filter((entry) => /\.docx$/i.test(entry.name));
  const texts = archive.entries.filter((entry) => /\.txt$/i.test(entry.name));
  if (words.length > 0) progress(counted('parsingWord', words.length, 'Parsing {{count}} Word document…', 'Parsing {{count}} Word documents…'));
  for (const entry of words) {
    // A damaged Word file inside the zip is passed over; the rest of the notes still come in.
    try {
      await readWord(conversion, entry.name, await archive.open(entry), entry.modified);
    } catch (error) {
      if (error instanceof ArchiveError && error.kind.startsWith('budget-')) throw error;
      if (error instanceof ArchiveError || (error instanceof Error && error.message === samsungFailure.invalidDocx())) continue;
      throw error;
    }
  }
  if (texts.length > 0) progress(counted('readingText', texts.length, 'Reading {{count}} text file…', 'Reading {{count}} text files…'));
  for (const entry of texts) conversion.addText(entry.name, await archive.text(entry), entry.modified);
}

function summarise(conversion: Conversion, budget: ImportBudget): ParsedImport {
  const transforms: string[] = [];
  const warnings: string[] = [];
  if (conversion.word > 0) transforms.push(counted('wordParsed', conversion.word, 'Parsed {{count}} Word document with rich formatting.', 'Parsed {{count}} Word documents with rich formatting.'));
  if (conversion.formatted > 0) transforms.push(sharedTexts.formatting(conversion.formatted));
  if (conversion.lists > 0) transforms.push(counted('lists', conversion.lists, 'Converted list formatting in {{count}} note.', 'Converted list formatting in {{count}} notes.'));
  if (conversion.checkboxes > 0) {
    transforms.push(counted('checkboxes', conversion.checkboxes, 'Converted checkboxes to native task lists in {{count}} note.', 'Converted checkboxes to native task lists in {{count}} notes.'));
  }
  if (conversion.pictureCount > 0) transforms.push(sharedTexts.pictures(conversion.pictureCount));
  if (conversion.whitespace > 0) transforms.push(counted('whitespace', conversion.whitespace, 'Cleaned up excess whitespace in {{count}} note.', 'Cleaned up excess whitespace in {{count}} notes.'));
  if (conversion.mediaSkipped > 0) warnings.push(skippedMediaWarning(conversion.mediaSkipped, budget.limits.mediaBytes));
  if (conversion.empty > 0) warnings.push(counted('empty', conversion.empty, 'Skipped {{count}} empty note with no title and no body.', 'Skipped {{count}} empty notes with no title and no body.'));
  warnings.push(t('noTags'));
  if (conversion.word === 0) warnings.push(t('textOnly'));
  return {
    notes: conversion.notes,
    warnings,
    transforms,
    source: 'samsung-notes',
    ...(conversion.pictures.blobs.size > 0 ? { blobs: conversion.pictures.blobs } : {}),
  };
}
