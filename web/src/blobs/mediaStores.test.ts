import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { decryptBlob, encryptBlob } from '../crypto/seal';
import { db } from '../db/database';
import { localMedia } from '../editor/mediaStore';
import { attachmentPlaintext, readAttachmentPlaintext, readPicturePlaintext, picturePlaintext } from './mediaPlaintext';
import { AttachmentStore, ImageStore, UploadFailedError, type ChunkedOps, type MediaStoreEnv } from './mediaStores';
import { createChunkedTrailer, encodeChunkedTrailer } from './chunkedBlob';
import { BlobDamagedError, BlobError, type BlobBackend, type BlobErrorKind } from './types';

const KEY = new Uint8Array(32).fill(7);
const OLD_KEY = new Uint8Array(32).fill(3);
const PLAIN_ID = '0a0a0a0a-1111-4222-8333-444444444444';
const BOUND_ID = '0a0a0a0a-1111-8222-8333-444444444444';
const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3, 4]);

/** An in-memory store with a switch for the next put's refusal. */
class FakeBackend implements BlobBackend {
  objects = new Map<string, Uint8Array>();
  puts: string[] = [];
  overwrites: string[] = [];
  removed: string[] = [];
  refuseNextPut: BlobError | null = null;
  multipart?: BlobBackend['multipart'];
  async put(uuid: string, bytes: Uint8Array) {
    this.puts.push(uuid);
    const refusal = this.refuseNextPut;
    this.refuseNextPut = null;
    if (refusal) throw refusal;
    if (this.objects.has(uuid)) throw new BlobError('exists', 'exists', 409);
    this.objects.set(uuid, bytes.slice());
  }
  async overwrite(uuid: string, bytes: Uint8Array) {
    this.overwrites.push(uuid);
    this.objects.set(uuid, bytes.slice());
  }
  async get(uuid: string) {
    return this.objects.get(uuid)?.slice() ?? null;
  }
  async getRange(uuid: string) {
    const bytes = this.objects.get(uuid);
    return bytes ? { bytes: bytes.slice(), total: bytes.length, format: 1 as const, whole: true } : null;
  }
  async remove(uuids: string[]) {
    for (const uuid of uuids) this.objects.delete(uuid);
    this.removed.push(...uuids);
    return { removed: uuids, failed: [] };
  }
  async exists(uuid: string) {
    return this.objects.has(uuid);
  }
  async list() {
    return [];
  }
}

type Harness = {
  env: MediaStoreEnv;
  backend: FakeBackend;
  errors: { message: string; permanent: boolean; uuid: string }[];
  held: number[];
  rpcs: { name: string; args: Record<string, unknown> }[];
  logs: string[];
};

