// Where the Markdown renderer for note text shown outside the editor is found: registered at boot,
// loaded on first use, so the first screen does not carry it.

export interface NotesRenderer {
  renderMarkdownSafe(text: string): string;
  renderMarkdownWithNoteLinks(text: string): string;
  keepBlankLines(text: string): string;
}

let loader: (() => Promise<NotesRenderer>) | null = null;

/** Until a renderer is registered, note text shows plain. */
export function registerNotesRenderer(next: () => Promise<NotesRenderer>): void {
  loader = next;
}

export const notesRendererLoader = (): (() => Promise<NotesRenderer>) | null => loader;
