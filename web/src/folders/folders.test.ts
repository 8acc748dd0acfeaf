import { describe, expect, it } from 'vitest';
import {
  canMoveFolder,
  cleanFolderName,
  compareTags,
  createFolder,
  deleteFolder,
  folderDepth,
  folderLabels,
  LAST_ORDER,
  mergeFolderTrees,
  moveFolder,
  normalizeDeletedFolders,
  normalizeFolders,
  reorderFolder,
  sortTags,
  subtreeCounts,
  type Folder,
  type FolderTree,
} from './folders';

const NOW = Date.parse('2026-06-01T00:00:00.000Z');
const folder = (id: string, parentId: string | null, order = 0, extra: Partial<Folder> = {}): Folder => ({
  id,
  name: id.toUpperCase(),
  parentId,
  order,
  ...extra,
});
// a > b > c, d at the top
const tree: Folder[] = [folder('a', null, 0), folder('b', 'a', 0), folder('c', 'b', 0), folder('d', null, 1)];

describe('folder names and shape', () => {
  it('cleans names to forty characters with folded white space', () => {
    expect(cleanFolderName(`  ${'x'.repeat(45)}  `)).toHaveLength(40);
    expect(cleanFolderName(' Work \t\n plans ')).toBe('Work plans');
    expect(createFolder(tree, '   ', null, NOW).folder).toBeNull();
    expect(createFolder(tree, 'New', 'missing', NOW).folder).toBeNull();
    const made = createFolder(tree, 'New', 'a', NOW).folder;
    expect(made).toMatchObject({ name: 'New', parentId: 'a', order: 1, updatedAt: '2026-06-01T00:00:00.000Z' });
  });

  it('normalises loops, dangling parents, duplicates and missing orders', () => {
    const list = normalizeFolders([
      { id: 'x', name: 'X', parentId: 'y', order: 1 },
      { id: 'y', name: 'Y', parentId: 'x', order: 2 },
      { id: 'z', name: 'Z', parentId: 'ghost' },
      { id: 'x', name: 'duplicate', parentId: null, order: 0 },
      { id: 'w', name: '   ', parentId: null, order: 0 },
      { id: 'v', name: 'V', parentId: 'z', order: 3 },
      'junk',
    ]);
    expect(list.map((entry) => [entry.id, entry.parentId])).toEqual([
      ['x', null],
      ['y', null],
      ['z', null],
      ['v', 'z'],
    ]);
    expect(list.find((entry) => entry.id === 'z')?.order).toBe(LAST_ORDER);
  });

  it('measures depth, refusing loops, and labels deep paths with an ellipsis', () => {
    expect(folderDepth(tree, 'c')).toBe(3);
    expect(folderDepth([folder('p', 'q'), folder('q', 'p')], 'p')).toBe(0);
    const labels = folderLabels(tree, null);
    expect(labels.get('c')).toBe('… / B / C');
    expect(labels.get('b')).toBe('A / B');
    expect(folderLabels(tree, 'a').get('c')).toBe('B / C');
    expect(folderLabels(tree, 'a').has('a')).toBe(false);
  });

  it('counts subtrees', () => {
    const counts = subtreeCounts(tree, new Map([['a', 1], ['b', 2], ['c', 4], ['d', 8]]));
    expect(Object.fromEntries(counts)).toEqual({ a: 7, b: 6, c: 4, d: 8 });
  });
});

describe('moving and reordering', () => {
  it('refuses to move a folder into its own subtree or onto itself', () => {
    expect(canMoveFolder(tree, 'a', 'c')).toBe(false);
    expect(canMoveFolder(tree, 'a', 'a')).toBe(false);
    expect(moveFolder(tree, 'a', 'c', NOW)).toEqual(tree);
    const moved = moveFolder(tree, 'c', 'd', NOW).find((entry) => entry.id === 'c');
    expect(moved).toMatchObject({ parentId: 'd', order: 0, orderedAt: '2026-06-01T00:00:00.000Z' });
  });

  it('reorders siblings, keeping unnamed siblings after their predecessor', () => {
    const list = [folder('a', null, 0), folder('b', null, 1), folder('c', null, 2), folder('d', null, 3)];
    const result = reorderFolder(list, 'd', null, ['d', 'a', 'c'], NOW);
    // b was after a and is not named, so it stays right after a
    expect(result.map((entry) => [entry.id, entry.order])).toEqual([
      ['a', 1],
      ['b', 2],
      ['c', 3],
      ['d', 0],
    ]);
    expect(result.find((entry) => entry.id === 'b')?.orderedAt).toBe('2026-06-01T00:00:00.000Z');
    expect(reorderFolder(list, 'a', null, ['a', 'b', 'c', 'd'], NOW)).toBe(list);
    expect(reorderFolder(list, 'a', null, ['a', 'a'], NOW)).toBe(list);
    expect(reorderFolder(list, 'a', null, ['b', 'c'], NOW)).toBe(list);
  });

  it('renumbers the old siblings when a folder changes parent', () => {
    const list = [folder('p', null, 0), folder('x', 'p', 0), folder('y', 'p', 1), folder('z', 'p', 2), folder('q', null, 1)];
    const result = reorderFolder(list, 'x', 'q', ['x'], NOW);
    expect(result.find((entry) => entry.id === 'x')).toMatchObject({ parentId: 'q', order: 0 });
    expect(result.filter((entry) => entry.parentId === 'p').map((entry) => entry.order)).toEqual([0, 1]);
  });
});

