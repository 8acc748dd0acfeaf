import { beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '../db/database';
import { readSideField } from '../db/localSeal';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import type { NoteRecord } from '../notes/noteRecord';
import { HEALTH_SYNC_DELETED_KEY } from '../notes/notesRepo';
import { buildMergeBase, fieldsOf, validMergeBase } from './noteMerge';
import {
  applyHeldDeletions, applyPulledDeletions, clearDeletionLogs, currentHold, derivedId, heldDeletions, keepHeldDeletions, refusedDeletions,
  subscribeDeletionGuard, unsealedDeletionsToday, type SealVerdict,
} from './pulledDeletions';

withSealedTestDatabase();

const ME = 'a'.repeat(64);
const OTHER = 'b'.repeat(64);
const T = '2026-02-01T10:00:00.000Z';

function row(id: string, over: Partial<NoteRecord> = {}): NoteRecord {
  const record: NoteRecord = {
    id, title: `Title ${id}`, body: `Body ${id}`, tags: [], createdAt: T, updatedAt: T, dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0,
    pinProtected: 0, type: 'note', folderId: null, syncedNonce: `n-${id}`, ...over,
  };
  return record;
}

const ID1 = '0a1b2c3d-4e5f-6789-abcd-ef0123456789';
const ID2 = 'ffffffff-0000-4000-8000-000000000001';

async function apply(ids: string[], verdicts: Record<string, SealVerdict> = {}) {
  const applied: string[] = [];
  const count = await db.transaction('rw', db.notes, db.kv, () => applyPulledDeletions(ME, ids, verdicts, applied));
  return { count, applied };
}

beforeEach(() => {
  localStorage.clear();
  clearDeletionLogs();
});

describe('derivedId', () => {
  it.each([
    [ID1, '1b2c3d4e-5f60-789a-bcde-f0123456789a'],
    [ID2, '00000000-1111-5111-9111-111111111112'],
    ['ABC-9', 'bcd-a'],
  ])('%s becomes %s', (id, derived) => expect(derivedId(id)).toBe(derived));
});

describe('applyPulledDeletions', () => {
  it('holds one unsealed deletion of a synced item and leaves the item in place', async () => {
    await db.notes.put(row(ID1));
    const result = await apply([ID1]);
    expect(result).toEqual({ count: 0, applied: [] });
    expect(await db.notes.get(ID1)).toBeDefined();
    expect(currentHold()).toEqual({ pubkey: ME, ids: [ID1] });
  });

  it('applies a validly sealed deletion during a hold, and adds later unsealed ones to the hold', async () => {
    await db.notes.bulkPut([row(ID1), row(ID2), row('c3')]);
    await apply([ID1]);
    const result = await apply([ID2, 'c3'], { [ID2]: 'valid' });
    expect(result).toEqual({ count: 1, applied: [ID2] });
    expect(await db.notes.get(ID2)).toBeUndefined();
    expect(heldDeletions(ME)).toEqual([ID1, 'c3']);
    expect(heldDeletions(OTHER)).toEqual([]);
  });

  it('removes an item with an unsynced edit under its id and keeps the edit as a new item', async () => {
    await db.notes.put(row(ID1, { dirty: 1, body: 'my unsynced words' }));
    const result = await apply([ID1]);
    expect(result.applied).toEqual([ID1]);
    expect(await db.notes.get(ID1)).toBeUndefined();
    const rest = await db.notes.toArray();
    expect(rest).toHaveLength(1);
    expect(rest[0]).toMatchObject({ body: 'my unsynced words' });
    expect(rest[0]!.dirty).toBeGreaterThan(0);
    expect(rest[0]!.id).not.toBe(ID1);
    expect(rest[0]!.syncedNonce).toBeUndefined();
    expect(currentHold()).toBeNull();
  });

  it('refuses a bad seal: the item moves to its derived id with a kept base, and a second refusal adds nothing', async () => {
    await db.notes.put(row(ID1));
    const first = await apply([ID1], { [ID1]: 'bad' });
    expect(first).toEqual({ count: 1, applied: [] });
    const kept = await db.notes.get(derivedId(ID1));
    expect(kept).toMatchObject({ title: `Title ${ID1}`, syncedNonce: 'kept' });
    expect(kept!.dirty).toBeGreaterThan(0);
    expect(validMergeBase(readSideField('notes', kept as never), 'kept')).toEqual(buildMergeBase(fieldsOf(kept!), 'kept'));
    expect(await db.notes.get(ID1)).toBeUndefined();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(refusedDeletions()).toEqual({ pubkey: ME, count: 1 });

    // Another device pushed the same kept copy; this device meets the same deletion again.
    await db.notes.put(row(ID1));
    await apply([ID1], { [ID1]: 'bad' });
    expect(await db.notes.count()).toBe(1);
    expect(refusedDeletions()).toEqual({ pubkey: ME, count: 2 });
  });

  it('counts ids with no local row as removed and forgets health-synced days it removes', async () => {
    const day = row(ID1, { type: 'journal', trashed: 1, trackers: { journalDate: '2026-01-31', healthSync: { steps: { w: 'h', v: 10 } }, steps: 10 } });
    await db.notes.put(day);
    const result = await apply([ID1, 'gone'], { [ID1]: 'valid' });
    expect(result).toEqual({ count: 2, applied: [ID1, 'gone'] });
    expect(JSON.parse((await db.kv.get(HEALTH_SYNC_DELETED_KEY))!.value as string)).toEqual([ID1, 'day:2026-01-31']);
  });

  it('holds an untouched health-sync journal day even with unsynced changes', async () => {
    const trackers = { journalDate: '2026-01-31', healthSync: { steps: { w: 'h', v: 10 } }, steps: 10 };
    const base = buildMergeBase(fieldsOf(row(ID1, { type: 'journal', body: '', title: 'Day' })), 'n1');
    await db.notes.put(row(ID1, { type: 'journal', body: '', title: 'Day', dirty: 1, trackers, syncedNonce: 'n1', syncBase: base }));
    await apply([ID1]);
    expect(heldDeletions(ME)).toEqual([ID1]);
  });

  it('rolls everything back when the transaction fails', async () => {
    await db.notes.bulkPut([row(ID1, { dirty: 1 }), row(ID2)]);
    const failing = db.transaction('rw', db.notes, db.kv, async () => {
      await applyPulledDeletions(ME, [ID1, ID2], { [ID2]: 'bad' }, []);
      throw new Error('later step failed');
    });
    await expect(failing).rejects.toThrow('later step failed');
    expect((await db.notes.toArray()).map((note) => note.id).sort()).toEqual([ID1, ID2].sort());
    expect(refusedDeletions()).toBeNull();
  });
});

describe('the user decision', () => {
  it('"Restore" keeps held items under their derived ids; "Delete" removes them and logs them', async () => {
    await db.notes.bulkPut([row(ID1), row(ID2)]);
    await apply([ID1]);
    await keepHeldDeletions(ME);
    expect(await db.notes.get(ID1)).toBeUndefined();
    expect(await db.notes.get(derivedId(ID1))).toMatchObject({ syncedNonce: 'kept' });
    expect(currentHold()).toBeNull();

    await apply([ID2]);
    await applyHeldDeletions(ME, Date.parse(T));
    expect(await db.notes.get(ID2)).toBeUndefined();
    expect(currentHold()).toBeNull();
    expect(unsealedDeletionsToday(ME, Date.parse(T) + 1000)).toBe(1);
    expect(unsealedDeletionsToday(ME, Date.parse(T) + 86_400_000)).toBe(0);
  });

  it('tells listeners after the hold changes', async () => {
    const heard = vi.fn();
    const stop = subscribeDeletionGuard(heard);
    await db.notes.put(row(ID1));
    await apply([ID1]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(heard).toHaveBeenCalled();
    stop();
  });

  it('ignores a stored hold that cannot be read', () => {
    localStorage.setItem('tessellarium.tombstoneHold', '{"pubkey": 5}');
    expect(heldDeletions(ME)).toEqual([]);
  });
});
