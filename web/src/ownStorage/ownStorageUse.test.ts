import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ownStorageBackend } from '../blobs/blobBackend';
import type { BlobBackend } from '../blobs/types';
import { ACCOUNT, fakeClient, newKey, type Request } from '../sync/syncTestKit';
import type { SyncFault } from '../sync/syncFaults';
import { openRecordPlain, sealRecordPlain, type OwnStorageRecord } from './ownStorageRecord';
import { reply } from './testing';
import {
  LOOKUP_MS,
  OWN_STORAGE_CHOICE,
  RETRY_MS,
  forgetOwnStorageMemory,
  notesStore,
  notesSyncPaused,
  onOwnStorageChoice,
  ownStorageChoice,
  ownStorageLoader,
  ownStorageNow,
  ownStorageStanding,
  recheckOwnStorage,
  resetOwnStorage,
  retryLeftNotesBack,
  setNotesWaiting,
  setOwnStorageLoader,
  storeNow,
  type OwnStorageChoice,
  type OwnStorageLoader,
} from './ownStorageUse';

const S3: OwnStorageRecord = { kind: 's3', endpoint: 'https://s3.example.test', bucket: 'notes', region: 'eu-1', style: 'path', keyId: 'AKID', state: 'active', notes: 'storage' };

function fakeBackend(): BlobBackend & { puts: string[] } {
  const puts: string[] = [];
  return {
    puts,
    put: async (uuid) => void puts.push(uuid),
    overwrite: async () => {},
    get: async () => null,
    remove: async (uuids) => ({ removed: uuids, failed: [] }),
    exists: async () => null,
    list: async () => [],
  };
}

/** A loader whose answers the test hands out one question at a time. */
function manualLoader(version: () => Promise<string | null> = async () => null) {
  const pending: ((choice: OwnStorageChoice) => void)[] = [];
  const loader: OwnStorageLoader = { load: () => new Promise((resolve) => pending.push(resolve)), version };
  return { loader, pending };
}

beforeEach(() => forgetOwnStorageMemory());
afterEach(() => vi.useRealTimers());

describe('own-storage choice', () => {
  it('answers "ours" for an account without a loader, and files keep going to the service', async () => {
    const ours = fakeBackend();
    expect(await ownStorageChoice(ACCOUNT)).toEqual({ use: 'ours' });
    await ownStorageBackend(ours, ACCOUNT).put('u1', new Uint8Array([1]));
    expect(ours.puts).toEqual(['u1']);
  });

  it('sends files to the storage the choice opened', async () => {
    const ours = fakeBackend();
    const theirs = fakeBackend();
    setOwnStorageLoader(ACCOUNT, { load: async () => ({ use: 'bucket', backend: theirs, objects: {} as never, kind: 's3', version: 'n' }), version: async () => 'n' });
    await ownStorageBackend(ours, ACCOUNT).put('u2', new Uint8Array([1]));
    expect([ours.puts, theirs.puts]).toEqual([[], ['u2']]);
    expect((await storeNow(ACCOUNT, ours)).own).toBe(true);
  });

  it('gives "no-answer" after the wait, pauses notes, asks again after the retry time and takes a late answer', async () => {
    vi.useFakeTimers();
    const { loader, pending } = manualLoader();
    setOwnStorageLoader(ACCOUNT, loader);
    const first = ownStorageChoice(ACCOUNT);
    await vi.advanceTimersByTimeAsync(LOOKUP_MS);
    expect(await first).toEqual({ use: 'closed', why: 'no-answer' });
    expect(await notesStore(ACCOUNT)).toEqual({ at: 'unreachable', why: 'no-answer' });
    await expect(ownStorageBackend(fakeBackend(), ACCOUNT).put('u3', new Uint8Array([1]))).rejects.toMatchObject({ kind: 'transient' });
    expect(pending).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(RETRY_MS - 1);
    void ownStorageChoice(ACCOUNT);
    expect(pending).toHaveLength(1);
    // The first question answers late: that answer replaces the "no-answer".
    pending[0]!({ use: 'ours' });
    await vi.advanceTimersByTimeAsync(0);
    expect(await ownStorageChoice(ACCOUNT)).toEqual({ use: 'ours' });
    expect(ownStorageNow(ACCOUNT)).toEqual({ use: 'ours' });
  });

  it('keeps a shown choice over a later "no-answer" and asks once at a time', async () => {
    vi.useFakeTimers();
    const { loader, pending } = manualLoader();
    setOwnStorageLoader(ACCOUNT, loader);
    const seen: string[] = [];
    const stop = onOwnStorageChoice((pubkey) => seen.push(pubkey));
    const events: unknown[] = [];
    const onEvent = (event: Event) => events.push((event as CustomEvent).detail);
    window.addEventListener(OWN_STORAGE_CHOICE, onEvent);
    const a = ownStorageChoice(ACCOUNT);
    const b = ownStorageChoice(ACCOUNT);
    expect(pending).toHaveLength(1);
    pending[0]!({ use: 'closed', why: 'no-secret', notes: 'storage' });
    expect(await a).toEqual(await b);
    await vi.advanceTimersByTimeAsync(RETRY_MS);
    expect(await recheckOwnStorage(ACCOUNT)).toBe(false);
    resetOwnStorage(ACCOUNT);
    const later = ownStorageChoice(ACCOUNT);
    await vi.advanceTimersByTimeAsync(LOOKUP_MS);
    expect(await later).toEqual({ use: 'closed', why: 'no-secret', notes: 'storage' });
    stop();
    window.removeEventListener(OWN_STORAGE_CHOICE, onEvent);
    expect([seen, events]).toEqual([[ACCOUNT], [ACCOUNT]]);
    expect(await notesStore(ACCOUNT)).toEqual({ at: 'unreachable', why: 'no-secret' });
  });

  it('asks again when the record changed on another device', async () => {
    let version = 'n1';
    const loads: number[] = [];
    setOwnStorageLoader(ACCOUNT, { load: async () => (loads.push(1), { use: 'ours', version }), version: async () => version });
    await ownStorageChoice(ACCOUNT);
    expect(await recheckOwnStorage(ACCOUNT, 1e12)).toBe(false);
    version = 'n2';
    // Checked at most once a minute.
    expect(await recheckOwnStorage(ACCOUNT, 1e12 + 1000)).toBe(false);
    expect(await recheckOwnStorage(ACCOUNT, 1e12 + 60_000)).toBe(true);
    await ownStorageChoice(ACCOUNT);
    expect(loads).toHaveLength(2);
  });
});

