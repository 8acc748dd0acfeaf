import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { db } from '../db/database';
import { createNote, getNote, listNotes, setLocked, setPinProtected } from '../notes/notesRepo';
import type { NoteRecord } from '../notes/noteRecord';
import { installPinGate } from './pinGate';
import { useListSelection, type ListSelection } from './useListSelection';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

interface Harness {
  selection: () => ListSelection;
  closed: string[][];
  opened: string[];
  unmount: () => void;
}

async function mount(items: NoteRecord[], confirmTrash = true): Promise<Harness> {
  const container = document.createElement('div');
  const root = createRoot(container);
  let current: ListSelection | null = null;
  const closed: string[][] = [];
  const opened: string[] = [];
  function Probe({ list }: { list: NoteRecord[] }) {
    current = useListSelection({
      items: list, section: 'all', tag: null, space: 'all', openId: null, confirmTrash,
      open: (id) => opened.push(id), closed: (ids) => closed.push([...ids]), refresh: () => {},
    });
    return null;
  }
  await act(async () => root.render(<Probe list={items} />));
  return { selection: () => current!, closed, opened, unmount: () => root.unmount() };
}

const click = { shiftKey: false, ctrlKey: true, metaKey: false };

beforeEach(async () => {
  await Promise.all(db.tables.map((table) => table.clear()));
  installPinGate(null);
});
afterEach(() => installPinGate(null));

describe('bulk actions on the selection', () => {
  it('trashes the unlocked items after confirmation and reports the locked one as skipped', async () => {
    const notes = [await createNote('one'), await createNote('two'), await createNote('three')];
    await setLocked(notes[1]!.id, true);
    const harness = await mount(await listNotes());
    for (const note of notes) await act(async () => harness.selection().handleRowClick(note.id, click));
    expect(harness.selection().selectedIds).toHaveLength(3);
    await act(async () => void (await harness.selection().requestBulkTrash()));
    expect(harness.selection().bulkTrashPending?.skipped).toBe(1);
    let result: unknown;
    await act(async () => void (result = await harness.selection().executeBulkTrash()));
    expect(result).toEqual({ done: 2, skipped: 1 });
    const stored = await Promise.all(notes.map((note) => getNote(note.id)));
    expect(stored.map((note) => note?.trashed)).toEqual([1, 0, 1]);
    expect(harness.closed.map((ids) => ids.sort())).toEqual([[notes[0]!.id, notes[2]!.id].sort()]);
    expect(harness.selection().selectionMode).toBe(false);
    harness.unmount();
  });

  it('leaves protected items alone when the PIN gate refuses, and trashes them once it passes', async () => {
    const guarded = await createNote('guarded');
    await setPinProtected(guarded.id, true);
    let asked: string[] = [];
    installPinGate({ isUnlocked: () => false, ask: async (reason) => (asked.push(reason), false) });
    const harness = await mount(await listNotes(), false);
    await act(async () => harness.selection().handleRowClick(guarded.id, click));
    await act(async () => void (await harness.selection().requestBulkTrash()));
    await act(async () => void (await harness.selection().executeBulkTrash()));
    expect(asked).toEqual(['delete']);
    expect((await getNote(guarded.id))?.trashed).toBe(0);

    asked = [];
    installPinGate({ isUnlocked: () => false, ask: async (reason) => (asked.push(reason), true) });
    await act(async () => void (await harness.selection().requestBulkTrash()));
    await act(async () => void (await harness.selection().executeBulkTrash()));
    expect((await getNote(guarded.id))?.trashed).toBe(1);
    harness.unmount();
  });

  it('toggles favourites as a group and removes an inline tag from the body', async () => {
    const first = await createNote('first', 'An #idea worth keeping', ['idea']);
    const second = await createNote('second', '', [], true);
    const harness = await mount(await listNotes());
    for (const id of [first.id, second.id]) await act(async () => harness.selection().handleRowClick(id, click));
    expect(harness.selection().selectionAllStarred).toBe(false);
    await act(async () => void (await harness.selection().handleBulkFavorite()));
    expect((await getNote(first.id))?.starred).toBe(1);

    let removed: unknown;
    await act(async () => void (removed = await harness.selection().handleRemoveTagFrom([first.id], 'idea')));
    expect(removed).toEqual({ count: 1, bodyChanged: true });
    const stored = await getNote(first.id);
    expect(stored?.tags).toEqual([]);
    expect(stored?.body).not.toContain('#idea');
    harness.unmount();
  });

  it('deletes trashed items for good and drops the pictures only they used', async () => {
    const picture = '33333333-3333-4333-8333-333333333333';
    const doomed = await createNote('doomed', `![p](zq:img/${picture})`);
    await db.imageCache.put({ id: picture, cachedAt: 1 } as never);
    const harness = await mount(await listNotes());
    await act(async () => harness.selection().handleRowClick(doomed.id, click));
    await act(async () => harness.selection().requestBulkDelete());
    await act(async () => void (await harness.selection().executeBulkDelete()));
    expect((await getNote(doomed.id))?.deleted).toBe(1);
    expect(await db.imageCache.get(picture)).toBeUndefined();
    harness.unmount();
  });

  it('opens on a plain click and ignores the click that ends a long press', async () => {
    const note = await createNote('pressed');
    const harness = await mount(await listNotes());
    await act(async () => harness.selection().handleRowClick(note.id, { shiftKey: false, ctrlKey: false, metaKey: false }));
    expect(harness.opened).toEqual([note.id]);
    await act(async () => {
      harness.selection().beginLongPress(note.id);
      await new Promise((resolve) => setTimeout(resolve, 520));
    });
    expect(harness.selection().selectedIds).toEqual([note.id]);
    await act(async () => harness.selection().handleRowClick(note.id, { shiftKey: false, ctrlKey: false, metaKey: false }));
    expect(harness.selection().selectedIds).toEqual([note.id]);
    harness.unmount();
  });
});
