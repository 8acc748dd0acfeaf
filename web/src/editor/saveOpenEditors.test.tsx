import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { getNote } from '../notes/notesRepo';
import { mountEditor, unmountEditors } from './editorHarness';
import { saveOpenEditors } from './NoteEditor';

// A sync pass reads the database: text typed a moment before, still inside the save delay, must be
// written by then, in every mounted editor.

afterEach(async () => {
  await unmountEditors();
  localStorage.clear();
});

describe('saving the open editors before a pass', () => {
  withSealedTestDatabase();

  it('writes the text every mounted editor still holds, at once', async () => {
    const first = await mountEditor('One');
    const second = await mountEditor('Two');
    await first.type(' typed');
    await second.type(' also');
    expect((await getNote(first.noteId))?.body).toBe('One');
    await act(() => saveOpenEditors());
    expect((await getNote(first.noteId))?.body).toBe(first.markdown());
    expect((await getNote(second.noteId))?.body).toBe(second.markdown());
    expect(first.markdown()).toContain('typed');
  });
});
