import { act, createRef } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { readCachedEditorDoc } from '../db/editorDocCache';
import { createNote } from '../notes/notesRepo';
import { corpus } from '../../../bench/editor/corpus';
import { NoteEditor, type NoteEditorHandle } from './NoteEditor';
import { createNoteEditing } from './noteEditing';
import { createNoteEditor } from './noteEditor';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

describe('the long-note document cache from the editor', () => {
  withSealedTestDatabase();

  it('keeps the document parsed at opening, not the text typed right after', { timeout: 60_000 }, async () => {
    const body = corpus(100_000);
    const note = await createNote('Long', body);
    const handle = createRef<NoteEditorHandle>();
    root = createRoot(document.body.appendChild(document.createElement('div')));
    await act(async () => root!.render(<NoteEditor ref={handle} noteId={note.id} markdown={body} editing={createNoteEditing()} />));
    for (let tries = 0; !handle.current?.getEditor() && tries < 500; tries += 1) await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
    const editor = handle.current!.getEditor()!;
    const opened = editor.getJSON();
    await act(async () => void editor.commands.insertContentAt(1, 'typed '));
    let cached: unknown;
    for (let tries = 0; cached === undefined && tries < 100; tries += 1) {
      await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
      cached = await readCachedEditorDoc(note.id, body);
    }
    expect(cached).toEqual(opened);
    const reopened = createNoteEditor({ markdown: body, cachedDoc: cached as never, editable: false });
    expect(reopened.getJSON()).toEqual(opened);
    reopened.destroy();
  });
});
