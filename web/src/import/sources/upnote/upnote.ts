// UpNote: the backup folder zipped whole (gzip-compressed snapshots of JSON records beside a files
// folder), or the per-note HTML and Markdown exports. The backup is the one that carries notebooks,
// pins and dates, so it is preferred whenever the zip holds it.
import { TEXT_COLORS, type PaletteColor } from '../../../editor/colorPalette';
import { cleanTag } from '../../../notes/tags';
import { ArchiveError, ImportBudget, skippedMediaWarning } from '../../importBudget';
import { importLogTexts } from '../../importLogTexts';
import type { ImportBlob, ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { richHtmlToMarkdown } from '../../richHtml';
import { fileByPath, gunzipWithin, openZip, type ZipArchive, type ZipEntry } from '../../zipReader';
import { PlaceholderKeys, rewriteLinks, titleFromName } from '../markdown/shared';

const { t, counted } = importLogTexts('upnote');

type Row = Record<string, unknown>;
const isRow = (value: unknown): value is Row => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const truthy = (value: unknown): boolean => value === true || value === 1 || value === 'true';

const PALETTE = new Set<string>(Object.keys(TEXT_COLORS));
const INNER_ZIPS = 200;

function dateOf(value: unknown, fallback: string): string {
  if (typeof value !== 'number' && typeof value !== 'string') return fallback;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? fallback : date.toISOString();
}

/** The file name a local attachment address names (".../files/<name>" or ".../images/<name>"), or null. */
function localFileName(address: string): string | null {
  const match = /^(?:https?:\/\/(?:localhost|127\.0\.0\.1)(?::\d+)?\/|file:\/\/\/?)?(?:.*\/)?(?:files|images)\/([^/?#]+)(?:[?#].*)?$/i.exec(address.trim());
  if (!match) return null;
  try {
    return decodeURIComponent(match[1]!);
  } catch {
    return match[1]!;
  }
}

export interface UpnoteLinks {
  /** The key of an attachment by its file name, or null when the export does not hold it. */
  file(name: string): string | null;
  /** The title of a note by its UpNote id, or null. */
  note(id: string): string | null;
  /** The name of a file by its UpNote id, from the backup's file records; absent for per-note exports, whose links carry the name. */
  fileName?(id: string): string | null;
}

export interface UpnoteCounts {
  sections: number;
  colors: number;
  missing: number;
  tags: string[];
}

const isBold = (element: Element): boolean => element.localName === 'b' || element.localName === 'strong' || /font-weight\s*:\s*(?:bold|[6-9]00)/i.test(element.getAttribute('style') ?? '');

/** Whether every letter of a cell is inside bold text (an empty cell counts as bold). */
function onlyBold(cell: Element): boolean {
  const walk = (node: Node): boolean => {
    if (node.nodeType === 3) return (node.nodeValue ?? '').trim() === '';
    if (node.nodeType !== 1) return true;
    if (isBold(node as Element)) return true;
    return [...node.childNodes].every(walk);
  };
  return [...cell.childNodes].every(walk);
}

/** A note's HTML in our Markdown: UpNote's sections, formulas, checklists, colours and links first made plain HTML. */
export function upnoteHtmlToMarkdown(html: string, title: string, links: UpnoteLinks, counts: UpnoteCounts): string {
  const document = new DOMParser().parseFromString(html.replace(/\u00A0/g, ' '), 'text/html');
  const body = document.body;
  // UpNote repeats the title as the first line of the body.
  const first = body.firstElementChild;
  if (title !== '' && first && (first.textContent ?? '').trim() === title.trim() && !first.querySelector('img')) first.remove();

  for (const section of [...body.querySelectorAll('[data-collapsible], .collapsible-section, details')].reverse()) {
    const titleElement = section.querySelector('summary, .collapsible-title, [data-collapsible-title]');
    const heading = (titleElement?.textContent ?? '').trim();
    titleElement?.remove();
    const collapsed = section.localName === 'details' ? !section.hasAttribute('open') : section.getAttribute('data-collapsed') === 'true' || section.classList.contains('collapsed');
    const callout = document.createElement('div');
    callout.setAttribute('class', collapsed ? 'callout collapsed' : 'callout');
    callout.setAttribute('data-callout-type', 'fold');
    if (heading !== '') {
      const head = document.createElement('h6');
      head.textContent = heading;
      callout.append(head);
    }
    callout.append(...section.childNodes);
    section.replaceWith(callout);
    counts.sections += 1;
  }
  for (const formula of [...body.querySelectorAll('[data-upnote-formula]')]) {
    const tex = formula.getAttribute('data-upnote-formula') ?? formula.textContent ?? '';
    const alone = formula.parentElement !== null && formula.parentElement !== body && (formula.parentElement.textContent ?? '').trim() === (formula.textContent ?? '').trim();
    const replacement = document.createElement(alone ? 'div' : 'span');
    replacement.setAttribute('class', alone ? 'math-block' : 'math-inline');
    replacement.textContent = tex;
    if (alone) formula.parentElement!.replaceWith(replacement);
    else formula.replaceWith(replacement);
  }
  for (const list of [...body.querySelectorAll('ul, ol')]) {
    if ([...list.children].some((item) => item.hasAttribute('data-checked'))) {
      list.setAttribute('class', 'checklist');
      if (list.localName === 'ol') {
        const bullets = document.createElement('ul');
        bullets.setAttribute('class', 'checklist');
        bullets.append(...list.childNodes);
        list.replaceWith(bullets);
      }
    }
  }
  for (const element of [...body.querySelectorAll('[class*="shine-"]')]) {
    const names = (element.getAttribute('class') ?? '').split(/\s+/);
    const textColor = names.map((name) => /^shine-text-(\w+)$/.exec(name)?.[1]).find((name) => name !== undefined && PALETTE.has(name));
    const highlight = names.find((name) => name.startsWith('shine-highlight'));
    if (!textColor && !highlight) continue;
    const span = document.createElement(highlight ? 'mark' : 'span');
    if (textColor) span.setAttribute('style', `color: ${TEXT_COLORS[textColor as PaletteColor]}`);
    const shade = highlight ? /^shine-highlight-(\w+)$/.exec(highlight)?.[1] : undefined;
    if (shade && PALETTE.has(shade)) span.setAttribute('style', `${textColor ? `color: ${TEXT_COLORS[textColor as PaletteColor]}; ` : ''}background-color: ${TEXT_COLORS[shade as PaletteColor]}`);
    span.append(...element.childNodes);
    element.replaceWith(span);
    counts.colors += 1;
  }
  for (const anchor of [...body.querySelectorAll('a')]) {
    const href = anchor.getAttribute('href') ?? '';
    const tag = anchor.getAttribute('data-tag') ?? /^upnote:\/\/x-callback-url\/tag\/view\?tag=([^&]+)/i.exec(href)?.[1];
    if (tag) {
      const name = cleanTag(decodeURIComponent(tag));
      if (name !== '') counts.tags.push(name);
      anchor.replaceWith(document.createTextNode(anchor.textContent ?? ''));
      continue;
    }
    const noteId = anchor.getAttribute('data-note-id') ?? /^upnote:\/\/x-callback-url\/openNote\?noteId=([^&]+)/i.exec(href)?.[1];
    if (noteId) {
      const target = links.note(noteId);
      const label = (anchor.textContent ?? '').trim();
      anchor.replaceWith(document.createTextNode(target === null ? label : `\uE102${target}${label !== '' && label !== target ? `|${label}` : ''}\uE103`));
      continue;
    }
    const fileId = anchor.getAttribute('data-file-id');
    const fileName = fileId ? (links.fileName?.(fileId) ?? anchor.getAttribute('data-file-name') ?? anchor.textContent ?? '') : localFileName(href) ?? (/^[^/:?#]+\.[A-Za-z0-9]{1,5}$/.test(href) && !/\.html?$/i.test(href) ? href : null);
    if (fileName !== null) {
      if (links.file(fileName.trim()) === null) {
        counts.missing += 1;
        anchor.replaceWith(document.createTextNode(anchor.textContent ?? ''));
      } else anchor.setAttribute('href', encodeURIComponent(fileName.trim()));
      continue;
    }
    if (/^upnote:/i.test(href)) anchor.replaceWith(document.createTextNode(anchor.textContent ?? ''));
  }
  for (const picture of [...body.querySelectorAll('img')]) {
    const fileId = picture.getAttribute('data-file-id');
    const src = picture.getAttribute('src') ?? '';
    const recorded = fileId ? links.fileName?.(fileId) : undefined;
    const name = recorded ?? localFileName(src);
    if (name === null) {
      // A file picture whose record is gone and that has no web address to fall back on.
      if (fileId && !/^https?:/i.test(src.trim())) {
        counts.missing += 1;
        picture.remove();
      }
      continue;
    }
    if (links.file(name) === null) {
      counts.missing += 1;
      picture.remove();
    } else picture.setAttribute('src', encodeURIComponent(name));
  }
  // A table whose first row is only bold cells has that row as its header, as UpNote shows it.
  for (const table of [...body.querySelectorAll('table')]) {
    const first = table.querySelector('tr');
    if (!first || first.closest('table') !== table) continue;
    const cells = [...first.children].filter((cell) => cell.localName === 'td' || cell.localName === 'th');
    if (cells.some((cell) => cell.localName === 'th') || !cells.some((cell) => (cell.textContent ?? '').trim() !== '') || !cells.every(onlyBold)) continue;
    for (const cell of cells) {
      const header = document.createElement('th');
      header.append(...cell.childNodes);
      cell.replaceWith(header);
    }
  }
  const { markdown } = richHtmlToMarkdown(body, { attachment: (path) => links.file(path.split('/').pop() ?? path) });
  // Note-links were kept aside from the escaping of text, and come back as note-links here.
  return markdown.replace(/\uE102([^\uE103]*)\uE103/g, (_, inner: string) => `[[${inner.replace(/[[\]\n]/g, ' ')}]]`);
}

interface Snapshot {
  notes: Row[];
  notebooks: Row[];
  lists: Row[];
  files: Row[];
}

function readRecords(lines: string): Snapshot {
  const snapshot: Snapshot = { notes: [], notebooks: [], lists: [], files: [] };
  for (const line of lines.split('\n')) {
    if (line.trim() === '') continue;
    const record: unknown = JSON.parse(line);
    if (!isRow(record) || !isRow(record.data)) continue;
    const kind = text(record.type);
    if (kind === 'notes' || kind === 'notebooks' || kind === 'lists' || kind === 'files') snapshot[kind].push(record.data);
  }
  return snapshot;
}

/** The newest backup folder's snapshots, newest first, read until one parses. */
async function latestSnapshot(archive: ZipArchive, snapshots: ZipEntry[], progress: ImportProgress): Promise<{ snapshot: Snapshot; folder: string } | null> {
  const stamp = (entry: ZipEntry) => Number(/(\d+)\.upnx$/i.exec(entry.name)?.[1] ?? 0);
  const folderOf = (entry: ZipEntry) => entry.path.replace(/(?:^|\/)data\/[^/]+$/i, '');
  const folders = new Map<string, ZipEntry[]>();
  for (const entry of snapshots) folders.set(folderOf(entry), [...(folders.get(folderOf(entry)) ?? []), entry]);
  const newest = [...folders.entries()].sort((a, b) => Math.max(...b[1].map(stamp)) - Math.max(...a[1].map(stamp)))[0]!;
  progress(t('readingSnapshot'));
  for (const entry of newest[1].sort((a, b) => stamp(b) - stamp(a))) {
    try {
      const bytes = await gunzipWithin(await archive.bytes(entry), archive.budget, entry.name);
      return { snapshot: readRecords(new TextDecoder().decode(bytes)), folder: newest[0] };
    } catch (error) {
      if (error instanceof ArchiveError && error.kind.startsWith('budget')) throw error;
    }
  }
  return null;
}

async function readBackup(archive: ZipArchive, snapshots: ZipEntry[], progress: ImportProgress): Promise<ParsedImport> {
  const found = await latestSnapshot(archive, snapshots, progress);
  if (found === null) throw new Error(t('snapshotsUnreadable'));
  const { snapshot, folder } = found;
  const prefix = folder === '' ? '' : `${folder}/`;
  const attachments = new Map(archive.entries.filter((entry) => entry.path.startsWith(`${prefix}files/`)).map((entry) => [entry.name, entry]));
  const keys = new PlaceholderKeys('upfile');
  const notebookOf = new Map<string, string[]>();
  for (const list of snapshot.lists) {
    const id = /^notebooks_(.+)$/.exec(text(list.id))?.[1];
    if (!id) continue;
    let content: unknown = list.content;
    if (typeof content === 'string') {
      try {
        content = JSON.parse(content);
      } catch {
        content = [];
      }
    }
    for (const noteId of Array.isArray(content) ? content : []) if (typeof noteId === 'string') notebookOf.set(noteId, [...(notebookOf.get(noteId) ?? []), id]);
  }
  const notebooks = new Map(snapshot.notebooks.map((notebook) => [text(notebook.id), notebook]));
  const pathOf = (id: string): string[] => {
    const path: string[] = [];
    const seen = new Set<string>();
    for (let at = notebooks.get(id); at && !seen.has(text(at.id)); at = notebooks.get(text(at.parent))) {
      seen.add(text(at.id));
      path.unshift(text(at.title).trim() || 'Notebook');
    }
    return path;
  };
  const live = snapshot.notes.filter((note) => !truthy(note.deleted));
  const titles = new Map(live.map((note) => [text(note.id), text(note.title).trim()]));
  const fileNames = new Map<string, string>();
  for (const record of snapshot.files) if (text(record.id) !== '' && text(record.name) !== '') fileNames.set(text(record.id), text(record.name));
  const counts: UpnoteCounts = { sections: 0, colors: 0, missing: 0, tags: [] };
  const now = new Date().toISOString();
  const notes: ImportItem[] = [];
  let multi = 0;
  let pinned = 0;
  let trashed = 0;
  let templates = 0;
  for (const note of live) {
    counts.tags = [];
    const title = text(note.title).trim();
    const body = upnoteHtmlToMarkdown(text(note.html) || text(note.text), title, {
      file: (name) => (attachments.has(name) ? keys.keyFor(name) : null),
      note: (id) => titles.get(id) ?? null,
      fileName: (id) => fileNames.get(id) ?? null,
    }, counts);
    const books = notebookOf.get(text(note.id)) ?? [];
    const tags = [...new Set([...counts.tags, ...books.slice(1).map((id) => cleanTag(pathOf(id).join('/'))).filter((tag) => tag !== '')])];
    if (books.length > 1) multi += 1;
    const template = truthy(note.template) || truthy(note.isTemplate);
    if (template) {
      templates += 1;
      tags.push('template');
    }
    const star = truthy(note.pinned) || truthy(note.bookmarked);
    if (star) pinned += 1;
    if (truthy(note.trashed)) trashed += 1;
    const created = dateOf(note.createdAt, now);
    notes.push({ title, body, tags, createdAt: created, updatedAt: dateOf(note.updatedAt, created), folderPath: books.length > 0 ? pathOf(books[0]!) : [], starred: star ? 1 : 0, trashed: truthy(note.trashed) ? 1 : 0 });
  }
  const blobs = new Map<string, ImportBlob>();
  let overCap = 0;
  for (const [name, key] of keys.entries()) {
    const data = await archive.media(attachments.get(name)!);
    if (data === null) overCap += 1;
    else blobs.set(key, { name, data });
  }
  const { folders, filed } = fileByPath(notes);
  const transforms: string[] = [];
  if (folders.length > 0) transforms.push(counted('notebooks', folders.length, 'Rebuilt {{count}} notebook as a folder ({{filed}}).', 'Rebuilt {{count}} notebooks as folders ({{filed}}).', { filed: counted('filed', filed, '{{count}} note filed', '{{count}} notes filed') }));
  if (multi > 0) transforms.push(counted('multiNotebook', multi, '{{count}} note lived in more than one notebook; kept the first as the folder and the others as tags.', '{{count}} notes lived in more than one notebook; kept the first as the folder and the others as tags.'));
  if (pinned > 0) transforms.push(counted('pinned', pinned, 'Marked {{count}} pinned or bookmarked note as Pinned.', 'Marked {{count}} pinned or bookmarked notes as Pinned.'));
  if (trashed > 0) transforms.push(counted('trashed', trashed, 'Moved {{count}} trashed note to the trash.', 'Moved {{count}} trashed notes to the trash.'));
  if (templates > 0) transforms.push(counted('templates', templates, 'Imported {{count}} template as a note tagged #template.', 'Imported {{count}} templates as notes tagged #template.'));
  if (counts.sections > 0) transforms.push(counted('sections', counts.sections, 'Converted {{count}} collapsible section into a callout, keeping its fold state.', 'Converted {{count}} collapsible sections into callouts, keeping their fold state.'));
  if (counts.colors > 0) transforms.push(t('colors'));
  const warnings: string[] = [];
  if (counts.missing > 0) warnings.push(counted('missingBackup', counts.missing, '{{count}} attached file was referenced by notes but missing from the backup folder, so it could not be imported. In UpNote, enable "Backup attachments" under Settings > Backup, run "Backup now" again, and re-import the fresh zip.', '{{count}} attached files were referenced by notes but missing from the backup folder, so they could not be imported. In UpNote, enable "Backup attachments" under Settings > Backup, run "Backup now" again, and re-import the fresh zip.'));
  if (overCap > 0) warnings.push(skippedMediaWarning(overCap));
  return { notes, warnings, transforms, source: 'upnote', folders, blobs };
}

/** One per-note HTML export: its title from the first heading or line, else the file name. */
function perNoteHtml(html: string, fileName: string, files: Map<string, Uint8Array | null>, keys: PlaceholderKeys, counts: UpnoteCounts): ImportItem {
  const document = new DOMParser().parseFromString(html, 'text/html');
  const heading = document.body.querySelector('h1, h2, h3, p, div');
  const title = (document.querySelector('title')?.textContent ?? '').trim() || (heading?.textContent ?? '').trim() || titleFromName(fileName);
  const body = upnoteHtmlToMarkdown(html, title, { file: (name) => (files.has(name) ? keys.keyFor(name) : null), note: () => null }, counts);
  const now = new Date().toISOString();
  return { title, body, tags: [...counts.tags], createdAt: now, updatedAt: now };
}

/**
 * One per-note Markdown export, its quirks repaired: spacer breaks and headings made only of them
 * gone, the doubled backslashes of formulas undone, an empty header row above a row of bold cells
 * replaced by that row, and relative file links pointed at the attachments (missing pictures dropped).
 */
function perNoteMarkdown(raw: string, fileName: string, fileKey: (name: string) => string | null, counts: UpnoteCounts): ImportItem {
  const text = raw.replace(/^\uFEFF/, '').replace(/\r\n?/g, '\n');
  const repaired = text
    .replace(/^\s*#{1,6}\s*(?:<br\s*\/?>\s*)+$/gim, '')
    .replace(/<br\s*\/?>/gi, '')
    .replace(/(\$\$?)([^$]+)\1/g, (_, fence: string, formula: string) => `${fence}${formula.replace(/\\\\/g, '\\')}${fence}`)
    .replace(/^\|(?:[ \t]*\|)+[ \t]*\n(\|(?:[ \t]*:?-{3,}:?[ \t]*\|)+)[ \t]*\n(\|(?:[ \t]*\*\*[^|\n]*\*\*[ \t]*\|)+)[ \t]*$/gm, (_, rule: string, bold: string) => `${bold}\n${rule}`);
  const linked = rewriteLinks(repaired, (target, picture) => {
    if (/^[a-z][a-z0-9+.-]*:/i.test(target) || target.startsWith('#')) return null;
    let name = target.split('/').pop() ?? target;
    try {
      name = decodeURIComponent(name);
    } catch {
      // kept as written
    }
    const key = fileKey(name);
    if (key !== null) return key;
    counts.missing += 1;
    return picture ? '' : null;
  }).replace(/!\[[^\]\n]*\]\(\)/g, '');
  const first = /^\s*(?:#{1,6}\s+)?(\S.*)\n?/.exec(linked);
  const title = first ? first[1]!.trim() : titleFromName(fileName);
  const body = (first ? linked.slice(first[0].length) : linked).trim();
  const now = new Date().toISOString();
  return { title, body, tags: [], createdAt: now, updatedAt: now };
}

export async function readUpnote(file: File, progress: ImportProgress): Promise<ParsedImport> {
  if (/\.html?$/i.test(file.name)) {
    const counts: UpnoteCounts = { sections: 0, colors: 0, missing: 0, tags: [] };
    const note = perNoteHtml(await file.text(), file.name.replace(/\.html?$/i, ''), new Map(), new PlaceholderKeys('upfile'), counts);
    const warnings = [t('htmlExport')];
    if (counts.missing > 0) warnings.push(counted('missingExport', counts.missing, '{{count}} file was referenced by the notes but not in the zip. Export the note again and share the whole zip UpNote produces, without unpacking it.', '{{count}} files were referenced by the notes but not in the zip. Export the note again and share the whole zip UpNote produces, without unpacking it.'));
    return { notes: [note], warnings, transforms: [], source: 'upnote' };
  }
  if (/\.md$/i.test(file.name)) {
    const counts: UpnoteCounts = { sections: 0, colors: 0, missing: 0, tags: [] };
    const note = perNoteMarkdown(await file.text(), file.name.replace(/\.md$/i, ''), () => null, counts);
    return { notes: [note], warnings: [t('markdownExport')], transforms: [t('repaired')], source: 'upnote' };
  }
  let archive: ZipArchive;
  try {
    archive = await openZip(file, new ImportBudget());
  } catch (error) {
    if (error instanceof ArchiveError && (error.kind === 'corrupt' || error.kind === 'unreadable')) throw new Error(t('notZip'), { cause: error });
    throw error;
  }
  if (archive.entries.length === 0) throw new Error(t('emptyZip'));
  const snapshots = archive.entries.filter((entry) => /(?:^|\/)data\/\d+\.upnx$/i.test(entry.path));
  if (snapshots.length > 0) return readBackup(archive, snapshots, progress);

  // Per-note exports: the zip's own pages, else those of up to 200 zips inside it.
  const warnings: string[] = [];
  const isPage = (entry: ZipEntry) => /\.(?:html?|md)$/i.test(entry.name);
  let sources = archive.entries.map((entry) => ({ entry, archive: archive as ZipArchive }));
  if (!sources.some(({ entry }) => isPage(entry))) {
    const inner = sources.filter(({ entry }) => /\.zip$/i.test(entry.name));
    if (inner.length > INNER_ZIPS) warnings.push(importLogTexts('notion').t('partLeftOut', { file: file.name }));
    const joined: typeof sources = [];
    for (const { entry } of inner.slice(0, INNER_ZIPS)) {
      const opened = await archive.open(entry);
      for (const innerEntry of opened.entries) joined.push({ entry: innerEntry, archive: opened });
    }
    sources = joined;
  }
  const stemOf = (entry: ZipEntry) => entry.path.replace(/\.[^./]+$/, '').toLowerCase();
  const htmlStems = new Set(sources.filter(({ entry }) => /\.html?$/i.test(entry.name)).map(({ entry }) => stemOf(entry)));
  const pages = sources.filter(({ entry }) => /\.html?$/i.test(entry.name) || (/\.md$/i.test(entry.name) && !htmlStems.has(stemOf(entry))));
  // Markdown files named only by a UUID are some other program's notes, not UpNote's per-note exports.
  if (pages.length === 0 || pages.every(({ entry }) => /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.md$/i.test(entry.name))) throw new Error(t('noSnapshot'));
  progress(counted('found', pages.length, 'Found {{count}} exported note...', 'Found {{count}} exported notes...'));
  const files = new Map(sources.filter(({ entry }) => !isPage(entry)).map((source) => [source.entry.name, source]));
  const keys = new PlaceholderKeys('upfile');
  const counts: UpnoteCounts = { sections: 0, colors: 0, missing: 0, tags: [] };
  const fileKey = (name: string) => (files.has(name) ? keys.keyFor(name) : null);
  const notes: ImportItem[] = [];
  let markdownPages = 0;
  let tagged = 0;
  for (const page of pages) {
    counts.tags = [];
    const content = await page.archive.text(page.entry);
    if (/\.md$/i.test(page.entry.name)) {
      markdownPages += 1;
      notes.push(perNoteMarkdown(content, page.entry.name.replace(/\.md$/i, ''), fileKey, counts));
    } else notes.push(perNoteHtml(content, page.entry.name.replace(/\.html?$/i, ''), new Map([...files.keys()].map((name) => [name, null])), keys, counts));
    if (counts.tags.length > 0) tagged += 1;
  }
  const blobs = new Map<string, ImportBlob>();
  let overCap = 0;
  for (const [name, key] of keys.entries()) {
    const source = files.get(name)!;
    const data = await source.archive.media(source.entry);
    if (data === null) overCap += 1;
    else blobs.set(key, { name, data });
  }
  warnings.push(markdownPages === pages.length ? t('markdownExport') : t('htmlExport'));
  if (counts.missing > 0) warnings.push(counted('missingExport', counts.missing, '{{count}} file was referenced by the notes but not in the zip. Export the note again and share the whole zip UpNote produces, without unpacking it.', '{{count}} files were referenced by the notes but not in the zip. Export the note again and share the whole zip UpNote produces, without unpacking it.'));
  if (overCap > 0) warnings.push(skippedMediaWarning(overCap));
  const transforms: string[] = [];
  if (counts.sections > 0) transforms.push(counted('sections', counts.sections, 'Converted {{count}} collapsible section into a callout, keeping its fold state.', 'Converted {{count}} collapsible sections into callouts, keeping their fold state.'));
  if (counts.colors > 0) transforms.push(t('colors'));
  if (markdownPages > 0) transforms.push(t('repaired'));
  if (tagged > 0) transforms.push(counted('inlineTags', tagged, 'Kept the inline #tags on {{count}} note.', 'Kept the inline #tags on {{count}} notes.'));
  return { notes, warnings, transforms, source: 'upnote', blobs };
}
