import { beforeEach, describe, expect, it } from 'vitest';
import type { NoteRecord } from '../notes/noteRecord';
import { backfillLedger, firstLedgerDate, firstMeasuredLedgerDate, ledgerRange, ledgerSettled, localDay, recordWrite } from './dayLedger';
import { db, notesWriteCount } from './database';
import { cacheEditorDoc, readCachedEditorDoc } from './editorDocCache';
import { EVENT_LOG_KEY, logEvent, readEventLog } from './eventLog';

beforeEach(async () => {
  await ledgerSettled();
  await Promise.all(db.tables.map((table) => table.clear()));
  localStorage.clear();
});

describe('reading notes', () => {
  it('validates the trackers of journal entries on every read, and counts note writes', async () => {
    const before = notesWriteCount();
    const base: Omit<NoteRecord, 'id'> = { title: '', body: '', tags: [], createdAt: 'x', updatedAt: 'x', dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, folderId: null };
    await db.notes.bulkPut([
      { ...base, id: 'j', type: 'journal', trackers: { mood: '7', energy: 3 } },
      { ...base, id: 'n', type: 'note', trackers: { mood: '7' } },
    ]);
    expect((await db.notes.get('j'))!.trackers).toEqual({ energy: 3 });
    expect((await db.notes.get('n'))!.trackers).toEqual({ mood: '7' });
    await expect.poll(() => notesWriteCount()).toBeGreaterThan(before);
  });
});

describe('editor document cache', () => {
  const long = 'x'.repeat(100_000);
  it('never caches a body below 100,000 characters', async () => {
    await cacheEditorDoc('short', 'x'.repeat(99_999), { doc: 1 });
    expect(await db.editorDocCache.count()).toBe(0);
  });

  it('answers only for the same body, and a thirteenth entry evicts the oldest other one', async () => {
    for (let index = 0; index < 12; index += 1) {
      await db.editorDocCache.put({ noteId: `n${index}`, body: long, json: index, parser: 3, cachedAt: 1000 + index });
    }
    await cacheEditorDoc('new', long, { doc: 'new' });
    expect(await db.editorDocCache.count()).toBe(12);
    expect(await db.editorDocCache.get('n0')).toBeUndefined();
    expect(await readCachedEditorDoc('new', long)).toEqual({ doc: 'new' });
    expect(await readCachedEditorDoc('new', `${long}y`)).toBeUndefined();
  });
});

describe('writing ledger', () => {
  it('counts words, edits, creations and hours, and a write removes the estimate', async () => {
    const at = new Date(2026, 4, 3, 14, 30);
    await backfillLedger([{ body: 'one two', createdAt: at.toISOString(), updatedAt: at.toISOString() }]);
    expect(await firstMeasuredLedgerDate()).toBeNull();
    void recordWrite({ kind: 'create', body: 'a b c' }, at);
    void recordWrite({ kind: 'edit', prevBody: 'a b c', nextBody: 'a' }, at);
    const [row] = await ledgerRange(localDay(at), localDay(at));
    expect(row).toMatchObject({ words: 2 + 3 - 2, edits: 3, creates: 2 });
    expect(row).not.toHaveProperty('estimated');
    expect(row!.hours[14]).toBe(3);
    expect(await firstLedgerDate()).toBe(localDay(at));
    expect(await backfillLedger([{ body: 'x', createdAt: at.toISOString() }])).toBe(false);
  });
});

describe('diagnostic log', () => {
  it('keeps the newest 200 entries and reads garbage as empty', () => {
    for (let index = 0; index < 205; index += 1) logEvent('test:entry', { index });
    const entries = readEventLog(500);
    expect(entries).toHaveLength(200);
    expect(entries[0]).toMatchObject({ event: 'test:entry', index: 5 });
    expect(readEventLog(1)[0]).toMatchObject({ index: 204, online: true });
    localStorage.setItem(EVENT_LOG_KEY, '{"not":"a list"}');
    expect(readEventLog()).toEqual([]);
  });
});
