// The OneNote converter: a .onepkg package (a cabinet), one .one section, or a zip of a notebook
// folder. Sections are read in the order their tables of contents give, pages become notes filed
// by notebook, section group and section, and each page's HTML goes through the rich HTML
// conversion with its links and files settled across the whole notebook.
import { IMPORT_MEDIA_BYTES, ImportBudget, skippedMediaWarning } from '../../importBudget';
import { importLogTexts } from '../../importLogTexts';
import { type ArchiveEntry, type ImportArchive, type ImportBlob, type ImportItem, type ImportProgress, type ParsedImport, placeholderKey } from '../../importTypes';
import { richHtmlToMarkdown } from '../../richHtml';
import { sharedTexts } from '../../sharedTexts';
import { fileByPath, openZip, rootPrefix } from '../../zipReader';
import { CabError, openCab } from '../../cabReader';
import { isImportableAddress } from '../../../markdown/linkSafety';
import { readRevisionStore, StoreError, type RevisionStore } from './revisionStore';
import { type LinkTarget, type SectionPage, sectionPages } from './section';
import { tocOrder } from './toc';

const { say, counted } = importLogTexts('onenote');

const texts = {
  reading: () => say('reading', 'Reading the OneNote notebook…'),
  split: () => say('split', 'This OneNote package is split over several files. Export the notebook again as one OneNote Package and drop that file here.'),
  tooLarge: () => say('tooLarge', 'This OneNote package is too large to read in one go. Export one section group or section at a time.'),
  damaged: () => say('damaged', 'This OneNote file is damaged and cannot be read. Export the notebook again from OneNote and try that file.'),
  notOneNote: () =>
    say('notOneNote', 'This is not a OneNote notebook. In OneNote for Windows, pick File > Export > Notebook > OneNote Package, and drop the .onepkg file here.'),
  online: () =>
    say(
      'online',
      'This section is in the format OneNote keeps online, which only OneNote reads. Open the notebook in OneNote for Windows, pick File > Export > Notebook > OneNote Package, and drop that .onepkg file here.',
    ),
  allLocked: () =>
    say('allLocked', 'Every section in this notebook is password protected. Unlock the sections in OneNote, remove their passwords, export again and drop the new file here.'),
  noPages: () => say('noPages', 'No pages found in this OneNote notebook.'),
  subpages: (count: number) => counted('subpages', count, 'Kept {{count}} subpage as a note next to its page.', 'Kept {{count}} subpages as notes next to their pages.'),
  noteTags: (count: number) => counted('noteTags', count, 'Kept the note tags of {{count}} page as tags.', 'Kept the note tags of {{count}} pages as tags.'),
  locked: (count: number) =>
    counted(
      'locked',
      count,
      'Left out {{count}} password-protected section. Remove its password in OneNote and export again to bring it along.',
      'Left out {{count}} password-protected sections. Remove their passwords in OneNote and export again to bring them along.',
    ),
  unreadable: (count: number) => counted('unreadable', count, 'Left out {{count}} section that could not be read.', 'Left out {{count}} sections that could not be read.'),
  noForm: (count: number) =>
    counted('noForm', count, 'Left out {{count}} drawing, audio clip or equation that has no form here.', 'Left out {{count}} drawings, audio clips and equations that have no form here.'),
  missing: (count: number) =>
    counted('missing', count, '{{count}} picture or file was not in the package and is left out.', '{{count}} pictures or files were not in the package and are left out.'),
  outsideLinks: (count: number) =>
    counted('outsideLinks', count, '{{count}} OneNote link points outside this notebook and keeps only its text.', '{{count}} OneNote links point outside this notebook and keep only their text.'),
  recycled: (count: number) => counted('recycled', count, "Left out {{count}} page from the notebook's recycle bin.", "Left out {{count}} pages from the notebook's recycle bin."),
};

const RECYCLE_BIN = 'OneNote_RecycleBin';
const KEY_PREFIX = 'onenotefile';

/** One file of the notebook, whichever container it came in. */
interface NotebookFile {
  /** Its path inside the notebook ("Group/Section.one"). */
  path: string;
  modified: number | null;
  bytes(): Promise<Uint8Array>;
}

interface ReadSection {
  folders: string[];
  name: string;
  fileName: string;
  pages: SectionPage[];
  fileDate: number | null;
}

