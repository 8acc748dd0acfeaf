// What smart connections offers from a note's meaning neighbours: the tags and the folder those
// neighbours share, and the bookmarks that point at the same address.
import { addressKey } from '../clipping/clipRules';
import type { NoteRecord } from '../notes/noteRecord';
import { parseLinkBody } from '../vault/bodies';
import type { ScoredNote } from './meaningIndex';

const TAG_SHARE = 0.3;
const FOLDER_SHARE = 0.5;
const MIN_VOTES = 2;
const MOST_TAGS = 3;

interface Tally {
  weight: number;
  votes: number;
}

/**
 * Up to three tags the note lacks (compared without case) that at least two neighbours carry, with a
 * weight of at least 0.3 of the scores of all tagged neighbours; heaviest first.
 */
export function suggestTags(neighbours: readonly ScoredNote[], tagsOf: (id: string) => readonly string[], own: readonly string[]): string[] {
  const have = new Set(own.map((tag) => tag.toLowerCase()));
  const tally = new Map<string, Tally>();
  let total = 0;
  for (const { id, score } of neighbours) {
    const tags = [...new Set(tagsOf(id))];
    if (tags.length === 0) continue;
    total += score;
    for (const tag of tags) {
      const entry = tally.get(tag) ?? { weight: 0, votes: 0 };
      entry.weight += score;
      entry.votes += 1;
      tally.set(tag, entry);
    }
  }
  return [...tally]
    .filter(([tag, { weight, votes }]) => !have.has(tag.toLowerCase()) && votes >= MIN_VOTES && weight >= TAG_SHARE * total)
    .sort((a, b) => b[1].weight - a[1].weight)
    .slice(0, MOST_TAGS)
    .map(([tag]) => tag);
}

/**
 * The folder most of the foldered neighbours' score lies in (the first reached on a tie), when at
 * least two neighbours vote for it and it holds at least half of that score; else null.
 */
export function suggestFolder(neighbours: readonly ScoredNote[], folderOf: (id: string) => string | null): string | null {
  const tally = new Map<string, Tally>();
  let total = 0;
  for (const { id, score } of neighbours) {
    const folder = folderOf(id);
    if (folder === null) continue;
    total += score;
    const entry = tally.get(folder) ?? { weight: 0, votes: 0 };
    entry.weight += score;
    entry.votes += 1;
    tally.set(folder, entry);
  }
  let best: [string, Tally] | null = null;
  for (const entry of tally) if (best === null || entry[1].weight > best[1].weight) best = entry;
  if (!best || best[1].votes < MIN_VOTES || best[1].weight < FOLDER_SHARE * total) return null;
  return best[0];
}

export interface BookmarkPair {
  kind: 'bookmark';
  a: string;
  b: string;
}

/** The key two spellings of one address meet under, as the pairs compare them. */
export const bookmarkKey = (note: Pick<NoteRecord, 'body'>): string => addressKey(parseLinkBody(note.body).url);

/** Pairs of live, unprotected bookmarks with the same address key, in group order, stopping at `limit`. */
export function bookmarkDuplicates(notes: readonly NoteRecord[], dismissed: (a: string, b: string) => boolean, limit?: number): BookmarkPair[] {
  const groups = new Map<string, string[]>();
  for (const note of notes) {
    if (note.type !== 'link' || note.trashed || note.deleted || note.pinProtected) continue;
    const key = bookmarkKey(note);
    if (key === '') continue;
    (groups.get(key) ?? groups.set(key, []).get(key)!).push(note.id);
  }
  const pairs: BookmarkPair[] = [];
  for (const ids of groups.values()) {
    for (let i = 0; i < ids.length; i += 1) {
      for (let j = i + 1; j < ids.length; j += 1) {
        if (limit !== undefined && pairs.length >= limit) return pairs;
        if (!dismissed(ids[i]!, ids[j]!)) pairs.push({ kind: 'bookmark', a: ids[i]!, b: ids[j]! });
      }
    }
  }
  return pairs;
}

/** A dismissed pair is remembered by its two ids in ascending order joined by "|". */
export const pairKey = (a: string, b: string): string => (a < b ? `${a}|${b}` : `${b}|${a}`);
