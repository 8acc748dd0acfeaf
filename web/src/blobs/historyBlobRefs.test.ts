import { describe, expect, it } from 'vitest';
import { bytesToBase64 } from '../crypto/encoding';
import { encryptNote } from '../crypto/sealedNote';
import { db } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import type { ObjectStore } from '../ownStorage/objectStore';
import { ACCOUNT, fakeClient, newKey, uuid } from '../sync/syncTestKit';
import { collectVersionRefs } from './blobCleanup';
import { HISTORY_BLOB_REFS_KEY, readHistoryRefs, recordHistoryRefs } from './historyBlobRefs';

withSealedTestDatabase();

const key = newKey();
const blob = (n: number) => `b10b0000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const picture = (n: number) => `![p](zq:img/${blob(n)})`;

/** Versions kept in own storage: their rows carry no ciphertext, their bodies are objects. */
function versionsInStorage(bodies: string[]) {
  const sealed = bodies.map((body) => encryptNote({ title: 'v', body, tags: [] } as never, key, { id: uuid(1), kind: 'version' }));
  const rows = sealed.map((version, index) => ({
    id: uuid(700 + index), note_id: uuid(1), ciphertext: null, nonce: bytesToBase64(version.nonce), key_epoch: null, in_storage: true, created_at: '2026-06-10T12:00:00.000Z',
  }));
  const reads: string[] = [];
  const objects = {
    get: async (object: { id: string }) => {
      reads.push(object.id);
      const index = rows.findIndex((row) => row.id === object.id);
      return index < 0 ? null : sealed[index]!.ciphertext;
    },
  } as unknown as ObjectStore;
  const client = fakeClient((request) => (request.head ? { data: null, error: null, count: rows.length } : { data: rows, error: null }));
  const env = { supabase: client, pubkey: ACCOUNT, encryptionKey: key, notes: async () => ({ at: 'storage' as const, objects }) };
  return { rows, reads, env };
}

describe('the links of versions kept in own storage', () => {
  it('are read from the objects once, then from memory, and forgotten for versions no longer listed', async () => {
    const { rows, reads, env } = versionsInStorage([picture(1), picture(2)]);
    await recordHistoryRefs([{ id: uuid(999), nonce: 'gone', body: picture(9) }]);
    expect([...(await collectVersionRefs(env))!].sort()).toEqual([blob(1), blob(2)]);
    expect(reads.sort()).toEqual([rows[0]!.id, rows[1]!.id]);
    expect([...(await readHistoryRefs()).keys()].sort()).toEqual([rows[0]!.id, rows[1]!.id]);

    reads.length = 0;
    expect([...(await collectVersionRefs(env))!].sort()).toEqual([blob(1), blob(2)]);
    expect(reads).toEqual([]);
  });

  it('are read again when the remembered nonce is not the row’s', async () => {
    const { rows, reads, env } = versionsInStorage([picture(3)]);
    await recordHistoryRefs([{ id: rows[0]!.id, nonce: 'another', body: picture(4) }]);
    expect([...(await collectVersionRefs(env))!]).toEqual([blob(3)]);
    expect(reads).toEqual([rows[0]!.id]);
  });

  it('are all forgotten when the account has no versions', async () => {
    const { env } = versionsInStorage([]);
    await recordHistoryRefs([{ id: uuid(5), nonce: 'n', body: picture(5) }]);
    expect(await collectVersionRefs(env)).toEqual(new Set());
    expect(await db.kv.get(HISTORY_BLOB_REFS_KEY)).toBeUndefined();
  });
});
