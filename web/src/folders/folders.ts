// The folder tree lives in the settings record rather than in the item table, so every operation
// here is a pure function from one tree to the next; the caller saves the result.

export interface Folder {
  id: string;
  name: string;
  parentId: string | null;
  order: number;
  updatedAt?: string;
  orderedAt?: string;
}
export interface FolderDeletion {
  id: string;
  deletedAt: string;
}
export interface FolderTree {
  folders: Folder[];
  deleted: FolderDeletion[];
}
export type FolderSortField = 'name' | 'entries' | 'custom';
export type FolderSortDir = 'asc' | 'desc';

export const FOLDER_NAME_MAX = 40;
export const UNFILED_FOLDER = '__unfiled__';
export const LAST_ORDER = 9_007_199_254_740_991;
export const DELETION_KEEP_MS = 15_552_000_000;
export const DELETION_MAX = 1000;
export const FIXED_FOLDER_IDS = {
  tessellarium: 'f01de001-0000-4000-8000-000000000004',
  markdown: 'f01de001-0000-4000-8000-000000000005',
  security: 'f01de001-0000-4000-8000-000000000006',
  travel: 'f01de001-0000-4000-8000-000000000001',
  team: 'f01de001-0000-4000-8000-000000000007',
  launch: 'f01de001-0000-4000-8000-000000000008',
} as const;

const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function cleanFolderName(text: string): string {
  return text.trim().replace(/\s+/g, ' ').slice(0, FOLDER_NAME_MAX);
}

function byId(folders: readonly Folder[]): Map<string, Folder> {
  return new Map(folders.map((folder) => [folder.id, folder]));
}

/** Levels from the folder up to the top; 0 when missing or when its parent chain loops. */
export function folderDepth(folders: readonly Folder[], id: string): number {
  const map = byId(folders);
  const seen = new Set<string>();
  let current = map.get(id);
  let depth = 0;
  while (current) {
    if (seen.has(current.id)) return 0;
    seen.add(current.id);
    depth += 1;
    if (current.parentId === null) return depth;
    current = map.get(current.parentId);
    if (!current) return 0;
  }
  return 0;
}

function bySiblingOrder(a: Folder, b: Folder): number {
  return a.order - b.order || collator.compare(a.name, b.name);
}

export function childFolders(folders: readonly Folder[], parent: string | null): Folder[] {
  return folders.filter((folder) => folder.parentId === parent).sort(bySiblingOrder);
}

export function folderAndDescendants(folders: readonly Folder[], id: string): Set<string> {
  const result = new Set<string>([id]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const folder of folders) {
      if (folder.parentId !== null && result.has(folder.parentId) && !result.has(folder.id)) {
        result.add(folder.id);
        grew = true;
      }
    }
  }
  return result;
}

/** A test for an item's folder id; the unfiled pseudo folder matches items without one. */
export function folderFilter(
  folders: readonly Folder[],
  id: string,
  withSubfolders: boolean,
): (folderId: string | null | undefined) => boolean {
  if (id === UNFILED_FOLDER) return (folderId) => !folderId;
  if (!withSubfolders) return (folderId) => folderId === id;
  const subtree = folderAndDescendants(folders, id);
  return (folderId) => !!folderId && subtree.has(folderId);
}

export function folderAncestors(folders: readonly Folder[], id: string): Folder[] {
  const map = byId(folders);
  const chain: Folder[] = [];
  const seen = new Set<string>([id]);
  let parentId = map.get(id)?.parentId ?? null;
  while (parentId !== null && !seen.has(parentId)) {
    const parent = map.get(parentId);
    if (!parent) break;
    chain.push(parent);
    seen.add(parentId);
    parentId = parent.parentId;
  }
  return chain;
}

export function folderPathNames(folders: readonly Folder[], id: string): string[] {
  const folder = byId(folders).get(id);
  if (!folder) return [];
  return [...folderAncestors(folders, id).reverse().map((parent) => parent.name), folder.name];
}

