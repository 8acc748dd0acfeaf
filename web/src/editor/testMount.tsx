// Test builds only: mounts the note editor over a stored note outside the notes view, so the
// browser tests can type, reload and close pages against the real saving path.
import { createRoot } from 'react-dom/client';
import { getNote } from '../notes/notesRepo';
import { NoteEditor } from './NoteEditor';
import { createNoteEditing } from './noteEditing';
import type { TaskOptions } from './tasks';

const editing = createNoteEditing();

export async function mountNoteEditor(noteId: string, task: Partial<TaskOptions> = {}): Promise<void> {
  const note = await getNote(noteId);
  if (!note) throw new Error(`no note ${noteId}`);
  const element = document.createElement('div');
  element.id = 'zq-test-editor';
  document.body.append(element);
  createRoot(element).render(<NoteEditor noteId={noteId} markdown={note.body} editing={editing} task={task} />);
  const started = Date.now();
  while (!element.querySelector('.ProseMirror')) {
    if (Date.now() - started > 10_000) throw new Error('the editor did not mount');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

export const editingSettled = (noteId: string): Promise<unknown> => editing.settled(noteId);
