// What an import asks of the rest of the app: the folder tree in the settings record (merge, find
// or create the target, undo), tag colours, the import hint, the list reload and the usage row.
import { serviceClient } from '../app/signInProvider';
import { demoMode } from '../core/demoMode';
import { db } from '../db/database';
import { createFolder, mapImportedFolders, pruneEmptyFolders, type Folder } from '../folders/folders';
import { seedTagColors } from '../itemStyles/itemStyles';
import { normalizeFactors } from '../trackers/trackerSettings';
import { mergeImportedFactors, type Factor } from '../trackers/factorsAndHabits';
import { loadLocalSettings, updateSettings } from '../settings/settingsStore';
import { assignImportedFolderSpaces, folderSpace, isSpaceId, readActiveSpace, setFolderSpace, type SpaceId } from '../spaces/spaces';
import { announceNotesWritten } from '../notes/notesWritten';
import type { RunCallbacks } from './runImport';

/** The space new folders go to: the open one, or the personal space while all spaces show. */
export function openSpace(): SpaceId {
  const space = readActiveSpace(demoMode);
  return isSpaceId(space) ? space : 'personal';
}

/** The top-level folder named after the source in the open space, made when missing; `made` tells whether this call made it. */
export function findOrCreateTopFolder(name: string, space: SpaceId): { id: string; made: boolean } | null {
  const settings = loadLocalSettings();
  const existing = settings.folders.find((folder) => folder.parentId === null && folder.name === name && folderSpace(settings.itemStyles, folder.id) === space);
  if (existing) return { id: existing.id, made: false };
  let made: Folder | null = null;
  updateSettings((current) => {
    const result = createFolder(current.folders, name, null);
    if (!result.folder) return current;
    made = result.folder;
    return { ...current, folders: result.folders, itemStyles: setFolderSpace(current.itemStyles, result.folder.id, space) };
  });
  const folder = made as Folder | null;
  return folder ? { id: folder.id, made: true } : null;
}

/** Whether a top-level folder of that name already exists in the space. */
export function topFolderNamed(name: string, space: SpaceId): Folder | null {
  const settings = loadLocalSettings();
  return settings.folders.find((folder) => folder.parentId === null && folder.name === name && folderSpace(settings.itemStyles, folder.id) === space) ?? null;
}

export const libraryCallbacks: Required<Pick<RunCallbacks, 'mergeFolders' | 'undoFolders' | 'applyTagColors' | 'applySettings'>> = {
  mergeFolders(folders, originalFolderIds, parentId, space) {
    let created: string[] = [];
    let idMap = new Map<string, string>();
    updateSettings((current) => {
      const merged = mapImportedFolders(current.folders, folders, new Map(Object.entries(originalFolderIds)), parentId);
      created = merged.created;
      idMap = merged.idMap;
      const itemStyles = assignImportedFolderSpaces(current.folders, merged.folders, isSpaceId(space) ? space : 'personal', current.itemStyles);
      return { ...current, folders: merged.folders, itemStyles };
    });
    return { created, idMap };
  },
  async undoFolders(created) {
    // A folder that holds an item stays, whoever filed it there.
    const holding = await db.notes.where('folderId').anyOf(created).toArray();
    const keep = new Set(holding.filter((row) => row.deleted !== 1).map((row) => row.folderId!));
    updateSettings((current) => {
      const tree = pruneEmptyFolders({ folders: current.folders, deleted: current.foldersDeleted }, created, keep);
      return { ...current, folders: tree.folders, foldersDeleted: tree.deleted };
    });
  },
  applySettings(settings) {
    // Only the factors a diary import found are taken; an import never changes other settings.
    const factors = normalizeFactors(settings.factors) as unknown as Factor[];
    if (factors.length === 0) return;
    updateSettings((current) => ({ ...current, factors: mergeImportedFactors(current.factors as unknown as Factor[], factors) as unknown as Record<string, unknown>[] }));
  },
  applyTagColors(colors) {
    updateSettings((current) => ({ ...current, itemStyles: seedTagColors(current.itemStyles, [...colors]) }));
  },
};

/** After a written import: the empty library's hint goes away and the list reads the new items. */
export function afterImportWritten(): void {
  updateSettings((current) => (current.importHintDismissed ? current : { ...current, importHintDismissed: true }));
  announceNotesWritten();
}

/** The usage row of a counted source: sent and forgotten; nothing in the demo or when signed out. */
export function recordImportUsage(source: string): void {
  if (demoMode) return;
  const client = serviceClient();
  if (!client) return;
  void Promise.resolve(client.from('admin_events').insert({ type: 'import', source }))
    .then((answer) => {
      if (answer.error) console.warn('import usage row not recorded', answer.error.message);
    })
    .catch((error: unknown) => console.warn('import usage row not recorded', error));
}
