// The SiYuan source: a workspace's Data.zip or a notebook's ".sy.zip", whose documents are ".sy"
// files named by their id and nested in folders named by their parent's id; a Markdown export of
// the same program goes through the Markdown-files reader. Encrypted notebooks cannot be read here
// and are skipped by name, so the user knows which one to unlock and export again.
import { ArchiveError, ImportBudget, skippedMediaWarning } from '../../importBudget';
import { importLogTexts } from '../../importLogTexts';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { sharedTexts } from '../../sharedTexts';
import { foldersFromPaths, openZip, type ZipArchive, type ZipEntry } from '../../zipReader';
import { ArchiveAttachments, restoreOverCap } from '../markdown/shared';
import { arr, type BlockCounts, DocWriter, newBlockCounts, obj, SIYUAN_ID, str, type SyNode, withoutIdSuffix } from './siyuanBlocks';

export const siyuanText = importLogTexts('siyuan');
const { say, counted } = siyuanText;

const siyuanFailure = {
  notSiyuan: () =>
    say('notSiyuan', 'This is not a SiYuan export. In SiYuan, right-click a notebook and pick Export > SiYuan .sy.zip, or export the whole workspace as Data.zip, then drop that zip here.'),
  allEncrypted: () =>
    say('allEncrypted', 'Every notebook in this export is encrypted. Unlock the notebook in SiYuan, right-click it and pick Export > SiYuan .sy.zip, then drop that zip here.'),
  noDocuments: () => say('noDocuments', 'No SiYuan documents found in this zip.'),
};

const DAY_MS = 86_400_000;
const ENCRYPTED = [0x53, 0x45, 0x4e, 0x43]; // "SENC"
const DOC_ATTRIBUTES = /^(?:icon|alias|memo|custom-.+)$/;

/**
 * The local time a SiYuan id (or update stamp) starts with: YYYYMMDDHHMMSS. Null unless it names a
 * real moment from 1900 on and not more than a day after `now`.
 */
export function idTime(id: string, now: number): Date | null {
  const digits = /^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})/.exec(id);
  if (!digits) return null;
  const [year, month, day, hours, minutes, seconds] = digits.slice(1).map(Number) as [number, number, number, number, number, number];
  const date = new Date(year, month - 1, day, hours, minutes, seconds);
  const same = date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day && date.getHours() === hours && date.getMinutes() === minutes;
  if (!same || year < 1900 || date.getTime() > now + DAY_MS) return null;
  return date;
}

interface Doc {
  id: string;
  notebook: string;
  /** Ids of the documents above it, from the top. */
  parents: string[];
  tree: SyNode;
  entry: ZipEntry;
}

interface Notebook {
  name: string;
  docs: number;
  encrypted: number;
}

const startsEncrypted = (bytes: Uint8Array): boolean => ENCRYPTED.every((byte, index) => bytes[index] === byte);
const stem = (name: string): string => name.replace(/\.sy$/i, '');
const folderName = (name: string): string => name.replace(/[/\\]/g, '-').trim() || 'Untitled';

async function readJson(archive: ZipArchive, entry: ZipEntry): Promise<SyNode | null> {
  try {
    const parsed: unknown = JSON.parse(await archive.text(entry));
    return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as SyNode) : null;
  } catch (error) {
    if (error instanceof ArchiveError && error.kind !== 'unreadable') throw error;
    return null;
  }
}

/** Every block id in a document, walked without recursion so a deep tree cannot exhaust the stack. */
function blockIds(tree: SyNode): string[] {
  const ids: string[] = [];
  const stack: SyNode[] = [tree];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (typeof node.ID === 'string' && node.ID !== '') ids.push(node.ID);
    for (const child of arr(node.Children)) stack.push(obj(child));
  }
  return ids;
}

/**
 * The notes of a SiYuan export. Fails with the not-SiYuan text for a file that is no zip or holds no
 * SiYuan structure, with the every-notebook-encrypted text when only encrypted documents were found,
 * and with the no-documents text when nothing readable was; archive limits fail as the reader does.
 */
