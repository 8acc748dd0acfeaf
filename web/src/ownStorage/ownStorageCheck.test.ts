import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../blobs/testing';
import { db } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { note, uuid } from '../sync/syncTestKit';
import { checkStorage, uploadAgain } from './ownStorageCheck';

withSealedTestDatabase();

const blob = (n: number) => `b10b0000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const picture = (n: number) => `![p](zq:img/${blob(n)})`;
const file = (n: number) => `[f](zq:file/${blob(n)})`;

/** Live notes link 1-5; a deleted note links 6; the storage lists 1, 2 (at another size), 3 (no recorded size), 6, 7 and 8 (queued). */
async function world() {
  await db.notes.bulkPut([
    note(uuid(1), { body: `${picture(1)} ${picture(2)} ${file(3)}` }),
    note(uuid(2), { body: `${picture(4)} ${file(5)} ${picture(1)}` }),
    note(uuid(3), { body: picture(6), deleted: 1 }),
  ]);
  await db.imageDedup.bulkPut([
    { hash: 'h1', uuid: blob(1), encryptedSize: 10 },
    { hash: 'h2', uuid: blob(2), encryptedSize: 11 },
    { hash: 'h4', uuid: blob(4), encryptedSize: 4, pendingUpload: 0 },
  ]);
  await db.imageCache.put({ id: blob(4), data: new Uint8Array(4), cachedAt: '' });
  await db.blobGC.put({ uuid: blob(8), kind: 'image', size: 1, enqueuedAt: new Date().toISOString() });
  const backend = new MemoryBackend();
  for (const [n, size] of [[1, 10], [2, 12], [3, 5], [6, 1], [7, 1], [8, 1]] as const) await backend.put(blob(n), new Uint8Array(size));
  return backend;
}

describe('checking the storage', () => {
  it('counts what live notes link against the listing, without trusting sizes it never recorded', async () => {
    expect(await checkStorage(await world())).toEqual({ expected: 5, found: 3, sizesWrong: 1, leftOver: 2, missingHere: [blob(4)], missingElsewhere: 1 });
  });

  it('answers null when the storage cannot be listed', async () => {
    const backend = await world();
    backend.list = (async () => null) as never;
    expect(await checkStorage(backend)).toBeNull();
  });

  it('marks for upload again only what this device holds, giving a held file without a row one of its own', async () => {
    await world();
    await db.attachmentCache.put({ id: blob(5), meta: {}, data: new Uint8Array(2), cachedAt: '' });
    expect(await uploadAgain([blob(4), blob(5), blob(9)])).toBe(2);
    expect((await db.imageDedup.get('h4'))?.pendingUpload).toBe(1);
    expect(await db.attachmentDedup.get(`restore:${blob(5)}`)).toMatchObject({ uuid: blob(5), pendingUpload: 1 });
    expect(await db.imageDedup.where('uuid').equals(blob(9)).count()).toBe(0);
  });
});
