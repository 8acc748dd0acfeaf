import { afterEach, describe, expect, it } from 'vitest';
import { bytesToBase64 } from '../crypto/encoding';
import { encryptNote } from '../crypto/sealedNote';
import { db } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { ACCOUNT, fakeClient, newKey, note, uuid, type Reply, type Request } from '../sync/syncTestKit';
import { MemoryBackend } from './testing';
import { onBodyChanged, onNotesDeleted, reconcileOrphanBlobs, sweepBlobGC, sweepLocalOnlyBlobGC, type CleanupEnv, type PictureGcStore } from './blobCleanup';
import { holdMediaRefs } from './mediaHolds';

withSealedTestDatabase();

const DAY = 86_400_000;
const NOW = Date.parse('2026-06-10T12:00:00.000Z');
const key = newKey();
const blob = (n: number) => `b10b0000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const picture = (n: number) => `![p](zq:img/${blob(n)})`;
const iso = (ms: number) => new Date(ms).toISOString();

type Version = { note: string; body: string; ageDays: number; broken?: boolean };

/** The service: its time, the account's versions and notes count; `fail` makes one table answer an error. */
function service(versions: Version[], options: { notes?: number; fail?: string } = {}) {
  const requests: Request[] = [];
  const rows = versions.map((version, index) => {
    const sealed = encryptNote({ title: 'v', body: version.body, tags: [] } as never, version.broken ? newKey() : key, { id: version.note, kind: 'version' });
    return { id: uuid(900 + index), note_id: version.note, ciphertext: bytesToBase64(sealed.ciphertext), nonce: bytesToBase64(sealed.nonce), key_epoch: null, in_storage: false, created_at: iso(NOW - version.ageDays * DAY) };
  });
  const client = fakeClient((request): Reply => {
    if (request.table === options.fail) return { data: null, error: { code: '57014', message: 'timeout' } };
    if (request.table === 'pubkey_quotas') return { data: { updated_at: iso(NOW) }, error: null };
    if (request.table === 'note_versions') return request.head ? { data: null, error: null, count: rows.length } : { data: rows, error: null };
    if (request.table === 'notes' && request.head) return { data: null, error: null, count: options.notes ?? 0 };
    return { data: null, error: null };
  }, requests);
  return { client, requests };
}

/** A store that records removals, with the service's removal queue of the account in memory. */
function recordingStore(options: { pending?: string[]; recountRefused?: boolean } = {}): PictureGcStore & { removed: string[]; deferred: string[]; pending: Set<string>; recounts: number } {
  const removed: string[] = [];
  const deferred: string[] = [];
  const pending = new Set(options.pending ?? []);
  const drop = async (uuids: string[]) => new Set(uuids.filter((uuid) => pending.delete(uuid)));
  const store = {
    removed,
    deferred,
    pending,
    recounts: 0,
    deferDelete: async (uuids: string[]) => void deferred.push(...uuids),
    removeRemoteOnly: async (uuids: string[]) => {
      removed.push(...uuids);
      return { removed: uuids, failed: [] };
    },
    ensurePendingGC: async (uuids: string[]) => (uuids.forEach((uuid) => pending.add(uuid)), true),
    cancelPendingGC: drop,
    clearPendingGC: async (uuids: string[]) => (await drop(uuids), true),
    listPendingGC: async () => [...pending].sort(),
    recountQuota: async () => {
      store.recounts += 1;
      return !options.recountRefused;
    },
  };
  return store;
}

const env = (client: CleanupEnv['supabase']): CleanupEnv => ({
  supabase: client, pubkey: ACCOUNT, encryptionKey: key, notes: async () => ({ at: 'server' }), now: () => NOW, barred: () => false, current: () => true,
});

let releases: (() => void)[] = [];
afterEach(() => {
  releases.forEach((release) => release());
  releases = [];
});

describe('the queue sweep', () => {
  it.each<[string, { queuedHoursAgo?: number; versions?: Version[]; localBody?: string; uploading?: boolean; held?: boolean; fail?: string }, boolean, boolean]>([
    ['removes a picture queued a day ago that nothing links', {}, true, false],
    ['keeps a picture queued less than a day ago', { queuedHoursAgo: 23 }, false, true],
    ['keeps a picture pasted into another note within the day', { localBody: `moved here ${picture(1)}` }, false, false],
    ['keeps a picture a 3-day-old version links', { versions: [{ note: uuid(1), body: picture(1), ageDays: 3 }] }, false, false],
    ['removes a picture only a 10-day-old version links', { versions: [{ note: uuid(1), body: picture(1), ageDays: 10 }] }, true, false],
    ['keeps everything while a version does not open', { versions: [{ note: uuid(1), body: 'other', ageDays: 1, broken: true }] }, false, true],
    ['keeps everything while the versions cannot be listed', { fail: 'note_versions' }, false, true],
    ['keeps everything without the service time', { fail: 'pubkey_quotas' }, false, true],
    ['keeps a picture an upload in progress holds', { uploading: true }, false, true],
    ['keeps a picture an open body holds', { held: true }, false, true],
  ])('%s', async (_case, setup, removed, stillQueued) => {
    await db.blobGC.put({ uuid: blob(1), kind: 'image', size: 10, enqueuedAt: iso(NOW - (setup.queuedHoursAgo ?? 25) * 3_600_000) });
    await db.imageCache.put({ id: blob(1), data: new Uint8Array(4) } as never);
    if (setup.localBody) await db.notes.put(note(uuid(2), { body: setup.localBody }));
    if (setup.uploading) await db.imageDedup.put({ hash: 'h', uuid: blob(1), pendingUpload: 1, encryptedSize: 10 } as never);
    if (setup.held) releases.push(holdMediaRefs(picture(1)));
    const { client } = service(setup.versions ?? [], { fail: setup.fail });
    const images = recordingStore();
    await sweepBlobGC(images, recordingStore(), env(client));
    expect(images.removed).toEqual(removed ? [blob(1)] : []);
    expect((await db.blobGC.get(blob(1))) !== undefined).toBe(stillQueued);
    expect((await db.imageCache.get(blob(1))) !== undefined).toBe(!removed);
  });

  it('keeps the service\'s queue in step: registers it, clears what went, cancels what stays and uploads again what the service dropped', async () => {
    const aDayAgo = iso(NOW - 25 * 3_600_000);
    await db.blobGC.bulkPut([1, 2, 3].map((n) => ({ uuid: blob(n), kind: 'image' as const, size: 10, enqueuedAt: aDayAgo })));
    await db.imageCache.bulkPut([1, 2, 3].map((n) => ({ id: blob(n), data: new Uint8Array(4) }) as never));
    await db.imageDedup.bulkPut([2, 3].map((n) => ({ hash: `h${n}`, uuid: blob(n), pendingUpload: 0, encryptedSize: 10 }) as never));
    // Pictures 2 and 3 were pasted again; the service already let 3 go (its queue row is gone).
    await db.notes.put(note(uuid(2), { body: `${picture(2)} ${picture(3)}` }));
    const images = recordingStore();
    const register = images.ensurePendingGC;
    images.ensurePendingGC = async (uuids) => register(uuids.filter((id) => id !== blob(3)));
    const { client } = service([]);
    expect(await sweepBlobGC(images, recordingStore(), env(client))).toBe(3);
    expect(images.removed).toEqual([blob(1)]);
    expect([...images.pending]).toEqual([]);
    expect(await db.blobGC.count()).toBe(0);
    expect((await db.imageDedup.get('h2'))?.pendingUpload).toBe(0);
    expect((await db.imageDedup.get('h3'))?.pendingUpload).toBe(1);
    expect(images.recounts).toBe(1);
  });

  it('in a vault that never syncs, drops the local copies of what no live note links after the grace', async () => {
    await db.blobGC.bulkPut([
      { uuid: blob(1), kind: 'image', size: 1, enqueuedAt: iso(NOW - 2 * DAY) },
      { uuid: blob(2), kind: 'image', size: 1, enqueuedAt: iso(NOW - 2 * DAY) },
      { uuid: blob(3), kind: 'image', size: 1, enqueuedAt: iso(NOW - 1000) },
    ]);
    await db.imageCache.bulkPut([1, 2, 3].map((n) => ({ id: blob(n), data: new Uint8Array(1) }) as never));
    await db.notes.put(note(uuid(3), { body: picture(2) }));
    expect(await sweepLocalOnlyBlobGC(NOW)).toBe(1);
    expect((await db.imageCache.toArray()).map((row) => row.id).sort()).toEqual([blob(2), blob(3)]);
    expect((await db.blobGC.toArray()).map((row) => row.uuid)).toEqual([blob(3)]);
  });
});

describe('the daily reconciliation', () => {
  const stored = (n: number, ageMs: number) => ({ uuid: blob(n), size: 1, createdAt: iso(NOW - ageMs), updatedAt: null });

  async function run(setup: { notes: number; localNotes: number; versions?: Version[]; listFails?: boolean; fail?: string; pending?: string[] }) {
    for (let n = 0; n < setup.localNotes; n += 1) await db.notes.put(note(uuid(10 + n), { body: n === 0 ? picture(3) : 'text' }));
    const backend = new MemoryBackend();
    const listing = [stored(1, 2 * DAY), stored(2, DAY / 2), stored(3, 2 * DAY)];
    backend.list = (async () => (setup.listFails ? null : listing)) as never;
    const { client } = service(setup.versions ?? [], { notes: setup.notes, fail: setup.fail });
    const store = recordingStore({ pending: setup.pending, recountRefused: setup.fail === 'recalculate_my_quota' });
    const storage = new Map<string, string>();
    const fakeStorage = { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => void storage.set(k, v) } as Storage;
    const outcome = await reconcileOrphanBlobs(env(client), backend, store, fakeStorage);
    return { outcome, removed: store.removed, pending: [...store.pending] };
  }

  it('removes a stored blob older than a day that nothing links, and keeps younger and linked ones', async () => {
    expect(await run({ notes: 2, localNotes: 2 })).toEqual({ outcome: 'reclaimed', removed: [blob(1)], pending: [] });
  });

  it('cancels another device\'s pending removal of a blob a note here still links, and keeps the rest queued', async () => {
    const { removed, pending } = await run({ notes: 2, localNotes: 2, pending: [blob(3), blob(9)] });
    expect(removed).toEqual([blob(1)]);
    expect(pending).toEqual([blob(9)]);
  });

  it.each<[string, { notes: number; localNotes: number; versions?: Version[]; listFails?: boolean; fail?: string }]>([
    ['a note not yet pulled here', { notes: 3, localNotes: 2 }],
    ['a failed listing', { notes: 2, localNotes: 2, listFails: true }],
    ['a version scan that cannot be read', { notes: 2, localNotes: 2, versions: [{ note: uuid(1), body: 'x', ageDays: 1, broken: true }] }],
    ['a recount the service refused', { notes: 2, localNotes: 2, fail: 'recalculate_my_quota' }],
  ])('removes nothing after %s', async (_case, setup) => {
    expect((await run(setup)).removed).toEqual([]);
  });
});

describe('an edit or a deletion dropping a link', () => {
  it.each<[string, { elsewhere?: boolean; queuedVersion?: boolean; held?: boolean; version?: boolean }, string[]]>([
    ['queues the picture and the file the new body dropped', {}, [blob(1), blob(2)]],
    ['keeps what another note links', { elsewhere: true }, [blob(2)]],
    ['keeps what a version of the note links', { version: true }, [blob(2)]],
    ['keeps everything while the note has versions queued', { queuedVersion: true }, []],
    ['keeps what an open body holds', { held: true }, [blob(2)]],
  ])('%s', async (_case, setup, deferred) => {
    const oldBody = `${picture(1)} [f|1 KB|text/plain](zq:file/${blob(2)}) ${picture(3)}`;
    if (setup.elsewhere) await db.notes.put(note(uuid(5), { body: `pasted ${picture(1)}` }));
    if (setup.queuedVersion) await db.versionQueue.add({ noteId: uuid(4), hash: 'h' });
    if (setup.held) releases.push(holdMediaRefs(picture(1)));
    const { client } = service(setup.version ? [{ note: uuid(4), body: picture(1), ageDays: 30 }] : []);
    const images = recordingStore();
    const files = recordingStore();
    await onBodyChanged(images, oldBody, `kept ${picture(3)}`, uuid(4), env(client), files);
    expect([...images.deferred, ...files.deferred]).toEqual(deferred);
  });

  it('queues on deletion only what no other live note links', async () => {
    await db.notes.bulkPut([note(uuid(6), { body: picture(1) }), note(uuid(7), { body: picture(2), deleted: 1 })]);
    const images = recordingStore();
    await onNotesDeleted(images, [{ id: uuid(8), body: `${picture(1)} ${picture(2)}` }], recordingStore());
    expect(images.deferred).toEqual([blob(2)]);
  });
});
