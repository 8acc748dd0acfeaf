import { db } from '../db/database';
import type { NoteRecord, Trackers } from '../notes/noteRecord';

// Notes that changed both here and on the service and could not be merged wait here for the user's
// choice, one entry per note. The sync pass asks and goes on; the notes view shows one question at
// a time, and the installed resolver carries the answer out. The notes stay dirty until then, so a
// restarted app finds its conflicts again.

/** The service row as the push read it. */
export type ServerNoteRow = {
  id: string;
  ciphertext?: string | null;
  nonce: string;
  updated_at?: string | null;
  deleted_at?: string | null;
  changed_at?: string | null;
  key_epoch?: number | null;
  in_storage?: boolean | null;
};

/** What the push hands over when a note cannot be merged. */
export type ConflictRecord = {
  noteId: string;
  /** The local row as it was when the conflict was found. */
  localNote: NoteRecord;
  serverTitle: string;
  serverBody: string;
  serverTags: string[];
  serverTrackers?: Trackers;
  serverStarred: boolean;
  serverTrashed: boolean;
  serverLocked: boolean;
  serverPinProtected: boolean;
  serverType: string;
  serverFolderId: string | null;
  serverArchived: boolean;
  /** The server's payload had no archive state. */
  serverArchiveAbsent: boolean;
  serverUpdatedAt: string;
  serverEditedAt?: string;
  serverRow: ServerNoteRow;
};

/** "local" keeps this device's text, "server" the other device's, "both" keeps the other's and makes this text a new note. */
export type ConflictChoice = 'local' | 'server' | 'both';

/** Carries a choice out; rejects when it failed. */
export type ConflictResolver = (conflict: ConflictRecord, choice: ConflictChoice) => Promise<void>;

type Entry = { conflict: ConflictRecord; resolving: boolean; waiters: ((choice: ConflictChoice | null) => void)[] };

const queue: Entry[] = [];
const listeners = new Set<() => void>();
let snapshot: readonly ConflictRecord[] = [];
let resolver: ConflictResolver | null = null;

function changed(): void {
  snapshot = queue.map((entry) => entry.conflict);
  for (const listener of [...listeners]) listener();
}

export function installConflictResolver(next: ConflictResolver): () => void {
  resolver = next;
  return () => {
    if (resolver === next) resolver = null;
  };
}

/**
 * Queues a conflict for the user. A later question about the same note takes the place of the
 * earlier one (unless that one is being carried out) and shares its answer. The promise gives the
 * choice once it was carried out, or null when the conflict was withdrawn.
 */
export function askConflictChoice(conflict: ConflictRecord): Promise<ConflictChoice | null> {
  return new Promise((resolve) => {
    const entry = queue.find((candidate) => candidate.conflict.noteId === conflict.noteId);
    if (entry === undefined) queue.push({ conflict, resolving: false, waiters: [resolve] });
    else {
      if (!entry.resolving) entry.conflict = conflict;
      entry.waiters.push(resolve);
    }
    changed();
  });
}

function settle(entry: Entry, choice: ConflictChoice | null): void {
  const index = queue.indexOf(entry);
  if (index !== -1) queue.splice(index, 1);
  for (const waiter of entry.waiters) waiter(choice);
  changed();
}

/** Takes a conflict out of the queue, unless its resolution is running. */
export function withdrawConflict(noteId: string): void {
  const entry = queue.find((candidate) => candidate.conflict.noteId === noteId);
  if (entry && !entry.resolving) settle(entry, null);
}

/** After a pass: conflicts whose note is no longer dirty, was deleted, or moved to another service version leave the queue. */
export async function withdrawSettledConflicts(): Promise<void> {
  for (const entry of [...queue]) {
    if (entry.resolving) continue;
    const note = await db.notes.get(entry.conflict.noteId).catch(() => undefined);
    if (note === undefined || note.deleted === 1 || !note.dirty || note.syncedNonce !== entry.conflict.localNote.syncedNonce) {
      withdrawConflict(entry.conflict.noteId);
    }
  }
}

/**
 * The user's answer. One resolution per note runs at a time; a "both" that failed stays queued and
 * is asked again (its copy may not exist yet), any other answer leaves the queue either way: the
 * note stays dirty, so the next pass finds it again.
 */
export async function chooseConflict(noteId: string, choice: ConflictChoice): Promise<void> {
  const entry = queue.find((candidate) => candidate.conflict.noteId === noteId);
  if (entry === undefined || entry.resolving) return;
  entry.resolving = true;
  changed();
  let failed = false;
  try {
    await resolver?.(entry.conflict, choice);
  } catch (error) {
    failed = true;
    console.warn('[conflict] resolution failed for', noteId, error);
  }
  entry.resolving = false;
  if (failed && choice === 'both') {
    changed();
    return;
  }
  settle(entry, choice);
}

export const conflictQueue = (): readonly ConflictRecord[] => snapshot;
export const isResolvingConflict = (noteId: string): boolean => queue.some((entry) => entry.conflict.noteId === noteId && entry.resolving);

/** The question shown now, or null. */
export const currentConflict = (): ConflictRecord | null => snapshot[0] ?? null;

export function subscribeConflicts(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
