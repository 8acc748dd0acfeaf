// The sidebar's folder tree flattened into the rows it draws: each folder under its parent, in the
// user's folder order, children shown only under expanded folders. Which folders are expanded is a
// device preference; ids of folders that no longer exist are dropped when it is read.
import { childFolders, folderSorter, itemCountsByFolder, subtreeCounts, type Folder, type FolderSortDir, type FolderSortField } from '../folders/folders';
import { readJson, writeText } from '../core/storage';

export const FOLDER_TOGGLES_KEY = 'tessellarium.folderToggles';

export interface FolderRow {
  folder: Folder;
  depth: number;
  hasChildren: boolean;
  expanded: boolean;
  /** Items in the folder and every folder below it. */
  count: number;
}

export function readFolderToggles(): Set<string> {
  const value = readJson(FOLDER_TOGGLES_KEY);
  return new Set(Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string' && entry !== '') : []);
}

export function writeFolderToggles(expanded: ReadonlySet<string>, folders: readonly Folder[]): void {
  const known = new Set(folders.map((folder) => folder.id));
  writeText(FOLDER_TOGGLES_KEY, JSON.stringify([...expanded].filter((id) => known.has(id))));
}

export function folderRows(
  folders: readonly Folder[],
  items: Iterable<{ folderId?: string | null; trashed?: number; deleted?: number }>,
  expanded: ReadonlySet<string>,
  sort: { field: FolderSortField; dir: FolderSortDir },
): FolderRow[] {
  const live = [...items].filter((item) => item.trashed !== 1 && item.deleted !== 1);
  const counts = subtreeCounts(folders, itemCountsByFolder(live));
  const compare = folderSorter(sort.field, sort.dir, counts);
  const rows: FolderRow[] = [];
  // A parent chain that loops would otherwise recurse for ever; each folder is drawn once.
  const drawn = new Set<string>();
  const walk = (parent: string | null, depth: number) => {
    const children = childFolders(folders, parent);
    if (compare) children.sort(compare);
    for (const folder of children) {
      if (drawn.has(folder.id)) continue;
      drawn.add(folder.id);
      const hasChildren = folders.some((other) => other.parentId === folder.id && other.id !== folder.id);
      const open = hasChildren && expanded.has(folder.id);
      rows.push({ folder, depth, hasChildren, expanded: open, count: counts.get(folder.id) ?? 0 });
      if (open) walk(folder.id, depth + 1);
    }
  };
  walk(null, 0);
  return rows;
}