describe('own-storage loader', () => {
  const pinned = { kind: 's3', account: ACCOUNT, host: 's3.example.test' };
  const sealedRow = (record: OwnStorageRecord, key: Uint8Array) => ({ ...sealRecordPlain(record, key, ACCOUNT), key_epoch: null, updated_at: '2026-03-01T00:00:00Z' });

  it.each<[string, OwnStorageRecord | null, unknown, Partial<OwnStorageChoice>]>([
    ['no record', null, { pinned, secret: 'device' }, { use: 'ours' }],
    ['a record that has left', { ...S3, state: 'left' }, { pinned, secret: 'device' }, { use: 'ours' }],
    ['a record still moving in', { ...S3, state: 'moving' }, { pinned, secret: 'device' }, { use: 'ours' }],
    ['nothing pinned here', S3, { pinned: null, secret: 'none' }, { use: 'closed', why: 'no-pin', notes: 'storage' }],
    ['another account pinned', S3, { pinned: { ...pinned, account: 'e'.repeat(64) }, secret: 'device' }, { use: 'closed', why: 'no-pin' }],
    ['another kind pinned', S3, { pinned: { ...pinned, kind: 'webdav' }, secret: 'device' }, { use: 'closed', why: 'no-pin' }],
    ['a refused secret', S3, { pinned, secret: 'refused' }, { use: 'closed', why: 'refused' }],
    ['no secret', { ...S3, state: 'leaving' }, { pinned, secret: 'none' }, { use: 'closed', why: 'no-secret' }],
    ['an open storage', S3, { pinned, secret: 'memory' }, { use: 'bucket', kind: 's3', notes: 'storage' }],
  ])('with %s', async (_case, record, status, expected) => {
    const key = newKey();
    const client = fakeClient(() => ({ data: record ? sealedRow(record, key) : null, error: null }));
    const native = { storageStatus: async () => status, nativeS3Transport: () => ({ send: async () => reply(200) }) };
    const choice = await ownStorageLoader(client, ACCOUNT, key, { native, barred: () => false }).load();
    expect(choice).toMatchObject(expected);
  });

  it('never reads the record while barred, and reads "other-kind" without the native side', async () => {
    const key = newKey();
    const reads: unknown[] = [];
    const client = fakeClient((request) => (reads.push(request), { data: sealedRow(S3, key), error: null }));
    expect(await ownStorageLoader(client, ACCOUNT, key, { native: null, barred: () => true }).load()).toEqual({ use: 'ours', barred: true });
    expect(reads).toHaveLength(0);
    expect(await ownStorageLoader(client, ACCOUNT, key, { native: null, barred: () => false }).load()).toMatchObject({ use: 'closed', why: 'other-kind' });
    const failing = fakeClient(() => ({ data: null, error: { code: '08006' } }));
    expect(await ownStorageLoader(failing, ACCOUNT, key, { native: null, barred: () => false }).load()).toEqual({ use: 'closed', why: 'no-answer' });
  });

  it('a left storage still holding note bodies moves them back once per record, and again when asked', async () => {
    const key = newKey();
    const left = sealedRow({ ...S3, state: 'left' }, key);
    const requests: Request[] = [];
    const client = fakeClient((request) => {
      if (request.table === 'own_storage_records') return { data: request.action === 'update' ? [{ nonce: 'n', updated_at: left.updated_at }] : left, error: null };
      return { data: [], error: null, count: 0 };
    }, requests);
    const native = { storageStatus: async () => ({ pinned, secret: 'device' }), nativeS3Transport: () => ({ send: async () => reply(200) }) };
    const loader = ownStorageLoader(client, ACCOUNT, key, { native, barred: () => false });
    const saves = () => requests.filter((request) => request.table === 'own_storage_records' && request.action === 'update');
    expect(await loader.load()).toMatchObject({ use: 'ours' });
    await vi.waitFor(() => expect(saves()).toHaveLength(1));
    // Only the row this device read is rewritten, and it no longer says the notes are there.
    expect(saves()[0]!.filters).toContainEqual(['nonce', 'eq', left.nonce]);
    const saved = saves()[0]!.body as { ciphertext: string; nonce: string };
    const reopened = openRecordPlain({ ...saved, key_epoch: null }, key, ACCOUNT);
    expect(reopened).toMatchObject({ state: 'left', bucket: 'notes' });
    expect(reopened).not.toHaveProperty('notes');
    expect(requests.some((request) => request.table === 'notes' && request.filters.some(([column, , value]) => column === 'in_storage' && value === true))).toBe(true);

    await loader.load();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(saves()).toHaveLength(1);
    retryLeftNotesBack(ACCOUNT);
    await loader.load();
    await vi.waitFor(() => expect(saves()).toHaveLength(2));
  });
});