/** Path labels of every folder (or of those below the root, relative to it). */
export function folderLabels(folders: readonly Folder[], root: string | null): Map<string, string> {
  const labels = new Map<string, string>();
  const below = root === null ? null : folderAndDescendants(folders, root);
  for (const folder of folders) {
    if (below && (folder.id === root || !below.has(folder.id))) continue;
    let names = folderPathNames(folders, folder.id);
    if (root !== null) {
      const chain = [folder.id, ...folderAncestors(folders, folder.id).map((parent) => parent.id)];
      const rootIndex = chain.indexOf(root);
      names = names.slice(names.length - rootIndex);
    }
    labels.set(folder.id, names.length > 2 ? ['…', ...names.slice(-2)].join(' / ') : names.join(' / '));
  }
  return labels;
}

export function isValidParent(folders: readonly Folder[], parent: string | null): boolean {
  return parent === null || folderDepth(folders, parent) > 0;
}

export function canMoveFolder(folders: readonly Folder[], id: string, target: string | null): boolean {
  if (id === target) return false;
  if (target === null) return true;
  return !folderAndDescendants(folders, id).has(target) && isValidParent(folders, target);
}

export function nextOrder(folders: readonly Folder[], parent: string | null): number {
  const siblings = folders.filter((folder) => folder.parentId === parent && folder.order !== LAST_ORDER);
  return siblings.length === 0 ? 0 : Math.max(...siblings.map((folder) => folder.order)) + 1;
}

const nowIso = (now: number): string => new Date(now).toISOString();

export function createFolder(
  folders: readonly Folder[],
  name: string,
  parent: string | null,
  now: number = Date.now(),
): { folders: Folder[]; folder: Folder | null } {
  const cleaned = cleanFolderName(name);
  if (!cleaned || !isValidParent(folders, parent)) return { folders: [...folders], folder: null };
  const folder: Folder = {
    id: crypto.randomUUID(),
    name: cleaned,
    parentId: parent,
    order: nextOrder(folders, parent),
    updatedAt: nowIso(now),
  };
  return { folders: [...folders, folder], folder };
}

export function findFolderByName(folders: readonly Folder[], name: string, parent: string | null): Folder | null {
  const cleaned = cleanFolderName(name).toLowerCase();
  const under = parent !== null && byId(folders).has(parent) ? parent : null;
  return folders.find((folder) => folder.parentId === under && folder.name.toLowerCase() === cleaned) ?? null;
}

export function findOrCreateFolder(
  folders: readonly Folder[],
  name: string,
  parent: string | null,
  now: number = Date.now(),
): { folders: Folder[]; folder: Folder | null; created: boolean } {
  const found = findFolderByName(folders, name, parent);
  if (found) return { folders: [...folders], folder: found, created: false };
  const made = createFolder(folders, name, parent, now);
  return { ...made, created: made.folder !== null };
}

export function renameFolder(folders: readonly Folder[], id: string, name: string, now: number = Date.now()): Folder[] {
  const cleaned = cleanFolderName(name);
  if (!cleaned) return [...folders];
  return folders.map((folder) => (folder.id === id ? { ...folder, name: cleaned, updatedAt: nowIso(now) } : folder));
}

export function moveFolder(
  folders: readonly Folder[],
  id: string,
  target: string | null,
  now: number = Date.now(),
): Folder[] {
  if (!byId(folders).has(id) || !canMoveFolder(folders, id, target)) return [...folders];
  const order = nextOrder(folders, target);
  const at = nowIso(now);
  return folders.map((folder) =>
    folder.id === id ? { ...folder, parentId: target, order, updatedAt: at, orderedAt: at } : folder,
  );
}

