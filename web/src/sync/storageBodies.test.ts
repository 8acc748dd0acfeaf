import { beforeEach, describe, expect, test } from 'vitest';
import { base64ToBytes, bytesToBase64 } from '../crypto/encoding';
import { db } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import type { ObjectStore } from '../ownStorage/objectStore';
import { objectName } from '../ownStorage/ownStorageNames';
import { versionName, versionObject } from '../ownStorage/ownStorageNotes';
import { notesWaitingNow } from '../ownStorage/ownStorageUse';
import type { ObjectCall } from '../ownStorage/records';
import { applyPulledBatch, openRow, waitingSweep } from './pull';
import { pushDirtyNotes } from './push';
import { clearRecentPushes } from './syncFlags';
import { listWaitingVersions, updateWaitingVersions } from './waitingVersions';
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
  test('a body missing from the storage waits by id while the cursor moves on, and arrives on a later pass', async () => {
    const { store, objects } = fakeObjects();
    const sealed = serviceRow(note(uuid(2), { body: 'object missing' }), key);
    const missing = { ...sealed, ciphertext: null, in_storage: true };
    const rows = [storedRow(uuid(1), 'from the storage', objects), missing, serviceRow(note(uuid(3)), key)];
    const first = passContext(fakeClient(() => ({ data: [], error: null })), key);
    first.inputs.notes = { at: 'storage', objects: store };
    await applyPulledBatch(first, rows, true);
    expect((await db.notes.get(uuid(1)))?.body).toBe('from the storage');
    expect(await db.notes.get(uuid(3))).toBeDefined();
    expect(await db.notes.get(uuid(2))).toBeUndefined();
    expect([first.state.cursorId, first.state.sweepHeld]).toEqual([uuid(3), false]);
    // A row that left the service meanwhile waits in the list too, until a sweep no longer finds it.
    await updateWaitingVersions([{ id: uuid(9), nonce: 'gone' }], []);
    expect(await listWaitingVersions()).toEqual([{ id: uuid(2), nonce: missing.nonce }, { id: uuid(9), nonce: 'gone' }]);

    // The object lands in the storage later; the next pass reads the waiting rows by id.
    objects.set(objectName(ACCOUNT, versionObject(uuid(2), missing.nonce)!), base64ToBytes(sealed.ciphertext));
    const requests: Request[] = [];
    const byId = (request: Request): Reply => {
      const ids = request.filters.find(([, op]) => op === 'in')?.[2] as string[] | undefined;
      return { data: ids?.includes(uuid(2)) ? [missing] : [], error: null };
    };
    const second = passContext(fakeClient(byId, requests), key);
    second.inputs.notes = { at: 'storage', objects: store };
    await waitingSweep(second);
    expect(requests.map((request) => request.filters.find(([, op]) => op === 'in')?.[2])).toEqual([[uuid(2), uuid(9)]]);
    expect((await db.notes.get(uuid(2)))?.body).toBe('object missing');
    expect(await listWaitingVersions()).toEqual([]);
  });

  test('a failed read keeps the waiting list, and a storage that cannot be reached holds the cursor instead', async () => {
    await updateWaitingVersions([{ id: uuid(2), nonce: 'n' }], []);
    const failing = passContext(fakeClient(() => ({ data: null, error: { code: '500', message: 'down' }, status: 500 })), key);
    failing.inputs.notes = { at: 'storage', objects: fakeObjects().store };
    await waitingSweep(failing);
    expect(await listWaitingVersions()).toEqual([{ id: uuid(2), nonce: 'n' }]);

    const unreachable = passContext(fakeClient(() => ({ data: [], error: null })), key);
    unreachable.inputs.notes = { at: 'unreachable', why: 'no-secret' };
    await applyPulledBatch(unreachable, [serviceRow(note(uuid(1)), key), storedRow(uuid(4), 'held', null), serviceRow(note(uuid(5)), key)], true);
    expect([unreachable.state.cursorId, unreachable.state.sweepHeld]).toEqual([uuid(1), true]);
    expect((await listWaitingVersions()).map((entry) => entry.id)).toEqual([uuid(2)]);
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
