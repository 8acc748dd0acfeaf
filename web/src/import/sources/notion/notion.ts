// Notion's workspace or page export: a zip of HTML pages or of "Markdown & CSV" pages, subpages in
// folders named like their parent page, every name carrying the page's 32-digit id. Large exports
// come as a zip of zips. Database tables arrive as CSV files beside a folder of their row pages.
import { ImportBudget, skippedMediaWarning } from '../../importBudget';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { fileByPath, openZip, refuseTessellariumBackupZip, rootPrefix, type ZipArchive, type ZipEntry } from '../../zipReader';
import { notionHtmlToMarkdown, notionPageTitle } from './notionHtml';
import { notionMarkdownBody, notionMarkdownTitle, readRowProperties } from './notionMarkdown';
import { sharedTexts } from '../../sharedTexts';
import { importLogTexts } from '../../importLogTexts';
import { ArchiveAttachments, calloutKind, isAttachmentName, joinPath, isUntitledName, restoreOverCap, unlinkedAttachmentsWarning } from '../markdown/shared';

const { t, counted } = importLogTexts('notion');

const INNER_ZIPS = 20;
const PICTURE = /\.(?:png|jpe?g|gif|webp|svg|bmp|avif|heic|heif|tiff?|ico)(?:[?#].*)?$/i;
const DAY = 86_400_000;
const ID = /^(?:(.*?)[ _])?([0-9a-f]{32})$/i;

/** One file of the export, wherever it came from (the zip itself or one of its inner zips). */
interface ExportFile {
  path: string;
  entry: ZipEntry;
  archive: ZipArchive;
}

interface Page extends ExportFile {
  kind: 'md' | 'html';
  title: string;
  folderPath: string[];
  row: boolean;
}

const stem = (name: string): string => name.replace(/\.[^.]*$/, '');

/** A name without Notion's id ("Plan 0123…" → "Plan"); a name that is only the id becomes empty. */
export function withoutId(name: string): string {
  const match = ID.exec(name);
  return match ? (match[1] ?? '').trim() : name.trim();
}

const idOf = (name: string): string | null => ID.exec(name)?.[2]?.toLowerCase() ?? null;

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** One archive to read the attachments from, each entry from the zip it came in. */
function entriesOf(files: readonly ExportFile[]): ZipArchive {
  const owner = new Map(files.map((item) => [item.entry, item.archive]));
  const first = files[0]!.archive;
  const of = (entry: ZipEntry) => owner.get(entry) ?? first;
  return {
    entries: files.map((item) => item.entry),
    budget: first.budget,
    find: (path) => files.find((item) => item.path === path)?.entry,
    text: (entry) => of(entry).text(entry),
    bytes: (entry) => of(entry).bytes(entry),
    media: (entry) => of(entry).media(entry),
    open: (entry) => of(entry).open(entry),
  };
}

async function exportFiles(file: File, archive: ZipArchive, warnings: string[]): Promise<ExportFile[]> {
  const own = archive.entries.map((entry) => ({ path: entry.path, entry, archive }));
  if (own.some((item) => /\.(?:md|html)$/i.test(item.entry.name))) return own;
  const inner = own.filter((item) => /\.zip$/i.test(item.entry.name));
  if (inner.length === 0) return own;
  if (inner.length > INNER_ZIPS) warnings.push(t('partLeftOut', { file: file.name }));
  const joined: ExportFile[] = [];
  for (const item of inner.slice(0, INNER_ZIPS)) {
    const opened = await archive.open(item.entry);
    for (const entry of opened.entries) joined.push({ path: entry.path, entry, archive: opened });
  }
  return joined;
}

/** The page's dates: its entry's when not more than a day ahead, else the zip's own, else now. */
function datesOf(entry: ZipEntry, file: File, now: number): string {
  if (entry.modified !== null && entry.modified <= now + DAY) return new Date(entry.modified).toISOString();
  if (Number.isFinite(file.lastModified) && file.lastModified > 0 && file.lastModified <= now) return new Date(file.lastModified).toISOString();
  return new Date(now).toISOString();
}

export async function readNotion(file: File, progress: ImportProgress): Promise<ParsedImport> {
  progress(t('reading'));
  const archive = await openZip(file, new ImportBudget());
  const warnings: string[] = [];
  const transforms: string[] = [];
  const files = await exportFiles(file, archive, warnings);
  const root = rootPrefix(files.map((item) => item.path));
  await refuseTessellariumBackupZip(archive, rootPrefix(archive.entries.map((entry) => entry.path)));
  const relative = (path: string) => (root !== null ? path.slice(root.length + 1) : path);

  const documents = files.filter((item) => /\.(?:md|html)$/i.test(item.entry.name));
  const withId = documents.filter((item) => idOf(stem(item.entry.name)) !== null);
  const chosen = (withId.length > 0 ? withId : documents).sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  if (chosen.length === 0) throw new Error(t('noPages'));

  const tables = files.filter((item) => /\.csv$/i.test(item.entry.name));
  const tableFolders = new Set(
    tables.map((item) => {
      const dirs = relative(item.path).split('/').slice(0, -1).map(withoutId);
      return [...dirs, withoutId(stem(item.entry.name)).replace(/_all$/, '')].join('/');
    }),
  );
  const tablePaths = new Set(tables.map((item) => item.path));

  const pages: Page[] = chosen.map((item) => {
    const folderPath = relative(item.path).split('/').slice(0, -1).map(withoutId).filter((segment) => segment !== '');
    const name = withoutId(stem(item.entry.name));
    return {
      ...item,
      kind: /\.md$/i.test(item.entry.name) ? 'md' : 'html',
      title: isUntitledName(name) ? '' : name,
      folderPath,
      row: tableFolders.has(folderPath.join('/')),
    };
  });
  const byPath = new Map(pages.map((page) => [page.path, page]));
  const byId = new Map<string, Page>();
  for (const page of pages) {
    const id = idOf(stem(page.entry.name));
    if (id !== null && !byId.has(id)) byId.set(id, page);
  }
  const attachmentFiles = files.filter((item) => isAttachmentName(item.entry.name) && !tablePaths.has(item.path));
  const attachments = new ArchiveAttachments('ntfile', new Map(attachmentFiles.map((item) => [relative(item.path), item.entry])));

  const folderOf = (path: string) => path.split('/').slice(0, -1).join('/');
  const pageTarget = (from: string, href: string): { title: string } | 'dead' | 'table' | null => {
    const web = /^https?:\/\/(?:www\.)?notion\.(?:so|site)\/.*?([0-9a-f]{32})(?:[?#].*)?$/i.exec(href.trim());
    if (web) {
      const page = byId.get(web[1]!.toLowerCase());
      return page ? { title: page.title } : null;
    }
    if (/^[a-z][a-z0-9+.-]*:/i.test(href.trim()) || href.trim().startsWith('#')) return null;
    const bare = href.replace(/[?#].*$/, '');
    if (/\.csv$/i.test(bare)) return 'table';
    if (!/\.(?:md|html?)$/i.test(bare)) return null;
    for (const candidate of [bare, decoded(bare)]) {
      const path = joinPath(folderOf(from), candidate);
      const page = path !== null ? byPath.get(path) : undefined;
      if (page) return { title: page.title };
    }
    return 'dead';
  };

  const now = Date.now();
  const notes: ImportItem[] = [];
  let callouts = 0;
  let columns = 0;
  let colors = 0;
  let noteLinks = 0;
  let deadLinks = 0;
  let tagged = 0;
  let untitled = 0;
  // An HTML page is titled by its heading, and an untitled Markdown page by its first "# " line;
  // links to them need those titles before any page is converted.
  const texts = new Map<Page, string>();
  for (const page of pages) {
    if (page.kind !== 'html' && page.title !== '') continue;
    const text = (await page.archive.text(page.entry)).replace(/^\uFEFF/, '');
    texts.set(page, text);
    if (page.kind === 'md') {
      page.title = notionMarkdownTitle(text, '').title;
      continue;
    }
    const heading = notionPageTitle(text);
    if (heading !== null) page.title = isUntitledName(heading) ? '' : heading;
  }

  for (const [index, page] of pages.entries()) {
    if (index % 50 === 0) progress(t('readingPages', { done: index, total: pages.length }));
    const text = texts.get(page) ?? (await page.archive.text(page.entry)).replace(/^\uFEFF/, '');
    texts.delete(page);
    let title = page.title;
    let body: string;
    let tags: string[] = [];
    if (page.kind === 'html') {
      const converted = notionHtmlToMarkdown(text, {
        // The page's HTML does not say whether a file is shown or linked here; its kind does.
        attachment: (address) => attachments.keyOf(address, folderOf(relative(page.path)), PICTURE.test(address)),
        page: (href) => pageTarget(page.path, href),
      });
      body = converted.markdown;
      tags = converted.tags;
      callouts += converted.counts.callouts;
      columns += converted.counts.columns;
      colors += converted.counts.colors;
      noteLinks += converted.counts.noteLinks;
      deadLinks += converted.counts.deadLinks;
    } else {
      const titled = notionMarkdownTitle(text, title);
      title = titled.title;
      if (page.row) tags = readRowProperties(titled.body).tags;
      const converted = notionMarkdownBody(titled.body, {
        page: (href) => pageTarget(page.path, href),
        calloutKind: (text) => calloutKind(text).kind,
      });
      body = attachments.link(converted.markdown, folderOf(relative(page.path)));
      callouts += converted.callouts;
      noteLinks += converted.noteLinks;
      deadLinks += converted.deadLinks;
    }
    if (title === '') untitled += 1;
    if (tags.length > 0) tagged += 1;
    const date = datesOf(page.entry, file, now);
    notes.push({ title, body, tags: [...new Set(tags)], createdAt: date, updatedAt: date, folderPath: page.folderPath });
  }

  const { blobs, overCap, unlinked } = await attachments.read(entriesOf(files), (done, total) => progress(t('readingAttachments', { done, total })));
  for (const note of notes) note.body = restoreOverCap(note.body, overCap);
  // A file a page pointed at but whose link did not survive the conversion is not carried.
  const bodies = notes.map((note) => note.body).join('\n');
  for (const key of [...blobs.keys()]) if (!bodies.includes(`(${key})`)) blobs.delete(key);
  const { folders } = fileByPath(notes);

  if (folders.length > 0) transforms.push(counted('folders', folders.length, 'Rebuilt {{count}} subpage group as a folder.', 'Rebuilt {{count}} subpage groups as folders.'));
  if (noteLinks > 0) transforms.push(sharedTexts.noteLinks(noteLinks));
  if (columns > 0) transforms.push(counted('columns', columns, 'Preserved {{count}} column layout.', 'Preserved {{count}} column layouts.'));
  if (callouts > 0) transforms.push(counted('callouts', callouts, 'Converted {{count}} Notion callout into a callout block.', 'Converted {{count}} Notion callouts into callout blocks.'));
  if (colors > 0) transforms.push(t('colors'));
  if (blobs.size > 0) transforms.push(sharedTexts.attachments(blobs.size));
  if (tagged > 0) transforms.push(sharedTexts.tags(tagged));

  if (tables.length > 0) warnings.push(counted('databases', tables.length, 'Skipped {{count}} database CSV table. Its row pages came in as notes inside its folder.', 'Skipped {{count}} database CSV tables. Their row pages came in as notes inside their folders.'));
  if (deadLinks > 0) warnings.push(counted('deadLinks', deadLinks, '{{count}} link points to a page that is not in the export and kept only its text.', '{{count}} links point to pages that are not in the export and kept only their text.'));
  if (untitled > 0) warnings.push(sharedTexts.untitled(untitled));
  if (overCap.size > 0) warnings.push(skippedMediaWarning(overCap.size));
  if (unlinked > 0) warnings.push(unlinkedAttachmentsWarning(unlinked));

  return { notes, warnings, transforms, source: 'notion', folders: folders.map((folder) => ({ ...folder })), blobs };
}
