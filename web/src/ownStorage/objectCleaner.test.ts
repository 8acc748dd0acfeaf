import { describe, expect, it } from 'vitest';
import { base64ToBytes, bytesToBase64 } from '../crypto/encoding';
import { db } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { ACCOUNT, fakeClient, newKey, uuid, type Reply, type Request } from '../sync/syncTestKit';
import { MemoryBackend } from '../blobs/testing';
import { reconcileOrphanBlobs } from '../blobs/blobCleanup';
import { cleanOwnStorage, markNotesCopiesSince, SWEEP_SEEN_KEY, type CleanerEnv } from './objectCleaner';
import type { ObjectStore, StoredObject } from './objectStore';
import { objectName, parseObjectName } from './ownStorageNames';
import { sealVersionList, VERSION_LIST_STATE_KEY, type VersionListPayload } from './ownStorageVersionList';
import type { FolderCall, ObjectCall } from './records';

withSealedTestDatabase();

const DAY = 86_400_000;
const NOW = Date.parse('2026-06-10T12:00:00.000Z');
const iso = (ms: number) => new Date(ms).toISOString();
const key = newKey();
const nonceB64 = (n: number) => bytesToBase64(new Uint8Array(24).fill(n));
const hex = (b64: string) => [...base64ToBytes(b64)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
const noteObject = (id: number, n: number): ObjectCall => ({ kind: 'note', id: uuid(id), nonce: hex(nonceB64(n)) });
const historyObj = (id: number, n: number): ObjectCall => ({ kind: 'history', id: uuid(id), nonce: hex(nonceB64(n)) });
const nameOf = (object: ObjectCall) => objectName('a', object).slice(2);

type Row = Record<string, unknown> & { id?: string; name?: string };

/** The service's tables; `fail` makes one table answer an error, `beforeCheck` runs before the second look. */
function fakeService() {
  const tables: Record<string, Row[]> = { notes: [], note_versions: [], pending_storage_gc: [] };
  const requests: Request[] = [];
  const switches = { fail: '' as string, onIn: null as null | (() => void) };
  const matches = (row: Row, filters: Request['filters']) =>
    filters.every(([column, op, value]) =>
      op === 'gt' ? String(row[column]) > String(value) : op === 'in' ? (value as unknown[]).includes(row[column]) : (row[column] ?? null) === value,
    );
  const client = fakeClient((request): Reply => {
    if (request.table === switches.fail) return { data: null, error: { code: '57014', message: 'timeout' } };
    if (request.table === 'pubkey_quotas') return { data: { updated_at: iso(NOW) }, error: null };
    if (request.action === 'rpc') {
      if (request.table !== 'note_version_retire') return { data: null, error: null };
      const ids = (request.body as { p_ids: string[] }).p_ids;
      const hit = tables.note_versions!.filter((row) => ids.includes(row.id!) && row.in_storage && row.ciphertext !== null);
      for (const row of hit) row.ciphertext = null;
      return { data: hit.length, error: null };
    }
    if (request.filters.some(([, op]) => op === 'in') && request.action === 'select') switches.onIn?.();
    const rows = tables[request.table]!;
    const hit = rows.filter((row) => matches(row, request.filters));
    if (request.action === 'delete') {
      tables[request.table] = rows.filter((row) => !hit.includes(row));
      return { data: null, error: null };
    }
    if (request.action === 'update') {
      for (const row of hit) Object.assign(row, request.body);
      return { data: hit.map((row) => ({ id: row.id })), error: null };
    }
    if (request.head) return { data: null, error: null, count: hit.length };
    const sortKey = (row: Row) => String(row.id ?? row.name);
    return { data: [...hit].sort((a, b) => (sortKey(a) < sortKey(b) ? -1 : 1)).map((row) => ({ ...row })), error: null };
  }, requests);
  return { tables, requests, switches, client };
}

/** Objects by name with their modification time; `listFails` makes every listing untrustworthy. */
function fakeStorage() {
  const held = new Map<string, { bytes: Uint8Array; modified: string }>();
  const switches = { listFails: false };
  const put = (object: ObjectCall, bytes: Uint8Array, modifiedAgo: number) => held.set(nameOf(object), { bytes, modified: iso(NOW - modifiedAgo) });
  const entries = (): StoredObject[] =>
    [...held.entries()].map(([name, value]) => ({ name, object: parseObjectName(name)!, size: value.bytes.length, modified: value.modified }));
  const inFolder = (entry: StoredObject, folder: FolderCall) =>
    folder.kind === 'notes' || folder.kind === 'history'
      ? entry.object.kind === (folder.kind === 'notes' ? 'note' : 'history') && (entry.object as { id: string }).id.startsWith(folder.shard!)
      : entry.object.kind === (folder.kind === 'settings' ? 'settings' : 'list');
  const objects = {
    get: async (object: ObjectCall) => held.get(nameOf(object))?.bytes ?? null,
    head: async (object: ObjectCall) => {
      const found = held.get(nameOf(object));
      return found ? { size: found.bytes.length } : null;
    },
    remove: async (object: ObjectCall) => void held.delete(nameOf(object)),
    list: async (folder: FolderCall) => (switches.listFails ? null : entries().filter((entry) => inFolder(entry, folder))),
    listShards: async (family: 'notes' | 'history') =>
      switches.listFails ? null : [...new Set(entries().filter((entry) => entry.object.kind === (family === 'notes' ? 'note' : 'history')).map((entry) => entry.name.split('/')[1]!))],
  } as unknown as ObjectStore;
  return { objects, held, put, switches, has: (object: ObjectCall) => held.has(nameOf(object)) };
}

function setup() {
  const service = fakeService();
  const storage = fakeStorage();
  let recounts = 0;
  const env = (at: number = NOW): CleanerEnv => ({
    supabase: service.client, pubkey: ACCOUNT, encryptionKey: key, objects: storage.objects, serviceNow: at, current: () => true,
    recount: async () => void (recounts += 1),
  });
  const liveNote = (id: number, n: number, bytes = new Uint8Array(10)) => {
    service.tables.notes!.push({ id: uuid(id), user_pubkey: ACCOUNT, nonce: nonceB64(n), in_storage: true, ciphertext: bytesToBase64(bytes), deleted_at: null });
    storage.put(noteObject(id, n), bytes, 3 * DAY);
  };
  const queue = (object: ObjectCall, agoMs: number) => service.tables.pending_storage_gc!.push({ user_pubkey: ACCOUNT, name: nameOf(object), queued_at: iso(NOW - agoMs) });
  return { service, storage, env, liveNote, queue, recounts: () => recounts };
}

const list = (deviceId: string, writtenAgo: number): VersionListPayload => ({
  kind: 'index', v: 1, deviceId, writtenAt: iso(NOW - writtenAgo), notes: [], settings: null, keyRing: [{ epoch: 1, syncKeyB64: bytesToBase64(key) }],
});

describe('draining the removal queue', () => {
  it('removes what nothing references, drops the rows of what is still used, and leaves the young', async () => {
    const { service, storage, env, liveNote, queue } = setup();
    liveNote(1, 1);
    storage.put(noteObject(1, 2), new Uint8Array(10), 3 * DAY);
    storage.put(noteObject(1, 3), new Uint8Array(10), 3 * DAY);
    queue(noteObject(1, 1), 2 * DAY);
    queue(noteObject(1, 2), 2 * DAY);
    queue(noteObject(1, 3), DAY / 2);
    expect(await cleanOwnStorage(env())).toMatchObject({ removed: 1, unqueued: 1 });
    expect([storage.has(noteObject(1, 1)), storage.has(noteObject(1, 2)), storage.has(noteObject(1, 3))]).toEqual([true, false, true]);
    expect(service.tables.pending_storage_gc!.map((row) => row.name)).toEqual([nameOf(noteObject(1, 3))]);
  });

  it('keeps an object the service references by the time of the second look', async () => {
    const { service, storage, env, queue } = setup();
    storage.put(historyObj(5, 4), new Uint8Array(10), 3 * DAY);
    queue(historyObj(5, 4), 2 * DAY);
    service.switches.onIn = () => void service.tables.note_versions!.push({ id: uuid(5), user_pubkey: ACCOUNT, nonce: nonceB64(4), in_storage: true, ciphertext: null });
    await cleanOwnStorage(env());
    expect(storage.has(historyObj(5, 4))).toBe(true);
    expect(service.tables.pending_storage_gc).toHaveLength(1);
  });

  it.each<[string, (s: ReturnType<typeof setup>) => void]>([
    ['the notes cannot be counted', (s) => void (s.service.switches.fail = 'notes')],
    ['the versions cannot be read', (s) => void (s.service.switches.fail = 'note_versions')],
    ['fewer live rows are read than counted', (s) => s.service.tables.notes!.push({ id: 7 as never, user_pubkey: ACCOUNT, nonce: nonceB64(9), in_storage: true })],
    ['the storage cannot be listed', (s) => void (s.storage.switches.listFails = true)],
  ])('removes nothing when %s', async (_case, fault) => {
    const s = setup();
    s.storage.put(noteObject(2, 2), new Uint8Array(10), 3 * DAY);
    s.queue(noteObject(2, 2), 2 * DAY);
    fault(s);
    expect(await cleanOwnStorage(s.env())).toBeNull();
    expect(s.storage.has(noteObject(2, 2))).toBe(true);
  });
});

describe('sweeping objects nothing references', () => {
  it('removes an orphan only once its first sighting and its modification are a day old', async () => {
    const { storage, env, liveNote } = setup();
    liveNote(1, 1);
    storage.put(noteObject(2, 2), new Uint8Array(10), 3 * DAY);
    storage.put(historyObj(3, 3), new Uint8Array(10), 0);
    await cleanOwnStorage(env());
    expect(storage.has(noteObject(2, 2))).toBe(true);
    const seen = (await db.kv.get(SWEEP_SEEN_KEY))?.value as { seen: Record<string, number> };
    expect(Object.keys(seen.seen).sort()).toEqual([nameOf(noteObject(2, 2)), nameOf(historyObj(3, 3))].sort());

    await cleanOwnStorage(env(NOW + DAY / 2));
    expect(storage.has(noteObject(2, 2))).toBe(true);
    expect(await cleanOwnStorage(env(NOW + DAY + 1))).toMatchObject({ removed: 2 });
    expect([storage.has(noteObject(1, 1)), storage.has(noteObject(2, 2)), storage.has(historyObj(3, 3))]).toEqual([true, false, false]);
  });

  it('keeps the newest list of each device and an unreadable one, and removes the superseded', async () => {
    const { storage, env } = setup();
    const sealedA1 = sealVersionList(list('A', 3 * DAY), key, ACCOUNT);
    const sealedA2 = sealVersionList(list('A', 2 * DAY), key, ACCOUNT);
    const sealedB = sealVersionList(list('B', 5 * DAY), key, ACCOUNT);
    const foreign = sealVersionList(list('C', 5 * DAY), newKey(), ACCOUNT);
    const put = (sealed: { bytes: Uint8Array; nonce: string }) => storage.put({ kind: 'list', nonce: hex(sealed.nonce) }, sealed.bytes, 3 * DAY);
    [sealedA1, sealedA2, sealedB, foreign].forEach(put);
    await cleanOwnStorage(env());
    await cleanOwnStorage(env(NOW + DAY + 1));
    const has = (sealed: { nonce: string }) => storage.has({ kind: 'list', nonce: hex(sealed.nonce) });
    expect([has(sealedA1), has(sealedA2), has(sealedB), has(foreign)]).toEqual([false, true, true, true]);
  });

  it('keeps the settings object a list names, and every settings object while a list cannot be read', async () => {
    const { storage, env } = setup();
    const named = { kind: 'settings', nonce: hex(nonceB64(7)) } as const;
    const stray = { kind: 'settings', nonce: hex(nonceB64(8)) } as const;
    storage.put(named, new Uint8Array(5), 3 * DAY);
    storage.put(stray, new Uint8Array(5), 3 * DAY);
    const sealed = sealVersionList({ ...list('A', DAY), settings: { nonce: nonceB64(7), epoch: 1 } }, key, ACCOUNT);
    storage.put({ kind: 'list', nonce: hex(sealed.nonce) }, sealed.bytes, DAY);
    const unreadable = { kind: 'list', nonce: hex(nonceB64(9)) } as const;
    storage.put(unreadable, new Uint8Array(40), 3 * DAY);
    await cleanOwnStorage(env());
    await cleanOwnStorage(env(NOW + DAY + 1));
    expect([storage.has(named), storage.has(stray)]).toEqual([true, true]);

    // Once every list reads, the stray settings object is first seen as unreferenced, and goes a day later.
    storage.held.delete(nameOf(unreadable));
    await cleanOwnStorage(env(NOW + 2 * DAY));
    expect(storage.has(stray)).toBe(true);
    await cleanOwnStorage(env(NOW + 3 * DAY + 1));
    expect([storage.has(named), storage.has(stray)]).toEqual([true, false]);
  });

  it("keeps this device's last published list even when it cannot be opened here", async () => {
    const { storage, env } = setup();
    const sealed = sealVersionList(list('A', 3 * DAY), newKey(), ACCOUNT);
    storage.put({ kind: 'list', nonce: hex(sealed.nonce) }, sealed.bytes, 3 * DAY);
    await db.kv.put({ key: VERSION_LIST_STATE_KEY, value: { rev: 1, entries: {}, settings: null, lastNonce: sealed.nonce } });
    await cleanOwnStorage(env());
    await cleanOwnStorage(env(NOW + DAY + 1));
    expect(storage.has({ kind: 'list', nonce: hex(sealed.nonce) })).toBe(true);
  });
});

describe("retiring the service's copies", () => {
  it('a week after the notes moved in, drops the ciphertext of bodies the storage holds at the same size', async () => {
    const { service, storage, env, liveNote, recounts } = setup();
    liveNote(1, 1, new Uint8Array(10));
    liveNote(2, 2, new Uint8Array(10));
    storage.put(noteObject(2, 2), new Uint8Array(9), 3 * DAY);
    service.tables.note_versions!.push({ id: uuid(3), user_pubkey: ACCOUNT, nonce: nonceB64(3), in_storage: true, ciphertext: bytesToBase64(new Uint8Array(12)) });
    storage.put(historyObj(3, 3), new Uint8Array(12), 3 * DAY);

    await markNotesCopiesSince(ACCOUNT, NOW - 3 * DAY);
    expect(await cleanOwnStorage(env())).toMatchObject({ retired: 0 });
    expect(service.tables.notes!.every((row) => row.ciphertext !== null)).toBe(true);

    expect(await cleanOwnStorage(env(NOW + 5 * DAY))).toMatchObject({ retired: 2 });
    expect(service.tables.notes!.map((row) => row.ciphertext === null)).toEqual([true, false]);
    expect(service.tables.note_versions![0]!.ciphertext).toBeNull();
    expect(recounts()).toBe(1);
  });
});

describe('the daily reconciliation', () => {
  it('runs the cleaner while note bodies live in own storage, and not while they are on the service', async () => {
    for (const at of ['server', 'storage'] as const) {
      const { storage, env, queue } = setup();
      storage.put(noteObject(4, 4), new Uint8Array(10), 3 * DAY);
      queue(noteObject(4, 4), 2 * DAY);
      const cleanup = {
        ...env(), now: () => NOW, barred: () => false,
        notes: async () => (at === 'storage' ? { at, objects: storage.objects } : { at }),
      };
      const local = new Map<string, string>();
      const fakeLocal = { getItem: (k: string) => local.get(k) ?? null, setItem: (k: string, v: string) => void local.set(k, v) } as Storage;
      const images = {
        deferDelete: async () => {},
        removeRemoteOnly: async () => ({ removed: [], failed: [] }),
        ensurePendingGC: async () => true,
        cancelPendingGC: async () => new Set<string>(),
        clearPendingGC: async () => true,
        listPendingGC: async () => [],
        recountQuota: async () => true,
      };
      expect(await reconcileOrphanBlobs(cleanup, new MemoryBackend(), images, fakeLocal)).toBe('reclaimed');
      expect(storage.has(noteObject(4, 4))).toBe(at === 'server');
    }
  });
});