describe('own-storage standing', () => {
  const fault = (code: string, status: number, at = 1_000_000): SyncFault => ({ at, step: 'bucket', status, code });
  const open: OwnStorageChoice = { use: 'bucket', backend: fakeBackend(), objects: {} as never, kind: 's3', notes: 'storage', version: 'n' };

  async function shown(choice: OwnStorageChoice) {
    setOwnStorageLoader(ACCOUNT, { load: async () => choice, version: async () => 'n' });
    await ownStorageChoice(ACCOUNT);
  }

  it.each<[string, SyncFault[], string | null]>([
    ['no fault', [], null],
    ['a missing pin', [fault('no-pin', 0)], 'enter-secret'],
    ['a refused signature', [fault('SignatureDoesNotMatch', 403)], 'secret-refused'],
    ['a skewed clock', [fault('RequestTimeTooSkewed', 403)], 'clock'],
    ['a refused key', [fault('InvalidAccessKeyId', 403)], 'keys-refused'],
    ['a bare 401', [fault('HTTP 401', 401)], 'keys-refused'],
    ['a missing bucket', [fault('NoSuchBucket', 404)], 'unreachable'],
    ['no answer at all', [fault('unreachable', 0)], 'unreachable'],
    ['a server error', [fault('InternalError', 503)], 'unreachable'],
    ['a fault older than ten minutes', [fault('InternalError', 503, 1_000_000 - 600_000)], null],
    ['the newest fault deciding', [fault('InternalError', 503, 999_000), fault('RequestTimeTooSkewed', 403)], 'clock'],
    ['a fault of another step', [{ ...fault('InternalError', 503), step: 'push' }], null],
  ])('while files wait, with %s', async (_case, faults, expected) => {
    await shown(open);
    expect(ownStorageStanding(ACCOUNT, 2, faults, 1_000_000)).toBe(expected);
    expect(ownStorageStanding(ACCOUNT, 0, faults, 1_000_000)).toBeNull();
  });

  it.each<[OwnStorageChoice, string | null]>([
    [{ use: 'ours' }, null],
    [{ use: 'closed', why: 'no-secret' }, 'enter-secret'],
    [{ use: 'closed', why: 'no-pin' }, 'enter-secret'],
    [{ use: 'closed', why: 'other-kind' }, 'no-reach'],
    [{ use: 'closed', why: 'refused' }, 'secret-refused'],
  ])('of a choice %j is %s', async (choice, expected) => {
    await shown(choice);
    expect(ownStorageStanding(ACCOUNT, 0, [], 1_000_000)).toBe(expected);
  });

  it('pauses note sync while the storage holding them does not answer, with only notes waiting', async () => {
    await shown(open);
    setNotesWaiting(ACCOUNT, 0);
    const faults = [fault('InternalError', 503)];
    expect(notesSyncPaused(ACCOUNT, faults, 1_000_000)).toBe(true);
    expect(notesSyncPaused(ACCOUNT, [], 1_000_000)).toBe(false);
    await shown({ ...open, notes: undefined });
    expect(notesSyncPaused(ACCOUNT, faults, 1_000_000)).toBe(false);
  });
});
