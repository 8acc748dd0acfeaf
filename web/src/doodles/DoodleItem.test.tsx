import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import type { NoteRecord } from '../notes/noteRecord';
import { createNote, getNote } from '../notes/notesRepo';
import { readDoodle } from './doodleDoc';
import { DoodleItem, recordStep, redoStep, undoStep } from './DoodleItem';

withSealedTestDatabase();
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const inked = (...ys: number[]) => JSON.stringify({ v: 1, id: 'd1', paper: '#ffffff', style: {}, strokes: ys.map((y) => ({ f: '#000000', s: '#000000', p: 0, d: [10, y, 40, 0] })) });

let root: Root | null = null;
let host: HTMLElement | null = null;
afterEach(async () => {
  await act(async () => root?.unmount());
  host?.remove();
  root = null;
  host = null;
});

async function show(item: NoteRecord) {
  if (!host) {
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
  }
  await act(async () => root!.render(<DoodleItem item={item} onChanged={() => undefined} />));
}
const button = (label: string) => host!.querySelector<HTMLButtonElement>(`[role="toolbar"] button[aria-label="${label}"]`)!;
const paths = () => host!.querySelectorAll('.zq-doodle-surface path').length;
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 600)));

describe('the doodle item', () => {
  it('writes a change after the pause, keeps its history through its own echo, and reloads on an outside change', async () => {
    const stored = await createNote('Sketch', inked(10, 20), [], false, 'doodle');
    await show(stored);
    expect(paths()).toBe(2);
    await act(async () => button('Clear').click());
    expect(paths()).toBe(0);
    expect((await getNote(stored.id))!.body).toBe(inked(10, 20));
    await settle();
    const written = (await getNote(stored.id))!.body;
    expect(readDoodle(written)!.strokes).toEqual([]);

    // The stored body coming back as written is an echo: the undo step stays.
    await show({ ...stored, body: written });
    expect(button('Undo').disabled).toBe(false);
    // Someone else's body replaces the view and its history.
    await show({ ...stored, body: inked(30) });
    expect(paths()).toBe(1);
    expect(button('Undo').disabled).toBe(true);
  });

  it('writes what is waiting at once when it is closed', async () => {
    const stored = await createNote('Sketch', inked(10), [], false, 'doodle');
    await show(stored);
    await act(async () => button('Clear').click());
    await act(async () => root!.unmount());
    root = null;
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(readDoodle((await getNote(stored.id))!.body)!.strokes).toEqual([]);
  });

  it('shows a damaged body as such and never writes over it', async () => {
    const stored = await createNote('Newer', '{"v":2,"strokes":[]}', [], false, 'doodle');
    await show(stored);
    expect(host!.textContent).toContain('Cannot read this canvas');
    await settle();
    expect((await getNote(stored.id))!.body).toBe('{"v":2,"strokes":[]}');
  });

  it('keeps 50 steps each way', () => {
    const doc = readDoodle(inked())!;
    let history = { doc, undo: [], redo: [] } as Parameters<typeof recordStep>[0];
    for (let step = 1; step <= 60; step += 1) history = recordStep(history, { ...doc, id: `s${step}` });
    expect(history.undo).toHaveLength(50);
    expect(history.undo[0]!.id).toBe('s10');
    for (let step = 0; step < 55; step += 1) history = undoStep(history);
    expect(history.doc.id).toBe('s10');
    expect(history.redo).toHaveLength(50);
    expect(redoStep(history).doc.id).toBe('s11');
  });
});
