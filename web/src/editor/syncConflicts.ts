// Notes that changed both here and on the service and could not be merged wait here for the user's
// choice. The sync client asks and awaits the answer; the notes view shows one question at a time.

export type ConflictVersion = { title: string; body: string; /** ISO time of the version's last edit. */ editedAt: string };
export type SyncConflict = { noteId: string; local: ConflictVersion; server: ConflictVersion };
/** "local" keeps this device's text, "server" the service's, "both" keeps the service's and makes the local text a copy. */
export type ConflictChoice = 'local' | 'server' | 'both';

type Waiting = { conflict: SyncConflict; answer: (choice: ConflictChoice) => void };

const waiting: Waiting[] = [];
const listeners = new Set<() => void>();
const changed = () => listeners.forEach((listener) => listener());

/** Asks the user about a conflict; a second question about the same note replaces the first, which gets the same answer. */
export function askConflictChoice(conflict: SyncConflict): Promise<ConflictChoice> {
  return new Promise((resolve) => {
    const earlier = waiting.findIndex((entry) => entry.conflict.noteId === conflict.noteId);
    if (earlier === -1) waiting.push({ conflict, answer: resolve });
    else {
      const previous = waiting[earlier]!;
      waiting[earlier] = { conflict, answer: (choice) => (previous.answer(choice), resolve(choice)) };
    }
    changed();
  });
}

/** The question shown now, or null. */
export const currentConflict = (): SyncConflict | null => waiting[0]?.conflict ?? null;

export function answerConflict(noteId: string, choice: ConflictChoice): void {
  const index = waiting.findIndex((entry) => entry.conflict.noteId === noteId);
  if (index === -1) return;
  const [entry] = waiting.splice(index, 1);
  entry!.answer(choice);
  changed();
}

export function subscribeConflicts(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
