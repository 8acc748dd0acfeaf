// The safe Markdown renderer as note text outside the editor uses it (sanitised HTML, note links as
// buttons, blank lines kept).
import type { NotesRenderer } from '../ui/notesRendererSlot';
import { keepBlankLines } from './bodyLayout';
import { renderMarkdownSafe, renderMarkdownWithNoteLinks } from './render';

export const notesRenderer: NotesRenderer = {
  renderMarkdownSafe: (text) => renderMarkdownSafe(text),
  renderMarkdownWithNoteLinks: (text) => renderMarkdownWithNoteLinks(text),
  keepBlankLines,
};
