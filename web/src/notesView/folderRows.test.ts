import { beforeEach, describe, expect, it } from 'vitest';
import type { Folder } from '../folders/folders';
import { FOLDER_TOGGLES_KEY, folderRows, readFolderToggles, writeFolderToggles } from './folderRows';

const folder = (id: string, name: string, parentId: string | null, order = 0): Folder => ({ id, name, parentId, order });
const tree = [
  folder('work', 'Work', null, 2),
  folder('home', 'Home', null, 1),
  folder('plans', 'Plans', 'work', 0),
  folder('archive', 'Archive', 'work', 1),
  folder('old', 'Old', 'archive', 0),
];
const items = [
  { folderId: 'old' },
  { folderId: 'old' },
  { folderId: 'plans' },
  { folderId: 'home' },
  { folderId: 'home', trashed: 1 },
];
const shape = (rows: ReturnType<typeof folderRows>) => rows.map((row) => `${'  '.repeat(row.depth)}${row.folder.name}:${row.count}${row.hasChildren ? (row.expanded ? '-' : '+') : ''}`);

describe('folder rows', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['collapsed, by name', new Set<string>(), { field: 'name', dir: 'asc' }, ['Home:1', 'Work:3+']],
    ['one level open, custom order', new Set(['work']), { field: 'custom', dir: 'asc' }, ['Home:1', 'Work:3-', '  Plans:1', '  Archive:2+']],
    ['two levels open, by name descending', new Set(['work', 'archive']), { field: 'name', dir: 'desc' }, ['Work:3-', '  Plans:1', '  Archive:2-', '    Old:2', 'Home:1']],
    ['by entries, largest first', new Set(['work']), { field: 'entries', dir: 'desc' }, ['Work:3-', '  Archive:2+', '  Plans:1', 'Home:1']],
    ['an open folder under a closed one stays hidden', new Set(['archive']), { field: 'name', dir: 'asc' }, ['Home:1', 'Work:3+']],
  ] as const)('%s', (_name, expanded, sort, expected) => {
    expect(shape(folderRows(tree, items, expanded, sort))).toEqual(expected);
  });

  it('draws a folder whose parent chain loops at most once and never hangs', () => {
    const looped = [folder('a', 'A', 'b'), folder('b', 'B', 'a'), folder('top', 'Top', null)];
    expect(shape(folderRows(looped, [], new Set(['a', 'b']), { field: 'name', dir: 'asc' }))).toEqual(['Top:0']);
  });

  it('keeps the expanded set across a reload, dropping folders that are gone and junk entries', () => {
    writeFolderToggles(new Set(['work', 'gone']), tree);
    expect([...readFolderToggles()]).toEqual(['work']);
    localStorage.setItem(FOLDER_TOGGLES_KEY, '["home", 4, "", null]');
    expect([...readFolderToggles()]).toEqual(['home']);
    localStorage.setItem(FOLDER_TOGGLES_KEY, '{not json');
    expect(readFolderToggles().size).toBe(0);
  });
});
