// An Obsidian vault as a zip: its notes with their front matter, wiki links and #tags, its canvases
// and Excalidraw drawings as drawings, and the pictures and files the notes link to.
import { DRAWING_SOURCE } from '../../../drawings/drawingFiles';
import { readTime, trimBlankLines } from '../../../markdown/noteMarkdown';
import { cleanTag } from '../../../notes/tags';
import { parseFrontMatterLocation } from '../../../places/noteLocation';
import { inlineTagsOf } from '../../../syntax/inlineTags';
import { skippedMediaWarning } from '../../importBudget';
import { sharedTexts } from '../../sharedTexts';
import type { ImportBlob, ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { fileByPath, ImportBudget, openZip, refuseTessellariumBackupZip, rootPrefix, type ZipEntry } from '../../zipReader';
import { canvasToDrawing, type CanvasPictureLookup } from '../drawings/canvasDrawing';
import { readDrawing } from '../drawings/excalidraw';
import { readObsidianCanvas, shortList, zipPictures } from '../drawings/obsidianCanvas';
import { drawingText, nameList } from '../drawings/shared';
import { broughtPartsOf, fileDate } from './markdownFolder';
import {
  ArchiveAttachments, detailsToFolds, isAttachmentName, isUntitledName, mapOutsideCode, mapOutsideFences, markdownText, restoreOverCap,
  unlinkedAttachmentsWarning,
} from './shared';

const { say, counted } = markdownText;

// Obsidian's own settings, its trash and the Mac's resource forks are no part of the vault's content.
const IGNORED = /(^|\/)(\.obsidian|\.trash|__MACOSX)\//;
const hidden = (path: string): boolean => IGNORED.test(path) || path.split('/').some((segment) => segment.startsWith('.'));
const byPath = (a: ZipEntry, b: ZipEntry): number => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

type FrontValue = string | string[];

const unquote = (value: string): string => {
  const text = value.trim();
  if (text.length >= 2 && text.startsWith('"') && text.endsWith('"')) return text.slice(1, -1).replace(/\\(.)/g, '$1');
  if (text.length >= 2 && text.startsWith("'") && text.endsWith("'")) return text.slice(1, -1).replace(/''/g, "'");
  return text;
};

/**
 * The vault's front matter: keys lower-cased, a value on the key's line, or the "- " lines that follow
 * it as a list. Answers null when the note has none, and the body after it.
 */
export function obsidianFrontMatter(text: string): { keys: Map<string, FrontValue> | null; body: string } {
  const match = /^---\r?\n([\s\S]*?)\r?\n---[ \t]*(?:\r?\n|$)/.exec(text);
  if (!match) return { keys: null, body: text };
  const keys = new Map<string, FrontValue>();
  let listKey: string | null = null;
  for (const line of match[1]!.split(/\r?\n/)) {
    const item = /^\s*-\s+(.*)$/.exec(line);
    if (item && listKey !== null) {
      const list = keys.get(listKey);
      const value = unquote(item[1]!);
      keys.set(listKey, Array.isArray(list) ? [...list, value] : [value]);
      continue;
    }
    const colon = line.indexOf(':');
    if (colon <= 0 || /^\s/.test(line)) {
      listKey = null;
      continue;
    }
    const key = line.slice(0, colon).trim().toLowerCase();
    const value = line.slice(colon + 1).trim();
    listKey = value === '' ? key : null;
    if (value === '') continue;
    keys.set(key, value.startsWith('[') && value.endsWith(']') ? value.slice(1, -1).split(',').map(unquote).filter((entry) => entry !== '') : unquote(value));
  }
  return { keys, body: text.slice(match[0].length) };
}

const first = (value: FrontValue | undefined): string | undefined => (Array.isArray(value) ? value[0] : value);
const firstOf = (keys: Map<string, FrontValue>, names: readonly string[]): string | undefined => {
  for (const name of names) {
    const value = first(keys.get(name));
    if (value !== undefined && value !== '') return value;
  }
  return undefined;
};

const WIKI = /(!?)\[\[([^\]\n]+?)\]\]/g;

/**
 * A vault note's body in the library's form: comments gone, wiki links to vault files as links to
 * those files, links to notes by the note's name with heading and label, note embeds as written,
 * disclosure blocks as folds.
 */
