// The full backup zip (the content of a ".zqbackupz", and the unsealed ".zip"): every item as a
// Markdown file with its metadata, the pictures and files its body references, and a manifest;
// and reading such a zip back into an import result plus the pictures and files it restores.
import { buildCalendarFiles } from '../calendar/calendarFiles';
import type { Folder } from '../folders/folders';
import type { ImportItem, ParsedImport } from '../import/importTypes';
import { ImportBudget, openZip, rootPrefix, type ZipArchive } from '../import/zipReader';
import { noteToMarkdown, readFullMarkdown } from '../markdown/noteMarkdown';
import type { NoteRecord } from '../notes/noteRecord';
import { attachmentLink, cleanAttachmentName, cleanMime, scanAttachmentLinks } from '../syntax/media';
import { uniqueExportSlugs, windowsSafeName } from './exportNames';
import { StoredZipWriter, type ZipSink } from './zipWriter';

export const BACKUP_FORMAT = 'tessellarium-backup';
export const FULL_BACKUP_STEPS = ['pictures', 'files', 'notes', 'zip'] as const;
export type FullBackupStep = (typeof FULL_BACKUP_STEPS)[number];
export type Progress = (report: { step: FullBackupStep; done?: number; total?: number }) => void;

export type MissingReason = 'failed' | 'notFound' | 'tooLarge';
export type MissingMedia = { id: string; kind: 'image' | 'file'; reason: MissingReason };

export type AttachmentRecord = { data: Uint8Array; meta: { name: string; mime: string; size: number } };

/** Where the build reads pictures and files: null when the id is unknown, a throw when reading failed. */
export interface MediaSource {
  picture(id: string): Promise<Uint8Array | null>;
  attachment(id: string): Promise<AttachmentRecord | null>;
}

export type FullBackupNote = Pick<NoteRecord, 'id' | 'title' | 'body' | 'tags' | 'createdAt' | 'updatedAt' | 'starred' | 'trashed' | 'locked' | 'pinProtected'> &
  Partial<Pick<NoteRecord, 'type' | 'folderId' | 'archived' | 'trackers' | 'editedAt'>>;

const UUID = '[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}';
const PICTURE_REFERENCE = new RegExp(`zq:img/(${UUID})`, 'g');
const VAULT_TYPES = new Set(['login', 'card', 'identity', 'persona', 'ssh-key', 'wifi', 'password']);

/** The picture extension its first bytes give; "jpg" for anything else. */
export function pictureExtension(bytes: Uint8Array): string {
  const ascii = (from: number, to: number) => String.fromCharCode(...bytes.subarray(from, to));
  if (bytes.length < 12) return 'jpg';
  if (bytes[0] === 137 && ascii(1, 4) === 'PNG') return 'png';
  if (ascii(0, 4) === 'GIF8') return 'gif';
  if (ascii(0, 4) === 'RIFF' && ascii(8, 12) === 'WEBP') return 'webp';
  if (ascii(0, 2) === 'BM') return 'bmp';
  return 'jpg';
}

const DOCS = /^(application\/pdf|application\/msword|application\/vnd\.openxmlformats|application\/vnd\.apple\.|text\/plain|text\/markdown|text\/csv|text\/rtf|application\/rtf)/;

/** The folder of an attached file in the zip, by its type. */
export function fileCategory(mime: string): 'audio' | 'video' | 'docs' | 'files' {
  if (mime.startsWith('audio/')) return 'audio';
  if (mime.startsWith('video/')) return 'video';
  return DOCS.test(mime) ? 'docs' : 'files';
}

function fileExtension(name: string, mime: string): string {
  const dot = name.lastIndexOf('.');
  if (dot > 0 && dot < name.length - 1) return name.slice(dot + 1).toLowerCase();
  const subtype = mime.split('/')[1] ?? '';
  if (subtype === 'mpeg') return 'mp3';
  if (subtype === 'plain') return 'txt';
  const cut = subtype.split(/[+;]/)[0]!.trim();
  return cut || 'bin';
}

