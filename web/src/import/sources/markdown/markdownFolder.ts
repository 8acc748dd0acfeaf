// Plain Markdown files, one or a zipped folder of them, as the Markdown editors leave them: each file a
// note with its front matter, its folder in the zip, its #tags and the pictures and files it links.
import { readMarkdownFile, splitFrontMatter, trimBlankLines } from '../../../markdown/noteMarkdown';
import { inlineTagsOf } from '../../../syntax/inlineTags';
import { skippedMediaWarning } from '../../importBudget';
import { sharedTexts } from '../../sharedTexts';
import type { ImportBlob, ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { fileByPath, ImportBudget, openZip, refuseTessellariumBackupZip, rootPrefix, type ZipEntry } from '../../zipReader';
import { ArchiveAttachments, detailsToFolds, isAttachmentName, isUntitledName, markdownText, restoreOverCap, unlinkedAttachmentsWarning } from './shared';

const { say, counted } = markdownText;

export const MARKDOWN_FILE = /\.(?:md|markdown|mdown|mkd|txt)$/i;
export const PICTURE = /\.(?:png|jpe?g|gif|webp|svg|bmp|avif|heic|heif|tiff?|ico)$/i;

/** The date a file's own clock gives, when it is real and not ahead of now. */
export function fileDate(time: number | null | undefined, now: number): string | undefined {
  return time !== null && time !== undefined && Number.isFinite(time) && time > 0 && time <= now ? new Date(time).toISOString() : undefined;
}

/** The title a file name gives: without its extension, "-" and "_" as spaces; empty when untitled. */
export const titleOfFileName = (name: string): string => {
  const title = name.replace(MARKDOWN_FILE, '').replace(/[-_]/g, ' ').trim();
  return isUntitledName(title) ? '' : title;
};

interface ReadNote {
  item: ImportItem;
  frontMatter: boolean;
  hashtags: boolean;
}

/** One Markdown file as a note; `dir` is its folder in the zip (empty at the top or for a single file). */
export function markdownNote(text: string, fileName: string, dir: string, modifiedAt: string | undefined, now: string): ReadNote {
  const read = readMarkdownFile(text, fileName, { modifiedAt, now });
  const { lines } = splitFrontMatter(text);
  const frontMatter = lines !== null;
  const titled = (lines ?? []).some((line) => /^\s*title\s*:/.test(line));
  const body = trimBlankLines(detailsToFolds(read.body));
  const item: ImportItem = {
    title: titled ? read.title : titleOfFileName(fileName),
    body,
    tags: read.tags,
    createdAt: read.createdAt,
    updatedAt: read.updatedAt,
    type: read.type,
    ...(read.trackers ? { trackers: read.trackers } : {}),
    // A file inside a folder of the zip belongs there, whatever its front matter says.
    folderPath: dir === '' ? read.folderPath : dir.split('/'),
  };
  return { item, frontMatter, hashtags: inlineTagsOf(read.body).length > 0 };
}

const isZipFile = (file: File): boolean => /\.zip$/i.test(file.name) || /^application\/(?:x-)?zip(?:-compressed)?$/i.test(file.type);

// Folders and files whose name starts with a dot are the editors' own state, never notes.
const hidden = (path: string): boolean => path.split('/').some((segment) => segment.startsWith('.')) || path.startsWith('__MACOSX/');

/** A Markdown file of a zip as the reader of another program's export hands it over, and what that reader makes of it. */
export interface MarkdownFile {
  /** Its path in the zip, the shared root dropped. */
  path: string;
  text: string;
}

/**
 * How the reader of another program's Markdown export adjusts its files before they become notes:
 * for each file its text and, when the file names one, its title; null leaves the file out.
 * `otherPaths` are the zip's other files, root dropped.
 */
export type MarkdownAdapter = (files: readonly MarkdownFile[], otherPaths: readonly string[]) => ({ text: string; title?: string } | null)[];

export async function readMarkdownFolder(file: File, progress: ImportProgress, adapt?: MarkdownAdapter): Promise<ParsedImport> {
  const nowMs = Date.now();
  const now = new Date(nowMs).toISOString();
  if (!isZipFile(file)) {
    const note = markdownNote(await file.text(), file.name, '', fileDate(file.lastModified, nowMs), now);
    return summarise([note], { parts: null, overCap: 0, unlinked: 0 }, new Map());
  }

  progress(say('readingZip', 'Reading zip...'));
  const archive = await openZip(file, new ImportBudget());
  const entries = archive.entries.filter((entry) => !hidden(entry.path));
  const root = rootPrefix(entries.map((entry) => entry.path));
  await refuseTessellariumBackupZip(archive, root);
  const relative = (entry: ZipEntry): string => (root ? entry.path.slice(root.length + 1) : entry.path);
  const markdown = entries.filter((entry) => MARKDOWN_FILE.test(entry.name)).sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  const attachments = new ArchiveAttachments('mdfile', new Map(entries.filter((entry) => isAttachmentName(entry.name)).map((entry) => [relative(entry), entry])));
  progress(counted('found', markdown.length, 'Found {{count}} markdown file...', 'Found {{count}} markdown files...'));

  let prepared: ({ text: string; title?: string } | null)[] | null = null;
  if (adapt) {
    const files: MarkdownFile[] = [];
    for (const entry of markdown) files.push({ path: relative(entry), text: await archive.text(entry) });
    const others = entries.filter((entry) => !MARKDOWN_FILE.test(entry.name)).map(relative);
    prepared = adapt(files, others);
  }
  const notes: ReadNote[] = [];
  for (const [index, entry] of markdown.entries()) {
    const path = relative(entry);
    const dir = path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '';
    const adapted = prepared?.[index];
    if (adapted === null) continue;
    const note = markdownNote(adapted?.text ?? (await archive.text(entry)), entry.name, dir, fileDate(entry.modified, nowMs), now);
    if (adapted?.title !== undefined) note.item.title = adapted.title;
    note.item.body = attachments.link(note.item.body, dir);
    notes.push(note);
    if ((index + 1) % 50 === 0) progress(say('parsed', 'Parsed {{done}} of {{total}}...', { done: index + 1, total: markdown.length }));
  }

  const read = await attachments.read(archive, (done, total) =>
    progress(say('readingAttachments', 'Reading attachments... {{done}} of {{total}}', { done, total })),
  );
  for (const note of notes) note.item.body = restoreOverCap(note.item.body, read.overCap);
  return summarise(notes, { parts: broughtPartsOf(read.blobs.values()), overCap: read.overCap.size, unlinked: read.unlinked }, read.blobs);
}

interface Counts {
  parts: string | null;
  overCap: number;
  unlinked: number;
}

function summarise(notes: readonly ReadNote[], counts: Counts, blobs: ParsedImport['blobs'] & object): ParsedImport {
  const items = notes.map((note) => note.item);
  const { folders, filed } = fileByPath(items);
  const transforms: string[] = [];
  if (notes.some((note) => note.frontMatter)) transforms.push(say('frontMatter', 'Restored titles, tags, and timestamps from front-matter.'));
  const tagged = notes.filter((note) => note.hashtags).length;
  if (tagged > 0) transforms.push(counted('hashtags', tagged, 'Read tags written as #hashtags in {{count}} note.', 'Read tags written as #hashtags in {{count}} notes.'));
  if (folders.length > 0) {
    transforms.push(counted('folders', folders.length, 'Rebuilt {{count}} folder from your files ({{filed}}).', 'Rebuilt {{count}} folders from your files ({{filed}}).', { filed: sharedTexts.filed(filed) }));
  }
  const untitled = items.filter((item) => item.title === '').length;
  if (untitled > 0) transforms.push(sharedTexts.untitled(untitled));
  if (counts.parts !== null) transforms.push(say('brought', 'Brought {{parts}} across from your folder.', { parts: counts.parts }));
  const warnings: string[] = [];
  if (counts.unlinked > 0) warnings.push(unlinkedAttachmentsWarning(counts.unlinked));
  if (counts.overCap > 0) warnings.push(skippedMediaWarning(counts.overCap));
  return { notes: items, warnings, transforms, source: 'markdown-folder', folders, blobs };
}

/** "3 images", "2 files" or both joined, for the texts that say what came across; null for nothing. */
export function broughtPartsOf(blobs: Iterable<ImportBlob>): string | null {
  let pictures = 0;
  let files = 0;
  for (const blob of blobs) {
    if (!blob.file && PICTURE.test(blob.name)) pictures += 1;
    else files += 1;
  }
  const images = pictures > 0 ? counted('images', pictures, '{{count}} image', '{{count}} images') : null;
  const others = files > 0 ? counted('files', files, '{{count}} file', '{{count}} files') : null;
  if (images !== null && others !== null) return say('imagesAndFiles', '{{pictures}} and {{files}}', { pictures: images, files: others });
  return images ?? others;
}