const baseName = (path: string): string => path.slice(path.lastIndexOf('/') + 1);
const withoutExtension = (name: string): string => name.replace(/\.[^.]*$/, '');
const folderOf = (path: string): string => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '');
const folderName = (name: string): string => name.replace(/[/\\]/g, '-').trim() || '-';

/**
 * The section files in notebook order: at each level, children (sections and section groups) in
 * the order the folder's table of contents gives them, unknown ones last, then in package order.
 */
async function orderedSections(files: NotebookFile[]): Promise<NotebookFile[]> {
  const tocs = new Map<string, string[]>();
  for (const toc of files.filter((file) => /\.onetoc2$/i.test(file.path))) {
    try {
      tocs.set(folderOf(toc.path), tocOrder(readRevisionStore(await toc.bytes())));
    } catch (error) {
      if (!(error instanceof StoreError)) throw error;
    }
  }
  const firstSeen = new Map<string, number>();
  files.forEach((file, index) => {
    const parts = file.path.split('/');
    for (let depth = 1; depth <= parts.length; depth += 1) {
      const prefix = parts.slice(0, depth).join('/');
      if (!firstSeen.has(prefix)) firstSeen.set(prefix, index);
    }
  });
  const keyOf = (file: NotebookFile): number[] => {
    const parts = file.path.split('/');
    const key: number[] = [];
    for (let depth = 0; depth < parts.length; depth += 1) {
      const names = tocs.get(parts.slice(0, depth).join('/')) ?? [];
      const name = parts[depth]!.toLowerCase();
      const rank = names.findIndex((entry) => entry === name || entry === withoutExtension(name));
      key.push(rank < 0 ? Number.MAX_SAFE_INTEGER : rank, firstSeen.get(parts.slice(0, depth + 1).join('/')) ?? 0);
    }
    return key;
  };
  const keys = new Map(files.map((file) => [file, keyOf(file)]));
  const compare = (a: number[], b: number[]): number => {
    for (let index = 0; index < Math.min(a.length, b.length); index += 1) if (a[index] !== b[index]) return a[index]! - b[index]!;
    return a.length - b.length;
  };
  return files.filter((file) => /\.one$/i.test(file.path)).sort((a, b) => compare(keys.get(a)!, keys.get(b)!));
}

interface Tally {
  locked: number;
  unreadable: number;
  recycled: number;
  sections: number;
}

async function readSections(listed: NotebookFile[], notebook: string | null, tally: Tally): Promise<ReadSection[]> {
  // Every section and table of contents is read once, in the container's order; their pages keep
  // views of those bytes until the notes are made.
  const files: NotebookFile[] = [];
  for (const file of listed) {
    if (!/\.(?:one|onetoc2)$/i.test(file.path)) continue;
    const bytes = await file.bytes();
    files.push({ ...file, bytes: async () => bytes });
  }
  const read: ReadSection[] = [];
  for (const file of await orderedSections(files)) {
    tally.sections += 1;
    let store: RevisionStore;
    try {
      store = readRevisionStore(await file.bytes());
    } catch (error) {
      if (error instanceof StoreError && error.kind === 'online') throw new Error(texts.online(), { cause: error });
      if (error instanceof StoreError) {
        tally.unreadable += 1;
        continue;
      }
      throw error;
    }
    if (store.kind !== 'section') {
      tally.unreadable += 1;
      continue;
    }
    if (store.encrypted) {
      tally.locked += 1;
      continue;
    }
    const pages = sectionPages(store);
    const groups = folderOf(file.path).split('/').filter((part) => part !== '');
    if (groups.includes(RECYCLE_BIN)) {
      tally.recycled += pages.length;
      continue;
    }
    const name = withoutExtension(baseName(file.path));
    read.push({
      folders: [...(notebook === null ? [] : [folderName(notebook)]), ...groups.map(folderName), folderName(name)],
      name,
      fileName: baseName(file.path),
      pages,
      fileDate: file.modified,
    });
  }
  return read;
}

const pageGuid = (id: string): string => id.split('#')[0]!.toUpperCase();

