// The Capacities source: a full export is a zip of Markdown files, one per object, each in the folder
// of its object type inside the folder of its space. The front matter gives an object's title, dates,
// tags and properties; links between objects become note-links, and the pictures and files of media
// objects stay inside the notes that show them instead of becoming notes of their own.
import { isAllowedLink, isAllowedPictureSource } from '../../../markdown/linkSafety';
import { readMarkdownFile, readTime, splitFrontMatter, trimBlankLines, unquote } from '../../../markdown/noteMarkdown';
import { cleanTag } from '../../../notes/tags';
import { inlineTagsOf } from '../../../syntax/inlineTags';
import { ArchiveError, ImportBudget, skippedMediaWarning } from '../../importBudget';
import { importLogTexts } from '../../importLogTexts';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { sharedTexts } from '../../sharedTexts';
import { fileByPath, openZip, refuseTessellariumBackupZip, rootPrefix, type ZipArchive, type ZipEntry } from '../../zipReader';
import { fileDate, PICTURE } from '../markdown/markdownFolder';
import {
  ArchiveAttachments, ArchiveFiles, detailsToFolds, mapOutsideCode, markdownText, restoreOverCap, rewriteLinks, titleFromName, unlinkedAttachmentsWarning,
} from '../markdown/shared';

const { say, counted } = importLogTexts('capacities');

export const capacitiesFailure = {
  notExport: () =>
    say('notExport', 'This is not a Capacities export. In Capacities, open Settings > Full Export, run Manual Full Export with media included, and drop the zip here.'),
  noText: () => say('noText', 'No pages or other objects with text found in this Capacities export.'),
};

// Front matter an object always carries; every other key is a property someone gave it.
const KNOWN_KEYS = new Set(['type', 'title', 'aliases', 'description', 'icon', 'createdat', 'lastupdated', 'tags', 'coverimage', 'date']);
const QUERY_TYPES = new Set(['query', 'queries']);
const COLLECTION_TYPES = new Set(['collection', 'collections']);
const MEDIA_TYPES = new Set(['image', 'images', 'file', 'files', 'pdf', 'pdfs', 'audio', 'audios', 'video', 'videos', 'media']);
const DAY_MS = 86_400_000;
const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const MARKDOWN = /\.md$/i;
// A link to a file of the export (not an object): a path ending in an extension.
const FILE_PATH = /\.[a-z0-9]{1,8}$/i;
// Stands in for a link target until the whole link is rewritten; private use, so no export holds it.
const MARK = '\uE000';
const MARKED_LINK = new RegExp(`(!?)\\[((?:[^\\]\\\\\\n]|\\\\.)*)\\]\\(${MARK}(\\d+)${MARK}\\)`, 'g');

type Kind = 'note' | 'query' | 'collection' | 'media';

interface CapObject {
  path: string;
  dir: string;
  space: string;
  typeFolder: string;
  kind: Kind;
  title: string;
  /** For a media object with no text of its own: the export file it shows, when the export holds it. */
  shows: string | null;
  item: ImportItem;
  properties: boolean;
  tagged: boolean;
  hasText: boolean;
}

/** The front matter's entries by key: a value, an inline list or a block of "- " lines, each item unquoted. */
export function frontMatterEntries(lines: readonly string[]): Map<string, string[]> {
  const entries = new Map<string, string[]>();
  let items: string[] | null = null;
  for (const line of lines) {
    const entry = /^([^\s#-][^:]*):(?:[ \t]+(.*))?$/.exec(line);
    if (entry) {
      items = [];
      entries.set(entry[1]!.trim(), items);
      const value = (entry[2] ?? '').trim();
      if (value === '' || /^[|>][+-]?$/.test(value)) continue;
      if (/^\[(?!\[)[\s\S]*\]$/.test(value)) items.push(...value.slice(1, -1).split(',').map((part) => unquote(part.trim())));
      else items.push(unquote(value));
      continue;
    }
    if (items === null) continue;
    const item = /^\s*-[ \t]+(.*)$/.exec(line);
    if (item) items.push(unquote(item[1]!.trim()));
    // Folded or literal text, or a nested map: its lines read on as one value.
    else if (/^\s+\S/.test(line)) {
      if (items.length === 0) items.push(line.trim());
      else items[items.length - 1] += ` ${line.trim()}`;
    }
  }
  for (const [key, list] of entries) entries.set(key, list.filter((item) => item !== ''));
  return entries;
}

// A wiki link with an optional label, or a Markdown link.
const NAMED_LINK = /\[\[([^\]|\n]*)(?:\|([^\]\n]*))?\]\]|\[([^\]\n]*)\]\([^)\n]*\)/g;

