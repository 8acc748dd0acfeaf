import { beforeEach, describe, expect, test } from 'vitest';
import { db } from '../db/database';
import { FUTURE_CURSOR_CHECKED_KEY, HEAL_FLAGS, LAST_SYNC_KEY, PULL_CURSOR_EPOCH_KEY, PULL_RETRY_IDS_KEY, setUpCursor, storePullBookkeeping } from './pullCursor';

const NOW = Date.parse('2026-06-01T00:00:00.000Z');
const ID = '00000000-0000-4000-8000-000000000001';
const healed = () => HEAL_FLAGS.forEach((heal) => localStorage.setItem(heal.key, '1'));

beforeEach(async () => {
  localStorage.clear();
  await Promise.all([db.kv.clear(), db.notes.clear()]);
  await db.notes.put({ id: 'n', title: '', body: '', tags: [], createdAt: '', updatedAt: '', dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, folderId: null });
});

describe('the pull cursor', () => {
  test.each([
    ['a settled cursor is kept with its id', () => healed(), { at: '2026-05-01T00:00:00.000Z', id: ID }],
    ['a cursor of another key epoch starts over', async () => {
      healed();
      await db.kv.put({ key: PULL_CURSOR_EPOCH_KEY, value: '2' });
    }, { at: '1970-01-01T00:00:00Z', id: null }],
    ['a pending one-off re-read starts over', () => localStorage.setItem(HEAL_FLAGS[0].key, '1'), { at: '1970-01-01T00:00:00Z', id: null }],
    ['a cursor a year ahead starts over the first time', () => {
      healed();
      localStorage.setItem(LAST_SYNC_KEY, `2027-06-01T00:00:00.000Z|${ID}`);
    }, { at: '1970-01-01T00:00:00Z', id: null }],
    ['the same cursor is kept once the clock was checked', () => {
      healed();
      localStorage.setItem(FUTURE_CURSOR_CHECKED_KEY, '1');
      localStorage.setItem(LAST_SYNC_KEY, `2027-06-01T00:00:00.000Z|${ID}`);
    }, { at: '2027-06-01T00:00:00.000Z', id: ID }],
    ['an empty local table starts over', async () => {
      healed();
      await db.notes.clear();
    }, { at: '1970-01-01T00:00:00Z', id: null }],
  ])('%s', async (_name, arrange, cursor) => {
    localStorage.setItem(LAST_SYNC_KEY, `2026-05-01T00:00:00.000Z|${ID}`);
    await arrange();
    expect((await setUpCursor(1, NOW)).cursor).toEqual(cursor);
  });

  test('after a clean pull the cursor, the retry ids and the epoch are stored; the heal flags only when the pull was clean', async () => {
    const failed = Array.from({ length: 1_200 }, (_, index) => `00000000-0000-4000-8000-${String(index).padStart(12, '0')}`);
    const input = { cursor: { at: '2026-05-02T00:00:00.000Z', id: ID }, lastSync: '', decryptFailed: failed, cursorEpochMoved: true, epoch: 3, healFlagsPending: [HEAL_FLAGS[0].key] };
    await storePullBookkeeping({ ...input, pullOk: false });
    expect(localStorage.getItem(LAST_SYNC_KEY)).toBe(`2026-05-02T00:00:00.000Z|${ID}`);
    expect(JSON.parse((await db.kv.get(PULL_RETRY_IDS_KEY))!.value as string)).toHaveLength(1_000);
    expect((await db.kv.get(PULL_CURSOR_EPOCH_KEY))!.value).toBe('3');
    expect(localStorage.getItem(HEAL_FLAGS[0].key)).toBeNull();
    await storePullBookkeeping({ ...input, pullOk: true, decryptFailed: [] });
    expect(localStorage.getItem(HEAL_FLAGS[0].key)).toBe('1');
    expect(await db.kv.get(PULL_RETRY_IDS_KEY)).toBeUndefined();
  });
});

test('a sign-out takes the cursor and its bookkeeping with the account', async () => {
  const { clearAccountLocalState } = await import('../account/authStorage');
  localStorage.setItem(LAST_SYNC_KEY, `2026-05-01T00:00:00.000Z|${ID}`);
  healed();
  await db.kv.bulkPut([{ key: PULL_CURSOR_EPOCH_KEY, value: '2' }, { key: PULL_RETRY_IDS_KEY, value: '[]' }]);
  await clearAccountLocalState();
  expect([localStorage.getItem(LAST_SYNC_KEY), localStorage.getItem(HEAL_FLAGS[2].key)]).toEqual([null, null]);
  expect(await db.kv.count()).toBe(0);
});