/** The notebook's pages as notes, each page's links and files settled against the whole notebook. */
function convertSections(sections: ReadSection[], tally: Tally, fallbackDate: number): ParsedImport {
  const notes: ImportItem[] = [];
  const blobs = new Map<string, ImportBlob>();
  const all = sections.flatMap((section) => section.pages.map((page) => ({ section, page })));
  const byGuid = new Map(all.map(({ page }, index) => [pageGuid(page.id), index]));
  const byTitle = new Map<string, number>();
  all.forEach(({ section, page }, index) => {
    const key = `${section.name.toLowerCase()}#${page.title.toLowerCase()}`;
    if (!byTitle.has(key)) byTitle.set(key, index);
  });
  let outside = 0;
  let missing = 0;
  let overCap = 0;
  let noForm = 0;
  let subpages = 0;
  let tagged = 0;
  let attachments = 0;
  const counts = { noteLinks: 0, checklists: 0, tables: 0, codeBlocks: 0 };
  const now = Date.now();

  const settle = (section: ReadSection) => (address: string): LinkTarget => {
    if (!/^onenote:/i.test(address)) return isImportableAddress(address) ? { kind: 'web', href: address } : { kind: 'text' };
    const guid = /[&?#]page-id=(\{[0-9A-Fa-f-]{36}\})/.exec(address)?.[1]?.toUpperCase();
    let target = guid !== undefined ? byGuid.get(guid) : undefined;
    if (target === undefined) {
      // "onenote:Section.one#Page title&section-id=…" or "onenote:#Page title&…" within the same section.
      const match = /^onenote:([^#]*)#([^&]*)/i.exec(address);
      if (match) {
        let sectionPart = match[1]!;
        let title = match[2]!;
        try {
          sectionPart = decodeURIComponent(sectionPart);
          title = decodeURIComponent(title);
        } catch {
          // A malformed escape leaves the address as it stands.
        }
        const sectionName = sectionPart === '' ? section.name : withoutExtension(baseName(sectionPart.replace(/\\/g, '/')));
        if (!/^[a-z]+:\/\//i.test(sectionPart)) target = byTitle.get(`${sectionName.toLowerCase()}#${title.toLowerCase()}`);
      }
    }
    if (target === undefined) {
      outside += 1;
      return { kind: 'text' };
    }
    return { kind: 'page', path: `onenote-page/${target}.html` };
  };

  for (const { section, page } of all) {
    const keys = new Map<string, string>();
    for (const file of page.files) {
      if (file.data === null) {
        missing += 1;
        continue;
      }
      if (file.data.length > IMPORT_MEDIA_BYTES) {
        overCap += 1;
        continue;
      }
      const key = placeholderKey(KEY_PREFIX, blobs.size + 1);
      blobs.set(key, { name: file.name, data: file.data, ...(file.picture ? {} : { file: true }) });
      keys.set(file.path, key);
      attachments += 1;
    }
    const html = page.html(settle(section));
    const converted = richHtmlToMarkdown(html, {
      attachment: (path) => keys.get(path) ?? null,
      noteTitle: (path) => {
        const index = /^onenote-page\/(\d+)\.html$/.exec(path)?.[1];
        return index === undefined ? null : (all[Number(index)]?.page.title ?? null);
      },
    });
    for (const name of Object.keys(counts) as (keyof typeof counts)[]) counts[name] += converted.counts[name];
    noForm += page.noForm;
    if (page.level > 1) subpages += 1;
    if (page.tags.length > 0) tagged += 1;
    const fallback = section.fileDate ?? fallbackDate;
    const sane = (time: number | null): number | null => (time !== null && time <= now ? time : null);
    const created = sane(page.created) ?? fallback;
    const updated = Math.max(created, sane(page.modified) ?? created);
    notes.push({
      title: page.title,
      body: converted.markdown,
      tags: [...page.tags],
      createdAt: new Date(created).toISOString(),
      updatedAt: new Date(updated).toISOString(),
      folderPath: section.folders,
    });
  }

  if (notes.length === 0) throw new Error(tally.locked > 0 && tally.locked === tally.sections ? texts.allLocked() : texts.noPages());
  const { folders, filed } = fileByPath(notes);
  const transforms: string[] = [];
  const warnings: string[] = [];
  if (folders.length > 0) transforms.push(sharedTexts.folders(folders.length, filed));
  if (subpages > 0) transforms.push(texts.subpages(subpages));
  if (counts.noteLinks > 0) transforms.push(sharedTexts.noteLinks(counts.noteLinks));
  if (counts.checklists > 0) transforms.push(sharedTexts.checklists(counts.checklists));
  if (counts.tables > 0) transforms.push(sharedTexts.tables(counts.tables));
  if (counts.codeBlocks > 0) transforms.push(sharedTexts.codeBlocks(counts.codeBlocks));
  if (attachments > 0) transforms.push(sharedTexts.attachments(attachments));
  if (tagged > 0) transforms.push(texts.noteTags(tagged));
  if (tally.locked > 0) warnings.push(texts.locked(tally.locked));
  if (tally.unreadable > 0) warnings.push(texts.unreadable(tally.unreadable));
  if (noForm > 0) warnings.push(texts.noForm(noForm));
  if (missing > 0) warnings.push(texts.missing(missing));
  if (overCap > 0) warnings.push(skippedMediaWarning(overCap));
  if (outside > 0) warnings.push(texts.outsideLinks(outside));
  if (tally.recycled > 0) warnings.push(texts.recycled(tally.recycled));
  return { notes, warnings, transforms, source: 'onenote', folders, blobs };
}

const startsWith = (bytes: Uint8Array, text: string): boolean => [...text].every((char, index) => bytes[index] === char.charCodeAt(0));

/** `entries` of an archive as the notebook's files, their paths from under `root` when there is one. */
function notebookFiles<Entry extends ArchiveEntry>(archive: ImportArchive<Entry>, entries: readonly Entry[], root: string | null): NotebookFile[] {
  return entries.map((entry) => ({ path: root === null ? entry.path : entry.path.slice(root.length + 1), modified: entry.modified, bytes: () => archive.bytes(entry) }));
}

/** The notebook's files from a cabinet, failing with the package texts. */
async function packageFiles(file: File, budget: ImportBudget): Promise<NotebookFile[]> {
  try {
    const cabinet = await openCab(file, budget);
    // Read in the order the folders hold them, so each folder is decoded once.
    return notebookFiles(cabinet, [...cabinet.entries].sort((a, b) => a.folder - b.folder || a.offset - b.offset), null);
  } catch (error) {
    throw packageFailure(error);
  }
}

function packageFailure(error: unknown): unknown {
  if (!(error instanceof CabError)) return error;
  return new Error(error.kind === 'split' ? texts.split() : error.kind === 'too-large' ? texts.tooLarge() : texts.damaged(), { cause: error });
}

/** Reads a OneNote package, section or zipped notebook folder into notes. */
export async function readOneNote(file: File, progress: ImportProgress): Promise<ParsedImport> {
  progress(texts.reading());
  const budget = new ImportBudget();
  const head = new Uint8Array(await file.slice(0, 4).arrayBuffer());
  const notebook = withoutExtension(file.name);
  const tally: Tally = { locked: 0, unreadable: 0, recycled: 0, sections: 0 };
  let sections: ReadSection[];
  if (startsWith(head, 'MSCF')) {
    const files = await packageFiles(file, budget);
    try {
      sections = await readSections(files, notebook, tally);
    } catch (error) {
      throw packageFailure(error);
    }
  } else if (startsWith(head, 'PK')) {
    const archive = await openZip(file, budget);
    const root = rootPrefix(archive.entries.map((entry) => entry.path));
    const files = notebookFiles(archive, archive.entries, root);
    if (!files.some((entry) => /\.one$/i.test(entry.path))) throw new Error(texts.notOneNote());
    sections = await readSections(files, notebook, tally);
  } else {
    let store: RevisionStore;
    try {
      store = readRevisionStore(new Uint8Array(await file.arrayBuffer()));
    } catch (error) {
      if (!(error instanceof StoreError)) throw error;
      throw new Error(error.kind === 'online' ? texts.online() : error.kind === 'damaged' ? texts.damaged() : texts.notOneNote(), { cause: error });
    }
    if (store.kind !== 'section') throw new Error(texts.notOneNote());
    if (store.encrypted) throw new Error(texts.allLocked());
    const modified = file.lastModified > 0 ? file.lastModified : null;
    sections = [{ folders: [folderName(notebook)], name: notebook, fileName: file.name, pages: sectionPages(store), fileDate: modified }];
    tally.sections = 1;
  }
  return convertSections(sections, tally, file.lastModified > 0 ? file.lastModified : Date.now());
}