describe('deleting', () => {
  const base: FolderTree = { folders: tree, deleted: [] };
  it('moves the children of a folder deleted alone up to its parent', () => {
    const result = deleteFolder(base, 'b', false, NOW);
    expect(result.movedTo).toBe('a');
    expect(result.removed).toEqual(['b']);
    // c takes the next order under a, stamped as moved.
    expect(result.tree.folders.find((entry) => entry.id === 'c')).toMatchObject({
      parentId: 'a',
      order: 0,
      updatedAt: '2026-06-01T00:00:00.000Z',
      orderedAt: '2026-06-01T00:00:00.000Z',
    });
    const crowded = deleteFolder({ folders: [...tree, folder('e', 'a', 3), folder('f', 'b', 1)], deleted: [] }, 'b', false, NOW);
    expect(crowded.tree.folders.filter((entry) => entry.parentId === 'a').map((entry) => [entry.id, entry.order])).toEqual([
      ['c', 4],
      ['e', 3],
      ['f', 5],
    ]);
    expect(result.tree.deleted).toEqual([{ id: 'b', deletedAt: '2026-06-01T00:00:00.000Z' }]);
  });

  it('records every folder of a deleted subtree', () => {
    const result = deleteFolder(base, 'a', true, NOW);
    expect(result.tree.folders.map((entry) => entry.id)).toEqual(['d']);
    expect(result.tree.deleted.map((record) => record.id).sort()).toEqual(['a', 'b', 'c']);
  });

  it('keeps deletion records for 180 days, newest first', () => {
    const day = 86_400_000;
    const records = normalizeDeletedFolders(
      [
        { id: 'old', deletedAt: new Date(NOW - 181 * day).toISOString() },
        { id: 'kept', deletedAt: new Date(NOW - 179 * day).toISOString() },
        { id: 'new', deletedAt: new Date(NOW - day).toISOString() },
        { id: 'bad', deletedAt: 'not a date' },
      ],
      NOW,
    );
    expect(records.map((record) => record.id)).toEqual(['new', 'kept']);
  });
});

describe('merging two trees', () => {
  it('keeps the later rename or move, and the later order when the parent agrees', () => {
    const local: FolderTree = {
      folders: [folder('a', null, 5, { name: 'Renamed', updatedAt: '2026-05-02T00:00:00.000Z', orderedAt: '2026-05-01T00:00:00.000Z' })],
      deleted: [],
    };
    const server: FolderTree = {
      folders: [folder('a', null, 9, { updatedAt: '2026-05-01T00:00:00.000Z', orderedAt: '2026-05-03T00:00:00.000Z' })],
      deleted: [],
    };
    const merged = mergeFolderTrees(local, server, 'remote', NOW).folders[0];
    expect(merged).toMatchObject({ name: 'Renamed', order: 9, orderedAt: '2026-05-03T00:00:00.000Z' });
  });

  it.each([
    ['local', 'Mine'],
    ['remote', 'Theirs'],
  ])('without times decides by the preference (%s)', (preference, name) => {
    const local: FolderTree = { folders: [{ id: 'a', name: 'Mine', parentId: null, order: 0 }], deleted: [] };
    const server: FolderTree = { folders: [{ id: 'a', name: 'Theirs', parentId: null, order: 0 }], deleted: [] };
    expect(mergeFolderTrees(local, server, preference, NOW).folders[0]?.name).toBe(name);
  });

  // Two copies of a > b > c, each stamped at T0; one device deletes b alone at T1 while the other
  // renames a at T2.
  const T0 = '2026-05-01T00:00:00.000Z';
  const stamped = (id: string, parentId: string | null): Folder => folder(id, parentId, 0, { updatedAt: T0, orderedAt: T0 });
  const abc: FolderTree = { folders: [stamped('a', null), stamped('b', 'a'), stamped('c', 'b')], deleted: [] };
  const bDeleted = deleteFolder(abc, 'b', false, Date.parse('2026-05-02T00:00:00.000Z')).tree;
  const aRenamed: FolderTree = {
    folders: abc.folders.map((entry) => (entry.id === 'a' ? { ...entry, name: 'Renamed', updatedAt: '2026-05-03T00:00:00.000Z' } : entry)),
    deleted: [],
  };
  it.each([
    {
      name: 'a folder deleted on the other device stays deleted',
      local: { folders: [folder('a', null), folder('b', 'a')], deleted: [] },
      server: { folders: [folder('b', null)], deleted: [{ id: 'a', deletedAt: '2026-05-30T00:00:00.000Z' }] },
      parents: [['b', null]],
    },
    { name: 'children of a folder deleted alone stay under its parent (deleted here)', local: bDeleted, server: aRenamed, parents: [['a', null], ['c', 'a']] },
    { name: 'children of a folder deleted alone stay under its parent (deleted there)', local: aRenamed, server: bDeleted, parents: [['a', null], ['c', 'a']] },
  ])('$name', ({ local, server, parents }) => {
    const merged = mergeFolderTrees(local as FolderTree, server as FolderTree, 'local', NOW);
    expect(merged.folders.map((entry) => [entry.id, entry.parentId])).toEqual(parents);
    expect(merged.deleted.map((record) => record.id)).toEqual([parents.length === 1 ? 'a' : 'b']);
  });

  it('the rename survives a merge with the deletion', () => {
    expect(mergeFolderTrees(bDeleted, aRenamed, 'local', NOW).folders.find((entry) => entry.id === 'a')?.name).toBe('Renamed');
  });
});

describe('tag order', () => {
  it('orders numerically and ignores case and accents, with a total tie-break', () => {
    expect(sortTags(['item10', 'Item2', 'école', 'ecole', 'Zebra'])).toEqual(['ecole', 'école', 'Item2', 'item10', 'Zebra']);
    expect(compareTags('Tag', 'tag')).not.toBe(0);
  });
});
