// The document files source: one .docx or .odt, or a zip of them (a Google Drive Takeout among them),
// each document one note. The gate looks at the bytes before anything is unpacked, so a legacy or
// password-protected file gets its own explanation rather than a zip error.
import { i18nReady } from '../../../i18n';
import { importLogTexts } from '../../importLogTexts';
import { sharedTexts } from '../../sharedTexts';
import { ArchiveError, ImportBudget, skippedMediaWarning } from '../../importBudget';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { fileByPath, openZip, rootPrefix, type ZipArchive, type ZipEntry } from '../../zipReader';
import { DOCUMENT_DAMAGED, DocPictures } from './docMarkdown';
import { type ConvertedDocument, convertDocx } from './docx';
import { ODT_ENCRYPTED, convertOdt } from './odt';

// The converter's own refusals stand in the user's language; the damaged text is also how the XML
// readers signal, so it is compared in English and translated where it leaves the import.
const { t, nameList } = importLogTexts('documents');

const failure = {
  legacy: () => t('legacy'),
  protected: () => t('protected'),
  notADocument: () => t('notADocument'),
  damaged: () => t('damaged'),
  empty: () => t('empty'),
};

const COMPOUND_FILE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];

type Signature = 'zip' | 'compound' | 'other';

function signature(head: Uint8Array): Signature {
  if (COMPOUND_FILE.every((byte, index) => head[index] === byte)) return 'compound';
  if (head[0] === 0x50 && head[1] === 0x4b && ((head[2] === 3 && head[3] === 4) || (head[2] === 5 && head[3] === 6) || (head[2] === 7 && head[3] === 8))) return 'zip';
  return 'other';
}

type Kind = 'docx' | 'odt';

/** What a package holds, by its parts rather than its name: a .docx renamed .zip is still a document. */
async function packageKind(archive: ZipArchive): Promise<Kind | null> {
  if (archive.find('word/document.xml')) return 'docx';
  const mimetype = archive.find('mimetype');
  if (mimetype && /^application\/vnd\.oasis\.opendocument\.text/.test((await archive.text(mimetype)).trim())) return 'odt';
  if (archive.find('content.xml') && archive.find('META-INF/manifest.xml')) return 'odt';
  return null;
}

class Conversion {
  readonly notes: ImportItem[] = [];
  readonly pictures = new DocPictures();
  formatted = 0;
  tables = 0;
  checklists = 0;
  pictureCount = 0;
  highlighted = false;
  aligned = false;
  truncated = 0;
  mediaSkipped = 0;
  legacy = 0;
  encrypted = 0;
  unreadable: string[] = [];

  add(converted: ConvertedDocument, title: string, fallbackTime: number, folderPath: string[]): void {
    this.mediaSkipped += converted.mediaSkipped;
    if (converted.body.trim() === '') return;
    const fallback = new Date(Number.isFinite(fallbackTime) && fallbackTime > 0 ? fallbackTime : Date.now()).toISOString();
    const createdAt = converted.created ?? converted.modified ?? fallback;
    this.notes.push({
      title,
      body: converted.body,
      tags: [],
      createdAt,
      updatedAt: converted.modified ?? createdAt,
      ...(folderPath.length > 0 ? { folderPath } : {}),
    });
    const { stats } = converted;
    if (stats.formatted) this.formatted += 1;
    this.tables += stats.tables;
    this.checklists += stats.checklists;
    this.pictureCount += stats.pictures;
    if (stats.truncated) this.truncated += 1;
    this.highlighted ||= stats.highlighted;
    this.aligned ||= stats.aligned;
  }
}

const titleOf = (name: string): string => name.replace(/\.(?:docx|odt)$/i, '');

async function convertPackage(archive: ZipArchive, kind: Kind, pictures: DocPictures): Promise<ConvertedDocument> {
  return kind === 'docx' ? convertDocx(archive, pictures) : convertOdt(archive, pictures);
}

/** A package named .docx or .odt must hold that kind's main part; anything else in it is damaged. */
function expectedKind(name: string): Kind | null {
  if (/\.docx$/i.test(name)) return 'docx';
  if (/\.odt$/i.test(name)) return 'odt';
  return null;
}

async function readSingle(archive: ZipArchive, kind: Kind, file: File, conversion: Conversion): Promise<void> {
  try {
    conversion.add(await convertPackage(archive, kind, conversion.pictures), file.name.replace(/\.[^.]*$/, ''), file.lastModified, []);
  } catch (error) {
    if (error instanceof Error && error.message === ODT_ENCRYPTED) throw new Error(failure.protected(), { cause: error });
    throw error;
  }
}

