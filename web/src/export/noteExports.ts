// The note exports: one item as a Markdown file or a web page, and many items as the Notes-only
// zip (Markdown in folders with their pictures and files beside them), the HTML archive and the
// text backup. Everything is built here from what the caller hands in and ends in the save guard.
import type { ExportOutcome } from '../backup/backupActions';
import { buildBackupPayload, localDateStamp, type BackupNote } from '../backup/backupFormat';
import { exportSlug, uniqueExportSlugs, vaultFieldsMarkdown, windowsSafeName, type VaultFieldList } from '../backup/exportNames';
import { fileCategory, folderPathOf, safeFileName, uniqueIn, type AttachmentRecord, type MediaSource, type MissingMedia } from '../backup/fullBackup';
import type { SaveOptions, SaveResult, StreamWriter } from '../backup/saveFile';
import { StoredZipWriter } from '../backup/zipWriter';
import { buildCalendarFiles } from '../calendar/calendarFiles';
import type { Folder } from '../folders/folders';
import { noteToMarkdown } from '../markdown/noteMarkdown';
import type { NoteRecord } from '../notes/noteRecord';
import { cleanAttachmentName, cleanMime, scanAttachmentLinks } from '../syntax/media';
import { inlineMedia, mergeMissing, pictureTypeExtension, readMedia, sniffPictureType } from './media';

export const NOTES_ZIP_STEPS = ['pictures', 'files', 'notes', 'zip'] as const;
export type ExportStep = (typeof NOTES_ZIP_STEPS)[number];
export type ExportProgress = (report: { step: ExportStep; done?: number; total?: number }) => void;

export type ExportItem = Pick<NoteRecord, 'id' | 'title' | 'body' | 'tags' | 'createdAt' | 'updatedAt' | 'starred' | 'trashed' | 'locked' | 'pinProtected' | 'folderId'> &
  Partial<Pick<NoteRecord, 'type' | 'archived' | 'trackers' | 'editedAt' | 'deleted'>>;

/** What the exports need from the app: media, the save guard, the folders and the item's document. */
export interface ExportEnv {
  media: Partial<MediaSource>;
  saveBlob: (blob: Blob, name: string, options: SaveOptions) => Promise<SaveResult>;
  saveStream: (name: string, writer: StreamWriter, options: SaveOptions) => Promise<SaveResult>;
  folders: readonly Folder[];
  /** A vault item's or contact's labelled fields; null for every other kind. */
  vaultFields: (item: ExportItem) => VaultFieldList | null;
  /** The item's prepared web page around an already inlined body. */
  document: (item: ExportItem, body: string, bare: boolean) => Promise<string>;
  /** The page tint of the item's colour; white when absent. */
  pageBackground?: (item: ExportItem) => string;
  now: () => Date;
}

/** Lays a document out and photographs it (see exportImage.ts). */
export type ImageRenderer = (html: string, format: 'png' | 'jpg', pageBackground: string) => Promise<Blob>;

const UUID = '[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}';
const PICTURE_REFERENCE = new RegExp(`zq:img/(${UUID})`, 'g');
const FILE_EMBED = new RegExp(`!\\[([^\\]\\n]*)\\]\\(zq:file/(${UUID})((?:[ \\t]+"[^"\\n]*")?)\\)`, 'g');
const NO_DOCUMENT = new Set(['drawing', 'canvas', 'doodle', 'template']);
const ZIP_OPTIONS: SaveOptions = { mime: 'application/zip', filters: [{ name: 'Zip archive', extensions: ['zip'] }] };

const live = (item: ExportItem): boolean => item.deleted !== 1 && item.trashed !== 1;

function outcomeOf(result: SaveResult, missing: MissingMedia[]): ExportOutcome {
  if (result.ok) return result.path ? { missing, savedPath: result.path } : { missing };
  if (result.reason === 'cancelled') return { missing: [], cancelled: true };
  return { missing, failed: result };
}

/** The body a single Markdown export writes: a bookmark's address and notes, a vault item's fields, else the body. */
function singleMarkdownBody(item: ExportItem, fields: VaultFieldList | null): string | null {
  if (item.type === 'link') {
    let body: Record<string, unknown> = {};
    try {
      body = JSON.parse(item.body) as Record<string, unknown>;
    } catch {
      // A bookmark body that is not JSON has neither address nor notes.
    }
    const url = typeof body.url === 'string' ? body.url.trim() : '';
    const notes = typeof body.notes === 'string' ? body.notes : '';
    if (!url) return notes;
    return notes.trim() ? `<${url}>\n\n${notes}` : `<${url}>`;
  }
  return fields ? vaultFieldsMarkdown(fields) : null;
}

