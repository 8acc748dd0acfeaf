import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installKeyRing } from '../crypto/keyRing';
import { db } from '../db/database';
import { encodeAttachmentHeader } from './attachmentPlain';
import { chunkSealedRange, createChunkedTrailer, openChunkedBlob, sealChunkedBlob } from './chunkedBlob';
import {
  abortSavedChunkedUpload,
  decryptFormat2ToMemory,
  openFormat2Stream,
  probeFormat2,
  reencryptFormat2Object,
  uploadChunkedAttachment,
  type ChunkKeys,
} from './chunkedUpload';
import { bytesFile, MemoryBackend } from './testing';
import { BlobDamagedError, BlobError, Format2TooLargeError } from './types';

const SYNC = new Uint8Array(32).fill(3);
const OLD_SYNC = new Uint8Array(32).fill(9);
const LOCAL = new Uint8Array(32).fill(5);
const CHUNK = 1_024;
// Two chunks a part keeps parts small: 2 x (1,024 + 16) bytes.
const OPTIONS = { chunkSize: CHUNK, partChunks: 2, backoffMs: [0] };
const META = { name: 'big.bin', mime: 'application/octet-stream', size: 0 };

const keys = (sync: Uint8Array = SYNC): ChunkKeys => ({
  current: () => ({ key: sync.slice(), epoch: sync === OLD_SYNC ? 1 : 2 }),
  local: () => LOCAL.slice(),
});
const fileBytes = (length: number, seed = 1) => Uint8Array.from({ length }, (_, index) => (index * 131 + seed) & 0xff);
const metaOf = (bytes: Uint8Array) => ({ ...META, size: bytes.length });

type PartAnswer = { etag: string; receipt?: string };
/** The backend with its part uploads passed through `each`, which may send the part, change the answer or fail. */
function withParts(backend: MemoryBackend, each: (send: () => Promise<PartAnswer>, partNumber: number) => Promise<PartAnswer>): MemoryBackend {
  const multipart = {
    ...backend.multipart,
    uploadPart: (...args: Parameters<MemoryBackend['multipart']['uploadPart']>) => each(() => backend.multipart.uploadPart(...args), args[2]),
  };
  return Object.assign(Object.create(backend) as MemoryBackend, { multipart });
}

beforeEach(async () => {
  installKeyRing(2, new Map([[1, { sync: OLD_SYNC.slice(), local: new Uint8Array(32).fill(1), inbox: new Uint8Array(32).fill(2) }]]));
  await db.multipartUploads.clear();
});
afterEach(() => installKeyRing(1, new Map()));

