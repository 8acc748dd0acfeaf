import type { NoteRecord } from '../notes/noteRecord';
import { findNotesByTitle, splitLinkTarget } from '../syntax/noteLinks';

// Where a note link in the editor leads.

export type LinkDestination = {
  /** The live item the link names; null for a link to a heading of the same note, or to no note. */
  item: NoteRecord | null;
  /** The heading the link names inside that item (or inside the same note), when it names one. */
  heading: string | null;
  /** The link names only a heading, of the note it stands in. */
  sameNote: boolean;
};

/** Splits a link target ('Title', 'Title#Heading' or '#Heading') and finds the live item it names. */
export function linkDestination(items: readonly NoteRecord[], target: string): LinkDestination {
  const live = items.filter((item) => item.trashed !== 1 && item.deleted !== 1);
  const named = (text: string) => findNotesByTitle(live, text, (item) => item.title);
  // A title holding "#" wins over reading the text after "#" as a heading.
  const { note, heading } = splitLinkTarget(target, (text) => named(text).length > 0);
  const wanted = heading !== null && heading !== '' ? heading : null;
  if (note === '') return { item: null, heading: wanted, sameNote: wanted !== null };
  return { item: named(note)[0] ?? null, heading: wanted, sameNote: false };
}