export function reorderFolder(
  folders: Folder[],
  id: string,
  targetParent: string | null,
  orderedIds: readonly string[],
  now: number = Date.now(),
): Folder[] {
  const moving = byId(folders).get(id);
  if (!moving) return folders;
  const changesParent = moving.parentId !== targetParent;
  if (changesParent && !canMoveFolder(folders, id, targetParent)) return folders;
  const current = childFolders(folders, targetParent).filter((folder) => folder.id !== id);
  const allowed = new Set([id, ...current.map((folder) => folder.id)]);
  if (!orderedIds.includes(id) || new Set(orderedIds).size !== orderedIds.length) return folders;
  if (orderedIds.some((entry) => !allowed.has(entry))) return folders;

  const finalIds = [...orderedIds];
  const given = new Set(orderedIds);
  current.forEach((sibling, index) => {
    if (given.has(sibling.id)) return;
    const before = index === 0 ? undefined : current[index - 1];
    const at = before ? finalIds.indexOf(before.id) + 1 : 0;
    finalIds.splice(at, 0, sibling.id);
    given.add(sibling.id);
  });

  const at = nowIso(now);
  const positions = new Map(finalIds.map((entry, index) => [entry, index]));
  const oldSiblings = changesParent
    ? new Map(childFolders(folders, moving.parentId).filter((folder) => folder.id !== id).map((folder, index) => [folder.id, index]))
    : new Map<string, number>();
  let changed = false;
  const result = folders.map((folder) => {
    const position = positions.get(folder.id);
    if (folder.id === id) {
      const order = position ?? folder.order;
      if (!changesParent && order === folder.order) return folder;
      changed = true;
      return { ...folder, parentId: targetParent, order, updatedAt: at, orderedAt: at };
    }
    if (position !== undefined && position !== folder.order) {
      changed = true;
      return { ...folder, order: position, orderedAt: at };
    }
    const renumbered = oldSiblings.get(folder.id);
    if (renumbered !== undefined && renumbered !== folder.order) {
      changed = true;
      return { ...folder, order: renumbered, orderedAt: at };
    }
    return folder;
  });
  return changed ? result : folders;
}

export function deleteFolder(
  tree: FolderTree,
  id: string,
  withSubfolders: boolean,
  now: number = Date.now(),
): { tree: FolderTree; movedTo: string | null; removed: string[] } {
  const folder = byId(tree.folders).get(id);
  if (!folder) return { tree, movedTo: null, removed: [] };
  const removedSet = withSubfolders ? folderAndDescendants(tree.folders, id) : new Set([id]);
  const movedTo = folder.parentId;
  const at = nowIso(now);
  const kept = tree.folders.filter((entry) => !removedSet.has(entry.id));
  // The children moved up carry the deletion's stamps, so that a merge with a copy that still has
  // them under the deleted folder keeps them where they are now instead of dropping them to the top.
  const firstOrder = nextOrder(kept, movedTo);
  const moved = new Map(
    childFolders(tree.folders, id).map((child, index) => [child.id, firstOrder + index] as const),
  );
  const folders = kept.map((entry) => {
    const order = withSubfolders ? undefined : moved.get(entry.id);
    return order === undefined ? entry : { ...entry, parentId: movedTo, order, updatedAt: at, orderedAt: at };
  });
  const removed = [...removedSet];
  const deleted = normalizeDeletedFolders(
    [...removed.map((entry) => ({ id: entry, deletedAt: at })), ...tree.deleted.filter((record) => !removedSet.has(record.id))],
    now,
  );
  return { tree: { folders, deleted }, movedTo, removed };
}

export function itemCountsByFolder(items: Iterable<{ folderId?: string | null }>): Map<string, number> {
  const counts = new Map<string, number>();
  for (const item of items) {
    if (item.folderId) counts.set(item.folderId, (counts.get(item.folderId) ?? 0) + 1);
  }
  return counts;
}

export function subtreeCounts(folders: readonly Folder[], counts: ReadonlyMap<string, number>): Map<string, number> {
  const result = new Map<string, number>();
  for (const folder of folders) {
    let total = 0;
    for (const member of folderAndDescendants(folders, folder.id)) total += counts.get(member) ?? 0;
    result.set(folder.id, total);
  }
  return result;
}