/** An attachment's name made safe for the zip, its extension made sure. */
export function safeFileName(name: string, mime: string): string {
  const extension = fileExtension(name, mime);
  let safe = name
    .replace(/[/\\]+/g, '-')
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u001f\u007f<>:"|?*]/g, '')
    .replace(/\s+/g, ' ')
    .replace(/^\.+/, '');
  safe = windowsSafeName(cleanAttachmentName(safe, '').trim());
  if (safe === '') safe = 'file';
  return safe.toLowerCase().endsWith(`.${extension}`) ? safe : `${safe}.${extension}`;
}

/** Makes `name` unique in `taken` without regard to case: "-2", "-3" before the extension. */
export function uniqueIn(taken: Set<string>, name: string): string {
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const extension = dot > 0 ? name.slice(dot) : '';
  let candidate = name;
  for (let count = 2; taken.has(candidate.toLowerCase()); count += 1) candidate = `${stem}-${count}${extension}`;
  taken.add(candidate.toLowerCase());
  return candidate;
}

const zipPath = (path: string): string => (/[\s()]/.test(path) ? `<${path}>` : path);

export function folderPathOf(folders: readonly Folder[], id: string | null | undefined): string[] {
  const byId = new Map(folders.map((folder) => [folder.id, folder]));
  const path: string[] = [];
  let at = id ? byId.get(id) : undefined;
  for (let depth = 0; at && depth < 64; depth += 1) {
    path.unshift(at.name);
    at = at.parentId ? byId.get(at.parentId) : undefined;
  }
  return path;
}

export type BackupManifest = {
  version: 2;
  format: typeof BACKUP_FORMAT;
  exportedAt: string;
  noteCount: number;
  images: Record<string, { folder: 'images' }>;
  attachments: Record<string, { name: string; mime: string; size: number; folder: string; file: string }>;
  folders?: Folder[];
  missing?: Array<{ id: string; kind: 'image' | 'file' }>;
  settings?: Record<string, unknown>;
};

export interface FullBackupInput {
  notes: readonly FullBackupNote[];
  media: MediaSource;
  folders?: readonly Folder[];
  settings?: Record<string, unknown>;
  progress?: Progress;
  signal?: AbortSignal;
  exportedAt?: string;
}

