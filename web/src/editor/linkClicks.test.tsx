import { act, createRef } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { createNote } from '../notes/notesRepo';
import { NoteEditor, type NoteEditorHandle } from './NoteEditor';
import { createNoteEditing } from './noteEditing';
import { openExternalLink } from './linkClicks';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
const handle = createRef<NoteEditorHandle>();

async function mount(markdown: string, readOnly: boolean, onOpenNoteLink: (target: string) => void) {
  const note = await createNote('Links', markdown);
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () =>
    root!.render(<NoteEditor ref={handle} noteId={note.id} markdown={markdown} editing={createNoteEditing()} readOnly={readOnly} onOpenNoteLink={onOpenNoteLink} />),
  );
  for (let tries = 0; !handle.current?.getEditor() && tries < 100; tries += 1) await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  return host;
}

/** Whether the editor took the click; the test document itself never follows a link. */
function click(target: Element, ctrlKey: boolean): boolean {
  const event = new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey, button: 0 });
  let taken = false;
  const after = (seen: Event) => {
    taken = seen.defaultPrevented;
    seen.preventDefault();
  };
  document.addEventListener('click', after, { once: true });
  target.dispatchEvent(event);
  return taken;
}

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

describe('opening links outside the program', () => {
  it.each([
    ['https://example.com/a?b=1', ['https://example.com/a?b=1', '_blank', 'noopener,noreferrer']],
    ['mailto:someone@example.com', ['mailto:someone@example.com', '_self']],
    ['tel:+123', ['tel:+123', '_self']],
    ['javascript:alert(1)', null],
    ['java\nscript:alert(1)', null],
    ['  JavaScript:alert(1)', null],
    ['data:text/html,<b>x</b>', null],
    ['#heading', null],
    ['zq:file/0a0a0a0a-1111-2222-3333-444444444444', null],
  ])('%j opens as %j', (href, call) => {
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    expect(openExternalLink(href)).toBe(call !== null);
    expect(opened.mock.calls).toEqual(call === null ? [] : [call]);
  });
});

describe('link clicks in a note', () => {
  withSealedTestDatabase();
  const body = 'Go to [site](https://example.com/) or [[Trip#Day 1|day one]].';

  it('while editing a plain click stays in the text; the modifier key opens web and note links', async () => {
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    const notes: string[] = [];
    const host = await mount(body, false, (target) => notes.push(target));
    const link = host.querySelector('.ProseMirror a[href]')!;
    const noteLink = host.querySelector('.ProseMirror [data-type="wikiLink"]')!;
    expect(click(link, false)).toBe(false);
    expect(click(noteLink, false)).toBe(false);
    expect(opened).not.toHaveBeenCalled();
    expect(notes).toEqual([]);
    expect(click(link, true)).toBe(true);
    expect(opened).toHaveBeenCalledWith('https://example.com/', '_blank', 'noopener,noreferrer');
    expect(click(noteLink, true)).toBe(true);
    expect(notes).toEqual(['Trip#Day 1']);
  });

  it('in a read-only note a plain click opens', async () => {
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    const notes: string[] = [];
    const host = await mount(body, true, (target) => notes.push(target));
    expect(click(host.querySelector('.ProseMirror a[href]')!, false)).toBe(true);
    expect(click(host.querySelector('.ProseMirror [data-type="wikiLink"]')!, false)).toBe(true);
    expect(opened).toHaveBeenCalledTimes(1);
    expect(notes).toEqual(['Trip#Day 1']);
  });
});
