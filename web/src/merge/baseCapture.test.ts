import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { db } from '../db/database';
import { readSideField } from '../db/localSeal';
import { registerMergeBaseCapture } from '../db/mergeBaseSlot';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import type { NoteRecord } from '../notes/noteRecord';
import { updateNote } from '../notes/notesRepo';
import { captureMergeBase } from './baseCapture';
import { buildMergeBase, fieldsOf, type MergeBase } from './noteMerge';

withSealedTestDatabase();
beforeAll(() => registerMergeBaseCapture(captureMergeBase));
afterAll(() => registerMergeBaseCapture(null));

const T = '2026-02-01T10:00:00.000Z';

async function syncedNote(id: string, over: Partial<NoteRecord> = {}, base?: (base: MergeBase) => MergeBase): Promise<void> {
  const record: NoteRecord = {
    id, title: 'Synced', body: 'line one\nline two\n', tags: [], createdAt: T, updatedAt: T, dirty: 0, deleted: 0, trashed: 0, starred: 0,
    locked: 0, pinProtected: 0, type: 'note', folderId: null, syncedNonce: 'nonce-1', ...over,
  };
  const own = buildMergeBase(fieldsOf(record), 'nonce-1', T);
  await db.notes.put({ ...record, syncBase: base ? base(own) : own });
}

async function storedBase(id: string): Promise<MergeBase | undefined> {
  return readSideField('notes', (await db.notes.get(id)) as never) as MergeBase | undefined;
}

describe('merge-base capture', () => {
  it('keeps the synced body as b on the first edit and leaves it on the second', async () => {
    await syncedNote('a');
    await updateNote('a', { body: 'line one\nline two\nthree\n' });
    expect((await storedBase('a'))?.b).toBe('line one\nline two\n');
    await updateNote('a', { body: 'changed again\n' });
    expect((await storedBase('a'))?.b).toBe('line one\nline two\n');
    expect((await db.notes.get('a'))?.body).toBe('changed again\n');
  });

  it('captures through a whole-row put of an edited record too', async () => {
    await syncedNote('p');
    const stored = (await db.notes.get('p'))!;
    await db.notes.put({ ...stored, body: 'new\n', dirty: 1 });
    expect((await storedBase('p'))?.b).toBe('line one\nline two\n');
  });

  it.each<[string, Partial<NoteRecord>, ((base: MergeBase) => MergeBase) | undefined]>([
    ['a type without line merge', { type: 'login' }, undefined],
    ['a file item', { type: 'file' }, undefined],
    ['a synced body over 256,000 characters', { body: 'x'.repeat(256_001) }, undefined],
    ['a base that does not describe the stored body', {}, (base) => ({ ...base, f: { ...base.f, body: 'other' } })],
    ['a base of another nonce', {}, (base) => ({ ...base, n: 'nonce-0' })],
  ])('captures nothing for %s', async (_name, over, base) => {
    await syncedNote('c', over, base);
    await updateNote('c', { body: 'edited\n' });
    expect((await storedBase('c'))?.b).toBeUndefined();
  });

  it('leaves unsynced items alone', async () => {
    await db.notes.put({ id: 'u', title: 'New', body: 'a\n', tags: [], createdAt: T, updatedAt: T, dirty: 1, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, type: 'note', folderId: null });
    await updateNote('u', { body: 'b\n' });
    expect(await storedBase('u')).toBeUndefined();
  });
});