export async function readSiyuan(file: File, progress: ImportProgress): Promise<ParsedImport> {
  let archive: ZipArchive;
  try {
    archive = await openZip(file, new ImportBudget());
  } catch (error) {
    if (error instanceof ArchiveError && error.kind !== 'corrupt' && error.kind !== 'unreadable') throw error;
    throw new Error(siyuanFailure.notSiyuan(), { cause: error });
  }
  const paths = new Set(archive.entries.map((entry) => entry.path));
  const syEntries = archive.entries.filter((entry) => /\.sy$/i.test(entry.name) && SIYUAN_ID.test(stem(entry.name)));
  if (syEntries.length === 0) {
    const segments = archive.entries.flatMap((entry) => entry.path.split('/'));
    if (archive.entries.some((entry) => /\.md$/i.test(entry.name)) && segments.includes('assets')) {
      return (await import('./siyuanMarkdown')).readSiyuanMarkdown(file, progress);
    }
    if (segments.some((segment) => segment === '.siyuan' || SIYUAN_ID.test(segment))) throw new Error(siyuanFailure.noDocuments());
    throw new Error(siyuanFailure.notSiyuan());
  }

  progress(say('reading', 'Reading documents…'));
  const nowMs = Date.now();
  const zipName = file.name.replace(/\.sy\.zip$|\.zip$/i, '');
  const notebooks = new Map<string, Notebook>();
  const docs: Doc[] = [];
  let unreadable = 0;
  for (const entry of syEntries) {
    // Folders named like a document beside them hold its children; the folder above those is the notebook.
    const dirs = entry.path.split('/').slice(0, -1);
    const parents: string[] = [];
    while (dirs.length > 0) {
      const dir = dirs.at(-1)!;
      if (!SIYUAN_ID.test(dir) || !paths.has([...dirs.slice(0, -1), `${dir}.sy`].join('/'))) break;
      parents.unshift(dir);
      dirs.pop();
    }
    const key = dirs.join('/');
    let notebook = notebooks.get(key);
    if (!notebook) {
      const conf = archive.find(`${key ? `${key}/` : ''}.siyuan/conf.json`);
      const confName = conf ? str((await readJson(archive, conf))?.name).trim() : '';
      notebook = { name: folderName(confName || dirs.at(-1) || zipName), docs: 0, encrypted: 0 };
      notebooks.set(key, notebook);
    }
    notebook.docs += 1;
    const bytes = await archive.bytes(entry);
    if (startsEncrypted(bytes)) {
      notebook.encrypted += 1;
      continue;
    }
    let tree: SyNode | null = null;
    try {
      const parsed: unknown = JSON.parse(new TextDecoder().decode(bytes));
      if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) tree = parsed as SyNode;
    } catch {
      // Counted below: one damaged document does not stop the others.
    }
    if (!tree) {
      unreadable += 1;
      continue;
    }
    docs.push({ id: stem(entry.name), notebook: key, parents, tree, entry });
  }
  if (docs.length === 0) {
    if ([...notebooks.values()].some((notebook) => notebook.encrypted > 0)) throw new Error(siyuanFailure.allEncrypted());
    throw new Error(siyuanFailure.noDocuments());
  }

  const titleOf = new Map<string, string>();
  for (const doc of docs) titleOf.set(doc.id, str(obj(doc.tree.Properties).title).trim());
  const titleOfBlock = new Map<string, string>();
  for (const doc of docs) {
    const title = titleOf.get(doc.id)!;
    if (title !== '') for (const id of blockIds(doc.tree)) if (!titleOfBlock.has(id)) titleOfBlock.set(id, title);
  }

  const databases = new Map<string, SyNode | null>();
  for (const entry of archive.entries) {
    const match = /(?:^|\/)storage\/av\/([^/]+)\.json$/.exec(entry.path);
    if (match && !databases.has(match[1]!)) databases.set(match[1]!, await readJson(archive, entry));
  }
  const assets = new Map<string, ZipEntry>();
  for (const entry of archive.entries) {
    const segments = entry.path.split('/');
    const at = segments.indexOf('assets');
    if (at >= 0 && at < segments.length - 1) {
      const relative = segments.slice(at).join('/');
      if (!assets.has(relative)) assets.set(relative, entry);
    }
  }
  const attachments = new ArchiveAttachments('syfile', assets);

  const counts = newBlockCounts();
  let formatted = 0;
  let pinned = 0;
  let attributes = 0;
  const tagged = new Set<ImportItem>();
  const items: ImportItem[] = [];
  const folderPaths: string[] = [];
  const context = {
    titleOfBlock,
    assetKey: (path: string, picture: boolean) => attachments.keyOf(path, '', picture),
    database: (id: string) => databases.get(id) ?? null,
    counts,
    tags: new Set<string>(),
    formatted: false,
  };
  const now = new Date(nowMs).toISOString();
  for (const doc of docs) {
    const properties = obj(doc.tree.Properties);
    context.tags = new Set();
    context.formatted = false;
    const body = new DocWriter(context).render(doc.tree);
    if (context.formatted) formatted += 1;
    const created = idTime(doc.id, nowMs) ?? (doc.entry.modified !== null && doc.entry.modified <= nowMs ? new Date(doc.entry.modified) : null);
    const createdAt = created?.toISOString() ?? now;
    const updated = idTime(str(properties.updated), nowMs)?.toISOString() ?? createdAt;
    const folderPath = [notebooks.get(doc.notebook)!.name, ...doc.parents.map((id) => folderName(titleOf.get(id) ?? id))];
    folderPaths.push(folderPath.join('/'));
    const starred = str(properties.bookmark).trim() !== '';
    if (starred) pinned += 1;
    if (Object.keys(properties).some((name) => DOC_ATTRIBUTES.test(name) && str(properties[name]).trim() !== '' && name !== 'custom-riff-decks')) attributes += 1;
    const item: ImportItem = {
      title: titleOf.get(doc.id)!,
      body,
      tags: [...context.tags],
      createdAt,
      updatedAt: updated < createdAt ? createdAt : updated,
      folderPath,
      ...(starred ? { starred: 1 } : {}),
    };
    if (item.tags.length > 0) tagged.add(item);
    items.push(item);
  }

  const read = await attachments.read(archive);
  for (const item of items) item.body = restoreOverCap(item.body, read.overCap);
  for (const blob of read.blobs.values()) blob.name = withoutIdSuffix(blob.name);

  const { folders, dirToFolderId } = foldersFromPaths(folderPaths);
  const wanted = new Set(folderPaths.flatMap((path) => path.split('/').map((_, depth, parts) => parts.slice(0, depth + 1).join('/'))));
  for (const item of items) item.folderId = dirToFolderId.get(item.folderPath!.join('/')) ?? null;

  const encryptedNotebooks = [...notebooks.values()].filter((notebook) => notebook.encrypted > 0 && notebook.encrypted === notebook.docs);
  const encryptedDocs = [...notebooks.values()].filter((notebook) => notebook.encrypted > 0 && notebook.encrypted < notebook.docs).reduce((sum, notebook) => sum + notebook.encrypted, 0);
  const pictures = [...read.blobs.values()].filter((blob) => !blob.file).length;
  const files = read.blobs.size - pictures;
  const { transforms, warnings } = summary(counts, {
    encryptedNotebooks: encryptedNotebooks.map((notebook) => notebook.name), encryptedDocs, unreadable, folders: folders.length,
    foldersCapped: wanted.size - folders.length, pinned, attributes, formatted, tagged: tagged.size, pictures, files, overCap: read.overCap.size,
  });
  return { notes: items, warnings, transforms, source: 'siyuan', ...(folders.length > 0 ? { folders } : {}), ...(read.blobs.size > 0 ? { blobs: read.blobs } : {}) };
}

