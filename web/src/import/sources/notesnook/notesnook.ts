// Notesnook: the "Export all notes" zip, one HTML (or Markdown) file per note in folders named after
// its notebooks, the attachments beside them. HTML pages carry the note's title, dates, tags and
// pinned state in their head; Markdown files in front matter when that export was picked. A
// backup (.nnbackupz) holds encrypted attachments and is refused with directions instead.
import { cleanTag } from '../../../notes/tags';
import { splitFrontMatter } from '../../../markdown/noteMarkdown';
import { ArchiveError, ImportBudget, skippedMediaWarning } from '../../importBudget';
import { importLogTexts } from '../../importLogTexts';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { richHtmlToMarkdown, type RichHtmlCounts } from '../../richHtml';
import { sharedTexts } from '../../sharedTexts';
import { fileByPath, openZip, type ZipArchive, type ZipEntry } from '../../zipReader';
import { ArchiveAttachments, joinPath, restoreOverCap, unlinkedAttachmentsWarning } from '../markdown/shared';

const { say, counted } = importLogTexts('notesnook');

export const notesnookTexts = {
  backup: () =>
    say(
      'backup',
      'This is a Notesnook backup (.nnbackupz), not an export. Backups store every attachment in Notesnook\'s own encrypted format, so they cannot be read here. In Notesnook go to Settings > Backup & export, use "Export all notes", pick HTML from the "Export as" dropdown, and drop that .zip in instead.',
    ),
  unreadable: () =>
    say('unreadable', 'Could not read that file as a zip. Export from Notesnook with Settings > Backup & export > Export all notes, pick HTML, and drop the .zip it produces.'),
  empty: () => say('empty', 'That zip is empty.'),
  noNotes: () =>
    say(
      'noNotes',
      'No notes found in that zip. Export from Notesnook with Settings > Backup & export > Export all notes and pick HTML (or Markdown), then drop the .zip here. The "Text" export is not supported.',
    ),
  extracting: (count: number) => counted('extracting', count, 'Extracting {{count}} attachment...', 'Extracting {{count}} attachments...'),
  reading: (current: number, total: number) => say('reading', 'Reading {{current}} of {{total}}...', { current, total }),
  frontMatterExport: () =>
    say(
      'frontMatterExport',
      'This is Notesnook\'s "Markdown + Frontmatter" export, which drops underline, font sizes, and text alignment before the file is written. Re-export as HTML to keep them.',
    ),
  markdownExport: () =>
    say(
      'markdownExport',
      'This is Notesnook\'s plain "Markdown" export: it carries no tags and no original dates, and it drops underline, font sizes, and text alignment. Re-export as "HTML" to keep all of it, or "Markdown + Frontmatter" for at least the tags and dates.',
    ),
  pinned: (count: number) => counted('pinned', count, 'Marked {{count}} pinned or favorited note as Pinned.', 'Marked {{count}} pinned or favorited notes as Pinned.'),
  callouts: (count: number) =>
    counted('callouts', count, 'Converted {{count}} callout, keeping its type, title and fold state.', 'Converted {{count}} callouts, keeping their type, title and fold state.'),
  colors: (count: number) => counted('colors', count, 'Kept {{count}} text color, matched to the editor\'s colors.', 'Kept {{count}} text colors, matched to the editor\'s colors.'),
  colorsDropped: () => say('colorsDropped', 'Dropped colors the editor cannot show, such as black or white text, keeping the text.'),
  fontSizes: (count: number) =>
    counted('fontSizes', count, 'Kept {{count}} font size, matched to the editor\'s Small, Large and Huge.', 'Kept {{count}} font sizes, matched to the editor\'s Small, Large and Huge.'),
  fontsDropped: () => say('fontsDropped', 'Dropped custom fonts, keeping the text.'),
};

const NOTE_FILE = /\.(?:html?|md)$/i;
const BACKUP_FILE = /\.nnbackupz?$/i;
const PROGRESS_NOTES = 50;
const PROGRESS_FILES = 20;

/** The page's head: its title and the meta values Notesnook writes there. */
function pageHead(html: string): { title: string; meta: Map<string, string>; body: string } {
  const document = new DOMParser().parseFromString(html, 'text/html');
  const meta = new Map<string, string>();
  for (const element of document.querySelectorAll('meta[name]')) meta.set((element.getAttribute('name') ?? '').toLowerCase(), element.getAttribute('content') ?? '');
  const title = (meta.get('title') ?? document.querySelector('title')?.textContent ?? '').trim();
  // The page repeats the title as its first heading; the note keeps it once, as its title.
  const first = document.body.firstElementChild;
  if (first && /^h1$/i.test(first.tagName) && (first.textContent ?? '').trim() === title) first.remove();
  return { title, meta, body: document.body.innerHTML };
}

