import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deployment } from '../boot/config';
import { db } from '../db/database';
import type { NoteRecord } from '../notes/noteRecord';
import { applyImport, restoredId, type StagedBlob } from './applyImport';
import type { ImportItem } from './importTypes';

const NOW = '2026-05-01T12:00:00.000Z';
const PAST = '2025-01-01T00:00:00.000Z';
const BACKUP_ID = '0b7e4c1e-0000-4000-8000-00000000000a';

const item = (extra: Partial<ImportItem> = {}): ImportItem => ({ title: 'T', body: 'B', tags: [], createdAt: PAST, updatedAt: PAST, ...extra });

const row = (extra: Partial<NoteRecord> = {}): NoteRecord => ({
  id: crypto.randomUUID(), title: 'T', body: 'B', tags: [], createdAt: PAST, updatedAt: '2025-06-01T00:00:00.000Z', dirty: 0, deleted: 0,
  trashed: 0, starred: 0, locked: 0, pinProtected: 0, type: 'note', folderId: null, ...extra,
});

const link = (url: string): ImportItem => item({ type: 'link', title: url, body: JSON.stringify({ url }) });
const event = (uid: string): ImportItem => item({ type: 'event', trackers: { ics: { uid } } });

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(NOW));
  await Promise.all(db.tables.map((table) => table.clear()));
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('restoredId', () => {
  it('is the label-account-id hash shaped as a version 4 UUID (computed by hand)', async () => {
    expect(await restoredId('acct1', BACKUP_ID)).toBe('c497f467-0fbf-46c0-bcff-53656d03243b');
  });
});

describe('applyImport: times and flags', () => {
  it.each<[string, Partial<ImportItem>, Partial<NoteRecord>]>([
    ['a future update time becomes now', { updatedAt: '2030-01-01T00:00:00.000Z' }, { updatedAt: NOW, editedAt: PAST }],
    ['a trashed item always gets now', { trashed: true, updatedAt: '2025-02-02T00:00:00.000Z' }, { updatedAt: NOW, trashed: 1 }],
    ['a future edit time falls back to the creation time', { editedAt: '2031-01-01T00:00:00.000Z', createdAt: '2024-03-03T00:00:00.000Z' }, { editedAt: '2024-03-03T00:00:00.000Z' }],
    ['unreadable times become now', { createdAt: 'soon', updatedAt: 'later' }, { createdAt: NOW, updatedAt: NOW, editedAt: NOW }],
    ['a numeric title becomes its text, a multi-line title one line', { title: 42 as unknown as string }, { title: '42' }],
    ['flags become 0 or 1, and the source tag is added once', { starred: 1, archived: true, tags: ['keep', 'src'] }, { starred: 1, archived: 1, tags: ['keep', 'src'] }],
  ])('%s', async (_name, incoming, expected) => {
    const result = await applyImport([item(incoming)], 'src');
    expect(result).toMatchObject({ imported: 1, errors: [] });
    const stored = await db.notes.get(result.noteIds[0]!);
    expect(stored).toMatchObject({ dirty: 1, deleted: 0, ...expected });
  });

  it('writes a multi-line title as one line', async () => {
    const result = await applyImport([item({ title: ' First \n\n second ' })], null);
    expect((await db.notes.get(result.noteIds[0]!))?.title).toBe('First second');
  });
});

describe('applyImport: own-backup items', () => {
  it.each<[string, Partial<NoteRecord>, Partial<ImportItem>, { updated?: number; unchanged?: number }, Partial<NoteRecord>]>([
    ['a newer copy overwrites the row', {}, { updatedAt: '2026-01-01T00:00:00.000Z', body: 'new' }, { updated: 1 }, { body: 'new', dirty: 1 }],
    ['an older copy leaves a live row', {}, { body: 'old' }, { unchanged: 1 }, { body: 'B', dirty: 0 }],
    ['an older copy takes a trashed row out of the trash', { trashed: 1, editedAt: '2025-05-05T00:00:00.000Z' }, { body: 'old', folderId: 'f1' }, { updated: 1 }, { trashed: 0, body: 'B', folderId: 'f1', editedAt: '2025-05-05T00:00:00.000Z', updatedAt: NOW, dirty: 1 }],
    ['a trashed newer copy does not overwrite', {}, { trashed: 1, updatedAt: '2026-01-01T00:00:00.000Z' }, { unchanged: 1 }, { trashed: 0 }],
    ['protection of the row is kept, and its sync state', { pinProtected: 1, syncedNonce: 'n1' }, { updatedAt: '2026-01-01T00:00:00.000Z' }, { updated: 1 }, { pinProtected: 1, syncedNonce: 'n1' }],
  ])('%s', async (_name, stored, incoming, counts, expected) => {
    const existing = row({ id: BACKUP_ID, ...stored });
    await db.notes.put(existing);
    const result = await applyImport([item({ id: BACKUP_ID, ...incoming })], null);
    expect(result).toEqual({ imported: 0, errors: [], noteIds: counts.updated ? [BACKUP_ID] : [], ...counts });
    expect(await db.notes.get(BACKUP_ID)).toMatchObject(expected);
  });

  it('writes an item of another lockable section under a new id and leaves the row', async () => {
    await db.notes.put(row({ id: BACKUP_ID, type: 'login', body: '{}' }));
    const result = await applyImport([item({ id: BACKUP_ID, updatedAt: '2026-01-01T00:00:00.000Z' })], null);
    expect(result.imported).toBe(1);
    expect(result.noteIds[0]).not.toBe(BACKUP_ID);
    expect((await db.notes.get(BACKUP_ID))?.type).toBe('login');
    expect((await db.notes.get(result.noteIds[0]!))?.type).toBe('note');
  });

  it('gives a new item its restored id, and finds it there on the next run', async () => {
    localStorage.setItem('tessellarium.currentPubkey', 'acct1');
    const first = await applyImport([item({ id: BACKUP_ID })], null);
    expect(first.noteIds).toEqual(['c497f467-0fbf-46c0-bcff-53656d03243b']);
    const second = await applyImport([item({ id: BACKUP_ID })], null);
    expect(second).toMatchObject({ imported: 0, unchanged: 1 });
  });

  it('matches a row of another id by its content, once', async () => {
    const existing = row({ title: 'Same', body: 'text', createdAt: '2024-04-04T10:00:00Z' });
    await db.notes.put(existing);
    const twin = item({ id: 'other-id', title: 'Same', body: 'text', createdAt: '2024-04-04T10:00:00.000Z' });
    const result = await applyImport([twin, { ...twin, id: 'third-id' }], null);
    expect(result).toMatchObject({ imported: 1, unchanged: 1 });
    expect(await db.notes.count()).toBe(2);
  });
});

