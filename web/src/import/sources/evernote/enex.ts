// Evernote's ENEX export: one .enex file per notebook, or a zip of them. Each note is read on its
// own from the text between "<note>" and "</note>", so a damaged or hostile note costs only itself
// and the file's own document type (outside the notes) is never parsed.
import { cleanTag } from '../../../notes/tags';
import { LOCATION_KEY, makeLocation } from '../../../places/noteLocation';
import { isImportableAddress } from '../../../markdown/linkSafety';
import { IMPORT_MEDIA_BYTES, skippedMediaWarning } from '../../importBudget';
import { type ImportBlob, type ImportItem, type ImportProgress, type ParsedImport, placeholderKey } from '../../importTypes';
import { parseXmlSafely } from '../../safeXml';
import { sharedTexts } from '../../sharedTexts';
import { fileByPath, ImportBudget, openZip } from '../../zipReader';
import { enmlToMarkdown, type EnmlCounts, type EnmlMedia } from './enml';
import { md5Hex } from './md5';
import { texts } from './texts';

const NOTE_OPEN = '<note>';
const NOTE_CLOSE = '</note>';
const PROGRESS_EVERY = 25;

const EXTENSIONS: Record<string, string> = {
  'image/png': 'png', 'image/jpeg': 'jpg', 'image/jpg': 'jpg', 'image/gif': 'gif', 'image/webp': 'webp', 'image/svg+xml': 'svg', 'image/bmp': 'bmp',
  'image/heic': 'heic', 'application/pdf': 'pdf', 'audio/mpeg': 'mp3', 'audio/mp3': 'mp3', 'audio/wav': 'wav', 'audio/x-wav': 'wav', 'audio/mp4': 'm4a',
  'audio/x-m4a': 'm4a', 'audio/amr': 'amr', 'video/mp4': 'mp4', 'video/quicktime': 'mov', 'text/plain': 'txt', 'text/html': 'html', 'application/zip': 'zip',
  'application/msword': 'doc', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document': 'docx',
};

interface Notebook {
  name: string;
  text: string;
}

interface Resource {
  data: Uint8Array;
  mime: string;
  name: string;
}

interface Run {
  now: Date;
  /** Resource hash → its key and blob, shared by every note so identical bytes are stored once. */
  keys: Map<string, string>;
  blobs: Map<string, ImportBlob>;
  /** Resources past the media cap, by hash, each counted once. */
  oversized: Set<string>;
  unreadable: number;
  reminders: number;
  sourceUrls: number;
  places: number;
  tagged: number;
  untitled: number;
  counts: EnmlCounts | null;
}

/** The element children of `parent` named `name` (ENEX nests the same names at several levels). */
const children = (parent: Element, name: string): Element[] => [...parent.children].filter((child) => child.localName === name);
const childText = (parent: Element | undefined, name: string): string => (parent ? (children(parent, name)[0]?.textContent ?? '').trim() : '');

/** An ENEX date (YYYYMMDDTHHMMSS, optional Z, always UTC), or any other text the date parser reads. */
export function enexDate(text: string): Date | null {
  const compact = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z?$/.exec(text.trim());
  const date = compact
    ? new Date(Date.UTC(+compact[1]!, +compact[2]! - 1, +compact[3]!, +compact[4]!, +compact[5]!, +compact[6]!))
    : text.trim() === '' ? null : new Date(text.trim());
  return date && Number.isFinite(date.getTime()) ? date : null;
}

