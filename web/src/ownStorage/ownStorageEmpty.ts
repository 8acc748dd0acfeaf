// Emptying an account's own storage: every note, history, settings and list object, then every
// file. Used after an inactivity wipe, when the service's copy is gone and the storage must not
// keep what the user asked to have deleted.
import type { BlobBackend } from '../blobs/types';
import type { ObjectStore } from './objectStore';
import { emptyRun, listAll } from './ownStorageMove';

/** `left`: objects that could not be removed or are still listed; null when that is unknown. */
export type EmptyingResult = { done: boolean; left: number | null };

export async function emptyAccountStorage(
  { objects, files }: { objects: Pick<ObjectStore, 'removeAll'>; files: BlobBackend },
  stopped: () => boolean = () => false,
): Promise<EmptyingResult> {
  let notesLeft: number | null;
  try {
    notesLeft = (await objects.removeAll(stopped))?.left ?? null;
  } catch {
    notesLeft = null;
  }
  if (stopped()) return { done: false, left: null };
  // What the removal missed shows in the listing afterwards, so its own answer does not matter.
  await emptyRun(files).catch(() => undefined);
  const still = await listAll(files);
  const left = notesLeft === null || still === null ? null : notesLeft + still.length;
  return { done: left === 0, left };
}
