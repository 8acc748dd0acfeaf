import type { Editor } from '@tiptap/core';
import type { EditorState, Plugin } from '@tiptap/pm/state';

// The editor draws its view from a state without plugins, then puts the plugins in and draws again
// to add their decorations: for a long note, a second walk over every node just drawn. Mounted here,
// the view starts from a state that already holds them, so the note is drawn once, decorations and
// all, and the editor's own step that puts the plugins in finds the document drawn as it should be
// (it only makes the plugins' views again, which costs little).

type EditorInternals = { editorState: EditorState };

/** Mounts an editor created without an element on `element`, drawing its document once. */
export function mountWithPlugins(editor: Editor, element: HTMLElement): void {
  const manager = editor.extensionManager;
  // Each reading of the plugin list builds new plugins; the mount must see these same ones.
  const plugins: Plugin[] = manager.plugins;
  const internals = editor as unknown as EditorInternals;
  internals.editorState = internals.editorState.reconfigure({ plugins });
  Object.defineProperty(manager, 'plugins', { value: plugins, configurable: true });
  try {
    editor.options.element = element;
    editor.mount(element);
  } finally {
    delete (manager as unknown as { plugins?: Plugin[] }).plugins;
  }
}