async function readCollection(archive: ZipArchive, conversion: Conversion, progress: ImportProgress, fileTime: number): Promise<void> {
  const documents = archive.entries.filter((entry) => /\.(?:docx|odt|doc)$/i.test(entry.name));
  const root = rootPrefix(documents.map((entry) => entry.path));
  const readable = documents.filter((entry) => !/\.doc$/i.test(entry.name));
  conversion.legacy = documents.length - readable.length;
  let done = 0;
  for (const entry of readable) {
    progress(t('readingMany', { current: ++done, total: readable.length }));
    await readEntry(archive, entry, root, conversion, fileTime);
  }
}

async function readEntry(archive: ZipArchive, entry: ZipEntry, root: string | null, conversion: Conversion, fileTime: number): Promise<void> {
  if (entry.encrypted) {
    conversion.encrypted += 1;
    return;
  }
  const data = await archive.bytes(entry);
  const kind = signature(data.subarray(0, 8));
  if (kind === 'compound') {
    conversion.encrypted += 1;
    return;
  }
  const relative = root ? entry.path.slice(root.length + 1) : entry.path;
  const folderPath = relative.split('/').slice(0, -1);
  try {
    if (kind !== 'zip') throw new Error(DOCUMENT_DAMAGED);
    const inner = await openZip(data, archive.budget);
    const found = await packageKind(inner);
    if (!found || found !== expectedKind(entry.name)) throw new Error(DOCUMENT_DAMAGED);
    // Without dates in its properties a document is dated by its own entry, else by the zip.
    conversion.add(await convertPackage(inner, found, conversion.pictures), titleOf(entry.name), entry.modified ?? fileTime, folderPath);
  } catch (error) {
    if (error instanceof Error && error.message === ODT_ENCRYPTED) conversion.encrypted += 1;
    else if ((error instanceof Error && error.message === DOCUMENT_DAMAGED) || (error instanceof ArchiveError && !error.kind.startsWith('budget-'))) conversion.unreadable.push(entry.name);
    else throw error;
  }
}



export async function readDocuments(file: File, progress: ImportProgress, budget: ImportBudget = new ImportBudget()): Promise<ParsedImport> {
  await i18nReady;
  try {
    return await convertFile(file, progress, budget);
  } catch (error) {
    if (error instanceof Error && error.message === DOCUMENT_DAMAGED) throw new Error(failure.damaged(), { cause: error });
    throw error;
  }
}

async function convertFile(file: File, progress: ImportProgress, budget: ImportBudget): Promise<ParsedImport> {
  if (/\.doc$/i.test(file.name)) throw new Error(failure.legacy());
  const head = signature(new Uint8Array(await file.slice(0, 8).arrayBuffer()));
  if (head === 'compound') throw new Error(failure.protected());
  if (head !== 'zip') throw new Error(failure.notADocument());
  progress(t('reading'));
  const archive = await openZip(file, budget);
  const conversion = new Conversion();
  const kind = await packageKind(archive);
  const expected = expectedKind(file.name);
  if (expected) {
    if (kind !== expected) throw new Error(DOCUMENT_DAMAGED);
    await readSingle(archive, kind, file, conversion);
  } else if (kind) await readSingle(archive, kind, file, conversion);
  else await readCollection(archive, conversion, progress, file.lastModified);

  if (conversion.notes.length === 0) throw new Error(conversion.encrypted > 0 ? failure.protected() : failure.empty());

  const transforms: string[] = [];
  const warnings: string[] = [];
  const { folders, filed } = fileByPath(conversion.notes);
  if (folders.length > 0) {
    transforms.push(t('folders', { count: folders.length, filed: sharedTexts.filed(filed) }));
  }
  if (conversion.formatted > 0) transforms.push(sharedTexts.formatting(conversion.formatted));
  if (conversion.highlighted) transforms.push(sharedTexts.highlights());
  if (conversion.aligned) transforms.push(sharedTexts.alignment());
  if (conversion.tables > 0) transforms.push(sharedTexts.tables(conversion.tables));
  if (conversion.checklists > 0) transforms.push(sharedTexts.checklists(conversion.checklists));
  if (conversion.pictureCount > 0) transforms.push(sharedTexts.pictures(conversion.pictureCount));
  if (conversion.legacy > 0) warnings.push(t('legacySkipped', { count: conversion.legacy }));
  if (conversion.encrypted > 0) warnings.push(t('protectedSkipped', { count: conversion.encrypted }));
  if (conversion.unreadable.length > 0) {
    warnings.push(t('unreadable', { count: conversion.unreadable.length, names: nameList(conversion.unreadable) }));
  }
  if (conversion.mediaSkipped > 0) warnings.push(skippedMediaWarning(conversion.mediaSkipped, budget.limits.mediaBytes));
  if (conversion.truncated > 0) warnings.push(t('truncated', { count: conversion.truncated }));
  return {
    notes: conversion.notes,
    warnings,
    transforms,
    source: 'documents',
    ...(folders.length > 0 ? { folders } : {}),
    ...(conversion.pictures.blobs.size > 0 ? { blobs: conversion.pictures.blobs } : {}),
  };
}