describe('chunked upload', () => {
  it('uploads a file in parts that opens back to its header and bytes, by range and whole', async () => {
    const backend = new MemoryBackend({ receipts: true });
    const bytes = fileBytes(9 * CHUNK + 300);
    const file = bytesFile(bytes);
    const fractions: number[] = [];
    const result = await uploadChunkedAttachment(file, metaOf(bytes), keys(), backend, { ...OPTIONS, onProgress: (progress) => fractions.push(progress.fraction) });

    expect(result).toMatchObject({ resumed: false, plainSize: encodeAttachmentHeader(metaOf(bytes), result.uuid).length + bytes.length });
    const object = backend.objects.get(result.uuid)!;
    expect(object.length).toBe(result.sealedSize);
    const plain = openChunkedBlob(object, SYNC, result.uuid);
    expect(plain.subarray(plain.length - bytes.length)).toEqual(bytes);
    expect(fractions.at(-1)).toBe(1);
    expect(await db.multipartUploads.count()).toBe(0);

    const probe = await probeFormat2(result.uuid, backend);
    if (probe.kind !== 'format2') throw new Error(`probed ${probe.kind}`);
    const inMemory = await decryptFormat2ToMemory(result.uuid, probe.trailer, probe.trailerBytes, keys(), backend);
    expect(inMemory).toEqual({ meta: metaOf(bytes), data: bytes });
    const stream = await openFormat2Stream(result.uuid, probe.trailer, probe.trailerBytes, keys(), backend);
    const pieces: number[] = [];
    for await (const piece of stream.chunks) pieces.push(...piece);
    expect(stream.meta).toEqual(metaOf(bytes));
    expect(Uint8Array.from(pieces)).toEqual(bytes);
  });

  it('resumes after a crash at the first part not yet uploaded, and finishes without receipts on a store that gives none', async () => {
    const backend = new MemoryBackend();
    const bytes = fileBytes(9 * CHUNK);
    // The third part fails for good: the app stops here as if killed.
    const crashing = withParts(backend, async (send, partNumber) => {
      if (partNumber === 3) throw new BlobError('banned', 'stopped', 403);
      return send();
    });
    await expect(uploadChunkedAttachment(bytesFile(bytes), metaOf(bytes), keys(), crashing, OPTIONS)).rejects.toMatchObject({ kind: 'banned' });
    expect(backend.partLog.map((entry) => entry.split(':')[1])).toEqual(['1', '2']);

    const result = await uploadChunkedAttachment(bytesFile(bytes), metaOf(bytes), keys(), backend, OPTIONS);
    expect(result.resumed).toBe(true);
    expect(backend.partLog.map((entry) => entry.split(':')[1])).toEqual(['1', '2', '3', '4', '5']);
    const plain = openChunkedBlob(backend.objects.get(result.uuid)!, SYNC, result.uuid);
    expect(plain.subarray(plain.length - bytes.length)).toEqual(bytes);
  });

  it('starts over when the file changed under the same name, size and time', async () => {
    const backend = new MemoryBackend({ receipts: true });
    const first = fileBytes(6 * CHUNK, 1);
    // Part 1 goes up, part 2 fails every try: the session stays with part 1 recorded.
    const flaky = withParts(backend, async (send, partNumber) => {
      if (partNumber === 2) throw new BlobError('transient', 'lost');
      return send();
    });
    await expect(uploadChunkedAttachment(bytesFile(first), metaOf(first), keys(), flaky, OPTIONS)).rejects.toMatchObject({ kind: 'transient' });
    const [saved] = (await db.multipartUploads.toArray()) as { uploadId: string }[];

    const changed = fileBytes(6 * CHUNK, 2);
    const result = await uploadChunkedAttachment(bytesFile(changed), metaOf(changed), keys(), backend, OPTIONS);
    expect(result.resumed).toBe(false);
    expect(backend.aborted).toContain(saved!.uploadId);
    const plain = openChunkedBlob(backend.objects.get(result.uuid)!, SYNC, result.uuid);
    expect(plain.subarray(plain.length - changed.length)).toEqual(changed);
  });

  it('starts over under the new key when the phrase changes while a part is on the wire', async () => {
    const backend = new MemoryBackend();
    const NEW_SYNC = new Uint8Array(32).fill(4);
    let sync = { key: SYNC, epoch: 2 };
    const changing: ChunkKeys = { current: () => ({ key: sync.key.slice(), epoch: sync.epoch }), local: () => LOCAL.slice() };
    // Part 1 of the first attempt is slow, and the phrase changes while it is sent.
    const slow = withParts(backend, async (send, partNumber) => {
      if (partNumber === 1 && sync.epoch === 2) {
        sync = { key: NEW_SYNC, epoch: 3 };
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return send();
    });
    const bytes = fileBytes(7 * CHUNK);
    const result = await uploadChunkedAttachment(bytesFile(bytes), metaOf(bytes), changing, slow, OPTIONS);
    expect(backend.aborted).toHaveLength(1);
    const plain = openChunkedBlob(backend.objects.get(result.uuid)!, NEW_SYNC, result.uuid);
    expect(plain.subarray(plain.length - bytes.length)).toEqual(bytes);
    expect(await db.multipartUploads.count()).toBe(0);
  });

  it.each([
    ['a transient refusal is tried again', [new BlobError('transient', 'lost')], null],
    ['a quota refusal is not', [new BlobError('quota', 'Quota exceeded')], 'quota'],
  ])('%s', async (_, faults, kind) => {
    const backend = new MemoryBackend({ receipts: true });
    backend.failNext.uploadPart = [...faults];
    const bytes = fileBytes(3 * CHUNK);
    const upload = uploadChunkedAttachment(bytesFile(bytes), metaOf(bytes), keys(), backend, OPTIONS);
    if (kind === null) expect((await upload).resumed).toBe(false);
    else await expect(upload).rejects.toMatchObject({ kind });
  });

  it('needs every receipt from a store that gives them', async () => {
    const backend = new MemoryBackend({ receipts: true });
    const bytes = fileBytes(3 * CHUNK);
    const partial = withParts(backend, async (send, partNumber) => {
      const answer = await send();
      return partNumber === 2 ? { etag: answer.etag } : answer;
    });
    await expect(uploadChunkedAttachment(bytesFile(bytes), metaOf(bytes), keys(), partial, OPTIONS)).rejects.toThrow('Missing receipt for part 2');
  });

  it('refuses a store without multipart, and forgets a saved upload on request', async () => {
    const backend = new MemoryBackend();
    const bytes = fileBytes(3 * CHUNK);
    const plain = Object.assign(Object.create(backend) as MemoryBackend, { multipart: undefined });
    await expect(uploadChunkedAttachment(bytesFile(bytes), metaOf(bytes), keys(), plain, OPTIONS)).rejects.toMatchObject({
      kind: 'too_large',
      message: 'Multipart uploads are not supported on this storage target',
    });
    backend.failNext.uploadPart = [new BlobError('banned', 'stop')];
    await expect(uploadChunkedAttachment(bytesFile(bytes), metaOf(bytes), keys(), backend, OPTIONS)).rejects.toThrow();
    expect(await abortSavedChunkedUpload(bytesFile(bytes), keys(), backend)).toBe(true);
    expect(await abortSavedChunkedUpload(bytesFile(bytes), keys(), backend)).toBe(false);
    expect(backend.uploads.size).toBe(0);
  });
});

describe('chunked reads', () => {
  const UUID = '2b7e4c1a-5d3f-4a6b-8c9d-0e1f2a3b4c5d';
  const stored = (key: Uint8Array, size = 3 * CHUNK, name = META.name) => {
    const bytes = fileBytes(size);
    const plain = new Uint8Array([...encodeAttachmentHeader({ ...metaOf(bytes), name }, UUID), ...bytes]);
    const backend = new MemoryBackend();
    backend.objects.set(UUID, sealChunkedBlob(plain, key, UUID, CHUNK, createChunkedTrailer(plain.length, CHUNK)));
    return { backend, bytes, plain };
  };
  const probed = async (backend: MemoryBackend) => {
    const probe = await probeFormat2(UUID, backend);
    if (probe.kind !== 'format2') throw new Error(`probed ${probe.kind}`);
    return probe;
  };

  it('opens a file of an earlier key epoch, and seals it again under the current one', async () => {
    const { backend, bytes } = stored(OLD_SYNC);
    let probe = await probed(backend);
    expect((await decryptFormat2ToMemory(UUID, probe.trailer, probe.trailerBytes, keys(), backend)).data).toEqual(bytes);

    expect(await reencryptFormat2Object(UUID, probe.trailer, probe.trailerBytes, keys(), backend, { partChunks: 2, backoffMs: [0] })).toBe('rewritten');
    const plain = openChunkedBlob(backend.objects.get(UUID)!, SYNC, UUID);
    expect(plain.subarray(plain.length - bytes.length)).toEqual(bytes);
    probe = await probed(backend);
    expect(await reencryptFormat2Object(UUID, probe.trailer, probe.trailerBytes, keys(), backend, { partChunks: 2 })).toBe('current');
    expect(await db.multipartUploads.count()).toBe(0);
  });

  it('gives no plaintext of a damaged or foreign object', async () => {
    const { backend } = stored(SYNC);
    const probe = await probed(backend);
    const foreign = stored(new Uint8Array(32).fill(77));
    const foreignProbe = await probed(foreign.backend);
    await expect(decryptFormat2ToMemory(UUID, foreignProbe.trailer, foreignProbe.trailerBytes, keys(), foreign.backend)).rejects.toBeInstanceOf(BlobDamagedError);

    const object = backend.objects.get(UUID)!;
    object[chunkSealedRange(1, probe.trailer.plainSize, CHUNK).start + 3]! ^= 1;
    const pieces: Uint8Array[] = [];
    const stream = await openFormat2Stream(UUID, probe.trailer, probe.trailerBytes, keys(), backend);
    await expect((async () => { for await (const piece of stream.chunks) pieces.push(piece); })()).rejects.toBeInstanceOf(BlobDamagedError);
  });

  it('reads a header that runs over several chunks', async () => {
    const name = 'n'.repeat(3_000);
    const { backend, bytes } = stored(SYNC, 2 * CHUNK, name);
    const probe = await probed(backend);
    expect(await decryptFormat2ToMemory(UUID, probe.trailer, probe.trailerBytes, keys(), backend)).toEqual({ meta: { ...metaOf(bytes), name }, data: bytes });
  });

  it('refuses to hold over 200,000,000 bytes in memory', async () => {
    const { backend } = stored(SYNC);
    const probe = await probed(backend);
    const huge = { ...probe.trailer, plainSize: 200_000_001 };
    await expect(decryptFormat2ToMemory(UUID, huge, probe.trailerBytes, keys(), backend)).rejects.toThrow(
      new Format2TooLargeError(200_000_001).message,
    );
    expect(new Format2TooLargeError(200_000_001).message).toBe('Attachment (200 MB) is too large for inline preview - download to disk instead.');
  });

  it('takes the whole object from a store that ignores "bytes=-80"', async () => {
    const backend = new MemoryBackend({ ignoresRanges: true });
    backend.objects.set(UUID, new Uint8Array(120).fill(4));
    expect(await probeFormat2(UUID, backend)).toEqual({ kind: 'format1', total: 120, wholeBytes: new Uint8Array(120).fill(4) });
    const { backend: chunked, bytes } = stored(SYNC);
    const whole = new MemoryBackend({ ignoresRanges: true });
    whole.objects.set(UUID, chunked.objects.get(UUID)!);
    const probe = await probed(whole);
    expect((await decryptFormat2ToMemory(UUID, probe.trailer, probe.trailerBytes, keys(), whole)).data).toEqual(bytes);
    expect(await probeFormat2('00000000-0000-4000-8000-000000000000', whole)).toEqual({ kind: 'missing' });
  });
});
