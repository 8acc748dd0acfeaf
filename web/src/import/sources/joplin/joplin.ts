// Joplin: a .jex (a plain tar) or a zip of the same files. Every item is a Markdown file that ends
// with "key: value" lines after its last blank line; notebooks, tags, note-tag links and resource
// descriptions are items too, and the resources' bytes sit in "resources/" under their ids.
import type { Folder } from '../../../folders/folders';
import { makeLocation } from '../../../places/noteLocation';
import { ImportBudget, skippedMediaWarning } from '../../importBudget';
import { importLogTexts } from '../../importLogTexts';
import type { ArchiveEntry, ImportArchive, ImportBlob, ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { richHtmlToMarkdown } from '../../richHtml';
import { sharedTexts } from '../../sharedTexts';
import { openTar } from '../../tarReader';
import { openZip, rootPrefix } from '../../zipReader';
import { PlaceholderKeys } from '../markdown/shared';

const { say, counted } = importLogTexts('joplin');

export const joplinTexts = {
  readingItems: () => say('readingItems', 'Reading items…'),
  rebuildingNotebooks: () => say('rebuildingNotebooks', 'Rebuilding notebooks…'),
  damaged: () => say('damaged', 'This .jex file is damaged.'),
  cutShort: () => say('cutShort', 'This .jex file is cut short. Export it from Joplin again.'),
  allEncrypted: () => say('allEncrypted', 'Every note in this export is still encrypted. Let Joplin finish decrypting, then export again.'),
  noNotes: () =>
    say('noNotes', 'No Joplin notes found. In Joplin, pick File > Export all > "JEX - Joplin Export File", then drop the .jex file here.'),
  untitledNotebook: () => say('untitledNotebook', 'Untitled'),
  notebooks: (count: number) => counted('notebooks', count, 'Rebuilt {{count}} notebook as a folder.', 'Rebuilt {{count}} notebooks as folders.'),
  todos: (count: number) => counted('todos', count, 'Turned {{count}} to-do into a task you can tick off.', 'Turned {{count}} to-dos into tasks you can tick off.'),
  htmlNotes: (count: number) =>
    counted('htmlNotes', count, 'Converted {{count}} HTML note with its formatting.', 'Converted {{count}} HTML notes with their formatting.'),
  conflicts: (count: number) =>
    counted(
      'conflicts',
      count,
      '{{count}} note came from Joplin\'s Conflicts notebook and carries the tag "conflict".',
      '{{count}} notes came from Joplin\'s Conflicts notebook and carry the tag "conflict".',
    ),
  encrypted: (count: number) =>
    counted(
      'encrypted',
      count,
      '{{count}} item was still encrypted and skipped. Let Joplin finish decrypting, then export again.',
      '{{count}} items were still encrypted and skipped. Let Joplin finish decrypting, then export again.',
    ),
  missingAttachments: (count: number) =>
    counted(
      'missingAttachments',
      count,
      '{{count}} attachment link points at a file that is not in the export. It stays as a link.',
      '{{count}} attachment links point at a file that is not in the export. They stay as a link.',
    ),
  unknownLinks: (count: number) =>
    counted(
      'unknownLinks',
      count,
      '{{count}} link points at a note or file that is not in the export. It stays as a link.',
      '{{count}} links point at a note or file that is not in the export. They stay as a link.',
    ),
  tooDeep: (count: number) =>
    counted('tooDeep', count, '{{count}} notebook nested too deep was merged into its parent.', '{{count}} notebooks nested too deep were merged into their parent.'),
};

const NOTE = '1';
const NOTEBOOK = '2';
const RESOURCE = '4';
const TAG = '5';
const NOTE_TAG = '6';
/** Deeper notebooks than this join their parent: no one files by hand that deep, and the folder list stays usable. */
export const JOPLIN_NOTEBOOK_DEPTH = 32;
const RESOURCE_FILE = /^resources\/([0-9a-f]{32})(?:\.[^/]*)?$/i;

export interface JoplinItem {
  title: string;
  body: string;
  meta: Map<string, string>;
}

/**
 * One item file: the metadata lines after the last blank line (escaped line breaks undone), the
 * first line as the title and the text from the third line on as the body. Null when the file has
 * no `type_` and `id`.
 */
export function parseJoplinItem(text: string): JoplinItem | null {
  const lines = text.replace(/\r\n?/g, '\n').replace(/\n+$/, '').split('\n');
  let blank = -1;
  for (let index = lines.length - 1; index >= 0; index -= 1) {
    if (lines[index]!.trim() === '') {
      blank = index;
      break;
    }
  }
  const meta = new Map<string, string>();
  for (const line of lines.slice(blank + 1)) {
    const match = /^([A-Za-z0-9_]+): ?(.*)$/.exec(line);
    if (!match) continue;
    meta.set(match[1]!, match[2]!.replace(/\\(n|r)/g, (_whole, letter: string) => (letter === 'n' ? '\n' : '\r')));
  }
  if (!meta.has('type_') || !meta.has('id')) return null;
  const content = blank < 0 ? [] : lines.slice(0, blank);
  return { title: (content[0] ?? '').trim(), body: content.slice(2).join('\n').replace(/\s+$/, ''), meta };
}

/** A Joplin time: an ISO text in exports, milliseconds in a few fields; null when absent or zero. */
function timeOf(value: string | undefined): number | null {
  if (value === undefined || value.trim() === '') return null;
  const number = /^\d+$/.test(value.trim()) ? Number(value) : Date.parse(value);
  return Number.isFinite(number) && number > 0 ? number : null;
}

const pad = (value: number, width = 2): string => String(value).padStart(width, '0');
const localDate = (time: number): string => {
  const date = new Date(time);
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
};
const linkTitle = (title: string): string => title.replace(/[[\]|\n]/g, ' ').replace(/\s+/g, ' ').trim();
const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });

