import { beforeEach, describe, expect, it } from 'vitest';
import { randomBytes } from '../crypto/random';
import { clearLocalDataKey, localDataKeyCopy } from '../crypto/keyRing';
import { db } from '../db/database';
import { runAtRestSweep } from '../db/atRestSweep';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { installFreshLocalKey, rotateLocalKey } from '../db/testKeys';
import type { NoteVersion } from './noteEditing';
import { VERSION_QUEUE_LABEL, VERSION_QUEUE_LIMIT, installVersionQueueHooks, queueNoteVersion, versionQueueHash } from './versionQueue';
import { openQueuedVersions } from './versionQueue.testing';

withSealedTestDatabase();

let syncKey: Uint8Array | null;
beforeEach(() => {
  syncKey = randomBytes(32);
  installVersionQueueHooks({ syncKey: () => syncKey });
});

const NOTE_ID = '6f1c2b8e-3d4a-4b5c-9e6f-7a8b9c0d1e2f';

function version(body: string, extra: Partial<NoteVersion> = {}): NoteVersion {
  return { noteId: NOTE_ID, title: 'Bank letters', body, tags: ['home'], hash: `content-of-${body}`, at: '2026-03-04T05:06:07.000Z', ...extra };
}

const rawRows = () => db.versionQueue.toArray();

describe('queued note versions', () => {
  it('stores the version sealed for the service, with a hash keyed by the local data key', async () => {
    expect(VERSION_QUEUE_LABEL).toHaveLength(20);
    expect(await queueNoteVersion(version('Account 4411 moves to Lisbon'), { type: 'note', starred: 1 })).toBe(true);
    const [row] = await rawRows();
    expect(Object.keys(row!).sort()).toEqual(['ciphertext', 'hash', 'id', 'nonce', 'noteId', 'queuedAt', 'versionId']);
    // The keyed hash is hex, which may hold "4411" by chance; it is checked against its key below.
    const { hash, ...fields } = row!;
    expect(hash).toMatch(/^[0-9a-f]{64}$/);
    const stored = JSON.stringify(fields);
    for (const secret of ['Bank', 'letters', '4411', 'Lisbon', 'home', 'content-of']) expect(stored).not.toContain(secret);

    const localKey = localDataKeyCopy()!;
    expect(row!.hash).toBe(versionQueueHash('content-of-Account 4411 moves to Lisbon', localKey));
    installFreshLocalKey();
    expect(versionQueueHash('content-of-Account 4411 moves to Lisbon', localDataKeyCopy()!)).not.toBe(row!.hash);

    const [opened] = await openQueuedVersions(syncKey!);
    expect(opened).toMatchObject({
      noteId: NOTE_ID, title: 'Bank letters', body: 'Account 4411 moves to Lisbon', tags: ['home'], starred: true, type: 'note',
      editedAt: '2026-03-04T05:06:07.000Z', bind: { id: NOTE_ID, kind: 'version' },
    });
  });

  it('queues each content once, keeps the newest 200, and marks a later key epoch', async () => {
    await queueNoteVersion(version('same'), {});
    await queueNoteVersion(version('same'), {});
    expect(await rawRows()).toHaveLength(1);
    for (let index = 0; index < VERSION_QUEUE_LIMIT; index += 1) await queueNoteVersion(version(`v${index}`), {});
    const bodies = (await openQueuedVersions(syncKey!)).map((opened) => opened.body);
    expect(bodies).toHaveLength(VERSION_QUEUE_LIMIT);
    expect(bodies[0]).toBe('v0');
    expect(bodies.at(-1)).toBe(`v${VERSION_QUEUE_LIMIT - 1}`);

    rotateLocalKey(new Map([[1, localDataKeyCopy()!]]), 2);
    await queueNoteVersion(version('after rotation'), {});
    expect((await rawRows()).at(-1)).toMatchObject({ key_epoch: 2 });
  });

  it('queues nothing without a usable sync key or local key', async () => {
    syncKey = null;
    expect(await queueNoteVersion(version('a'), {})).toBe(false);
    syncKey = new Uint8Array(32);
    expect(await queueNoteVersion(version('b'), {})).toBe(false);
    syncKey = randomBytes(32);
    clearLocalDataKey();
    expect(await queueNoteVersion(version('c'), {})).toBe(false);
    expect(await rawRows()).toEqual([]);
  });

  it.each([
    ['login', { login: { user: 'ana' }, other: 1 }, { login: { user: 'ana' } }],
    ['ssh-key', { ssh: { host: 'h' }, login: { user: 'x' } }, { ssh: { host: 'h' } }],
    ['journal', { mood: 3, sleep: 7 }, { mood: 3, sleep: 7 }],
    ['note', { mood: 3 }, undefined],
  ])('a %s version carries only its own trackers', async (type, trackers, carried) => {
    await queueNoteVersion(version('x', { trackers }), { type });
    const [opened] = await openQueuedVersions(syncKey!);
    expect(opened!.trackers).toEqual(carried);
  });
});

describe('queued versions left plain by earlier builds', () => {
  const legacy = (body: string) => ({ noteId: NOTE_ID, title: 'Old plan', body, tags: ['t'], hash: `plain-${body}`, at: '2025-01-02T03:04:05.000Z' });

  it('are sealed in place by the at-rest sweep, and wait while no sync key is held', async () => {
    const accountKey = syncKey!;
    await db.versionQueue.bulkAdd([legacy('first draft'), legacy('second draft')]);
    await queueNoteVersion(version('already sealed'), {});
    const before = await rawRows();

    syncKey = null;
    expect((await runAtRestSweep({ name: db.name }))?.sealed.versionQueue).toBe(0);
    expect((await rawRows()).map((row) => row.body)).toEqual(['first draft', 'second draft', undefined]);

    syncKey = accountKey;
    expect((await runAtRestSweep({ name: db.name }))?.sealed.versionQueue).toBe(2);
    const rows = await rawRows();
    expect(rows.map((row) => row.id)).toEqual(before.map((row) => row.id));
    expect(rows[2]).toEqual(before[2]);
    for (const row of rows.slice(0, 2)) expect(JSON.stringify(row)).not.toMatch(/draft|Old plan|plain-/);
    expect(rows[0]!.hash).toBe(versionQueueHash('plain-first draft', localDataKeyCopy()!));
    expect((await openQueuedVersions(accountKey)).map((opened) => [opened.title, opened.body, opened.editedAt])).toEqual([
      ['Old plan', 'first draft', '2025-01-02T03:04:05.000Z'],
      ['Old plan', 'second draft', '2025-01-02T03:04:05.000Z'],
      ['Bank letters', 'already sealed', '2026-03-04T05:06:07.000Z'],
    ]);
  });
});