interface RunCounts {
  encryptedNotebooks: string[];
  encryptedDocs: number;
  unreadable: number;
  folders: number;
  foldersCapped: number;
  pinned: number;
  attributes: number;
  formatted: number;
  tagged: number;
  pictures: number;
  files: number;
  overCap: number;
}

function summary(blocks: BlockCounts, run: RunCounts): { transforms: string[]; warnings: string[] } {
  const transforms: string[] = [];
  const warnings: string[] = [];
  const add = (list: string[], count: number | boolean, text: () => string): void => {
    if (count) list.push(text());
  };
  const c = (key: string, count: number, one: string, other: string) => () => counted(key, count, one, other);
  add(transforms, run.folders, c('folders', run.folders, 'Rebuilt {{count}} notebook or parent document as a folder.', 'Rebuilt {{count}} notebooks and parent documents as folders.'));
  add(transforms, run.pinned, c('pinned', run.pinned, 'Pinned {{count}} bookmarked document.', 'Pinned {{count}} bookmarked documents.'));
  add(transforms, blocks.databases, c('databases', blocks.databases, 'Turned {{count}} database into a table.', 'Turned {{count}} databases into tables.'));
  add(transforms, blocks.htmlBlocks, c('htmlBlocks', blocks.htmlBlocks, 'Turned {{count}} HTML block, frame, audio, video or widget into a link or code block.', 'Turned {{count}} HTML blocks, frames, audio, video or widgets into links or code blocks.'));
  add(transforms, blocks.queries, c('queries', blocks.queries, 'Kept {{count}} embedded query as a code block with its SQL. It does not run here.', 'Kept {{count}} embedded queries as code blocks with their SQL. They do not run here.'));
  add(transforms, blocks.tabs, c('tabs', blocks.tabs, 'Turned {{count}} tab block into folds, one per tab, in order.', 'Turned {{count}} tab blocks into folds, one per tab, in order.'));
  add(transforms, blocks.mindMaps, c('mindMaps', blocks.mindMaps, 'Turned {{count}} mind map into a nested list.', 'Turned {{count}} mind maps into nested lists.'));
  add(transforms, blocks.memos, c('memos', blocks.memos, 'Wrote {{count}} inline memo in parentheses after its text.', 'Wrote {{count}} inline memos in parentheses after their text.'));
  add(transforms, run.formatted, () => sharedTexts.formatting(run.formatted));
  add(transforms, run.tagged, () => sharedTexts.tags(run.tagged));
  add(transforms, blocks.noteLinks, () => sharedTexts.noteLinks(blocks.noteLinks));
  add(transforms, blocks.checklists, () => sharedTexts.checklists(blocks.checklists));
  add(transforms, blocks.tables, () => sharedTexts.tables(blocks.tables));
  add(transforms, blocks.code, () => sharedTexts.codeBlocks(blocks.code));
  add(transforms, blocks.math, () => sharedTexts.math(blocks.math));
  add(transforms, blocks.highlights, () => sharedTexts.highlights());
  add(transforms, blocks.aligned, () => sharedTexts.alignment());
  add(transforms, run.pictures, () => sharedTexts.pictures(run.pictures));
  add(transforms, run.files, () => sharedTexts.files(run.files));
  for (const name of run.encryptedNotebooks) warnings.push(encryptedNotebookWarning(name));
  add(warnings, run.encryptedDocs, c('encryptedDocs', run.encryptedDocs, 'Skipped {{count}} encrypted document. Unlock its notebook in SiYuan and export it as a .sy.zip.', 'Skipped {{count}} encrypted documents. Unlock their notebook in SiYuan and export it as a .sy.zip.'));
  add(warnings, run.unreadable, c('unreadable', run.unreadable, 'Skipped {{count}} document that could not be read.', 'Skipped {{count}} documents that could not be read.'));
  add(warnings, blocks.missing, c('missing', blocks.missing, '{{count}} image or file is not in the export. A marker line stands in its place.', '{{count}} images or files are not in the export. A marker line stands in their place.'));
  add(warnings, blocks.deadRefs, c('deadRefs', blocks.deadRefs, '{{count}} block reference points at a block that is not in the export. Its anchor text is kept.', '{{count}} block references point at blocks that are not in the export. Their anchor text is kept.'));
  add(warnings, blocks.badDatabases, c('badDatabases', blocks.badDatabases, '{{count}} database could not be read from the export and was left out.', '{{count}} databases could not be read from the export and were left out.'));
  add(warnings, blocks.flashcards, c('flashcards', blocks.flashcards, '{{count}} block was a flashcard. Its text is kept; the card and its review history are not.', '{{count}} blocks were flashcards. Their text is kept; the cards and their review history are not.'));
  add(warnings, run.attributes, c('attributes', run.attributes, '{{count}} document had icons, aliases, memos or custom attributes. Notes have no place for them, so they were left out.', '{{count}} documents had icons, aliases, memos or custom attributes. Notes have no place for them, so they were left out.'));
  add(warnings, blocks.colorsDropped, c('colorsDropped', blocks.colorsDropped, "Dropped {{count}} color the editor's palette cannot show. The text is kept.", "Dropped {{count}} colors the editor's palette cannot show. The text is kept."));
  add(warnings, run.foldersCapped, c('foldersCapped', run.foldersCapped, '{{count}} folder could not be created. Its notes are filed in the nearest folder above.', '{{count}} folders could not be created. Their notes are filed in the nearest folder above.'));
  add(warnings, blocks.alignmentDropped, () => sharedTexts.alignmentDropped());
  add(warnings, blocks.tooDeep, () => say('tooDeep', 'Some blocks were nested too deep to read and were left out.'));
  add(warnings, run.overCap, () => skippedMediaWarning(run.overCap));
  return { transforms, warnings };
}

const encryptedNotebookWarning = (name: string): string =>
  say('encryptedNotebook', 'Skipped the encrypted notebook "{{name}}". Unlock it in SiYuan, right-click it and pick Export > SiYuan .sy.zip, then import that zip.', { name });

/** The warning for linked assets the Markdown-files reader leaves as links. */
export const unsupportedAssetsWarning = (count: number): string =>
  counted(
    'unsupportedAssets',
    count,
    '{{count}} linked file is a type a Markdown import cannot carry across, such as .txt files. Its name is kept. The SiYuan .sy.zip export brings it along.',
    '{{count}} linked files are a type a Markdown import cannot carry across, such as .txt files. Their names are kept. The SiYuan .sy.zip export brings them along.',
  );