/** The names a value shows: "[[Tags/Work.md|Work]]", "[[Tags/Work.md]]" and "[Work](Tags/Work.md)" all give "Work"; plain text gives itself. */
function linkNames(value: string): string[] {
  const names = [...value.matchAll(NAMED_LINK)].map((link) => link[3] ?? link[2] ?? link[1]!.split('/').pop()!.replace(MARKDOWN, ''));
  return (names.length > 0 ? names : [value]).map((name) => name.trim());
}

/** The body without a first heading that repeats the title. */
function withoutTitleHeading(body: string, title: string): string {
  const heading = /^#{1,6}[ \t]+(.*?)[ \t]*#*[ \t]*(?:\n|$)/.exec(body);
  return heading && title !== '' && heading[1]!.trim() === title ? trimBlankLines(body.slice(heading[0].length)) : body;
}

/** The date a front matter value gives, the zip's own when it lies more than a day ahead; undefined when it gives none. */
function dateOf(values: readonly string[] | undefined, zipDate: string, nowMs: number): string | undefined {
  const text = values?.[0];
  if (text === undefined) return undefined;
  const read = readTime(text, '');
  if (read === '') return undefined;
  return Date.parse(read) > nowMs + DAY_MS ? zipDate : read;
}

interface ReadContext {
  zipDate: string;
  nowMs: number;
  files: ArchiveFiles;
}