/**
 * The export's archive, a tar or a zip, and the folder a zip's files all sit under (a zipped .jex
 * folder), null when there is none: the items' paths are read from under it.
 */
async function openArchive(file: File, budget: ImportBudget): Promise<{ archive: ImportArchive; root: string | null }> {
  const head = new Uint8Array(await file.slice(0, 4).arrayBuffer());
  const zip = /\.zip$/i.test(file.name) || (head[0] === 0x50 && head[1] === 0x4b);
  if (zip) {
    const archive = await openZip(file, budget);
    return { archive, root: rootPrefix(archive.entries.map((entry) => entry.path)) };
  }
  return { archive: await openTar(file, budget, { damaged: joplinTexts.damaged(), cutShort: joplinTexts.cutShort() }), root: null };
}

class Counts {
  notebooks = 0;
  todos = 0;
  html = 0;
  noteLinks = 0;
  tagged = 0;
  conflicts = 0;
  encrypted = 0;
  missingAttachments = 0;
  unknownLinks = 0;
  tooDeep = 0;
  overCap = 0;
}

/** Notebooks as folders, children by title; answers the folder each notebook id files its notes in. */
function rebuildNotebooks(notebooks: readonly JoplinItem[], counts: Counts): { folders: Folder[]; folderOf: Map<string, string> } {
  const byId = new Map(notebooks.map((notebook) => [notebook.meta.get('id')!, notebook]));
  const children = new Map<string | null, JoplinItem[]>();
  for (const notebook of notebooks) {
    const parent = notebook.meta.get('parent_id') ?? '';
    const key = byId.has(parent) && parent !== notebook.meta.get('id') ? parent : null;
    children.set(key, [...(children.get(key) ?? []), notebook]);
  }
  const folders: Folder[] = [];
  const folderOf = new Map<string, string>();
  const visit = (parentId: string | null, parentFolder: string | null, depth: number): void => {
    const list = [...(children.get(parentId) ?? [])].sort((a, b) => collator.compare(a.title, b.title));
    list.forEach((notebook, order) => {
      const id = notebook.meta.get('id')!;
      if (folderOf.has(id)) return;
      if (depth > JOPLIN_NOTEBOOK_DEPTH && parentFolder !== null) {
        counts.tooDeep += 1;
        folderOf.set(id, parentFolder);
        visit(id, parentFolder, depth + 1);
        return;
      }
      const folderId = crypto.randomUUID();
      folders.push({ id: folderId, name: notebook.title || joplinTexts.untitledNotebook(), parentId: parentFolder, order });
      folderOf.set(id, folderId);
      visit(id, folderId, depth + 1);
    });
  };
  visit(null, null, 1);
  // Notebooks whose parents point at each other reach no top: each such ring starts at the top.
  for (const notebook of notebooks) {
    const id = notebook.meta.get('id')!;
    if (folderOf.has(id)) continue;
    const folderId = crypto.randomUUID();
    folders.push({ id: folderId, name: notebook.title || joplinTexts.untitledNotebook(), parentId: null, order: folders.length });
    folderOf.set(id, folderId);
    visit(id, folderId, 2);
  }
  counts.notebooks = folders.length;
  return { folders, folderOf };
}

const LINK_TARGET = String.raw`(?::\/|joplin:\/\/x-callback-url\/openNote\?id=)([0-9a-fA-F]{32})`;
const MARKDOWN_LINK = new RegExp(String.raw`(!?)\[((?:[^\]\\\n]|\\.)*)\]\(\s*<?${LINK_TARGET}(?:#[^)\s>]*)?>?(?:\s+"[^"]*")?\s*\)`, 'g');
const HTML_LINK = new RegExp(String.raw`(\s(?:href|src)\s*=\s*["'])${LINK_TARGET}(?:#[^"']*)?`, 'gi');

