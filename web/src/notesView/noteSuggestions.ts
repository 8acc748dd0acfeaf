// What the editor's "[[" and "#" suggestions offer, taken from the list's items: notes that can be
// linked by title, the headings of a note (shut while it sits behind the PIN), and tags by use.
import type { KnownTag, LinkableNote, SuggestionSources } from '../editor';
import type { NoteRecord } from '../notes/noteRecord';
import { getI18n } from 'react-i18next';
import { itemSubtitle, itemTags } from './itemText';

const HEADING = /^ {0,3}(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/** The ATX headings of a Markdown body, outside fenced code, in order. */
export function bodyHeadings(body: string): string[] {
  const headings: string[] = [];
  let fence: string | null = null;
  for (const line of body.split('\n')) {
    const opening = FENCE.exec(line);
    if (opening) {
      const run = opening[1] ?? '';
      if (fence === null) fence = run;
      else if (run[0] === fence[0] && run.length >= fence.length) fence = null;
      continue;
    }
    if (fence !== null) continue;
    const heading = HEADING.exec(line);
    const text = heading?.[2]?.trim() ?? '';
    if (text !== '') headings.push(text);
  }
  return headings;
}

const live = (item: NoteRecord) => item.trashed !== 1 && item.deleted !== 1;

export function noteSuggestionSources(items: readonly NoteRecord[], protectedOpen: () => boolean): SuggestionSources {
  const byId = new Map(items.map((item) => [item.id, item]));
  return {
    linkableNotes: (): LinkableNote[] => items.filter((item) => live(item) && item.title.trim() !== '').map((item) => ({ id: item.id, title: item.title })),
    noteHeadings: (note) => {
      const item = byId.get(note.id);
      if (!item) return [];
      if (item.pinProtected === 1 && !protectedOpen()) return 'locked';
      return bodyHeadings(item.body ?? '');
    },
    lookupNote: (title) => {
      const key = title.trim().toLowerCase();
      const found = key === '' ? undefined : items.find((item) => live(item) && item.title.trim().toLowerCase() === key);
      if (!found) return null;
      if (found.pinProtected === 1 && !protectedOpen()) return { title: found.title, excerpt: '', locked: true };
      return { title: found.title, excerpt: itemSubtitle(found, true, (word) => getI18n().t(word)), locked: false };
    },
    knownTags: (): KnownTag[] => {
      const counts = new Map<string, number>();
      for (const item of items) if (live(item)) for (const tag of itemTags(item)) counts.set(tag, (counts.get(tag) ?? 0) + 1);
      return [...counts].map(([tag, count]) => ({ tag, count }));
    },
  };
}
