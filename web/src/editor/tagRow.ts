import { cleanTag } from '../notes/tags';
import { substringMatcher } from '../textMatching';

// The tag row of the note header: splitting typed or pasted text into tags, and suggestions.

export const TAG_SEPARATORS = [',', '\u060c', '\u3001', '\uff0c'] as const;
// A "#" also ends a tag, so that pasted "#one #two" gives two tags.
const SPLIT = new RegExp(`[${TAG_SEPARATORS.join('')}#]`);

/** Adds every new piece of the typed text; a tag already on the item, ignoring case, is not added again. */
export function addTagsFromInput(existing: readonly string[], text: string): string[] {
  const next = [...existing];
  const seen = new Set(existing.map((tag) => tag.toLowerCase()));
  for (const piece of text.split(SPLIT)) {
    const tag = cleanTag(piece);
    if (tag === '' || seen.has(tag.toLowerCase())) continue;
    seen.add(tag.toLowerCase());
    next.push(tag);
  }
  return next;
}

export type TagSuggestion = { tag: string; create: boolean };

/** Up to 5 known tags not on the item that match at a word start or better, plus a "create" entry for a new tag. */
export function tagSuggestions(query: string, known: readonly { tag: string; count: number }[], onItem: readonly string[]): TagSuggestion[] {
  const text = query.replace(/^#/, '');
  const matcher = substringMatcher(text);
  const taken = new Set(onItem.map((tag) => tag.toLowerCase()));
  const found = known
    .filter((entry) => !taken.has(entry.tag.toLowerCase()))
    .map((entry) => ({ entry, rank: matcher(entry.tag)?.rank ?? 0 }))
    .filter((item) => item.rank >= 2)
    .sort((left, right) => right.rank - left.rank || right.entry.count - left.entry.count)
    .slice(0, 5)
    .map((item): TagSuggestion => ({ tag: item.entry.tag, create: false }));
  const cleaned = cleanTag(text);
  const isNew = cleaned !== '' && !taken.has(cleaned.toLowerCase()) && !known.some((entry) => entry.tag.toLowerCase() === cleaned.toLowerCase());
  return isNew ? [...found, { tag: cleaned, create: true }] : found;
}
