import type { Editor } from '@tiptap/core';
import { act, createRef } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { createNote } from '../notes/notesRepo';
import { NoteEditor, type NoteEditorHandle, type NoteEditorProps } from './NoteEditor';
import { createNoteEditing } from './noteEditing';
import { editorMarkdown } from './noteEditor';

// Test helper: the real note editor mounted over a stored note, driven as the keyboard would.

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let roots: Root[] = [];

export async function mountEditor(markdown: string, extra: Partial<NoteEditorProps> = {}) {
  const note = await createNote('Test', markdown);
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  roots.push(root);
  const handle = createRef<NoteEditorHandle>();
  await act(async () => root.render(<NoteEditor ref={handle} noteId={note.id} markdown={markdown} editing={createNoteEditing()} {...extra} />));
  for (let tries = 0; !handle.current?.getEditor() && tries < 100; tries += 1) await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  const editor = handle.current!.getEditor()!;
  const press = async (key: string, target: EventTarget = editor.view.dom, init: KeyboardEventInit = {}) => {
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
    await act(async () => void target.dispatchEvent(event));
    return event.defaultPrevented;
  };
  return {
    host,
    editor,
    /** The host's handle, as the note pane holds it (renewed when the host's state changes). */
    get handle(): NoteEditorHandle {
      return handle.current!;
    },
    noteId: note.id,
    /** Unmounts this editor alone, as closing its note would. */
    unmount: async () => {
      await act(async () => root.unmount());
      roots = roots.filter((each) => each !== root);
    },
    markdown: () => editorMarkdown(editor),
    /** Each character goes through the editor's text input handling, so typing rules run. */
    type: async (text: string) => {
      for (const character of text) {
        await act(async () => {
          const { view } = editor;
          const { from, to } = view.state.selection;
          const handled = view.someProp('handleTextInput', (handler) => handler(view, from, to, character, () => view.state.tr.insertText(character, from, to)));
          if (!handled) view.dispatch(view.state.tr.insertText(character, from, to));
        });
      }
    },
    /** Types a slash query and chooses the entry with this label. */
    choose: async (query: string, label: string) => {
      for (const character of `/${query}`) await act(async () => void editor.view.dispatch(editor.state.tr.insertText(character)));
      const options = [...host.querySelectorAll('.zq-slash-menu [role="option"]')];
      const index = options.findIndex((option) => option.textContent === label);
      if (index === -1) throw new Error(`"${label}" not offered; offered: ${options.map((option) => option.textContent).join(', ')}`);
      for (let step = 0; step < index; step += 1) await press('ArrowDown');
      await press('Enter');
    },
    press,
    caretAtEnd: async () => act(async () => void editor.commands.focus('end')),
    settle: async (ms = 20) => act(() => new Promise((resolve) => setTimeout(resolve, ms))),
  };
}

export async function unmountEditors(): Promise<void> {
  for (const root of roots) await act(async () => root.unmount());
  roots = [];
  document.body.innerHTML = '';
}

/** The position just after the first occurrence of `text` in the editor's document. */
export function textEnd(editor: Editor, text: string): number {
  let found = -1;
  editor.state.doc.descendants((node, pos) => {
    if (found === -1 && node.isText && node.text!.includes(text)) found = pos + node.text!.indexOf(text) + text.length;
  });
  if (found === -1) throw new Error(`no text "${text}"`);
  return found;
}
