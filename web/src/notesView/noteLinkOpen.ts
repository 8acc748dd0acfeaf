import type { NoteRecord } from '../notes/noteRecord';
import { findNotesByTitle, splitLinkTarget } from '../syntax/noteLinks';

// Which item a note link in the editor leads to.

/** The live item a link target names ('Title' or 'Title#Heading'), or null when none does. */
export function noteForLink(items: readonly NoteRecord[], target: string): NoteRecord | null {
  const live = items.filter((item) => item.trashed !== 1 && item.deleted !== 1);
  const named = (text: string) => findNotesByTitle(live, text, (item) => item.title);
  // A title holding "#" wins over reading the text after "#" as a heading.
  const { note } = splitLinkTarget(target, (text) => named(text).length > 0);
  if (note === '') return null;
  return named(note)[0] ?? null;
}