function frontMatter(text: string): { keys: Map<string, string> | null; body: string } {
  const { lines, body } = splitFrontMatter(text);
  if (lines === null) return { keys: null, body: text };
  const keys = new Map<string, string>();
  for (const line of lines) {
    const colon = line.indexOf(':');
    if (colon > 0) keys.set(line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim().replace(/^(["'])(.*)\1$/, '$2'));
  }
  return { keys, body };
}

const tagList = (value: string | undefined): string[] =>
  [...new Set((value ?? '').replace(/^\[|\]$/g, '').split(',').map((tag) => cleanTag(tag.trim().replace(/^(["'])(.*)\1$/, '$2'))).filter((tag) => tag !== ''))];
const yes = (value: string | undefined): boolean => /^(?:true|1|yes)$/i.test((value ?? '').trim());
const time = (value: string | undefined): string | null => {
  const text = (value ?? '').trim();
  const parsed = /^\d+$/.test(text) ? Number(text) : Date.parse(text);
  return text !== '' && Number.isFinite(parsed) && parsed > 0 ? new Date(parsed).toISOString() : null;
};

async function open(file: File, budget: ImportBudget): Promise<ZipArchive> {
  try {
    return await openZip(file, budget);
  } catch (error) {
    if (error instanceof ArchiveError && error.kind === 'corrupt') {
      // Older backups are one JSON document rather than a zip; they get the backup's directions, not the zip's.
      const head = (await file.slice(0, 256).text()).trimStart();
      if (head.startsWith('{') && /"(?:version|type|data)"\s*:/.test(head)) throw new Error(notesnookTexts.backup(), { cause: error });
      throw new Error(notesnookTexts.unreadable(), { cause: error });
    }
    throw error;
  }
}

const emptyCounts = (): RichHtmlCounts => ({
  autolinks: 0, alignmentKept: 0, alignmentDropped: 0, underline: 0, codeBlocks: 0, colorsKept: 0, highlights: 0,
  colorsDropped: 0, fontSizesKept: 0, fontsDropped: 0, checklists: 0, callouts: 0, math: 0, tables: 0, noteLinks: 0,
});

export async function readNotesnook(file: File, progress: ImportProgress, budget: ImportBudget = new ImportBudget()): Promise<ParsedImport> {
  if (BACKUP_FILE.test(file.name)) throw new Error(notesnookTexts.backup());
  const archive = await open(file, budget);
  if (archive.entries.length === 0) throw new Error(notesnookTexts.empty());
  if (archive.entries.some((entry) => BACKUP_FILE.test(entry.name))) throw new Error(notesnookTexts.backup());

  // The export wraps everything in a folder named like the zip; a browser's " (2)" on a second download does not count.
  const zipName = file.name.replace(/\.zip$/i, '').replace(/\s*\(\d+\)$/, '');
  const top = (path: string): string => path.slice(0, path.indexOf('/'));
  const dropTop = archive.entries.every((entry) => entry.path.includes('/') && top(entry.path).replace(/\s*\(\d+\)$/, '') === zipName);
  const relative = (entry: ZipEntry): string => (dropTop ? entry.path.slice(entry.path.indexOf('/') + 1) : entry.path);

  const html = archive.entries.filter((entry) => /\.html?$/i.test(entry.name));
  const notes = html.length > 0 ? html : archive.entries.filter((entry) => /\.md$/i.test(entry.name));
  if (notes.length === 0) throw new Error(notesnookTexts.noNotes());
  const markdown = html.length === 0;

  const attachments = new ArchiveAttachments('nnatt', new Map(archive.entries.filter((entry) => !NOTE_FILE.test(entry.name)).map((entry) => [relative(entry), entry])));

  // Titles first, so a link to a note read later still finds it.
  const pages = new Map<ZipEntry, string>();
  const titleOf = new Map<string, string>();
  for (const entry of notes) {
    const text = await archive.text(entry);
    pages.set(entry, text);
    const title = markdown ? (frontMatter(text).keys?.get('title') ?? '') : pageHead(text).title;
    titleOf.set(relative(entry), title || entry.name.replace(NOTE_FILE, ''));
  }

  const counts = emptyCounts();
  let pinned = 0;
  let tagged = 0;
  let withFrontMatter = 0;
  const items: ImportItem[] = [];
  for (const [index, entry] of notes.entries()) {
    if (index % PROGRESS_NOTES === 0) progress(notesnookTexts.reading(index + 1, notes.length));
    const path = relative(entry);
    const folder = path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '';
    const fallbackTime = entry.modified !== null ? new Date(entry.modified).toISOString() : new Date().toISOString();
    let values: Map<string, string>;
    let body: string;
    if (markdown) {
      const read = frontMatter(pages.get(entry)!);
      if (read.keys !== null) withFrontMatter += 1;
      values = read.keys ?? new Map();
      const linked = read.body.replace(/^\s*\n/, '').replace(/(?<!!)\[([^\]]*)\]\(([^)\s]+\.md)\)/gi, (whole, _text: string, target: string) => {
        const resolved = /^[a-z][\w+.-]*:/i.test(target) ? null : joinPath(folder, decodeURIComponent(target));
        const title = resolved === null ? undefined : titleOf.get(resolved);
        if (title === undefined) return whole;
        counts.noteLinks += 1;
        return `[[${title.replace(/[[\]|]/g, ' ').trim()}]]`;
      });
      body = attachments.link(linked, folder);
    } else {
      const head = pageHead(pages.get(entry)!);
      values = head.meta;
      if (head.title !== '') values.set('title', head.title);
      const converted = richHtmlToMarkdown(head.body, {
        attachment: (target) => attachments.keyOf(target, folder, true),
        noteTitle: (target) => {
          const resolved = joinPath(folder, target);
          return resolved === null ? null : (titleOf.get(resolved) ?? null);
        },
      });
      body = converted.markdown;
      for (const key of Object.keys(counts) as (keyof RichHtmlCounts)[]) counts[key] += converted.counts[key];
    }
    const createdAt = time(values.get('created-at') ?? values.get('created_at') ?? values.get('created')) ?? fallbackTime;
    const updatedAt = time(values.get('updated-at') ?? values.get('updated_at') ?? values.get('updated')) ?? createdAt;
    const tags = tagList(values.get('tags'));
    const item: ImportItem = { title: titleOf.get(path) ?? '', body: body.trim(), tags, createdAt, updatedAt };
    if (folder !== '') item.folderPath = folder.split('/');
    if (yes(values.get('pinned')) || yes(values.get('favorite'))) {
      item.starred = 1;
      pinned += 1;
    }
    if (tags.length > 0) tagged += 1;
    items.push(item);
  }
  // Only the files some note links to are read, each once; one past the media cap stays a link to its path.
  const total = attachments.keys.size;
  if (total > 0) progress(notesnookTexts.extracting(total));
  const files = await attachments.read(archive, (done) => {
    if (done % PROGRESS_FILES === 0 && done < total) progress(notesnookTexts.extracting(total));
  });
  for (const item of items) item.body = restoreOverCap(item.body, files.overCap);
  const { folders, filed } = fileByPath(items);

  const transforms: string[] = [];
  const warnings: string[] = [];
  if (files.overCap.size > 0) warnings.push(skippedMediaWarning(files.overCap.size));
  if (files.unlinked > 0) warnings.push(unlinkedAttachmentsWarning(files.unlinked));
  if (markdown) warnings.push(withFrontMatter > 0 ? notesnookTexts.frontMatterExport() : notesnookTexts.markdownExport());
  if (folders.length > 0) transforms.push(sharedTexts.folders(folders.length, filed));
  if (tagged > 0) transforms.push(sharedTexts.tags(tagged));
  if (pinned > 0) transforms.push(notesnookTexts.pinned(pinned));
  if (counts.noteLinks > 0) transforms.push(sharedTexts.noteLinks(counts.noteLinks));
  if (counts.callouts > 0) transforms.push(notesnookTexts.callouts(counts.callouts));
  if (counts.checklists > 0) transforms.push(sharedTexts.checklists(counts.checklists));
  if (counts.tables > 0) transforms.push(sharedTexts.tables(counts.tables));
  if (counts.codeBlocks > 0) transforms.push(sharedTexts.codeBlocks(counts.codeBlocks));
  if (counts.math > 0) transforms.push(sharedTexts.math(counts.math));
  if (counts.highlights > 0) transforms.push(sharedTexts.highlights());
  if (counts.underline > 0) transforms.push(sharedTexts.underline());
  if (counts.alignmentKept > 0) transforms.push(sharedTexts.alignment());
  if (counts.alignmentDropped > 0) transforms.push(sharedTexts.alignmentDropped());
  if (counts.colorsKept > 0) transforms.push(notesnookTexts.colors(counts.colorsKept));
  if (counts.colorsDropped > 0) transforms.push(notesnookTexts.colorsDropped());
  if (counts.fontSizesKept > 0) transforms.push(notesnookTexts.fontSizes(counts.fontSizesKept));
  if (counts.fontsDropped > 0) transforms.push(notesnookTexts.fontsDropped());
  return { notes: items, warnings, transforms, source: 'notesnook', ...(folders.length > 0 ? { folders } : {}), ...(files.blobs.size > 0 ? { blobs: files.blobs } : {}) };
}
