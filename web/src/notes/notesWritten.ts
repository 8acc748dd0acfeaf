// Work that writes notes outside the notes screen (an import, a new vault's welcome note) says so
// here, so a list read before the write lands reads again. Sync passes have their own event.
const NOTES_WRITTEN_EVENT = 'tessellarium:notes-written';

export function announceNotesWritten(): void {
  window.dispatchEvent(new Event(NOTES_WRITTEN_EVENT));
}

/** Calls `listener` after each such write; answers the step that stops listening. */
export function onNotesWritten(listener: () => void): () => void {
  window.addEventListener(NOTES_WRITTEN_EVENT, listener);
  return () => window.removeEventListener(NOTES_WRITTEN_EVENT, listener);
}
