import { describe, expect, it } from 'vitest';
import type { NoteRecord } from '../notes/noteRecord';
import { bodyHeadings, noteSuggestionSources } from './noteSuggestions';

const note = (id: string, title: string, body: string, extra: Partial<NoteRecord> = {}): NoteRecord =>
  ({ id, title, body, tags: [], createdAt: '', updatedAt: '', dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, folderId: null, ...extra }) as NoteRecord;

describe('editor suggestions from the list', () => {
  it('reads headings outside fenced code, with closing hashes trimmed', () => {
    const body = ['# Plan ##', 'text', '```', '# not a heading', '````', '## Steps', '    ### indented code', '#nospace', '###### Six', '~~~', '## hidden', '~~~'].join('\n');
    expect(bodyHeadings(body)).toEqual(['Plan', 'Steps', 'Six']);
  });

  it('offers live titled notes, headings unless the note is shut behind the PIN, and tags by use', () => {
    let open = false;
    const items = [
      note('a', 'Garden', '# Seeds\n#herbs and #herbs', { tags: ['outdoor'] }),
      note('b', '', 'untitled #herbs'),
      note('c', 'Old', '# Gone', { trashed: 1, tags: ['outdoor'] }),
      note('d', 'Diary', '# Secret', { pinProtected: 1, tags: ['outdoor'] }),
    ];
    const sources = noteSuggestionSources(items, () => open);
    expect(sources.linkableNotes!().map((entry) => entry.title)).toEqual(['Garden', 'Diary']);
    expect(sources.noteHeadings!({ id: 'a', title: 'Garden' })).toEqual(['Seeds']);
    expect(sources.noteHeadings!({ id: 'd', title: 'Diary' })).toBe('locked');
    open = true;
    expect(sources.noteHeadings!({ id: 'd', title: 'Diary' })).toEqual(['Secret']);
    const tags = Object.fromEntries(sources.knownTags!().map(({ tag, count }) => [tag, count]));
    expect(tags).toMatchObject({ outdoor: 2, herbs: 2 });
  });

  it('finds a note for a card by its title, with its excerpt, and hides the text of one shut behind the PIN', () => {
    let open = false;
    const sources = noteSuggestionSources([
      note('a', 'Garden', 'Seeds first\nthen water'),
      note('c', 'Old', 'gone', { trashed: 1 }),
      note('d', 'Diary', 'private words', { pinProtected: 1 }),
    ], () => open);
    const garden = sources.lookupNote!('  garden ');
    expect(garden?.title).toBe('Garden');
    expect(garden?.excerpt).toContain('Seeds first');
    expect(garden?.locked).toBe(false);
    expect(sources.lookupNote!('Old')).toBeNull();
    expect(sources.lookupNote!('')).toBeNull();
    expect(sources.lookupNote!('Diary')).toEqual({ title: 'Diary', excerpt: '', locked: true });
    open = true;
    expect(sources.lookupNote!('Diary')?.excerpt).toContain('private words');
  });
});
