import { openNoteVersions } from './versionQueue';
import type { RestorableVersion } from './versionRestore';

// The earlier versions of a note kept on this device (the local version queue), newest first, as
// the history panel lists them for restoring.

export type KeptVersion = RestorableVersion & { at: string };

/** The note's kept versions, newest first; none when the queue cannot be read or opened. */
export async function keptVersions(noteId: string): Promise<KeptVersion[]> {
  let rows: Awaited<ReturnType<typeof openNoteVersions>>;
  try {
    rows = await openNoteVersions(noteId);
  } catch {
    return [];
  }
  return rows
    .map(({ id, opened, queuedAt }) => ({
      id: `queued:${id}`,
      title: opened.title,
      body: opened.body,
      tags: [...opened.tags],
      ...(isRecord(opened.trackers) ? { trackers: opened.trackers } : {}),
      at: opened.editedAt ?? queuedAt,
      order: id,
    }))
    .sort((left, right) => right.at.localeCompare(left.at) || right.order - left.order)
    .map(({ order: _order, ...version }) => version);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