/** Writes the full backup's entries into `sink` and answers the missing pictures and files. */
export async function writeFullBackup(sink: ZipSink, input: FullBackupInput): Promise<MissingMedia[]> {
  const { notes, media, folders = [], progress = () => {}, signal } = input;
  const check = () => signal?.throwIfAborted();
  const zip = new StoredZipWriter(sink);
  const missing: MissingMedia[] = [];

  const pictureIds: string[] = [];
  const attachmentNames = new Map<string, string>();
  for (const note of notes) {
    for (const match of note.body.matchAll(PICTURE_REFERENCE)) if (!pictureIds.includes(match[1]!)) pictureIds.push(match[1]!);
    for (const link of scanAttachmentLinks(note.body)) if (!attachmentNames.has(link.uuid)) attachmentNames.set(link.uuid, link.name);
  }

  const images: BackupManifest['images'] = {};
  const pictureExtensions = new Map<string, string>();
  for (const [index, id] of pictureIds.entries()) {
    check();
    progress({ step: 'pictures', done: index, total: pictureIds.length });
    let bytes: Uint8Array | null;
    try {
      bytes = await media.picture(id);
    } catch {
      missing.push({ id, kind: 'image', reason: 'failed' });
      continue;
    }
    if (bytes === null) {
      missing.push({ id, kind: 'image', reason: 'notFound' });
      continue;
    }
    const extension = pictureExtension(bytes);
    await zip.add(`images/${id}.${extension}`, bytes);
    images[id] = { folder: 'images' };
    pictureExtensions.set(id, extension);
  }

  const attachments: BackupManifest['attachments'] = {};
  const takenPerCategory = new Map<string, Set<string>>();
  const attachmentIds = [...attachmentNames.keys()];
  for (const [index, id] of attachmentIds.entries()) {
    check();
    progress({ step: 'files', done: index, total: attachmentIds.length });
    let record: AttachmentRecord | null;
    try {
      record = await media.attachment(id);
    } catch {
      missing.push({ id, kind: 'file', reason: 'failed' });
      continue;
    }
    if (record === null) {
      missing.push({ id, kind: 'file', reason: 'notFound' });
      continue;
    }
    const name = attachmentNames.get(id) || record.meta.name;
    const mime = cleanMime(record.meta.mime);
    const folder = fileCategory(mime);
    const taken = takenPerCategory.get(folder) ?? new Set<string>();
    takenPerCategory.set(folder, taken);
    const file = uniqueIn(taken, safeFileName(name, mime));
    await zip.add(`${folder}/${file}`, record.data);
    attachments[id] = { name: record.meta.name, mime, size: record.data.length, folder, file };
  }

  check();
  progress({ step: 'notes' });
  const slugs = uniqueExportSlugs(notes);
  const encoder = new TextEncoder();
  for (const [index, note] of notes.entries()) {
    let body = note.body;
    if (!VAULT_TYPES.has(note.type ?? 'note')) {
      body = body.replace(PICTURE_REFERENCE, (whole, id: string) => (pictureExtensions.has(id) ? `images/${id}.${pictureExtensions.get(id)}` : whole));
      for (const link of scanAttachmentLinks(body).reverse()) {
        const written = attachments[link.uuid];
        if (!written) continue;
        const label = link.name.replace(/[[\]]/g, '');
        body = `${body.slice(0, link.index)}[${label}](${zipPath(`${written.folder}/${written.file}`)})${body.slice(link.end)}`;
      }
    }
    const text = noteToMarkdown({ ...note, body, folderId: note.folderId ?? null }, true, folderPathOf(folders, note.folderId));
    await zip.add(`${slugs[index]}.md`, encoder.encode(text));
  }

  // Dated items travel as one calendar file too, for calendar programs; none when nothing is dated.
  const [calendar] = buildCalendarFiles(notes, { now: input.exportedAt ? new Date(input.exportedAt) : new Date() });
  if (calendar !== undefined) await zip.add('calendar.ics', encoder.encode(calendar));

  const manifest: BackupManifest = {
    version: 2,
    format: BACKUP_FORMAT,
    exportedAt: input.exportedAt ?? new Date().toISOString(),
    noteCount: notes.length,
    images,
    attachments,
  };
  if (folders.length > 0) manifest.folders = [...folders];
  if (missing.length > 0) manifest.missing = missing.map(({ id, kind }) => ({ id, kind }));
  if (input.settings && Object.keys(input.settings).length > 0) manifest.settings = input.settings;
  await zip.add('manifest.json', encoder.encode(JSON.stringify(manifest, null, 2)));
  check();
  progress({ step: 'zip' });
  await zip.finish();
  check();
  return missing;
}

// ---------------------------------------------------------------------------------------------
// Reading.

export type ReadWords = {
  reading: string;
  parsing: string;
  noManifest: string;
  unrecognised: (format: string) => string;
  noNotes: string;
  countMismatch: (manifestCount: number, foundCount: number) => string;
  fileSize: (bytes: number) => string;
};

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const UUID_ONLY = new RegExp(`^${UUID}$`);

async function readManifest(archive: ZipArchive, root: string, words: ReadWords): Promise<Record<string, unknown>> {
  const entry = archive.find(`${root}manifest.json`);
  if (!entry) throw new Error(words.noManifest);
  let parsed: unknown;
  try {
    parsed = JSON.parse(await archive.text(entry));
  } catch {
    parsed = undefined;
  }
  if (!isRecord(parsed) || parsed.format !== BACKUP_FORMAT) {
    const shown = isRecord(parsed) ? String(parsed.format) : JSON.stringify(parsed) ?? String(parsed);
    throw new Error(words.unrecognised(shown));
  }
  return parsed;
}

