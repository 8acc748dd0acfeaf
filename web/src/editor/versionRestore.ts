import { getNote, updateNoteWith, type Patch } from '../notes/notesRepo';
import type { NoteRecord } from '../notes/noteRecord';
import { contentHash, type NoteVersion, type VersionStore } from './noteEditing';
import { queueNoteVersion } from './versionQueue';

// Restoring an earlier version of a note, keeping the current state as a version first so that
// the restore itself can be undone from the history.

export type RestorableVersion = { id: string; title: string; body: string; tags: string[]; trackers?: Record<string, unknown> };
export type RestoreOutcome = 'restored' | 'unchanged' | 'locked' | 'restoreFailed' | 'snapshotFailed';
export type RestoreDeps = { versionStore?: VersionStore | null; isLocalOnly?: () => boolean; reloadEditor?: (note: NoteRecord) => void; scheduleSync?: () => void };

const TYPED_FIELDS: Record<string, string> = { login: 'login', card: 'card', identity: 'identity', secureNote: 'secureNote' };

function restoredFields(stored: NoteRecord, version: RestorableVersion): Patch {
  const patch: Patch = { title: version.title, body: version.body, tags: [...version.tags] };
  const typed = TYPED_FIELDS[stored.type ?? 'note'];
  if (typed && version.trackers && typed in version.trackers) patch.trackers = { ...(stored.trackers ?? {}), [typed]: version.trackers[typed] };
  if (stored.type === 'journal' && version.trackers) patch.trackers = { ...version.trackers };
  return patch;
}

const same = (left: unknown, right: unknown) => JSON.stringify(left ?? null) === JSON.stringify(right ?? null);

function contentEquals(left: NoteRecord, right: NoteRecord): boolean {
  return left.title === right.title && left.body === right.body && same(left.tags, right.tags) && same(left.trackers, right.trackers);
}

export async function restoreVersion(noteId: string, version: RestorableVersion, deps: RestoreDeps = {}): Promise<RestoreOutcome> {
  const stored = await getNote(noteId);
  if (!stored) return 'restoreFailed';
  if (stored.locked === 1) return 'locked';
  const patch = restoredFields(stored, version);
  if (contentEquals(stored, { ...stored, ...patch })) return 'unchanged';

  const snapshot: NoteVersion = {
    noteId,
    title: stored.title,
    body: stored.body,
    tags: [...(stored.tags ?? [])],
    ...(stored.trackers ? { trackers: stored.trackers } : {}),
    hash: await contentHash(stored),
    at: new Date().toISOString(),
  };
  // The restore goes ahead only once the current state is kept somewhere.
  const queueLocally = () => queueNoteVersion(snapshot, stored);
  if (deps.isLocalOnly?.()) {
    if (!(await queueLocally())) return 'snapshotFailed';
  } else {
    try {
      if (!deps.versionStore) throw new Error('no version store');
      await deps.versionStore.send(snapshot);
    } catch {
      if (!version.id.startsWith('replaced:') || !(await queueLocally())) return 'snapshotFailed';
    }
  }

  const written = await updateNoteWith(noteId, (record) => (contentEquals(record, stored) ? patch : null));
  if (!written) return 'restoreFailed';
  const after = await getNote(noteId);
  if (after) deps.reloadEditor?.(after);
  deps.scheduleSync?.();
  return 'restored';
}
