import { describe, expect, test } from 'vitest';
import { db } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import type { NoteRecord } from '../notes/noteRecord';
import { compareWithServer, queueFullReread } from './compareWithServer';
import { LAST_SYNC_KEY } from './pullCursor';
import { ACCOUNT, fakeClient, note, uuid, type Reply } from './syncTestKit';

withSealedTestDatabase();

const AT = '2026-01-02T00:00:00.000Z';
const row = (n: number, fields: { updated_at?: string; deleted_at?: string | null } = {}) => ({ id: uuid(n), updated_at: AT, deleted_at: null, ...fields });

/** The service: its rows, and the newest change it reports on each read in turn. */
function service(rows: ReturnType<typeof row>[], newest: string[] = ['2026-02-01T00:00:00Z'], fail = false) {
  let reads = 0;
  return fakeClient((request): Reply => {
    if (fail) return { data: null, error: { code: '08006', message: 'connection refused' } };
    if (request.filters.some(([, op]) => op === 'gt')) return { data: rows, error: null };
    const at = newest[Math.min(reads++, newest.length - 1)];
    return { data: [{ changed_at: at }], error: null };
  });
}

describe('comparing this device with the service', () => {
  test.each<[string, Partial<NoteRecord>[], ReturnType<typeof row>[], string[], string, Record<string, unknown>]>([
    ['every note matches its row', [{}], [row(1)], [], 'in_sync', { serverLive: 1, localTotal: 1 }],
    ['a note made here and waiting to go up', [{}, { dirty: 1 }], [row(1)], [], 'in_sync', { neverPushed: 1, dirty: 1 }],
    ['a note here with no row that is not waiting to go up', [{}, { dirty: 0 }], [row(1)], [], 'diverged', { neverPushed: 1 }],
    ['a row missing here', [{}], [row(1), row(2)], [], 'diverged', { missingLocally: [uuid(2)] }],
    ['a row newer there', [{}], [row(1, { updated_at: '2026-01-03T00:00:00Z' })], [], 'diverged', { staleLocally: 1 }],
    ['a row deleted there and live here', [{}], [row(1, { deleted_at: AT })], [], 'diverged', { pendingTombstones: 1 }],
    ['another device pushing meanwhile', [{}], [row(1), row(2)], ['2026-02-01T00:00:00Z', '2026-02-01T00:00:05Z'], 'busy', { missingLocally: [uuid(2)] }],
  ])('%s', async (_name, locals, rows, newest, verdict, counts) => {
    await db.notes.bulkPut(locals.map((fields, index) => note(uuid(index + 1), fields)));
    const result = await compareWithServer(service(rows, newest.length ? newest : undefined), ACCOUNT);
    expect(result).toMatchObject({ verdict, ...counts });
  });

  test('a service that cannot be read fails with its reason; the demo compares nothing', async () => {
    expect(await compareWithServer(service([], undefined, true), ACCOUNT)).toMatchObject({ verdict: 'failed', error: 'connection refused' });
    expect(await compareWithServer(service([]), ACCOUNT, true)).toBeNull();
  });

  test('reading everything again drops the stored cursor in both storages', async () => {
    localStorage.setItem(LAST_SYNC_KEY, '2026-02-01T00:00:00Z|x');
    sessionStorage.setItem(LAST_SYNC_KEY, '2026-02-01T00:00:00Z|x');
    queueFullReread();
    expect([localStorage.getItem(LAST_SYNC_KEY), sessionStorage.getItem(LAST_SYNC_KEY)]).toEqual([null, null]);
  });
});