function rootOf(archive: ZipArchive): string {
  const root = rootPrefix(archive.entries.map((entry) => entry.path));
  return root ? `${root}/` : '';
}

type ListedAttachment = { name: string; mime: string; size: number; folder: string; file: string };

function listedAttachments(manifest: Record<string, unknown>): Map<string, ListedAttachment> {
  const out = new Map<string, ListedAttachment>();
  if (!isRecord(manifest.attachments)) return out;
  for (const [id, value] of Object.entries(manifest.attachments)) {
    if (!isRecord(value) || typeof value.name !== 'string' || typeof value.folder !== 'string' || typeof value.file !== 'string') continue;
    out.set(id, {
      name: value.name,
      mime: cleanMime(typeof value.mime === 'string' ? value.mime : ''),
      size: typeof value.size === 'number' ? value.size : 0,
      folder: value.folder,
      file: value.file,
    });
  }
  return out;
}

function listedImages(manifest: Record<string, unknown>): string[] {
  return isRecord(manifest.images) ? Object.keys(manifest.images).filter((id) => UUID_ONLY.test(id)) : [];
}

/** Opens a full backup zip as the import result of the `tessellarium` importer. */
export async function parseFullBackup(data: Blob | Uint8Array, status: (text: string) => void, words: ReadWords, budget = new ImportBudget()): Promise<ParsedImport> {
  status(words.reading);
  const archive = await openZip(data, budget);
  const root = rootOf(archive);
  const manifest = await readManifest(archive, root, words);
  status(words.parsing);
  const images = new Set(listedImages(manifest));
  const attachments = listedAttachments(manifest);
  const byPath = new Map([...attachments].map(([id, listed]) => [`${listed.folder}/${listed.file}`, id]));
  const pictureLink = new RegExp(`(?<![\\w./-])images/(${UUID})\\.[a-z]+`, 'g');
  const fileLink = /(!?)\[([^\]]*)\]\((?:<([^>]+)>|([^)\s]+))\)/g;

  const notes: ImportItem[] = [];
  const now = new Date().toISOString();
  for (const entry of archive.entries) {
    if (!entry.path.startsWith(root)) continue;
    const rest = entry.path.slice(root.length);
    if (!rest.toLowerCase().endsWith('.md') || rest.includes('/')) continue;
    const read = readFullMarkdown(await archive.text(entry), entry.name, now);
    let body = read.body;
    if (!VAULT_TYPES.has(read.type)) body = body.replace(pictureLink, (whole, id: string) => (images.has(id) ? `zq:img/${id}` : whole));
    body = body.replace(fileLink, (whole, bang: string, text: string, angled: string | undefined, plain: string | undefined) => {
      const id = byPath.get(angled ?? plain ?? '');
      if (!id) return whole;
      const listed = attachments.get(id)!;
      if (bang) return `![${text}](zq:file/${id})`;
      return attachmentLink(text || cleanAttachmentName(listed.name), words.fileSize(listed.size), listed.mime, id);
    });
    const item: ImportItem = {
      title: read.title,
      body,
      tags: read.tags,
      createdAt: read.createdAt,
      updatedAt: read.updatedAt,
      starred: read.starred,
      trashed: read.trashed,
      locked: read.locked,
      pinProtected: read.pinProtected,
      archived: read.archived,
      type: read.type,
      folderId: read.folderId,
      folderPath: read.folderPath,
    };
    if (read.id) item.id = read.id;
    if (read.trackers) item.trackers = read.trackers as Record<string, unknown>;
    notes.push(item);
  }
  if (notes.length === 0) throw new Error(words.noNotes);
  const warnings: string[] = [];
  if (typeof manifest.noteCount === 'number' && manifest.noteCount !== notes.length) warnings.push(words.countMismatch(manifest.noteCount, notes.length));
  const folders = Array.isArray(manifest.folders)
    ? manifest.folders.filter((value): value is Folder => isRecord(value) && typeof value.id === 'string' && typeof value.name === 'string' && (value.parentId === null || typeof value.parentId === 'string'))
    : [];
  const parsed: ParsedImport = { notes, warnings, transforms: [], source: 'tessellarium' };
  if (folders.length > 0) {
    parsed.folders = folders;
    parsed.originalFolderIds = Object.fromEntries(folders.map((folder) => [folder.id, folder.id]));
  }
  if (isRecord(manifest.settings)) parsed.settings = manifest.settings;
  const sizes = listedSizes(archive, root, manifest, attachments);
  parsed.blobBytes = sizes.total;
  parsed.blobSizes = sizes.byId;
  return parsed;
}

