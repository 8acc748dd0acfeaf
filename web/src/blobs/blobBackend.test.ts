import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { LocalOnlyNetworkBlockedError, setLocalOnlyFlags } from '../sync/localOnly';
import { clearSyncFaults, syncFaultLog } from '../sync/syncFaults';
import { installOwnStorageChoice, ownStorageBackend, type OwnStorageChoice } from './blobBackend';
import { withServiceRules } from './serviceRules';
import { MemoryBackend } from './testing';
import { BlobError } from './types';

const ACCOUNT = 'c'.repeat(64);
const UUID = '7a5b6c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d';

beforeEach(() => clearSyncFaults());
afterEach(() => {
  installOwnStorageChoice(async () => ({ use: 'ours' }));
  setLocalOnlyFlags({ localOnly: false });
});

describe('the own-storage choice', () => {
  it('sends calls to the service until own storage is chosen, then to own storage', async () => {
    const ours = new MemoryBackend();
    const own = new MemoryBackend();
    const backend = ownStorageBackend(ours, ACCOUNT);
    await backend.put(UUID, new Uint8Array([1]));
    installOwnStorageChoice(async () => ({ use: 'bucket', backend: own }));
    await backend.put(UUID, new Uint8Array([2]));
    expect([ours.objects.get(UUID), own.objects.get(UUID)]).toEqual([new Uint8Array([1]), new Uint8Array([2])]);
  });

  it('fails every call of an unreachable own storage and records the fault', async () => {
    installOwnStorageChoice(async () => ({ use: 'closed', why: 'no-answer' }));
    const backend = ownStorageBackend(new MemoryBackend(), ACCOUNT);
    await expect(backend.put(UUID, new Uint8Array([1]))).rejects.toMatchObject({ kind: 'transient', message: 'the server did not answer' });
    await expect(backend.multipart!.create(UUID, 10, 1)).rejects.toMatchObject({ kind: 'transient' });
    expect(await backend.remove([UUID])).toEqual({ removed: [], failed: [UUID] });
    expect(await backend.exists(UUID)).toBeNull();
    expect(await backend.list(null, 10)).toBeNull();
    expect(backend.canMultipart!()).toBe(false);
    installOwnStorageChoice(async () => ({ use: 'closed', why: 'refused' }));
    await expect(backend.get(UUID)).rejects.toThrow('own storage: refused');
    expect(syncFaultLog().at(-1)).toMatchObject({ step: 'bucket', code: 'refused' });
  });

  it('asks again when the choice changed during a call, at most three times', async () => {
    const ours = new MemoryBackend();
    const own = new MemoryBackend();
    const answers: OwnStorageChoice[] = [{ use: 'ours' }, { use: 'bucket', backend: own }, { use: 'bucket', backend: own }, { use: 'bucket', backend: own }];
    installOwnStorageChoice(async () => answers.shift() ?? { use: 'bucket', backend: own });
    await ownStorageBackend(ours, ACCOUNT).overwrite(UUID, new Uint8Array([3]));
    expect(own.objects.get(UUID)).toEqual(new Uint8Array([3]));

    let flip = false;
    const calls: string[] = [];
    installOwnStorageChoice(async () => {
      flip = !flip;
      calls.push('ask');
      return flip ? { use: 'ours' } : { use: 'bucket', backend: own };
    });
    await ownStorageBackend(ours, ACCOUNT).get(UUID);
    expect(calls).toHaveLength(6);
  });

  it('refuses parts on a storage without multipart', async () => {
    const plain = Object.assign(Object.create(new MemoryBackend()) as MemoryBackend, { multipart: undefined });
    installOwnStorageChoice(async () => ({ use: 'bucket', backend: plain }));
    await expect(ownStorageBackend(new MemoryBackend(), ACCOUNT).multipart!.create(UUID, 10, 1)).rejects.toMatchObject({
      kind: 'too_large',
      message: 'Multipart uploads are not supported on this storage target',
    });
  });
});

describe('the service rules', () => {
  it('moves nothing in the demo', async () => {
    const inner = new MemoryBackend();
    inner.objects.set(UUID, new Uint8Array([1]));
    const demo = withServiceRules(inner, () => true);
    await demo.put('8b6c7d9e-0f1a-4b2c-9d3e-4f5a6b7c8d9e', new Uint8Array([1]));
    expect(inner.objects.size).toBe(1);
    expect(await demo.get(UUID)).toBeNull();
    expect(await demo.getRange!(UUID, 'bytes=-80')).toBeNull();
    expect(await demo.exists(UUID)).toBeNull();
    expect(await demo.remove([UUID])).toEqual({ removed: [], failed: [] });
    expect(inner.objects.has(UUID)).toBe(true);
  });

  it('lets nothing leave a local-only vault', async () => {
    setLocalOnlyFlags({ localOnly: true });
    const rules = withServiceRules(new MemoryBackend(), () => false);
    await expect(rules.get(UUID)).rejects.toBeInstanceOf(LocalOnlyNetworkBlockedError);
    await expect(rules.list(null, 5)).rejects.toBeInstanceOf(LocalOnlyNetworkBlockedError);
    await expect(rules.multipart!.create(UUID, 5, 1)).rejects.toBeInstanceOf(LocalOnlyNetworkBlockedError);
  });

  it('records failed uploads and downloads as faults, but not an object already there', async () => {
    const inner = new MemoryBackend();
    const rules = withServiceRules(inner, () => false);
    await rules.put(UUID, new Uint8Array([1]));
    await expect(rules.put(UUID, new Uint8Array([1]))).rejects.toMatchObject({ kind: 'exists' });
    expect(syncFaultLog()).toEqual([]);
    inner.failNext.getRange = [new BlobError('transient', 'lost', 503)];
    await expect(rules.getRange!(UUID, 'bytes=-80')).rejects.toThrow('lost');
    expect(syncFaultLog()).toMatchObject([{ step: 'file-down', status: 503, code: 'transient', ref: UUID.slice(0, 8) }]);
  });
});