function readObject(entry: ZipEntry, raw: string, context: ReadContext): CapObject {
  const text = raw.replace(/^\uFEFF/, '').replace(/\r\n?/g, '\n');
  const front = frontMatterEntries(splitFrontMatter(text).lines ?? []);
  const value = (key: string): string[] | undefined => [...front].find(([name]) => name.toLowerCase() === key.toLowerCase())?.[1];
  const read = readMarkdownFile(text, entry.name, { modifiedAt: context.zipDate });
  const dirs = entry.path.split('/').slice(0, -1);
  const typeFolder = dirs[dirs.length - 1]!;
  const given = value('title');
  const title = given === undefined ? titleFromName(entry.name.replace(MARKDOWN, '')) : given.join(', ').trim();
  const typeWord = (value('type')?.[0] ?? typeFolder).toLowerCase().replace(/[^a-z]/g, '');
  let kind: Kind = QUERY_TYPES.has(typeWord) ? 'query' : COLLECTION_TYPES.has(typeWord) ? 'collection' : MEDIA_TYPES.has(typeWord) ? 'media' : 'note';
  const dir = dirs.join('/');
  const body = withoutTitleHeading(detailsToFolds(read.body), title);
  const description = (value('description') ?? []).join(' ').trim();
  const properties = [...front].filter(([key, items]) => !KNOWN_KEYS.has(key.toLowerCase()) && items.length > 0).map(([key, items]) => `- ${key}: ${items.join(', ')}`);

  // A media object is its file; only text beside the file makes it a note.
  let shows: string | null = null;
  if (kind === 'media') {
    const rest = rewriteLinks(body, (target) => {
      if (HAS_SCHEME.test(target) || MARKDOWN.test(target) || !FILE_PATH.test(target.replace(/[?#].*$/, ''))) return null;
      shows ??= context.files.resolve(target, dir);
      return MARK;
    }).replace(new RegExp(`!?\\[(?:[^\\]\\\\\\n]|\\\\.)*\\]\\(${MARK}\\)`, 'g'), '');
    if (rest.trim() !== '' || description !== '') kind = 'note';
  }

  const tags: string[] = [];
  const seen = new Set<string>();
  for (const name of [...(value('tags') ?? []).flatMap(linkNames), ...inlineTagsOf(body)]) {
    const tag = cleanTag(name);
    if (tag === '' || seen.has(tag.toLowerCase())) continue;
    seen.add(tag.toLowerCase());
    tags.push(tag);
  }
  const createdAt = dateOf(value('createdAt'), context.zipDate, context.nowMs) ?? dateOf(value('date'), context.zipDate, context.nowMs) ?? context.zipDate;
  const updated = dateOf(value('lastUpdated'), context.zipDate, context.nowMs) ?? createdAt;
  const parts = [properties.join('\n'), description, body].filter((part) => part !== '');
  const item: ImportItem = {
    title,
    body: parts.join('\n\n'),
    tags,
    createdAt,
    updatedAt: Date.parse(updated) < Date.parse(createdAt) ? createdAt : updated,
    type: read.type,
    ...(read.trackers ? { trackers: read.trackers } : {}),
  };
  return {
    path: entry.path, dir, space: dirs[dirs.length - 2]!, typeFolder, kind, title, shows, item,
    properties: properties.length > 0, tagged: (value('tags') ?? []).length > 0, hasText: parts.length > 0,
  };
}

interface LinkCounts {
  noteLinks: number;
  dangling: number;
  /** Media objects some note shows. */
  shown: Set<CapObject>;
}

/** What links between objects, and from objects to files, become; everything else stays as written. */
class ObjectLinks {
  private readonly objects: ArchiveFiles;
  private readonly byPath: Map<string, CapObject>;

  constructor(objects: readonly CapObject[], private readonly attachments: ArchiveAttachments, private readonly counts: LinkCounts) {
    this.objects = new ArchiveFiles(objects.map((object) => object.path));
    this.byPath = new Map(objects.map((object) => [object.path, object]));
  }

  private find(target: string, dir: string): CapObject | null {
    const bare = target.replace(/#.*$/, '');
    const path = this.objects.resolve(MARKDOWN.test(bare) ? bare : `${bare}.md`, dir);
    return path === null ? null : this.byPath.get(path)!;
  }

  /** What a link to `object` becomes, given the link's own text; its file takes its key now, so keys follow the text. */
  private linkTo(object: CapObject): (label: string) => string {
    if (object.kind === 'note') {
      return (label) => {
        const text = label.trim();
        if (object.title === '') return text;
        this.counts.noteLinks += 1;
        return text === '' || text === object.title ? `[[${object.title}]]` : `[[${object.title}|${text}]]`;
      };
    }
    const shows = object.kind === 'media' ? object.shows : null;
    if (shows === null) return (label) => label.trim() || object.title;
    this.counts.shown.add(object);
    const picture = PICTURE.test(shows);
    const key = this.attachments.keyOf(shows, '', picture)!;
    return (label) => (picture ? `![${label.trim() || object.title}](${key})` : `[${label.trim() || shows.split('/').pop()!}](${key})`);
  }

  rewrite(body: string, dir: string): string {
    const pending: Array<(label: string) => string> = [];
    const later = (make: (label: string) => string): string => `${MARK}${pending.push(make) - 1}${MARK}`;
    const wikiDone = mapOutsideCode(body, (run) =>
      run.replace(/\[\[([^\]|\n]+)(?:\|([^\]\n]*))?\]\]/g, (whole, target: string, label: string | undefined) => {
        const object = this.find(target.trim(), dir);
        if (object) return this.linkTo(object)(label ?? '');
        // A path names an object of the export; a bare title may be any note, so it stays a note-link.
        if (!target.includes('/') && !MARKDOWN.test(target.trim())) return whole;
        this.counts.dangling += 1;
        return (label ?? target.split('/').pop()!.replace(MARKDOWN, '')).trim();
      }),
    );
    const marked = rewriteLinks(wikiDone, (target, picture) => {
      if (HAS_SCHEME.test(target)) return (picture ? isAllowedPictureSource(target) : isAllowedLink(target)) ? null : later((label) => label);
      const bare = target.replace(/#.*$/, '');
      const object = MARKDOWN.test(bare) || !FILE_PATH.test(bare) ? this.find(target, dir) : null;
      if (object) return later(this.linkTo(object));
      const key = this.attachments.keyOf(target, dir, picture);
      if (key !== null) return key;
      if (!MARKDOWN.test(bare)) return null;
      this.counts.dangling += 1;
      return later((label) => label.trim() || decodeName(bare));
    });
    return marked.replace(MARKED_LINK, (_whole, _bang: string, label: string, index: string) => pending[Number(index)]!(label));
  }
}

function decodeName(path: string): string {
  const name = path.split('/').pop()!.replace(MARKDOWN, '');
  try {
    return decodeURIComponent(name);
  } catch {
    return name;
  }
}

const byPath = (a: ZipEntry, b: ZipEntry): number => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

async function openExport(file: File): Promise<ZipArchive> {
  try {
    return await openZip(file, new ImportBudget());
  } catch (error) {
    // Not a zip at all: most likely another file than the export was picked.
    if (error instanceof ArchiveError && (error.kind === 'corrupt' || error.kind === 'unreadable')) throw new Error(capacitiesFailure.notExport(), { cause: error });
    throw error;
  }
}

export async function readCapacities(file: File, progress: ImportProgress): Promise<ParsedImport> {
  const nowMs = Date.now();
  const zipDate = fileDate(file.lastModified, nowMs) ?? new Date(nowMs).toISOString();
  progress(markdownText.say('readingZip', 'Reading zip...'));
  const archive = await openExport(file);
  await refuseTessellariumBackupZip(archive, rootPrefix(archive.entries.map((entry) => entry.path)));
  // Objects sit at least two folders deep: space, object type, file.
  const markdown = archive.entries.filter((entry) => MARKDOWN.test(entry.name) && entry.path.split('/').length >= 3).sort(byPath);
  if (markdown.length === 0) throw new Error(capacitiesFailure.notExport());
  const fileEntries = new Map(archive.entries.filter((entry) => !MARKDOWN.test(entry.name)).map((entry) => [entry.path, entry]));
  const context: ReadContext = { zipDate, nowMs, files: new ArchiveFiles(fileEntries.keys()) };

  const objects: CapObject[] = [];
  for (const [index, entry] of markdown.entries()) {
    objects.push(readObject(entry, await archive.text(entry), context));
    if ((index + 1) % 50 === 0) progress(markdownText.say('parsed', 'Parsed {{done}} of {{total}}...', { done: index + 1, total: markdown.length }));
  }
  const notes = objects.filter((object) => object.kind === 'note');
  if (!notes.some((object) => object.hasText)) throw new Error(capacitiesFailure.noText());

  const attachments = new ArchiveAttachments('capfile', fileEntries);
  const counts: LinkCounts = { noteLinks: 0, dangling: 0, shown: new Set() };
  const links = new ObjectLinks(objects, attachments, counts);
  const severalSpaces = new Set(notes.map((object) => object.space)).size > 1;
  for (const object of notes) {
    object.item.body = links.rewrite(object.item.body, object.dir);
    object.item.folderPath = severalSpaces ? [object.space, object.typeFolder] : [object.typeFolder];
  }
  const read = await attachments.read(archive, (done, total) => progress(markdownText.say('readingAttachments', 'Reading attachments... {{done}} of {{total}}', { done, total })));
  const items = notes.map((object) => ({ ...object.item, body: restoreOverCap(object.item.body, read.overCap) }));
  const { folders } = fileByPath(items);

  const pictures = [...read.blobs.values()].filter((blob) => !blob.file).length;
  const typeFolders = new Set(items.map((item) => (item.folderPath ?? []).join('/'))).size;
  const count = (kind: Kind) => objects.filter((object) => object.kind === kind).length;
  const transforms: string[] = [];
  const warnings: string[] = [];
  const add = (list: string[], amount: number, text: (amount: number) => string): void => {
    if (amount > 0) list.push(text(amount));
  };
  add(transforms, typeFolders, (n) => counted('types', n, 'Rebuilt {{count}} object type as a folder.', 'Rebuilt {{count}} object types as folders.'));
  add(transforms, notes.filter((object) => object.properties).length, (n) =>
    counted('properties', n, 'Kept the properties of {{count}} object as a list at the top of its note.', 'Kept the properties of {{count}} objects as a list at the top of their notes.'));
  add(transforms, counts.shown.size, (n) =>
    counted('media', n, 'Kept {{count}} image or file inside the notes that show it, with no note of its own.', 'Kept {{count}} images and files inside the notes that show them, with no note of their own.'));
  add(transforms, notes.filter((object) => object.tagged).length, sharedTexts.tags);
  add(transforms, counts.noteLinks, sharedTexts.noteLinks);
  add(transforms, pictures, sharedTexts.pictures);
  add(transforms, read.blobs.size - pictures, sharedTexts.files);
  add(transforms, items.filter((item) => item.title === '').length, sharedTexts.untitled);
  add(warnings, count('query'), (n) =>
    counted('queries', n, 'Left out {{count}} query. A query is a saved search in Capacities, with no text of its own.', 'Left out {{count}} queries. A query is a saved search in Capacities, with no text of its own.'));
  add(warnings, count('collection'), (n) =>
    counted('collections', n, 'Left out {{count}} collection list. The objects in it come along, without the collection.', 'Left out {{count}} collection lists. The objects in them come along, without the collections.'));
  add(warnings, counts.dangling, (n) =>
    counted(
      'dangling', n,
      '{{count}} link points to an object that is not in the export, such as one in the trash, and keeps only its text.',
      '{{count}} links point to objects that are not in the export, such as ones in the trash, and keep only their text.',
    ));
  add(warnings, read.unlinked, unlinkedAttachmentsWarning);
  add(warnings, read.overCap.size, (n) => skippedMediaWarning(n));
  return { notes: items, warnings, transforms, source: 'capacities', folders, blobs: read.blobs };
}