/** A picture whose entry's size is unknown counts this much for the storage check. */
export const UNKNOWN_PICTURE_BYTES = 204_800;

// The room a restore's pictures and files take: each listed file at its entry's size (the manifest's
// when the entry is absent), each picture entry at its size.
function listedSizes(archive: ZipArchive, root: string, manifest: Record<string, unknown>, attachments: ReadonlyMap<string, ListedAttachment>): { total: number; byId: Record<string, number> } {
  const byId: Record<string, number> = {};
  let total = 0;
  const count = (id: string, size: number) => {
    total += size;
    if (UUID_ONLY.test(id)) byId[id] = size;
  };
  for (const [id, listed] of attachments) count(id, archive.find(`${root}${listed.folder}/${listed.file}`)?.size ?? listed.size);
  const pictures = `${root}images/`;
  for (const entry of archive.entries) {
    if (!entry.path.startsWith(pictures)) continue;
    const name = entry.path.slice(pictures.length);
    const dot = name.lastIndexOf('.');
    count(dot > 0 ? name.slice(0, dot) : name, Number.isFinite(entry.size) && entry.size >= 0 ? entry.size : UNKNOWN_PICTURE_BYTES);
  }
  return { total, byId };
}

/** What a restore finds on the device: live rows by id, the account, and the two caches. */
export interface RestoreLookup {
  /** The ids among `ids` that name a row which is not deleted. */
  liveIds(ids: readonly string[]): Promise<ReadonlySet<string>>;
  account: string | null;
  restoredId(account: string, id: string): Promise<string>;
  hasPicture(id: string): Promise<boolean>;
  hasAttachment(id: string): Promise<boolean>;
}

/**
 * What a restore would add: the items present under neither their own id nor the id a restore
 * into this account gives them, and the bytes of the pictures and files the device lacks.
 */
export async function restoreAdds(parsed: ParsedImport, lookup: RestoreLookup): Promise<{ notes: ImportItem[]; blobBytes: number }> {
  const candidates = new Map<ImportItem, string[]>();
  for (const item of parsed.notes) {
    if (item.id === undefined) continue;
    const ids = [item.id];
    if (lookup.account !== null) ids.push(await lookup.restoredId(lookup.account, item.id));
    candidates.set(item, ids);
  }
  const live = await lookup.liveIds([...new Set([...candidates.values()].flat())]);
  const notes = parsed.notes.filter((item) => !(candidates.get(item) ?? []).some((id) => live.has(id)));
  let blobBytes = 0;
  for (const [id, size] of Object.entries(parsed.blobSizes ?? {})) {
    if (!(await lookup.hasPicture(id)) && !(await lookup.hasAttachment(id))) blobBytes += size;
  }
  return { notes, blobBytes };
}

const NOTE_FILE = /\.(md|markdown|mdown|mkd|txt)$/i;

/**
 * What a chosen file is to the importers: the program's own full backup, an archive of Markdown
 * or text files, or anything else (kept as an attachment). A file that cannot be read is the last.
 */
