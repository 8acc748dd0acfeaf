import { describe, expect, test } from 'vitest';
import { db } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { validMergeBase } from '../merge/noteMerge';
import { applyPulledBatch, storedBase } from './pull';
import { fakeClient, newKey, note, passContext, serviceRow, uuid } from './syncTestKit';
import { listUnopenedRows } from './unopenedRows';

const key = newKey();
const client = fakeClient(() => ({ data: [], error: null }));

withSealedTestDatabase();

describe('applying a pulled batch', () => {
  test('a new row is stored clean at its nonce with a merge base that holds the body', async () => {
    const row = serviceRow(note(uuid(1), { body: 'Line one\n\nLine two' }), key);
    const context = passContext(client, key);
    await applyPulledBatch(context, [row], true);
    const stored = (await db.notes.get(uuid(1)))!;
    expect([stored.body, stored.dirty, stored.syncedNonce]).toEqual(['Line one\n\nLine two', 0, row.nonce]);
    expect(validMergeBase(storedBase(stored), row.nonce)?.b).toBe('Line one\n\nLine two');
    expect([context.state.cursorAt, context.state.cursorId, context.state.pulledCount]).toEqual([row.changed_at, uuid(1), 1]);
  });

  test.each([
    ['an unpushed local edit is left for the push', { dirty: 1 as const, body: 'mine' }, 'mine'],
    ['a clean local copy newer than the row rolls back instead of being overwritten', { updatedAt: '2026-03-01T00:00:00.000Z', body: 'newer', syncedNonce: 'older-nonce' }, 'newer'],
  ])('%s', async (_name, local, body) => {
    await db.notes.put(note(uuid(2), local));
    const context = passContext(client, key);
    await applyPulledBatch(context, [serviceRow(note(uuid(2), { body: 'theirs' }), key)], true);
    expect((await db.notes.get(uuid(2)))!.body).toBe(body);
  });

  test('a payload sealed for another row is never written and is retried by id', async () => {
    const moved = { ...serviceRow(note(uuid(3), { body: 'foreign' }), key), id: uuid(4) };
    const context = passContext(client, key);
    await applyPulledBatch(context, [moved], true);
    expect(await db.notes.get(uuid(4))).toBeUndefined();
    expect([...context.state.decryptFailed]).toEqual([uuid(4)]);
  });

  test('rows that do not open are listed with their first sighting until a pull opens them or they are deleted', async () => {
    await db.notes.put(note(uuid(11), { syncedNonce: 'kept' }));
    const unreadable = [serviceRow(note(uuid(11)), newKey()), { ...serviceRow(note(uuid(12)), key), id: uuid(13) }, serviceRow(note(uuid(14)), newKey())];
    await applyPulledBatch(passContext(client, key), [...unreadable, serviceRow(note(uuid(15)), key)], true);
    const first = await listUnopenedRows();
    expect(first.map((row) => [row.id, row.nonce, row.hasLocalCopy])).toEqual([
      [uuid(11), unreadable[0]!.nonce, true],
      [uuid(13), unreadable[1]!.nonce, false],
      [uuid(14), unreadable[2]!.nonce, false],
    ]);
    // Seen again: the first sighting stays. Then one opens and one is deleted on the service.
    await new Promise((resolve) => setTimeout(resolve, 5));
    const again = serviceRow(note(uuid(14)), newKey());
    await applyPulledBatch(passContext(client, key), [again, serviceRow(note(uuid(11), { updatedAt: '2026-02-01T00:00:00.000Z' }), key), { ...unreadable[1]!, deleted_at: '2026-02-02T00:00:00Z', ciphertext: null }], true);
    const after = await listUnopenedRows();
    expect(after.map((row) => [row.id, row.nonce, row.seenAt])).toEqual([[uuid(14), again.nonce, first[2]!.seenAt]]);
    await applyPulledBatch(passContext(client, key), [serviceRow(note(uuid(14), { updatedAt: '2026-02-03T00:00:00.000Z' }), key)], true);
    expect(await db.kv.get('unopenedRows')).toBeUndefined();
  });

  test('a row of an unknown key epoch holds the cursor at the row before it', async () => {
    const rows = [serviceRow(note(uuid(5)), key), serviceRow(note(uuid(6)), key), serviceRow(note(uuid(7)), newKey(), { key_epoch: 9 }), serviceRow(note(uuid(8)), key)];
    const context = passContext(client, key);
    await applyPulledBatch(context, rows, true);
    expect([context.state.cursorId, context.state.sweepHeld]).toEqual([uuid(6), true]);
    expect(await db.notes.get(uuid(7))).toBeUndefined();
  });

  test('a row without the archive flag keeps a local archive and sends it back', async () => {
    await db.notes.put(note(uuid(9), { archived: 1, syncedNonce: 'old' }));
    const row = serviceRow(note(uuid(9), { archived: 0, archivedUnknown: 1, updatedAt: '2026-01-05T00:00:00.000Z' }), key);
    await applyPulledBatch(passContext(client, key), [row], true);
    const stored = (await db.notes.get(uuid(9)))!;
    expect(stored.archived).toBe(1);
    expect(stored.dirty).not.toBe(0);
  });

  test('a sign-out during the pass writes nothing', async () => {
    const context = passContext(client, key);
    context.inputs.currentAccount = () => null;
    await applyPulledBatch(context, [serviceRow(note(uuid(10)), key)], true);
    expect(await db.notes.count()).toBe(0);
    expect(context.state.cursorId).toBeNull();
  });
});
