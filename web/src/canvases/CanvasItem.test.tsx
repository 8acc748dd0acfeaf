import { act, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { item } from '../notesView/testItems';
import type { NoteRecord } from '../notes/noteRecord';

const writes: string[] = [];
const stored = { body: '' };
vi.mock('../notes/notesRepo', () => ({
  updateNoteWith: async (_id: string, make: (record: { body: string }) => { body?: string } | null) => {
    const patch = make({ ...stored });
    if (patch?.body) writes.push(patch.body);
    return patch;
  },
}));

// The editor stands in as a recorder: which bodies it was mounted with, and its write function.
const mounts: string[] = [];
let writeBody: ((noteId: string, body: string) => void) | null = null;
function RecordingFlow(props: { body: string; onBodyChange(noteId: string, body: string): void }) {
  writeBody = props.onBodyChange;
  useEffect(() => {
    mounts.push(props.body);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- one record per mount
  return <div data-flow>{props.body}</div>;
}
vi.mock('./CanvasFlow', () => ({ default: RecordingFlow }));

const { CanvasItem } = await import('./CanvasItem');
const { installListHooks } = await import('../notesView/listHooks');
const { newCanvasBody } = await import('./canvasNew');
const edits: [string, string, string][] = [];
installListHooks({ recordEdit: (id, before, body) => edits.push([id, before.body ?? '', body]) });
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const board = (text: string) => JSON.stringify({ v: 1, kind: 'board', bg: 'dots', snapGrid: true, nodes: [{ id: 'a', type: 'sticky', position: { x: 0, y: 0 }, data: { text } }], edges: [] });

function mount(first: NoteRecord) {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  // The texts and the editor chunk load on their own time; a showing is done once either is drawn.
  const show = async (record: NoteRecord) => {
    await act(async () => root.render(<CanvasItem item={record} onChanged={() => undefined} />));
    await vi.waitFor(() => expect(host.querySelector('[data-flow], [role="alert"]')).not.toBeNull(), { timeout: 5000 });
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
  };
  return { host, show, close: () => { act(() => root.unmount()); host.remove(); }, ready: show(first) };
}

describe('canvas item host', () => {
  let close = () => {};
  afterEach(() => {
    close();
    writes.length = 0;
    edits.length = 0;
    stored.body = '';
    mounts.length = 0;
    writeBody = null;
  });

  it('shows an unreadable body as such and writes nothing', async () => {
    const view = mount(item({ type: 'canvas', body: JSON.stringify({ v: 2, kind: 'board', nodes: [], edges: [] }) }));
    close = view.close;
    await view.ready;
    expect(view.host.querySelector('[role="alert"]')?.textContent).toBe(
      'Cannot read this canvasThe saved canvas format is damaged or from a newer version. Editing is paused to protect your data.',
    );
    expect(view.host.querySelector('[data-flow]')).toBeNull();
    expect(mounts).toEqual([]);
    expect(writes).toEqual([]);
  });

  it('keeps the editor through its own writes coming back, and reloads it for anyone else\'s', async () => {
    const first = item({ type: 'canvas', body: board('one') });
    const view = mount(first);
    close = view.close;
    await view.ready;
    expect(mounts).toEqual([board('one')]);
    await act(async () => writeBody!(first.id, board('mine')));
    expect(writes).toEqual([board('mine')]);
    // The write reaches the version history with what the item held before it.
    expect(edits).toEqual([[first.id, '', board('mine')]]);
    await view.show({ ...first, body: board('mine') });
    expect(mounts).toEqual([board('one')]);
    await view.show({ ...first, body: board('theirs') });
    expect(mounts).toEqual([board('one'), board('theirs')]);
  });

  it('keeps no version of a canvas that was empty or still its preset', async () => {
    const fresh = item({ type: 'canvas', body: await newCanvasBody('board') });
    const view = mount(fresh);
    close = view.close;
    await view.ready;
    stored.body = fresh.body;
    await act(async () => writeBody!(fresh.id, board('first change')));
    stored.body = board('first change');
    await act(async () => writeBody!(fresh.id, board('second change')));
    expect(edits).toEqual([[fresh.id, board('first change'), board('second change')]]);
  });
});
