// Stable anchors of a note's headings: a link to a heading keeps working while the headings around
// it change, and two headings with the same text still get different anchors.

const MAX_REPEAT = 99;

const utf8 = new TextEncoder();

/** The standard 32-bit FNV-1a hash over the UTF-8 bytes of a text. */
export function fnv1a32Utf8(text: string): number {
  let hash = 0x811c9dc5;
  for (const byte of utf8.encode(text)) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash;
}

/**
 * The anchors of a note's headings, in document order: "h-" and the hash of the lower-cased note
 * id, a line feed and the heading's text; repeats of one hash get "-2", "-3" ... up to "-99".
 * Headings past the 99th repeat get no anchor (null): the anchor form cannot number them.
 */
export function headingAnchors(noteId: string, headingTexts: readonly string[]): (string | null)[] {
  const seen = new Map<string, number>();
  const id = noteId.toLowerCase();
  return headingTexts.map((text) => {
    const base = `h-${fnv1a32Utf8(`${id}\n${text}`).toString(16).padStart(8, '0')}`;
    const count = (seen.get(base) ?? 0) + 1;
    seen.set(base, count);
    if (count > MAX_REPEAT) return null;
    return count === 1 ? base : `${base}-${count}`;
  });
}
