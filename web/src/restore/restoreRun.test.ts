import { beforeEach, describe, expect, it } from 'vitest';
import { attachmentPlaintext, picturePlaintext } from '../blobs/mediaPlaintext';
import { sealChunkedBlob } from '../blobs/chunkedBlob';
import { bytesToBase64 } from '../crypto/encoding';
import { randomBytes } from '../crypto/random';
import { readText, writeText } from '../core/storage';
import { db } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { S3TransportError } from '../ownStorage/records';
import { reply } from '../ownStorage/testing';
import { finishLeftoverRestore } from './restoreEntry';
import { mediaOf, RESTORE_KV, RESTORE_MARKER_KEY, runRestore, type RestoreDevice } from './restoreRun';
import { RestoreError, restoreStore } from './restoreStore';
import { memoryStorage, type MemoryStorage } from './testing';

withSealedTestDatabase();

const A = 'a1'.repeat(32);
const KEY = new Uint8Array(32).fill(7);
const OLD_KEY = new Uint8Array(32).fill(9);
const id = (n: number, version = 4) => `${String(n).padStart(8, '0')}-aaaa-${version}bbb-8ccc-${String(n).padStart(12, '0')}`;
const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);
const bytes = (value: string) => new TextEncoder().encode(value);

type Fake = RestoreDevice & { settled: string[]; settings: unknown[]; resets: boolean[]; setOwner(value: string | null): void };

function fakeDevice(change: Partial<RestoreDevice> = {}): Fake {
  let owner: string | null = null;
  const fake: Fake = {
    settled: [],
    settings: [],
    resets: [],
    setOwner: (value) => {
      owner = value;
    },
    waitForLock: async () => true,
    hasLocalData: async () => (await db.notes.count()) > 0,
    owner: async () => owner,
    recordedOwner: async () => owner,
    signOutStamp: () => 'stamp',
    holdsSecrets: () => false,
    reset: async (full) => {
      fake.resets.push(full);
      return true;
    },
    applySettings: (settings) => void fake.settings.push(settings),
    settle: async (account) => void fake.settled.push(account),
    ...change,
  };
  return fake;
}

const keys = () => ({ phraseAccount: A, syncKey: KEY, localKey: randomBytes(32) });
const run = (storage: MemoryStorage, device: RestoreDevice, stopped: () => boolean = () => false) =>
  runRestore({ store: restoreStore(storage.transport, storage.kind), account: A, keys: keys(), device, stopped });

/** An account of two lists: the older one brings the key of an earlier phrase, the newer the notes. */
function account(kind: 's3' | 'webdav' = 's3') {
  const storage = memoryStorage(kind);
  // this phrase is the account's second; the first one's key comes from the older list
  const now = { epoch: 2 };
  const plainPicture = id(1);
  const boundPicture = id(2, 8);
  const file = id(3);
  const chunked = id(4);
  const tooLarge = id(5);
  storage.putFile(A, plainPicture, KEY, picturePlaintext(plainPicture, bytes('PNG-plain')));
  storage.putFile(A, boundPicture, OLD_KEY, picturePlaintext(boundPicture, bytes('PNG-bound')));
  storage.putFile(A, file, KEY, attachmentPlaintext(file, { name: 'a.txt', mime: 'text/plain', size: 5 }, bytes('hello')));
  const big = new Uint8Array(3000).map((_, index) => index % 251);
  storage.put(`${A}/${chunked}`, sealChunkedBlob(attachmentPlaintext(chunked, { name: 'big.bin', mime: 'application/octet-stream', size: big.length }, big), KEY, chunked, 1024));
  storage.overrides.push({ match: (op) => op.kind === 'get' && op.uuid === tooLarge, answer: () => new S3TransportError('too-large') });
  const notes = [
    storage.putNote(A, KEY, id(11), { title: 'Pictures', body: `![](zq:img/${plainPicture}) ![](zq:img/${boundPicture}) ![](zq:img/${tooLarge})`, tags: ['home'] }, now),
    storage.putNote(A, KEY, id(12), { title: 'Files', body: `[a.txt|5|text/plain](zq:file/${file}) [big.bin|3000|x](zq:file/${chunked})`, starred: true }, now),
    storage.putNote(A, OLD_KEY, id(13), { title: 'Sealed before the phrase changed', body: 'old' }, { epoch: 1 }),
    { ...storage.putNote(A, KEY, id(14), { title: 'Gone' }, now), nonce: bytesToBase64(new Uint8Array(24).fill(1)) },
    storage.putNote(A, KEY, id(15), { title: 'Copied from another note' }, { ...now, boundTo: id(17) }),
    { id: id(16), changedAt: '2026-01-03T00:00:00.000Z', deleted: true as const },
  ];
  const settings = storage.putSettings(A, KEY, { fontSize: 17 }, 2);
  storage.putList(A, KEY, { notes: [], keyRing: [{ epoch: 1, syncKeyB64: bytesToBase64(OLD_KEY) }] }, '2026-02-01T00:00:00.000Z');
  storage.putList(A, KEY, { notes, settings, keyRing: [] }, '2026-03-01T00:00:00.000Z');
  storage.putList(A, new Uint8Array(32).fill(3), { notes: [] }, '2026-04-01T00:00:00.000Z');
  return storage;
}