export function mapImportedFolders(
  folders: readonly Folder[],
  imported: readonly Folder[],
  knownIds: ReadonlyMap<string, string>,
  root: string | null,
  now: number = Date.now(),
): { folders: Folder[]; idMap: Map<string, string>; created: string[] } {
  let list = [...folders];
  const idMap = new Map<string, string>();
  const created: string[] = [];
  const pending = [...imported];
  const importedIds = new Set(imported.map((folder) => folder.id));
  // Parents before children; a parent that never resolves (a loop) lets its children fall to the root.
  while (pending.length > 0) {
    let index = pending.findIndex(
      (folder) => folder.parentId === null || !importedIds.has(folder.parentId) || idMap.has(folder.parentId),
    );
    if (index < 0) index = 0;
    const folder = pending.splice(index, 1)[0];
    if (!folder) break;
    const known = knownIds.get(folder.id);
    if (known && list.some((entry) => entry.id === known)) {
      idMap.set(folder.id, known);
      continue;
    }
    const parent = folder.parentId !== null ? (idMap.get(folder.parentId) ?? root) : root;
    const same = list.find((entry) => entry.parentId === parent && entry.name === folder.name);
    if (same) {
      idMap.set(folder.id, same.id);
      continue;
    }
    const made = createFolder(list, folder.name, parent, now);
    if (made.folder) {
      list = made.folders;
      idMap.set(folder.id, made.folder.id);
      created.push(made.folder.id);
    }
  }
  return { folders: list, idMap, created };
}

export function pruneEmptyFolders(
  tree: FolderTree,
  candidates: Iterable<string>,
  keep: ReadonlySet<string>,
  now: number = Date.now(),
): FolderTree {
  const remaining = new Set(candidates);
  let current = tree;
  let removedAny = true;
  while (removedAny) {
    removedAny = false;
    for (const id of remaining) {
      if (keep.has(id) || current.folders.some((folder) => folder.parentId === id)) continue;
      if (!current.folders.some((folder) => folder.id === id)) {
        remaining.delete(id);
        continue;
      }
      current = deleteFolder(current, id, false, now).tree;
      remaining.delete(id);
      removedAny = true;
    }
  }
  return current;
}

const nonEmptyText = (value: unknown): value is string => typeof value === 'string' && value.length > 0;

export function normalizeFolders(list: unknown): Folder[] {
  if (!Array.isArray(list)) return [];
  const seen = new Set<string>();
  const kept: Folder[] = [];
  for (const entry of list) {
    if (!isRecord(entry) || !nonEmptyText(entry.id) || seen.has(entry.id)) continue;
    const name = typeof entry.name === 'string' ? cleanFolderName(entry.name) : '';
    if (!name) continue;
    seen.add(entry.id);
    const folder: Folder = {
      id: entry.id,
      name,
      parentId: nonEmptyText(entry.parentId) ? entry.parentId : null,
      order: typeof entry.order === 'number' && Number.isFinite(entry.order) ? entry.order : LAST_ORDER,
    };
    if (nonEmptyText(entry.updatedAt)) folder.updatedAt = entry.updatedAt;
    if (nonEmptyText(entry.orderedAt)) folder.orderedAt = entry.orderedAt;
    kept.push(folder);
  }
  for (const folder of kept) {
    if (folder.parentId !== null && !seen.has(folder.parentId)) folder.parentId = null;
  }
  // Cut every loop loose: a folder whose chain returns to itself is a loop member.
  const map = byId(kept);
  const inLoop = new Set<string>();
  for (const folder of kept) {
    const chain: string[] = [];
    const position = new Map<string, number>();
    let current: Folder | undefined = folder;
    while (current && current.parentId !== null && !inLoop.has(current.id)) {
      if (position.has(current.id)) {
        for (const member of chain.slice(position.get(current.id))) inLoop.add(member);
        break;
      }
      position.set(current.id, chain.length);
      chain.push(current.id);
      current = map.get(current.parentId);
    }
  }
  for (const folder of kept) if (inLoop.has(folder.id)) folder.parentId = null;
  return kept;
}

export function normalizeDeletedFolders(list: unknown, now: number = Date.now()): FolderDeletion[] {
  if (!Array.isArray(list)) return [];
  const seen = new Set<string>();
  const kept: { id: string; deletedAt: string; time: number }[] = [];
  for (const entry of list) {
    if (!isRecord(entry) || !nonEmptyText(entry.id) || seen.has(entry.id)) continue;
    seen.add(entry.id);
    if (typeof entry.deletedAt !== 'string') continue;
    const time = Date.parse(entry.deletedAt);
    if (Number.isNaN(time) || now - time > DELETION_KEEP_MS) continue;
    kept.push({ id: entry.id, deletedAt: entry.deletedAt, time });
  }
  kept.sort((a, b) => b.time - a.time);
  return kept.slice(0, DELETION_MAX).map(({ id, deletedAt }) => ({ id, deletedAt }));
}

