import { act } from 'react';
import { createRoot } from 'react-dom/client';
import type { Editor } from '@tiptap/core';
import { NodeSelection } from '@tiptap/pm/state';
import { afterEach, describe, expect, it } from 'vitest';
import { localMedia, setEditorMedia } from '../editor/mediaStore';
import { ensureVaultLoaded } from '../i18n';
import { VaultFiles } from './VaultExtras';
import { FILES_VALUE } from './formAdapters';

const A = { uuid: 'aaaaaaaa-0000-4000-8000-000000000001', name: 'passport.pdf', size: 2048, mime: 'application/pdf' };
const B = { uuid: 'bbbbbbbb-0000-4000-8000-000000000002', name: 'scan.png', size: 10, mime: 'image/png' };
const NEW = { uuid: 'cccccccc-0000-4000-8000-000000000003', name: 'visa.txt', size: 4, mime: 'text/plain' };

// Files named "broken…" fail to store; "again.pdf" stores as the bytes of A already attached.
const stored: string[] = [];
setEditorMedia({
  ...localMedia,
  storeAttachment: async (file: Blob, name: string) => {
    stored.push(name);
    if (name.startsWith('broken')) throw new Error('disk full');
    return name === 'again.pdf' ? A : { ...NEW, name, size: file.size };
  },
});

async function mount(files: readonly object[], readOnly: boolean) {
  await ensureVaultLoaded();
  const changes: unknown[] = [];
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(<VaultFiles values={{ [FILES_VALUE]: JSON.stringify(files) }} readOnly={readOnly} onChange={(text) => changes.push(JSON.parse(text))} />));
  const close = () => {
    act(() => root.unmount());
    host.remove();
  };
  return { host, changes, close };
}

const editorOf = (host: HTMLElement) => (host.querySelector('.ProseMirror') as HTMLElement & { editor: Editor }).editor;
const names = (host: HTMLElement) => [...host.querySelectorAll('.zq-vault-file-name')].map((node) => node.textContent);

function paste(host: HTMLElement, files: File[]) {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', { value: { files, types: ['Files'], getData: () => '' } });
  act(() => void host.querySelector('.ProseMirror')!.dispatchEvent(event));
}

describe('the attached files of a vault item', () => {
  let close = () => {};
  afterEach(() => {
    close();
    stored.length = 0;
  });

  it('attaches pasted files after the others, each once, and reports a file that could not be stored', async () => {
    const view = await mount([A, B], false);
    close = view.close;
    await expect.poll(() => names(view.host)).toEqual(['passport.pdf', 'scan.png']);
    paste(view.host, [new File(['abcd'], 'visa.txt'), new File(['x'], 'broken.bin'), new File(['%PDF'], 'again.pdf')]);
    await expect.poll(() => view.changes).toEqual([[A, B, NEW]]);
    expect(stored).toEqual(['visa.txt', 'broken.bin', 'again.pdf']);
    expect(names(view.host)).toEqual(['passport.pdf', 'scan.png', 'visa.txt']);
    expect(view.host.querySelector('[role="alert"]')?.textContent).toBe('The files could not be stored.');
  });

  it('drops only the reference of a deleted node, by key or by its button, and writes nothing when the list stays the same', async () => {
    const view = await mount([A, B, NEW], false);
    close = view.close;
    await expect.poll(() => names(view.host).length).toBe(3);
    const editor = editorOf(view.host);
    // Selecting and moving around is no change to the list.
    act(() => void editor.view.dispatch(editor.state.tr.setSelection(NodeSelection.create(editor.state.doc, 0))));
    expect(view.changes).toEqual([]);

    const position = editor.state.doc.child(0).nodeSize;
    act(() => void editor.view.dispatch(editor.state.tr.setSelection(NodeSelection.create(editor.state.doc, position))));
    act(() => void editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'Backspace', bubbles: true, cancelable: true })));
    expect(view.changes).toEqual([[A, NEW]]);

    act(() => (view.host.querySelector('[aria-label="Remove passport.pdf"]') as HTMLButtonElement).click());
    expect(view.changes).toEqual([[A, NEW], [NEW]]);
    expect(names(view.host)).toEqual(['visa.txt']);
    expect(stored).toEqual([]);
  });

  it('lists the files of a read-only item without editing, and shows nothing when it has none', async () => {
    const view = await mount([A], true);
    close = view.close;
    await expect.poll(() => names(view.host)).toEqual(['passport.pdf']);
    expect(view.host.querySelector('.ProseMirror')?.getAttribute('contenteditable')).toBe('false');
    expect(view.host.querySelector('.zq-vault-file-remove')).toBeNull();
    expect(view.host.querySelector('[data-vault-files-input]')).toBeNull();
    paste(view.host, [new File(['abcd'], 'visa.txt')]);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(stored).toEqual([]);
    view.close();

    const none = await mount([], true);
    close = none.close;
    expect(none.host.innerHTML).toBe('');
  });
});
