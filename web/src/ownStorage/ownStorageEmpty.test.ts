import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryBackend } from '../blobs/testing';
import { DMS_STATE_KEY } from '../sync/inactivityWipe';
import { ACCOUNT, fakeClient, newKey, type Request } from '../sync/syncTestKit';
import { emptyAccountStorage } from './ownStorageEmpty';
import { pinnedWebdav, reply } from './testing';
import { EMPTY_RETRY_MS, emptyingAfterWipe, forgetOwnStorageMemory, onStorageEmptying, ownStorageLoader, storageEmptyingNow, type StorageEmptying } from './ownStorageUse';

const id = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

function filesHolding(count: number, refuse = new Set<string>()) {
  const files = new MemoryBackend();
  for (let n = 1; n <= count; n += 1) files.objects.set(id(n), new Uint8Array([n]));
  const remove = files.remove.bind(files);
  files.remove = async (uuids) => {
    const answer = await remove(uuids.filter((uuid) => !refuse.has(uuid)));
    return { removed: answer.removed, failed: [...answer.failed, ...uuids.filter((uuid) => refuse.has(uuid))] };
  };
  return files;
}

describe('emptying an account storage', () => {
  it.each([
    ['everything removed', { left: 0 }, new Set<string>(), false, { done: true, left: 0 }, 0],
    ['one file refused', { left: 0 }, new Set([id(2)]), false, { done: false, left: 1 }, 1],
    ['note objects left and a file refused', { left: 2 }, new Set([id(1)]), false, { done: false, left: 3 }, 1],
    ['note objects not listed', null, new Set<string>(), false, { done: false, left: null }, 0],
    ['files not listed afterwards', { left: 0 }, new Set<string>(), true, { done: false, left: null }, 0],
  ])('%s', async (_case, notes, refuse, listFails, expected, filesLeft) => {
    const files = filesHolding(3, refuse);
    const list = files.list.bind(files);
    let removing = true;
    files.list = async (...args: Parameters<typeof list>) => {
      if (listFails && !removing) throw new Error('unreachable');
      return list(...args);
    };
    const remove = files.remove;
    files.remove = async (uuids) => {
      const answer = await remove(uuids);
      removing = false;
      return answer;
    };
    expect(await emptyAccountStorage({ objects: { removeAll: async () => notes }, files })).toEqual(expected);
    expect(files.objects.size).toBe(filesLeft);
  });

  it('stopped while removing note objects, leaves the files alone and knows nothing of what is left', async () => {
    const files = filesHolding(2);
    let stop = false;
    const removeAll = async () => ((stop = true), null);
    expect(await emptyAccountStorage({ objects: { removeAll }, files }, () => stop)).toEqual({ done: false, left: null });
    expect(files.objects.size).toBe(2);
  });
});

const pinned = { kind: 'webdav', account: ACCOUNT };
const pinnedStorage = () => pinnedWebdav(ACCOUNT, [id(1), id(2)]);

describe('emptying after an inactivity wipe', () => {
  const phases: StorageEmptying[] = [];
  let stop = () => {};
  beforeEach(() => {
    forgetOwnStorageMemory();
    phases.length = 0;
    stop = onStorageEmptying((pubkey) => phases.push(storageEmptyingNow(pubkey)!));
  });
  afterEach(() => {
    stop();
    forgetOwnStorageMemory();
    vi.useRealTimers();
    localStorage.clear();
  });

  it('tries again after a refusal and removes the pinned account only once nothing is left', async () => {
    vi.useFakeTimers();
    const { storage, switches, removals, native } = pinnedStorage();
    switches.refuseFiles = true;
    const run = emptyingAfterWipe(ACCOUNT, { native, wipesStorage: () => true });
    await vi.waitFor(() => expect(storageEmptyingNow(ACCOUNT)).toEqual({ phase: 'left', left: 2 }));
    expect(removals).toEqual([]);
    switches.refuseFiles = false;
    await vi.advanceTimersByTimeAsync(EMPTY_RETRY_MS);
    await run;
    expect(storage.objects.size).toBe(0);
    expect(removals).toEqual([ACCOUNT]);
    expect(phases.map((phase) => phase.phase)).toEqual(['running', 'left', 'running', 'done']);
  });

  it('removes nothing of the account when the storage cannot be listed', async () => {
    vi.useFakeTimers();
    const { storage, switches, removals, native } = pinnedStorage();
    switches.unreachable = true;
    void emptyingAfterWipe(ACCOUNT, { native, wipesStorage: () => true });
    await vi.waitFor(() => expect(storageEmptyingNow(ACCOUNT)).toEqual({ phase: 'left', left: null }));
    await vi.advanceTimersByTimeAsync(EMPTY_RETRY_MS * 3);
    expect(removals).toEqual([]);
    expect(storage.objects.size).toBe(2);
  });

  it.each([
    ['the setting off', false, pinned],
    ['another account pinned', true, { ...pinned, account: 'e'.repeat(64) }],
    ['nothing pinned', true, null],
  ])('does nothing with %s', async (_case, wipesStorage, pin) => {
    const { storage, removals, native } = pinnedStorage();
    const sent: unknown[] = [];
    await emptyingAfterWipe(ACCOUNT, {
      native: { ...native, storageStatus: async () => ({ pinned: pin, secret: 'device' }), nativeS3Transport: () => ({ send: async (op) => (sent.push(op), reply(500)) }) },
      wipesStorage: () => wipesStorage,
    });
    expect([sent, removals, storage.objects.size, storageEmptyingNow(ACCOUNT)]).toEqual([[], [], 2, null]);
  });

  it.each([
    ['a wipe newer than this device saw', 3, 'started'],
    ['no wipe since this device looked', 2, 'not started'],
  ])('a device finding the record gone after %s: emptying %s', async (_case, wipeGen, outcome) => {
    localStorage.setItem(DMS_STATE_KEY, JSON.stringify({ pubkey: ACCOUNT, armed: true, dmsGen: 2, checkedAt: 1 }));
    const requests: Request[] = [];
    const client = fakeClient((request) => {
      if (request.table === 'dms_check') return { data: { months: 1, wipe_gen: wipeGen, wiped_at: '2026-01-01T00:00:00Z', deletes_on: null }, error: null };
      return { data: null, error: null };
    }, requests);
    const { removals, native } = pinnedStorage();
    const loader = ownStorageLoader(client, ACCOUNT, newKey(), { native, barred: () => false }, { native, wipesStorage: () => true });
    expect(await loader.load()).toEqual({ use: 'ours' });
    if (outcome === 'started') await vi.waitFor(() => expect(removals).toEqual([ACCOUNT]));
    else expect(storageEmptyingNow(ACCOUNT)).toBeNull();
  });
});
