import { Editor, type JSONContent } from '@tiptap/core';
import { noteEditorExtensions, type NoteExtensionOptions } from './extensions';
import { EDITOR_DOC_MIN_LENGTH } from '../db/editorDocCache';
import { markdownDocument } from './markdownDocument';
import { tagIndexedParser } from './tagIndexedParser';
import { whileDetached } from './detachedMount';
import { installQuickRender } from './quickRender';
import { installDeferredDrawing } from './deferredBlocks';
import { INCREMENTAL_MIN_SIZE, fullMarkdown, incrementalMarkdown } from './incrementalMarkdown';
import { mountWithPlugins } from './viewWithPlugins';

// Creating an editor over a note's Markdown body and reading the Markdown back.

export type NoteEditorOptions = NoteExtensionOptions & {
  element?: HTMLElement | null;
  markdown: string;
  /** A parsed document of this exact body, from the large-note cache. */
  cachedDoc?: JSONContent | null;
  editable?: boolean;
  onChange?: (markdown: string) => void;
};

const MEDIA = String.raw`(?:!\[[^\n]*\]\([^\n]*\)(?:\{[^}\n]*\})?|\[[^\n]*\|[^\n]*\|[^\n]*\]\(zq:file\/[^)\n]+\))`;
// Built once: every note that opens without a cached document passes through it.
const WIDE_MEDIA_GAP = new RegExp(`(${MEDIA}[ \\t]*)\\n(?:[ \\t]*\\n){3,}(?=${MEDIA})`, 'g');

/** Three or more blank lines between two pictures or attachments are one blank line. */
export function normalizeMediaGaps(markdown: string): string {
  return markdown.replace(WIDE_MEDIA_GAP, '$1\n\n');
}

export function createNoteEditor(options: NoteEditorOptions): Editor {
  const { element = null, markdown, cachedDoc, editable = true, onChange, ...extensionOptions } = options;
  // Without a view the editor keeps no plugins, so a detached element stands in for a hidden one.
  const target = element ?? (typeof document === 'undefined' ? null : document.createElement('div'));
  const editor = whileDetached(element, () => {
    const built = new Editor({
      // Mounted below, with its plugins in place.
      element: null,
      extensions: noteEditorExtensions(extensionOptions),
      content: cachedDoc ?? null,
      editable,
      onBeforeCreate: ({ editor: created }) => {
        // Runs after the extensions' own set-up, so the Markdown parser is ready; reading the body here
        // spares the Markdown extension's round trip through HTML text.
        // The editor takes a ready document as content, though its option type names only HTML and JSON.
        const options = created.options as Omit<typeof created.options, 'content'> & { content: unknown; initialContent?: unknown };
        installQuickRender(created);
        installDeferredDrawing(created);
        tagIndexedParser(created.schema);
        if (cachedDoc) return;
        const body = normalizeMediaGaps(markdown);
        options.content = markdownDocument(created, body);
        // The Markdown extension puts this back as the content once the editor is created.
        options.initialContent = body;
      },
    });
    if (target) mountWithPlugins(built, target);
    return built;
  });
  if (onChange) editor.on('update', ({ editor: current }) => onChange(editorMarkdown(current)));
  return editor;
}

export function editorMarkdown(editor: Editor): string {
  // Writing a long note whole on every save would hold up the keys typed meanwhile.
  return editor.state.doc.content.size >= INCREMENTAL_MIN_SIZE ? incrementalMarkdown(editor) : fullMarkdown(editor);
}

/** Whether the document of this body is worth keeping in the large-note cache. */
export const isLargeBody = (markdown: string): boolean => markdown.length >= EDITOR_DOC_MIN_LENGTH;

/** Markdown -> editor -> Markdown without a view. */
export function roundTrip(markdown: string, options: NoteExtensionOptions = {}): string {
  const editor = createNoteEditor({ ...options, markdown, editable: false });
  try {
    return editorMarkdown(editor);
  } finally {
    editor.destroy();
  }
}
