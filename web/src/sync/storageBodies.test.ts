import { beforeEach, describe, expect, test } from 'vitest';
import { base64ToBytes, bytesToBase64 } from '../crypto/encoding';
import { db } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import type { ObjectStore } from '../ownStorage/objectStore';
import { objectName } from '../ownStorage/ownStorageNames';
import { versionName, versionObject } from '../ownStorage/ownStorageNotes';
import { notesWaitingNow } from '../ownStorage/ownStorageUse';
import type { ObjectCall } from '../ownStorage/records';
import { applyPulledBatch, openRow } from './pull';
import { pushDirtyNotes } from './push';
import { clearRecentPushes } from './syncFlags';
import { ACCOUNT, fakeClient, newKey, note, passContext, serviceRow, uuid, type Reply, type Request } from './syncTestKit';

const key = newKey();

withSealedTestDatabase();
beforeEach(() => clearRecentPushes());

/** Own storage as a map of object names, with a switch that makes writes fail. */
function fakeObjects(options: { refuseWrites?: boolean } = {}) {
  const objects = new Map<string, Uint8Array>();
  const store = {
    async put(object: ObjectCall, bytes: Uint8Array) {
      if (options.refuseWrites) throw new Error('HTTP 503');
      const name = objectName(ACCOUNT, object);
      if (objects.has(name)) return 'exists' as const;
      objects.set(name, bytes.slice());
      return 'created' as const;
    },
    async get(object: ObjectCall) {
      return objects.get(objectName(ACCOUNT, object)) ?? null;
    },
  } as unknown as ObjectStore;
  return { store, objects };
}

/** A service row whose body lives as an object in `objects`. */
function storedRow(id: string, body: string, objects: Map<string, Uint8Array> | null) {
  const row = serviceRow(note(id, { body }), key);
  if (objects) objects.set(objectName(ACCOUNT, versionObject(id, row.nonce)!), base64ToBytes(row.ciphertext));
  return { ...row, ciphertext: null, in_storage: true };
}

describe('note bodies in own storage', () => {
  test('the pull reads bodies from the storage and waits at the first one it cannot read', async () => {
    const { store, objects } = fakeObjects();
    const rows = [storedRow(uuid(1), 'from the storage', objects), storedRow(uuid(2), 'object missing', null), serviceRow(note(uuid(3)), key)];
    const context = passContext(fakeClient(() => ({ data: [], error: null })), key);
    context.inputs.notes = { at: 'storage', objects: store };
    await applyPulledBatch(context, rows, true);
    expect((await db.notes.get(uuid(1)))?.body).toBe('from the storage');
    expect(await db.notes.get(uuid(2))).toBeUndefined();
    expect([[...context.state.sweptIds], context.state.cursorId, context.state.sweepHeld]).toEqual([[uuid(1)], uuid(1), true]);
  });

  test('the push writes the sealed body as its object, sends the row without it and queues the body it replaced', async () => {
    const { store, objects } = fakeObjects();
    const before = serviceRow(note(uuid(4)), key);
    await db.notes.put(note(uuid(4), { body: 'edited here', dirty: 1, syncedNonce: before.nonce }));
    const requests: Request[] = [];
    const client = fakeClient((request): Reply => (request.action === 'update' ? { data: [{ id: uuid(4) }], error: null } : { data: null, error: null }), requests);
    const context = passContext(client, key);
    context.inputs.notes = { at: 'storage', objects: store };
    await pushDirtyNotes(context);
    const update = requests.find((request) => request.action === 'update')!;
    const row = update.body as { ciphertext: unknown; in_storage: unknown; nonce: string; updated_at: string };
    expect([row.ciphertext, row.in_storage]).toEqual([null, true]);
    const written = objects.get(objectName(ACCOUNT, versionObject(uuid(4), row.nonce)!))!;
    expect(openRow({ id: uuid(4), ciphertext: bytesToBase64(written), nonce: row.nonce, updated_at: row.updated_at }, key).body).toBe('edited here');
    const queued = requests.find((request) => request.table === 'pending_storage_gc')!;
    expect([queued.action, queued.body]).toEqual(['upsert', [{ user_pubkey: ACCOUNT, name: versionName(uuid(4), before.nonce) }]]);
    expect((await db.notes.get(uuid(4)))?.dirty).toBe(0);
  });

  test.each([
    ['the storage cannot be reached', { at: 'unreachable', why: 'no-secret' } as const, 1],
    ['the storage refuses the write', null, 0],
  ])('while %s, changed notes stay on this device and no row is written', async (_case, unreachable, waiting) => {
    await db.notes.bulkPut([note(uuid(5), { body: 'waits', dirty: 1, syncedNonce: 'n' }), note(uuid(6), { deleted: 1, dirty: 1 })]);
    const requests: Request[] = [];
    const client = fakeClient((request): Reply => (request.action === 'rpc' ? { data: [uuid(6)], error: null } : { data: [], error: null }), requests);
    const context = passContext(client, key);
    context.inputs.notes = unreachable ?? { at: 'storage', objects: fakeObjects({ refuseWrites: true }).store };
    await pushDirtyNotes(context);
    expect(requests.filter((request) => request.table === 'notes' && request.action !== 'select')).toEqual([]);
    expect(requests.map((request) => request.action)).toContain('rpc');
    expect((await db.notes.get(uuid(5)))?.dirty).not.toBe(0);
    expect(notesWaitingNow(ACCOUNT)).toBe(waiting);
  });
});