export function obsidianBody(body: string, dir: string, attachments: ArchiveAttachments): string {
  let out = mapOutsideCode(body, (run) => run.replace(/%%[\s\S]*?%%/g, ''));
  out = mapOutsideCode(out, (run) =>
    run.replace(WIKI, (whole: string, bang: string, inner: string) => {
      const bar = inner.indexOf('|');
      const target = (bar < 0 ? inner : inner.slice(0, bar)).trim();
      const label = bar < 0 ? '' : inner.slice(bar + 1).trim();
      const hash = target.indexOf('#');
      const page = hash < 0 ? target : target.slice(0, hash);
      const anchor = hash < 0 ? '' : target.slice(hash + 1);
      if (page !== '' && isAttachmentName(page)) {
        const key = attachments.keyOf(page, dir, bang === '!');
        const name = page.slice(page.lastIndexOf('/') + 1);
        if (key !== null) return `${bang}[${name.replace(/[[\]]/g, '')}](${key})`;
      }
      // Only files are embedded here; an embed of a note (or of a file the vault lacks) is no note-link
      // and stays as the vault wrote it.
      if (bang === '!') return whole;
      const heading = anchor.startsWith('^') ? '' : anchor;
      if (page === '') return label || heading || anchor.replace(/^\^/, '');
      const name = page.slice(page.lastIndexOf('/') + 1).replace(/\.md$/i, '');
      return `[[${name}${heading ? `#${heading}` : ''}${label ? `|${label}` : ''}]]`;
    }),
  );
  out = attachments.link(out, dir);
  out = mapOutsideFences(out, (run) => run.replace(/\n{3,}/g, '\n\n'));
  return trimBlankLines(detailsToFolds(out));
}

interface VaultNote {
  item: ImportItem;
  tagged: boolean;
}

function vaultNote(text: string, name: string, dir: string, entryDate: string | undefined, now: string, attachments: ArchiveAttachments): VaultNote {
  const { keys, body: rest } = obsidianFrontMatter(text.replace(/^\uFEFF/, ''));
  const front = keys ?? new Map<string, FrontValue>();
  const fromName = name.replace(/\.md$/i, '').trim();
  const title = firstOf(front, ['title']) ?? first(front.get('aliases')) ?? (isUntitledName(fromName) ? '' : fromName);
  const fallback = entryDate ?? now;
  const createdAt = readTime(firstOf(front, ['created', 'date', 'date created']), fallback);
  const updatedAt = readTime(firstOf(front, ['updated', 'modified', 'date modified']), createdAt);
  const tags: string[] = [];
  const seen = new Set<string>();
  const add = (tag: string): void => {
    const cleaned = cleanTag(tag);
    if (cleaned === '' || seen.has(cleaned.toLowerCase())) return;
    seen.add(cleaned.toLowerCase());
    tags.push(cleaned);
  };
  const frontTags = front.get('tags') ?? front.get('tag');
  for (const tag of Array.isArray(frontTags) ? frontTags : (frontTags ?? '').split(/[,\s]+/)) add(tag);
  const body = obsidianBody(rest, dir, attachments);
  inlineTagsOf(body, { stripComments: true }).forEach(add);
  const location = parseFrontMatterLocation(front.get('location'), first(front.get('location_name')));
  const item: ImportItem = {
    title, body, tags, createdAt, updatedAt, type: 'note', folderPath: dir === '' ? [] : dir.split('/'), ...(location ? { trackers: { location } } : {}),
  };
  return { item, tagged: tags.length > 0 };
}

const isZip = async (file: Blob): Promise<boolean> => {
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  return head[0] === 0x50 && head[1] === 0x4b;
};

