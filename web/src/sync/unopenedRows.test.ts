import { describe, expect, test } from 'vitest';
import { db } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import type { NoteRecord } from '../notes/noteRecord';
import { note, uuid } from './syncTestKit';
import { deleteEverywhere, listUnopened, listUnopenedRows, sendMyCopyAgain, settleUnopened } from './unopenedRows';

withSealedTestDatabase();

const NOW = Date.parse('2026-03-01T00:00:00.000Z');

async function listed(local: Partial<NoteRecord> | null, n = 1) {
  if (local !== null) await db.notes.put(note(uuid(n), { dirty: 0, syncedNonce: 'old-nonce', ...local }));
  await settleUnopened({ failed: [{ id: uuid(n), nonce: `row-nonce-${n}` }], settled: [] });
}

describe('notes this device cannot open', () => {
  test('sending this copy again bases the live local note on the row it cannot open and queues it', async () => {
    await listed({ body: 'mine' });
    expect(await sendMyCopyAgain(uuid(1), NOW)).toBe(true);
    const stored = (await db.notes.get(uuid(1)))!;
    expect([stored.body, stored.syncedNonce, stored.dirty !== 0, Date.parse(stored.updatedAt) >= NOW]).toEqual(['mine', 'row-nonce-1', true, true]);
    expect(await listUnopenedRows()).toEqual([]);
  });

  test.each([
    ['a local note deleted here', { deleted: 1 as const }],
    ['no local note', null],
  ])('sending this copy again with %s changes nothing', async (_name, local) => {
    await listed(local);
    expect(await sendMyCopyAgain(uuid(1), NOW)).toBe(false);
    expect(await listUnopenedRows()).toHaveLength(1);
  });

  test.each([
    ['with a local note', { body: 'mine' }],
    ['without one', null],
  ])('deleting everywhere %s leaves a deletion at the row for the next push', async (_name, local) => {
    await listed(local);
    expect(await deleteEverywhere(uuid(1), NOW)).toBe(true);
    expect(await db.notes.get(uuid(1))).toMatchObject({ deleted: 1, syncedNonce: 'row-nonce-1' });
    expect((await db.notes.get(uuid(1)))!.dirty).not.toBe(0);
    expect(await listUnopenedRows()).toEqual([]);
  });

  test('the rows with a local copy come first, then the oldest', async () => {
    await listed(null, 1);
    await listed({}, 2);
    expect((await listUnopened(50)).rows.map((row) => row.id)).toEqual([uuid(2), uuid(1)]);
    expect(await deleteEverywhere(uuid(9), NOW)).toBe(false);
  });
});
