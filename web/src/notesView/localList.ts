// The notes view's in-memory list, patched by the editing hook the moment a write lands, so a
// note opened again (another tab, side by side) starts from what was saved and not from the copy
// the list read before.
import type { Patch } from '../notes/notesRepo';
import type { NoteRecord } from '../notes/noteRecord';

type Patcher = (id: string, patch: Patch, time: string) => void;

const patchers = new Set<Patcher>();

/** Where patches go while a list is shown; answers the function that stops them. */
export function registerLocalList(patcher: Patcher): () => void {
  patchers.add(patcher);
  return () => patchers.delete(patcher);
}

/** Folds a stored change into the shown list; without a list nothing happens. */
export function patchLocal(id: string, patch: Patch, time: string): void {
  for (const patcher of patchers) patcher(id, patch, time);
}

/**
 * The list's copy after a write stored at `time`: dirty, updated then, and edited then when the
 * patch changes the title, body or trackers (as the repository counts an edit), else edited when
 * it last was.
 */
export function patchedItem(item: NoteRecord, patch: Patch, time: string): NoteRecord {
  const changes = (key: 'title' | 'body' | 'trackers') => key in patch && JSON.stringify(patch[key]) !== JSON.stringify(item[key]);
  const edited = changes('title') || changes('body') || changes('trackers');
  return { ...item, ...patch, id: item.id, updatedAt: time, dirty: 1, editedAt: edited ? time : (item.editedAt ?? item.updatedAt) };
}
