// Asks the notes view to share a note as a burn link: the note's own menu sits inside the editor
// pane, the view that owns the dialog answers here.
import type { NoteRecord } from '../notes/noteRecord';

type Listener = (note: NoteRecord) => void;
const listeners = new Set<Listener>();

export function requestBurnShare(note: NoteRecord): void {
  for (const listener of listeners) listener(note);
}

/** The notes view listens here; answers the function that stops listening. */
export function onBurnShareRequest(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
