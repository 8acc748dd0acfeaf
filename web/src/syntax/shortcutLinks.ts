// The program's own link to a note, or to a heading inside it: "tessellarium://note/" + id, then
// optionally "/" + the heading's anchor. The operating system hands such links back to the program.

export const NATIVE_NOTE_LINK_PREFIX = 'tessellarium://note/';

const NOTE_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const HEADING_ANCHOR = /^h-[0-9a-f]{8}(?:-(?:[2-9]|[1-9][0-9]))?$/;

/** A note id that a link can carry: a UUID, in either case. */
export function isNoteId(text: string): boolean {
  return NOTE_ID.test(text);
}

/** "h-" and eight lower-case hexadecimal digits, optionally "-2" to "-99" for a repeated heading. */
export function isHeadingAnchor(text: string): boolean {
  return HEADING_ANCHOR.test(text);
}

export type NoteLinkPlace = { id: string; heading?: string };

/**
 * The native link to a note or one of its headings, the id written lower-case. Null when the id is
 * not a UUID or the heading is not an anchor: anything else would address a place the program
 * cannot find again, or put arbitrary text into the link's path.
 */
export function noteNativeLink(place: NoteLinkPlace): string | null {
  if (!isNoteId(place.id)) return null;
  const base = NATIVE_NOTE_LINK_PREFIX + place.id.toLowerCase();
  if (place.heading === undefined) return base;
  return isHeadingAnchor(place.heading) ? `${base}/${place.heading}` : null;
}
