// Google Keep notes from a Takeout zip (one JSON file per note, pictures beside them) or from one
// note's .json file. Keep's HTML text is read only when it carries formatting; its plain text is the
// same words otherwise.
import { cleanTag } from '../../../notes/tags';
import { skippedMediaWarning } from '../../importBudget';
import type { ImportBlob, ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { richHtmlToMarkdown } from '../../richHtml';
import { sharedTexts } from '../../sharedTexts';
import { ImportBudget, openZip, type ZipArchive, type ZipEntry } from '../../zipReader';
import { texts } from './texts';

const PICTURE = /\.(?:png|jpe?g|gif|webp|bmp|svg)$/i;
const MIME: Record<string, string> = { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp', bmp: 'image/bmp', svg: 'image/svg+xml' };

/** Keep's note colours as the editor's colour names; DEFAULT and unknown colours have none. */
export const KEEP_COLORS: Record<string, string> = {
  RED: 'red', ORANGE: 'orange', YELLOW: 'yellow', GREEN: 'green', TEAL: 'teal', BLUE: 'blue', CERULEAN: 'blue', PURPLE: 'purple', PINK: 'pink', BROWN: 'orange', GRAY: 'gray',
};

const FORMATTED = /<\s*(?:b|strong|i|em|u|s|strike|del|br|p|li|ul|ol)\b|<\s*span\b[^>]*\bstyle\s*=/i;

/**
 * Keep writes some formatting as styled spans; they become the plain tags the shared conversion
 * reads, so a bold span stays bold.
 */
function spansAsTags(html: string): string {
  const document = new DOMParser().parseFromString(html, 'text/html');
  for (const span of [...document.body.querySelectorAll('span[style]')]) {
    const style = (span.getAttribute('style') ?? '').toLowerCase();
    const tags = [
      /font-weight\s*:\s*(?:bold|[6-9]00)/.test(style) && 'b',
      /font-style\s*:\s*italic/.test(style) && 'i',
      /text-decoration[^;]*underline/.test(style) && 'u',
      /text-decoration[^;]*line-through/.test(style) && 's',
    ].filter((tag): tag is string => typeof tag === 'string');
    for (const tag of tags) {
      const wrapper = document.createElement(tag);
      wrapper.append(...span.childNodes);
      span.append(wrapper);
    }
  }
  return document.body.innerHTML;
}

/** Whether a JSON file's text looks like one Keep note, before it is parsed. */
export const isKeepNoteText = (text: string): boolean =>
  text.startsWith('{') && text.length >= 20 && /"(?:userEditedTimestampUsec|createdTimestampUsec)"/.test(text) && /"(?:textContent|listContent|title)"/.test(text);

interface Run {
  now: Date;
  blank: number;
  unparsed: number;
  missing: number;
  tasks: number;
  checklists: number;
  completed: number;
  formatted: number;
  pinned: number;
  trashed: number;
  archived: number;
  pictures: Set<string>;
}

const str = (value: unknown): string => (typeof value === 'string' ? value : '');

function stamp(value: unknown, fallback: Date): string {
  const micro = typeof value === 'string' ? Number(value) : value;
  if (typeof micro !== 'number' || !Number.isFinite(micro) || micro <= 0) return fallback.toISOString();
  const date = new Date(micro / 1000);
  return Number.isFinite(date.getTime()) ? date.toISOString() : fallback.toISOString();
}

/** One note's JSON to an item; null for a blank note or one that does not parse (each counted). */
function readNote(text: string, hasPicture: (name: string) => boolean, run: Run): ImportItem | null {
  let note: Record<string, unknown>;
  try {
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) throw new Error('not an object');
    note = parsed as Record<string, unknown>;
  } catch {
    run.unparsed += 1;
    return null;
  }
  const title = str(note.title).trim();
  const html = str(note.textContentHtml);
  let body = str(note.textContent);
  if (FORMATTED.test(html)) {
    body = richHtmlToMarkdown(spansAsTags(html)).markdown;
    run.formatted += 1;
  }
  const items = Array.isArray(note.listContent) ? note.listContent.filter((entry): entry is Record<string, unknown> => typeof entry === 'object' && entry !== null && str(entry.text).trim() !== '') : [];
  if (items.length > 0) {
    const open = items.some((entry) => entry.isChecked !== true);
    const lines = items.map((entry) => {
      const line = str(entry.text).replace(/\s*\n\s*/g, ' ').trim();
      return open ? `- [${entry.isChecked === true ? 'x' : ' '}] ${line}` : line;
    });
    if (open) {
      run.checklists += 1;
      run.tasks += items.length;
    } else run.completed += 1;
    body = [body.trim(), lines.join('\n')].filter((part) => part !== '').join('\n\n');
  }
  const pictures: string[] = [];
  for (const attachment of Array.isArray(note.attachments) ? note.attachments : []) {
    const name = str((attachment as { filePath?: unknown } | null)?.filePath).replace(/^.*\//, '');
    if (name !== '' && hasPicture(name)) {
      pictures.push(`![](keepimg:${name.replace(/[\s()<>]/g, encodeURIComponent)})`);
      run.pictures.add(name);
    } else run.missing += 1;
  }
  body = [...pictures, body.trim()].filter((part) => part !== '').join('\n\n');
  if (title === '' && body === '') {
    run.blank += 1;
    return null;
  }
  const created = stamp(note.createdTimestampUsec, run.now);
  const item: ImportItem = {
    title,
    body,
    tags: [...new Set((Array.isArray(note.labels) ? note.labels : []).map((label) => cleanTag(str((label as { name?: unknown } | null)?.name))).filter((tag) => tag !== ''))],
    createdAt: created,
    updatedAt: stamp(note.userEditedTimestampUsec, run.now),
  };
  if (note.isPinned === true) {
    item.starred = 1;
    run.pinned += 1;
  }
  if (note.isArchived === true) {
    item.archived = 1;
    run.archived += 1;
  }
  if (note.isTrashed === true) {
    item.trashed = 1;
    run.trashed += 1;
  }
  const color = KEEP_COLORS[str(note.color).toUpperCase()];
  if (color) item.colorKey = color;
  return item;
}

export async function readKeep(file: File, progress: ImportProgress, now: () => Date = () => new Date()): Promise<ParsedImport> {
  const run: Run = { now: now(), blank: 0, unparsed: 0, missing: 0, tasks: 0, checklists: 0, completed: 0, formatted: 0, pinned: 0, trashed: 0, archived: 0, pictures: new Set() };
  const notes: ImportItem[] = [];
  const blobs = new Map<string, ImportBlob>();
  let oversized = 0;
  if (/\.json$/i.test(file.name)) {
    const item = readNote(await file.text(), () => false, run);
    if (item) notes.push(item);
  } else {
    progress(texts.unzipping());
    const archive: ZipArchive = await openZip(file, new ImportBudget());
    const pictureEntries = new Map<string, ZipEntry>();
    for (const entry of archive.entries) if (PICTURE.test(entry.name) && !pictureEntries.has(entry.name)) pictureEntries.set(entry.name, entry);
    const jsonEntries = archive.entries.filter((entry) => /\.json$/i.test(entry.name));
    progress(texts.readingJson(jsonEntries.length));
    for (const entry of jsonEntries) {
      const text = (await archive.text(entry)).replace(/^\uFEFF/, '').trimStart();
      if (!isKeepNoteText(text)) continue;
      const item = readNote(text, (name) => pictureEntries.has(name), run);
      if (item) notes.push(item);
    }
    if (run.pictures.size > 0) progress(texts.extracting(run.pictures.size));
    for (const name of run.pictures) {
      const data = await archive.media(pictureEntries.get(name)!);
      if (data === null) {
        oversized += 1;
        continue;
      }
      const extension = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
      blobs.set(`keepimg:${name.replace(/[\s()<>]/g, encodeURIComponent)}`, { name, mime: MIME[extension] ?? 'application/octet-stream', data });
    }
  }
  if (notes.length === 0) throw new Error(texts.noNotes());
  const untitled = notes.filter((item) => item.title === '').length;
  const transforms = [
    run.pinned > 0 && sharedTexts.pinned(run.pinned),
    run.trashed > 0 && sharedTexts.trashed(run.trashed),
    run.archived > 0 && sharedTexts.archived(run.archived),
    run.formatted > 0 && sharedTexts.formatting(run.formatted),
    run.checklists > 0 && texts.checklists(run.tasks, run.checklists),
    run.completed > 0 && texts.completedLists(run.completed),
    blobs.size > 0 && sharedTexts.pictures(blobs.size),
  ].filter((line): line is string => typeof line === 'string');
  const warnings = [
    oversized > 0 && skippedMediaWarning(oversized),
    run.blank > 0 && texts.blank(run.blank),
    untitled > 0 && sharedTexts.untitled(untitled),
    run.unparsed > 0 && texts.unparsed(run.unparsed),
    run.missing > 0 && texts.missingImages(run.missing),
  ].filter((line): line is string => typeof line === 'string');
  return { notes, warnings, transforms, source: 'google-keep', blobs };
}
