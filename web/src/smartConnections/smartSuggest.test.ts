import { describe, expect, it } from 'vitest';
import type { NoteRecord } from '../notes/noteRecord';
import { serializeLinkBody } from '../vault/bodies';
import { bookmarkDuplicates, pairKey, suggestFolder, suggestTags } from './smartSuggest';

const scored = (...pairs: Array<[string, number]>) => pairs.map(([id, score]) => ({ id, score }));

describe('tag suggestions', () => {
  const tags: Record<string, string[]> = { w1: ['work'], w2: ['work', 'Plans'], plain: [], p3: ['plans'], h: ['home'], h2: ['home'] };
  const tagsOf = (id: string) => tags[id] ?? [];

  it.each([
    ['two votes for "work" carrying all the tagged score', scored(['w1', 0.5], ['w2', 0.45], ['plain', 0.9]), [], ['work']],
    ['a tag the note has, in another case', scored(['w1', 0.5], ['w2', 0.45]), ['WORK'], []],
    ['a single vote', scored(['w2', 0.9], ['h', 0.5]), [], []],
    ['votes below 0.3 of the tagged score', scored(['h', 0.43], ['h2', 0.43], ['w1', 0.9], ['w2', 0.9], ['p3', 0.9]), [], ['work']],
    ['tag spellings apart', scored(['w2', 0.6], ['p3', 0.6]), [], []],
  ])('%s', (_, neighbours, own, expected) => {
    expect(suggestTags(neighbours, tagsOf, own)).toEqual(expected);
  });

  it('offers at most three, heaviest first', () => {
    const many: Record<string, string[]> = { a: ['t1', 't2', 't3', 't4'], b: ['t4', 't3', 't2', 't1'], c: ['t4'] };
    expect(suggestTags(scored(['a', 0.6], ['b', 0.5], ['c', 0.5]), (id) => many[id] ?? [], [])).toEqual(['t4', 't1', 't2']);
  });
});

describe('folder suggestion', () => {
  const folders: Record<string, string | null> = { a: 'f1', b: 'f1', c: 'f2', d: 'f2', e: 'f3', loose: null };
  const folderOf = (id: string) => folders[id] ?? null;

  it.each([
    ['two neighbours holding the foldered score', scored(['a', 0.5], ['b', 0.5], ['loose', 0.9]), 'f1'],
    ['a folder with a single voting neighbour', scored(['e', 0.9], ['loose', 0.8]), null],
    ['a folder under half the foldered score', scored(['a', 0.5], ['b', 0.5], ['c', 0.45], ['d', 0.45], ['e', 0.2]), null],
    ['a tie, which goes to the first folder reached', scored(['c', 0.5], ['a', 0.5], ['d', 0.5], ['b', 0.5]), 'f2'],
  ])('%s', (_, neighbours, expected) => {
    expect(suggestFolder(neighbours, folderOf)).toBe(expected);
  });
});

describe('bookmark pairs', () => {
  let count = 0;
  const bookmark = (url: string, extra: Partial<NoteRecord> = {}): NoteRecord =>
    ({ id: `b${(count += 1)}`, title: '', body: serializeLinkBody({ url, keyword: '', keywordTag: false, notes: '' }, null), type: 'link', tags: [], createdAt: '', updatedAt: '', dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, folderId: null, ...extra }) as NoteRecord;

  it.each([
    ['the scheme and host in capitals', 'HTTPS://Example.COM/path', 'https://example.com/path', true],
    ['the slash after the host', 'https://example.com', 'https://example.com/', true],
    ['spaces around a text that is no address', '  not an address ', 'not an address', true],
    ['a query parameter', 'https://example.com/?a=1', 'https://example.com/?a=2', false],
    ['the path in capitals', 'https://example.com/Path', 'https://example.com/path', false],
  ])('two bookmarks differing in %s pair: %s', (_, first, second, paired) => {
    const notes = [bookmark(first), bookmark(second)];
    expect(bookmarkDuplicates(notes, () => false)).toEqual(paired ? [{ kind: 'bookmark', a: notes[0]!.id, b: notes[1]!.id }] : []);
  });

  it('leaves out trashed, deleted and protected bookmarks, notes and dismissed pairs, and stops at the limit', () => {
    const url = 'https://example.com/';
    const live = [bookmark(url), bookmark(url), bookmark(url)];
    const others = [bookmark(url, { trashed: 1 }), bookmark(url, { deleted: 1 }), bookmark(url, { pinProtected: 1 }), bookmark(url, { type: 'note' })];
    const dismissed = new Set([pairKey(live[2]!.id, live[0]!.id)]);
    const pairs = bookmarkDuplicates([...others, ...live], (a, b) => dismissed.has(pairKey(a, b)));
    expect(pairs.map(({ a, b }) => [a, b])).toEqual([[live[0]!.id, live[1]!.id], [live[1]!.id, live[2]!.id]]);
    expect(bookmarkDuplicates(live, () => false, 2)).toHaveLength(2);
  });

  it('remembers a pair by its ids in ascending order', () => {
    expect([pairKey('b', 'a'), pairKey('a', 'b')]).toEqual(['a|b', 'a|b']);
  });
});
