// One import from converted items to stored rows: folders merged into the library, tag options,
// oversize notes split, pictures and files stored by content, and the write itself. Folders this
// run created are removed again whenever the notes were not written.
import type { Folder } from '../folders/folders';
import { cleanTag } from '../notes/tags';
import { applyImport, type ApplyResult, type StagedBlob } from './applyImport';
import { importBlobs, type BlobWords, type PictureResizer } from './importBlobs';
import type { ImportItem, ParsedImport } from './importTypes';
import { isOversize, splitOversizeItem, type SplitWords } from './splitter';

export type RunOptions = {
  target: string | null;
  targetMade?: boolean;
  folderTags?: boolean;
  browserTags?: boolean;
  splitOversize?: boolean;
  dropContactPhotos?: boolean;
  sourceTag?: string | null;
  space?: string | null;
};

export type RunCallbacks = {
  mergeFolders?: (folders: Folder[], originalFolderIds: Record<string, string>, parentId: string | null, space: string) => { created: string[]; idMap: Map<string, string> } | Promise<{ created: string[]; idMap: Map<string, string> }>;
  undoFolders?: (created: string[]) => void | Promise<void>;
  applySettings?: (settings: Record<string, unknown>, idMap: Map<string, string>) => void | Promise<void>;
  applyTagColors?: (colors: Map<string, string>) => void | Promise<void>;
  blobsStored?: () => void;
  media?: { start?: () => void; progress?: (text: string) => void; end?: () => void };
};

export type RunWords = SplitWords & BlobWords & { colorName: (key: string) => string };

export type RunResult =
  | { kind: 'written'; result: ApplyResult; mediaError: string | null }
  | { kind: 'refused'; errors: string[] }
  | { kind: 'failed'; error: unknown; written: boolean };

const addTags = (tags: readonly string[], extra: Iterable<string>): string[] => {
  const out = [...tags];
  for (const tag of extra) if (tag !== '' && !out.includes(tag)) out.push(tag);
  return out;
};

function withoutContactPhoto(item: ImportItem): ImportItem {
  if (item.type !== 'contact') return item;
  try {
    const body: unknown = JSON.parse(item.body);
    if (typeof body !== 'object' || body === null || !('photo' in body)) return item;
    const { photo: _photo, ...rest } = body as Record<string, unknown>;
    return { ...item, body: JSON.stringify(rest) };
  } catch {
    return item;
  }
}

/** Runs one import; never throws. */
export async function runImport(
  parsed: ParsedImport,
  options: RunOptions,
  callbacks: RunCallbacks,
  words: RunWords,
  resize?: PictureResizer,
): Promise<RunResult> {
  const created: string[] = options.targetMade && options.target ? [options.target] : [];
  let written = false;
  const undo = async () => {
    if (created.length > 0) await callbacks.undoFolders?.(created);
  };
  try {
    let items = parsed.notes.map((item) => ({ ...item, tags: [...(item.tags ?? [])] }));
    let idMap = new Map<string, string>();
    const folders = parsed.folders ?? [];
    if (folders.length > 0 && callbacks.mergeFolders) {
      const space = options.space ?? 'personal';
      const merged = await callbacks.mergeFolders(folders, parsed.originalFolderIds ?? {}, options.target, space);
      created.push(...merged.created);
      idMap = merged.idMap;
      items = items.map((item) => {
        const folderId = item.folderId ? (idMap.get(item.folderId) ?? null) : null;
        const tags = options.folderTags && parsed.source !== 'tessellarium' ? addTags(item.tags, (item.folderPath ?? []).map(cleanTag)) : item.tags;
        return { ...item, folderId, tags };
      });
    }
    items = items.map((item) => (item.folderId ? item : { ...item, folderId: options.target }));
    if (options.browserTags) items = items.map((item) => (item.browserTags?.length ? { ...item, tags: addTags(item.tags, item.browserTags.map(cleanTag)) } : item));
    const tagColors = new Map<string, string>();
    items = items.map((item) => {
      if (!item.colorKey) return item;
      const tag = cleanTag(words.colorName(item.colorKey));
      if (tag === '') return item;
      tagColors.set(tag, item.colorKey);
      return { ...item, tags: addTags(item.tags, [tag]) };
    });
    if (options.splitOversize) items = items.flatMap((item) => (isOversize(item) ? splitOversizeItem(item, words) : [item]));
    let blobs = parsed.blobs ?? new Map();
    if (options.dropContactPhotos) {
      blobs = new Map([...blobs].filter(([, blob]) => blob.ceiling !== 'contact'));
      items = items.map(withoutContactPhoto);
    }
    let staged: StagedBlob[] = [];
    let mediaError: string | null = null;
    if (blobs.size > 0) {
      callbacks.media?.start?.();
      try {
        const stored = await importBlobs(blobs, items, (text) => callbacks.media?.progress?.(text), words, resize);
        items = stored.notes;
        staged = stored.staged;
      } catch (error) {
        mediaError = error instanceof Error ? error.message : String(error);
      } finally {
        callbacks.media?.end?.();
      }
    }
    const result = await applyImport(items, options.sourceTag ?? null, staged);
    if (result.errors.length > 0) {
      await undo();
      return { kind: 'refused', errors: result.errors };
    }
    written = true;
    if (parsed.settings) await callbacks.applySettings?.(parsed.settings, idMap);
    if (tagColors.size > 0) await callbacks.applyTagColors?.(tagColors);
    if (staged.length > 0) callbacks.blobsStored?.();
    return { kind: 'written', result, mediaError };
  } catch (error) {
    if (!written) {
      try {
        await undo();
      } catch {
        // the run's error is the one to show; an empty folder left behind is harmless
      }
    }
    return { kind: 'failed', error, written };
  }
}