function harness(overrides: Partial<MediaStoreEnv> = {}, rpcAnswers: Record<string, { data?: unknown; error?: { message: string } }> = {}): Harness {
  const backend = new FakeBackend();
  const errors: Harness['errors'] = [];
  const held: number[] = [];
  const rpcs: Harness['rpcs'] = [];
  const logs: string[] = [];
  const env: MediaStoreEnv = {
    pubkey: 'account-pubkey-0001',
    backend,
    syncKey: KEY.slice(),
    rpc: async (name, args) => {
      rpcs.push({ name, args });
      const answer = rpcAnswers[name];
      return { data: answer?.data ?? null, error: answer?.error ?? null, status: answer?.error ? 400 : 200 };
    },
    pendingGc: { enqueue: async () => ({ error: null }), remove: async () => ({ removed: [], error: null }), page: async () => ({ uuids: [], error: null }) },
    demo: () => false,
    localOnly: () => false,
    halted: () => null,
    ownsAccount: () => true,
    inOwnStorage: async () => false,
    heldUntil: () => null,
    // The current key first, then the older one, as the key ring orders them.
    openSealed: (sealed, key) => {
      try {
        return { plain: decryptBlob(sealed, key), stale: false };
      } catch {
        return { plain: decryptBlob(sealed, OLD_KEY), stale: true };
      }
    },
    chunked: null,
    recordFault: () => undefined,
    log: (event) => logs.push(event),
    onUploadsHeld: (time) => held.push(time),
    onBackgroundError: (error, subject) => errors.push({ message: error.message, permanent: (error as UploadFailedError).permanent, uuid: subject.uuid }),
    saveSink: async () => null,
    now: () => Date.parse('2026-12-15T12:00:00Z'),
    ...overrides,
  };
  return { env, backend, errors, held, rpcs, logs };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

async function rowOf(table: 'imageDedup' | 'attachmentDedup', uuid: string) {
  return db[table].where('uuid').equals(uuid).first();
}

beforeEach(async () => {
  await Promise.all([db.imageCache, db.imageDedup, db.attachmentCache, db.attachmentDedup, db.blobGC].map((table) => table.clear()));
});
afterEach(() => vi.restoreAllMocks());

describe('blob plaintexts', () => {
  it('round-trips plain and bound ids, with the id inside only for a bound one', () => {
    const meta = { name: 'a.txt', mime: 'text/plain', size: 3 };
    for (const uuid of [PLAIN_ID, BOUND_ID]) {
      expect(readPicturePlaintext(uuid, picturePlaintext(uuid, PNG))).toEqual(PNG);
      expect(readAttachmentPlaintext(uuid, attachmentPlaintext(uuid, meta, new Uint8Array([1, 2, 3])))).toEqual({ meta, data: new Uint8Array([1, 2, 3]) });
    }
    expect(picturePlaintext(PLAIN_ID, PNG)).toBe(PNG);
    expect(new TextDecoder().decode(attachmentPlaintext(BOUND_ID, meta, new Uint8Array()))).toContain(`"id":"${BOUND_ID}"`);
  });

  const withHeader = (length: number, header: string, body = [9]) => {
    const text = new TextEncoder().encode(header);
    const out = new Uint8Array(4 + text.length + body.length);
    new DataView(out.buffer).setUint32(0, length, true);
    out.set(text, 4);
    out.set(body, 4 + text.length);
    return out;
  };
  const pictureWithHeader = (length: number, header: string) => new Uint8Array([0, 0x5a, 0x51, 0x42, 0x49, 0x4e, 0x44, 0x31, ...withHeader(length, header)]);
  const longHeader = JSON.stringify({ name: 'x'.repeat(10_001 - 30), mime: 'a/b', size: 1 }).padEnd(10_001, ' ');

  it.each([
    ['attachment too short', () => readAttachmentPlaintext(PLAIN_ID, new Uint8Array([2, 0, 0, 0]))],
    ['attachment header length 1', () => readAttachmentPlaintext(PLAIN_ID, withHeader(1, '{'))],
    ['attachment header length 10,001', () => readAttachmentPlaintext(PLAIN_ID, withHeader(10_001, longHeader))],
    ['attachment header beyond the bytes', () => readAttachmentPlaintext(PLAIN_ID, withHeader(500, '{"name":"a","mime":"b","size":1}'))],
    ['attachment header without a name', () => readAttachmentPlaintext(PLAIN_ID, withHeader(20, '{"mime":"b","size":1}'.padEnd(20)))],
    ['attachment of a bound id without its id', () => readAttachmentPlaintext(BOUND_ID, attachmentPlaintext(PLAIN_ID, { name: 'a', mime: 'b', size: 1 }, PNG))],
    ['attachment of a plain id naming an id', () => readAttachmentPlaintext(PLAIN_ID, attachmentPlaintext(BOUND_ID, { name: 'a', mime: 'b', size: 1 }, PNG))],
    ['picture of a bound id without the header', () => readPicturePlaintext(BOUND_ID, PNG)],
    ['picture header naming another id', () => readPicturePlaintext(BOUND_ID, picturePlaintext(BOUND_ID.replace('0a0a', '0b0b'), PNG))],
    ['picture header length 1', () => readPicturePlaintext(PLAIN_ID, pictureWithHeader(1, '{'))],
  ])('%s is damaged', (_name, read) => {
    expect(read).toThrow(BlobDamagedError);
  });

  it('keeps a header length of 10,000 as valid', () => {
    const header = JSON.stringify({ name: 'x', mime: 'a/b', size: 1 }).padEnd(10_000, ' ');
    expect(readAttachmentPlaintext(PLAIN_ID, withHeader(10_000, header)).meta.name).toBe('x');
  });
});

describe('the picture store', () => {
  it('seals and uploads a picture once, however often it is taken', async () => {
    const { env, backend } = harness();
    const store = new ImageStore(env);
    const first = await store.uploadImage(PNG);
    const second = await store.uploadImage(PNG.slice());
    await settle();
    expect(second).toBe(first);
    expect(backend.puts).toEqual([first]);
    const stored = backend.objects.get(first)!;
    expect(decryptBlob(stored, KEY)).toEqual(PNG);
    expect(stored.length).toBeGreaterThan(PNG.length);
    expect(await rowOf('imageDedup', first)).toMatchObject({ pendingUpload: 0, encryptedSize: stored.length });
  });

  it('uploads on the first sweep a picture the device stored before sign-in', async () => {
    const uuid = await localMedia.storePicture(new Blob([PNG]));
    expect(await rowOf('imageDedup', uuid)).toMatchObject({ pendingUpload: 1, encryptedSize: PNG.length });
    const { env, backend } = harness();
    await new ImageStore(env).processPendingUploads();
    expect(decryptBlob(backend.objects.get(uuid)!, KEY)).toEqual(PNG);
    expect(await rowOf('imageDedup', uuid)).toMatchObject({ pendingUpload: 0, encryptedSize: backend.objects.get(uuid)!.length });
  });

  it('marks pictures uploaded at once in the demo, sending nothing', async () => {
    const { env, backend } = harness({ demo: () => true });
    const uuid = await new ImageStore(env).uploadImage(PNG);
    await settle();
    expect(backend.puts).toEqual([]);
    expect((await rowOf('imageDedup', uuid))?.pendingUpload).toBe(0);
  });

  it('refuses to take a picture once the key was zeroed', async () => {
    const { env } = harness({ syncKey: new Uint8Array(32) });
    await expect(new ImageStore(env).uploadImage(PNG)).rejects.toThrow('Sign-out in progress');
  });

  it('reads a picture back from the backend and never gives a damaged blob\'s bytes', async () => {
    const { env, backend } = harness();
    const store = new ImageStore(env);
    backend.objects.set(PLAIN_ID, encryptBlob(PNG, KEY));
    expect(await store.getImage(PLAIN_ID)).toEqual(PNG);
    expect((await db.imageCache.get(PLAIN_ID))?.data).toEqual(PNG);
    // A bound id whose blob lacks the id header, and a blob under a foreign key.
    backend.objects.set(BOUND_ID, encryptBlob(PNG, KEY));
    await expect(store.getImage(BOUND_ID)).rejects.toBeInstanceOf(BlobDamagedError);
    const foreign = '0e0e0e0e-1111-4222-8333-444444444444';
    backend.objects.set(foreign, encryptBlob(PNG, new Uint8Array(32).fill(9)));
    await expect(store.getImage(foreign)).rejects.toBeInstanceOf(BlobDamagedError);
    expect(await db.imageCache.get(foreign)).toBeUndefined();
    expect(await store.getImage('0a0a0a0a-1111-4222-8333-000000000000')).toBeNull();
  });
});

describe('background uploads', () => {
  const refusal = (kind: BlobErrorKind, message: string, status: number) => new BlobError(kind, message, status);

  it.each([
    { name: 'quota', error: refusal('quota', 'Quota exceeded: image bytes', 413), pending: 1, quotaBlocked: 1, rejects: 'Quota exceeded', permanent: false, shown: true },
    { name: 'too large', error: refusal('too_large', 'Payload too large', 413), pending: 2, quotaBlocked: undefined, rejects: 'Payload too large', permanent: true, shown: true },
    { name: 'transient', error: refusal('transient', 'files 502', 502), pending: 1, quotaBlocked: undefined, rejects: 'files 502', permanent: false, shown: false },
    { name: 'rate limited', error: refusal('rate_limited', 'rate limited', 429), pending: 1, quotaBlocked: undefined, rejects: null, permanent: false, shown: false },
    { name: 'upload limit', error: refusal('upload_limit', 'upload limit', 429), pending: 1, quotaBlocked: undefined, rejects: null, permanent: false, shown: false },
  ])('a $name refusal keeps the file and its row as it should', async ({ error, pending, quotaBlocked, rejects, permanent, shown }) => {
    const midnight = Date.parse('2026-12-16T00:00:00Z');
    const { env, backend, errors, held } = harness({ heldUntil: () => midnight });
    backend.refuseNextPut = error;
    const store = new AttachmentStore(env);
    const taken = await store.uploadAttachment(new Blob([PNG]), { name: 'a.bin', mime: 'application/octet-stream', size: PNG.length });
    if (rejects === null) await expect(taken.uploaded).resolves.toBeUndefined();
    else await expect(taken.uploaded).rejects.toMatchObject({ message: rejects, permanent });
    const row = await rowOf('attachmentDedup', taken.uuid);
    expect(row?.pendingUpload).toBe(pending);
    expect(row?.quotaBlocked).toBe(quotaBlocked);
    expect((await db.attachmentCache.get(taken.uuid))?.data).toEqual(PNG);
    expect(backend.objects.has(taken.uuid)).toBe(false);
    expect(errors.map((entry) => entry.uuid)).toEqual(shown ? [taken.uuid] : []);
    expect(held).toEqual(error.kind === 'upload_limit' ? [midnight] : []);
  });

  it('removes the object again when the service refuses to count it', async () => {
    const { env, backend, errors } = harness({}, { adjust_blob_bytes: { error: { message: 'Quota exceeded: image bytes' } } });
    const store = new ImageStore(env);
    const uuid = await store.uploadImage(PNG);
    await vi.waitFor(() => expect(errors).toHaveLength(1));
    expect(backend.removed).toEqual([uuid]);
    expect(backend.objects.has(uuid)).toBe(false);
    expect(await rowOf('imageDedup', uuid)).toMatchObject({ pendingUpload: 1, quotaBlocked: 1 });
    expect(errors).toHaveLength(1);
  });

  // Two uploads of one name (a store made again for a new key while the old one still runs): one
  // puts the object and has its count refused, the other meets "exists" and settles the row. Either
  // order must leave no row marked uploaded whose object was removed.
  it.each([
    { order: 'the settle finishes before the refused upload claims the row', gate: 'count' as const, objectStays: true, pending: 0 },
    { order: 'the settle runs while the refused upload removes the object', gate: 'remove' as const, objectStays: false, pending: 1 },
  ])('a refused count and a settle of the same name agree when $order', async ({ gate, objectStays, pending }) => {
    let reached!: () => void;
    const atGate = new Promise<void>((resolve) => (reached = resolve));
    let open!: () => void;
    const opened = new Promise<void>((resolve) => (open = resolve));
    const refused = { error: { message: 'Quota exceeded: image bytes' } };
    const { env, backend } = harness({}, { adjust_blob_bytes: refused });
    const removeNow = backend.remove.bind(backend);
    if (gate === 'remove') {
      backend.remove = async (uuids) => {
        reached();
        await opened;
        return removeNow(uuids);
      };
    }
    const first = new ImageStore({
      ...env,
      rpc: async (name, args) => {
        if (name !== 'adjust_blob_bytes') return env.rpc(name, args);
        if (gate === 'count') {
          reached();
          await opened;
        }
        return { data: null, ...refused, status: 400 };
      },
    });
    const second = new ImageStore({ ...env, rpc: async () => ({ data: null, error: null, status: 200 }) });

    const uuid = await first.uploadImage(PNG);
    await atGate;
    await second.processPendingUploads();
    open();
    for (let i = 0; i < 5; i++) await settle();

    const row = await rowOf('imageDedup', uuid);
    expect(backend.objects.has(uuid)).toBe(objectStays);
    expect(row?.pendingUpload).toBe(pending);
    expect(await db.imageCache.get(uuid)).toBeDefined();
  });

  it('settles a name already holding the same picture under an earlier key by rewriting it', async () => {
    const uuid = await localMedia.storePicture(new Blob([PNG]));
    const { env, backend, rpcs } = harness();
    backend.objects.set(uuid, encryptBlob(PNG, OLD_KEY));
    await new ImageStore(env).processPendingUploads();
    expect(backend.overwrites).toEqual([uuid]);
    expect(decryptBlob(backend.objects.get(uuid)!, KEY)).toEqual(PNG);
    expect(rpcs.map((call) => call.name)).toContain('recalculate_my_quota');
    expect((await rowOf('imageDedup', uuid))?.pendingUpload).toBe(0);
  });

  it('never overwrites a name that holds other content', async () => {
    const uuid = await localMedia.storePicture(new Blob([PNG]));
    const { env, backend } = harness();
    const other = encryptBlob(new Uint8Array([1, 2, 3]), KEY);
    backend.objects.set(uuid, other);
    await new ImageStore(env).processPendingUploads();
    expect(backend.objects.get(uuid)).toEqual(other);
    expect(backend.overwrites).toEqual([]);
    expect((await rowOf('imageDedup', uuid))?.pendingUpload).toBe(2);
    expect(await db.imageCache.get(uuid)).toBeDefined();
  });

  it('sweeps within the room the account has left and marks the rest as waiting for room', async () => {
    const small = await localMedia.storePicture(new Blob([PNG]));
    const big = await localMedia.storePicture(new Blob([new Uint8Array(400).fill(1)]));
    const { env, backend } = harness({}, { get_my_quota_status: { data: { max_total_bytes: 1_000, total_bytes: 600, image_bytes: 100 } } });
    await new ImageStore(env).processPendingUploads();
    expect(backend.puts).toEqual([small]);
    expect(await rowOf('imageDedup', big)).toMatchObject({ pendingUpload: 1, quotaBlocked: 1 });
    expect(await db.imageCache.get(big)).toBeDefined();
  });

  it('does not sweep while sync is paused, uploads are held or another account signed in', async () => {
    await localMedia.storePicture(new Blob([PNG]));
    const cases: Partial<MediaStoreEnv>[] = [
      { halted: () => 'paused' },
      { halted: () => 'wifi' },
      { heldUntil: () => Date.parse('2026-12-16T00:00:00Z') },
      { ownsAccount: () => false },
    ];
    for (const overrides of cases) {
      const { env, backend } = harness(overrides);
      await new ImageStore(env).processPendingUploads();
      expect(backend.puts).toEqual([]);
    }
  });
});

describe('the file store', () => {
  const fakeFile = (size: number): Blob => ({ size, type: '', arrayBuffer: async () => new Uint8Array(8).buffer }) as unknown as Blob;

  function chunkedOps(): ChunkedOps & { uploads: number } {
    const ops = {
      uploads: 0,
      upload: async () => {
        ops.uploads += 1;
        return { uuid: PLAIN_ID, sealedSize: 123, plainSize: 100, resumed: false };
      },
      abortSaved: async () => false,
      toMemory: async () => ({ meta: { name: 'big', mime: 'a/b', size: 1 }, data: new Uint8Array([1]) }),
      toSink: async () => ({ meta: { name: 'big', mime: 'a/b', size: 1 } }),
    };
    return ops;
  }

  it.each([
    { size: 50_000_000, multipart: true, route: 'whole' },
    { size: 50_000_001, multipart: true, route: 'parts' },
    { size: 50_000_001, multipart: false, route: 'whole' },
    { size: 100_000_001, multipart: true, route: 'parts' },
    { size: 100_000_001, multipart: false, route: 'refused' },
  ])('a file of $size bytes (parts offered: $multipart) goes $route', async ({ size, multipart, route }) => {
    const chunked = chunkedOps();
    const { env, backend } = harness({ chunked });
    if (multipart) backend.multipart = {} as BlobBackend['multipart'];
    const file = fakeFile(size);
    const read = vi.spyOn(file, 'arrayBuffer');
    const taken = new AttachmentStore(env).uploadAttachment(file, { name: 'f', mime: 'a/b', size });
    if (route === 'refused') {
      await expect(taken).rejects.toMatchObject({ permanent: true, message: 'Files over 100 MB require cloud storage or S3 Own Storage.' });
      return;
    }
    const stored = await taken;
    expect(chunked.uploads).toBe(route === 'parts' ? 1 : 0);
    // A file that goes up in parts is never read whole.
    expect(read).toHaveBeenCalledTimes(route === 'parts' ? 0 : 1);
    if (route === 'parts') {
      expect(await db.attachmentDedup.get(`f2:${PLAIN_ID}`)).toMatchObject({ uuid: PLAIN_ID, encryptedSize: 123, pendingUpload: 0 });
      expect(await db.attachmentCache.get(stored.uuid)).toBeUndefined();
    }
  });

  it.each([
    { state: { halted: () => 'paused' as const }, message: 'Sync is paused - resume sync before uploading large files.' },
    { state: { halted: () => 'wifi' as const }, message: 'Uploads are paused until connected to Wi-Fi.' },
    { refusal: new BlobError('quota', 'Quota exceeded', 413), message: 'Quota exceeded' },
    { refusal: new BlobError('upload_limit', 'upload limit', 429), message: 'upload limit' },
    { refusal: new BlobError('too_large', 'Multipart uploads are not supported on this storage target'), message: 'Multipart uploads are not supported on this storage target', permanent: true },
  ])('a file in parts fails with "$message"', async ({ state, refusal, message, permanent }) => {
    const chunked = chunkedOps();
    if (refusal) chunked.upload = async () => Promise.reject(refusal);
    const { env, backend } = harness({ chunked, ...state });
    backend.multipart = {} as BlobBackend['multipart'];
    const taken = new AttachmentStore(env).uploadAttachment(fakeFile(60_000_000), { name: 'f', mime: 'a/b', size: 60_000_000 });
    await expect(taken).rejects.toMatchObject({ message, permanent: permanent ?? false });
    expect(await db.attachmentDedup.count()).toBe(0);
  });

  it('reads a one-piece file from the backend and a chunked one through the chunked reader', async () => {
    const chunked = chunkedOps();
    const { env, backend } = harness({ chunked });
    const store = new AttachmentStore(env);
    const meta = { name: 'a.txt', mime: 'text/plain', size: 3 };
    backend.objects.set(PLAIN_ID, encryptBlob(attachmentPlaintext(PLAIN_ID, meta, new Uint8Array([1, 2, 3])), KEY));
    expect(await store.getAttachment(PLAIN_ID)).toEqual({ meta, data: new Uint8Array([1, 2, 3]) });
    expect((await db.attachmentCache.get(PLAIN_ID))?.meta).toEqual(meta);

    // An empty file in the chunked format: one empty sealed chunk, then the trailer.
    const trailer = encodeChunkedTrailer(createChunkedTrailer(0));
    const chunkedId = PLAIN_ID.replace('0a0a', '0c0c');
    backend.objects.set(chunkedId, new Uint8Array([...new Uint8Array(16), ...trailer]));
    expect((await store.getAttachment(chunkedId))?.meta.name).toBe('big');
    expect(await db.attachmentCache.get(chunkedId)).toBeUndefined();

    const damaged = PLAIN_ID.replace('0a0a', '0d0d');
    backend.objects.set(damaged, encryptBlob(new Uint8Array([1, 0, 0, 0, 9, 9]), KEY));
    await expect(store.getAttachment(damaged)).rejects.toBeInstanceOf(BlobDamagedError);
  });

  it('turns a download failure into a message naming the store', async () => {
    const { env, backend } = harness();
    backend.getRange = async () => Promise.reject(new BlobError('transient', 'files 503', 503));
    await expect(new AttachmentStore(env).getAttachment(PLAIN_ID)).rejects.toThrow('Attachment download failed: files 503');
  });
});

describe('the service\'s removal queue', () => {
  const ids = (count: number, from = 0) => Array.from({ length: count }, (_, i) => `00000000-0000-4000-8000-${String(from + i).padStart(12, '0')}`);

  it('takes ids out 50 a request and answers those that were queued; one failed request makes the answer unknown', async () => {
    const queued = new Set(ids(100));
    const requests: number[] = [];
    let failOn = -1;
    const { env } = harness();
    env.pendingGc.remove = async (uuids) => {
      requests.push(uuids.length);
      if (requests.length - 1 === failOn) return { removed: [], error: { message: 'timeout' } };
      return { removed: uuids.filter((id) => queued.delete(id)), error: null };
    };
    const store = new ImageStore(env);
    const asked = ids(120);
    expect([...((await store.cancelPendingGC(asked)) ?? [])]).toEqual(ids(100));
    expect(requests).toEqual([50, 50, 20]);
    failOn = 4;
    expect(await store.cancelPendingGC(ids(120))).toBeNull();
    expect(await store.clearPendingGC(ids(10))).toBe(true);
  });

  it.each([
    { pages: [1000, 1000, 500], answer: 2500 },
    { pages: [1000, 0], answer: 1000 },
    { pages: [1000, 'error'], answer: null },
    { pages: [1000, 'stuck'], answer: null },
  ])('lists the queue page after page: $pages', async ({ pages, answer }) => {
    const afters: (string | null)[] = [];
    const { env } = harness();
    let served = 0;
    env.pendingGc.page = async (after, limit) => {
      afters.push(after);
      const page = pages[afters.length - 1]!;
      if (page === 'error') return { uuids: [], error: { message: 'timeout' } };
      // A service that ignores the cursor hands the same page again.
      if (page === 'stuck') return { uuids: ids(limit, 0), error: null };
      const uuids = ids(page as number, served);
      served += uuids.length;
      return { uuids, error: null };
    };
    const listed = await new ImageStore(env).listPendingGC();
    expect(listed === null ? null : listed.length).toBe(answer);
    if (answer !== null) expect(listed).toEqual(ids(answer));
    expect(afters.slice(0, 2)).toEqual([null, ids(1000)[999]]);
  });

  it('recounts with the removals this device queued, and not for an account no longer signed in', async () => {
    await db.blobGC.put({ uuid: PLAIN_ID, kind: 'image', size: 0, enqueuedAt: '2026-12-15T00:00:00Z' });
    const { env, rpcs } = harness();
    expect(await new ImageStore(env).recountQuota()).toBe(true);
    expect(rpcs).toEqual([{ name: 'recalculate_my_quota', args: { p_pending_gc: [PLAIN_ID] } }]);
    expect(await new ImageStore({ ...env, ownsAccount: () => false }).recountQuota()).toBe(false);
    expect(rpcs).toHaveLength(1);
  });
});

describe('queued removals', () => {
  it('drops uploaded copies and frees their bytes, but keeps waiting ones', async () => {
    const waiting = await localMedia.storePicture(new Blob([PNG]));
    const done = await localMedia.storePicture(new Blob([new Uint8Array([5, 6, 7])]));
    await db.imageDedup.where('uuid').equals(done).modify({ pendingUpload: 0, encryptedSize: 50 });
    const queued: string[][] = [];
    const { env, rpcs } = harness();
    env.pendingGc.enqueue = async (uuids) => (queued.push(uuids), { error: null });
    await new ImageStore(env).deferDelete([waiting, done]);
    await settle();
    expect(await db.imageCache.get(waiting)).toBeDefined();
    expect(await db.imageCache.get(done)).toBeUndefined();
    expect((await db.blobGC.toArray()).map(({ uuid, size }) => ({ uuid, size })).sort((a, b) => a.size - b.size)).toEqual([
      { uuid: waiting, size: 0 },
      { uuid: done, size: 50 },
    ]);
    expect(queued).toEqual([[waiting, done]]);
    expect(rpcs).toContainEqual({ name: 'adjust_blob_bytes', args: { delta: -50 } });
  });
});