/** One item as a Markdown file with its pictures inside; answers what could not be read. */
export async function exportSingleMarkdown(item: ExportItem, env: ExportEnv): Promise<ExportOutcome> {
  const fixed = singleMarkdownBody(item, env.vaultFields(item));
  const inlined = fixed === null ? await inlineMedia(item.body, env.media) : { body: fixed, missing: [] };
  const text = noteToMarkdown({ ...item, body: inlined.body, folderId: item.folderId ?? null }, false, folderPathOf(env.folders, item.folderId));
  const result = await env.saveBlob(new Blob([text], { type: 'text/markdown;charset=utf-8' }), `${exportSlug(item.title)}.md`, {
    mime: 'text/markdown', filters: [{ name: 'Markdown', extensions: ['md'] }],
  });
  return outcomeOf(result, inlined.missing);
}

/** The item's self-contained web page and the media it had to leave out. */
export async function prepareNoteDocument(item: ExportItem, env: ExportEnv, bare: boolean): Promise<{ html: string; missing: MissingMedia[] }> {
  const inlined = await inlineMedia(item.body, env.media);
  return { html: await env.document(item, inlined.body, bare), missing: inlined.missing };
}

/** One item as a web page that opens anywhere without fetching anything. */
export async function exportSingleHtml(item: ExportItem, env: ExportEnv, bare = false): Promise<ExportOutcome> {
  const prepared = await prepareNoteDocument(item, env, bare);
  const result = await env.saveBlob(new Blob([prepared.html], { type: 'text/html;charset=utf-8' }), `${exportSlug(item.title)}.html`, {
    mime: 'text/html', filters: [{ name: 'Web page', extensions: ['html'] }],
  });
  return outcomeOf(result, prepared.missing);
}

/** One item as a picture of its web page, one A4 page wide. */
export async function exportSingleImage(item: ExportItem, format: 'png' | 'jpg', env: ExportEnv, render: ImageRenderer, bare = false): Promise<ExportOutcome> {
  const prepared = await prepareNoteDocument(item, env, bare);
  const blob = await render(prepared.html, format, env.pageBackground?.(item) ?? '#ffffff');
  const mime = format === 'png' ? 'image/png' : 'image/jpeg';
  const result = await env.saveBlob(blob, `${exportSlug(item.title)}.${format}`, {
    mime, filters: [{ name: format === 'png' ? 'PNG picture' : 'JPEG picture', extensions: [format] }],
  });
  return outcomeOf(result, prepared.missing);
}

