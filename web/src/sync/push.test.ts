import { beforeEach, describe, expect, test } from 'vitest';
import { db } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { deleteSealVerdict } from './deleteSeal';
import { pushDirtyNotes } from './push';
import { clearRecentPushes } from './syncFlags';
import { ACCOUNT, fakeClient, newKey, note, passContext, type Reply, type Request, uuid } from './syncTestKit';

const key = newKey();

withSealedTestDatabase();
beforeEach(() => clearRecentPushes());

describe('the push', () => {
  test('a row the service refuses for its malformed id lives on under a new id with its text', async () => {
    await db.notes.put(note('not-a-uuid', { body: 'never reached the service', dirty: 1 }));
    const client = fakeClient(() => ({ data: null, error: { code: '22P02', message: 'invalid input syntax for type uuid: "not-a-uuid"' } }));
    await pushDirtyNotes(passContext(client, key));
    const rows = await db.notes.toArray();
    expect(rows.map((row) => [row.body, row.dirty !== 0, /^[0-9a-f-]{36}$/.test(row.id), row.syncedNonce])).toEqual([['never reached the service', true, true, undefined]]);
  });

  test('deletions go sealed in one request, and a service without the procedure gets them as row updates', async () => {
    await db.notes.bulkPut([note(uuid(1), { deleted: 1, dirty: 1 }), note(uuid(2), { deleted: 1, dirty: 1 })]);
    const requests: Request[] = [];
    const client = fakeClient((request): Reply => {
      if (request.action === 'rpc') return { data: [uuid(1), uuid(2)], error: null };
      return { data: [], error: null };
    }, requests);
    await pushDirtyNotes(passContext(client, key));
    const call = requests.find((request) => request.action === 'rpc')!;
    const { p_ids: ids, p_seals: seals } = call.body as { p_ids: string[]; p_seals: string[] };
    expect(ids).toEqual([uuid(1), uuid(2)]);
    expect(ids.map((id, index) => deleteSealVerdict(seals[index], ACCOUNT, id, key))).toEqual(['valid', 'valid']);
    expect(await db.notes.count()).toBe(0);
  });

  test('a write whose reply was lost is merged against what was pushed, so a later edit goes without asking', async () => {
    await db.notes.put(note(uuid(3), { body: 'first\n\nsecond', dirty: 1 }));
    let stored: { nonce: string; ciphertext: string; updated_at: string } | null = null;
    let dropNext = true;
    const errors: [string, string][] = [];
    const client = fakeClient((request): Reply => {
      if (request.action === 'update') {
        const body = request.body as { nonce: string; ciphertext: string; updated_at: string };
        const expected = request.filters.find(([column]) => column === 'nonce')![2];
        if (stored === null || stored.nonce !== expected) return { data: [], error: null };
        stored = body;
        return { data: [{ id: uuid(3) }], error: null };
      }
      if (request.action === 'insert') {
        stored = request.body as { nonce: string; ciphertext: string; updated_at: string };
        // The service wrote the row, but the answer never arrived.
        if (dropNext) {
          dropNext = false;
          return { data: null, error: { message: 'TypeError: Failed to fetch' } };
        }
        return { data: [{ id: uuid(3) }], error: null };
      }
      return { data: stored ? { id: uuid(3), ...stored, deleted_at: null } : null, error: null };
    });
    const context = passContext(client, key, errors);
    await pushDirtyNotes(context);
    const kept = (await db.notes.get(uuid(3)))!;
    expect(kept.dirty).not.toBe(0);
    // Edited again before the next pass: only the pushed version tells which side changed what.
    await db.notes.put({ ...kept, body: 'first, edited\n\nsecond', updatedAt: '2026-01-03T00:00:00.000Z' });
    await pushDirtyNotes(passContext(client, key, errors));
    const after = (await db.notes.get(uuid(3)))!;
    expect([after.dirty, after.body, after.syncedNonce]).toEqual([0, 'first, edited\n\nsecond', stored!.nonce]);
  });
});