function decodeBase64(text: string): Uint8Array {
  let clean = text.replace(/[^A-Za-z0-9+/]/g, '');
  if (clean.length % 4 === 1) clean = clean.slice(0, -1);
  const binary = atob(clean + '='.repeat((4 - (clean.length % 4)) % 4));
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

// CDATA holds text only: written out as escaped text it reads the same, and a declaration inside
// it (ENML carries its own document type there) is no longer markup for the safety check to see.
const escapeCdata = (fragment: string): string =>
  fragment.replace(/<!\[CDATA\[([\s\S]*?)\]\]>/g, (_, text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;'));

const localDay = (date: Date): string =>
  `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;

function addCounts(run: Run, counts: EnmlCounts): void {
  if (run.counts === null) {
    run.counts = { ...counts };
    return;
  }
  for (const name of Object.keys(counts) as (keyof EnmlCounts)[]) run.counts[name] += counts[name];
}

function readResource(element: Element): Resource {
  const mime = childText(element, 'mime') || 'application/octet-stream';
  const attributes = children(element, 'resource-attributes')[0];
  const name = childText(attributes, 'file-name') || `attachment.${EXTENSIONS[mime.toLowerCase()] ?? 'bin'}`;
  return { data: decodeBase64(children(element, 'data')[0]?.textContent ?? ''), mime, name };
}

/** One note's fragment to an item, or null when it does not parse. */
function readNote(fragment: string, notebook: string, run: Run): ImportItem | null {
  let root: Element;
  try {
    root = parseXmlSafely(escapeCdata(fragment)).documentElement;
  } catch {
    return null;
  }
  const resources = new Map<string, Resource>();
  for (const element of children(root, 'resource')) {
    const resource = readResource(element);
    resources.set(md5Hex(resource.data), resource);
  }
  const media = (hash: string): EnmlMedia | null => {
    const resource = resources.get(hash);
    if (!resource) return null;
    if (resource.data.length > IMPORT_MEDIA_BYTES) {
      run.oversized.add(hash);
      return null;
    }
    let key = run.keys.get(hash);
    const image = resource.mime.toLowerCase().startsWith('image/');
    if (key === undefined) {
      key = placeholderKey('evatt', run.keys.size + 1);
      run.keys.set(hash, key);
      run.blobs.set(key, { name: resource.name, mime: resource.mime, data: resource.data, ...(image ? {} : { file: true }) });
    }
    return { key, image, name: resource.name };
  };
  const { markdown, counts } = enmlToMarkdown(childText(root, 'content'), media, { encrypted: texts.encryptedText(), attachment: texts.attachment() });
  addCounts(run, counts);

  const title = childText(root, 'title');
  const attributes = children(root, 'note-attributes')[0];
  const parts: string[] = [];
  const reminderTime = enexDate(childText(attributes, 'reminder-time'));
  const reminderDone = childText(attributes, 'reminder-done-time');
  if (reminderTime || reminderDone || childText(attributes, 'reminder-order')) {
    run.reminders += 1;
    const due = reminderTime ? ` (due ${localDay(reminderTime)})` : '';
    parts.push(`- [${reminderDone ? 'x' : ' '}] ${title || texts.reminder()}${due}`);
  }
  if (markdown !== '') parts.push(markdown);
  const sourceUrl = childText(attributes, 'source-url');
  if (sourceUrl !== '' && isImportableAddress(sourceUrl)) {
    run.sourceUrls += 1;
    parts.push(texts.source(`<${sourceUrl.replace(/[\s<>]/g, encodeURIComponent)}>`));
  }

  const created = enexDate(childText(root, 'created'));
  const updated = enexDate(childText(root, 'updated'));
  const tags = [...new Set(children(root, 'tag').map((tag) => cleanTag(tag.textContent ?? '')).filter((tag) => tag !== ''))];
  if (tags.length > 0) run.tagged += 1;
  if (title === '') run.untitled += 1;
  const item: ImportItem = {
    title,
    body: parts.join('\n\n'),
    tags,
    createdAt: (created ?? updated ?? run.now).toISOString(),
    updatedAt: (updated ?? created ?? run.now).toISOString(),
    folderPath: [notebook],
  };
  const place = makeLocation(parseFloat(childText(attributes, 'latitude')), parseFloat(childText(attributes, 'longitude')));
  if (place) {
    run.places += 1;
    item.trackers = { [LOCATION_KEY]: place };
  }
  return item;
}

async function notebooksOf(file: File, progress: ImportProgress): Promise<Notebook[]> {
  const bare = (name: string) => name.replace(/^.*\//, '').replace(/\.[^.]*$/, '');
  if (/\.enex$/i.test(file.name)) {
    progress(texts.reading());
    return [{ name: bare(file.name), text: await file.text() }];
  }
  if (!/\.zip$/i.test(file.name)) throw new Error(texts.unrecognized());
  progress(texts.unzipping());
  const archive = await openZip(file, new ImportBudget());
  const entries = archive.entries.filter((entry) => /\.enex$/i.test(entry.name));
  if (entries.length === 0) {
    throw new Error(archive.entries.some((entry) => /\.html?$/i.test(entry.name)) ? texts.webExport() : texts.noEnex());
  }
  const notebooks: Notebook[] = [];
  for (const entry of entries) notebooks.push({ name: bare(entry.name), text: await archive.text(entry) });
  return notebooks;
}

export async function readEvernote(file: File, progress: ImportProgress, now: () => Date = () => new Date()): Promise<ParsedImport> {
  const notebooks = await notebooksOf(file, progress);
  const run: Run = { now: now(), keys: new Map(), blobs: new Map(), oversized: new Set(), unreadable: 0, reminders: 0, sourceUrls: 0, places: 0, tagged: 0, untitled: 0, counts: null };
  const notes: ImportItem[] = [];
  for (const notebook of notebooks) {
    const { text } = notebook;
    for (let start = text.indexOf(NOTE_OPEN); start >= 0; start = text.indexOf(NOTE_OPEN, start + NOTE_OPEN.length)) {
      const end = text.indexOf(NOTE_CLOSE, start);
      if (end < 0) {
        // Cut off before its end: the file was truncated.
        run.unreadable += 1;
        break;
      }
      const item = readNote(text.slice(start, end + NOTE_CLOSE.length), notebook.name, run);
      if (item) {
        notes.push(item);
        if (notes.length % PROGRESS_EVERY === 0) progress(texts.parsed(notes.length));
      } else run.unreadable += 1;
      start = end;
    }
  }
  if (notes.length === 0) throw new Error(texts.noNotes());
  const { folders, filed } = fileByPath(notes);
  const counts = run.counts!;
  const blobs = [...run.blobs.values()];
  const pictures = blobs.filter((blob) => !blob.file).length;
  const transforms = [
    folders.length > 0 && sharedTexts.folders(folders.length, filed),
    run.tagged > 0 && sharedTexts.tags(run.tagged),
    counts.noteLinks > 0 && sharedTexts.noteLinks(counts.noteLinks),
    counts.checklists > 0 && sharedTexts.checklists(counts.checklists),
    run.reminders > 0 && texts.reminders(run.reminders),
    run.places > 0 && sharedTexts.places(run.places),
    counts.tables > 0 && texts.tables(counts.tables),
    counts.codeBlocks > 0 && sharedTexts.codeBlocks(counts.codeBlocks),
    counts.formulas > 0 && texts.formulas(counts.formulas),
    counts.highlights > 0 && texts.highlights(),
    counts.colorsKept > 0 && texts.colors(counts.colorsKept),
    counts.underline > 0 && sharedTexts.underline(),
    counts.transcripts > 0 && texts.transcripts(counts.transcripts),
    run.sourceUrls > 0 && texts.sourceUrls(run.sourceUrls),
    pictures > 0 && sharedTexts.pictures(pictures),
    blobs.length > pictures && sharedTexts.files(blobs.length - pictures),
    counts.droppedStyling > 0 && sharedTexts.alignmentDropped(),
  ].filter((line): line is string => typeof line === 'string');
  const warnings = [
    run.oversized.size > 0 && skippedMediaWarning(run.oversized.size),
    counts.taskGroups > 0 && texts.taskBlocks(counts.taskGroups),
    counts.encrypted > 0 && texts.encrypted(counts.encrypted),
    run.unreadable > 0 && texts.unreadable(run.unreadable),
    run.untitled > 0 && sharedTexts.untitled(run.untitled),
  ].filter((line): line is string => typeof line === 'string');
  return { notes, warnings, transforms, source: 'evernote', folders, blobs: run.blobs };
}
