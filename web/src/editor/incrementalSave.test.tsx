import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { getNote } from '../notes/notesRepo';
import { mountEditor, textEnd, unmountEditors } from './editorHarness';
import { stashedBodies } from './flushStash';
import { INCREMENTAL_MIN_SIZE, fullMarkdown, lastWriteCounts } from './incrementalMarkdown';

// The note pane saving a long note: the saves reuse the blocks written before, and the text stashed
// when the page goes away is the whole current text, written there and then.

const LONG = Array.from({ length: 400 }, (_, index) => `Paragraph ${index} with **bold** and a [[Link ${index}]].`).join('\n\n');

afterEach(async () => {
  await unmountEditors();
  localStorage.clear();
});

describe('saving a long note', () => {
  withSealedTestDatabase();

  it('saves and stashes the current text after the blocks were written once', async () => {
    expect(LONG.length).toBeGreaterThan(INCREMENTAL_MIN_SIZE);
    const view = await mountEditor(LONG);
    await act(async () => void view.editor.commands.setTextSelection(textEnd(view.editor, 'Paragraph 200')));
    await view.type(' first');
    await act(() => view.handle.flushSave());
    expect((await getNote(view.noteId))?.body).toBe(fullMarkdown(view.editor));

    await act(async () => void view.editor.commands.setTextSelection(textEnd(view.editor, 'Paragraph 399')));
    await view.type(' last');
    // Nothing waits: the stash is written while the page is still going away.
    window.dispatchEvent(new Event('pagehide'));
    const stashed = stashedBodies().find((entry) => entry.noteId === view.noteId)?.body;
    expect(stashed).toBe(fullMarkdown(view.editor));
    expect(stashed).toContain('Paragraph 200 first');
    expect(stashed).toContain('Paragraph 399 last');
    expect(lastWriteCounts(view.editor)).toMatchObject({ written: 1, carried: 0 });
  });
});
