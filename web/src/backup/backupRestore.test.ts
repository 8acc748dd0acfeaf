import { beforeEach, describe, expect, it } from 'vitest';
import { db } from '../db/database';
import { mapImportedFolders, type Folder } from '../folders/folders';
import { runImport, type RunWords } from '../import/runImport';
import { BackupWrongKeyError, buildEncryptedTextBackup, type BackupNote } from './backupFormat';
import { importEncryptedBackup, textBackupToImport, type RestoreDeps } from './backupRestore';

const runWords: RunWords = {
  untitled: 'Untitled', part: (title) => title, continued: (link) => link, progress: (done, total) => `${done}/${total}`, updating: 'updating', colorName: (key) => key,
};
const words = { tooSmall: (size: number) => `too small ${size}`, wrongAccount: 'wrong account', invalidPhrase: 'invalid', wrongPhrase: 'wrong phrase', unreadable: 'unreadable', writeFailed: 'write failed' };
const key = new Uint8Array(32).fill(4);

const notes: BackupNote[] = [
  { id: '0b9c2b1e-4c1a-4f5e-9a51-1d2b3c4d5e6f', title: 'Plain', body: 'Hello **world**', tags: ['a', 'b'], createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-02T00:00:00.000Z', starred: 1, trashed: 0, locked: 0, pinProtected: 0, folderId: 'f2' },
  { id: '1b9c2b1e-4c1a-4f5e-9a51-1d2b3c4d5e6f', title: 'Binned task', body: '- [ ] x', tags: [], createdAt: '2026-01-03T00:00:00.000Z', updatedAt: '2026-01-04T00:00:00.000Z', editedAt: '2026-01-04T00:00:00.000Z', starred: 0, trashed: 1, locked: 0, pinProtected: 0, type: 'task', archived: 1, trackers: { mood: 4 } },
];
const folders: Folder[] = [
  { id: 'f1', name: 'Work', parentId: null, order: 0 },
  { id: 'f2', name: 'Plans', parentId: 'f1', order: 0 },
];

function deps(over: Partial<RestoreDeps> = {}) {
  let libraryFolders: Folder[] = [];
  const holds: string[] = [];
  const restore: RestoreDeps = {
    gateClosed: () => null,
    syncKey: () => key,
    hold: () => {
      holds.push('taken');
      return () => holds.push('released');
    },
    write: (parsed) =>
      runImport(parsed, { target: null, space: 'personal' }, {
        mergeFolders: (incoming, _original, parent) => {
          const merged = mapImportedFolders(libraryFolders, incoming, new Map(), parent);
          libraryFolders = merged.folders;
          return { created: merged.created, idMap: merged.idMap };
        },
      }, runWords),
    words,
    ...over,
  };
  return { restore, holds, folders: () => libraryFolders };
}

beforeEach(async () => {
  await Promise.all(db.tables.map((table) => table.clear()));
});

describe('restoring a text backup', () => {
  it('brings every item back with its flags and folder path, and a second restore adds nothing', async () => {
    const sealed = await buildEncryptedTextBackup(notes, key, folders);
    const { restore, holds, folders: libraryFolders } = deps();
    expect(await importEncryptedBackup(sealed, null, restore)).toMatchObject({ imported: 2 });
    expect(holds).toEqual(['taken', 'released']);

    const rows = (await db.notes.toArray()).sort((left, right) => left.createdAt.localeCompare(right.createdAt));
    expect(rows.map((row) => [row.title, row.body, row.tags, row.createdAt, row.starred, row.trashed, row.type ?? 'note', row.archived ?? 0])).toEqual([
      ['Plain', 'Hello **world**', ['a', 'b'], '2026-01-01T00:00:00.000Z', 1, 0, 'note', 0],
      ['Binned task', '- [ ] x', [], '2026-01-03T00:00:00.000Z', 0, 1, 'task', 1],
    ]);
    expect(rows[1]!.trackers).toEqual({ mood: 4 });
    const plans = libraryFolders().find((folder) => folder.id === rows[0]!.folderId);
    expect(plans?.name).toBe('Plans');
    expect(libraryFolders().find((folder) => folder.id === plans?.parentId)?.name).toBe('Work');

    const again = await importEncryptedBackup(sealed, null, restore);
    expect(again.imported).toBe(0);
    expect(await db.notes.count()).toBe(2);
  });

  it('writes nothing while the gate is closed or the key is another account\'s', async () => {
    const sealed = await buildEncryptedTextBackup(notes, key, folders);
    await expect(importEncryptedBackup(sealed, null, deps({ gateClosed: () => 'Restore waits' }).restore)).rejects.toThrow('Restore waits');
    const other = deps({ syncKey: () => new Uint8Array(32).fill(9) });
    await expect(importEncryptedBackup(sealed, null, other.restore)).rejects.toBeInstanceOf(BackupWrongKeyError);
    expect(other.holds).toEqual(['taken', 'released']);
    expect(await db.notes.count()).toBe(0);
  });

  it('reads what it can of an item and refuses a payload without a list of notes', () => {
    const parsed = textBackupToImport({ notes: [{ title: 7, tags: ['x', 3], starred: 'yes', type: '' }, 'junk'], folders: [{ id: 1 }] }, 'unreadable');
    expect(parsed.notes).toHaveLength(1);
    expect(parsed.notes[0]).toMatchObject({ title: '', tags: ['x'], starred: false, type: 'note', folderId: null });
    expect(parsed.notes[0]!.id).toBeUndefined();
    expect(parsed.folders).toBeUndefined();
    expect(() => textBackupToImport({ version: 3 }, 'unreadable')).toThrow('unreadable');
  });
});
