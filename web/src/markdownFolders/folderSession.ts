// The work on an open folder that is not drawing: opening a file, saving it back with the check that
// refuses to overwrite an outside edit, the folder's tag statistics, the list rows, note links
// between its files and the copy of a file into the encrypted notes.
import { markdownNote } from '../import/sources/markdown/markdownFolder';
import type { NoteRecord } from '../notes/noteRecord';
import { normalizeLinkTarget } from '../syntax/noteLinks';
import { adaptText, composeSave, MARKDOWN_NAME, type AdaptedText } from './fileText';
import type { FileStamp, MarkdownFileRef, ScanEntry } from './sources';

export interface OpenedMarkdownFile {
  ref: MarkdownFileRef;
  raw: string;
  stamp: FileStamp | null;
  adapted: AdaptedText;
  /** Changes whenever the text was read again, so the editor loads it anew. */
  reloadToken: number;
}

export type SaveState = 'idle' | 'saving' | 'saved' | 'stale' | 'error';

let reloads = 0;

/** Reads and adapts a file; read errors (`OpenedFileError` and the host's texts) pass through. */
export async function openMarkdownFile(ref: MarkdownFileRef): Promise<OpenedMarkdownFile> {
  const [raw, stamp] = await Promise.all([ref.read(), ref.stamp()]);
  reloads += 1;
  return { ref, raw, stamp, adapted: adaptText(raw, ref.name), reloadToken: reloads };
}

const sameStamp = (a: FileStamp | null, b: FileStamp | null): boolean =>
  a !== null && b !== null && a.size === b.size && a.mtime === b.mtime;

/**
 * Saves of one open file, one at a time and in order. A save first compares the file's stamp with
 * the one read and with the one of this saver's last write: when it matches neither, someone else
 * wrote the file and nothing is written ("stale", which stays until the file is reloaded).
 */
export function createFileSaver(file: OpenedMarkdownFile, onState: (state: SaveState, error?: unknown) => void) {
  let lastWrite: FileStamp | null = null;
  let stale = false;
  let chain: Promise<SaveState> = Promise.resolve('idle');

  async function saveNow(body: string): Promise<SaveState> {
    if (stale) return 'stale';
    try {
      const current = await file.ref.stamp();
      if (!sameStamp(current, file.stamp) && !sameStamp(current, lastWrite)) {
        stale = true;
        onState('stale');
        return 'stale';
      }
      onState('saving');
      await file.ref.write(composeSave(file.raw, file.adapted.frontMatterRaw, body));
      lastWrite = await file.ref.stamp();
      onState('saved');
      return 'saved';
    } catch (error) {
      onState('error', error);
      return 'error';
    }
  }

  return {
    save(body: string): Promise<SaveState> {
      chain = chain.then(() => saveNow(body));
      return chain;
    },
    /** Resolves once every save asked for so far has ended. */
    settled: (): Promise<SaveState> => chain,
  };
}

// ---------------------------------------------------------------------------------------------
// Folder statistics.

export interface FileStats {
  tags: string[];
  excerpt: string;
  mtime: number;
  size: number;
  words: number;
}

export type StatsCache = Map<string, FileStats>;

export const STATS_PARALLEL = 8;
export const STATS_PROGRESS_EVERY = 50;
/** Files above this size count for no tags and are never read for statistics. */
export const STATS_MAX_BYTES = 4_194_304;

const wordCount = (text: string): number => text.split(/\s+/).filter((word) => word !== '').length;

/**
 * Reads the stamp of every entry (8 at a time) and reads and adapts the files whose stamp changed,
 * keeping the rest from `cache`; entries gone from the folder leave the cache. `progress` is told
 * after every 50 files and at the end. Answers the number of files per tag.
 */
