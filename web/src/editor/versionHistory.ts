import { db } from '../db/database';
import type { VersionQueueRow } from './noteEditing';
import type { RestorableVersion } from './versionRestore';

// The earlier versions of a note kept on this device (the local version queue), newest first, as
// the history panel lists them for restoring.

export type KeptVersion = RestorableVersion & { at: string };

/** The note's kept versions, newest first; none when the queue cannot be read. */
export async function keptVersions(noteId: string): Promise<KeptVersion[]> {
  let rows: VersionQueueRow[];
  try {
    // The queue holds at most a few hundred rows; reading it whole does not lean on its indexes.
    rows = await db.table<VersionQueueRow, number>('versionQueue').toArray();
  } catch {
    return [];
  }
  return rows
    .filter((row) => row.noteId === noteId && typeof row.body === 'string')
    .sort((left, right) => (right.at ?? '').localeCompare(left.at ?? '') || (right.id ?? 0) - (left.id ?? 0))
    .map((row) => ({
      id: `queued:${row.id ?? ''}`,
      title: row.title ?? '',
      body: row.body,
      tags: [...(row.tags ?? [])],
      ...(row.trackers ? { trackers: row.trackers } : {}),
      at: row.at,
    }));
}