// A folder name as a zip directory: the file-name rule without an extension.
function safeFolderName(name: string): string {
  const safe = windowsSafeName(
    cleanAttachmentName(
      name
        .replace(/[/\\]+/g, '-')
        // eslint-disable-next-line no-control-regex
        .replace(/[\u0000-\u001f\u007f<>:"|?*]/g, '')
        .replace(/\s+/g, ' ')
        .replace(/^\.+/, ''),
      '',
    ).trim(),
  );
  return safe === '' ? 'folder' : safe;
}

const zipPath = (path: string): string => (/[\s()]/.test(path) ? `<${path}>` : path);

/**
 * The Notes-only zip: every live note as Markdown at its folder path, pictures under "images/",
 * files under "audio/", "video/", "docs/" or "files/", each referred to by a relative path.
 */
export async function exportNotesMarkdownZip(items: readonly ExportItem[], env: ExportEnv, progress: ExportProgress = () => {}, signal?: AbortSignal): Promise<ExportOutcome> {
  const notes = items.filter((item) => (item.type ?? 'note') === 'note' && live(item));
  let missing: MissingMedia[] = [];
  const name = `tessellarium-notes-${localDateStamp(env.now())}.zip`;
  const result = await env.saveStream(name, async (sink) => {
    missing = await writeNotesZip(new StoredZipWriter(sink), notes, env, progress, signal);
  }, ZIP_OPTIONS);
  return outcomeOf(result, missing);
}

async function writeNotesZip(zip: StoredZipWriter, notes: readonly ExportItem[], env: ExportEnv, progress: ExportProgress, signal?: AbortSignal): Promise<MissingMedia[]> {
  const check = () => signal?.throwIfAborted();
  const missing: MissingMedia[] = [];
  const pictureIds: string[] = [];
  const fileNames = new Map<string, string>();
  for (const note of notes) {
    for (const match of note.body.matchAll(PICTURE_REFERENCE)) if (!pictureIds.includes(match[1]!)) pictureIds.push(match[1]!);
    // An embed's alt text is no file name: the stored name serves unless a link names the file.
    for (const match of note.body.matchAll(FILE_EMBED)) if (!fileNames.has(match[2]!)) fileNames.set(match[2]!, '');
    for (const link of scanAttachmentLinks(note.body)) if (!fileNames.has(link.uuid) || fileNames.get(link.uuid) === '') fileNames.set(link.uuid, link.name);
  }

  const pictures = new Map<string, string>();
  for (const [index, id] of pictureIds.entries()) {
    check();
    progress({ step: 'pictures', done: index, total: pictureIds.length });
    const read = await readMedia('image', id, env.media.picture?.bind(env.media));
    if (!read.ok) {
      missing.push(read.missing);
      continue;
    }
    const path = `images/${id}.${pictureTypeExtension(sniffPictureType(read.value))}`;
    await zip.add(path, read.value);
    pictures.set(id, path);
  }

  const files = new Map<string, string>();
  const taken = new Map<string, Set<string>>();
  const fileIds = [...fileNames.keys()];
  for (const [index, id] of fileIds.entries()) {
    check();
    progress({ step: 'files', done: index, total: fileIds.length });
    const read = await readMedia<AttachmentRecord>('file', id, env.media.attachment?.bind(env.media));
    if (!read.ok) {
      missing.push(read.missing);
      continue;
    }
    const mime = cleanMime(read.value.meta.mime);
    const folder = fileCategory(mime);
    const used = taken.get(folder) ?? new Set<string>();
    taken.set(folder, used);
    const path = `${folder}/${uniqueIn(used, safeFileName(fileNames.get(id) || read.value.meta.name, mime))}`;
    await zip.add(path, read.value.data);
    files.set(id, path);
  }

  check();
  const slugs = uniqueExportSlugs(notes);
  const encoder = new TextEncoder();
  for (const [index, note] of notes.entries()) {
    check();
    progress({ step: 'notes', done: index, total: notes.length });
    const folders = folderPathOf(env.folders, note.folderId);
    const up = '../'.repeat(folders.length);
    let body = note.body
      .replace(FILE_EMBED, (whole, alt: string, id: string, title: string) => (files.has(id) ? `![${alt}](${zipPath(up + files.get(id)!)}${title})` : whole))
      .replace(PICTURE_REFERENCE, (whole, id: string) => (pictures.has(id) ? up + pictures.get(id)! : whole));
    for (const link of scanAttachmentLinks(body).reverse()) {
      const path = files.get(link.uuid);
      if (!path) continue;
      const text = (link.name || path.slice(path.lastIndexOf('/') + 1)).replace(/[[\]]/g, '');
      body = `${body.slice(0, link.index)}[${text}](${zipPath(up + path)})${body.slice(link.end)}`;
    }
    const directory = folders.map(safeFolderName).map((part) => `${part}/`).join('');
    await zip.add(`${directory}${slugs[index]}.md`, encoder.encode(noteToMarkdown({ ...note, body, folderId: note.folderId ?? null }, true, folders)));
  }
  check();
  progress({ step: 'zip' });
  await zip.finish();
  check();
  return missing;
}

/**
 * Every item except drawings and templates as its web page, plus one calendar file when any item is
 * dated; named `prefix` + date + "-html.zip".
 */
export async function exportAllHtmlZip(items: readonly ExportItem[], env: ExportEnv, progress: ExportProgress = () => {}, signal?: AbortSignal, prefix = 'tessellarium-backup'): Promise<ExportOutcome> {
  const pages = items.filter((item) => !NO_DOCUMENT.has(item.type ?? 'note'));
  const missing: MissingMedia[] = [];
  const name = `${prefix}-${localDateStamp(env.now())}-html.zip`;
  const result = await env.saveStream(name, async (sink) => {
    const zip = new StoredZipWriter(sink);
    const slugs = uniqueExportSlugs(pages);
    const encoder = new TextEncoder();
    for (const [index, item] of pages.entries()) {
      signal?.throwIfAborted();
      progress({ step: 'notes', done: index, total: pages.length });
      const prepared = await prepareNoteDocument(item, env, false);
      mergeMissing(missing, prepared.missing);
      await zip.add(`${slugs[index]}.html`, encoder.encode(prepared.html));
    }
    const [calendar] = buildCalendarFiles(pages, { now: env.now() });
    if (calendar !== undefined) await zip.add('calendar.ics', encoder.encode(calendar));
    signal?.throwIfAborted();
    progress({ step: 'zip' });
    await zip.finish();
    signal?.throwIfAborted();
  }, ZIP_OPTIONS);
  return outcomeOf(result, missing);
}

/** The settings groups the text backup carries beside the items. */
export interface TextBackupExtras {
  itemStyles?: Record<string, unknown>;
  customThemes?: Record<string, unknown>;
  factors?: readonly unknown[];
  customHabits?: readonly unknown[];
  customIcons?: Record<string, unknown>;
  spaceSlots?: Record<string, unknown>;
}

/** Every item's text as the backup's JSON, indented by two spaces. */
export async function exportAllJson(items: readonly ExportItem[], env: ExportEnv, extras: TextBackupExtras = {}): Promise<ExportOutcome> {
  const at = env.now();
  const payload = buildBackupPayload(
    items as readonly BackupNote[], env.folders, at.toISOString(), extras.itemStyles, extras.customThemes, extras.factors, extras.customHabits, extras.customIcons, extras.spaceSlots,
  );
  const result = await env.saveBlob(new Blob([JSON.stringify(payload, null, 2)], { type: 'application/json' }), `tessellarium-backup-${localDateStamp(at)}.json`, {
    mime: 'application/json', filters: [{ name: 'JSON', extensions: ['json'] }],
  });
  return outcomeOf(result, []);
}
