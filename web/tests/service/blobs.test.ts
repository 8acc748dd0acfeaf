import 'fake-indexeddb/auto';
import { randomUUID } from 'node:crypto';
import { afterEach, beforeAll, describe, expect, test } from 'vitest';
import { clearAccountGates, uploadsHeldUntil } from '../../src/blobs/accountGates';
import { bucketBackend } from '../../src/blobs/bucketBackend';
import { decryptFormat2ToMemory, probeFormat2, uploadChunkedAttachment, type ChunkKeys } from '../../src/blobs/chunkedUpload';
import { pendingGcTable } from '../../src/blobs/accountMedia';
import { bytesFile } from '../../src/blobs/testing';
import type { BlobBackend } from '../../src/blobs/types';
import { fetchTransport, supabaseSessionSource, workerBackend, type FilesSessionSource } from '../../src/blobs/workerBackend';
import { newServiceAccount, type ServiceAccount } from './rotatedAccount';
import { address, apiKey } from './serviceKit';

// The blob backends of the front end against the local service's files host and storage bucket.

const faults = (method: string, body?: unknown) =>
  fetch(`${address}/faults/v1`, { method, ...(body === undefined ? {} : { body: JSON.stringify(body) }) });

const bytes = (length: number, seed = 1) => Uint8Array.from({ length }, (_, index) => (index * 17 + seed) & 0xff);