export async function classifyFilesZip(file: Blob & { name: string }, budget = new ImportBudget()): Promise<'backup' | 'markdown' | 'attachment'> {
  if (!file.name.toLowerCase().endsWith('.zip') && file.type !== 'application/zip') return 'attachment';
  try {
    const archive = await openZip(file, budget);
    const root = rootOf(archive);
    const manifest = archive.find(`${root}manifest.json`);
    if (manifest) {
      try {
        const parsed: unknown = JSON.parse(await archive.text(manifest));
        if (isRecord(parsed) && parsed.format === BACKUP_FORMAT) return 'backup';
      } catch {
        // A manifest that does not read is someone else's; the entries decide.
      }
    }
    return archive.entries.some((entry) => entry.path.startsWith(root) && NOTE_FILE.test(entry.path.slice(root.length))) ? 'markdown' : 'attachment';
  } catch {
    return 'attachment';
  }
}

/** Where restored pictures and files go: the device's caches, keeping their ids. */
export interface BlobStore {
  hasPicture(id: string): Promise<boolean>;
  putPicture(id: string, data: Uint8Array): Promise<void>;
  hasAttachment(id: string): Promise<boolean>;
  putAttachment(id: string, data: Uint8Array, meta: { name: string; mime: string; size: number }): Promise<void>;
}

export type RestoredBlobs = { images: number; attachments: number; missing: Array<{ id: string; kind: 'image' | 'file' }> };

const PICTURE_EXTENSIONS = ['.webp', '.jpg', '.jpeg', '.png', '.gif', '.bmp'];

/** Brings back the pictures and files a full backup lists, under their own ids; run after the items were written. */
export async function restoreBlobs(
  data: Blob | Uint8Array,
  store: BlobStore,
  status: (text: string) => void,
  words: { pictures: (done: number, total: number) => string; files: (done: number, total: number) => string },
  budget = new ImportBudget(),
): Promise<RestoredBlobs> {
  const out: RestoredBlobs = { images: 0, attachments: 0, missing: [] };
  const archive = await openZip(data, budget);
  const root = rootOf(archive);
  let manifest: Record<string, unknown>;
  try {
    const entry = archive.find(`${root}manifest.json`);
    if (!entry) return out;
    const parsed: unknown = JSON.parse(await archive.text(entry));
    if (!isRecord(parsed)) return out;
    manifest = parsed;
  } catch {
    return out;
  }
  const images = listedImages(manifest);
  for (const [index, id] of images.entries()) {
    status(words.pictures(index + 1, images.length));
    const entry = PICTURE_EXTENSIONS.map((extension) => archive.find(`${root}images/${id}${extension}`)).find(Boolean);
    const bytes = entry ? await archive.media(entry).catch(() => null) : null;
    if (!bytes) {
      out.missing.push({ id, kind: 'image' });
      continue;
    }
    if (await store.hasPicture(id)) continue;
    await store.putPicture(id, bytes);
    out.images += 1;
  }
  const attachments = [...listedAttachments(manifest)].filter(([id]) => UUID_ONLY.test(id));
  for (const [index, [id, listed]] of attachments.entries()) {
    status(words.files(index + 1, attachments.length));
    const entry = archive.find(`${root}${listed.folder}/${listed.file}`);
    const bytes = entry ? await archive.media(entry).catch(() => null) : null;
    if (!bytes) {
      out.missing.push({ id, kind: 'file' });
      continue;
    }
    if (await store.hasAttachment(id)) continue;
    await store.putAttachment(id, bytes, { name: cleanAttachmentName(listed.name), mime: listed.mime, size: bytes.length });
    out.attachments += 1;
  }
  if (Array.isArray(manifest.missing)) {
    for (const value of manifest.missing) {
      if (isRecord(value) && typeof value.id === 'string' && (value.kind === 'image' || value.kind === 'file')) out.missing.push({ id: value.id, kind: value.kind });
    }
  }
  return out;
}