export async function readObsidian(file: File, progress: ImportProgress): Promise<ParsedImport> {
  // One canvas on its own is the canvas reader's whole job; it also gives the not-a-vault failure.
  if (!(await isZip(file))) return { ...(await readObsidianCanvas(file, progress)), source: 'obsidian' };
  const nowMs = Date.now();
  const now = new Date(nowMs).toISOString();
  const archive = await openZip(file, new ImportBudget());
  const entries = archive.entries.filter((entry) => !hidden(entry.path)).sort(byPath);
  const root = rootPrefix(entries.map((entry) => entry.path));
  await refuseTessellariumBackupZip(archive, root);
  const relative = (entry: ZipEntry): string => (root ? entry.path.slice(root.length + 1) : entry.path);
  const dirOf = (entry: ZipEntry): string => {
    const path = relative(entry);
    return path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '';
  };
  const canvases = entries.filter((entry) => /\.canvas$/i.test(entry.name));
  const drawings = entries.filter((entry) => /\.excalidraw\.md$/i.test(entry.name));
  const markdown = entries.filter((entry) => /\.md$/i.test(entry.name) && !/\.excalidraw\.md$/i.test(entry.name));
  const attachmentEntries = new Map(entries.filter((entry) => isAttachmentName(entry.name)).map((entry) => [relative(entry), entry]));
  const attachments = new ArchiveAttachments('obsfile', attachmentEntries);
  progress(counted('found', markdown.length, 'Found {{count}} markdown file...', 'Found {{count}} markdown files...'));

  const notes: VaultNote[] = [];
  for (const [index, entry] of markdown.entries()) {
    notes.push(vaultNote(await archive.text(entry), entry.name, dirOf(entry), fileDate(entry.modified, nowMs), now, attachments));
    if ((index + 1) % 50 === 0) progress(say('parsed', 'Parsed {{done}} of {{total}}...', { done: index + 1, total: markdown.length }));
  }

  const blobs = new Map<string, ImportBlob>();
  const drawn: ImportItem[] = [];
  const drawing = (name: string, body: string, entry: ZipEntry): ImportItem => {
    const date = fileDate(entry.modified, nowMs) ?? now;
    return { title: name, body, type: 'drawing', tags: [], createdAt: date, updatedAt: date, folderPath: dirOf(entry) === '' ? [] : dirOf(entry).split('/') };
  };
  const unreadable: string[] = [];
  const pictured = new Set<string>();
  const vaultPictures = zipPictures(archive, root, blobs);
  const pictures: CanvasPictureLookup = async (path) => {
    const picture = await vaultPictures(path);
    if (picture) pictured.add(path.replace(/^\/+/, '').split('/').pop()!.toLowerCase());
    return picture;
  };
  let missingPictures = 0;
  for (const [index, entry] of canvases.entries()) {
    progress(drawingText('readingDrawings', { current: index + 1, total: canvases.length + drawings.length }));
    const read = await canvasToDrawing(await archive.text(entry), pictures, DRAWING_SOURCE);
    if (!read) {
      unreadable.push(entry.name);
      continue;
    }
    missingPictures += read.missingPictures;
    drawn.push(drawing(entry.name.replace(/\.canvas$/i, ''), read.body, entry));
  }
  const compressed: string[] = [];
  const refused: string[] = [];
  let outside = 0;
  let unstored = 0;
  for (const [index, entry] of drawings.entries()) {
    progress(drawingText('readingDrawings', { current: canvases.length + index + 1, total: canvases.length + drawings.length }));
    const read = readDrawing(await archive.text(entry), true, blobs);
    if (read.kind === 'compressed') compressed.push(entry.name);
    else if (read.kind === 'none') refused.push(entry.name);
    else {
      outside += read.outside;
      unstored += read.unstored;
      drawn.push(drawing(entry.name.replace(/\.excalidraw\.md$/i, ''), read.body, entry));
    }
  }

  const read = await attachments.read(archive, (done, total) =>
    progress(say('readingAttachments', 'Reading attachments... {{done}} of {{total}}', { done, total })),
  );
  for (const note of notes) note.item.body = restoreOverCap(note.item.body, read.overCap);
  for (const [key, blob] of read.blobs) blobs.set(key, blob);
  // Pictures a canvas shows are in use even when no note links them.
  const linked = new Set([...attachments.keys.entries()].map(([path]) => path));
  let unlinked = read.unlinked;
  for (const path of attachmentEntries.keys()) if (!linked.has(path) && pictured.has(path.split('/').pop()!.toLowerCase())) unlinked -= 1;

  const items = [...notes.map((note) => note.item), ...drawn];
  const { folders, filed } = fileByPath(items);
  const transforms: string[] = [];
  if (drawn.length > 0) transforms.push(drawingText('madeDrawings', { count: drawn.length }));
  const parts = broughtPartsOf(read.blobs.values());
  if (parts !== null) transforms.push(say('vaultBrought', 'Brought {{parts}} across from your vault.', { parts }));
  if (folders.length > 0) {
    transforms.push(counted('vaultFolders', folders.length, 'Rebuilt {{count}} folder from your vault ({{filed}}).', 'Rebuilt {{count}} folders from your vault ({{filed}}).', { filed: sharedTexts.filed(filed) }));
  }
  const tagged = notes.filter((note) => note.tagged).length;
  if (tagged > 0) transforms.push(counted('vaultTags', tagged, 'Extracted tags from {{count}} note (frontmatter and inline #tags).', 'Extracted tags from {{count}} notes (frontmatter and inline #tags).'));
  const untitled = notes.filter((note) => note.item.title === '').length;
  if (untitled > 0) transforms.push(sharedTexts.untitled(untitled));
  const linking = notes.filter((note) => /(?<!!)\[\[[^\]\n]+\]\]/.test(note.item.body)).length;
  if (linking > 0) transforms.push(counted('noteLinks', linking, 'Preserved [[note links]] in {{count}} note.', 'Preserved [[note links]] in {{count}} notes.'));

  const warnings: string[] = [];
  if (unlinked > 0) warnings.push(unlinkedAttachmentsWarning(unlinked));
  if (read.overCap.size > 0) warnings.push(skippedMediaWarning(read.overCap.size));
  if (refused.length > 0) warnings.push(drawingText('notDrawing', { count: refused.length, names: nameList(refused) }));
  if (compressed.length > 0) warnings.push(drawingText('compressed', { count: compressed.length, names: nameList(compressed) }));
  if (outside > 0) warnings.push(drawingText('outsidePictures', { count: outside }));
  if (unstored > 0) warnings.push(drawingText('unstoredPictures', { count: unstored }));
  if (unreadable.length > 0) warnings.push(drawingText('unreadableCanvases', { count: unreadable.length, names: shortList(unreadable) }));
  if (missingPictures > 0) warnings.push(drawingText('missingCanvasPictures', { count: missingPictures }));
  return { notes: items, warnings, transforms, source: 'obsidian', folders, blobs };
}
