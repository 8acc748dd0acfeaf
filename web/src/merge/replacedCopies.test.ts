import { describe, expect, it } from 'vitest';
import { db, openRawDatabase } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import type { NoteRecord } from '../notes/noteRecord';
import { createNote, deleteForever, getNote, trashNote } from '../notes/notesRepo';
import {
  copiesToPrune, keepCurrentText, keepReplacedCopies, listCopiesOfGoneNotes, listReplacedCopies, restoreCopyAsNote, type ReplacedCopy,
} from './replacedCopies';

withSealedTestDatabase();

const NOW = new Date('2026-03-10T12:00:00.000Z');
const hoursAgo = (hours: number) => new Date(NOW.getTime() - hours * 3_600_000);

function copy(id: string, at: Date, by?: string): ReplacedCopy {
  return { id, noteId: 'n', at: at.toISOString(), was: at.toISOString(), title: id, body: id, tags: [], type: 'note', ...(by ? { by } : {}) };
}

describe('copiesToPrune', () => {
  const ten = Array.from({ length: 10 }, (_, index) => copy(`c${index}`, hoursAgo(2 + index * 48)));
  it.each<[string, ReplacedCopy[], string | undefined, string[]]>([
    ['fewer than ten: nothing', ten.slice(0, 9), undefined, []],
    ['an unattributed copy within a day of the newest replaces it', ten, undefined, ['c0']],
    ['an attributed new copy pushes out the oldest', ten, 'sync', ['c9']],
    ['a newest copy older than a day: the oldest goes', ten.map((entry, index) => (index === 0 ? copy('c0', hoursAgo(30)) : entry)), undefined, ['c9']],
    ['twelve copies and a recent newest: the newest and the eleventh on', [...ten, copy('c10', hoursAgo(900)), copy('c11', hoursAgo(950))], undefined, ['c0', 'c10', 'c11']],
  ])('%s', (_name, existing, by, pruned) => expect(copiesToPrune(existing, by ? { by } : {}, NOW)).toEqual(pruned));
});

describe('keeping copies', () => {
  it('keeps the same text once and seals title and body at rest', async () => {
    const note = await createNote('Plan', 'secret words');
    expect(await keepCurrentText(note, NOW, { by: 'sync' })).toBe(true);
    expect(await keepCurrentText(note, NOW, { by: 'sync' })).toBe(false);
    const copies = await listReplacedCopies(note.id, NOW);
    expect(copies).toHaveLength(1);
    expect(copies[0]).toMatchObject({ noteId: note.id, title: 'Plan', body: 'secret words', by: 'sync' });
    const raw = openRawDatabase();
    try {
      expect(JSON.stringify(await raw.replacedCopies.toArray())).not.toContain('secret words');
    } finally {
      raw.close();
    }
  });

  it('keeps pairs whose title or body change and skips texts already kept', async () => {
    const a = await createNote('A', 'one');
    const b = await createNote('B', 'two');
    const pairs = [{ old: a, next: { title: 'A', body: 'one!' } }, { old: b, next: { title: 'B', body: 'two' } }];
    expect(await keepReplacedCopies(pairs, NOW)).toBe(1);
    expect(await keepReplacedCopies(pairs, NOW)).toBe(0);
    expect(await listReplacedCopies(b.id, NOW)).toEqual([]);
  });

  it('drops a copy 31 days old when the next one is kept, and never lists it', async () => {
    const note = await createNote('Old', 'old text');
    await keepCurrentText(note, new Date(NOW.getTime() - 31 * 86_400_000));
    expect(await listReplacedCopies(note.id, NOW)).toEqual([]);
    expect(await db.replacedCopies.count()).toBe(1);
    await keepCurrentText({ ...note, body: 'newer text' }, NOW);
    expect((await db.replacedCopies.toArray()).map((row) => row.noteId === note.id && row.at)).toEqual([NOW.toISOString()]);
  });

  it('marks copies of PIN-protected items', async () => {
    const note = await createNote('Locked', 'text', [], false, 'note', null, { pinProtected: true });
    await keepCurrentText(note, NOW);
    expect((await listReplacedCopies(note.id, NOW))[0]!.pinProtected).toBe(true);
  });
});

describe('copies of gone items', () => {
  it('lists copies of deleted and missing items and restores one as a new item with its trackers', async () => {
    const journal: NoteRecord = await createNote('Day', 'felt fine', ['t'], false, 'journal', null, { trackers: { mood: 4, journalDate: '2026-03-09' } });
    const kept = await createNote('Kept', 'still here');
    const missing = await createNote('Missing', 'row gone');
    await keepCurrentText(journal, NOW);
    await keepCurrentText(kept, NOW);
    await keepCurrentText(missing, hoursAgo(1));
    await trashNote(journal.id);
    await deleteForever(journal.id);
    await db.notes.delete(missing.id);
    const gone = await listCopiesOfGoneNotes(NOW);
    expect(gone.map((entry) => entry.noteId)).toEqual([journal.id, missing.id]);
    const restored = await restoreCopyAsNote(gone[0]!);
    expect(restored.id).not.toBe(journal.id);
    expect(await getNote(restored.id)).toMatchObject({ title: 'Day', body: 'felt fine', tags: ['t'], type: 'journal', trackers: { mood: 4, journalDate: '2026-03-09' }, folderId: null, starred: 0 });
  });
});
