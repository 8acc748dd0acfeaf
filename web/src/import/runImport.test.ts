import { beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '../db/database';
import { mapImportedFolders, pruneEmptyFolders, type Folder } from '../folders/folders';
import type { ImportItem, ParsedImport } from './importTypes';
import { runImport, type RunCallbacks, type RunWords } from './runImport';

const words: RunWords = {
  untitled: 'Untitled', part: (title, index, total) => `${title} (${index}/${total})`, continued: (link) => `Continued in ${link}`,
  progress: (done, total) => `${done}/${total}`, updating: 'updating', colorName: (key) => `#${key[0]!.toUpperCase()}${key.slice(1)}`,
};
const item = (extra: Partial<ImportItem> = {}): ImportItem => ({ title: 'T', body: 'B', tags: [], createdAt: '2025-01-01T00:00:00Z', updatedAt: '2025-01-01T00:00:00Z', ...extra });
const imported: Folder[] = [
  { id: 'src-a', name: 'Recipes', parentId: null, order: 0 },
  { id: 'src-b', name: 'Cakes', parentId: 'src-a', order: 0 },
];

/** A library folder tree the callbacks change as the notes view's settings would. */
function library(start: Folder[] = []) {
  let folders = start;
  const callbacks: RunCallbacks = {
    mergeFolders: (incoming, _original, parent) => {
      const merged = mapImportedFolders(folders, incoming, new Map(), parent);
      folders = merged.folders;
      return { created: merged.created, idMap: merged.idMap };
    },
    undoFolders: (created) => {
      folders = pruneEmptyFolders({ folders, deleted: [] }, created, new Set()).folders;
    },
  };
  return { callbacks, folders: () => folders };
}

const parsed = (notes: ImportItem[], folders: Folder[] = []): ParsedImport => ({ source: 'test', notes, warnings: [], transforms: [], folders });

beforeEach(async () => {
  await Promise.all(db.tables.map((table) => table.clear()));
});

describe('runImport', () => {
  it('nests the import\'s folders under the target, files loose items into it, and tags by folder on request', async () => {
    const lib = library([{ id: 'target', name: 'Imported', parentId: null, order: 0 }]);
    const run = await runImport(
      parsed([item({ title: 'Sponge', folderId: 'src-b', folderPath: ['Recipes', 'Cakes'] }), item({ title: 'Loose', colorKey: 'red' })], imported),
      { target: 'target', folderTags: true, sourceTag: 'src' },
      lib.callbacks,
      words,
    );
    expect(run.kind).toBe('written');
    const cakes = lib.folders().find((folder) => folder.name === 'Cakes')!;
    expect(lib.folders().find((folder) => folder.id === cakes.parentId)?.parentId).toBe('target');
    const notes = await db.notes.toArray();
    expect(notes.find((note) => note.title === 'Sponge')).toMatchObject({ folderId: cakes.id, tags: ['Recipes', 'Cakes', 'src'] });
    expect(notes.find((note) => note.title === 'Loose')).toMatchObject({ folderId: 'target', tags: ['Red', 'src'] });
  });

  it('removes the folders it made, and a target made for it, when the write is refused', async () => {
    const lib = library([{ id: 'made', name: 'Test', parentId: null, order: 0 }, { id: 'kept', name: 'Old', parentId: null, order: 1 }]);
    const poisoned = item({ trackers: { bad: () => 1 } as unknown as Record<string, unknown>, folderId: 'src-b' });
    const run = await runImport(parsed([item(), poisoned], imported), { target: 'made', targetMade: true }, lib.callbacks, words);
    expect(run.kind).toBe('refused');
    expect(lib.folders().map((folder) => folder.id)).toEqual(['kept']);
    expect(await db.notes.count()).toBe(0);
  });

  it('drops contact photos on request, and counts a failed media step without stopping the write', async () => {
    const contact = item({ type: 'contact', body: JSON.stringify({ photo: 'p.png', uid: 'x' }) });
    const blobs = new Map([['p.png', { name: 'p.png', data: new Uint8Array([1]), ceiling: 'contact' as const }]]);
    const media = { start: vi.fn(), end: vi.fn() };
    const dropped = await runImport({ ...parsed([contact]), blobs }, { target: null, dropContactPhotos: true }, { media }, words);
    expect(dropped.kind).toBe('written');
    expect(media.start).not.toHaveBeenCalled();
    expect(JSON.parse((await db.notes.toArray())[0]!.body)).toEqual({ uid: 'x' });

    const failing = await runImport({ ...parsed([item({ body: '![](p.png)' })]), blobs }, { target: null }, { media }, words, async () => {
      throw new Error('no decoder');
    });
    expect(failing).toMatchObject({ kind: 'written', mediaError: 'no decoder' });
    expect(media.end).toHaveBeenCalledTimes(1);
  });
});