beforeEach(() => {
  localStorage.clear();
});

describe('a restore run', () => {
  it.each(['s3', 'webdav'] as const)('rebuilds notes, pictures, files and settings (%s)', async (kind) => {
    const device = fakeDevice();
    const summary = await run(account(kind), device);
    expect(summary).toEqual({ notes: 3, files: 4, settings: true, missing: 1, unopened: 1, filesMissing: 1, phraseChanged: true });

    const notes = await db.notes.orderBy('id').toArray();
    expect(notes.map((note) => [note.title, note.dirty, note.starred])).toEqual([
      ['Pictures', 0, 0],
      ['Files', 0, 1],
      ['Sealed before the phrase changed', 0, 0],
    ]);
    expect(notes[0]).toMatchObject({ tags: ['home'], createdAt: '2026-01-02T10:00:00.000Z', updatedAt: '2026-01-02T10:00:00.000Z', archivedUnknown: 1 });
    expect(typeof notes[0]!.syncedNonce).toBe('string');

    const pictures = await db.imageCache.orderBy('id').toArray();
    expect(pictures.map((row) => text(row.data))).toEqual(['PNG-plain', 'PNG-bound']);
    const files = await db.attachmentCache.orderBy('id').toArray();
    expect(files.map((row) => [row.meta.name, row.data.length])).toEqual([
      ['a.txt', 5],
      ['big.bin', 3000],
    ]);
    expect(files[1]!.data[2999]).toBe(2999 % 251);
    expect(device.settings).toEqual([{ fontSize: 17 }]);
    expect(device.settled).toEqual([A]);
    expect(device.resets).toEqual([false]);
    // the marker and its record stay until the vault is created
    const token = readText(RESTORE_MARKER_KEY);
    expect(token).toMatch(/^[0-9a-f]{64}$/);
    expect((await db.kv.get(RESTORE_KV))?.value).toBe(token);
  });

  it('refuses a picture whose bound uuid lost its header, and a file under a bound uuid without its id', async () => {
    const storage = memoryStorage();
    const picture = id(1, 8);
    const file = id(2, 8);
    storage.putFile(A, picture, KEY, bytes('PNG-without-header'));
    storage.putFile(A, file, KEY, attachmentPlaintext(id(3), { name: 'a', mime: 'text/plain', size: 1 }, bytes('x')));
    const note = storage.putNote(A, KEY, id(11), { body: `![](zq:img/${picture}) [a|1|text/plain](zq:file/${file})` });
    storage.putList(A, KEY, { notes: [note] });
    expect(await run(storage, fakeDevice())).toMatchObject({ notes: 1, files: 0, filesMissing: 2 });
    expect(await db.imageCache.count()).toBe(0);
  });

  it('answers "no-list" when no list opens with the phrase', async () => {
    const storage = memoryStorage();
    storage.putList(A, OLD_KEY, { notes: [] });
    await expect(run(storage, fakeDevice())).rejects.toMatchObject({ reason: 'no-list' });
  });

  it('reads nothing on a device that holds an account', async () => {
    const storage = account();
    await expect(run(storage, fakeDevice({ hasLocalData: async () => true }))).rejects.toMatchObject({ reason: 'not-empty' });
    expect(storage.sent).toEqual([]);
  });

  it('answers "busy" when the local data lock does not come', async () => {
    await expect(run(account(), fakeDevice({ waitForLock: async () => false }))).rejects.toMatchObject({ reason: 'device', code: 'busy' });
  });
});