/** Reads a .jex or a zip of one and answers the notes, their notebooks, tags and attachments. */
export async function readJoplin(file: File, progress: ImportProgress, budget: ImportBudget = new ImportBudget()): Promise<ParsedImport> {
  const { archive, root } = await openArchive(file, budget);
  const within = (entry: ArchiveEntry): string => (root === null ? entry.path : entry.path.slice(root.length + 1));
  progress(joplinTexts.readingItems());
  const counts = new Counts();
  const notes: JoplinItem[] = [];
  const notebooks: JoplinItem[] = [];
  const resources = new Map<string, JoplinItem>();
  const tags = new Map<string, string>();
  const links: JoplinItem[] = [];
  const files = new Map<string, ArchiveEntry>();
  for (const entry of archive.entries) {
    const resource = RESOURCE_FILE.exec(within(entry));
    if (resource) {
      files.set(resource[1]!.toLowerCase(), entry);
      continue;
    }
    if (!/\.md$/i.test(entry.name) || within(entry).startsWith('resources/')) continue;
    const item = parseJoplinItem(await archive.text(entry));
    if (item === null) continue;
    if (item.meta.get('encryption_applied') === '1') {
      counts.encrypted += 1;
      continue;
    }
    const id = item.meta.get('id')!.toLowerCase();
    item.meta.set('id', id);
    const deleted = timeOf(item.meta.get('deleted_time')) !== null;
    switch (item.meta.get('type_')) {
      case NOTE:
        notes.push(item);
        break;
      case NOTEBOOK:
        if (!deleted) notebooks.push(item);
        break;
      case RESOURCE:
        resources.set(id, item);
        break;
      case TAG:
        if (!deleted && item.title !== '') tags.set(id, item.title);
        break;
      case NOTE_TAG:
        links.push(item);
        break;
      default:
        break;
    }
  }
  if (notes.length === 0) throw new Error(counts.encrypted > 0 ? joplinTexts.allEncrypted() : joplinTexts.noNotes());

  progress(joplinTexts.rebuildingNotebooks());
  const { folders, folderOf } = rebuildNotebooks(notebooks, counts);
  const noteTitles = new Map(notes.map((note) => [note.meta.get('id')!, note.title]));
  const tagsOf = new Map<string, Set<string>>();
  for (const link of links) {
    const note = (link.meta.get('note_id') ?? '').toLowerCase();
    const tag = tags.get((link.meta.get('tag_id') ?? '').toLowerCase());
    if (tag === undefined || !noteTitles.has(note)) continue;
    tagsOf.set(note, (tagsOf.get(note) ?? new Set()).add(tag));
  }

  const blobs = new Map<string, ImportBlob>();
  const placeholders = new PlaceholderKeys('jpatt');
  const keyOf = new Map<string, { key: string; picture: boolean; name: string } | null>();
  const overCap = new Set<string>();
  /** A link to a resource that did not come across: counted once as a missing file unless the media cap left it out. */
  const unresolved = (id: string): void => {
    if (overCap.has(id)) return;
    if (resources.has(id)) counts.missingAttachments += 1;
    else counts.unknownLinks += 1;
  };
  /** The placeholder of a resource, reading its bytes once; null when its file is not in the export or is past the media cap. */
  const resourceKey = async (id: string): Promise<{ key: string; picture: boolean; name: string } | null> => {
    if (keyOf.has(id)) return keyOf.get(id)!;
    const item = resources.get(id)!;
    const entry = files.get(id);
    let found: { key: string; picture: boolean; name: string } | null = null;
    const bytes = entry ? await archive.media(entry) : null;
    if (entry && bytes === null) {
      counts.overCap += 1;
      overCap.add(id);
    }
    if (bytes !== null) {
      const mime = item.meta.get('mime') ?? '';
      const extension = (item.meta.get('file_extension') ?? '') || (entry!.name.includes('.') ? entry!.name.slice(entry!.name.lastIndexOf('.') + 1) : '');
      const name = (item.meta.get('filename') || item.title || (extension ? `${id}.${extension}` : id)).replace(/[/\\]/g, '_');
      const picture = mime.startsWith('image/');
      const key = placeholders.keyFor(id);
      blobs.set(key, { name, data: bytes, ...(mime ? { mime } : {}), ...(picture ? {} : { file: true }) });
      found = { key, picture, name };
    }
    keyOf.set(id, found);
    return found;
  };
  /** Reads every resource a body names, in the order it names them, so keys count up as the text does. */
  const prepare = async (text: string): Promise<void> => {
    for (const match of text.matchAll(new RegExp(LINK_TARGET, 'g'))) {
      const id = match[1]!.toLowerCase();
      if (resources.has(id)) await resourceKey(id);
    }
  };

  const items: ImportItem[] = [];
  for (const note of notes) {
    const { meta } = note;
    const id = meta.get('id')!;
    await prepare(note.body);
    let body: string;
    if (meta.get('markup_language') === '2') {
      counts.html += 1;
      // Note links are handed to the converter as addresses of exported notes, the way it resolves those.
      const html = note.body.replace(HTML_LINK, (whole, attribute: string, target: string) => {
        const linked = target.toLowerCase();
        if (noteTitles.has(linked)) return `${attribute}${linked}.md`;
        if (resources.has(linked) && keyOf.get(linked)) return `${attribute}:/${linked}`;
        unresolved(linked);
        return whole;
      });
      const converted = richHtmlToMarkdown(html, {
        attachment: (path) => (path.startsWith(':/') ? (keyOf.get(path.slice(2).toLowerCase())?.key ?? null) : null),
        noteTitle: (path) => noteTitles.get(path.replace(/\.md$/i, '').toLowerCase()) ?? null,
      });
      counts.noteLinks += converted.counts.noteLinks;
      body = converted.markdown;
    } else {
      body = note.body.replace(MARKDOWN_LINK, (whole, bang: string, text: string, target: string) => {
        const linked = target.toLowerCase();
        const title = noteTitles.get(linked);
        if (title !== undefined) {
          counts.noteLinks += 1;
          return `[[${linkTitle(title) || linkTitle(text) || linked}]]`;
        }
        const found = resources.has(linked) ? keyOf.get(linked) : undefined;
        if (found) return found.picture ? `${bang}[${text}](${found.key})` : `[${text || found.name.replace(/[[\]\\]/g, '')}](${found.key})`;
        unresolved(linked);
        return whole;
      });
    }
    if (meta.get('is_todo') === '1') {
      counts.todos += 1;
      const due = timeOf(meta.get('todo_due'));
      const task = `- [${timeOf(meta.get('todo_completed')) !== null ? 'x' : ' '}] ${note.title}${due !== null ? ` (due ${localDate(due)})` : ''}`;
      body = body === '' ? task : `${task}\n\n${body}`;
    }
    const noteTags = [...(tagsOf.get(id) ?? [])];
    if (noteTags.length > 0) counts.tagged += 1;
    if (meta.get('is_conflict') === '1') {
      counts.conflicts += 1;
      if (!noteTags.includes('conflict')) noteTags.push('conflict');
    }
    const created = timeOf(meta.get('user_created_time')) ?? timeOf(meta.get('created_time')) ?? Date.now();
    const updated = timeOf(meta.get('user_updated_time')) ?? timeOf(meta.get('updated_time')) ?? created;
    const item: ImportItem = {
      title: note.title,
      body,
      tags: noteTags,
      createdAt: new Date(created).toISOString(),
      updatedAt: new Date(updated).toISOString(),
    };
    const folderId = folderOf.get((meta.get('parent_id') ?? '').toLowerCase());
    if (folderId !== undefined) item.folderId = folderId;
    if (timeOf(meta.get('deleted_time')) !== null) item.trashed = 1;
    const location = makeLocation(Number(meta.get('latitude')), Number(meta.get('longitude')));
    // Joplin writes zero coordinates for a note taken without a place.
    if (location !== null && (location.lat !== 0 || location.lng !== 0)) item.trackers = { location };
    items.push(item);
  }

  const transforms: string[] = [];
  if (counts.notebooks > 0) transforms.push(joplinTexts.notebooks(counts.notebooks));
  if (counts.todos > 0) transforms.push(joplinTexts.todos(counts.todos));
  if (counts.html > 0) transforms.push(joplinTexts.htmlNotes(counts.html));
  if (counts.noteLinks > 0) transforms.push(sharedTexts.noteLinks(counts.noteLinks));
  if (counts.tagged > 0) transforms.push(sharedTexts.tags(counts.tagged));
  const warnings: string[] = [];
  if (counts.conflicts > 0) warnings.push(joplinTexts.conflicts(counts.conflicts));
  if (counts.encrypted > 0) warnings.push(joplinTexts.encrypted(counts.encrypted));
  if (counts.missingAttachments > 0) warnings.push(joplinTexts.missingAttachments(counts.missingAttachments));
  if (counts.unknownLinks > 0) warnings.push(joplinTexts.unknownLinks(counts.unknownLinks));
  if (counts.tooDeep > 0) warnings.push(joplinTexts.tooDeep(counts.tooDeep));
  if (counts.overCap > 0) warnings.push(skippedMediaWarning(counts.overCap));
  return { notes: items, warnings, transforms, source: 'joplin', ...(folders.length > 0 ? { folders } : {}), ...(blobs.size > 0 ? { blobs } : {}) };
}
