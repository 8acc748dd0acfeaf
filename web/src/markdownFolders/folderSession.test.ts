import { readFileSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { NoteRecord } from '../notes/noteRecord';
import { createFileSaver, folderRows, folderStatistics, linkedEntry, openMarkdownFile, saveFileToNotes, type SaveState, type StatsCache } from './folderSession';
import { diskFile, diskFolder, type FileStamp, type MarkdownFileRef, type ScanEntry } from './sources';
import { tempFolder, testDisk } from './testDisk';

describe('saving an open file', () => {
  it('writes edits one after another, then refuses after an outside edit and keeps the disk text', async () => {
    const root = tempFolder();
    const path = join(root, 'day.md');
    writeFileSync(path, '---\ntags: [a]\n---\n# Day\nold\n');
    const file = await openMarkdownFile(diskFile(testDisk(), path, root));
    const states: SaveState[] = [];
    const saver = createFileSaver(file, (state) => states.push(state));

    expect(await saver.save('# Day\nfirst edit\n')).toBe('saved');
    // This program's own last write is no outside edit.
    expect(await saver.save('# Day\nsecond edit\n')).toBe('saved');
    expect(readFileSync(path, 'utf8')).toBe('---\ntags: [a]\n---\n# Day\nsecond edit\n');

    writeFileSync(path, 'written elsewhere, longer than before\n');
    utimesSync(path, new Date(), new Date(Date.now() + 5_000));
    expect(await saver.save('# Day\nthird edit\n')).toBe('stale');
    expect(await saver.save('# Day\nfourth edit\n')).toBe('stale');
    expect(readFileSync(path, 'utf8')).toBe('written elsewhere, longer than before\n');
    expect(states).toEqual(['saving', 'saved', 'saving', 'saved', 'stale']);
  });

  it('ends in "error" with the file as it was when the write fails', async () => {
    const ref: MarkdownFileRef = {
      name: 'a.md', location: '/a.md',
      read: async () => 'text\n',
      stamp: async () => ({ size: 5, mtime: 1 }),
      write: async () => {
        throw new Error('Permission denied (os error 13)');
      },
    };
    const saver = createFileSaver(await openMarkdownFile(ref), () => {});
    expect(await saver.save('new')).toBe('error');
  });
});

// Files of the given texts with stamps the test sets, counting reads.
function memoryEntries(texts: Record<string, string>) {
  const reads = { count: 0 };
  const stamps = new Map<string, FileStamp | null>(Object.entries(texts).map(([path, text]) => [path, { size: text.length, mtime: 1 }]));
  const entries: ScanEntry[] = Object.keys(texts).map((relPath) => ({
    relPath,
    dir: relPath.includes('/') ? relPath.slice(0, relPath.lastIndexOf('/') + 1) : '',
    ref: {
      name: relPath.split('/').pop()!, location: relPath,
      read: async () => {
        reads.count += 1;
        return texts[relPath]!;
      },
      stamp: async () => stamps.get(relPath) ?? null,
      write: async () => {},
    },
  }));
  return { entries, reads, stamps };
}

describe('folder statistics', () => {
  it('reports progress after 50, 100 and at the end of 120 files', async () => {
    const texts = Object.fromEntries(Array.from({ length: 120 }, (_, index) => [`f${index}.md`, index % 2 ? '#odd text' : '#even']));
    const { entries } = memoryEntries(texts);
    const progress: number[] = [];
    const counts = await folderStatistics(entries, new Map(), (done) => progress.push(done));
    expect(progress).toEqual([50, 100, 120]);
    expect(Object.fromEntries(counts)).toEqual({ odd: 60, even: 60 });
  });

  it('reads again only files whose stamp changed, drops gone files and skips big ones', async () => {
    const { entries, reads, stamps } = memoryEntries({ 'a.md': '#one', 'b.md': '#two', 'big.md': '#huge' });
    stamps.set('big.md', { size: 5_000_000, mtime: 1 });
    const cache: StatsCache = new Map();
    await folderStatistics(entries, cache);
    expect(reads.count).toBe(2);
    stamps.set('b.md', { size: 4, mtime: 2 });
    const counts = await folderStatistics(entries.filter((entry) => entry.relPath !== 'a.md'), cache);
    expect(reads.count).toBe(3);
    expect([...cache.keys()].sort()).toEqual(['b.md', 'big.md']);
    expect(Object.fromEntries(counts)).toEqual({ two: 1 });
    const rows = folderRows(entries.slice(1), cache);
    expect(rows.map((row) => [row.id, row.title, row.tags])).toEqual([['b.md', 'b', ['two']], ['big.md', 'big', []]]);
  });
});

describe('note links between files', () => {
  const { entries } = memoryEntries({ 'Plans.md': '', 'work/Plans.md': '', 'work/Budget.txt': '' });
  it.each([
    ['Plans', null, 'Plans.md'],
    ['work/Plans', null, 'work/Plans.md'],
    ['Plans', 'work/Budget.txt', 'work/Plans.md'],
    ['budget', null, 'work/Budget.txt'],
    ['Budget.txt#Totals', null, 'work/Budget.txt'],
    ['Missing', null, null],
  ])('%s from %s', (target, from, found) => {
    const source = entries.find((entry) => entry.relPath === from) ?? null;
    expect(linkedEntry(target, entries, source)?.relPath ?? null).toBe(found);
  });
});

describe('Save to my notes', () => {
  it('makes one note and then finds it, leaving the file alone', async () => {
    const root = tempFolder();
    writeFileSync(join(root, 'trip.md'), '---\ntags: [travel]\n---\nPack the bags.\n');
    const [entry] = await diskFolder(testDisk(), root).scan();
    const file = await openMarkdownFile(entry!.ref);
    const notes: NoteRecord[] = [];
    const deps = {
      listNotes: async () => notes,
      createNote: async (title: string, body: string, tags: string[], type: string) => {
        const note = { id: `n${notes.length}`, title, body, tags, type, deleted: 0, trashed: 0 } as NoteRecord;
        notes.push(note);
        return note;
      },
      now: () => new Date('2026-01-01T00:00:00Z'),
    };
    expect(await saveFileToNotes(file, deps)).toEqual({ kind: 'saved', id: 'n0', title: 'trip' });
    expect(notes[0]).toMatchObject({ body: 'Pack the bags.', tags: ['travel'], type: 'note' });
    expect(await saveFileToNotes(file, deps)).toEqual({ kind: 'exists', id: 'n0', title: 'trip' });
    expect(notes).toHaveLength(1);
    notes[0]!.trashed = 1;
    expect((await saveFileToNotes(file, deps)).kind).toBe('saved');
    expect(readFileSync(join(root, 'trip.md'), 'utf8')).toBe('---\ntags: [travel]\n---\nPack the bags.\n');
  });
});