describe.skipIf(!address || !apiKey)('blob backends against the local service', () => {
  let account: ServiceAccount;
  // Waits are skipped so a rate-limit pause costs no time; the pause itself is still counted. The
  // backend's clock moves on by each skipped wait (and not otherwise), so a pause reads the same on
  // a slow machine as on a fast one.
  const waits: number[] = [];
  let clock = Date.now();
  const transport = {
    ...fetchTransport(`${address}/files/v1`),
    now: () => clock,
    wait: async (ms: number) => {
      waits.push(ms);
      clock += ms;
    },
  };
  const files = (session?: FilesSessionSource) => workerBackend(account.client, account.accountId, transport, session ?? supabaseSessionSource(account.client));

  beforeAll(async () => {
    account = await newServiceAccount();
  });
  afterEach(async () => {
    await faults('DELETE');
    clearAccountGates();
    waits.length = 0;
  });

  describe.each([
    ['files host', () => files()],
    ['storage bucket', () => bucketBackend(account.client, account.accountId)],
  ] as [string, () => BlobBackend][])('%s', (_, make) => {
    test('stores, reads, lists and removes a blob; a second removal still counts as removed', async () => {
      const backend = make();
      const uuid = randomUUID();
      const data = bytes(1_000);
      await backend.put(uuid, data);
      await expect(backend.put(uuid, data)).rejects.toMatchObject({ kind: 'exists' });
      expect(await backend.get(uuid)).toEqual(data);
      expect(await backend.exists(uuid)).toBe(true);
      const listed = await backend.list(null, 1_000);
      expect(listed?.find((entry) => entry.uuid === uuid)).toMatchObject({ size: 1_000 });

      await backend.overwrite(uuid, bytes(10, 2));
      expect(await backend.get(uuid)).toEqual(bytes(10, 2));
      expect(await backend.remove([uuid])).toEqual({ removed: [uuid], failed: [] });
      expect(await backend.remove([uuid])).toEqual({ removed: [uuid], failed: [] });
      expect(await backend.get(uuid)).toBeNull();
      expect(await backend.exists(uuid)).toBe(false);
    });
  });

  test("the account's removal queue registers ids once, lists them by pages and answers which ids it took out", async () => {
    const queue = pendingGcTable(account.client, account.accountId);
    const ids = Array.from({ length: 5 }, () => randomUUID()).sort();
    expect((await queue.enqueue(ids)).error).toBeNull();
    expect((await queue.enqueue(ids.slice(0, 2))).error).toBeNull();
    const first = await queue.page(null, 3);
    expect(first).toEqual({ uuids: ids.slice(0, 3), error: null });
    expect(await queue.page(first.uuids[2]!, 3)).toEqual({ uuids: ids.slice(3), error: null });
    const taken = await queue.remove([ids[0]!, ids[1]!, randomUUID()]);
    expect({ removed: taken.removed.sort(), error: taken.error }).toEqual({ removed: ids.slice(0, 2), error: null });
    expect((await queue.page(null, 10)).uuids).toEqual(ids.slice(2));
  });

  test('the files host answers ranges, and a large attachment goes up in parts with receipts and opens back', async () => {
    const backend = files();
    const keys: ChunkKeys = { current: () => ({ key: account.epochs[0]!.epochKeys.sync.slice(), epoch: 1 }), local: () => account.epochs[0]!.epochKeys.local.slice() };
    const data = bytes(40_000);
    const meta = { name: 'scan.pdf', mime: 'application/pdf', size: data.length };
    const seenReceipts: string[] = [];
    const watching: BlobBackend = {
      ...backend,
      multipart: {
        ...backend.multipart!,
        uploadPart: async (...args) => {
          const answer = await backend.multipart!.uploadPart(...args);
          seenReceipts.push(answer.receipt ?? '');
          return answer;
        },
      },
    };
    const uploaded = await uploadChunkedAttachment(bytesFile(data, 'scan.pdf'), meta, keys, watching, { chunkSize: 4_096, partChunks: 2, backoffMs: [0] });
    expect(seenReceipts.length).toBe(Math.ceil(uploaded.sealedSize / (2 * (4_096 + 16))));
    expect(seenReceipts.every((receipt) => receipt.length > 20)).toBe(true);

    const tail = await backend.getRange!(uploaded.uuid, 'bytes=-80');
    expect(tail).toMatchObject({ total: uploaded.sealedSize, format: 2, whole: false });
    const probe = await probeFormat2(uploaded.uuid, backend);
    if (probe.kind !== 'format2') throw new Error(`probed ${probe.kind}`);
    expect(await decryptFormat2ToMemory(uploaded.uuid, probe.trailer, probe.trailerBytes, keys, backend)).toEqual({ meta, data });
  });

  test('a rate limit pauses the account and the request goes through after it', async () => {
    const backend = files();
    const uuid = randomUUID();
    await backend.put(uuid, bytes(5));
    await faults('POST', { rateLimited: 2 });
    expect(await backend.get(uuid)).toEqual(bytes(5));
    expect(waits).toEqual([30_000, 30_000]);
  });

  test("the day's upload limit holds new uploads until midnight but lets overwrites through", async () => {
    const backend = files();
    const existing = randomUUID();
    await backend.put(existing, bytes(5));
    await faults('POST', { uploadLimit: true });
    await expect(backend.put(randomUUID(), bytes(5))).rejects.toMatchObject({ kind: 'upload_limit', status: 429 });
    const heldUntil = uploadsHeldUntil(account.accountId);
    expect(heldUntil).toBe(Math.floor(Date.now() / 86_400_000 + 1) * 86_400_000);
    await backend.overwrite(existing, bytes(6));
    expect(await backend.get(existing)).toEqual(bytes(6));
  });

  test('two requests that meet an expired token refresh the session once', async () => {
    const real = supabaseSessionSource(account.client);
    let stale = true;
    let refreshes = 0;
    const session: FilesSessionSource = {
      read: async () => {
        const current = await real.read();
        return stale && current ? { ...current, accessToken: `${current.accessToken}x` } : current;
      },
      refresh: async () => {
        refreshes += 1;
        await real.refresh();
        stale = false;
      },
    };
    const backend = files(session);
    const uuid = randomUUID();
    await files().put(uuid, bytes(3));
    const [first, second] = await Promise.all([backend.get(uuid), backend.get(uuid)]);
    expect([first, second]).toEqual([bytes(3), bytes(3)]);
    expect(refreshes).toBe(1);
  });
});