export function mergeFolderTrees(local: FolderTree, server: FolderTree, preference: string, now: number = Date.now()): FolderTree {
  const deletions = new Map<string, FolderDeletion>();
  for (const record of [...server.deleted, ...local.deleted]) {
    const existing = deletions.get(record.id);
    if (!existing || Date.parse(record.deletedAt) > Date.parse(existing.deletedAt)) deletions.set(record.id, record);
  }
  const merged = new Map<string, Folder>(server.folders.map((folder) => [folder.id, folder]));
  for (const mine of local.folders) {
    const theirs = merged.get(mine.id);
    if (!theirs) {
      merged.set(mine.id, mine);
      continue;
    }
    const localWins =
      mine.updatedAt !== undefined || theirs.updatedAt !== undefined
        ? (mine.updatedAt ?? '') > (theirs.updatedAt ?? '')
        : preference === 'local';
    let winner = localWins ? mine : theirs;
    const loser = localWins ? theirs : mine;
    if (loser.parentId === winner.parentId && (loser.orderedAt ?? '') > (winner.orderedAt ?? '')) {
      winner = { ...winner, order: loser.order };
      if (loser.orderedAt !== undefined) winner.orderedAt = loser.orderedAt;
    }
    merged.set(mine.id, winner);
  }
  const folders = [...merged.values()].filter((folder) => !deletions.has(folder.id));
  return { folders: normalizeFolders(folders), deleted: normalizeDeletedFolders([...deletions.values()], now) };
}

export function sameFolderTree(a: FolderTree, b: FolderTree): boolean {
  const folderKey = (folder: Folder): string =>
    JSON.stringify([folder.id, folder.name, folder.parentId, folder.order, folder.updatedAt ?? null, folder.orderedAt ?? null]);
  if (a.folders.length !== b.folders.length || a.deleted.length !== b.deleted.length) return false;
  return (
    a.folders.every((folder, index) => b.folders[index] !== undefined && folderKey(folder) === folderKey(b.folders[index])) &&
    a.deleted.every((record, index) => b.deleted[index]?.id === record.id && b.deleted[index]?.deletedAt === record.deletedAt)
  );
}

export function addMissingFolders(
  tree: FolderTree,
  folders: readonly Folder[],
): { tree: FolderTree; added: number; skippedDeleted: number } {
  const existing = new Set(tree.folders.map((folder) => folder.id));
  const deleted = new Set(tree.deleted.map((record) => record.id));
  const additions: Folder[] = [];
  let skippedDeleted = 0;
  for (const folder of folders) {
    if (existing.has(folder.id)) continue;
    if (deleted.has(folder.id)) {
      skippedDeleted += 1;
      continue;
    }
    existing.add(folder.id);
    additions.push(folder);
  }
  return { tree: { folders: [...tree.folders, ...additions], deleted: tree.deleted }, added: additions.length, skippedDeleted };
}

/** A comparator for folder lists, or null when the stored custom order applies. */
export function folderSorter(
  field: FolderSortField,
  dir: FolderSortDir,
  counts: ReadonlyMap<string, number>,
): ((a: Folder, b: Folder) => number) | null {
  if (field === 'custom') return null;
  if (field === 'entries') {
    return (a, b) => {
      const difference = (counts.get(a.id) ?? 0) - (counts.get(b.id) ?? 0);
      return (dir === 'desc' ? -difference : difference) || collator.compare(a.name, b.name);
    };
  }
  return (a, b) => (dir === 'desc' ? -1 : 1) * collator.compare(a.name, b.name);
}

/** The one tag order: locale collation ignoring case and accents, numeric, with a code-unit tie-break. */
export function compareTags(a: string, b: string): number {
  const collated = collator.compare(a, b);
  if (collated !== 0) return collated;
  return a < b ? -1 : a > b ? 1 : 0;
}

export function sortTags(tags: Iterable<string>): string[] {
  return [...tags].sort(compareTags);
}