describe('a restore that fails or is stopped', () => {
  const untouched = async () => {
    expect(await db.notes.count()).toBe(0);
    expect(await db.imageCache.count()).toBe(0);
    expect(await db.attachmentCache.count()).toBe(0);
    expect(await db.kv.get(RESTORE_KV)).toBeUndefined();
    expect(readText(RESTORE_MARKER_KEY)).toBeNull();
  };

  it('leaves the database as it was when stopped while reading notes', async () => {
    const storage = account();
    const device = fakeDevice();
    const stopped = () => storage.sent.filter((op) => op.kind === 'get' && op.object?.kind === 'note').length >= 2;
    await expect(run(storage, device, stopped)).rejects.toMatchObject({ reason: 'stopped' });
    await untouched();
    expect(device.resets).toEqual([]);
  });

  it('takes back the notes already written when stopped while reading files', async () => {
    const storage = account();
    const stopped = () => storage.sent.some((op) => op.kind === 'get' && op.uuid !== undefined);
    await expect(run(storage, fakeDevice(), stopped)).rejects.toMatchObject({ reason: 'stopped' });
    await untouched();
  });

  it('takes back its writes when a file read keeps failing', async () => {
    const storage = account();
    storage.overrides.unshift({ match: (op) => op.kind === 'get' && op.uuid === id(3), answer: () => reply(500) });
    await expect(run(storage, fakeDevice())).rejects.toMatchObject({ reason: 'storage', code: 'HTTP 500' });
    expect(storage.sent.filter((op) => op.kind === 'get' && op.uuid === id(3))).toHaveLength(3);
    await untouched();
  });

  it('gives up with "changed" when another account signs in before the writes', async () => {
    const storage = account();
    const device = fakeDevice();
    storage.overrides.push({ match: (op) => op.kind === 'get' && op.object?.kind === 'note', once: true, answer: () => void device.setOwner('f0'.repeat(32)) });
    await expect(run(storage, device)).rejects.toMatchObject({ reason: 'device', code: 'changed' });
    await untouched();
  });

  it('gives up with "changed" and keeps the other account rows when one signs in while files are written', async () => {
    const storage = account();
    const device = fakeDevice();
    storage.overrides.push({ match: (op) => op.kind === 'get' && op.uuid !== undefined, once: true, answer: () => void device.setOwner('f0'.repeat(32)) });
    await expect(run(storage, device)).rejects.toMatchObject({ reason: 'device', code: 'changed' });
    expect(readText(RESTORE_MARKER_KEY)).toBeNull();
    expect(await db.kv.get(RESTORE_KV)).toBeUndefined();
  });

  it('keeps the marker when the writes cannot be taken back, for the next start to finish', async () => {
    const storage = account();
    const stopped = () => storage.sent.some((op) => op.kind === 'get' && op.uuid !== undefined);
    const original = db.notes.bulkDelete.bind(db.notes);
    db.notes.bulkDelete = (() => Promise.reject(new Error('disk gone'))) as never;
    try {
      await expect(run(storage, fakeDevice(), stopped)).rejects.toBeInstanceOf(RestoreError);
    } finally {
      db.notes.bulkDelete = original;
    }
    expect(readText(RESTORE_MARKER_KEY)).toMatch(/^[0-9a-f]{64}$/);
    expect(await db.notes.count()).toBe(3);
  });
});

describe('a restore cut off while writing', () => {
  const TOKEN = 'ab'.repeat(32);
  const leftover = async (change: { dirty?: boolean; kv?: string } = {}) => {
    writeText(RESTORE_MARKER_KEY, TOKEN);
    await db.kv.put({ key: RESTORE_KV, value: change.kv ?? TOKEN });
    await db.notes.put({ id: id(1), title: 't', body: '', tags: [], createdAt: '', updatedAt: '', dirty: change.dirty ? 1 : 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, folderId: null });
  };
  const device = (holdsSecrets = false) => {
    const resets: boolean[] = [];
    return {
      resets,
      holdsSecrets: () => holdsSecrets,
      reset: async (full: boolean) => {
        resets.push(full);
        await db.notes.clear();
        return true;
      },
    };
  };

  it.each([
    ['wipes a half-written restore', {}, false, 'wiped', 0],
    ['keeps the data when a PIN or stored phrase exists', {}, true, 'kept', 1],
    ['keeps the data when a note was changed since', { dirty: true }, false, 'kept', 1],
  ])('%s', async (_, change, secrets, outcome, notes) => {
    await leftover(change);
    const fake = device(secrets);
    expect(await finishLeftoverRestore(fake, null)).toBe(outcome);
    expect(await db.notes.count()).toBe(notes);
    expect(await db.kv.get(RESTORE_KV)).toBeUndefined();
    expect(readText(RESTORE_MARKER_KEY)).toBeNull();
    expect(readText('tessellarium.leftoverWipedAt') !== null).toBe(outcome === 'wiped');
  });

  it('only drops a marker that its record does not match', async () => {
    await leftover({ kv: 'cd'.repeat(32) });
    expect(await finishLeftoverRestore(device(), null)).toBe('kept');
    expect(await db.notes.count()).toBe(1);
    expect((await db.kv.get(RESTORE_KV))?.value).toBe('cd'.repeat(32));
    expect(readText(RESTORE_MARKER_KEY)).toBeNull();
  });

  it('does nothing while another page holds the local data', async () => {
    await leftover();
    const locks = { request: async (_name: string, _options: unknown, work: (lock: unknown) => Promise<unknown>) => work(null) } as never;
    expect(await finishLeftoverRestore(device(), locks)).toBe('busy');
    expect(readText(RESTORE_MARKER_KEY)).toBe(TOKEN);
    expect(await db.notes.count()).toBe(1);
  });
});

describe('media links', () => {
  it('names pictures and files once each, a uuid named both ways as a picture', () => {
    const body = `![](zq:img/${id(1)}) [f|1|x](zq:file/${id(2)}) [g|1|x](zq:file/${id(1)}) zq:img/short ![](zq:img/${id(1)})`;
    expect(mediaOf([body, `zq:file/${id(2)}`])).toEqual({ images: [id(1)], files: [id(2)] });
  });
});