export async function folderStatistics(
  entries: readonly ScanEntry[],
  cache: StatsCache,
  progress: (done: number, total: number) => void = () => {},
): Promise<Map<string, number>> {
  const present = new Set(entries.map((entry) => entry.relPath));
  for (const key of [...cache.keys()]) if (!present.has(key)) cache.delete(key);
  let next = 0;
  let done = 0;
  const one = async (entry: ScanEntry) => {
    const stamp = await entry.ref.stamp();
    const cached = cache.get(entry.relPath);
    if (stamp === null) {
      cache.delete(entry.relPath);
    } else if (!cached || cached.mtime !== stamp.mtime || cached.size !== stamp.size) {
      if (stamp.size > STATS_MAX_BYTES) {
        cache.set(entry.relPath, { tags: [], excerpt: '', mtime: stamp.mtime, size: stamp.size, words: 0 });
      } else {
        try {
          const adapted = adaptText(await entry.ref.read(), entry.ref.name);
          cache.set(entry.relPath, { tags: adapted.tags, excerpt: adapted.body.slice(0, 300), mtime: stamp.mtime, size: stamp.size, words: wordCount(adapted.body) });
        } catch {
          cache.delete(entry.relPath);
        }
      }
    }
    done += 1;
    if (done % STATS_PROGRESS_EVERY === 0 && done !== entries.length) progress(done, entries.length);
  };
  const worker = async () => {
    while (next < entries.length) {
      const entry = entries[next]!;
      next += 1;
      await one(entry);
    }
  };
  await Promise.all(Array.from({ length: Math.min(STATS_PARALLEL, entries.length) }, worker));
  progress(done, entries.length);
  const counts = new Map<string, number>();
  for (const stats of cache.values()) for (const tag of stats.tags) counts.set(tag, (counts.get(tag) ?? 0) + 1);
  return counts;
}

/** The list's rows: one note per file, titled by its name, with its cached excerpt and tags. */
export function folderRows(entries: readonly ScanEntry[], cache: StatsCache): NoteRecord[] {
  return entries.map((entry) => {
    const stats = cache.get(entry.relPath);
    const time = stats ? new Date(stats.mtime).toISOString() : '';
    return {
      id: entry.relPath,
      title: entry.ref.name.replace(MARKDOWN_NAME, ''),
      body: stats?.excerpt ?? '',
      tags: stats?.tags ?? [],
      createdAt: time,
      updatedAt: time,
      type: 'note',
      folderId: null,
      dirty: 0,
      deleted: 0,
      trashed: 0,
      starred: 0,
      locked: 0,
      pinProtected: 0,
    };
  });
}

/**
 * The entry a note link in `from` names: first a path relative to `from`'s folder, then one relative
 * to the folder's top, then any file of that name; with or without its extension, ignoring case.
 */
export function linkedEntry(target: string, entries: readonly ScanEntry[], from: ScanEntry | null): ScanEntry | null {
  const wanted = normalizeLinkTarget(target.split('#')[0]!.split('|')[0]!).replace(/\\/g, '/').toLowerCase();
  if (wanted === '') return null;
  const bare = (path: string) => path.toLowerCase().replace(MARKDOWN_NAME, '');
  const at = (path: string) => entries.find((entry) => entry.relPath.toLowerCase() === path || bare(entry.relPath) === bare(path));
  const besides = from && from.dir !== '' ? at((from.dir + wanted).toLowerCase()) : undefined;
  return besides ?? at(wanted) ?? entries.find((entry) => bare(entry.ref.name) === bare(wanted)) ?? null;
}

// ---------------------------------------------------------------------------------------------
// Into the encrypted notes.

export interface SaveToNotesDeps {
  listNotes(): Promise<NoteRecord[]>;
  createNote(title: string, body: string, tags: string[], type: string, trackers: NoteRecord['trackers'] | undefined): Promise<NoteRecord>;
  now(): Date;
}

export type SaveToNotesResult = { kind: 'exists' | 'saved'; id: string; title: string };

/** Copies the file into the notes through the importer's conversion, unless a live item already holds its text. The file is never changed. */
export async function saveFileToNotes(file: OpenedMarkdownFile, deps: SaveToNotesDeps): Promise<SaveToNotesResult> {
  const now = deps.now();
  const modified = file.stamp ? new Date(file.stamp.mtime).toISOString() : undefined;
  const { item } = markdownNote(file.raw, file.ref.name, '', modified, now.toISOString());
  const live = (await deps.listNotes()).find((note) => note.deleted !== 1 && note.trashed !== 1 && (note.body === item.body || note.body === file.raw));
  if (live) return { kind: 'exists', id: live.id, title: live.title };
  const made = await deps.createNote(item.title, item.body, item.tags, item.type ?? 'note', item.trackers);
  return { kind: 'saved', id: made.id, title: made.title };
}
