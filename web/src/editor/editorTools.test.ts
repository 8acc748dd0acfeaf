import { beforeEach, describe, expect, it } from 'vitest';
import { randomBytes } from '../crypto/random';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { createNote, getNote, updateNote } from '../notes/notesRepo';
import { SLASH_ACTIONS, slashEntries, slashMenuClosed } from './slashMenu';
import { addTagsFromInput, tagSuggestions } from './tagRow';
import { sizeMeter } from './sizeMeter';
import { restoreVersion } from './versionRestore';
import type { NoteVersion } from './noteEditing';
import { installVersionQueueHooks } from './versionQueue';
import { openQueuedVersions } from './versionQueue.testing';

describe('slash menu', () => {
  const entries = [
    { id: 'text', label: 'Normal text', group: 'basic' },
    ...[1, 2, 3].map((level) => ({ id: `h${level}`, label: `Heading ${level}`, keywords: [`h${level}`], group: 'basic' })),
    { id: 'hr', label: 'Divider', keywords: ['hr', 'horizontal rule'], group: 'basic' },
  ];

  it('offers heading 2 first for "h2"', () => {
    expect(slashEntries(entries, 'h2').map((entry) => entry.id)).toEqual(['h2']);
    expect(slashEntries(entries, 'head').map((entry) => entry.id)).toEqual(['h1', 'h2', 'h3']);
    expect(slashEntries(entries, 'rule').map((entry) => entry.id)).toEqual(['hr']);
  });

  it.each([
    ['h2', false, false],
    [' h', false, true],
    ['a/b', false, true],
    ['a  b', false, true],
    ['two\nlines', false, true],
    ['abcdefg', true, true],
    ['abc ', true, true],
    ['abcdefg', false, false],
  ])('query %j (only ask matches: %s) closes: %s', (query, onlyAsk, closed) => {
    expect(slashMenuClosed(query, onlyAsk)).toBe(closed);
  });

  it('marks which registry actions the slash menu may offer', () => {
    const slash = new Set(SLASH_ACTIONS.filter((action) => action.slash).map((action) => action.key));
    expect(slash.has('callout')).toBe(true);
    expect(slash.has('bold')).toBe(false);
    expect(SLASH_ACTIONS).toHaveLength(54);
  });
});

describe('tag row', () => {
  it('splits at every separator and "#", cleans, and skips tags already there ignoring case', () => {
    expect(addTagsFromInput(['Work'], 'work, home،trip、x，#idea #  ')).toEqual(['Work', 'home', 'trip', 'x', 'idea']);
  });

  it('suggests known tags matching at a word start, by rank then use, plus a create entry', () => {
    const known = [
      { tag: 'project', count: 1 },
      { tag: 'side-project', count: 9 },
      { tag: 'improject', count: 20 },
      { tag: 'Projects', count: 5 },
    ];
    expect(tagSuggestions('#proj', known, ['project'])).toEqual([
      { tag: 'Projects', create: false },
      { tag: 'side-project', create: false },
      { tag: 'proj', create: true },
    ]);
    expect(tagSuggestions('projects', known, [])).toEqual([{ tag: 'Projects', create: false }]);
  });
});

describe('size meter', () => {
  it.each([
    ['', null],
    ['x'.repeat(320_000), null],
    ['x'.repeat(330_000), 'gettingLong'],
    ['x'.repeat(500_000), 'veryLong'],
    ['x'.repeat(560_000), 'share'],
    ['x'.repeat(800_000), 'over'],
  ])('a body of %#', (body, level) => {
    expect(sizeMeter(body).level).toBe(level);
  });

  it('floors the share at 99 and warns about tables of more than 200 rows, also in a blank-looking body', () => {
    expect(sizeMeter('x'.repeat(786_000)).percent).toBe(99);
    expect(sizeMeter(Array.from({ length: 201 }, () => '| a |').join('\n')).largeTable).toBe(true);
    expect(sizeMeter(Array.from({ length: 200 }, () => '| a |').join('\n')).largeTable).toBe(false);
    expect(sizeMeter('one two\nthree')).toMatchObject({ words: 3, lines: 2, characters: 13 });
  });
});

describe('version restore', () => {
  withSealedTestDatabase();
  let syncKey: Uint8Array | null = null;
  beforeEach(() => {
    syncKey = randomBytes(32);
    installVersionQueueHooks({ syncKey: () => syncKey });
  });

  it('keeps the current state as a version first, then restores', async () => {
    const note = await createNote('Plan', 'now', ['a']);
    const sent: NoteVersion[] = [];
    const outcome = await restoreVersion(note.id, { id: 'v1', title: 'Plan', body: 'before', tags: ['a'] }, { versionStore: { send: async (version) => void sent.push(version) } });
    expect(outcome).toBe('restored');
    expect(sent.map((version) => version.body)).toEqual(['now']);
    expect((await getNote(note.id))?.body).toBe('before');
  });

  it('does not restore when the snapshot cannot be kept, unless the version came from a replaced copy', async () => {
    const note = await createNote('Plan', 'now');
    const failing = { versionStore: { send: async () => Promise.reject(new Error('offline')) } };
    expect(await restoreVersion(note.id, { id: 'v1', title: 'Plan', body: 'old', tags: [] }, failing)).toBe('snapshotFailed');
    expect((await getNote(note.id))?.body).toBe('now');
    expect(await restoreVersion(note.id, { id: 'replaced:1', title: 'Plan', body: 'old', tags: [] }, failing)).toBe('restored');
    expect((await openQueuedVersions(syncKey!)).map((version) => [version.body, version.bind])).toEqual([['now', { id: note.id, kind: 'version' }]]);
  });

  it('does not restore in a local vault while the current state cannot be queued', async () => {
    const note = await createNote('Plan', 'now');
    syncKey = null;
    expect(await restoreVersion(note.id, { id: 'v1', title: 'Plan', body: 'old', tags: [] }, { isLocalOnly: () => true })).toBe('snapshotFailed');
    expect((await getNote(note.id))?.body).toBe('now');
  });

  it('answers unchanged, locked and missing without writing', async () => {
    const note = await createNote('Plan', 'same');
    expect(await restoreVersion(note.id, { id: 'v', title: 'Plan', body: 'same', tags: [] }, { isLocalOnly: () => true })).toBe('unchanged');
    await updateNote(note.id, { locked: 1 });
    expect(await restoreVersion(note.id, { id: 'v', title: 'Plan', body: 'x', tags: [] }, { isLocalOnly: () => true })).toBe('locked');
    expect(await restoreVersion('missing', { id: 'v', title: '', body: 'x', tags: [] })).toBe('restoreFailed');
  });
});