describe('applyImport: duplicates', () => {
  it('skips saved bookmarks and repeats inside the file, but writes every event of one UID', async () => {
    await db.notes.put(row({ type: 'link', body: JSON.stringify({ url: 'https://saved.example/' }) }));
    const result = await applyImport([link('https://saved.example'), link('https://new.example/a'), link('https://new.example/a'), event('u1'), event('u1')], null);
    expect(result).toMatchObject({ imported: 3, skippedDuplicates: 2 });
    const again = await applyImport([event('u1'), link('https://new.example/a')], null);
    expect(again).toMatchObject({ imported: 0, skippedDuplicates: 2 });
  });

  it('knows an event exported from here by the item id inside its UID', async () => {
    const existing = row({ id: '6f9619ff-8b86-4d01-b42d-00cf4fc964ff', type: 'event' });
    await db.notes.put(existing);
    const result = await applyImport([event(`${existing.id}@${deployment.calendarUidDomain}`), event('other@elsewhere')], null);
    expect(result).toMatchObject({ imported: 1, skippedDuplicates: 1 });
  });

  it.each<[string, ImportItem, boolean]>([
    ['the same UID', item({ type: 'contact', title: 'X', body: JSON.stringify({ uid: 'c-1' }) }), true],
    ['a shared e-mail address', item({ type: 'contact', title: 'Other', body: JSON.stringify({ emails: [{ value: ' ANN@Example.org ' }] }) }), true],
    ['the folded name, neither with a phone', item({ type: 'contact', title: 'Zoë  Adams', body: '{}' }), true],
    ['the folded name and a shared phone', item({ type: 'contact', title: 'Bob Brown', body: JSON.stringify({ phones: ['+1 555 0100'] }) }), true],
    ['the same name but another phone', item({ type: 'contact', title: 'Bob Brown', body: JSON.stringify({ phones: ['999 1234'] }) }), false],
    ['a trashed contact of that name', item({ type: 'contact', title: 'Gone Person', body: '{}' }), false],
  ])('a contact with %s is known: %s', async (_name, incoming, known) => {
    await db.notes.bulkPut([
      row({ type: 'contact', title: 'Ann', body: JSON.stringify({ uid: 'c-1', emails: ['ann@example.org'] }) }),
      row({ type: 'contact', title: 'zoe adams', body: '{}' }),
      row({ type: 'contact', title: 'Bob Brown', body: JSON.stringify({ phones: [{ value: '15550100' }] }) }),
      row({ type: 'contact', title: 'Gone Person', body: '{}', trashed: 1 }),
    ]);
    const result = await applyImport([incoming], null);
    expect(result.skippedDuplicates ?? 0).toBe(known ? 1 : 0);
  });
});

describe('applyImport: one transaction', () => {
  const picture: StagedBlob = { kind: 'image', uuid: 'a1b2c3d4-0000-4000-8000-000000000001', hash: 'h1', data: new Uint8Array([1, 2, 3]) };
  const file: StagedBlob = { kind: 'file', uuid: 'a1b2c3d4-0000-4000-8000-000000000002', hash: 'h2', data: new Uint8Array([4]), meta: { name: 'a.pdf', mime: 'application/pdf', size: 1 } };

  it('stores pictures and files with the rows, waiting for upload', async () => {
    const result = await applyImport([item()], null, [picture, file]);
    expect(result.imported).toBe(1);
    expect(await db.imageDedup.get('h1')).toEqual({ hash: 'h1', uuid: picture.uuid, encryptedSize: 0, pendingUpload: 1 });
    expect((await db.attachmentCache.get(file.uuid))?.meta).toEqual({ name: 'a.pdf', mime: 'application/pdf', size: 1 });
  });

  it('leaves no row, picture or file when one put fails', async () => {
    const poisoned = item({ trackers: { bad: () => 1 } as unknown as Record<string, unknown> });
    const result = await applyImport([item(), poisoned], null, [picture, file]);
    expect(result.imported).toBe(0);
    expect(result.errors).toHaveLength(1);
    expect(result.errors[0]).not.toBe('');
    expect([await db.notes.count(), await db.imageCache.count(), await db.imageDedup.count(), await db.attachmentCache.count(), await db.attachmentDedup.count()]).toEqual([0, 0, 0, 0, 0]);
  });
});
